/*
 * Loads the whole result of one select into memory and serves it to Qt views as a flat table. Open
 * fills three stores: upper-case field names, raw values and finished display texts; Value finds a
 * field's position by name and picks the raw value there. Painting reads just the texts, so code
 * that changes a row's values must recompute its texts too, as RefreshRow does. Columns has to be
 * filled before Open, since the texts are computed there.
 */
#include "Q7CRegRows.h"

TQ7CRegRows::TQ7CRegRows(TFbDatabase& db, TFbTransaction& tr, QObject* parent)
    : QAbstractTableModel(parent), m_db(db), m_tr(tr)
{
}

void TQ7CRegRows::Open(const TQ7CSqlPart& select)
{
    beginResetModel();
    m_rows.clear();
    m_texts.clear();
    m_fields.clear();
    m_open = false;
    try {
        if (!m_tr.InTransaction())
            m_tr.StartTransaction();
        TFbQuery q(m_db, m_tr);
        q.SetSQL(select.Sql);
        for (int i = 0; i < select.Params.size(); ++i)
            q.SetParam(i, select.Params[i]);
        q.Open();
        for (int i = 0; i < q.FieldCount(); ++i)
            m_fields << q.FieldName(i).toUpper();
        for (; !q.Eof(); q.Next()) {
            std::vector<TFbValue> row;
            row.reserve(size_t(m_fields.size()));
            for (int i = 0; i < m_fields.size(); ++i)
                row.push_back(q.Field(i));
            m_rows.push_back(std::move(row));
        }
        q.Close();
    } catch (...) {
        // The reset is closed before rethrowing, because views wait for the end of a reset once it
        // has begun; m_open is still false, so the model stays empty and closed.
        m_rows.clear();
        endResetModel();
        throw;
    }
    m_open = true;
    // One slot per row must exist before ComputeTexts, which assigns by index and does not append.
    m_texts.resize(m_rows.size());
    for (int r = 0; r < RowCount(); ++r)
        ComputeTexts(r);
    endResetModel();
}

void TQ7CRegRows::Close()
{
    beginResetModel();
    m_rows.clear();
    m_texts.clear();
    m_open = false;
    endResetModel();
}

void TQ7CRegRows::ComputeTexts(int row)
{
    QStringList texts;
    for (const Column& c : Columns)
        texts << (c.Text ? c.Text(*this, row) : QString());
    m_texts[size_t(row)] = texts;
}

void TQ7CRegRows::RemoveRow(int row)
{
    if (row < 0 || row >= RowCount())
        return;
    beginRemoveRows({}, row, row);
    // Values and texts share the row index, so both lose the same position within one removal
    // notice.
    m_rows.erase(m_rows.begin() + row);
    m_texts.erase(m_texts.begin() + row);
    endRemoveRows();
}

void TQ7CRegRows::RefreshRow(int row, const QString& idField)
{
    if (row < 0 || row >= RowCount())
        return;
    TFbQuery q(m_db, m_tr);
    // The table's own columns, by the id: the register's selects name their columns first.
    QString sql = QStringLiteral("select ");
    for (int i = 0; i < m_fields.size(); ++i)
        sql += (i ? QStringLiteral(", ") : QString()) + m_fields[i];
    // The table's name is the part of the id field before the first underscore: RMS_ID gives RMS,
    // and the statement ends in "from RMS where RMS_ID = ?".
    const QString table = idField.left(idField.indexOf(u'_'));
    sql += QStringLiteral(" from %1 where %2 = ?").arg(table, idField);
    try {
        q.SetSQL(sql);
        q.SetParam(0, TFbParam::Integer(Int(row, idField)));
        q.Open();
    } catch (const q7::Exception&) {
        // Columns of a joined table: nothing to refresh by the id alone.
        return;
    }
    // Only the id is tested, so the row goes when the query finds no record with that id.
    if (q.Eof()) {
        RemoveRow(row);
        return;
    }
    for (int i = 0; i < m_fields.size(); ++i)
        m_rows[size_t(row)][size_t(i)] = q.Field(i);
    ComputeTexts(row);
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

const TFbValue& TQ7CRegRows::Value(int row, const QString& field) const
{
    // The function returns a reference, so a bad row or an unknown field needs a null value that
    // outlives the call.
    static const TFbValue null;
    const int i = m_fields.indexOf(field.toUpper());
    if (row < 0 || row >= RowCount() || i < 0)
        return null;
    return m_rows[size_t(row)][size_t(i)];
}

int TQ7CRegRows::Locate(const QString& field, int64_t value) const
{
    const int i = m_fields.indexOf(field.toUpper());
    if (i < 0)
        return -1;
    // A null field is skipped, so a search for 0 cannot stop at it.
    for (int r = 0; r < RowCount(); ++r)
        if (!m_rows[size_t(r)][size_t(i)].IsNull() && m_rows[size_t(r)][size_t(i)].AsInt64() == value)
            return r;
    return -1;
}

int TQ7CRegRows::LocatePrefix(const QString& field, const QString& text) const
{
    return LocatePrefix([&](int r) { return Str(r, field); }, text);
}

int TQ7CRegRows::LocatePrefix(const std::function<QString(int row)>& textOf, const QString& text) const
{
    // Only the row's text is trimmed, not the one sought; an empty text matches the first row.
    const QString t = text.toUpper();
    for (int r = 0; r < RowCount(); ++r)
        if (textOf(r).trimmed().toUpper().startsWith(t))
            return r;
    return -1;
}

int TQ7CRegRows::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : RowCount(); }

int TQ7CRegRows::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(Columns.size()); }

QVariant TQ7CRegRows::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= RowCount() || index.column() >= Columns.size())
        return {};
    return m_texts[size_t(index.row())].value(index.column());
}

QVariant TQ7CRegRows::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section >= Columns.size())
        return {};
    return Columns[section].Title;
}
