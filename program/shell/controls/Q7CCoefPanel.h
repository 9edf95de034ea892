#pragma once
// The page "Współczynniki": the coefficients inherited from the current node's ancestors
// (root first, read-only, money green) followed by the node's own, which the user adds,
// edits and deletes through the coefficient dialog.
#include "Q7CCoefs.h"

#include <QWidget>
#include <functional>
#include <optional>

class QAction;
class QMenu;
class QTableWidget;
class TQ7Data;
class TQ7Node;

// The coefficient dialog "Dane współczynnika" as this page uses it: it shows record index of
// coefs (-1: a new record) and answers the record edited on OK. It never changes coefs itself:
// the page stores the record under the document's Lock once the dialog is gone.
class TQ7CCoefEditor {
public:
    virtual ~TQ7CCoefEditor() = default;
    virtual std::optional<TQ7CCoefRec> EditCoef(const TQ7CCoefs& coefs, int index) = 0;
};

class TQ7CCoefPanel : public QWidget {
public:
    explicit TQ7CCoefPanel(TQ7Data& data, QWidget* parent = nullptr);

    static constexpr int ColCount = 6;

    // The dialog (not owned); without one adding and modifying do nothing.
    TQ7CCoefEditor* Editor = nullptr;
    // After every change of a coefficient (the window refreshes the position's values).
    std::function<void()> OnChanged;

    TQ7Node* Node() const { return m_node; }
    // Shows the node's coefficients (none: only the header row).
    void SetNode(TQ7Node* node);
    void FillCoefGrid(TQ7Node* node);
    // Writes a record into row (row 0 is the header), growing the grid when needed.
    void SetCoefRow(const TQ7CCoefRec& rec, int row);
    // Only the header row.
    void Clear();

    void AddCoef();
    void ModifyCoef();
    void DeleteCoef();

    // Rows as the grid counts them: the header is row 0.
    int RowCount() const;
    int CurrentRow() const;
    int CurrentCol() const;
    void SetCurrent(int row, int col);
    QString CellText(int row, int col) const;
    // Rows 1..InheritedRows() belong to the ancestors.
    int InheritedRows() const { return m_inherited; }
    bool IsInherited(int row) const { return row >= 1 && row <= m_inherited; }

    QTableWidget* Grid() const { return m_grid; }
    QMenu* Menu() const { return m_menu; }
    QAction* AddAction() const { return m_actAdd; }
    QAction* ModifyAction() const { return m_actModify; }
    QAction* DeleteAction() const { return m_actDelete; }
    // Enables the menu items for the current row.
    void UpdateMenu();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillFrom(TQ7Node* node, int& row);
    void Changed();

    TQ7Data& m_data;
    TQ7Node* m_node = nullptr;
    int m_inherited = 0;
    QTableWidget* m_grid;
    QMenu* m_menu;
    QAction* m_actAdd;
    QAction* m_actModify;
    QAction* m_actDelete;
};
