#pragma once
// The tab "RMS" of the estimate window: the estimate's input cache by kind, sorted, searched as
// the user types, with the prices of the attached price lists editable and a pop-up menu for
// the fixed prices, the positions using an input and the link panel.
#include <OxDBGrid.h>

#include <QWidget>
#include <functional>

class QAction;
class QComboBox;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QTabBar;
class QToolButton;
class TQ7Data;
class TRmsNode;
class TQ7CRmsCacheModel;

// "Powiązania kodu", opened without an input register behind it. The registers part installs
// it when the program starts; none installed: the link panel's button stays off.
using TQ7CRmsLinkDialog = std::function<void(QWidget* parent)>;
const TQ7CRmsLinkDialog& RmsLinkDialog();
// Installs the dialog and returns the previous one.
TQ7CRmsLinkDialog SetRmsLinkDialog(TQ7CRmsLinkDialog dialog);

// The cache grid: a typed character on a price-list column opens its editor (elsewhere it
// starts the search), Enter opens it there too, and the wheel moves one input.
class TQ7CRmsGrid : public TOxDBGrid {
public:
    using TOxDBGrid::TOxDBGrid;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
};

class TQ7CRmsPage : public QWidget {
public:
    TQ7CRmsPage(TQ7Data& data, QWidget* parent = nullptr);

    // Tabs 0, 1, 2 show labour, materials, equipment from the first input; any other is refused.
    void ShowKind(int tab);
    // 0 by number, 1 by code, 2 by name; the current input stays current.
    void SetOrder(int order);
    // The grid's incremental search by the order shown; nothing found: the grid stays.
    void Search(const QString& text);
    // Reads the cache again; the current input stays current when it is still there.
    void Refresh();
    // The pop-up menu's commands.
    void ToggleFixed();
    void UnlockAll();
    void ShowUsers();
    void ServiceTest();
    void OpenLink();
    // The menu's check marks for the current input.
    void UpdateMenu();
    void SetMenu(QMenu* popup, QAction* fixed, QAction* link, QAction* openLink);

    // The current row's cached input (only compared); none on an empty grid.
    TRmsNode* CurrentNode() const;
    // Makes the row current, keeping the column.
    void SetCurrentRow(int row);

    TQ7CRmsCacheModel* Model() const { return m_model; }
    TQ7CRmsGrid* Grid() const { return m_grid; }
    QTabBar* KindTabs() const { return m_tabs; }
    QComboBox* SortBox() const { return m_sort; }
    QLineEdit* EditPowCode;
    QLineEdit* EditPowUnit;
    QPlainTextEdit* EditSekName;
    QToolButton* LinkButton;

private:
    void CurrentChanged();
    void LayoutColumns();

    TQ7Data& m_data;
    TQ7CRmsCacheModel* m_model;
    TQ7CRmsGrid* m_grid;
    QTabBar* m_tabs;
    QComboBox* m_sort;
    QMenu* m_popup = nullptr;
    QAction* m_fixed = nullptr;
    QAction* m_link = nullptr;
    QAction* m_openLink = nullptr;
    // Kept across a reset of the grid's data.
    TRmsNode* m_keptNode = nullptr;
    int m_keptRow = -1;
    int m_keptColumn = 0;
};
