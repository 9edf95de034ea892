#pragma once
// The estimate window's own state of new positions and of the inputs grid (the window's
// sources only).
#include <Q7CAddSteps.h>

#include <QAbstractTableModel>
#include <array>

class QMenu;
class TMDIChild;
class TOxGridEx;
class TQ7Data;
class TQ7DatNode;
class TQ7NakEx;

struct TQ7CNewPosState {
    bool CatalogEdited = false;
    bool TableEdited = false;
    // Set while a failed insertion puts the focus back on the table edit: leaving the edit
    // then starts no second insertion.
    bool Guard = false;
    TQ7AddSteps Steps;
};

// The rows of the current position as the inputs grid shows them; grid column c shows field
// c - 1 (column 0 is the row marker). Every read holds the document's lock: the calculation
// thread writes quantities and values meanwhile.
class TQ7CNaksModel : public QAbstractTableModel {
public:
    TQ7CNaksModel(TMDIChild* window, TQ7Data* data);

    void SetPosition(TQ7DatNode* position);
    TQ7DatNode* Position() const { return m_pos; }
    // Values changed (rows or kinds may have too).
    void Refresh();
    TQ7NakEx* Row(int row) const;
    int PriceListCount() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // Whether the cell may be edited in place: price and price-list columns of active rows.
    bool Editable(int column, int row) const;
    // The colour role of an unselected cell (-1: the grid's own colour).
    int CellRole(int column, int row) const;
    QString CellText(int column, int row) const;

private:
    TMDIChild* m_window;
    TQ7Data* m_data;
    // The rows the view was told of: the position's rows change under the model (added,
    // deleted, another kind) and the view learns of it only through a reset.
    int ViewCount() const;
    TQ7DatNode* m_pos = nullptr;
    int m_columns = 9;
    int m_rows = 0;
};

struct TQ7CNaksGrid {
    TOxGridEx* Grid = nullptr;
    TQ7CNaksModel* Model = nullptr;
    QMenu* Menu = nullptr;
    int LastNameWidth = -1;
    // Widths are being applied: not the user's sizing.
    bool Applying = false;
    // Column widths (restored from the settings, kept as the user sizes them).
    std::array<int, 19> Widths{};
};

// The default widths of the grid's columns.
int NaksDefaultWidth(int column);
