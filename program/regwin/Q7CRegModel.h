#pragma once
// The rows of a register window: a select on the window's own transaction, read in batches as
// the grid scrolls, with the texts of its columns worked out once per row as it is read.
// Values reach the database only as bound parameters.
#include <FbClient.h>
#include <q7/exception.h>

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TQ7CRegModel;

// One row as the select gave it; fields by name, letter case ignored.
class TQ7CRegRecord {
public:
    TQ7CRegRecord(const TQ7CRegModel& model, const std::vector<TFbValue>& values) : m_model(&model), m_values(&values) {}
    bool Has(const QString& field) const;
    // q7::Exception when the select has no such column.
    const TFbValue& Value(const QString& field) const;
    // The value's text without the blanks of a fixed-length column.
    QString Text(const QString& field) const { return Value(field).AsString().trimmed(); }
    int64_t Int(const QString& field) const { return Value(field).AsInt64(); }

private:
    const TQ7CRegModel* m_model;
    const std::vector<TFbValue>* m_values;
};

// A column of the grid: a field of the select, or a text made from the row.
struct TQ7CRegColumn {
    QString Field;   // empty for a column made by Text alone
    QString Title;
    int Width = 0;   // 0: the view's own
    Qt::Alignment Align = Qt::AlignLeft | Qt::AlignVCenter;
    // The text shown; none: the field's text trimmed.
    std::function<QString(const TQ7CRegRecord&)> Text;
};

// The parameter that passes a value read from a row on to another statement.
TFbParam ParamOf(const TFbValue& value);

class TQ7CRegModel : public QAbstractTableModel {
public:
    TQ7CRegModel(TFbDatabase& db, TFbTransaction& tr, QObject* parent = nullptr);
    ~TQ7CRegModel() override;

    TFbDatabase& Database() const { return m_db; }
    TFbTransaction& Transaction() const { return m_tr; }

    // The select with "?" markers and their values (a detail model's master value follows
    // these). Takes effect at the next Open.
    void SetSQL(const QString& select, const QList<TFbParam>& params = {});
    void SetParams(const QList<TFbParam>& params);
    const QString& SQL() const { return m_sql; }
    // The column that identifies a row (for locating, deleting and refreshing one row).
    void SetKeyField(const QString& field) { m_key = field; }
    const QString& KeyField() const { return m_key; }
    // One row by its key (one "?" marker): refreshing a single row.
    void SetRowSQL(const QString& selectByKey) { m_rowSql = selectByKey; }
    // Deleting a row by its key (one "?" marker).
    void SetDeleteSQL(const QString& deleteByKey) { m_deleteSql = deleteByKey; }
    // Rows read from the cursor at a time.
    void SetBatchSize(int rows) { m_batch = rows > 0 ? rows : 1; }

    int AddColumn(const TQ7CRegColumn& column);
    int AddColumn(const QString& field, const QString& title, int width = 0,
                  Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter);
    const QList<TQ7CRegColumn>& Columns() const { return m_columns; }

    // Master and detail: this model's select takes the value of masterField of the master's
    // current row as its last parameter. ShowMasterRow is told the master's current row (-1:
    // none, the detail is empty).
    void SetMaster(TQ7CRegModel* master, const QString& masterField);
    TQ7CRegModel* Master() const { return m_master; }
    void ShowMasterRow(int masterRow);

    // Runs the select (the transaction is started when it is not active) and reads the first
    // batch. Database errors go on to the caller with the model empty.
    void Open();
    void Close();
    bool IsOpen() const { return m_opened; }
    // Closes, commits retaining the transaction when it is active (so that the work of other
    // transactions shows), opens again and locates the key when given; the row found, -1.
    int Refresh(std::optional<int64_t> key = {});

    // Told of a failure while the grid reads further rows (scrolling): the rows read stay, no
    // more are read. None: the error box, once the view is done.
    std::function<void(const q7::Exception&)> FetchFailed;

    // Rows read so far; whether the cursor has more.
    int RowCount() const { return int(m_rows.size()); }
    bool CanFetchMore() const { return m_query && m_query->IsOpen() && !m_query->Eof(); }
    void FetchMore();
    void FetchAll();

    TQ7CRegRecord Record(int row) const { return TQ7CRegRecord(*this, m_rows.at(size_t(row)).values); }
    int64_t Key(int row) const;
    // The text a column shows in a row.
    QString DisplayText(int row, int column) const;

    // The row of that key, reading further batches when needed; -1 when none.
    int LocateKey(int64_t key);
    // The first row whose field begins with text, letter case ignored (Polish letters
    // included), leading and trailing blanks of both ignored; reads further batches when
    // needed; -1 when none.
    int LocatePrefix(const QString& field, const QString& text);

    // Deletes the row's record in the database by its key (the transaction is not ended) and
    // drops the row.
    void DeleteRow(int row);
    // Reads the row again by its key; a record that is gone drops the row. False when dropped.
    bool RefreshRow(int row);

    // QAbstractTableModel
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    friend class TQ7CRegRecord;
    struct Row {
        std::vector<TFbValue> values;
        QStringList texts;   // one per column, made when the row is read
    };
    void ReadFieldNames();
    Row ReadRow(const TFbQuery& q) const;
    void FetchBatch();
    int FieldIndex(const QString& field) const;

    TFbDatabase& m_db;
    TFbTransaction& m_tr;
    QString m_sql, m_rowSql, m_deleteSql, m_key;
    QList<TFbParam> m_params;
    std::optional<TFbParam> m_masterValue;
    TQ7CRegModel* m_master = nullptr;
    QString m_masterField;
    bool m_masterEmpty = false;
    int m_batch = 200;
    QList<TQ7CRegColumn> m_columns;
    std::unique_ptr<TFbQuery> m_query;
    bool m_opened = false;
    QHash<QString, int> m_fieldIndex;   // upper-cased names
    std::vector<Row> m_rows;
};
