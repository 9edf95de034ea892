#pragma once
// The rows of one select on a transaction as a table model: the statement's values are bound,
// display columns are computed once per row as the rows are read (no look-up per row when
// painting), rows are found by a field's value or by a prefix without regard to letter case,
// and one row is refreshed or dropped without reading the others again.
#include <Q7CRmsSql.h>

#include <QAbstractTableModel>
#include <QStringList>
#include <functional>
#include <vector>

class TQ7CRegRows : public QAbstractTableModel {
public:
    struct Column {
        QString Title;
        // The display text from the row's fields (by name).
        std::function<QString(const TQ7CRegRows& rows, int row)> Text;
        int Width = 0;
    };
    TQ7CRegRows(TFbDatabase& db, TFbTransaction& tr, QObject* parent = nullptr);

    QList<Column> Columns;
    // Runs the select (the transaction started when it is not) and reads every row.
    void Open(const TQ7CSqlPart& select);
    void Close();
    bool IsOpen() const { return m_open; }
    // Re-reads the row of that id through the last select's text restricted to it; a row that
    // no longer qualifies is dropped.
    void RefreshRow(int row, const QString& idField);
    void RemoveRow(int row);

    int RowCount() const { return int(m_rows.size()); }
    const TFbValue& Value(int row, const QString& field) const;
    int Int(int row, const QString& field) const { return Value(row, field).AsInteger(); }
    QString Str(int row, const QString& field) const { return Value(row, field).AsString(); }
    // The first row whose field equals value; -1 when none.
    int Locate(const QString& field, int64_t value) const;
    // The first row whose text (field, trimmed) starts with text without regard to letter case.
    int LocatePrefix(const QString& field, const QString& text) const;
    int LocatePrefix(const std::function<QString(int row)>& textOf, const QString& text) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    TFbDatabase& m_db;
    TFbTransaction& m_tr;
    QStringList m_fields;
    std::vector<std::vector<TFbValue>> m_rows;
    std::vector<QStringList> m_texts;
    bool m_open = false;
    void ComputeTexts(int row);
};
