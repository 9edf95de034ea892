#pragma once
// What every register window and picker shares: a grid over a register model, its navigator,
// the keys Insert, Enter and Delete, the incremental search typed into the grid, the
// hourglass, one window of a kind in the MDI frame, and minimising the program with a window
// that stands over it.
#include "Q7CRegModel.h"

#include <QDialog>
#include <QFrame>
#include <QPointer>
#include <QString>
#include <QToolBar>
#include <functional>

class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QPushButton;
class QTableView;
class TQ7CDbKeeper;
class QVBoxLayout;
class QToolButton;

// The hourglass cursor while it lives (nested ones stack).
class TQ7CHourglass {
public:
    TQ7CHourglass();
    ~TQ7CHourglass();
    TQ7CHourglass(const TQ7CHourglass&) = delete;
    TQ7CHourglass& operator=(const TQ7CHourglass&) = delete;
};

// The navigator of a grid: first, prior, next, last move the grid's current row; insert,
// delete, edit and refresh run the window's commands (a button without one is hidden).
class TQ7CNavigator : public QToolBar {
public:
    enum Button { First, Prior, Next, Last, Insert, Delete, Edit, Refresh, ButtonCount };

    explicit TQ7CNavigator(QWidget* parent = nullptr);
    // The grid the moves act on (its model a TQ7CRegModel).
    void Attach(QTableView* grid);
    void SetCommand(Button button, std::function<void()> command);
    QToolButton* ButtonOf(Button button) const { return m_buttons[button]; }
    // Presses a button as the user would.
    void Press(Button button);
    // Enables the buttons for the grid's current row and rows.
    void UpdateButtons();

private:
    void Move(Button button);
    QTableView* m_grid = nullptr;
    QToolButton* m_buttons[ButtonCount] = {};
    std::function<void()> m_commands[ButtonCount];
};

// What a window over a kept database shows while the connection to the server is lost: a line
// that says so above the window's content, which is disabled and its data dropped (nothing is
// shown as if it were current). "Połącz ponownie" tries the server; once the database is
// attached anew, by this or by any other action of the program, the window reads its data
// again. The bar goes into the window's layout by the caller.
class TQ7COfflineBar : public QFrame {
public:
    TQ7COfflineBar(TQ7CDbKeeper& keeper, std::function<void()> drop, std::function<void()> readAgain, QWidget* window);
    QLabel* Text;
    QPushButton* Retry;

private:
    void Lost();
    void Attached();
    TQ7CDbKeeper& m_keeper;
    std::function<void()> m_drop, m_readAgain;
    QList<QPointer<QWidget>> m_disabled;
};

// Runs an action of a window and shows its failure in the error box (a lost connection is
// told in the program's words by the database's keeper); whether it succeeded.
bool RunWindowAction(const std::function<void()>& work);

// The base of register windows and pickers. A register runs InsertRecord, EditRecord and
// DeleteRecord on Insert, Enter (or a double click) and Delete; a picker accepts on Enter
// and double click instead. Ctrl+Enter runs OpenRecord. The keys are consumed.
class TQ7CRegWindow : public QDialog {
public:
    TQ7CRegWindow(TFbDatabase& db, TFbTransaction& tr, QWidget* parent = nullptr);
    ~TQ7CRegWindow() override;

    TQ7CRegModel* Model() const { return m_model; }
    QTableView* Grid() const { return m_grid; }
    TQ7CNavigator* Navigator() const { return m_navigator; }
    // The window's column: the navigator's bar on top, then the grid; more goes below.
    QVBoxLayout* MainLayout() const { return m_layout; }

    // A picker accepts the current row on Enter and double click.
    void SetPicker(bool picker) { m_picker = picker; }
    bool IsPicker() const { return m_picker; }
    // The field the text typed into the grid is located in (empty: no incremental search).
    void SetSearchField(const QString& field) { m_searchField = field; }
    const QString& SearchText() const { return m_searchText; }
    // Locates the text typed so far (the search text becomes text).
    void SearchFor(const QString& text);

    // The grid's current row, -1 when none; making a row current scrolls to it.
    int CurrentRow() const;
    void SetCurrentRow(int row);
    // The current row's key, 0 when there is no row.
    int64_t CurrentKey() const;
    // Reopens the model and makes the row of that key current (the first row when it is not
    // there); under the hourglass.
    void RefreshRecords(int64_t key = 0);
    // Widths of the model's columns set on the grid (after the columns are added).
    void ApplyColumns();

    // The detail model follows this grid's current row: its select takes masterField of the
    // current row as its last parameter.
    void LinkDetail(TQ7CRegModel* detail, const QString& masterField);

    // The window's data come from a kept database: while its connection is lost the window
    // shows the offline bar with its data dropped, and reads them again once attached anew.
    void KeepWith(TQ7CDbKeeper& keeper);
    TQ7COfflineBar* OfflineBar() const { return m_offline; }
    // Dropping and reading again the window's data around a lost connection; by default the
    // model and its details, read again at the row that was current.
    virtual void DropRecords();
    virtual void ReadRecordsAgain();

    // The commands (each does nothing by default).
    virtual void InsertRecord() {}
    virtual void EditRecord() {}
    virtual void DeleteRecord() {}
    virtual void OpenRecord() {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    // The grid's current row moved (after the navigator and the details followed).
    virtual void CurrentRowChanged(int row);

private:
    void Activate();
    TQ7CRegModel* m_model;
    QTableView* m_grid;
    TQ7CNavigator* m_navigator;
    QVBoxLayout* m_layout;
    bool m_picker = false;
    QString m_searchField;
    QString m_searchText;
    QList<TQ7CRegModel*> m_details;
    TQ7COfflineBar* m_offline = nullptr;
    int64_t m_keyBeforeLoss = 0;
};

// One window of a kind in the MDI frame: the subwindow whose widget has that object name is
// brought to the front; none, make() builds the widget (a dialog closes its subwindow when it
// finishes). The subwindow and its widget are freed when closed.
QMdiSubWindow* ShowSingleMdi(QMdiArea* area, const QString& objectName, const std::function<QWidget*()>& make);
// The subwindow holding the widget of that object name, none when there is none.
QMdiSubWindow* FindMdi(QMdiArea* area, const QString& objectName);
