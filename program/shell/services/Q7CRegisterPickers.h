#pragma once
// The register's pickers behind the seams of the dialogs that choose an input: the local
// input dialog, the one-off equipment row and the catalogue position editor.
#include <Q7CKnrDialogs.h>
#include <Q7CLocalAdd.h>

class TFQ7CDataSql;

class TQ7CRegisterPickers : public TQ7CInputPicker {
public:
    explicit TQ7CRegisterPickers(TFQ7CDataSql& sql) : m_sql(&sql) {}
    void SetDatabase(TFQ7CDataSql& sql) { m_sql = &sql; }
    // The input picker started on the input of picked's code when it has one of that kind.
    bool SelectRms(int kind, TQ7CRmsData& picked) override;
    bool SelectSek(int kind, TQ7CRmsData& picked, TRmsPrice& price) override;

private:
    TFQ7CDataSql* m_sql;
};

// Installs the pickers (once) over the database (the latest one given) and answers the
// catalogue editor's picker.
TQ7CPickInput InstallRegisterPickers(TFQ7CDataSql& sql);
