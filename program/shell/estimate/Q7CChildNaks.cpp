// The page "Nakłady" of the estimate window: the inputs of the current position with their
// prices in the attached price lists, edited in place and through the pop-up menu, and the
// position kind commands.
#include "Q7CChild.h"
#include "Q7CChildParts.h"

#include <OxBoxes.h>
#include <OxGrids.h>
#include <OxWholeColumn.h>
#include <Q7CColors.h>
#include <Q7CConfig.h>
#include <Q7CData.h>
#include <Q7CLimits.h>
#include <Q7CLocalAdd.h>
#include <Q7CNaks.h>
#include <Q7CNodes.h>
#include <Q7CPosPanel.h>
#include <Q7CPrices.h>
#include <RmsCache.h>
#include <RmsNode.h>
#include <SkCharge.h>
#include <q7/exception.h>
#include <q7/modal.h>
#include <q7/numtext.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMutexLocker>
#include <QPainter>
#include <QStyledItemDelegate>
#include <cmath>

namespace {

// One fixed column: its UTF-8 heading, its default width in pixels and the alignment of its cells.
// The width is just a starting value; once the page is built the current widths live in
// m_naks->Widths.
struct ColumnTitle {
    const char* Title;
    int Width;
    Qt::Alignment Align;
};

// The index here is the model's column number, and CellText, CellRole, Editable, setData and the
// name delegate test those numbers as literals. Moving or inserting an entry therefore means
// changing them all. Columns from 9 on are price lists, so list 0 is column 9.
const ColumnTitle kColumns[9] = {
    {"", 11, Qt::AlignHCenter},     {"T", 12, Qt::AlignHCenter},    {"ETO", 70, Qt::AlignLeft},
    {"Nazwa nakładu", 300, Qt::AlignLeft}, {"Norma", 64, Qt::AlignRight}, {"J.m.", 60, Qt::AlignLeft},
    {"Ilość", 64, Qt::AlignRight},  {"Cena", 64, Qt::AlignRight},   {"Wartość", 64, Qt::AlignRight},
};

// At least three decimals and at most five: 1.5 reads "1.500" and 0.12345 reads "0.12345".
QString Qnt(double v) { return q7::formatFloat(QStringLiteral("#0.000##"), v); }
// For display alone, in two decimals and by way of a double. Text that goes back into an editor
// comes from PriceEditText, or the third and fourth decimals would be lost on confirming.
QString Money(q7::Currency c) { return q7::formatFloat(QStringLiteral("#0.00"), c.toDouble()); }
// A price in every decimal it keeps, from the amount itself.
QString PriceEditText(q7::Currency c) { return q7::formatCurr(QStringLiteral("#0.00##"), c); }

// Expects the kind already reduced to its last two digits, as CellText does with % 100. A kind
// outside the four listed gives "*".
QString KindText(int kind)
{
    switch (kind) {
    case 10: return QStringLiteral("R");
    case 20: return QStringLiteral("M");
    case 40: return QStringLiteral("S");
    case 70: return QStringLiteral("J");
    default: return QStringLiteral("*");
    }
}

// Turns a role number from CellRole into a colour, from the configuration when there is one and
// from the built-in defaults otherwise.
QColor RoleColour(int role)
{
    const TColor c = FQ7CConfig ? FQ7CConfig->Colors.GetColor(role) : TQ7CColors::Default(role);
    // A system colour is an index and holds no red, green and blue, so it is answered with the
    // palette's button colour before the bytes are taken apart.
    if (IsSystemColor(c))
        return QApplication::palette().color(QPalette::Button);
    // Red is in the lowest byte: 0x00F0CAA6 gives red 0xA6, green 0xCA and blue 0xF0.
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// A price as the user typed it: "," or "." as the decimal separator; empty: none. The refusal
// of anything else, in the program's words (empty when taken).
QString ParsePrice(const QString& text, std::optional<q7::Currency>& price)
{
    QString t = text.trimmed();
    if (t.isEmpty()) {
        price.reset();
        return {};
    }
    t.replace(u',', u'.');
    // Exact in its digits first: a double holds no fourth decimal from some 10^12 zł.
    q7::Currency exact;
    if (q7::tryStrToCurr(t, exact)) {
        price = exact;
        return {};
    }
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return QStringLiteral("'") + text.trimmed() + QStringLiteral("' nie jest poprawną wartością liczbową");
    // The range is tested on the double, before fromDouble turns it into an amount, and the user's
    // own text is quoted in the refusal.
    if (!IsAmount(v))
        return AmountBeyondText(QStringLiteral("Cena"), text.trimmed());
    price = q7::Currency::fromDouble(v);
    return {};
}

// The name column: the name word-wrapped, with "i" or "m" in the corner for an investor's or
// a bulk material.
class NameDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Paints the whole cell itself without calling the base class, in the order background,
    // wrapped text, corner mark. The mark comes from the model's Qt::UserRole and the colours from
    // its background and foreground roles, which a selected row overrides with the highlight
    // colours.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        const bool selected = o.state & QStyle::State_Selected;
        const QVariant back = index.data(Qt::BackgroundRole);
        // The painter is shared with the cells drawn next, so the pen and the bold font set below
        // have to be undone by the restore at the end.
        p->save();
        p->fillRect(o.rect, selected ? o.palette.highlight() : (back.isValid() ? back.value<QBrush>() : o.palette.base()));
        const QVariant fore = index.data(Qt::ForegroundRole);
        p->setPen(selected ? o.palette.color(QPalette::HighlightedText)
                           : (fore.isValid() ? fore.value<QBrush>().color() : o.palette.color(QPalette::Text)));
        const QRect text = o.rect.adjusted(2, 2, -6, 0);
        p->drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, index.data(Qt::DisplayRole).toString());
        const QString mark = index.data(Qt::UserRole).toString();
        if (!mark.isEmpty()) {
            QFont bold = p->font();
            bold.setBold(true);
            p->setFont(bold);
            const QFontMetrics fm(bold);
            // The box is as wide as an "m" for both letters, so the marks line up from row to row.
            // It is filled after the name is drawn and covers any text beneath it.
            const int w = fm.horizontalAdvance(QStringLiteral("m"));
            const int h = fm.height();
            const QRect box(o.rect.right() - 2 - w, o.rect.bottom() - h, w, h);
            p->fillRect(box, QColor(0xA6, 0xCA, 0xF0));
            p->setPen(Qt::black);
            p->drawText(box, Qt::AlignCenter, mark);
        }
        p->restore();
    }
};

// The data set's browsing keys and a double click.
class GridHooks : public QObject {
public:
    // The grid is the parent, so the filter goes when the grid does. The window is merely pointed
    // at.
    GridHooks(TMDIChild* window, TOxGridEx* grid) : QObject(grid), m_window(window), m_grid(grid) {}

protected:
    // Takes Enter, F2 and Delete from the grid while no cell editor is open and runs the window's
    // command for them. Returning true keeps the grid from handling the same key as well; other
    // events go on as usual.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && !Editing()) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                Run([this] { m_window->EditInput(); });
                return true;
            }
            if (key == Qt::Key_F2) {
                Run([this] { m_window->SubstituteInput(); });
                return true;
            }
            if (key == Qt::Key_Delete) {
                Run([this] { m_window->DeleteInput(); });
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // An editor is open on a cell: its keys are its own.
    bool Editing() const
    {
        // An open editor is recognised as a visible direct child of the viewport that carries the
        // "q7col" property. Without this test, Enter or Delete typed into a price would open the
        // input dialog or delete the row.
        for (const QWidget* e : m_grid->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (e->isVisible() && e->property("q7col").isValid())
                return true;
        return false;
    }
    static void Run(const std::function<void()>& f)
    {
        // The commands may throw, for instance SubstituteInput when a row has no cached input, and
        // an exception must not travel through Qt's event dispatch. It ends here in a message box.
        try {
            f();
        } catch (const q7::Exception& e) {
            ErrorBox(e.message());
        }
    }
    TMDIChild* m_window;
    TOxGridEx* m_grid;
};

}

// Starting width of a column: the table's for 0 to 8, and 64 for a price list column. There is no
// lower bound, so the column must not be negative.
int NaksDefaultWidth(int column) { return column < 9 ? kColumns[column].Width : 64; }

// ---- The model ---------------------------------------------------------------------------------

TQ7CNaksModel::TQ7CNaksModel(TMDIChild* window, TQ7Data* data) : QAbstractTableModel(window), m_window(window), m_data(data)
{
}

// Shows another position, or nothing for nullptr. Both counts are taken between begin and end of
// the reset and then kept, so the view sees a steady size until the next reset even if the data
// changes meanwhile. The modelReset signal makes the page restore column widths and row heights.
void TQ7CNaksModel::SetPosition(TQ7DatNode* position)
{
    beginResetModel();
    m_pos = position;
    m_columns = 9 + PriceListCount();
    m_rows = ViewCount();
    endResetModel();
}

int TQ7CNaksModel::ViewCount() const
{
    // The row count as it stands in the data now, read under the document's lock. It may differ
    // from m_rows, and Refresh uses that difference to see that a reset is due.
    if (!m_pos)
        return 0;
    QMutexLocker locker(&m_data->Lock);
    return int(m_pos->Naks->GetViewCount());
}

// Picks the cheaper way to update. With the same number of rows and columns the cells are just
// read again, which keeps the current cell; otherwise the model is reset. With two price lists
// there are 11 columns, so attaching a third makes 12 and forces the reset.
void TQ7CNaksModel::Refresh()
{
    if (9 + PriceListCount() != m_columns || ViewCount() != m_rows) {
        SetPosition(m_pos);
        return;
    }
    // With no rows the lower corner would be index(-1, ...), which is not a valid index, so
    // nothing is emitted.
    if (m_rows > 0)
        emit dataChanged(index(0, 0), index(m_rows - 1, columnCount() - 1));
}

// At most ten lists get a column, so the grid has between 9 and 19 columns. Without a price list
// object there are none.
int TQ7CNaksModel::PriceListCount() const
{
    return m_data->Prices ? std::min(10, m_data->Prices->GetCount()) : 0;
}

// Looks the row up in the live view and not in the stored count, so a row that has gone since the
// last reset gives nullptr. The lock covers the lookup alone: the pointer is not owned by the
// caller and is good only until that row is deleted.
TQ7NakEx* TQ7CNaksModel::Row(int row) const
{
    if (!m_pos || row < 0)
        return nullptr;
    QMutexLocker locker(&m_data->Lock);
    return row < m_pos->Naks->GetViewCount() ? m_pos->Naks->GetViewItem(row) : nullptr;
}

int TQ7CNaksModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int TQ7CNaksModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_columns; }

// The displayed text of a cell, empty for column 0 and for a row that is gone. Row takes and
// releases the lock by itself, which is why it is called before the lock here.
QString TQ7CNaksModel::CellText(int column, int row) const
{
    TQ7NakEx* nak = Row(row);
    if (!nak || column <= 0)
        return {};
    QMutexLocker locker(&m_data->Lock);
    const int kind = m_pos->Naks->GetPosKind();
    const TRmsNode* cached = nak->GetRmsNode();
    switch (column) {
    // A unit price position shows "J" whatever kind its row has. Elsewhere the last two digits
    // decide, so a kind of 120 would be read as 20 and show "M".
    case 1: return KindText(kind == PosKindUnitPrice ? 70 : nak->Kind() % 100);
    case 2: return kind == PosKindUnitPrice ? QString() : NakCodeToStr(nak->Code);
    case 3:
        if (kind == PosKindUnitPrice)
            return QStringLiteral("Cena jednostkowa");
        // The name belongs to the cached input and not to the row, so a row without a link has an
        // empty name cell.
        return cached ? cached->RmsName : QString();
    case 4:
        // A scaffolding time row of a standard position leaves its norm cell empty instead of
        // showing the stored number.
        if (kind == PosKindStandard && nak->GetScaffoldTime())
            return {};
        return Qnt(nak->Norm);
    case 5: return UnitNameShort(nak->GetUnitCode(), false);
    case 6: return Qnt(nak->Quantity);
    case 7: return Money(nak->Price);
    // A value no amount holds is told in its place.
    case 8: return nak->ValueBeyond ? ValueBeyondText() : Money(nak->Value);
    default: {
        if (kind != PosKindStandard || !cached)
            return {};
        // Column 9 asks for list 0. The price is optional: an input the list does not price gives
        // an empty cell, which is different from a price of "0.00".
        const TRmsPrice p = cached->GetPrice(column - 9);
        return p ? Money(*p) : QString();
    }
    }
}

// Gives the colour role of a cell, or -1 for the view's own colours. The first test that matches
// wins, so the order of the tests is the order of precedence: an inactive row has role 0 in its
// cells from column 1 on, whatever else is true of it.
int TQ7CNaksModel::CellRole(int column, int row) const
{
    TQ7NakEx* nak = Row(row);
    if (!nak || column <= 0)
        return -1;
    QMutexLocker locker(&m_data->Lock);
    if (!nak->GetActive())
        return 0;
    const TRmsNode* cached = nak->GetRmsNode();
    // Code, norm and unit are compared with the Old values the row was created with, so a cell is
    // coloured while its value differs and loses the colour when the value is put back.
    if (column == 2 && !SameNakCode(nak->Code, nak->OldCode))
        return 1;
    if (column == 3 && nak->GetLocalKind() > 1)
        return 1;
    if (column == 4 && nak->Norm != nak->OldNorm)
        return 1;
    if (column == 5 && nak->GetUnitCode() != nak->OldUnit)
        return 1;
    if (column == 6 && nak->GetConsumption())
        return 3;
    // For the price the order is: fixed by hand, then taken from the labour rate, then an input
    // that is missing or has its own price fixed. A fixed price on a labour row thus shows role 4
    // and not 8.
    if (column == 7) {
        if (nak->GetPriceFixed())
            return 4;
        if (nak->GetPriceFromRate())
            return 8;
        if (!cached || cached->GetPriceFixed())
            return 5;
    }
    // Comes last, so it colours just those cells of a scaffolding row that no earlier test has
    // claimed.
    if (column < 10 && nak->GetScaffoldTime())
        return 2;
    return -1;
}

// The single rule for which cells can be edited, used by flags, by the grid's editor callbacks and
// again by setData. The row's own price is open in positions of any kind; a list price also needs
// a standard position, a cached input and a kind other than 70.
bool TQ7CNaksModel::Editable(int column, int row) const
{
    TQ7NakEx* nak = Row(row);
    if (!nak || !nak->GetActive())
        return false;
    if (column == 7)
        return true;
    return column >= 9 && column < m_columns && m_pos->Naks->GetPosKind() == PosKindStandard && nak->GetRmsNode()
           && nak->Kind() % 100 != 70;
}

QVariant TQ7CNaksModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const int column = index.column();
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole: return CellText(column, row);
    case Qt::EditRole: {
        // A price's editor starts from every decimal the price keeps: a cell confirmed as it
        // stands changes nothing (and fixes no price).
        const QString shown = CellText(column, row);
        TQ7NakEx* nak = Row(row);
        // Columns other than the prices, and empty cells, give the editor the same text as the
        // display. For a price of 12.3456 the cell shows "12.35" but the editor starts from
        // "12.3456"; confirmed untouched, it compares equal in setData and nothing is written.
        if (shown.isEmpty() || !nak || (column != 7 && column < 9))
            return shown;
        QMutexLocker locker(&m_data->Lock);
        if (column == 7)
            return PriceEditText(nak->Price);
        const TRmsNode* cached = nak->GetRmsNode();
        const TRmsPrice p = cached ? cached->GetPrice(column - 9) : TRmsPrice();
        return p ? PriceEditText(*p) : shown;
    }
    case Qt::ToolTipRole: {
        // A value told in words is longer than the column: the whole of it on a hint.
        TQ7NakEx* nak = column == 8 ? Row(row) : nullptr;
        if (!nak)
            return {};
        QMutexLocker locker(&m_data->Lock);
        return nak->ValueBeyond ? QVariant(ValueBeyondText()) : QVariant();
    }
    case Qt::TextAlignmentRole: {
        const Qt::Alignment h = column < 9 ? kColumns[column].Align : Qt::AlignRight;
        return QVariant::fromValue(Qt::Alignment(h | Qt::AlignTop));
    }
    case Qt::BackgroundRole: {
        const int r = CellRole(column, row);
        return r < 0 ? QVariant() : QVariant(QBrush(RoleColour(r)));
    }
    case Qt::ForegroundRole: {
        const int r = CellRole(column, row);
        if (r < 0)
            return {};
        // A background too dark for black text takes white text.
        const QColor c = RoleColour(r);
        const uint32_t v = uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16);
        // The three overlapping pieces cover bits 1 to 12 of v, so their sum is zero only when all
        // of those bits are clear. Navy (0, 0, 128) gives v = 0x800000 and a sum of 0, hence white
        // text; red (128, 0, 0) gives 4 + 16 + 64 = 84 and keeps the default colour.
        if (((v >> 5) & 255) + ((v >> 3) & 255) + ((v >> 1) & 255) == 0)
            return QBrush(Qt::white);
        return {};
    }
    // The letter NameDelegate draws in the corner of the name. A material that is both the
    // investor's and bulk shows "i", because that test comes first.
    case Qt::UserRole: {
        if (column != 3)
            return {};
        TQ7NakEx* nak = Row(row);
        if (!nak || m_pos->Naks->GetPosKind() == PosKindUnitPrice)
            return {};
        if (nak->IsInvestorMaterial())
            return QStringLiteral("i");
        if (nak->IsBulkMaterial())
            return QStringLiteral("m");
        return {};
    }
    default: return {};
    }
}

QVariant TQ7CNaksModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return role == Qt::DisplayRole ? QVariant(section + 1) : QVariant();
    if (role == Qt::DisplayRole) {
        if (section < 9)
            return QString::fromUtf8(kColumns[section].Title);
        const int list = section - 9;
        // The column count is the one taken at the last reset, so a header may still be asked for
        // a list that has since been detached. It then gets a numbered title instead of reading
        // past the lists.
        return list < PriceListCount() ? m_data->Prices->GetName(list) : QStringLiteral("Cena %1").arg(list);
    }
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    return {};
}

Qt::ItemFlags TQ7CNaksModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && Editable(index.column(), index.row()))
        f |= Qt::ItemIsEditable;
    return f;
}

// Stores a typed price, either the row's own (column 7) or one in a price list. Text that is no
// price is refused with a box and false. True means the text was accepted, even if it equals the
// old price and nothing was written.
bool TQ7CNaksModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || !Editable(index.column(), index.row()))
        return false;
    TQ7NakEx* nak = Row(index.row());
    const int column = index.column();
    std::optional<q7::Currency> price;
    if (const QString refused = ParsePrice(value.toString(), price); !refused.isEmpty()) {
        ErrorBox(refused);
        return false;
    }
    bool changed = false;
    {
        // The price of a row and of the cached inputs of a code change together.
        CalcSuspension suspension(m_data);
        QMutexLocker locker(&m_data->Lock);
        if (column == 7) {
            // An emptied cell is ignored here, since a row cannot be without its own price. A
            // different price also marks the row as fixed.
            if (price && *price != nak->Price) {
                nak->SetPriceFixed(true);
                nak->SetPrice(*price);
                changed = true;
            }
        } else if (TRmsNode* cached = nak->GetRmsNode()) {
            const int list = column - 9;
            // Compared as optionals, so emptying the cell removes the input's price from that
            // list. The change is made in the cache by code and not in this row alone; afterwards
            // the row is asked to take its price from the cached input again.
            if (cached->GetPrice(list) != price) {
                m_data->RmsCache->UpdateGlobalPrice(nak->Code, list, price);
                if (nak->UpdatePriceFromRms(true))
                    m_data->SetModified(true);
                changed = true;
            }
        }
    }
    // Done after the lock is released, because Refresh and the cell texts it leads to take the
    // lock themselves.
    if (changed) {
        m_data->SetModified(true);
        if (TQ7CPosPanel* panel = m_window->PosPanel())
            panel->RefreshPositionValues();
        Refresh();
    }
    return true;
}

// ---- The page --------------------------------------------------------------------------------

QWidget* TMDIChild::BuildNaksPage()
{
    // The page's state is created first, since the handlers connected below reach the grid, the
    // model and the widths through m_naks.
    m_naks = std::make_unique<TQ7CNaksGrid>();
    for (int c = 0; c < int(m_naks->Widths.size()); ++c)
        m_naks->Widths[size_t(c)] = NaksDefaultWidth(c);
    auto* grid = new TOxGridEx(m_posTabs);
    grid->setObjectName(QStringLiteral("sgNakX"));
    auto* model = new TQ7CNaksModel(this, m_data.get());
    m_naks->Grid = grid;
    m_naks->Model = model;
    grid->setModel(model);
    grid->setItemDelegateForColumn(3, new NameDelegate(grid));
    grid->verticalHeader()->hide();
    // The narrow marker and kind columns keep their widths.
    grid->horizontalHeader()->setMinimumSectionSize(4);
    grid->setSelectionMode(QAbstractItemView::ContiguousSelection);
    // Typing or clicking the selected cell opens the editor. A double click is left out of the
    // triggers because it opens the input dialog instead.
    grid->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    grid->OnCanEditShow = [model](int col, int row) { return model->Editable(col, row); };
    grid->OnCanEditModify = [model](int col, int row) { return model->Editable(col, row); };
    // Filters single characters only. A combination such as "--" or "1e" still gets into the
    // editor and is turned down by ParsePrice when confirmed.
    grid->OnCanEditAcceptKey = [](QChar c, int, int) {
        return c.isDigit() || c == u'.' || c == u',' || c == u'-' || c == u'+' || c == u'e' || c == u'E';
    };
    const int rowHeight = QFontMetrics(font()).height() + 3 + 1;
    grid->verticalHeader()->setDefaultSectionSize(rowHeight);
    grid->installEventFilter(new GridHooks(this, grid));
    connect(grid, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) {
        try {
            EditInput();
        } catch (const q7::Exception& e) {
            ErrorBox(e.message());
        }
    });
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        // A reset makes the view forget its column widths, so they are set again from Widths.
        // Applying stops the ColResized handler meanwhile: otherwise the first width set would
        // save all columns, overwriting the stored widths not yet applied.
        m_naks->Applying = true;
        for (int c = 0; c < m_naks->Model->columnCount() && c < int(m_naks->Widths.size()); ++c)
            m_naks->Grid->setColumnWidth(c, m_naks->Widths[size_t(c)]);
        m_naks->Applying = false;
        FitInputRows();
    });
    connect(grid, &TOxGridEx::ColResized, this, [this] {
        if (m_naks->Applying)
            return;
        // After a resize by the user all the widths are stored, but the rows are measured again
        // only when the name column's width differs from the one they were last fitted to.
        for (int c = 0; c < m_naks->Model->columnCount() && c < int(m_naks->Widths.size()); ++c)
            m_naks->Widths[size_t(c)] = m_naks->Grid->columnWidth(c);
        if (m_naks->Grid->columnWidth(3) != m_naks->LastNameWidth)
            FitInputRows();
    });

    m_naks->Applying = true;
    for (int c = 0; c < model->columnCount(); ++c)
        grid->setColumnWidth(c, m_naks->Widths[size_t(c)]);
    m_naks->Applying = false;
    // Codes are read off the grid and typed elsewhere: never cut short.
    KeepColumnWhole(grid, 2);

    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("mnuNaks"));
    m_naks->Menu = menu;
    // Wraps a small change of a row into a menu handler. The row is looked up when the command
    // runs, not when the menu is built; the change is made with calculation suspended and the lock
    // held, and the panel is refreshed once both are gone.
    auto toggle = [this](void (*f)(TQ7NakEx*)) {
        return [this, f] {
            TQ7NakEx* nak = CurrentInput();
            if (!nak)
                return;
            {
                CalcSuspension suspension(m_data.get());
                QMutexLocker locker(&m_data->Lock);
                f(nak);
            }
            m_data->SetModified(true);
            m_posPanel->RefreshPositionValues();
        };
    };
    // The handler inverts the row's own flag and does not read the action's check mark. The mark
    // is only display and is set anew by UpdateInputsMenu before the menu opens.
    AddAction(menu, QStringLiteral("mnuNakActive"), QStringLiteral("&Aktywny"),
              toggle([](TQ7NakEx* n) { n->SetActive(!n->GetActive()); }))->setCheckable(true);
    AddAction(menu, QStringLiteral("mnuNakFixed"), QStringLiteral("&Cena ustalona"),
              toggle([](TQ7NakEx* n) { n->SetPriceFixed(!n->GetPriceFixed()); }))->setCheckable(true);
    AddAction(menu, QStringLiteral("mnuNakUsed"), QStringLiteral("&Zużycie"),
              toggle([](TQ7NakEx* n) { n->SetConsumption(!n->GetConsumption()); }))->setCheckable(true);
    AddAction(menu, QStringLiteral("mnuNakSubst"), QStringLiteral("&Podmiana nakładu"), [this] { SubstituteInput(); });
    AddAction(menu, QStringLiteral("mnuNakEdit"), QStringLiteral("&Edycja nakładu"), [this] { EditInput(); });
    AddAction(menu, QStringLiteral("mnuNakAddR"), QStringLiteral("&R - dodaj zawód"), [this] { AddInput(NakKindR); });
    AddAction(menu, QStringLiteral("mnuNakAddM"), QStringLiteral("&M - dodaj materiał"), [this] { AddInput(NakKindM); });
    AddAction(menu, QStringLiteral("mnuNakAddS"), QStringLiteral("&S - dodaj sprzęt"), [this] { AddInput(NakKindS); });
    AddAction(menu, QStringLiteral("mnuNakScaf"), QStringLiteral("Ruszto&wanie (czas)"),
              toggle([](TQ7NakEx* n) { n->SetScaffoldTime(!n->GetScaffoldTime()); }))->setCheckable(true);
    AddAction(menu, QStringLiteral("mnuNakInvestor"), QStringLiteral("Materiał &inwestora"),
              toggle([](TQ7NakEx* n) { n->SetInvestorMaterial(!n->IsInvestorMaterial()); }))->setCheckable(true);
    AddAction(menu, QStringLiteral("mnuNakBulk"), QStringLiteral("Materiał mas&owy"),
              toggle([](TQ7NakEx* n) { n->SetBulkMaterial(!n->IsBulkMaterial()); }))->setCheckable(true);
    AddAction(menu, QStringLiteral("mnuNakDelete"), QStringLiteral("&Usuń nakład"), [this] { DeleteInput(); });
    connect(menu, &QMenu::aboutToShow, this, [this] { UpdateInputsMenu(); });
    connect(grid, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        // The menu's commands work on the current input, so the row under the pointer is made
        // current first. A click below the last row leaves the current one in place.
        const QModelIndex at = m_naks->Grid->indexAt(p);
        if (at.isValid())
            m_naks->Grid->setCurrentIndex(at);
        m_naks->Menu->popup(m_naks->Grid->viewport()->mapToGlobal(p));
    });

    // The model keeps a plain pointer to the position, so the panel uses this to make it let go.
    m_posPanel->OnInputsClear = [this] { m_naks->Model->SetPosition(nullptr); };
    m_posPanel->OnInputsShow = [this](TQ7DatNode* pos) {
        m_naks->Model->SetPosition(pos);
        // Column 1, because column 0 is the empty marker column.
        if (m_naks->Model->rowCount() > 0)
            m_naks->Grid->setCurrentIndex(m_naks->Model->index(0, 1));
    };
    m_posPanel->OnInputsRefresh = [this] {
        // Refresh may reset the model and lose the current cell, so cell and row count are noted
        // beforehand. With the last of five rows current (index 4) and one row gone, min(4, 3)
        // selects index 3; with no rows left the result is -1, which SelectInput ignores.
        const QModelIndex cur = m_naks->Grid->currentIndex();
        const int rows = m_naks->Model->rowCount();
        m_naks->Model->Refresh();
        if (m_naks->Model->rowCount() != rows && cur.isValid())
            SelectInput(std::min(cur.row(), m_naks->Model->rowCount() - 1), cur.column());
    };
    return grid;
}

TOxGridEx* TMDIChild::InputsGrid() const { return m_naks ? m_naks->Grid : nullptr; }
QMenu* TMDIChild::InputsMenu() const { return m_naks ? m_naks->Menu : nullptr; }

// The row the commands act on: the current one, or the first when no cell is current. It is
// nullptr for an empty list, so callers have to test it.
TQ7NakEx* TMDIChild::CurrentInput() const
{
    if (!m_naks)
        return nullptr;
    const QModelIndex cur = m_naks->Grid->currentIndex();
    return m_naks->Model->Row(cur.isValid() ? cur.row() : 0);
}

// A row out of range is ignored, and column 0 is moved to 1 to keep the current cell off the
// marker column.
void TMDIChild::SelectInput(int row, int column)
{
    if (row < 0 || row >= m_naks->Model->rowCount())
        return;
    m_naks->Grid->setCurrentIndex(m_naks->Model->index(row, std::max(1, column)));
}

void TMDIChild::FitInputRows()
{
    if (!m_naks)
        return;
    TOxGridEx* grid = m_naks->Grid;
    TQ7DatNode* pos = m_naks->Model->Position();
    const int deflt = grid->verticalHeader()->defaultSectionSize();
    const int width = grid->columnWidth(3);
    // Remembered so that the ColResized handler can tell whether the name column really changed.
    m_naks->LastNameWidth = width;
    const bool standard = pos && pos->Naks->GetPosKind() == PosKindStandard;
    const QFontMetrics fm(grid->font());
    for (int r = 0; r < m_naks->Model->rowCount(); ++r) {
        int height = deflt;
        if (standard) {
            const QString name = m_naks->Model->CellText(3, r);
            // The height of 10000 leaves the wrapping free to use as many lines as it needs, and a
            // very narrow column is still measured at 1 pixel. A name on three lines of 16 pixels
            // gives 48 + 4 = 52; a short one falls back to the default height.
            const QRect box = fm.boundingRect(QRect(0, 0, std::max(1, width - 4), 10000), Qt::TextWordWrap, name);
            height = std::max(box.height() + 4, deflt);
        }
        grid->setRowHeight(r, height);
    }
}

// Sets the enabled and checked state of the menu from the current row just before it opens. Row
// and position are fetched before the lock is taken, as the lookup locks for itself.
void TMDIChild::UpdateInputsMenu()
{
    TQ7NakEx* nak = CurrentInput();
    TQ7DatNode* pos = m_naks->Model->Position();
    const bool standard = pos && pos->Naks->GetPosKind() == PosKindStandard;
    QMutexLocker locker(&m_data->Lock);
    // Clears the mark of a disabled action. Where a disabled action should still show the row's
    // state, the two calls are written out below instead.
    auto set = [this](const char* name, bool enabled, bool checked) {
        QAction* a = Action(QLatin1String(name));
        a->setEnabled(enabled);
        a->setChecked(enabled && checked);
    };
    // Adding needs a position but no current row, so an empty position can get its first input.
    for (const char* name : {"mnuNakAddR", "mnuNakAddM", "mnuNakAddS"})
        Action(QLatin1String(name))->setEnabled(pos != nullptr);
    if (!nak) {
        for (const char* name : {"mnuNakActive", "mnuNakUsed", "mnuNakSubst", "mnuNakDelete", "mnuNakFixed", "mnuNakEdit",
                                 "mnuNakScaf", "mnuNakInvestor", "mnuNakBulk"})
            set(name, false, false);
        return;
    }
    Action(QStringLiteral("mnuNakActive"))->setEnabled(!nak->GetAdditional());
    Action(QStringLiteral("mnuNakActive"))->setChecked(nak->GetActive());
    set("mnuNakFixed", true, nak->GetPriceFixed());
    Action(QStringLiteral("mnuNakUsed"))
        ->setEnabled(nak->GetActive() && !nak->GetAuxiliary() && !nak->GetAuxFromLabour() && standard);
    Action(QStringLiteral("mnuNakUsed"))->setChecked(nak->GetConsumption());
    const bool editable = nak->GetActive() && standard;
    set("mnuNakSubst", editable && InputPicker() != nullptr, false);
    set("mnuNakEdit", editable, false);
    set("mnuNakDelete", editable, false);
    // Scaffolding time: one equipment row of a position that works on a scaffolding.
    const TQ7NakEx* first = nullptr;
    // Searches the position's whole list. If some row already counts scaffolding time, the command
    // stays available on that row alone, so it has to be switched off there before another row can
    // take over.
    for (const TQ7NakEx* r : std::as_const(pos->Naks->List))
        if (r->GetScaffoldTime()) {
            first = r;
            break;
        }
    set("mnuNakScaf", nak->Kind() == NakKindS && !pos->ScafSymbol.trimmed().isEmpty() && (!first || first == nak),
        nak->GetScaffoldTime());
    const bool material = nak->Kind() == NakKindM && standard;
    Action(QStringLiteral("mnuNakInvestor"))->setEnabled(material);
    Action(QStringLiteral("mnuNakInvestor"))->setChecked(nak->IsInvestorMaterial());
    Action(QStringLiteral("mnuNakBulk"))->setEnabled(material);
    Action(QStringLiteral("mnuNakBulk"))->setChecked(nak->IsBulkMaterial());
}

// ---- Adding, editing, substituting and deleting inputs --------------------------------------------

void TMDIChild::AddInput(int kind)
{
    // Works on the window's current node and not on the model's position, and does nothing while a
    // new position is being chosen.
    auto* pos = m_curNode && m_curNode->Kind == NodeKindPosition ? static_cast<TQ7DatNode*>(m_curNode) : nullptr;
    if (!pos || m_newPositionMode)
        return;
    // The row belongs to this pointer until it has been inserted, so the early returns below free
    // it.
    auto row = std::make_unique<TQ7NakEx>(m_data.get());
    row->Node = pos;
    row->Flags = NakFlagActive;
    row->Group = 1;
    row->Norm = 1.0;
    // Equal to Norm from the start, so the norm cell is not coloured as changed.
    row->OldNorm = 1.0;
    row->SetKind(uint8_t(kind));
    row->Mark = u' ';
    // Marks the row as added by the user, for which DeleteInput removes it altogether instead of
    // switching it off.
    row->SetAdditional(true);
    // With the labour rate switched on in the position's charges, a labour input starts from that
    // rate and is flagged as priced by it.
    if (kind == NakKindR && pos->Charges && ChargeFlag(*pos->Charges, ChgFlagLabourRate)) {
        row->Price = LabourRate(*pos->Charges);
        row->SetPriceFromRate(true);
    }
    TFQ7CLocalAdd dialog(this);
    dialog.SetInput(*row);
    if (q7::runModal(dialog) != QDialog::Accepted) {
        // A dialog never leaves a cancelled row linked; should it, the row leaves again.
        if (TRmsNode* cached = row->GetRmsNode()) {
            QMutexLocker locker(&m_data->Lock);
            cached->RemoveNak(row.get());
        }
        return;
    }
    m_data->SetModified(true);
    // The dialog's OK linked the row to its cached input: that link is the one taken.
    TRmsNode* cached = row->GetRmsNode();
    if (!cached) {
        ErrorBox(QStringLiteral("Brak nakładu o kodzie <") + NakCodeToStr(row->Code) + u'>');
        return;
    }
    {
        CalcSuspension suspension(m_data.get());
        QMutexLocker locker(&m_data->Lock);
        // The dialog has already linked the row to its cached input. If the insertion fails, the
        // input must forget the row before the unique pointer frees it, or it would keep a pointer
        // to a freed row.
        try {
            row->Node = pos;
            pos->Naks->InsertSorted(row.get());
        } catch (...) {
            cached->RemoveNak(row.get());
            row->SetRmsNode(nullptr);
            throw;
        }
        // Given up only after the insertion has succeeded; from here the position's list holds the
        // row.
        row.release();
    }
    m_posPanel->RefreshPositionValues();
    FitInputRows();
}

void TMDIChild::EditInput()
{
    TQ7NakEx* nak = CurrentInput();
    TQ7DatNode* pos = m_naks->Model->Position();
    // The same conditions as for the menu command, tested again because Enter and a double click
    // come here without the menu.
    if (!nak || !pos || pos->Naks->GetPosKind() != PosKindStandard || !nak->GetActive())
        return;
    TFQ7CLocalAdd dialog(this);
    dialog.SetInput(*nak);
    if (q7::runModal(dialog) != QDialog::Accepted)
        return;
    m_data->SetModified(true);
    nak->Node->SetRecalcPending(1);
    m_posPanel->RefreshPositionValues();
    FitInputRows();
    m_naks->Grid->setFocus();
    m_naks->Grid->viewport()->update();
}

void TMDIChild::SubstituteInput()
{
    TQ7NakEx* nak = CurrentInput();
    TQ7DatNode* pos = m_naks->Model->Position();
    if (!nak || !pos || pos->Naks->GetPosKind() != PosKindStandard || !nak->GetActive())
        return;
    TQ7CInputPicker* picker = InputPicker();
    if (!picker)
        return;
    TQ7CRmsData picked;
    // The picker runs before the lock is taken, and a cancelled choice leaves the row untouched.
    if (!picker->SelectRms(nak->Kind() % 100, picked))
        return;
    {
        CalcSuspension suspension(m_data.get());
        QMutexLocker locker(&m_data->Lock);
        TRmsNode* cached = nak->GetRmsNode();
        if (!cached)
            throw q7::Exception(QStringLiteral("Brak nakładu o kodzie <") + NakCodeToStr(nak->Code) + u'>');
        // Lifts the fixed price and keeps the former flag for the way back. After a successful
        // swap the price is not marked fixed any more.
        const bool wasFixed = nak->SwapPriceFixed(false);
        const TRmsCode oldCode = nak->Code;
        const q7::Currency oldPrice = nak->Price;
        TRmsCode code = picked.Key;
        // The picker was asked with the kind reduced by % 100, so the row keeps its own full kind
        // and takes the rest of the code from the choice.
        code.Kind = nak->Code.Kind;
        try {
            nak->Code = code;
            // If the cache already has an input with this code and mark and it has a price, the
            // row takes that price. Otherwise it enters the update with its old one.
            if (TRmsNode* common = m_data->RmsCache->FindCommonNode(code, nak->Mark); common && common->RmsPrice)
                nak->Price = *common->RmsPrice;
            cached->UpdateNak(nak, 1, picked.Unit, picked.Name);
        } catch (...) {
            // A failed update puts back code, price and fixed flag together, so the row again
            // matches the input it is linked to.
            nak->Code = oldCode;
            nak->Price = oldPrice;
            nak->SwapPriceFixed(wasFixed);
            throw;
        }
    }
    m_data->SetModified(true);
    nak->Node->SetRecalcPending(1);
    FitInputRows();
    m_posPanel->RefreshPositionValues();
}

void TMDIChild::DeleteInput()
{
    TQ7NakEx* nak = CurrentInput();
    TQ7DatNode* pos = m_naks->Model->Position();
    if (!nak || !pos)
        return;
    {
        CalcSuspension suspension(m_data.get());
        QMutexLocker locker(&m_data->Lock);
        // An added input is removed for good. One from the catalogue has its active flag turned
        // over, so the same command on an inactive row brings it back.
        if (nak->GetAdditional())
            pos->Naks->Delete(nak);   // leaves its cached input and is freed
        else
            nak->SetActive(!nak->GetActive());
    }
    m_data->SetModified(true);
    // The row may have been freed above, so from here on only the position is used.
    pos->SetRecalcPending(1);
    m_posPanel->RefreshPositionValues();
    FitInputRows();
}

void TMDIChild::SetPositionKind(int kind)
{
    auto* pos = m_curNode && m_curNode->Kind == NodeKindPosition ? static_cast<TQ7DatNode*>(m_curNode) : nullptr;
    if (!pos || m_newPositionMode)
        return;
    // Choosing the unit price kind again is a no-op; the other kinds are applied even when already
    // set.
    if (kind == PosKindUnitPrice && pos->Naks->GetPosKind() == PosKindUnitPrice)
        return;
    {
        CalcSuspension suspension(m_data.get());
        QMutexLocker locker(&m_data->Lock);
        pos->Naks->SetPosKind(kind);
    }
    m_data->SetModified(true);
    pos->SetRecalcPending(1);
    // An aggregated position is updated in place, starting with the model so that its rows match
    // the new kind. For the other kinds the panel reloads the node.
    if (kind == PosKindAggregated) {
        m_naks->Model->SetPosition(pos);
        m_posPanel->RefreshPositionValues();
        ShowPositionKind(pos);
    } else if (m_panel) {
        m_panel->ReloadNode(pos);
    }
}
