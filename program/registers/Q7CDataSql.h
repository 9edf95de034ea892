#pragma once
// The SQL data module: the connection to the main database "Q7CTRL.Q7B", its creation and
// upgrade by scripts, the main transaction, the shared statements, the stored procedures, the
// input look-up and the catalogues of the SQL base as catalogue XML.
#include "FbClient.h"
#include "Q7CDbKeeper.h"
#include "Q7CMacs.h"

#include <Q7CModelHooks.h>
#include <Q7CUnits.h>

#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>

// The data module's own silent end of an operation (the user declined to go on).
class EQ7CAbort : public q7::Exception { using q7::Exception::Exception; };

// Steps of opening and creating the database, as the step hook sees them.
enum class TQ7CDbStep {
    Connect,       // an attempt to connect
    ReadVersion,   // reading the schema version
    CreateFile,    // CREATE DATABASE of a new file
    PutInPlace,    // a complete new database about to take its name
    AwaitCreation, // waiting while another program makes the database on the server
};

class TFQ7CDataSql : public TQ7CRmsLookup {
public:
    TFQ7CDataSql();
    ~TFQ7CDataSql() override;

    TFbDatabase Q7CDatabase;
    TFbTransaction Q7CTransaction{Q7CDatabase};
    TFbQuery Q7CSql{Q7CDatabase, Q7CTransaction};
    TFbQuery Q7CQuery{Q7CDatabase, Q7CTransaction};
    TFbQuery Q7CQueryEx{Q7CDatabase, Q7CTransaction};
    // The script reader (its folder is the program's folder unless a test points it elsewhere).
    TFQ7CMacs Macs;
    // The connection kept through a lost server: every window on the main database runs its
    // actions through it and watches it.
    TQ7CDbKeeper Keeper{Q7CDatabase, [this] { StartMainTransaction(); }};

    // Called before each statement of a creation or upgrade script runs (tests stop a
    // script there as a killed process would).
    std::function<void(const QStringList& statement)> BeforeStatement;
    // Called before each step of opening and creating (tests stop or watch there).
    std::function<void(TQ7CDbStep step)> BeforeStep;

    // Schema version the program needs: major × 10 + minor div 10 of its file version.
    int ProgramVersion;
    static int ProgramSchemaVersion();
    // "1.5" for 15.
    static QString VersionText(int version);

    // The user and password of the connection: machine values "SqlUser" and "SqlPassword" of
    // the product key, defaults "sysdba" and the fixed administrator password.
    static QString SqlUser();
    static QString SqlPassword();

    // Why a server setting without a folder opens nothing (a database at the server's root
    // is never meant).
    static QString ServerWithoutFolderMessage(const QString& server);
    // The database name for a server setting and a folder.
    static QString BuildDatabaseName(const QString& server, const QString& folder);
    // The schema version held in the compiled default of the domain VERSION.
    static int VersionFromDefault(const QByteArray& blr);

    // The name a new local database is made under in its folder; it takes its own name only
    // once its script and version are complete.
    static QString CreationName(const QString& databaseName);
    // A database file whose making the engine never finished (no header: empty, or zero bytes
    // at its start).
    static bool CreationNeverFinished(const QString& fileName);

    // Room the engine needs before it attaches a database of this machine or makes one. It maps
    // its lock tables from files of its lock folder and writes through the mapping, so that a
    // full disk there ends the process (the program gives the tables their blocks when they are
    // made or grow, and keeps a reserve beside them for a disk that fills later); a new
    // database takes megabytes at once. Too little room of the lock folder, or of the
    // database's folder (its file to be made when creating), is told in one box naming the
    // folder and how much is needed, and leaves by a told exception (the program goes on
    // without its database). So is a file size limit of the process (ulimit -f) below the
    // largest file the engine writes: a lock table, or the database (a new one, or the one in
    // place with room to grow); a lock table the limit keeps from its size would end the
    // process.
    static void CheckRoom(const QString& databaseFolder, bool creating);
    // The same for the lock folder alone (another database of this machine about to attach).
    static void CheckLockRoom();
    // The box's line of a folder short of room: "<what>: wolne <free>, potrzeba co najmniej
    // <need>." (the free room rounded down, the need up).
    static QString RoomLine(const QString& what, qint64 free, qint64 need);
    // Bytes needed free: in the lock folder (the trace and mapping tables, the lock and
    // monitoring tables of two databases, 1 MB each, and the 2 MB reserve), and in the
    // database's folder to make the database (a new one takes 2.5 MB) or to work on it.
    static constexpr qint64 LockFolderRoom = qint64(8) << 20;
    static constexpr qint64 CreationRoom = qint64(4) << 20;
    static constexpr qint64 WorkRoom = qint64(1) << 20;
    // The largest file of the lock folder: a table (1 MB at first) grown by 1 MB once; a table
    // that grows past the file size limit is refused its growth (the engine's error) instead.
    static constexpr qint64 LockTableFileSize = qint64(2) << 20;
    // The engine's lock folder: FIREBIRD_LOCK, else the engine's own default.
    static QString EngineLockFolder();

    // The start-up's open: the folder of "Q7CDATA"; with neither it nor "Baza danych
    // (serwer)" set, the program's own database in defaultFolder, made there unasked when
    // missing. As OpenDatabase. The program's own database, once open, is remembered (the
    // machine value "OwnDatabase"): when it is missing at a later start, that is told in one box
    // before a new, empty one is made.
    bool OpenMainDatabase(const QString& defaultFolder);
    // True when the database is open, at the program's version, with the main transaction
    // active; false when the user declined to create it, the login was refused, the file is
    // in use by another program or the server answered code 10. Whenever it is not true the
    // connection is left closed.
    bool OpenDatabase(const QString& folder);
    // Makes the database at Q7CDatabase.DatabaseName from the creation script. A local one is
    // made under CreationName and renamed when complete; a failure leaves no file behind.
    void CreateDatabase(const QString& user, const QString& password);
    void StartMainTransaction();
    // Commit-retaining when active, else start.
    void RefreshMainTransaction();

    // The connection to the server was lost (told once in Polish); the next database action
    // attaches again.
    bool ConnectionLost() const { return Keeper.Lost(); }
    // A new attachment with the main transaction started; q7::Exception in Polish when the
    // server still does not answer.
    void Reattach();
    static bool IsConnectionLoss(const EIBError& e);

    // The stored procedure of that name (one object per procedure, made on first use).
    TFbStoredProc& Proc(const QString& name);

    // A new price list with the symbol and name in capitals; its id. q7::Exception "Jest już
    // cennik o takim symbolu" when a list of that symbol exists, whatever its letter case,
    // also when another user made it at the same moment; EFbTextsChanged, nothing stored, for a
    // text the database would keep otherwise.
    int32_t InsertPriceList(const QString& symbol, const QString& name);

    // Input look-up by code. A code the register does not hold answers false quietly; without
    // a connection, or when the database fails, q7::Exception saying so (an input is never
    // taken for an unknown one because the database could not answer).
    bool GetRmsBySymbol(const TRmsCode& code, TQ7CRmsData& data) override;
    // Catalogue id (KNR_ID × 100 + KNR_LINK) of a designation, letter case ignored; -1 when
    // unknown.
    int FindKnrId(const QString& designation);
    // Level XML of the children of nodeId (0: top) of the catalogue; always 0.
    int GetKnrLevel(int catalogueKey, int nodeId, QString& xml);
    // Position XML of the TAB row; 0, or -67 when there is no such row.
    int GetKnrPos(int catalogueKey, int positionId, QString& xml, uint8_t& flag);
    int GetKnrPosBody(int positionId, QString& xml);

private:
    void SetConnectParams(const QString& user, const QString& password);
    // Every statement of a script in a transaction of its own, committed whether or not it
    // succeeded; a failing statement is shown and its exception goes on.
    void RunScript(const QString& fileName);
    int ReadDatabaseVersion();
    // The compiled default of the domain VERSION, none when the domain is missing.
    std::optional<QByteArray> ReadVersionDefault();
    void CloseQuietly();
    // A database whose creation did not finish: it holds the creation mark, or, a local one,
    // nothing at all.
    bool CreationIncomplete();
    // Tells that the empty database on the server is not the program's (it holds no mark).
    void NotTheProgramsDatabase() const;
    bool OpenDatabaseAs(const QString& folder, bool own);
    bool OpenDatabasePrim(const QString& folder);
    // Creation on this machine; a failure is told (the engine's text as the detail) and leaves
    // by a told exception.
    void CreateLocal(const QString& folder);
    // Creation on a server. True when the database is there now (made here, or by another
    // program meanwhile); a failure is told and answers false.
    bool CreateOnServer(const QString& folder);
    // Waits while another program still makes the database; whether it is still incomplete.
    bool AwaitOtherCreation();
    bool m_fileCreated = false;
    // An action on the database: attaches again first after a loss; a loss during it closes
    // the dead attachment and becomes the Polish message.
    template <class F>
    auto OnConnection(F&& action) -> decltype(action());
    int FindKnrIdPrim(const QString& designation);
    int GetKnrLevelPrim(int catalogueKey, int nodeId, QString& xml);
    int GetKnrPosPrim(int catalogueKey, int positionId, QString& xml, uint8_t& flag);
    int GetKnrPosBodyPrim(int positionId, QString& xml);
    int32_t InsertPriceListPrim(const QString& symbol, const QString& name);
    void CreateDatabasePrim(const QString& user, const QString& password);
    // The advice under an open failure: what to check.
    QString OpenFailureAdvice() const;
    void Step(TQ7CDbStep step);
    QString m_server;
    // The database is the program's own (the data folder's, nothing set up by the user).
    bool m_own = false;
    std::map<QString, std::unique_ptr<TFbStoredProc>> m_procs;
};

// The XML declaration and line break that open every catalogue text.
QString KnrXmlHeader();
// The catalogue texts' line break: line feed, carriage return.
inline constexpr const char* KnrXmlBreak = "\n\r";
