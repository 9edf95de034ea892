#pragma once
// The input cache as the tab "RMS" shows it: the cached inputs of one kind in one order, copied
// under the document's lock (the calculation thread changes quantities and re-files rows while
// the grid stands), with the columns of the attached price lists as the only editable ones.
#include <RmsNode.h>

#include <QAbstractTableModel>
#include <QColor>
#include <QList>
#include <QStringList>
#include <array>
#include <cstdint>

class TQ7Data;

// One cached input as the grid shows it.
struct TQ7CRmsRow {
    // Only compared; dereferenced under the document's lock once found in the cache again.
    TRmsNode* Node = nullptr;
    int32_t Internal = 0;
    TRmsCode Key;
    QString Code;
    QChar Mark = u' ';
    int32_t Local = 0;
    uint8_t Unit = 0;
    double Quantity = 0;
    QString Name;
    TRmsPrice Price;
    std::array<TRmsPrice, RmsPriceColumns> Prices;
    bool Fixed = false;
    bool RowPriced = false;
};

class TQ7CRmsCacheModel : public QAbstractTableModel {
public:
    enum Column { ColCode, ColMark, ColLocal, ColUnit, ColQnt, ColPrice, ColName, ColFirstList };
    // The grid has room for this many price lists.
    static constexpr int ListColumns = 10;

    explicit TQ7CRmsCacheModel(TQ7Data& data, QObject* parent = nullptr);

    // The kind shown (10, 20, 40) and the order (0 number, 1 code, 2 name); setting reloads.
    uint8_t Kind() const { return m_kind; }
    void SetKind(uint8_t kind);
    uint8_t Order() const { return m_order; }
    void SetOrder(uint8_t order);
    // Reads the cache afresh: values in place while the same inputs stand in the same order and
    // the same lists are attached, else a reset.
    void Reload();

    // The attached price lists shown (at most ListColumns).
    int ListCount() const { return int(m_lists.size()); }
    const TQ7CRmsRow& Row(int r) const { return m_rows.at(r); }
    // The row showing the cached input (only compared); -1 when none does.
    int RowOf(const TRmsNode* node) const;
    // The cached input of a row while it is still cached; the caller holds the document's Lock.
    TRmsNode* LiveNode(int r) const;

    // A price typed into list column `list` of row r: stored in that list for every cached input
    // of the input's code. An empty text clears it. False after a message when the text is no
    // price or the store refused it; the old price stays.
    bool PostListPrice(int r, int list, const QString& text);

    // The background of a cell; invalid for the grid's own.
    QColor CellColor(int r, int column, bool selected) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

private:
    QList<TQ7CRmsRow> ReadRows(QStringList& lists) const;

    TQ7Data& m_data;
    uint8_t m_kind = 10;
    uint8_t m_order = 0;
    QList<TQ7CRmsRow> m_rows;
    QStringList m_lists;
};

// A price as the user types it: comma or point, blanks and a trailing "zł" allowed; empty: none.
// The refusal in the program's words when the text is no price (a number beyond the largest
// amount, or no number at all); empty when taken.
QString ParseTypedPrice(const QString& text, TRmsPrice& price);
