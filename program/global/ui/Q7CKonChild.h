#pragma once
// The contractors' register window and record dialog.
#include "Q7CKonSel.h"

#include <Q7CRegWindow.h>

#include <QDialog>
#include <memory>

class QComboBox;
class QLineEdit;
class QMenu;
class QPlainTextEdit;

// The name as the grid shows it: every carriage return and line feed a bullet.
QString KonDisplayName(const QString& name);

// Made before the window's model, which runs on it.
struct TQ7CKonTransactionHolder {
    explicit TQ7CKonTransactionHolder(TFbDatabase& db) : KonTransaction(db) {}
    TFbTransaction KonTransaction;
};

class TFQ7CKonChild : private TQ7CKonTransactionHolder, public TQ7CRegWindow {
public:
    // A chooser (picker) does not start its transaction before its list opens.
    TFQ7CKonChild(TFQ7CDataSql& sql, bool chooser, QWidget* parent = nullptr);
    ~TFQ7CKonChild() override;

    QComboBox* SortBox() const { return cbSort; }
    int SortOrder() const { return m_sortOrder; }
    void SetOrder(int order, int64_t konId);
    void Reload(int64_t konId);

    void AddKon();
    void ModifyKon();
    void DeleteKon();
    // The current contractor, trimmed.
    TQ7CKonData CurrentKon() const;

    void InsertRecord() override { AddKon(); }
    void EditRecord() override { ModifyKon(); }
    void DeleteRecord() override { DeleteKon(); }

    using TQ7CKonTransactionHolder::KonTransaction;

private:
    void RunDialog(int konId);
    TFQ7CDataSql& m_sql;
    QComboBox* cbSort;
    QMenu* m_popup;
    int m_sortOrder = 0;
};

class TFQ7CAddKon : public QDialog {
public:
    TFQ7CAddKon(TFbDatabase& db, TFbTransaction& tr, QWidget* parent = nullptr);

    // Fills the edits from a record (trimmed) and keeps its id.
    void LoadKon(const TQ7CKonData& data);
    int KonId() const { return m_konId; }
    void accept() override;

    QLineEdit *edSymbol, *edNIP, *edAddress, *edCountry, *edZip, *edCity, *edTel, *edFax, *edEMail, *edWww;
    QPlainTextEdit* edName;

private:
    TFbDatabase& m_db;
    TFbTransaction& m_tr;
    int m_konId = 0;
};
