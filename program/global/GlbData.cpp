/*
 * Opens, creates and upgrades the global database, and holds the connection, transaction and
 * queries that its users share. OpenDatabase closes whatever was open and lets OpenPrim try to
 * attach, which may first create a missing or half-made database if the user agrees, and then runs
 * one script for each version still lacking. A refusal by the user ends in false or an EQ7CAbort
 * and a failure in an exception; OpenDatabase turns them into false and closes again. After a
 * success a transaction is left running for the callers.
 */
#include "GlbData.h"

#include <OxBoxes.h>
#include <Q7CDataSql.h>
#include <Q7CDbScripts.h>
#include <Q7CUtil.h>

#include <QCoreApplication>
#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>

namespace {

const QString kDatabaseFile = QStringLiteral("GLOBAL.GDB");
const QString kCreateScript = QStringLiteral("Global.SQL");

// Not owned here. The module takes itself out in its destructor.
TFGlbData* g_module = nullptr;

// Shows the wait cursor for the length of a block. Qt stacks these cursors, so each one set needs
// exactly one restore, and m_on remembers whether there was a graphical application to set it in.
class WaitCursor {
public:
    WaitCursor() : m_on(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr)
    {
        if (m_on)
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~WaitCursor()
    {
        if (m_on)
            QGuiApplication::restoreOverrideCursor();
    }
    // A copy would restore the cursor a second time.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    bool m_on;
};

QString VersionText(int v) { return TFQ7CDataSql::VersionText(v); }

} // namespace

TFGlbData* GlbDataModule() { return g_module; }
void SetGlbDataModule(TFGlbData* module) { g_module = module; }

TFGlbData::TFGlbData() : User(TFQ7CDataSql::SqlUser()), Password(TFQ7CDataSql::SqlPassword())
{
    Macs.KeepBlankLines = true;
}

TFGlbData::~TFGlbData()
{
    // Another module may have been set since, and that one must stay.
    if (g_module == this)
        g_module = nullptr;
    Close();
}

QString TFGlbData::BuildDatabaseName(const QString& folder, const QString& server)
{
    // The folder part is always there: an empty folder names the root, as a backslash did.
    return q7db::DatabaseName(server, folder.isEmpty() ? QStringLiteral("/") : folder, kDatabaseFile);
}

// Replaces the whole parameter list, so nothing from an earlier login remains. The character set
// is part of it, as text travels to and from the server in WIN1250.
void TFGlbData::SetConnectParams(const QString& user, const QString& password)
{
    GlobalDatabase.Params = {QStringLiteral("user_name=") + user.trimmed(), QStringLiteral("password=") + password.trimmed(),
                             QStringLiteral("lc_ctype=WIN1250")};
}

void TFGlbData::StartTransaction() { GlobalTransaction.StartTransaction(); }

void TFGlbData::RefreshTransaction() { GlobalTransaction.Refresh(); }

void TFGlbData::Close()
{
    // The procedures refer to the database and the transaction, so they go first. References
    // handed out by Proc end here.
    m_procs.clear();
    // The statements and the transaction have a try block apart from the database's, so a failed
    // commit does not keep the connection open. Nothing of q7::Exception gets out, which matters
    // because the destructor calls this too. An open transaction is committed, not rolled back.
    try {
        GlobalSql.SetSQL(QString());
        GlobalQuery.SetSQL(QString());
        GlobalGetCount.SetSQL(QString());
        if (GlobalTransaction.InTransaction())
            GlobalTransaction.Commit();
    } catch (const q7::Exception&) {
    }
    try {
        GlobalDatabase.Close();
    } catch (const q7::Exception&) {
    }
}

// Keeps one procedure for each name, whatever its letter case or outer blanks. If making it
// throws, the slot stays empty and the next call tries again. The reference holds until Close or
// CreatePrim clears the map.
TFbStoredProc& TFGlbData::Proc(const QString& name)
{
    auto& slot = m_procs[name.trimmed().toUpper()];
    if (!slot)
        slot = std::make_unique<TFbStoredProc>(GlobalDatabase, GlobalTransaction, name);
    return *slot;
}

bool TFGlbData::OpenDatabase(const QString& folder, int requiredVersion, const QString& server)
{
    Close();
    m_server = server.trimmed();
    Keeper.Server = m_server;
    Keeper.Opened();
    GlobalDatabase.DatabaseName = BuildDatabaseName(folder, server);
    bool open = false;
    try {
        open = OpenPrim(requiredVersion);
    } catch (const EQ7CAbort&) {
        TraceOut(QStringLiteral("Baza danych globalnych <%1> nie została otwarta").arg(GlobalDatabase.DatabaseName));
    } catch (const q7::Exception& e) {
        TraceOut(QStringLiteral("Niepowodzenie otwarcia bazy danych globalnych <%1>: %2").arg(GlobalDatabase.DatabaseName, e.message()));
        ErrorBox(QStringLiteral("Niepowodzenie otwarcia bazy danych globalnych <%1>.\n\rRejestry globalne są niedostępne.\n\r[%2]")
                     .arg(GlobalDatabase.DatabaseName, e.message()));
    }
    // OpenPrim can fail after the attachment was made, for instance at a refused conversion, so
    // the connection is closed here.
    if (!open)
        Close();
    return open;
}

bool TFGlbData::OpenPrim(int requiredVersion)
{
    const QString name = GlobalDatabase.DatabaseName;
    const bool local = m_server.isEmpty();
    // Leaves the loop once a complete database is attached. Each creation ends with the database
    // closed and goes round again to attach to it in the ordinary way.
    for (;;) {
        SetConnectParams(User, Password);
        GlobalDatabase.DatabaseName = name;
        try {
            {
                // The inner block ends the wait cursor before a question can be shown.
                WaitCursor wait;
                GlobalDatabase.Open();
            }
            if (q7db::CreationIncomplete(GlobalDatabase)) {
                if (ShowMessageBox(QStringLiteral("Tworzenie bazy danych <%1> zostało przerwane - baza jest niekompletna.\n\rUtworzyć ją od nowa?")
                                       .arg(name),
                                   ox::Confirmation, ox::YesNo, q7::BtnNo, 0, false) != q7::BtnYes)
                    throw EQ7CAbort(QString());
                // The database is attached here and can be dropped directly, unlike the one below
                // that refused the attachment.
                GlobalDatabase.DropDatabase();
                // This call is still inside the try, so an EIBError from it goes through the
                // switch below. The same call made in the handler leaves OpenPrim.
                CreateDatabase(User, Password);
                continue;
            }
            break;
        } catch (const EIBError& e) {
            // A database this program began on a server and did not finish may refuse the
            // program's attachment (a server without the WIN1250 module): offered for creation.
            if (!local && e.IBErrorCode() != 10 && e.IBErrorCode() != fb::isc_login_code
                && !TQ7CDbKeeper::IsConnectionLoss(e) && q7db::RefusedButIncomplete(GlobalDatabase)) {
                if (ShowMessageBox(QStringLiteral("Tworzenie bazy danych <%1> zostało przerwane - baza jest niekompletna.\n\rUtworzyć ją od nowa?")
                                       .arg(name),
                                   ox::Confirmation, ox::YesNo, q7::BtnNo, 0, false) != q7::BtnYes)
                    throw EQ7CAbort(QString());
                q7db::DropHalfMade(GlobalDatabase, User, Password);
                CreateDatabase(User, Password);
                continue;
            }
            // A false result brings no box from OpenDatabase, so the cases the user should hear
            // about show their own. What is thrown again gets its box there.
            switch (e.IBErrorCode()) {
            case 10:
                return false;
            case fb::isc_io_error_code:
                // Only a missing file is offered for creation; one that is there but cannot be
                // opened is a failure.
                if (e.HasCode(fb::isc_already_opened_code) || (local && QFileInfo::exists(name)))
                    throw;
                // On a server the file cannot be looked for from here, so an input or output error
                // without the already-opened code leads to this question.
                if (ShowMessageBox(QStringLiteral("Brak pliku <") + name + QStringLiteral("> z bazą danych globalnych - utworzyć?"),
                                   ox::Confirmation, ox::YesNo, q7::BtnNo, 0, false) != q7::BtnYes)
                    return false;
                CreateDatabase(User, Password);
                continue;
            case fb::isc_unavailable_code:
                TraceOut(QStringLiteral("Serwer bazy danych globalnych niedostępny: ") + e.message());
                return false;
            case fb::isc_login_code:
                // Told once: the same credentials would be refused again.
                InfoBox(QStringLiteral("Nieznana nazwa użytkownika lub złe hasło.\nZwróć się do administratora bazy danych w celu ustalenia parametrów logowania."));
                return false;
            case fb::isc_network_code:
                ErrorBox(QStringLiteral("Niepowodzenie lokalizacji bazy danych"));
                return false;
            default:
                throw;
            }
        }
    }

    // Comes before the conversion, which compares the user with the owner read here.
    ReadOwner();
    int version = ReadVersion();
    // Goes up one version at a time and skips none: from 10 to a required 12 it runs Global11.SQL
    // and then Global12.SQL. A database newer than required is opened as it is.
    while (version < requiredVersion) {
        if (User.trimmed().compare(GlbOwner, Qt::CaseInsensitive) != 0) {
            ErrorBox(QStringLiteral("Bieżący użytkownik nie ma prawa do konwersji bazy danych"));
            throw EQ7CAbort(QString());
        }
        const int n = version + 1;
        const QString script = QStringLiteral("Global%1.SQL").arg(n);
        if (!QFileInfo::exists(Macs.ScriptPath(script)))
            throw q7::Exception(QStringLiteral("Brak pliku konwersji bazy danych\n") + script);
        // A version is stored as tens and units, so 11 is shown as 1.1. The script was looked for
        // first, so nobody agrees to a conversion that cannot start.
        if (ShowMessageBoxFmt(QStringLiteral("Baza danych w wersji %d.%d nastąpi konwersja do\n wersji %d.%d - kontynować?"),
                              {qint64((n - 1) / 10), qint64((n - 1) % 10), qint64(n / 10), qint64(n % 10)},
                              ox::Confirmation, ox::YesNo, q7::BtnYes, 0, false) != q7::BtnYes)
            throw EQ7CAbort(QString());
        try {
            q7db::RunScript(Macs, GlobalTransaction, GlobalSql, script, BeforeStatement);
        } catch (const q7::Exception& e) {
            // The script sets the version last: the database stays where it was and the
            // whole script runs again next time.
            throw q7::Exception(QStringLiteral("Niepowodzenie konwersji bazy danych skryptem <%1>; baza danych pozostaje w wersji %2.\n\r%3")
                                    .arg(script, VersionText(version), e.message()));
        }
        version = n;
    }
    UserName = User.trimmed();
    // Both reads above have ended their own transactions, so the callers get a new one.
    StartTransaction();
    return true;
}

// The owner of the table GLB, taken from the system tables, stands for the owner of the database.
// If there is no such table, GlbOwner keeps its value.
void TFGlbData::ReadOwner()
{
    if (!GlobalTransaction.InTransaction())
        StartTransaction();
    GlobalQuery.SetSQL(QStringLiteral("SELECT RDB$OWNER_NAME FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = ?"));
    GlobalQuery.SetParam(0, TFbParam::String(QStringLiteral("GLB")));
    try {
        GlobalQuery.Open();
        if (!GlobalQuery.Eof())
            GlbOwner = GlobalQuery.Field(0).AsString().trimmed().toUpper();
        GlobalQuery.Close();
        GlobalTransaction.Commit();
    } catch (...) {
        // The query is closed before the rollback, and the first error is passed on.
        GlobalQuery.Close();
        if (GlobalTransaction.InTransaction())
            GlobalTransaction.Rollback();
        throw;
    }
}

int TFGlbData::ReadVersion()
{
    WaitCursor wait;
    if (!GlobalTransaction.InTransaction())
        StartTransaction();
    std::optional<QByteArray> blr;
    try {
        blr = q7db::ReadVersionDefault(GlobalQuery);
        // Ends the transaction before the question below, so that none stays open while the user
        // thinks.
        GlobalTransaction.Commit();
    } catch (...) {
        if (GlobalTransaction.InTransaction())
            GlobalTransaction.Rollback();
        throw;
    }
    // No marker is not an error. If the user agrees, the version counts as 10, that is 1.0, and
    // the conversions start from there.
    if (!blr) {
        if (ShowMessageBox(QStringLiteral("Baza danych globalnych nie posiada znacznika\nzostanie przyjęta domyślna wersja 1.0x - kontynować?"),
                           ox::Confirmation, ox::YesNo, q7::BtnYes, 0, false) != q7::BtnYes)
            throw EQ7CAbort(QString());
        return 10;
    }
    return TFQ7CDataSql::VersionFromDefault(*blr);
}

void TFGlbData::CreateDatabase(const QString& user, const QString& password)
{
    WaitCursor wait;
    // Without its script no file is made at all.
    if (!QFileInfo::exists(Macs.ScriptPath(kCreateScript)))
        throw q7::Exception(QStringLiteral("Brak pliku skryptu bazy danych <%1>").arg(Macs.ScriptPath(kCreateScript)));
    CreatePrim(user, password);
}

void TFGlbData::CreatePrim(const QString& user, const QString& password)
{
    // Procedures made for the earlier connection must not outlive it.
    m_procs.clear();
    // Marked from the start: a creation stopped anywhere later is known as one.
    q7db::CreateMarked(GlobalDatabase, user, password);
    SetConnectParams(user, password);
    UserName = user.trimmed();
    // Runs one statement in a transaction of its own and clears the SQL before the commit.
    const auto run = [&](const QString& sql) {
        StartTransaction();
        GlobalSql.SetSQL(sql);
        GlobalSql.ExecSQL();
        GlobalSql.SetSQL(QString());
        GlobalTransaction.Commit();
    };
    try {
        GlobalDatabase.Open();
        q7db::RunScript(Macs, GlobalTransaction, GlobalSql, kCreateScript, BeforeStatement);
        // A script may run to its end and still set no version. Such a database counts as a failed
        // creation and is dropped below.
        StartTransaction();
        const bool versioned = q7db::ReadVersionDefault(GlobalQuery).has_value();
        GlobalTransaction.Commit();
        if (!versioned)
            throw q7::Exception(QStringLiteral("Skrypt <%1> nie nadał bazie danych wersji (domena VERSION).").arg(kCreateScript));
        // The mark goes last, after the script and the version check, so a stop at any earlier
        // point leaves it in place.
        run(QStringLiteral("DROP SEQUENCE ") + q7db::CreationMark());
    } catch (const q7::Exception&) {
        // The half-made file goes, also when it could not even be attached (a server without
        // the WIN1250 module): the next start offers to create it again.
        try {
            // A failed rollback is passed over, because the drop below has to be tried in any
            // case.
            if (GlobalTransaction.InTransaction())
                GlobalTransaction.Rollback();
        } catch (const q7::Exception&) {
        }
        // The statements are let go before the file is dropped, and the error that began it all is
        // thrown on afterwards.
        GlobalSql.SetSQL(QString());
        GlobalQuery.SetSQL(QString());
        q7db::DropHalfMade(GlobalDatabase, user, password);
        throw;
    }
    // OpenPrim attaches again by itself, with the same checks as for a database that was already
    // there.
    GlobalDatabase.Close();
}
