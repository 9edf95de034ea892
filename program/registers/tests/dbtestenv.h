#pragma once
// Shared helpers of the database tests: the embedded engine's folders, scripts written by the
// tests themselves, and the data module opened on a fresh database.
#include <Q7CDataSql.h>

#include <QString>
#include <memory>

namespace dbtest {

// Lock and temporary folders of the embedded engine inside this process's temporary
// folder; set before the first attach.
void PrepareEngine();
// The folder the build copies the shipped scripts to.
QString ShippedScripts();
// Writes a script (Windows-1250) into folder.
void WriteScript(const QString& folder, const QString& name, const QString& text);
// A creation script of a tiny schema at the given version (no VERSION domain when
// version < 0): one table MARK (M INTEGER).
QString TinySchema(int version);

// Runs one statement with bound parameters on the module's connection in the main
// transaction and commits retaining.
void Exec(TFQ7CDataSql& sql, const QString& text, const QList<TFbParam>& params = {});
// The data module on a new database made from the shipped scripts in a fresh folder of that
// name (the creation question answered yes); null when it did not open.
std::unique_ptr<TFQ7CDataSql> OpenShippedDatabase(const QString& folderName);
// The first column of the first row of a select, as an integer (-1 when no row).
int QueryInt(TFbDatabase& db, const QString& text, const QList<TFbParam>& params = {});

// The major version of the installed ICU (libicuuc.so.<N> in the system library folder); 0 without one.
int InstalledIcuVersion();

// A private Firebird server for the tests of one program: /usr/sbin/firebird on 127.0.0.1
// on a free port, with a configuration and security database of its own (user SYSDBA,
// Password()). Started by the first Start() of the process, stopped by Stop() or at exit.
class FirebirdServer {
public:
    // Whether the server binary is installed.
    static bool Available();
    // The one server of the process; starts it when it is not running. Empty when it runs,
    // else what went wrong.
    static QString Start();
    static void Stop();
    // As a crash: SIGKILL, nothing shut down.
    static void Kill();
    // Starts the server again on its root and port (the databases it served are still there).
    static QString Restart();
    // Starts it again as a server installed without its character-set module: a database is
    // made with any character set, but an attachment asking for one outside the built-in ones
    // (WIN1250) is refused. Restart() gives the module back.
    static QString RestartWithoutCharacterSets();
    static bool Running();
    static int Port();
    static QString Password();
    // "127.0.0.1/port": the value of the server setting that points at it.
    static QString ServerSetting();
};

// While it lives, the settings point the program at the test server: "Baza danych (serwer)"
// at 127.0.0.1 and its port, the machine value "SqlPassword" at password (the server's own
// when empty); the registry lives in a folder of its own.
class ServerSettings {
public:
    explicit ServerSettings(const QString& password = {});
    ~ServerSettings();
    ServerSettings(const ServerSettings&) = delete;
    ServerSettings& operator=(const ServerSettings&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}

#include <ostream>
// Readable texts in failure reports.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
