#include "Q7CDataSql.h"
#include "Q7CDbScripts.h"
#include "Q7CDbTexts.h"

#include <algorithm>
#include <limits>

#include <OxBoxes.h>
#include <Q7CConfig.h>
#include <Q7CReg.h>
#include <Q7CUtil.h>
#include <Q7CXml.h>
#include <q7/numtext.h>
#include <q7/prompts.h>
#include <q7version.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCursor>
#include <QGuiApplication>
#include <QThread>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace {

const QString kDatabaseFile = QStringLiteral("Q7CTRL.Q7B");
const QString kCreateScript = QStringLiteral("Q7CTRL.SQL");
const QString kDefaultUser = QStringLiteral("sysdba");
// The administrator password the program has always used; a setting may replace it.
const QString kDefaultPassword = QStringLiteral("quillbern");
const QString kBreak = QString::fromLatin1(KnrXmlBreak);
const QString kCreationMark = q7db::CreationMark();

QString Esc(const QString& text) { return XmlEscape(text.trimmed()); }

QString Attr(const char* name, const QString& value)
{
    return QLatin1Char(' ') + QLatin1String(name) + QStringLiteral("=\"") + value + QLatin1Char('"');
}

QString Num(double value) { return q7::floatToStr(value); }

// The program's own database it made or opened last (machine value of the product key, the file's
// absolute name): one that is missing at a later start was lost, not never made.
const QString kOwnDatabaseValue = QStringLiteral("OwnDatabase");

QString OwnDatabaseFile(const QString& databaseName)
{
    return QFileInfo(databaseName).absoluteFilePath();
}

bool MadeBefore(const QString& databaseName)
{
    try {
        return SettingsStore.ReadMachineString(kOwnDatabaseValue) == OwnDatabaseFile(databaseName);
    } catch (const q7::Exception&) {
        return false;
    }
}

QString LostOwnDatabaseText(const QString& databaseName)
{
    return QStringLiteral("Nie odnaleziono pliku bazy danych programu <%1>, utworzonej przy wcześniejszym uruchomieniu: plik "
                          "został usunięty lub przeniesiony, a z nim rejestry nakładów, cenniki, kontrahenci i katalogi zapisane "
                          "w bazie danych.\n\rProgram utworzy teraz nową, pustą bazę danych. Jeśli masz kopię zapasową pliku "
                          "bazy danych, zamknij program i odtwórz z niej plik <%1>.")
        .arg(databaseName);
}

void RememberOwnDatabase(const QString& databaseName)
{
    const QString file = OwnDatabaseFile(databaseName);
    try {
        if (SettingsStore.ReadMachineString(kOwnDatabaseValue) != file)
            SettingsStore.WriteMachineString(kOwnDatabaseValue, file);
    } catch (const q7::Exception& e) {
        // A settings file that cannot be written is told by the settings store's warning; the
        // next start then only cannot tell a lost database from a first start.
        TraceOut(QStringLiteral("Baza danych programu: ") + e.message());
    }
}

// Restores the main transaction after a failed look-up: roll back retaining, or, when that
// fails too, whatever leaves a usable transaction behind.
void RollbackRetainingQuietly(TFbTransaction& t)
{
    try {
        if (t.InTransaction())
            t.RollbackRetaining();
    } catch (const q7::Exception&) {
    }
}

// The hourglass while the scope lasts (nothing without a GUI application, nor off its
// thread, where a worker's own connection opens); a box shown meanwhile has the arrow.
class WaitCursor {
public:
    WaitCursor()
        : m_on(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr && q7::onGuiThread())
    {
        if (m_on)
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~WaitCursor()
    {
        if (m_on)
            QGuiApplication::restoreOverrideCursor();
    }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    bool m_on;
};

// The free room of the disk a folder is on (one not made yet: that of its nearest parent).
struct FolderRoom {
    QString Folder;
    bool Known = false;
    qint64 Free = 0;
    dev_t Device = 0;
};

FolderRoom RoomOf(const QString& folder)
{
    FolderRoom room;
    room.Folder = QDir::toNativeSeparators(folder.isEmpty() ? QDir::currentPath() : folder);
    QString path = QDir::cleanPath(QDir::current().absoluteFilePath(folder));
    while (!QFileInfo::exists(path)) {
        const QString parent = QFileInfo(path).absolutePath();
        if (parent == path)
            return room;
        path = parent;
    }
    struct statvfs vfs {};
    struct stat st {};
    const QByteArray name = QFile::encodeName(path);
    if (::statvfs(name.constData(), &vfs) != 0 || ::stat(name.constData(), &st) != 0)
        return room;
    room.Known = true;
    room.Free = qint64(vfs.f_bavail) * qint64(vfs.f_frsize);
    room.Device = st.st_dev;
    return room;
}

// A size in whole kB below 1 MB, else in MB to a tenth, rounded down (room there is) or up
// (room needed): the room a disk falls short by never reads as much as the need.
QString SizeText(qint64 bytes, bool roundUp)
{
    bytes = std::max<qint64>(bytes, 0);
    const qint64 kB = 1024, MB = qint64(1) << 20;
    if (bytes < MB)
        return QStringLiteral("%1 kB").arg((bytes + (roundUp ? kB - 1 : 0)) / kB);
    const qint64 tenths = (bytes * 10 + (roundUp ? MB - 1 : 0)) / MB;
    return QStringLiteral("%1,%2 MB").arg(tenths / 10).arg(tenths % 10);
}

// Closes a query when the scope ends, also when an exception passes.
struct QueryCloser {
    TFbQuery& q;
    ~QueryCloser() { q.Close(); }
};

} // namespace

QString KnrXmlHeader()
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"Windows-1250\" standalone=\"yes\"?>") + kBreak;
}

TFQ7CDataSql::TFQ7CDataSql() : ProgramVersion(ProgramSchemaVersion()) {}

TFQ7CDataSql::~TFQ7CDataSql()
{
    if (ModelRmsLookup() == this)
        SetModelRmsLookup(nullptr);
    m_procs.clear();
    try {
        Q7CSql.SetSQL(QString());
        Q7CQuery.SetSQL(QString());
        Q7CQueryEx.SetSQL(QString());
        if (Q7CTransaction.InTransaction())
            Q7CTransaction.Commit();
        Q7CDatabase.Close();
    } catch (const q7::Exception&) {
    }
}

int TFQ7CDataSql::ProgramSchemaVersion()
{
    const TVersion& v = SettingsStore.Version();
    if (v.Major != 0 || v.Minor != 0)
        return v.Major * 10 + v.Minor / 10;
    // No version block (a test executable): the project version the block is built from.
    return Q7_VERSION_MAJOR * 10 + Q7_VERSION_MINOR / 10;
}

QString TFQ7CDataSql::VersionText(int version)
{
    return QStringLiteral("%1.%2").arg(version / 10).arg(version % 10);
}

QString TFQ7CDataSql::SqlUser()
{
    QString user;
    try {
        user = SettingsStore.ReadMachineString(QStringLiteral("SqlUser")).trimmed();
    } catch (const q7::Exception&) {
    }
    return user.isEmpty() ? kDefaultUser : user;
}

QString TFQ7CDataSql::SqlPassword()
{
    QString password;
    try {
        password = SettingsStore.ReadMachineString(QStringLiteral("SqlPassword")).trimmed();
    } catch (const q7::Exception&) {
    }
    return password.isEmpty() ? kDefaultPassword : password;
}

QString TFQ7CDataSql::BuildDatabaseName(const QString& server, const QString& folder)
{
    return q7db::DatabaseName(server, folder, kDatabaseFile);
}

int TFQ7CDataSql::VersionFromDefault(const QByteArray& blr)
{
    // Version byte, literal marker, data type, scale, then the value: 32 bits, little-endian.
    if (blr.size() < 8)
        throw q7::Exception(QStringLiteral("Niepoprawny znacznik wersji bazy danych"));
    const auto b = [&](int i) { return uint32_t(uint8_t(blr[i])); };
    return int32_t(b(4) | (b(5) << 8) | (b(6) << 16) | (b(7) << 24));
}

void TFQ7CDataSql::SetConnectParams(const QString& user, const QString& password)
{
    Q7CDatabase.Params = {QStringLiteral("user_name=") + user.trimmed(),
                          QStringLiteral("password=") + password.trimmed(),
                          QStringLiteral("lc_ctype=WIN1250")};
}

void TFQ7CDataSql::StartMainTransaction()
{
    Q7CTransaction.StartTransaction();
}

void TFQ7CDataSql::RefreshMainTransaction()
{
    Q7CTransaction.Refresh();
}

TFbStoredProc& TFQ7CDataSql::Proc(const QString& name)
{
    auto& slot = m_procs[name.toUpper()];
    if (!slot)
        slot = std::make_unique<TFbStoredProc>(Q7CDatabase, Q7CTransaction, name);
    return *slot;
}

std::optional<QByteArray> TFQ7CDataSql::ReadVersionDefault()
{
    WaitCursor wait;
    Step(TQ7CDbStep::ReadVersion);
    return q7db::ReadVersionDefault(Q7CQuery);
}

int TFQ7CDataSql::ReadDatabaseVersion()
{
    const std::optional<QByteArray> blr = ReadVersionDefault();
    if (!blr) {
        if (ShowMessageBox(QStringLiteral("Wybrana baza danych nie posiada znacznika\nzostanie przyjęta domyślna wersja 1.0x - kontynować?"),
                           ox::Confirmation, ox::YesNo, q7::BtnYes, 0, false) != q7::BtnYes)
            throw EQ7CAbort(QString());
        return 10;
    }
    return VersionFromDefault(*blr);
}

bool TFQ7CDataSql::CreationNeverFinished(const QString& fileName)
{
    // The engine writes the header page last: a file without it (nothing but zero bytes at
    // its start, or nothing at all) holds no database.
    QFile f(fileName);
    if (!QFileInfo(fileName).isFile() || !f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(1024);
    return std::all_of(head.begin(), head.end(), [](char c) { return c == 0; });
}

QString TFQ7CDataSql::CreationName(const QString& databaseName)
{
    return databaseName + QStringLiteral(".tmp");
}

template <class F>
auto TFQ7CDataSql::OnConnection(F&& action) -> decltype(action())
{
    return Keeper.Run(std::forward<F>(action));
}

void TFQ7CDataSql::Step(TQ7CDbStep step)
{
    if (BeforeStep)
        BeforeStep(step);
}

bool TFQ7CDataSql::OpenMainDatabase(const QString& defaultFolder)
{
    QString folder = SettingsStore.GetDataPath().trimmed();
    const QString server = ConfigValue(QStringLiteral("Baza danych (serwer)")).trimmed();
    const bool own = folder.isEmpty() && server.isEmpty() && !defaultFolder.isEmpty();
    if (own) {
        folder = defaultFolder;
        QDir().mkpath(folder);
    }
    return OpenDatabaseAs(folder, own);
}

bool TFQ7CDataSql::OpenDatabase(const QString& folder)
{
    return OpenDatabaseAs(folder, false);
}

bool TFQ7CDataSql::OpenDatabaseAs(const QString& folder, bool own)
{
    m_own = own;
    Keeper.Opened();
    // A database that did not open to the end is closed: nothing may use it half-way.
    bool open = false;
    try {
        open = OpenDatabasePrim(folder);
    } catch (...) {
        CloseQuietly();
        throw;
    }
    if (!open)
        CloseQuietly();
    return open;
}

void TFQ7CDataSql::CloseQuietly()
{
    m_procs.clear();
    try {
        Q7CSql.SetSQL(QString());
        Q7CQuery.SetSQL(QString());
        Q7CQueryEx.SetSQL(QString());
        Q7CDatabase.Close();
    } catch (const q7::Exception&) {
    }
}

QString TFQ7CDataSql::EngineLockFolder()
{
    const QString set = qEnvironmentVariable("FIREBIRD_LOCK");
    return set.isEmpty() ? QStringLiteral("/tmp/firebird") : set;
}

namespace {

// The process's file size limit (ulimit -f, the soft one that refuses a write); none: unlimited.
std::optional<qint64> FileSizeLimit()
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    return qint64(std::min<rlim_t>(limit.rlim_cur, rlim_t(std::numeric_limits<qint64>::max())));
}

// The box's line of a file size limit too small, in the form of the room's lines.
QString FileSizeLimitLine(qint64 limit, qint64 need)
{
    return QStringLiteral("Największy dozwolony rozmiar pliku (ulimit -f): %1, potrzeba co najmniej %2.")
        .arg(SizeText(limit, false), SizeText(need, true));
}

// The check of CheckRoom; no database folder: the lock folder alone.
void CheckRoomPrim(const std::optional<QString>& databaseFolder, bool creating)
{
    const FolderRoom locks = RoomOf(TFQ7CDataSql::EngineLockFolder());
    const qint64 dataNeed = creating ? TFQ7CDataSql::CreationRoom : TFQ7CDataSql::WorkRoom;
    const QString lockName = QStringLiteral("folder blokad silnika bazy danych <%1>").arg(locks.Folder);
    QStringList lines;
    const auto check = [&](const QString& what, qint64 free, qint64 need) {
        if (free < need)
            lines << TFQ7CDataSql::RoomLine(what, free, need);
    };
    const auto lockFolder = [&] {
        if (locks.Known)
            check(QStringLiteral("Folder blokad silnika bazy danych <%1>").arg(locks.Folder), locks.Free, TFQ7CDataSql::LockFolderRoom);
    };
    // The largest file the engine writes: a lock table, or the database (a new one, or the one
    // there with room to grow). A write past the limit fails, and a lock table the engine cannot
    // size ends the process when it writes to it.
    qint64 fileNeed = TFQ7CDataSql::LockTableFileSize;
    if (databaseFolder) {
        const FolderRoom data = RoomOf(*databaseFolder);
        const QString dataName = QStringLiteral("Folder bazy danych <%1>").arg(data.Folder);
        if (data.Known && locks.Known && data.Device == locks.Device) {
            // One disk holds both.
            check(dataName + QStringLiteral(" i ") + lockName + QStringLiteral(" (ten sam dysk)"), data.Free,
                  dataNeed + TFQ7CDataSql::LockFolderRoom);
        } else {
            if (data.Known)
                check(dataName, data.Free, dataNeed);
            lockFolder();
        }
        const qint64 size = creating ? 0 : QFileInfo(TFQ7CDataSql::BuildDatabaseName(QString(), *databaseFolder)).size();
        fileNeed = std::max(fileNeed, creating ? TFQ7CDataSql::CreationRoom : size + TFQ7CDataSql::WorkRoom);
    } else {
        lockFolder();
    }
    const bool shortOfRoom = !lines.isEmpty();
    const std::optional<qint64> limit = FileSizeLimit();
    const bool limited = limit && *limit < fileNeed;
    if (limited)
        lines << FileSizeLimitLine(*limit, fileNeed);
    if (lines.isEmpty())
        return;
    const QString what = creating ? QStringLiteral("utworzyć") : QStringLiteral("otworzyć");
    const QString head = !limited      ? QStringLiteral("Za mało miejsca na dysku, by %1 bazę danych programu.").arg(what)
                         : shortOfRoom ? QStringLiteral("Za mało miejsca na dysku i za mały największy dozwolony rozmiar pliku, by %1 "
                                                        "bazę danych programu.")
                                             .arg(what)
                                       : QStringLiteral("Za mały największy dozwolony rozmiar pliku, by %1 bazę danych programu.").arg(what);
    const QString advice = !limited      ? QStringLiteral("Zwolnij miejsce na dysku")
                           : shortOfRoom ? QStringLiteral("Zwolnij miejsce na dysku, zwiększ największy dozwolony rozmiar pliku (ulimit -f)")
                                         : QStringLiteral("Zwiększ największy dozwolony rozmiar pliku (ulimit -f)");
    const QString text = QStringLiteral("%1\n\r%2\n\rProgram działa bez bazy danych - jej polecenia są niedostępne. %3 i uruchom "
                                        "program ponownie.")
                             .arg(head, lines.join(QStringLiteral("\n\r")), advice);
    TraceOut(head + u' ' + lines.join(u' '));
    ErrorBox(text);
    EIBError told(text, 0, 0);
    told.SetTold();
    throw told;
}

}

QString TFQ7CDataSql::RoomLine(const QString& what, qint64 free, qint64 need)
{
    return QStringLiteral("%1: wolne %2, potrzeba co najmniej %3.").arg(what, SizeText(free, false), SizeText(need, true));
}

void TFQ7CDataSql::CheckRoom(const QString& databaseFolder, bool creating)
{
    CheckRoomPrim(databaseFolder, creating);
}

void TFQ7CDataSql::CheckLockRoom()
{
    CheckRoomPrim(std::nullopt, false);
}

QString TFQ7CDataSql::OpenFailureAdvice() const
{
    if (!m_server.isEmpty())
        return QStringLiteral("Sprawdź ustawienie \"Baza danych (serwer)\" w konfiguracji programu oraz czy serwer baz danych "
                              "działa i ma dostęp do pliku bazy danych.");
    QString advice = QStringLiteral("Sprawdź plik bazy danych: czy program może go czytać i zapisywać i czy nie jest uszkodzony "
                                    "(uszkodzony plik odtwórz z kopii zapasowej).");
    if (m_own)
        advice += QStringLiteral("\n\rJeśli plik nie zawiera potrzebnych danych, przenieś go w inne miejsce - przy następnym "
                                 "uruchomieniu program utworzy nową bazę danych.");
    return advice;
}

QString TFQ7CDataSql::ServerWithoutFolderMessage(const QString& server)
{
    return QStringLiteral("Ustawiono serwer baz danych (\"Baza danych (serwer)\": %1), ale nie podano folderu bazy danych na tym serwerze.\n\r"
                          "W konfiguracji programu w ustawieniu \"Folder bazy KATALOGI\" podaj folder bazy danych na serwerze "
                          "albo usuń ustawienie \"Baza danych (serwer)\", aby pracować na bazie danych tego komputera.\n\r"
                          "Program działa bez bazy danych.")
        .arg(server);
}

bool TFQ7CDataSql::OpenDatabasePrim(const QString& folder)
{
    const int programVersion = ProgramVersion;
    const QString server = ConfigValue(QStringLiteral("Baza danych (serwer)")).trimmed();
    m_server = server;
    Keeper.Server = server;
    m_procs.clear();
    // From now on a look-up without a usable database says so instead of finding nothing.
    SetModelRmsLookup(this);
    if (!server.isEmpty() && folder.trimmed().isEmpty()) {
        // Never a database at the server's root: the folder on the server must be given.
        ErrorBox(ServerWithoutFolderMessage(server));
        return false;
    }
    const QString incompleteQuestion =
        QStringLiteral("Tworzenie bazy danych <%1> zostało przerwane - baza jest niekompletna.\n\rUtworzyć ją od nowa?");
    if (server.isEmpty()) {
        // What a creation stopped half-way left under the temporary name is no database.
        const QString name = BuildDatabaseName(server, folder);
        const QString leftover = CreationName(name);
        if (QFileInfo::exists(leftover) && !QFile::remove(leftover))
            TraceOut(QStringLiteral("Nie można usunąć pliku <%1>").arg(leftover));
        CheckRoom(folder, !QFileInfo::exists(name) || CreationNeverFinished(name));
    }
    for (;;) {
        SetConnectParams(SqlUser(), SqlPassword());
        Q7CDatabase.DatabaseName = BuildDatabaseName(server, folder);
        try {
            // A file of the program's own whose creation the engine never finished (an older
            // program stopped during CREATE DATABASE) cannot be attached; it is offered for
            // creation, as one holding the creation mark is.
            if (m_own && CreationNeverFinished(Q7CDatabase.DatabaseName)) {
                TraceOut(QStringLiteral("Niedokończone tworzenie bazy danych <%1>").arg(Q7CDatabase.DatabaseName));
                if (ShowMessageBox(incompleteQuestion.arg(Q7CDatabase.DatabaseName), ox::Confirmation, ox::YesNo, q7::BtnNo, 0,
                                   false) != q7::BtnYes)
                    return false;
                if (!QFile::remove(Q7CDatabase.DatabaseName))
                    throw q7::Exception(QStringLiteral("Niepowodzenie usunięcia pliku <%1>").arg(Q7CDatabase.DatabaseName));
                CreateLocal(folder);
                continue;
            }
            bool incomplete = false;
            {
                WaitCursor wait;
                Step(TQ7CDbStep::Connect);
                Q7CDatabase.Open();
                // On a server an empty database the program did not mark is somebody else's.
                if (!server.isEmpty() && q7db::CreationOf(Q7CDatabase) == q7db::Creation::Empty) {
                    Q7CDatabase.Close();
                    NotTheProgramsDatabase();
                    return false;
                }
                incomplete = CreationIncomplete();
                // On a server another program may be making it right now.
                if (incomplete && !server.isEmpty())
                    incomplete = AwaitOtherCreation();
            }
            if (incomplete) {
                TraceOut(QStringLiteral("Niedokończone tworzenie bazy danych <%1>").arg(Q7CDatabase.DatabaseName));
                if (ShowMessageBox(incompleteQuestion.arg(Q7CDatabase.DatabaseName), ox::Confirmation, ox::YesNo, q7::BtnNo, 0,
                                   false) != q7::BtnYes) {
                    Q7CDatabase.Close();
                    return false;
                }
                Q7CDatabase.DropDatabase();
                if (server.isEmpty())
                    CreateLocal(folder);
                else if (!CreateOnServer(folder.trimmed()))
                    return false;
                continue;
            }
            break;
        } catch (const EIBError& e) {
            // Told already (a creation that failed): nothing more to make of it.
            if (e.Told())
                throw;
            // The exception goes on, marked as shown: the caller stops without a second box.
            const auto told = [](const EIBError& failure) {
                EIBError shown(failure);
                shown.SetTold();
                return shown;
            };
            const auto openFailure = [&] {
                TraceOut(QStringLiteral("Niepowodzenie otwarcia bazy danych <%1>: %2").arg(Q7CDatabase.DatabaseName, e.message()));
                ErrorBox(QStringLiteral("Niepowodzenie otwarcia bazy danych.\n\rBłąd IBErrorCode=") +
                         QString::number(e.IBErrorCode()) + QStringLiteral("\n\r[") + e.message() +
                         QStringLiteral("]\n\rNazwa: \"") + Q7CDatabase.DatabaseName +
                         QStringLiteral("\"\n\rŚcieżka: \"Q7CDatabase\"\n\r\n\r") + OpenFailureAdvice());
            };
            // A database this program began on a server and did not finish may refuse the
            // program's attachment (a server without the WIN1250 module): offered for creation.
            // An empty one without its mark is not the program's.
            const std::optional<q7db::Creation> refused =
                !server.isEmpty() && e.IBErrorCode() != 10 && e.IBErrorCode() != fb::isc_login_code && !TQ7CDbKeeper::IsConnectionLoss(e)
                    ? q7db::CreationOfRefused(Q7CDatabase)
                    : std::nullopt;
            if (refused == q7db::Creation::Empty) {
                NotTheProgramsDatabase();
                return false;
            }
            if (refused == q7db::Creation::Marked) {
                TraceOut(QStringLiteral("Niedokończone tworzenie bazy danych <%1>: %2").arg(Q7CDatabase.DatabaseName, e.message()));
                if (ShowMessageBox(incompleteQuestion.arg(Q7CDatabase.DatabaseName), ox::Confirmation, ox::YesNo, q7::BtnNo, 0,
                                   false) != q7::BtnYes)
                    return false;
                q7db::DropHalfMade(Q7CDatabase, SqlUser(), SqlPassword());
                if (!CreateOnServer(folder.trimmed()))
                    return false;
                continue;
            }
            switch (e.IBErrorCode()) {
            case 10:
                return false;
            case fb::isc_io_error_code: {
                // Missing, or there but held by another program: only a missing file is
                // offered for creation. A server tells the file's state only in its text.
                const bool held = e.HasCode(fb::isc_already_opened_code);
                const bool missing = server.isEmpty() ? !QFileInfo::exists(Q7CDatabase.DatabaseName) : !held;
                if (held) {
                    ErrorBox(QStringLiteral("Baza danych <%1> jest w użyciu przez inny program (drugą kopię programu albo serwer baz danych).\n\r"
                                            "Kilku użytkowników pracuje na jednej bazie tylko przez serwer: w ustawieniu \"Baza danych (serwer)\" "
                                            "podaj nazwę serwera, a baza zostanie otwarta jako serwer:ścieżka.\n\r[%2]")
                                 .arg(Q7CDatabase.DatabaseName, e.EngineMessage()));
                    return false;
                }
                if (!missing) {
                    openFailure();
                    throw told(e);
                }
                // The program's own database is made on the first start without a question.
                const QString question =
                    server.isEmpty()
                        ? QStringLiteral("Brak pliku <Q7CTRL.Q7B> z bazą danych programu w bieżącym folderze - utworzyć?")
                        : QStringLiteral("Brak pliku <Q7CTRL.Q7B> z bazą danych programu w folderze <%1> na serwerze <%2> - utworzyć?")
                              .arg(folder.trimmed(), server);
                if (!m_own && ShowMessageBox(question, ox::Confirmation, ox::YesNo, q7::BtnNo, 0, false) != q7::BtnYes)
                    return false;
                // The program's own database, made at an earlier start, is gone with all it held:
                // said before an empty one takes its place.
                if (m_own && server.isEmpty() && MadeBefore(Q7CDatabase.DatabaseName)) {
                    TraceOut(QStringLiteral("Brak bazy danych programu <%1> utworzonej wcześniej").arg(Q7CDatabase.DatabaseName));
                    ShowMessageBox(LostOwnDatabaseText(Q7CDatabase.DatabaseName), ox::Warning, ox::Ok, q7::BtnOk, 0, false);
                }
                if (server.isEmpty())
                    CreateLocal(folder);
                else if (!CreateOnServer(folder.trimmed()))
                    return false;
                continue;
            }
            case fb::isc_login_code:
                // Told once; the same credentials would be refused again.
                InfoBox(QStringLiteral("Nieznana nazwa użytkownika lub złe hasło.\nZwróć się do administratora bazy danych w celu ustalenia parametrów logowania."));
                return false;
            default:
                openFailure();
                throw told(e);
            }
        }
    }

    int dbVersion = 0;
    try {
        StartMainTransaction();
        dbVersion = ReadDatabaseVersion();
        Q7CTransaction.Commit();
    } catch (const EQ7CAbort&) {
        if (Q7CTransaction.InTransaction())
            Q7CTransaction.Rollback();
        return false;
    } catch (...) {
        if (Q7CTransaction.InTransaction())
            Q7CTransaction.Rollback();
        throw;
    }

    while (dbVersion < programVersion) {
        const int n = dbVersion + 1;
        const QString script = QStringLiteral("Q7Ctrl%1.SQL").arg(n);
        if (!QFileInfo::exists(Macs.ScriptPath(script)))
            throw q7::Exception(QStringLiteral("Brak pliku konwersji bazy danych\n") + script);
        if (ShowMessageBoxFmt(QStringLiteral("Baza danych w wersji %d.%d nastąpi konwersja do\n wersji %d.%d - kontynować?"),
                              {qint64((n - 1) / 10), qint64((n - 1) % 10), qint64(n / 10), qint64(n % 10)},
                              ox::Confirmation, ox::YesNo, q7::BtnYes, 0, false) != q7::BtnYes)
            return false;
        try {
            RunScript(script);
        } catch (const q7::Exception& e) {
            throw q7::Exception(QStringLiteral("Niepowodzenie konwersji bazy danych skryptem <%1>; baza danych pozostaje w wersji %2.\n\r[%3]")
                                    .arg(script, VersionText(dbVersion), e.message()));
        }
        dbVersion = n;
    }
    if (dbVersion > programVersion)
        throw q7::Exception(QStringLiteral("Próba uruchomienia starszej wersji programu\n\rna bazie danych w wersji %1")
                                .arg(VersionText(dbVersion)));
    StartMainTransaction();
    if (m_own && server.isEmpty())
        RememberOwnDatabase(Q7CDatabase.DatabaseName);
    return true;
}

void TFQ7CDataSql::CreateLocal(const QString& folder)
{
    try {
        CreateDatabase(SqlUser(), SqlPassword());
    } catch (const q7::Exception& failure) {
        // Whatever stopped it (a folder without the right to write, a full disk at any step, a
        // script that fails), it is said in the program's words, once, the engine's own text
        // as the detail; the half-made file is gone.
        const auto* engine = dynamic_cast<const EIBError*>(&failure);
        if (engine && engine->Told())
            throw;
        const QString detail = engine ? engine->EngineMessage() : failure.message();
        TraceOut(QStringLiteral("Niepowodzenie utworzenia bazy danych <%1>: %2").arg(Q7CDatabase.DatabaseName, detail));
        ErrorBox(QStringLiteral("Niepowodzenie utworzenia bazy danych programu <%1>.\n\r"
                                "Program działa bez bazy danych - jej polecenia są niedostępne. Sprawdź, czy program "
                                "może zapisywać w folderze <%2> i czy na dysku jest miejsce, i uruchom program ponownie.\n\r[%3]")
                     .arg(Q7CDatabase.DatabaseName,
                          QDir::toNativeSeparators(folder.trimmed().isEmpty() ? QDir::currentPath() : folder.trimmed()), detail));
        EIBError told = engine ? *engine : EIBError(failure.message(), 0, 0);
        told.SetTold();
        throw told;
    }
}

bool TFQ7CDataSql::CreateOnServer(const QString& folder)
{
    m_fileCreated = false;
    try {
        CreateDatabase(SqlUser(), SqlPassword());
        return true;
    } catch (const q7::Exception& e) {
        const auto* engine = dynamic_cast<const EIBError*>(&e);
        const QString detail = engine ? engine->EngineMessage() : e.message();
        CloseQuietly();
        // Another program made the file first (both users were asked at once): its database
        // is attached to, never a second one made.
        if (!m_fileCreated) {
            try {
                Q7CDatabase.Open();
                Q7CDatabase.Close();
                TraceOut(QStringLiteral("Baza danych <%1> utworzona przez inny program").arg(Q7CDatabase.DatabaseName));
                return true;
            } catch (const EIBError&) {
                CloseQuietly();
            }
        }
        TraceOut(QStringLiteral("Niepowodzenie utworzenia bazy danych <%1>: %2").arg(Q7CDatabase.DatabaseName, detail));
        ErrorBox(QStringLiteral("Niepowodzenie utworzenia bazy danych programu w folderze <%1> na serwerze <%2>.\n\r"
                                "Program działa bez bazy danych - jej polecenia są niedostępne. Sprawdź, czy serwer baz danych działa "
                                "i może zapisywać w tym folderze, i uruchom program ponownie.\n\r[%3]")
                     .arg(folder, m_server, detail));
        return false;
    }
}

bool TFQ7CDataSql::AwaitOtherCreation()
{
    // A creation under way keeps its maker attached; a database nobody works on for a while
    // (the maker reattaches once, between making the file and filling it) was left half-made.
    bool told = false;
    for (int quiet = 0, i = 0; i < 2400; ++i) {
        if (q7db::OtherAttachments(Q7CDatabase) > 0) {
            quiet = 0;
            if (!told) {
                told = true;
                TraceOut(QStringLiteral("Oczekiwanie na utworzenie bazy danych <%1> przez inny program").arg(Q7CDatabase.DatabaseName));
                Step(TQ7CDbStep::AwaitCreation);
            }
        } else if (++quiet > 8) {
            return true;
        }
        QThread::msleep(250);
        if (!CreationIncomplete())
            return false;
    }
    return CreationIncomplete();
}

bool TFQ7CDataSql::CreationIncomplete()
{
    // On a server only the program's mark tells its own half-made database.
    const q7db::Creation creation = q7db::CreationOf(Q7CDatabase);
    return creation == q7db::Creation::Marked || (m_server.isEmpty() && creation == q7db::Creation::Empty);
}

void TFQ7CDataSql::NotTheProgramsDatabase() const
{
    TraceOut(QStringLiteral("Pusta baza danych <%1> bez znacznika programu").arg(Q7CDatabase.DatabaseName));
    ErrorBox(QStringLiteral("Baza danych <%1> nie jest bazą danych programu: jest pusta, a program jej nie tworzył (nie ma w niej "
                            "jego znacznika tworzenia). Program jej nie zmienia i działa bez bazy danych.\n\r"
                            "Sprawdź ustawienia \"Baza danych (serwer)\" i \"Folder bazy KATALOGI\" w konfiguracji programu "
                            "albo usuń tę bazę danych z serwera - przy następnym uruchomieniu program zaproponuje jej utworzenie.")
                 .arg(Q7CDatabase.DatabaseName));
}

void TFQ7CDataSql::CreateDatabase(const QString& user, const QString& password)
{
    WaitCursor wait;
    if (!m_server.isEmpty()) {
        // On a server the file cannot be renamed: the creation mark tells a half-made one.
        CreateDatabasePrim(user, password);
        return;
    }
    const QString finalName = Q7CDatabase.DatabaseName;
    const QString creationName = CreationName(finalName);
    if (QFileInfo::exists(creationName) && !QFile::remove(creationName))
        throw q7::Exception(QStringLiteral("Niepowodzenie usunięcia pliku <%1>").arg(creationName));
    Q7CDatabase.DatabaseName = creationName;
    try {
        CreateDatabasePrim(user, password);
        Step(TQ7CDbStep::PutInPlace);
        // The rename never replaces a file that is there.
        if (!QFile::rename(creationName, finalName))
            throw q7::Exception(QStringLiteral("Niepowodzenie zmiany nazwy pliku <%1> na <%2>").arg(creationName, finalName));
    } catch (const std::exception&) {
        CloseQuietly();
        QFile::remove(creationName);
        Q7CDatabase.DatabaseName = finalName;
        throw;
    }
    Q7CDatabase.DatabaseName = finalName;
}

void TFQ7CDataSql::CreateDatabasePrim(const QString& user, const QString& password)
{
    Step(TQ7CDbStep::CreateFile);
    // Marked from the start: a creation stopped anywhere later is known as one.
    q7db::CreateMarked(Q7CDatabase, user, password);
    m_fileCreated = true;
    SetConnectParams(user, password);
    const auto run = [&](const QString& sql) {
        StartMainTransaction();
        Q7CSql.SetSQL(sql);
        Q7CSql.ExecSQL();
        Q7CSql.SetSQL(QString());
        Q7CTransaction.Commit();
    };
    try {
        Q7CDatabase.Open();
        RunScript(kCreateScript);
        // Made only when the script also gave the database its version.
        StartMainTransaction();
        const bool versioned = ReadVersionDefault().has_value();
        Q7CTransaction.Commit();
        if (!versioned)
            throw q7::Exception(QStringLiteral("Skrypt <%1> nie nadał bazie danych wersji (domena VERSION).").arg(kCreateScript));
        run(QStringLiteral("DROP SEQUENCE ") + kCreationMark);
    } catch (const q7::Exception&) {
        // The half-made file goes, also when the new database could not even be attached (a
        // server without the WIN1250 module): the next start asks to create it again. (A
        // creation that is killed leaves the mark for that start.)
        try {
            if (Q7CTransaction.InTransaction())
                Q7CTransaction.Rollback();
        } catch (const q7::Exception&) {
        }
        Q7CSql.SetSQL(QString());
        Q7CQuery.SetSQL(QString());
        q7db::DropHalfMade(Q7CDatabase, user, password);
        throw;
    }
    Q7CDatabase.Close();
}

void TFQ7CDataSql::RunScript(const QString& fileName)
{
    q7db::RunScript(Macs, Q7CTransaction, Q7CSql, fileName, BeforeStatement);
}

// ---- Input look-up ---------------------------------------------------------------------------

bool TFQ7CDataSql::IsConnectionLoss(const EIBError& e)
{
    return e.ConnectionLost();
}

void TFQ7CDataSql::Reattach()
{
    Keeper.Reattach();
}

bool TFQ7CDataSql::GetRmsBySymbol(const TRmsCode& code, TQ7CRmsData& data)
{
    Keeper.ReattachIfLost();
    // Without the database nothing can be told about the code: a failure, never "not found"
    // (that would turn every input into an unknown one).
    if (!Q7CDatabase.Connected())
        throw q7::Exception(QStringLiteral("Brak połączenia z bazą danych programu - rejestr nakładów jest niedostępny."));
    try {
        RefreshMainTransaction();
        TFbStoredProc& p = Proc(QStringLiteral("RMS_GETBYSYMBOL"));
        p.ClearParams();
        p.SetParam(QStringLiteral("RMS_TYPE"), TFbParam::Integer(code.Kind));
        p.SetParam(QStringLiteral("RMS_ETO"), TFbParam::String(code.Code.trimmed()));
        p.SetParam(QStringLiteral("RMS_PFX"), TFbParam::Integer(code.Number));
        p.ExecProc();
        if (p.ParamByName(QStringLiteral("RMS_ID")).IsNull()) {
            data.RmsId = 0;
            data.Key = code;
            data.Unit = 0;
            data.Name = QStringLiteral("####### Brak w bazie RMS");
            data.GroupName = QStringLiteral("####### Grupa nieznana");
            return false;
        }
        const int unit = p.ParamByName(QStringLiteral("RMS_UNIT")).AsInteger();
        if (unit < 0 || unit >= UnitCount)
            throw q7::ERangeError(QStringLiteral("Niepoprawny kod jednostki nakładu: %1").arg(unit));
        data.RmsId = p.ParamByName(QStringLiteral("RMS_ID")).AsInteger();
        data.Key = code;
        data.Unit = uint8_t(unit);
        data.GroupName = p.ParamByName(QStringLiteral("HAD_NAME")).AsString().trimmed();
        const QString details = p.ParamByName(QStringLiteral("RMS_DETAILS")).AsString().trimmed();
        data.Name = data.GroupName + QLatin1Char(' ');
        if (data.Name.startsWith(QLatin1Char('*')))
            data.Name = details;
        else
            data.Name += details;
        return true;
    } catch (const q7::Exception& e) {
        // A lost connection was told in its own words already.
        if (TQ7CDbKeeper::IsConnectionLoss(e))
            throw;
        RollbackRetainingQuietly(Q7CTransaction);
        throw q7::Exception(QStringLiteral("Niepowodzenie odczytu rejestru nakładów z bazy danych.\n\r[%1]").arg(e.message()));
    }
}

// ---- Catalogues of the SQL base --------------------------------------------------------------

int TFQ7CDataSql::FindKnrId(const QString& designation)
{
    return OnConnection([&] { return FindKnrIdPrim(designation); });
}

int TFQ7CDataSql::FindKnrIdPrim(const QString& designation)
{
    Q7CQuery.SetSQL(QStringLiteral("select KNR_ID, KNR_LINK from KNR where UPPER(KNR_SIGN) = ? order by KNR_DEF"));
    Q7CQuery.SetParam(0, TFbParam::String(designation.trimmed().toUpper()));
    QueryCloser closer{Q7CQuery};
    Q7CQuery.Open();
    if (Q7CQuery.Eof())
        return -1;
    return Q7CQuery.FieldByName(QStringLiteral("KNR_ID")).AsInteger() * 100 +
           Q7CQuery.FieldByName(QStringLiteral("KNR_LINK")).AsInteger();
}

int TFQ7CDataSql::GetKnrLevel(int catalogueKey, int nodeId, QString& xml)
{
    return OnConnection([&] { return GetKnrLevelPrim(catalogueKey, nodeId, xml); });
}

int TFQ7CDataSql::GetKnrLevelPrim(int catalogueKey, int nodeId, QString& xml)
{
    Q7CQuery.SetSQL(QStringLiteral(
        "select KNR.KNR_ID, KNR.KNR_SIGN, KNR.KNR_SYMBOL, TABX.*, "
        "(select count(*) from TAB TABY where TABY.TAB_TABID = TABX.TAB_ID) as TAB_COUNT "
        "from TAB TABX left join KNR on TABX.TAB_KNRID = KNR_ID "
        "where (TABX.TAB_KNRID = ?) AND (TABX.TAB_TABID = ?) order by TABX.TAB_SYMBOL"));
    Q7CQuery.SetParam(0, TFbParam::Integer(catalogueKey));
    Q7CQuery.SetParam(1, TFbParam::Integer(nodeId));
    QString out = KnrXmlHeader() + QStringLiteral("<POZIOM>") + kBreak;
    {
        QueryCloser closer{Q7CQuery};
        for (Q7CQuery.Open(); !Q7CQuery.Eof(); Q7CQuery.Next()) {
            const auto f = [&](const char* name) { return Q7CQuery.FieldByName(QLatin1String(name)); };
            const bool list = f("TAB_TYPE").AsString().trimmed() == QLatin1String("0");
            out += QStringLiteral("<ELEMENT") + Attr("id", QString::number(f("TAB_ID").AsInteger())) +
                   Attr("typ", list ? QStringLiteral("SPIS") : QStringLiteral("POZYCJA")) +
                   Attr("dzieci", QString::number(f("TAB_COUNT").AsInteger())) + QLatin1Char('>') + kBreak;
            out += QStringLiteral("<TYTUL>") + Esc(f("TAB_TITLE").AsString()) + QStringLiteral("</TYTUL>") + kBreak;
            out += QStringLiteral("<PODSTAWA") + Attr("katalog", Esc(f("KNR_SIGN").AsString())) +
                   Attr("symbol", Esc(f("KNR_SYMBOL").AsString())) + Attr("tabela", Esc(f("TAB_SYMBOL").AsString())) +
                   QStringLiteral("></PODSTAWA>") + kBreak;
            out += QStringLiteral("</ELEMENT>") + kBreak;
        }
    }
    xml = out + QStringLiteral("</POZIOM>");
    return 0;
}

int TFQ7CDataSql::GetKnrPosBody(int positionId, QString& xml)
{
    return OnConnection([&] { return GetKnrPosBodyPrim(positionId, xml); });
}

int TFQ7CDataSql::GetKnrPosBodyPrim(int positionId, QString& xml)
{
    xml.clear();
    RefreshMainTransaction();
    QString out;
    {
        Q7CQuery.SetSQL(QStringLiteral(
            "select TAB_TITLE, KNR_SIGN, KNR_SYMBOL, TAB_SYMBOL, KNR_PFX, TAB_PFX, TAB_TYPE "
            "from TAB left join KNR on TAB_KNRID = KNR_ID where TAB_ID = ?"));
        Q7CQuery.SetParam(0, TFbParam::Integer(positionId));
        QueryCloser closer{Q7CQuery};
        Q7CQuery.Open();
        if (Q7CQuery.Eof())
            return -67;
        const auto f = [&](const char* name) { return Q7CQuery.FieldByName(QLatin1String(name)); };
        const bool position = f("TAB_TYPE").AsString().trimmed() == QLatin1String("5");
        out += QStringLiteral("<TYTUL>") + Esc(f("TAB_TITLE").AsString()) + QStringLiteral("</TYTUL>") + kBreak;
        out += QStringLiteral("<PODSTAWA") + Attr("katalog", Esc(f("KNR_SIGN").AsString())) +
               Attr("symbol", Esc(f("KNR_SYMBOL").AsString())) + Attr("tabela", Esc(f("TAB_SYMBOL").AsString())) +
               Attr("typ", position ? QStringLiteral("pozycja") : QStringLiteral("spis")) +
               QStringLiteral("></PODSTAWA>") + kBreak;
    }
    {
        Q7CQuery.SetSQL(QStringLiteral("select * from SUR where SUR_TABID = ? order by SUR_ID"));
        Q7CQuery.SetParam(0, TFbParam::Integer(positionId));
        QueryCloser closer{Q7CQuery};
        out += QStringLiteral("<TOBM>") + kBreak;
        for (Q7CQuery.Open(); !Q7CQuery.Eof(); Q7CQuery.Next()) {
            const auto f = [&](const char* name) { return Q7CQuery.FieldByName(QLatin1String(name)); };
            out += QStringLiteral("<OBM") + Attr("pytanie_kod", QStringLiteral("0")) +
                   Attr("pytanie", Esc(f("SUR_QUEST").AsString())) +
                   Attr("jm_kod", QString::number(f("SUR_UNIT").AsInteger())) +
                   Attr("normatyw", Num(f("SUR_QNT").AsFloat())) +
                   Attr("grupa", QString::number(f("SUR_GROUP").AsInteger())) + QStringLiteral("></OBM>") + kBreak;
        }
        out += QStringLiteral("</TOBM>") + kBreak;
    }
    {
        Q7CQuery.SetSQL(QStringLiteral(
            "select NAK.*, RMS_ETO, RMS_PFX, RMS_UNIT, RMS_FLAGS from NAK left join RMS on RMS_ID = NAK_RMSID "
            "where NAK_TABID = ? order by NAK_TYPE, NAK_POS"));
        Q7CQuery.SetParam(0, TFbParam::Integer(positionId));
        QueryCloser closer{Q7CQuery};
        out += QStringLiteral("<TNAK>") + kBreak;
        for (Q7CQuery.Open(); !Q7CQuery.Eof(); Q7CQuery.Next()) {
            const auto f = [&](const char* name) { return Q7CQuery.FieldByName(QLatin1String(name)); };
            const QString code = f("RMS_ETO").AsString().trimmed() + QLatin1Char('-') +
                                 QString::number(f("RMS_PFX").AsInteger());
            const int flags = f("RMS_FLAGS").AsInteger() | f("NAK_FLAGS").AsInteger();
            out += QStringLiteral("<NAK") + Attr("grupa", QString::number(f("NAK_GROUP").AsInteger())) +
                   Attr("typ", QString::number(f("NAK_TYPE").AsInteger())) + Attr("kod", XmlEscape(code)) +
                   Attr("norma", Num(f("NAK_NORM").AsFloat())) +
                   Attr("jm", QString::number(f("RMS_UNIT").AsInteger())) + Attr("flagi", QString::number(flags)) +
                   Attr("znak", QStringLiteral(" ")) + QStringLiteral("></NAK>") + kBreak;
        }
        out += QStringLiteral("</TNAK>") + kBreak;
    }
    {
        Q7CQuery.SetSQL(QStringLiteral("select * from VAR where VAR_TABID = ? order by VAR_TYPE, VAR_ID"));
        Q7CQuery.SetParam(0, TFbParam::Integer(positionId));
        QueryCloser closer{Q7CQuery};
        for (Q7CQuery.Open(); !Q7CQuery.Eof(); Q7CQuery.Next()) {
            const auto f = [&](const char* name) { return Q7CQuery.FieldByName(QLatin1String(name)); };
            QString element;
            switch (f("VAR_TYPE").AsInteger()) {
            case 0: element = QStringLiteral("NAKVAR"); break;
            case 1: element = QStringLiteral("NAKGRP"); break;
            case 10: element = QStringLiteral("NAKSEL"); break;
            case 20: element = QStringLiteral("NAKCHK"); break;
            default: throw q7::Exception(QStringLiteral("Wariant nakładów bez osbługi"));
            }
            out += QLatin1Char('<') + element + Attr("lista", Esc(f("VAR_LIST").AsString())) +
                   Attr("dodatek", Esc(f("VAR_TEXT").AsString())) + Attr("pytanie", Esc(f("VAR_NAME").AsString())) +
                   QStringLiteral("></") + element + QLatin1Char('>') + kBreak;
        }
    }
    xml = out;
    return 0;
}

int TFQ7CDataSql::GetKnrPos(int catalogueKey, int positionId, QString& xml, uint8_t& flag)
{
    return OnConnection([&] { return GetKnrPosPrim(catalogueKey, positionId, xml, flag); });
}

int TFQ7CDataSql::GetKnrPosPrim(int catalogueKey, int positionId, QString& xml, uint8_t& flag)
{
    flag = 0;
    QString body;
    const int result = GetKnrPosBodyPrim(positionId, body);
    xml.clear();
    if (result == 0)
        xml = KnrXmlHeader() + QStringLiteral("<POZYCJA>") + kBreak + body + QStringLiteral("</POZYCJA>");
    return result;
}

// ---- Price lists ---------------------------------------------------------------------------------

int32_t TFQ7CDataSql::InsertPriceList(const QString& symbol, const QString& name)
{
    return OnConnection([&] { return InsertPriceListPrim(symbol, name); });
}

int32_t TFQ7CDataSql::InsertPriceListPrim(const QString& symbol, const QString& name)
{
    const QString duplicate = QStringLiteral("Jest już cennik o takim symbolu");
    const QString s = symbol.trimmed().toUpper();
    // A symbol the database keeps otherwise could also find another list.
    TFbTextWatch watch(TFbTextWatch::StoresAndLookUps);
    RefreshMainTransaction();
    {
        Q7CQuery.SetSQL(QStringLiteral("select CRG_ID from CRG where UPPER(TRIM(CRG_SYMBOL)) = ?"));
        Q7CQuery.SetParam(0, TFbParam::String(s));
        QueryCloser closer{Q7CQuery};
        Q7CQuery.Open();
        if (!Q7CQuery.Eof()) {
            RefuseChangedTexts(watch);
            throw q7::Exception(duplicate);
        }
    }
    try {
        Q7CSql.SetSQL(QStringLiteral("insert into CRG (CRG_SYMBOL, CRG_NAME) values (?, ?) returning CRG_ID"));
        Q7CSql.SetParam(0, TFbParam::String(s));
        Q7CSql.SetParam(1, TFbParam::String(name.trimmed().toUpper()));
        Q7CSql.ExecSQL();
        const int32_t id = Q7CSql.Field(0).AsInteger();
        RefuseChangedTexts(watch);
        Q7CTransaction.CommitRetaining();
        return id;
    } catch (const EFbTextsChanged&) {
        RollbackRetainingQuietly(Q7CTransaction);
        throw;
    } catch (const EIBError& e) {
        RollbackRetainingQuietly(Q7CTransaction);
        // Another user made the same symbol between the check and the insert: the unique
        // index refuses the second one.
        if ((e.HasCode(fb::isc_unique_code) || e.HasCode(fb::isc_no_dup_code)) &&
            e.EngineMessage().contains(QLatin1String("CRG_SYMBOL_UPPER")))
            throw q7::Exception(duplicate);
        throw;
    }
}
