/*
 * Runs a select through a cursor and keeps the rows read so far, with their column texts, for a Qt
 * table view. Open binds the parameters, maps the field names and takes the first batch; later
 * batches come through FetchBatch when the view scrolls or a locate method needs them. Columns
 * belong in place before Open, because ReadRow makes the texts while reading. A detail model gets
 * its last parameter from its master's row through ShowMasterRow. DeleteRow and RefreshRow run
 * their own statements on the same transaction, then bring the kept rows into line.
 */
#include "Q7CRegModel.h"

#include <OxBoxes.h>
#include <q7/exception.h>

TFbParam ParamOf(const TFbValue& value)
{
    switch (value.kind) {
    case TFbValue::Null: return {};
    // A non-zero scale means value.i is not the number itself, so the scaled value goes on as a
    // float.
    case TFbValue::Int: return value.scale == 0 ? TFbParam::Integer(value.i) : TFbParam::Float(value.AsFloat());
    case TFbValue::Float: return TFbParam::Float(value.d);
    case TFbValue::Text:
    case TFbValue::Bytes: return TFbParam::String(value.AsString());
    }
    return {};
}

bool TQ7CRegRecord::Has(const QString& field) const
{
    return m_model->FieldIndex(field) >= 0;
}

const TFbValue& TQ7CRegRecord::Value(const QString& field) const
{
    const int i = m_model->FieldIndex(field);
    // The index comes from the main select, while a row put in by RefreshRow has the fields of the
    // row select, so it is checked against this row's own size.
    if (i < 0 || size_t(i) >= m_values->size())
        throw q7::Exception(QStringLiteral("Brak pola ") + field);
    return (*m_values)[size_t(i)];
}

TQ7CRegModel::TQ7CRegModel(TFbDatabase& db, TFbTransaction& tr, QObject* parent)
    : QAbstractTableModel(parent), m_db(db), m_tr(tr)
{
}

TQ7CRegModel::~TQ7CRegModel() = default;

void TQ7CRegModel::SetSQL(const QString& select, const QList<TFbParam>& params)
{
    m_sql = select;
    m_params = params;
}

void TQ7CRegModel::SetParams(const QList<TFbParam>& params)
{
    m_params = params;
}

int TQ7CRegModel::AddColumn(const TQ7CRegColumn& column)
{
    m_columns.append(column);
    return int(m_columns.size()) - 1;
}

int TQ7CRegModel::AddColumn(const QString& field, const QString& title, int width, Qt::Alignment align)
{
    TQ7CRegColumn c;
    c.Field = field;
    c.Title = title;
    c.Width = width;
    c.Align = align;
    return AddColumn(c);
}

void TQ7CRegModel::SetMaster(TQ7CRegModel* master, const QString& masterField)
{
    m_master = master;
    m_masterField = masterField;
}

void TQ7CRegModel::ShowMasterRow(int masterRow)
{
    if (!m_master || masterRow < 0 || masterRow >= m_master->RowCount()) {
        // No master row: no detail rows, and no select run for them.
        Close();
        m_masterValue.reset();
        m_masterEmpty = true;
        return;
    }
    m_masterValue = ParamOf(m_master->Record(masterRow).Value(m_masterField));
    m_masterEmpty = false;
    Open();
}

int TQ7CRegModel::FieldIndex(const QString& field) const
{
    return m_fieldIndex.value(field.toUpper(), -1);
}

// When two fields of the select share a name, the later one wins: ID at 0 and at 3 is found at 3.
void TQ7CRegModel::ReadFieldNames()
{
    m_fieldIndex.clear();
    for (int i = 0; i < m_query->FieldCount(); ++i)
        m_fieldIndex.insert(m_query->FieldName(i).toUpper(), i);
}

TQ7CRegModel::Row TQ7CRegModel::ReadRow(const TFbQuery& q) const
{
    Row r;
    const int n = q.FieldCount();
    r.values.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        r.values.push_back(q.Field(i));
    // The record points into r.values, so the values are complete before it is made; a column's
    // Text function may use it during the call but must not keep it.
    const TQ7CRegRecord rec(*this, r.values);
    r.texts.reserve(m_columns.size());
    for (const TQ7CRegColumn& c : m_columns) {
        // Text goes before Field, and a Field missing from the select shows as blank instead of
        // raising the exception of Value.
        if (c.Text)
            r.texts.append(c.Text(rec));
        else if (!c.Field.isEmpty() && rec.Has(c.Field))
            r.texts.append(rec.Text(c.Field));
        else
            r.texts.append(QString());
    }
    return r;
}

void TQ7CRegModel::Open()
{
    beginResetModel();
    m_rows.clear();
    m_query.reset();
    m_opened = false;
    if (m_master && (m_masterEmpty || !m_masterValue)) {
        endResetModel();
        return;
    }
    try {
        if (!m_tr.InTransaction())
            m_tr.StartTransaction();
        m_query = std::make_unique<TFbQuery>(m_db, m_tr);
        m_query->SetSQL(m_sql);
        // i runs on past the loop: two parameters take places 0 and 1, and the master's value
        // takes 2.
        int i = 0;
        for (const TFbParam& p : m_params)
            m_query->SetParam(i++, p);
        if (m_master && m_masterValue)
            m_query->SetParam(i, *m_masterValue);
        m_query->Open();
        // Before the first batch, since ReadRow looks fields up in this map.
        ReadFieldNames();
        m_opened = true;
        FetchBatch();
    } catch (...) {
        // The reset has to be ended on failure too, or attached views would stay in the middle of
        // it; then the error goes on.
        m_query.reset();
        m_rows.clear();
        endResetModel();
        throw;
    }
    endResetModel();
}

void TQ7CRegModel::Close()
{
    beginResetModel();
    m_query.reset();
    m_rows.clear();
    m_opened = false;
    endResetModel();
}

int TQ7CRegModel::Refresh(std::optional<int64_t> key)
{
    // The cursor goes before the commit, and the rows stay until Open replaces them inside its
    // reset.
    m_query.reset();
    if (m_tr.InTransaction())
        m_tr.CommitRetaining();
    Open();
    return key ? LocateKey(*key) : -1;
}

void TQ7CRegModel::FetchBatch()
{
    if (!CanFetchMore())
        return;
    // Rows are gathered aside first: the insert signal needs their exact number, and an error
    // while reading leaves m_rows and the views as they were.
    std::vector<Row> batch;
    batch.reserve(size_t(m_batch));
    for (int i = 0; i < m_batch && !m_query->Eof(); ++i) {
        batch.push_back(ReadRow(*m_query));
        m_query->Next();
    }
    if (m_query->Eof())
        m_query->Close();
    if (batch.empty())
        return;
    const int first = RowCount();
    // Both ends are inclusive: 50 rows after 200 are announced as 200 to 249.
    beginInsertRows({}, first, first + int(batch.size()) - 1);
    for (Row& r : batch)
        m_rows.push_back(std::move(r));
    endInsertRows();
}

void TQ7CRegModel::FetchMore()
{
    FetchBatch();
}

void TQ7CRegModel::FetchAll()
{
    // Ends because a batch takes at least one row while the cursor has more.
    while (CanFetchMore())
        FetchBatch();
}

int64_t TQ7CRegModel::Key(int row) const
{
    return Record(row).Int(m_key);
}

QString TQ7CRegModel::DisplayText(int row, int column) const
{
    return m_rows.at(size_t(row)).texts.value(column);
}

// Searches the rows at hand, then those a new batch adds: after 200 rows without a match, the next
// pass starts at 200. A missing key costs reading the cursor to its end.
int TQ7CRegModel::LocateKey(int64_t key)
{
    if (m_key.isEmpty())
        return -1;
    for (int from = 0;;) {
        for (int r = from; r < RowCount(); ++r)
            if (Key(r) == key)
                return r;
        if (!CanFetchMore())
            return -1;
        from = RowCount();
        FetchBatch();
    }
}

int TQ7CRegModel::LocatePrefix(const QString& field, const QString& text)
{
    const QString prefix = text.trimmed();
    const int fi = FieldIndex(field);
    if (fi < 0)
        return -1;
    for (int from = 0;;) {
        for (int r = from; r < RowCount(); ++r) {
            const QString value = m_rows[size_t(r)].values[size_t(fi)].AsString().trimmed();
            // An empty prefix matches the first row.
            if (value.startsWith(prefix, Qt::CaseInsensitive))
                return r;
        }
        if (!CanFetchMore())
            return -1;
        from = RowCount();
        FetchBatch();
    }
}

void TQ7CRegModel::DeleteRow(int row)
{
    if (row < 0 || row >= RowCount())
        return;
    TFbQuery q(m_db, m_tr);
    q.SetSQL(m_deleteSql);
    q.SetParam(0, ParamOf(Record(row).Value(m_key)));
    // The database goes first: if the statement throws, the row stays in the grid.
    q.ExecSQL();
    beginRemoveRows({}, row, row);
    m_rows.erase(m_rows.begin() + row);
    endRemoveRows();
}

// The row select must give its fields in the order of the main select, as m_fieldIndex is filled
// by Open alone and is used for both.
bool TQ7CRegModel::RefreshRow(int row)
{
    if (row < 0 || row >= RowCount())
        return false;
    TFbQuery q(m_db, m_tr);
    q.SetSQL(m_rowSql);
    q.SetParam(0, ParamOf(Record(row).Value(m_key)));
    q.Open();
    if (q.Eof()) {
        q.Close();
        beginRemoveRows({}, row, row);
        m_rows.erase(m_rows.begin() + row);
        endRemoveRows();
        return false;
    }
    m_rows[size_t(row)] = ReadRow(q);
    q.Close();
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    return true;
}

int TQ7CRegModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : RowCount();
}

int TQ7CRegModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant TQ7CRegModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= RowCount() || index.column() >= columnCount())
        return {};
    if (role == Qt::DisplayRole)
        return m_rows[size_t(index.row())].texts.value(index.column());
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(m_columns[index.column()].Align);
    return {};
}

QVariant TQ7CRegModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columnCount())
        return m_columns[section].Title;
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool TQ7CRegModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && CanFetchMore();
}

void TQ7CRegModel::fetchMore(const QModelIndex& parent)
{
    if (parent.isValid())
        return;
    // Called by the grid as it scrolls: a failure must not go on into the view.
    try {
        FetchBatch();
    } catch (const q7::Exception& e) {
        // Without the query CanFetchMore is false, so the view stops asking and the error is not
        // raised again at the next scroll.
        m_query.reset();
        if (FetchFailed) {
            FetchFailed(e);
        } else {
            // Told once the view is done with its scrolling.
            QMetaObject::invokeMethod(this, [text = e.message()] { ErrorBox(text); }, Qt::QueuedConnection);
        }
    }
}
