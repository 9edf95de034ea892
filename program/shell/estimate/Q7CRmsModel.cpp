/*
 * Shows the cached inputs in a grid from row copies, so painting a cell never touches a live cache
 * node. SetKind, SetOrder and every finished store end in Reload, which takes new copies through
 * ReadRows and then either resets the model or refreshes the values in place. An edit runs from
 * setData to PostListPrice, which parses the text, finds the live input again through LiveNode,
 * stores the price under the document's lock and queues another Reload. The copies in m_rows and
 * m_lists change only on the model's side, while the cache itself is read and written under the
 * lock.
 */
#include "Q7CRmsModel.h"

#include <OxBoxes.h>
#include <Q7CCfgColors.h>
#include <Q7CConfig.h>
#include <Q7CData.h>
#include <Q7CLimits.h>
#include <Q7CPrices.h>
#include <Q7CUnits.h>
#include <RmsCache.h>
#include <q7/numtext.h>

#include <QMutexLocker>
#include <algorithm>
#include <cmath>

namespace {

QColor RoleColor(int role)
{
    return TFQ7CCfgColors::ToQColor(FQ7CConfig ? FQ7CConfig->Colors.GetColor(role) : TQ7CColors::Default(role));
}

QString PriceText(const TRmsPrice& price)
{
    // A missing price gives an empty cell, while a stored zero still shows as an amount.
    return price ? q7::formatCurr(QStringLiteral("#0.00"), *price, q7::polishFormat()) : QString();
}

}

QString ParseTypedPrice(const QString& typed, TRmsPrice& price)
{
    QString text = typed.trimmed();
    // The suffix goes before the blanks, so "1 250,50 zł" becomes "1 250,50 " and then "1250,50".
    // A lone "zł" ends up empty and clears the price like an empty text.
    if (text.endsWith(QStringLiteral("zł")))
        text.chop(2);
    text.remove(u' ');
    if (text.isEmpty()) {
        price.reset();
        return {};
    }
    q7::Currency value;
    // The Polish reading is tried first and wins where both formats would accept the text. A
    // refused text leaves the caller's price untouched.
    if (q7::tryStrToCurr(text, value, q7::polishFormat()) || q7::tryStrToCurr(text, value, q7::fileFormat())) {
        price = value;
        return {};
    }
    // A number all the same, but beyond any amount: told as such, as the inputs grid tells it.
    double number = 0;
    if ((q7::tryStrToFloat(text, number, q7::polishFormat()) || q7::tryStrToFloat(text, number, q7::fileFormat()))
        && std::isfinite(number))
        return AmountBeyondText(QStringLiteral("Cena"), typed.trimmed());
    return QStringLiteral("Wartość <%1> nie jest liczbą").arg(typed.trimmed());
}

// Nothing is read here: the model stays empty until SetKind, SetOrder or Reload is called. The
// data is kept by reference and must outlive the model.
TQ7CRmsCacheModel::TQ7CRmsCacheModel(TQ7Data& data, QObject* parent) : QAbstractTableModel(parent), m_data(data) {}

void TQ7CRmsCacheModel::SetKind(uint8_t kind)
{
    m_kind = kind;
    Reload();
}

void TQ7CRmsCacheModel::SetOrder(uint8_t order)
{
    m_order = order;
    Reload();
}

QList<TQ7CRmsRow> TQ7CRmsCacheModel::ReadRows(QStringList& lists) const
{
    QList<TQ7CRmsRow> rows;
    QMutexLocker locker(&m_data.Lock);
    TRmsCache* cache = m_data.RmsCache.get();
    // The position in this list is also the index into a row's Prices, so names must be added in
    // order without skipping one.
    if (TQ7CPrices* prices = m_data.Prices.get())
        for (int i = 0; i < std::min(prices->GetCount(), ListColumns); ++i)
            lists << prices->GetName(i);
    // The cache's view is the window's alone; the thread never looks at it.
    cache->SetCurType(m_kind);
    cache->SetCurOrder(m_order);
    // Leaves before ViewList is dereferenced. The list names are already filled in, so the price
    // columns keep their headers when the kind has no inputs.
    if (cache->GetCurCount() == 0)
        return rows;
    const TSortList& list = *cache->ViewList;
    rows.reserve(list.Count());
    for (qsizetype i = 0; i < list.Count(); ++i) {
        const TRmsNode* n = list.Get(i);
        TQ7CRmsRow row;
        row.Node = const_cast<TRmsNode*>(n);
        row.Internal = n->RmsInternal;
        row.Key = n->RmsKey;
        row.Code = NakCodeToStr(n->RmsKey);
        row.Mark = n->RmsMark;
        row.Local = n->RmsLocal;
        row.Unit = n->RmsUnit;
        row.Quantity = n->RmsQnt;
        row.Name = n->RmsName;
        row.Price = n->RmsPrice;
        row.Prices = n->RmsPrices;
        row.Fixed = n->GetPriceFixed();
        row.RowPriced = n->GetRowPriced();
        rows << row;
    }
    return rows;
}

void TQ7CRmsCacheModel::Reload()
{
    QStringList lists;
    QList<TQ7CRmsRow> rows = ReadRows(lists);
    bool same = lists == m_lists && rows.size() == m_rows.size();
    // Pointer and number must both match: a new input placed at a freed address would otherwise
    // pass for the old one.
    for (qsizetype i = 0; same && i < rows.size(); ++i)
        same = rows.at(i).Node == m_rows.at(i).Node && rows.at(i).Internal == m_rows.at(i).Internal;
    // A reset makes views drop their selection and current cell, so it is kept for a real change
    // of rows or columns.
    if (!same) {
        beginResetModel();
        m_rows = std::move(rows);
        m_lists = std::move(lists);
        endResetModel();
        return;
    }
    m_rows = std::move(rows);
    // With no rows the last index would be row -1, so there is no range to announce.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

int TQ7CRmsCacheModel::RowOf(const TRmsNode* node) const
{
    if (!node)
        return -1;
    for (int r = 0; r < m_rows.size(); ++r)
        if (m_rows.at(r).Node == node)
            return r;
    return -1;
}

TRmsNode* TQ7CRmsCacheModel::LiveNode(int r) const
{
    if (r < 0 || r >= m_rows.size())
        return nullptr;
    // By its number, never through the kept pointer: the input may have been dropped since.
    const TQ7CRmsRow& row = m_rows.at(r);
    TRmsNode* node = m_data.RmsCache->FindByInt(row.Internal);
    // A number that now belongs to another node is refused as well, since the kept pointer no
    // longer agrees with it.
    return node == row.Node ? node : nullptr;
}

bool TQ7CRmsCacheModel::PostListPrice(int r, int list, const QString& text)
{
    if (r < 0 || r >= m_rows.size() || list < 0 || list >= m_lists.size())
        return false;
    TRmsPrice price;
    // Parsing comes before the lock, so the message box for a refused text opens without holding
    // it.
    if (const QString refused = ParseTypedPrice(text, price); !refused.isEmpty()) {
        ErrorBox(refused);
        return false;
    }
    QString failure;
    bool stored = false;
    try {
        // Every input of the code, their rows and the price list change as one step.
        QMutexLocker locker(&m_data.Lock);
        // When the input has left the cache nothing is stored, and the reload queued below brings
        // the rows up to date.
        if (TRmsNode* node = LiveNode(r)) {
            // An unchanged price counts as accepted but skips the store, the signal and the
            // reload.
            if (node->GetPrice(list) == price)
                return true;
            m_data.RmsCache->UpdateGlobalPrice(node->RmsKey, list, price);
            // Set only after the update has returned, so an exception leaves it false and the
            // shown copy keeps the old price.
            stored = true;
        }
    } catch (const q7::Exception& e) {
        failure = e.message();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // Boxes only once the lock is free.
    if (!failure.isEmpty())
        ErrorBox(failure);
    if (stored) {
        // The copy is updated at once so the cell does not fall back to the old price until the
        // queued reload runs.
        m_rows[r].Prices[size_t(list)] = price;
        const QModelIndex cell = index(r, ColFirstList + list);
        emit dataChanged(cell, cell);
    }
    // Other inputs of the code changed too, and a price may have moved an input in the code
    // order: read again once the grid has closed its editor.
    QMetaObject::invokeMethod(this, [this] { Reload(); }, Qt::QueuedConnection);
    return stored;
}

QColor TQ7CRmsCacheModel::CellColor(int r, int column, bool selected) const
{
    if (r < 0 || r >= m_rows.size())
        return {};
    const TQ7CRmsRow& row = m_rows.at(r);
    // A selected cell keeps the grid's own background, except for a fixed or row-set price of an
    // input whose Local is 1. data() passes false here, so this branch serves direct callers.
    if (selected) {
        if (column == ColPrice && row.Local == 1 && (row.Fixed || row.RowPriced))
            return QColor(0, 128, 0);
        return {};
    }
    switch (row.Local) {
    case 0: return RoleColor(7);
    case 2: return QColor(255, 255, 0);
    case 3: return RoleColor(6);
    case 1:
        if (column == ColPrice) {
            // Tested before Fixed, so an input with both flags takes the colour of role 4.
            if (row.RowPriced)
                return RoleColor(4);
            if (row.Fixed)
                return RoleColor(5);
        }
        return {};
    default: return {};
    }
}

int TQ7CRmsCacheModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TQ7CRmsCacheModel::columnCount(const QModelIndex& parent) const
{
    // Seven fixed columns come first: with three lists attached there are ten columns, and column
    // 9 shows list 2.
    return parent.isValid() ? 0 : ColFirstList + int(m_lists.size());
}

QVariant TQ7CRmsCacheModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const TQ7CRmsRow& row = m_rows.at(index.row());
    const int c = index.column();
    if (role == Qt::BackgroundRole) {
        const QColor colour = CellColor(index.row(), c, false);
        // An invalid colour must become an empty variant for the view to paint its own background.
        return colour.isValid() ? QVariant(colour) : QVariant();
    }
    if (role == Qt::TextAlignmentRole) {
        // Covers the quantity, the price and every list column; the name lies between the last two
        // and stays left-aligned.
        if (c == ColQnt || (c >= ColPrice && c != ColName))
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    switch (c) {
    case ColCode: return row.Code;
    case ColMark: return QString(row.Mark);
    case ColLocal: return QString::number(row.Local);
    case ColUnit: return UnitName(row.Unit);
    case ColQnt: return q7::formatFloat(QStringLiteral("#0.#####"), row.Quantity, q7::polishFormat());
    case ColPrice: return PriceText(row.Price);
    case ColName: return row.Name;
    default: {
        const int list = c - ColFirstList;
        if (list < 0 || list >= m_lists.size())
            return {};
        const TRmsPrice& price = row.Prices[size_t(list)];
        // The editor starts from the plain number.
        if (role == Qt::EditRole)
            return price ? q7::currToStr(*price, q7::polishFormat()) : QString();
        return PriceText(price);
    }
    }
}

QVariant TQ7CRmsCacheModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // The titles follow the order of the Column enum; a column added there needs its title at the
    // same place here.
    static const char* const titles[ColFirstList] = {"Kod ETO", "R", "L", "J.m.", "Ilość", "Cena", "Nazwa nakładu"};
    if (section >= 0 && section < ColFirstList)
        return QString::fromUtf8(titles[section]);
    const int list = section - ColFirstList;
    return list >= 0 && list < m_lists.size() ? QVariant(m_lists.at(list)) : QVariant();
}

Qt::ItemFlags TQ7CRmsCacheModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // Only the price lists' prices are the user's to change.
    if (index.isValid() && index.column() >= ColFirstList)
        f |= Qt::ItemIsEditable;
    return f;
}

bool TQ7CRmsCacheModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Repeats the rule of flags(), because setData can be called directly without an editor.
    if (!index.isValid() || role != Qt::EditRole || index.column() < ColFirstList)
        return false;
    return PostListPrice(index.row(), index.column() - ColFirstList, value.toString());
}
