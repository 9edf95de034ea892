/*
 * Lists a node's coefficients in a table and carries out the user's additions, changes and
 * deletions on the node itself. Public row numbers count the header as row 0, so they are one
 * higher than the table's own; m_inherited marks where the ancestors' rows end and the node's
 * begin. An edit asks the user first, then stores under the document's Lock, then refreshes the
 * grid and invalidates the node. Menu, keyboard and double click all lead to the same three
 * methods.
 */
#include "Q7CCoefPanel.h"

#include "Q7CData.h"
#include "Q7CGridHeader.h"
#include "Q7CNodes.h"

#include <OxBoxes.h>
#include <q7/numtext.h>

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMutexLocker>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
const QColor MoneyGreen(0xC0, 0xDC, 0xC0);

struct Column {
    const char* title;
    int width;
    Qt::Alignment align;
};
const Column Columns[TQ7CCoefPanel::ColCount] = {
    {"Opis współczynnika", 200, Qt::AlignLeft | Qt::AlignVCenter},
    {"Tabela", 100, Qt::AlignLeft | Qt::AlignVCenter},
    {"Współczynnik", 80, Qt::AlignRight | Qt::AlignVCenter},
    {"R", 11, Qt::AlignCenter},
    {"M", 11, Qt::AlignCenter},
    {"S", 11, Qt::AlignCenter},
};
}

TQ7CCoefPanel::TQ7CCoefPanel(TQ7Data& data, QWidget* parent) : QWidget(parent), m_data(data)
{
    setObjectName(QStringLiteral("CoefPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_grid = new QTableWidget(0, ColCount, this);
    m_grid->setObjectName(QStringLiteral("sgCoefs"));
    m_grid->verticalHeader()->hide();
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    QStringList titles;
    for (int c = 0; c < ColCount; ++c) {
        titles.append(QString::fromUtf8(Columns[c].title));
        m_grid->setColumnWidth(c, Columns[c].width);
    }
    m_grid->setHorizontalHeaderLabels(titles);
    m_grid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The three flag columns are 11 pixels wide, so the smallest allowed section must be no wider.
    m_grid->horizontalHeader()->setMinimumSectionSize(11);
    // The header fit that follows measures these widths against the titles, so both must be in
    // place before it.
    for (int c = 0; c < ColCount; ++c)
        m_grid->setColumnWidth(c, Columns[c].width);
    // "Współczynnik" in 80 pixels and the letters in 11: narrow margins and a smaller font.
    FitHeaderTexts(m_grid, 1);
    layout->addWidget(m_grid);

    m_menu = new QMenu(this);
    m_actAdd = m_menu->addAction(QStringLiteral("&Dodaj współcznnik"), this, [this] { AddCoef(); });
    m_actModify = m_menu->addAction(QStringLiteral("&Modyfikuj współczynnik"), this, [this] { ModifyCoef(); });
    m_actDelete = m_menu->addAction(QStringLiteral("&Usuń współczynnik"), this, [this] { DeleteCoef(); });
    connect(m_menu, &QMenu::aboutToShow, this, [this] { UpdateMenu(); });
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position arrives in the viewport's coordinates, not the grid's, because the grid is a
    // scroll area.
    connect(m_grid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { m_menu->popup(m_grid->viewport()->mapToGlobal(pos)); });
    connect(m_grid, &QTableWidget::cellDoubleClicked, this, [this](int, int) { ModifyCoef(); });
    connect(m_grid, &QTableWidget::currentCellChanged, this, [this] { UpdateMenu(); });
    // The filter sees the grid's keys before the table handles them itself.
    m_grid->installEventFilter(this);
    UpdateMenu();
}

// Returning true consumes the key. Keys bypass the enabled state of the menu actions, so the
// methods called here check the row on their own.
bool TQ7CCoefPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Insert:
            AddCoef();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            ModifyCoef();
            return true;
        case Qt::Key_Delete:
            DeleteCoef();
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

int TQ7CCoefPanel::RowCount() const
{
    return m_grid->rowCount() + 1;
}

int TQ7CCoefPanel::CurrentRow() const
{
    // Without a current cell the answer is 0, the header row, which UpdateMenu never counts as the
    // node's own.
    return m_grid->currentRow() < 0 ? 0 : m_grid->currentRow() + 1;
}

int TQ7CCoefPanel::CurrentCol() const
{
    return qMax(0, m_grid->currentColumn());
}

void TQ7CCoefPanel::SetCurrent(int row, int col)
{
    // The header and rows past the end leave the current cell as it is.
    if (row >= 1 && row < RowCount())
        m_grid->setCurrentCell(row - 1, col);
    UpdateMenu();
}

QString TQ7CCoefPanel::CellText(int row, int col) const
{
    if (row == 0)
        return m_grid->horizontalHeaderItem(col)->text();
    const QTableWidgetItem* item = m_grid->item(row - 1, col);
    return item ? item->text() : QString();
}

void TQ7CCoefPanel::Clear()
{
    m_grid->setRowCount(0);
    m_inherited = 0;
    UpdateMenu();
}

void TQ7CCoefPanel::SetNode(TQ7Node* node)
{
    m_node = node;
    FillCoefGrid(node);
}

// row is shared by the whole recursion and ends one past the last row written. With 2 coefficients
// at the root, 1 in a chapter and 3 in its position, they take rows 1 to 2, 3 and 4 to 6.
void TQ7CCoefPanel::FillFrom(TQ7Node* node, int& row)
{
    // The root's coefficients first, the node's own last.
    if (node->Parent)
        FillFrom(node->Parent, row);
    for (int i = 0; i < node->Coefs->GetCount(); ++i)
        SetCoefRow(node->Coefs->Get(i), row++);
}

void TQ7CCoefPanel::FillCoefGrid(TQ7Node* node)
{
    m_node = node;
    if (!node) {
        Clear();
        return;
    }
    // Must be set before the rows are written: SetCoefRow decides by it which of them get the
    // inherited background.
    m_inherited = node->GetInheritedCoefCount();
    m_grid->setRowCount(node->GetCoefCountWithParents());
    int row = 1;
    FillFrom(node, row);
    // Cuts the table to the rows really written: after six coefficients row is 7, so 6 table rows
    // remain.
    m_grid->setRowCount(row - 1);
    UpdateMenu();
}

void TQ7CCoefPanel::SetCoefRow(const TQ7CCoefRec& rec, int row)
{
    if (row < 1)
        return;
    // With 6 table rows RowCount() is 7; writing row 7 enlarges the table to 7, and the items go
    // to table row 6.
    if (row >= RowCount())
        m_grid->setRowCount(row);
    const QString texts[ColCount] = {
        rec.Description,
        rec.Table,
        q7::formatFloat(QStringLiteral("#0.000"), rec.Value),
        (rec.Flags & CoefR) ? QStringLiteral("X") : QString(),
        (rec.Flags & CoefM) ? QStringLiteral("X") : QString(),
        (rec.Flags & CoefS) ? QStringLiteral("X") : QString(),
    };
    const bool inherited = IsInherited(row);
    for (int c = 0; c < ColCount; ++c) {
        auto* item = new QTableWidgetItem(texts[c]);
        item->setTextAlignment(Columns[c].align);
        // Leaving out the editable flag keeps the text read-only in the cell.
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        if (inherited)
            item->setBackground(MoneyGreen);
        // The table owns the item and deletes the one it replaces.
        m_grid->setItem(row - 1, c, item);
    }
}

void TQ7CCoefPanel::UpdateMenu()
{
    // With 3 inherited rows and 2 own ones, RowCount() is 6 and only rows 4 and 5 qualify.
    const bool own = m_node && CurrentRow() > m_inherited && CurrentRow() < RowCount();
    m_actAdd->setEnabled(m_node != nullptr);
    m_actModify->setEnabled(own);
    m_actDelete->setEnabled(own);
}

// The editing methods also call this after a cancelled dialog or a refused question, so the hook
// must cope with nothing having changed.
void TQ7CCoefPanel::Changed()
{
    if (OnChanged)
        OnChanged();
}

void TQ7CCoefPanel::AddCoef()
{
    if (!m_node || !Editor)
        return;
    // The dialog is modal: no Lock while it is shown.
    const std::optional<TQ7CCoefRec> rec = Editor->EditCoef(*m_node->Coefs, -1);
    if (rec) {
        {
            // The lock covers the store alone and is released before the grid and the node are
            // refreshed.
            QMutexLocker locker(&m_data.Lock);
            m_node->Coefs->Add(*rec);
        }
        // RowCount() is the first row past the end. The node's own records come last in the grid,
        // so appending there matches a full refill.
        SetCoefRow(*rec, RowCount());
        m_node->Invalidate();
    }
    Changed();
}

void TQ7CCoefPanel::ModifyCoef()
{
    if (!m_node || !Editor)
        return;
    const int row = CurrentRow();
    // Turns a grid row into an index among the node's own records: with 3 inherited rows, row 5 is
    // index 1.
    const int index = row - m_inherited - 1;
    // Also stops row 0, that is, no current cell, since m_inherited is at least 0 there.
    if (row <= m_inherited || index >= m_node->Coefs->GetCount())
        return;
    const std::optional<TQ7CCoefRec> rec = Editor->EditCoef(*m_node->Coefs, index);
    if (rec) {
        {
            QMutexLocker locker(&m_data.Lock);
            m_node->Coefs->Put(index, *rec);
        }
        const int col = CurrentCol();
        FillCoefGrid(m_node);
        SetCurrent(row, col);
        m_node->Invalidate();
    }
    Changed();
}

void TQ7CCoefPanel::DeleteCoef()
{
    if (!m_node)
        return;
    const int answer = ShowMessageBox(QStringLiteral("Usunąć wybrany współczynnik?"), ox::Confirmation, ox::YesNo,
                                      q7::BtnYes, 0, false);
    const int row = CurrentRow();
    const int index = row - m_inherited - 1;
    if (answer == q7::BtnYes && row > m_inherited && index < m_node->Coefs->GetCount()) {
        const int col = CurrentCol();
        {
            QMutexLocker locker(&m_data.Lock);
            m_node->Coefs->Delete(index);
        }
        FillCoefGrid(m_node);
        m_node->Invalidate();
        // Deleting the last row moves the selection up one: of rows 1 to 6, deleting 6 selects 5.
        // If nothing is left the minimum is 0, which SetCurrent ignores.
        SetCurrent(qMin(row, RowCount() - 1), col);
    }
    Changed();
}
