#pragma once
// The global-registers data module: the connection to "GLOBAL.GDB" (contribution rates, the
// fixed-asset classification, tax offices, countries, code registers), its creation from
// "Global.SQL" and upgrade by "Global<N>.SQL" on the path the main database takes, the
// transaction, the shared queries and the stored procedures of the register windows.
#include <FbClient.h>
#include <Q7CDbKeeper.h>
#include <Q7CMacs.h>

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>

class TFGlbData {
public:
    TFGlbData();
    ~TFGlbData();
    TFGlbData(const TFGlbData&) = delete;
    TFGlbData& operator=(const TFGlbData&) = delete;

    TFbDatabase GlobalDatabase;
    TFbTransaction GlobalTransaction{GlobalDatabase};
    TFbQuery GlobalSql{GlobalDatabase, GlobalTransaction};
    TFbQuery GlobalQuery{GlobalDatabase, GlobalTransaction};
    TFbQuery GlobalGetCount{GlobalDatabase, GlobalTransaction};
    // The script reader; blank lines stay inside a statement.
    TFQ7CMacs Macs;
    // The connection kept through a lost server: the windows of the global registers run their
    // actions through it and watch it.
    TQ7CDbKeeper Keeper{GlobalDatabase, [this] { StartTransaction(); }};

    // The user and password of every connection (the main database's, unless a test sets
    // others).
    QString User;
    QString Password;
    // The owner of GLB, upper-cased (empty until read); the user last connected with.
    QString GlbOwner;
    QString UserName;

    // Called before each statement of a script (tests stop a script there).
    std::function<void(const QStringList& statement)> BeforeStatement;

    // "folder/GLOBAL.GDB", on "server:" when a server is set.
    static QString BuildDatabaseName(const QString& folder, const QString& server);

    // True when the database is open at requiredVersion or above with the transaction
    // active. Every failure is told here (a declined question only traced) and leaves the
    // module disconnected: the global registers are then unavailable, the caller goes on.
    bool OpenDatabase(const QString& folder, int requiredVersion, const QString& server);
    // Makes the database at GlobalDatabase.DatabaseName from "Global.SQL"; a failure (also a
    // missing script) leaves no database behind.
    void CreateDatabase(const QString& user, const QString& password);
    void StartTransaction();
    // Commit-retaining when active, else start.
    void RefreshTransaction();
    bool Connected() const { return GlobalDatabase.Connected(); }
    void Close();

    // The stored procedure of that name (one object per procedure, made on first use).
    TFbStoredProc& Proc(const QString& name);

private:
    // As OpenDatabase, failures by exception (EQ7CAbort: declined, told already).
    bool OpenPrim(int requiredVersion);
    void SetConnectParams(const QString& user, const QString& password);
    int ReadVersion();
    void ReadOwner();
    void CreatePrim(const QString& user, const QString& password);
    std::map<QString, std::unique_ptr<TFbStoredProc>> m_procs;
    QString m_server;
};

// The one module of the program (null before the start-up made it).
TFGlbData* GlbDataModule();
void SetGlbDataModule(TFGlbData* module);
