/*
 * Talks to Firebird through its C API: attaches databases, runs transactions, statements and
 * stored procedures, and turns failures into exceptions. A caller opens a database, starts a
 * transaction on it, gives a query its text and parameters, and then either walks the rows or just
 * executes; stored procedures run on top of such a query. Errors of running statements pass
 * through TFbDatabase::Checked, which can report a lost connection and words file failures for the
 * user. Two things tie the objects together: the database's list of its transactions, rolled back
 * before it detaches, and its attachment number, by which queries notice that their statement
 * handle has died. Texts travel as CP1250, and those the code page cannot hold are reported to the
 * watch of the current thread.
 */
#include "FbClient.h"

#include "Q7CDbTexts.h"

#include <Oxutil.h>
#include <q7/codec.h>
#include <q7/numtext.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <ibase.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>

#include <sys/stat.h>

// The address of m_handle goes straight to the API, so a handle of another size would make the
// library read or write the wrong bytes.
static_assert(sizeof(isc_db_handle) == sizeof(unsigned int), "handles are held as unsigned int");

namespace {

// fb_interpret moves p on by one message per call and returns 0 at the end, so the loop gathers
// one line per message while status itself stays as it was.
QString StatusText(const ISC_STATUS* status)
{
    QString text;
    char buffer[1024];
    const ISC_STATUS* p = status;
    while (fb_interpret(buffer, sizeof buffer, &p) > 0) {
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += q7::fromCp1250(QByteArray(buffer));
    }
    return text;
}

// The codes, texts and numbers of a status vector, in order.
struct StatusParts {
    // Errors only: the code of a warning is left out.
    QList<int32_t> codes;
    QStringList texts;          // string arguments
    QList<int64_t> numbers;     // numeric arguments
    // Grows in step with texts, so one index serves both lists.
    QList<int32_t> textCodes;   // the status code each text belongs to
    int32_t osError = 0;
};

// Walks the vector cluster by cluster, a tag and its value taking two slots, a counted string
// three. For example gds, isc_foreign_key, string "FK_A", string "T" gives one code and two texts,
// both filed under isc_foreign_key.
StatusParts Parse(const ISC_STATUS* v)
{
    StatusParts parts;
    int32_t current = 0;
    for (int i = 0; i < ISC_STATUS_LENGTH - 1 && v[i] != isc_arg_end;) {
        const ISC_STATUS type = v[i];
        // A warning still becomes the current code, so that its texts are not filed under the
        // error before it.
        if (type == isc_arg_gds || type == isc_arg_warning) {
            current = int32_t(v[i + 1]);
            if (type == isc_arg_gds)
                parts.codes << current;
            i += 2;
        } else if (type == isc_arg_string || type == isc_arg_interpreted || type == isc_arg_sql_state) {
            // Interpreted texts and SQL states are stepped over; kept as texts, they would shift
            // the positions by which DataRefusal finds its arguments.
            if (type == isc_arg_string) {
                parts.texts << q7::fromCp1250(QByteArray(reinterpret_cast<const char*>(v[i + 1])));
                parts.textCodes << current;
            }
            i += 2;
        } else if (type == isc_arg_cstring) {
            // A counted string has its length in the slot before the pointer and need not end with
            // a zero.
            parts.texts << q7::fromCp1250(QByteArray(reinterpret_cast<const char*>(v[i + 2]), int(v[i + 1])));
            parts.textCodes << current;
            i += 3;
        } else if (type == isc_arg_number) {
            parts.numbers << int64_t(v[i + 1]);
            i += 2;
        } else if (type == isc_arg_unix || type == isc_arg_win32) {
            parts.osError = int32_t(v[i + 1]);
            i += 2;
        } else {
            i += 2;
        }
    }
    return parts;
}

// Takes out every double quote, inner ones too, so "T"."C" comes out as T.C.
QString Unquoted(QString s)
{
    s.remove(QLatin1Char('"'));
    return s.trimmed();
}

// The program's own words for a refusal of the data; empty for other failures.
QString DataRefusal(const StatusParts& p)
{
    // Gives the n-th text, from 0, filed under a code, or an empty string. n falls only on a
    // matching code, because && tests that first: with texts filed under A, B, A, textOf(A, 1)
    // passes over B and returns the third.
    const auto textOf = [&](int32_t code, int n = 0) {
        for (int i = 0; i < p.texts.size(); ++i)
            if (p.textCodes[i] == code && n-- == 0)
                return p.texts[i];
        return QString();
    };
    // Comes first because an exception raised in the database brings its own message, which tells
    // the user more than the general wordings below.
    if (p.codes.contains(isc_except)) {
        // Exception number, its name, then its message.
        QStringList random;
        for (int i = 0; i < p.texts.size(); ++i)
            if (p.textCodes[i] == isc_random)
                random << p.texts[i];
        // With no text at all the result is empty, and FromStatus then keeps the engine's message.
        return random.isEmpty() ? QString() : random.size() >= 2 ? random[1].trimmed() : random[0].trimmed();
    }
    // The same duplicate can be reported as a broken constraint or as a unique index. The
    // constraint's text is preferred when both codes are present.
    if (p.codes.contains(isc_unique_key_violation) || p.codes.contains(isc_no_dup)) {
        const QString name = Unquoted(p.codes.contains(isc_unique_key_violation) ? textOf(isc_unique_key_violation)
                                                                                 : textOf(isc_no_dup));
        return QStringLiteral("Taki zapis już jest w bazie danych (powtórzona wartość klucza <%1>)").arg(name);
    }
    if (p.codes.contains(isc_foreign_key)) {
        // The first text under this code names the constraint, the second the table.
        const QString link = Unquoted(textOf(isc_foreign_key)), table = Unquoted(textOf(isc_foreign_key, 1));
        // The extra code tells the two directions apart: with it other rows still refer to this
        // one, without it the row referred to is missing.
        if (p.codes.contains(isc_foreign_key_references_present))
            return QStringLiteral("Zapisu nie można usunąć ani zmienić: używają go inne dane (powiązanie <%1> tabeli <%2>)").arg(link, table);
        return QStringLiteral("Brak zapisu, do którego odwołują się dane (powiązanie <%1> tabeli <%2>)").arg(link, table);
    }
    if (p.codes.contains(isc_check_constraint))
        return QStringLiteral("Niedozwolona wartość (warunek <%1> tabeli <%2>)")
            .arg(Unquoted(textOf(isc_check_constraint)), Unquoted(textOf(isc_check_constraint, 1)));
    // Both codes carry the column as first text and the offending value as second. The engine
    // writes a missing value as *** null ***, which separates a required field left empty from a
    // wrong value.
    for (const int32_t code : {int32_t(isc_not_valid_for), int32_t(isc_not_valid)}) {
        if (!p.codes.contains(code))
            continue;
        const QString column = Unquoted(textOf(code));
        if (textOf(code, 1).contains(QLatin1String("*** null ***")))
            return QStringLiteral("Brak wymaganej wartości <%1>").arg(column);
        return QStringLiteral("Niedozwolona wartość <%1>").arg(column);
    }
    if (p.codes.contains(isc_string_truncation)) {
        // Counted from the end, since earlier messages may have added numbers of their own: with
        // numbers ending in 10, 14 the allowed length is 10 and the given one 14.
        if (p.codes.contains(isc_trunc_limits) && p.numbers.size() >= 2)
            return QStringLiteral("Za długi tekst: dozwolona długość %1, podano %2").arg(p.numbers[p.numbers.size() - 2]).arg(p.numbers.back());
        return QStringLiteral("Za długi tekst");
    }
    if (p.codes.contains(isc_lock_conflict) || p.codes.contains(isc_update_conflict) || p.codes.contains(isc_deadlock))
        return QStringLiteral("Te dane zmienia właśnie inny użytkownik; spróbuj ponownie za chwilę");
    return QString();
}

} // namespace

// Builds the error from the engine's text and codes, then puts the program's wording over it where
// DataRefusal has one.
EIBError EIBError::FromStatus(const intptr_t* status)
{
    const StatusParts parts = Parse(status);
    const QString engine = StatusText(status);
    // The code is taken only if the vector opens with an error cluster, whose tag is 1; otherwise
    // it is 0.
    const int32_t code = (status[0] == 1) ? int32_t(status[1]) : 0;
    EIBError e(engine, code, int32_t(isc_sqlcode(status)));
    // The assignment through the base class replaces only the q7::Exception part, so what EIBError
    // itself holds, codes included, survives the new wording.
    const QString refusal = DataRefusal(parts);
    if (!refusal.isEmpty())
        static_cast<q7::Exception&>(e) = q7::Exception(refusal);
    e.m_codes = parts.codes;
    e.m_osError = parts.osError;
    return e;
}

// Makes an I/O error without a status vector, for failures the program finds before the engine
// does. The I/O code goes into m_codes as well, where FromStatus would have put it; osError 0
// means there is no system error to tell.
EIBError EIBError::OfFile(const QString& message, int32_t osError)
{
    EIBError e(message, fb::isc_io_error_code, -902);
    e.m_codes = {fb::isc_io_error_code};
    e.m_osError = osError;
    return e;
}

// A true answer makes TFbDatabase::Checked call OnConnectionLost, so adding a code here turns that
// failure from a statement error into a lost connection.
bool EIBError::ConnectionLost() const
{
    // Network failures, a server shut down or killed, an attachment the server ended.
    for (const int32_t code : {335544721, 335544726, 335544727, 335544741, 335544648, 335544528, 335544856, 335544375})
        if (HasCode(code))
            return true;
    return false;
}

namespace {

[[noreturn]] void Raise(const ISC_STATUS* status)
{
    throw EIBError::FromStatus(status);
}

// The plain check, used where an attachment is made or ended: unlike TFbDatabase::Checked it does
// not call OnConnectionLost. A successful call also leaves 1 in the first slot, so the second
// decides.
void Check(const ISC_STATUS* status)
{
    if (status[0] == 1 && status[1] != 0)
        Raise(status);
}

// Appends tag, length and bytes; the length is a single byte, hence the limit of 255. The value
// "abc" becomes the tag, 3, a, b, c.
void AddDpbText(QByteArray& dpb, char tag, const QByteArray& value)
{
    if (value.size() > 255)
        throw q7::Exception(QStringLiteral("Zbyt długi parametr połączenia z bazą danych"));
    dpb.append(tag);
    dpb.append(char(value.size()));
    dpb.append(value);
}

// Writes four bytes, lowest first, whatever the byte order of the machine: 3 becomes the tag, 4,
// 3, 0, 0, 0.
void AddDpbInt(QByteArray& dpb, char tag, int32_t value)
{
    dpb.append(tag);
    dpb.append(char(4));
    for (int i = 0; i < 4; ++i)
        dpb.append(char((uint32_t(value) >> (8 * i)) & 0xFF));
}

// File names use the encoding of the file system, not the CP1250 of the other texts.
QByteArray FileNameBytes(const QString& name) { return QFile::encodeName(name); }

// Gives 1 for n of 0 or less. n must not exceed 18, as 10^19 does not fit in int64_t.
int64_t Pow10(int n)
{
    int64_t r = 1;
    while (n-- > 0)
        r *= 10;
    return r;
}

// Days from 30 December 1899 to the Firebird date origin (17 November 1858) is -15018.
constexpr int kDateShift = 15018;

// Every database object of the process, for CloseAllOfThisThread. Never freed: exit handlers
// may still ask. Re-entrant: a database closed by CloseAllOfThisThread, which holds it, takes it
// again to note that it is detached.
struct DatabaseList {
    std::recursive_mutex mutex;
    std::vector<TFbDatabase*> list;
};

DatabaseList& Databases()
{
    // Made on the first call, so a database constructed during static initialisation finds the
    // list ready.
    static auto* databases = new DatabaseList;
    return *databases;
}

} // namespace

// ---- TFbDatabase -------------------------------------------------------------------------

TFbDatabase::TFbDatabase()
{
    DatabaseList& all = Databases();
    std::lock_guard lock(all.mutex);
    all.list.push_back(this);
}

// Closes while still in the list, and lets no exception out of the destructor. Transactions hold a
// reference to the database and call Unregister on it when they end, so they must be destroyed
// first.
TFbDatabase::~TFbDatabase()
{
    try {
        Close();
    } catch (...) {
    }
    DatabaseList& all = Databases();
    std::lock_guard lock(all.mutex);
    std::erase(all.list, this);
}

// Returns how many databases were closed; one whose Close throws is not counted, and the walk goes
// on with the next.
int TFbDatabase::CloseAllOfThisThread()
{
    // The list's lock is held throughout: no database goes away meanwhile, none changes hands.
    DatabaseList& all = Databases();
    std::lock_guard lock(all.mutex);
    int closed = 0;
    for (TFbDatabase* db : all.list) {
        // A detached database has the empty thread id as owner, which matches no running thread.
        if (db->m_owner != std::this_thread::get_id())
            continue;
        // One that another thread attaches or closes right now is that thread's to finish
        // (waiting for it could wait for ever: it may wait for this list).
        std::unique_lock attaching(db->m_attaching, std::try_to_lock);
        if (!attaching.owns_lock() || db->m_handle == 0)
            continue;
        try {
            // Close locks m_attaching again on this same thread, so that mutex has to be
            // re-entrant like the list's.
            db->Close();
            ++closed;
        } catch (...) {
        }
    }
    return closed;
}

// Handle and owner change together under the list's lock, because CloseAllOfThisThread reads the
// owner of databases that other threads use. A handle of 0 clears the owner too.
void TFbDatabase::SetAttached(unsigned int handle)
{
    DatabaseList& all = Databases();
    std::lock_guard lock(all.mutex);
    m_handle = handle;
    m_owner = handle ? std::this_thread::get_id() : std::thread::id();
}

bool TFbDatabase::Connected() const { return m_handle != 0; }

unsigned int* TFbDatabase::Handle() { return &m_handle; }

// Keeps a plain pointer and owns nothing; Close and DropDatabase go through this list to roll back
// what is still running.
void TFbDatabase::Register(TFbTransaction* t) { m_transactions.push_back(t); }

void TFbDatabase::Unregister(TFbTransaction* t) { std::erase(m_transactions, t); }

// Does nothing when already attached. Otherwise it turns the name=value lines of Params into a
// parameter block and attaches; an unknown name throws before the server is asked.
void TFbDatabase::Open()
{
    std::lock_guard attaching(m_attaching);
    if (Connected())
        return;
    QByteArray dpb;
    dpb.append(char(isc_dpb_version1));
    for (const QString& line : Params) {
        // Only the first = divides the line, so password=a=b gives the password a=b. The name is
        // trimmed and lower-cased, the value is taken as it stands. Without any = the whole line
        // is the name and the value is empty; a blank line is skipped.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString name = line.left(eq).trimmed().toLower();
        const QByteArray value = q7::toCp1250(eq < 0 ? QString() : line.mid(eq + 1));
        if (name == QLatin1String("user_name"))
            AddDpbText(dpb, isc_dpb_user_name, value);
        else if (name == QLatin1String("password"))
            AddDpbText(dpb, isc_dpb_password, value);
        else if (name == QLatin1String("lc_ctype"))
            AddDpbText(dpb, isc_dpb_lc_ctype, value);
        else if (name == QLatin1String("sql_role_name"))
            AddDpbText(dpb, isc_dpb_sql_role_name, value);
        else if (!name.isEmpty())
            throw q7::Exception(QStringLiteral("Nieznany parametr połączenia z bazą danych <%1>").arg(name));
    }
    AddDpbInt(dpb, isc_dpb_sql_dialect, SQLDialect);
    ISC_STATUS_ARRAY status;
    // Kept in a local until Check has passed, so a failed attach leaves the object detached.
    isc_db_handle handle = 0;
    const QByteArray name = FileNameBytes(DatabaseName);
    isc_attach_database(status, short(name.size()), name.constData(), &handle, short(dpb.size()),
                        dpb.constData());
    Check(status);
    SetAttached(handle);
    // Handle values may come round again, this count does not: queries compare it to learn that
    // their statement belongs to an earlier attachment.
    ++m_attachment;
    NoteFile();
}

// Remembers which file, by device and inode, stands behind the name, so that CheckFile can later
// tell it from another file put under the same name.
void TFbDatabase::NoteFile()
{
    // Cleared first: every early return below then leaves an empty path, which switches CheckFile
    // off.
    m_file = FileId();
    // A name the engine opens as a file of this machine; "host:path" and aliases are no file here.
    const QFileInfo info(DatabaseName);
    // A colon counts only in a name that is not absolute: srv:/data/a.fdb is left alone,
    // /data/a:b.fdb is still a local file.
    if (!info.isAbsolute() && DatabaseName.contains(u':'))
        return;
    const QByteArray path = QFile::encodeName(info.absoluteFilePath());
    struct stat st;
    if (::stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    m_file.path = path;
    m_file.device = uint64_t(st.st_dev);
    m_file.inode = uint64_t(st.st_ino);
}

QString TFbDatabase::FileGoneText() const
{
    return QStringLiteral("Błąd odczytu lub zapisu pliku bazy danych <%1>: plik został usunięty, przeniesiony lub zastąpiony "
                          "innym, gdy program z niego korzystał; działanie na bazie danych nie zostało wykonane.\n\r"
                          "Zmiany zapisane w bazie danych teraz zostałyby utracone przy zamknięciu programu. Zamknij program i "
                          "przywróć plik bazy danych (na przykład odtwórz go z kopii zapasowej).")
        .arg(DatabaseName);
}

// Called before a transaction starts, before commits and before statements run. A file deleted
// while open lives on without its name until it is closed, so the engine could go on writing
// without an error and all of it would be lost at the end.
void TFbDatabase::CheckFile() const
{
    if (m_file.path.isEmpty() || !Connected())
        return;
    struct stat st;
    const bool there = ::stat(m_file.path.constData(), &st) == 0;
    // Read at once, before another call can change errno.
    const int error = there ? 0 : errno;
    if (there && uint64_t(st.st_dev) == m_file.device && uint64_t(st.st_ino) == m_file.inode)
        return;
    // Only a name that no longer leads to the file counts; a folder that cannot be looked at
    // (a mount gone away) is the engine's to find.
    if (!there && error != ENOENT && error != ENOTDIR)
        return;
    // Error 0 here means that the name exists but leads to a different file.
    throw EIBError::OfFile(FileGoneText(), there ? 0 : error);
}

// Rolls back running transactions, then detaches. Uncommitted work is lost; callers that want it
// must commit first.
void TFbDatabase::Close()
{
    std::lock_guard attaching(m_attaching);
    if (!Connected())
        return;
    for (TFbTransaction* t : m_transactions)
        if (t->InTransaction()) {
            try {
                t->Rollback();
            } catch (const EIBError&) {
                // A rollback that failed leaves a handle that dies with the attachment, so it is
                // dropped here and InTransaction turns false.
                t->m_handle = 0;
            }
        }
    ISC_STATUS_ARRAY status;
    // The library clears the handle it is given. Working on a copy leaves the change of m_handle
    // to SetAttached, which makes it under the list's lock.
    isc_db_handle handle = m_handle;
    isc_detach_database(status, &handle);
    SetAttached(0);   // a failed detach leaves nothing usable either
    m_file = FileId();
    // Checked last, so the object is already in its detached state if this throws.
    Check(status);
}

// Closes after a lost connection, ignoring further failures. While m_givingUp is set, Checked does
// not call OnConnectionLost, which the failing rollbacks in Close would otherwise set off again.
// The former value is put back so that nested calls work.
void TFbDatabase::GiveUpAfterLoss()
{
    const bool was = m_givingUp;
    m_givingUp = true;
    try {
        Close();
    } catch (const q7::Exception&) {
    }
    m_givingUp = was;
}

QString TFbDatabase::FileFailureText(const EIBError& e) const
{
    // The system error chooses the advice; any error outside the three named, 0 included, gets the
    // advice to look at the file itself.
    const int error = e.OsError();
    // A file size limit (ulimit -f) is no full disk: it holds for the process, room or not.
    const QString advice =
        error == EFBIG ? QStringLiteral("Zwiększ największy dozwolony rozmiar pliku (ulimit -f) i uruchom program ponownie.")
        : error == ENOSPC || error == EDQUOT
            ? QStringLiteral("Zwolnij miejsce na dysku i powtórz działanie.")
            : QStringLiteral("Plik bazy danych mógł zostać uszkodzony, obcięty lub usunięty przez inny program. Zamknij "
                             "program i sprawdź plik bazy danych; plik uszkodzony odtwórz z kopii zapasowej.");
    // All the pieces go in with one arg call, so a percent sign in the database name or the
    // engine's text is not taken for a place marker.
    return QStringLiteral("Błąd odczytu lub zapisu pliku bazy danych <%1>%2; działanie na bazie danych nie zostało wykonane.\n\r%3\n\r[%4]")
        .arg(DatabaseName, error != 0 ? QStringLiteral(": ") + FileErrorText(error) : QString(), advice, e.EngineMessage());
}

// Check for work on a live attachment: it returns on success and otherwise throws an EIBError,
// reworded where a handler or the file failure has something better to say.
void TFbDatabase::Checked(const intptr_t* status)
{
    if (status[0] != 1 || status[1] == 0)
        return;
    EIBError e = EIBError::FromStatus(status);
    // The handler's answer replaces the message; an empty answer keeps the one from FromStatus.
    if (OnConnectionLost && !m_givingUp && e.ConnectionLost()) {
        const QString told = OnConnectionLost(e);
        if (!told.isEmpty())
            static_cast<q7::Exception&>(e) = q7::Exception(told);
    } else if (e.HasCode(fb::isc_io_error_code)) {
        // The file went wrong under the open database (cut short, removed, a full disk): said in
        // the program's words for whatever window ran the statement, the engine's text as detail.
        static_cast<q7::Exception&>(e) = q7::Exception(FileFailureText(e));
    }
    // Thrown even when the handler has dealt with the loss: the caller has to learn that its own
    // call failed.
    throw e;
}

// Removes the database itself after rolling back running transactions as Close does. Without an
// attachment it returns and touches nothing.
void TFbDatabase::DropDatabase()
{
    std::lock_guard attaching(m_attaching);
    if (!Connected())
        return;
    for (TFbTransaction* t : m_transactions)
        if (t->InTransaction()) {
            try {
                t->Rollback();
            } catch (const EIBError&) {
                t->m_handle = 0;
            }
        }
    ISC_STATUS_ARRAY status;
    isc_db_handle handle = m_handle;
    isc_drop_database(status, &handle);
    SetAttached(0);
    Check(status);
}

// Creates the file and runs the statements over a handle of its own, then detaches. The object
// stays unattached, so Open must follow before the new database can be used.
void TFbDatabase::CreateDatabase(const QString& user, const QString& password, const QString& charset,
                                 const QStringList& statements)
{
    if (Connected())
        Close();
    QByteArray dpb;
    dpb.append(char(isc_dpb_version1));
    AddDpbText(dpb, isc_dpb_user_name, q7::toCp1250(user.trimmed()));
    AddDpbText(dpb, isc_dpb_password, q7::toCp1250(password.trimmed()));
    AddDpbText(dpb, isc_dpb_set_db_charset, charset.toLatin1());
    AddDpbInt(dpb, isc_dpb_sql_dialect, SQLDialect);
    // Written only to turn forced writes off; otherwise the engine's own default holds.
    if (!ForcedWrites)
        AddDpbInt(dpb, isc_dpb_force_write, 0);
    ISC_STATUS_ARRAY status;
    isc_db_handle handle = 0;
    const QByteArray name = FileNameBytes(DatabaseName);
    isc_create_database(status, short(name.size()), name.constData(), &handle, short(dpb.size()),
                        dpb.constData(), 0);
    Check(status);
    for (const QString& text : statements) {
        // Statements must keep to Latin-1, as other characters do not survive this conversion.
        const QByteArray sql = text.toLatin1();
        // Each statement gets its own transaction and is committed before the next, so that a
        // later one can use a table made by an earlier one.
        isc_tr_handle tr = 0;
        // Holds the first failure. The rollback and the drop report into status instead, so they
        // cannot overwrite the error thrown at the end.
        ISC_STATUS_ARRAY failed;
        isc_start_transaction(failed, &tr, 1, &handle, 0, nullptr);
        if (failed[0] == 1 && failed[1] == 0) {
            isc_dsql_execute_immediate(failed, &handle, &tr, 0, sql.constData(), static_cast<unsigned short>(SQLDialect), nullptr);
            if (failed[0] == 1 && failed[1] == 0)
                isc_commit_transaction(failed, &tr);
            else
                isc_rollback_transaction(status, &tr);
        }
        if (failed[0] == 1 && failed[1] != 0) {
            // The file is no database of the program: it goes again.
            isc_drop_database(status, &handle);
            Check(failed);
        }
    }
    isc_detach_database(status, &handle);
    Check(status);
}

// ---- TFbTransaction -----------------------------------------------------------------------

TFbTransaction::TFbTransaction(TFbDatabase& db) : m_db(db) { m_db.Register(this); }

// Work not committed by now is rolled back, as long as the database is still attached. Leaving the
// database's list happens in any case, or the list would keep a dangling pointer.
TFbTransaction::~TFbTransaction()
{
    if (InTransaction() && m_db.Connected()) {
        try {
            Rollback();
        } catch (...) {
        }
    }
    m_db.Unregister(this);
}

unsigned int* TFbTransaction::Handle() { return &m_handle; }

bool TFbTransaction::InTransaction() const { return m_handle != 0; }

void TFbTransaction::StartTransaction()
{
    if (InTransaction())
        throw q7::Exception(QStringLiteral("Transakcja jest już aktywna"));
    // A handler may attach the database again, and may start this same transaction while doing so,
    // hence the second look at InTransaction further down.
    if (!m_db.Connected() && m_db.OnReattach)
        m_db.OnReattach();
    if (!m_db.Connected())
        throw q7::Exception(QStringLiteral("Brak połączenia z bazą danych"));
    if (InTransaction())
        return;   // the new attachment started it
    m_db.CheckFile();
    // Reads see the newest committed version of a row. With nowait, a row held by another user
    // fails at once instead of blocking, and DataRefusal words that as a request to try again.
    static const char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                               isc_tpb_rec_version, isc_tpb_nowait};
    ISC_STATUS_ARRAY status;
    // m_handle is set only after success, so a failed start leaves InTransaction false.
    isc_tr_handle handle = 0;
    isc_start_transaction(status, &handle, 1, m_db.Handle(), short(sizeof tpb), tpb);
    m_db.Checked(status);
    m_handle = handle;
}

// The common way out for all four endings. The plain commit and rollback clear m_handle through
// the pointer, which makes InTransaction false; the retaining calls leave the transaction running.
// After a failed commit the handle is still set and the caller can roll back.
void TFbTransaction::End(intptr_t (*call)(intptr_t*, unsigned int*))
{
    if (!InTransaction())
        throw q7::Exception(QStringLiteral("Transakcja nie jest aktywna"));
    ISC_STATUS_ARRAY status;
    call(status, &m_handle);
    m_db.Checked(status);
}

void TFbTransaction::Commit()
{
    // Throws with the transaction still active if the file is gone, so the caller still has to
    // roll back.
    m_db.CheckFile();
    End(isc_commit_transaction);
}

void TFbTransaction::CommitRetaining()
{
    m_db.CheckFile();
    End(isc_commit_retaining);
}

// Does not call CheckFile, unlike the commits: there is nothing to save, and it has to work when
// the file is gone.
void TFbTransaction::Rollback()
{
    End(isc_rollback_transaction);
}

void TFbTransaction::RollbackRetaining()
{
    End(isc_rollback_retaining);
}

// Brings the transaction to a fresh point and leaves it active. This commits pending changes, so
// it is more than a re-read.
void TFbTransaction::Refresh()
{
    if (InTransaction())
        CommitRetaining();
    else
        StartTransaction();
}

// ---- TFbValue ----------------------------------------------------------------------------

int64_t TFbValue::AsInt64() const
{
    switch (kind) {
    case Int:
        // The value is i times 10^scale, rounded half away from zero. With i = -250 and scale -2,
        // p is 100, q is -2 and r is -50; twice 50 reaches 100, so the result is -3.
        if (scale < 0) {
            const int64_t p = Pow10(-scale);
            const int64_t q = i / p, r = i % p;
            return (2 * std::abs(r) >= p) ? q + (i < 0 ? -1 : 1) : q;
        }
        return i * Pow10(scale);
    // Rounds half away from zero as well, so whole numbers come out alike from Int and Float.
    case Float:
        return int64_t(std::llround(d));
    case Text:
        return q7::strToIntDef(AsString().trimmed(), 0);
    // Null and Bytes count as 0; use AsCurrency or the kind where a null must be told from zero.
    default:
        return 0;
    }
}

double TFbValue::AsFloat() const
{
    switch (kind) {
    case Int:
        // Divides by the power instead of multiplying by a fraction: 0.01 has no exact double, 100
        // has, so 1234 with scale -2 gives the double nearest to 12.34.
        return scale < 0 ? double(i) / double(Pow10(-scale)) : double(i * Pow10(scale));
    case Float:
        return d;
    case Text:
        return q7::strToFloatDef(AsString().trimmed(), 0);
    default:
        return 0;
    }
}

QString TFbValue::AsString() const
{
    switch (kind) {
    case Text:
    case Bytes:
        return q7::fromCp1250(bytes);
    case Int:
        // A scaled number goes by way of a double, which is exact to about 15 digits.
        return scale == 0 ? QString::number(i) : q7::floatToStr(AsFloat());
    case Float:
        return q7::floatToStr(d);
    default:
        return QString();
    }
}

// A raw Currency counts ten-thousandths. 1250 with scale -2 is multiplied by 10^2 to 125000, that
// is 12.5. With more than four decimals the rest is rounded by AsInt64: 1234567 with scale -6
// becomes 12346, that is 1.2346. A null gives no value rather than zero.
std::optional<q7::Currency> TFbValue::AsCurrency() const
{
    switch (kind) {
    case Null:
        return std::nullopt;
    case Int:
        if (scale <= -4)
            return q7::Currency::fromRaw(TFbValue{Int, i, scale + 4}.AsInt64());
        return q7::Currency::fromRaw(i * Pow10(scale + 4));
    default:
        return q7::Currency::fromDouble(AsFloat());
    }
}

// The bytes sent are CP1250. Only when the code page cannot hold the text is the original kept in
// m_given, which is how WatchTexts recognises a changed text.
TFbParam TFbParam::String(const QString& v)
{
    TFbParam p;
    p.m_kind = TFbValue::Text;
    p.m_text = q7::toCp1250(v);
    if (!q7::isCp1250Text(v))
        p.m_given = v;
    return p;
}

// ---- Texts the database keeps otherwise -----------------------------------------------------

namespace {

// The innermost watch of this thread; the outer ones hang on it through m_outer.
thread_local TFbTextWatch* CurrentWatch = nullptr;

}

// Gives nothing for a text the code page holds whole; otherwise the text beside what is left of it
// after a trip to CP1250 and back.
std::optional<TFbChangedText> TFbChangedText::Of(const QString& text)
{
    if (q7::isCp1250Text(text))
        return std::nullopt;
    return TFbChangedText{text, q7::fromCp1250(q7::toCp1250(text))};
}

// Puts itself in front of the current watch, and the destructor brings that one back. Watches must
// therefore end in reverse order on the thread that made them, as local objects do. Only the
// innermost is told of texts.
TFbTextWatch::TFbTextWatch(Kind kind) : m_kind(kind), m_outer(CurrentWatch)
{
    CurrentWatch = this;
}

TFbTextWatch::~TFbTextWatch()
{
    CurrentWatch = m_outer;
}

// The base is built before m_texts takes the list over, so the note still sees all the texts.
EFbTextsChanged::EFbTextsChanged(QList<TFbChangedText> texts)
    : q7::Exception(RefusedTextsNote(texts)), m_texts(std::move(texts))
{
}

// ---- TFbQuery ------------------------------------------------------------------------------

namespace {

// Room for an XSQLDA, which declares one column but is followed in memory by as many as are
// needed.
struct SqlDa {
    std::vector<char> storage;
    XSQLDA* da() { return reinterpret_cast<XSQLDA*>(storage.data()); }
    // Throws away the old contents and may move the storage, so pointers from da() must be fetched
    // again and the statement described anew. At least one column is kept, because the structure
    // cannot be smaller.
    void Resize(int n)
    {
        n = std::max(n, 1);
        storage.assign(XSQLDA_LENGTH(n), 0);
        da()->version = SQLDA_VERSION1;
        da()->sqln = short(n);
    }
};

} // namespace

struct TFbQuery::Impl {
    isc_stmt_handle stmt = 0;
    uint64_t attachment = 0;   // the database's attachment the statement belongs to
    int stmtType = 0;
    SqlDa in, out;
    // The output descriptor points into these buffers and into outInd from one Prepare to the
    // next, so neither may be resized in between.
    std::vector<std::vector<char>> outBufs;
    std::vector<short> outInd;
    std::vector<TFbParam> params;
    // Filled afresh from params before each execution, so params stay as the caller set them.
    std::vector<QByteArray> inBufs;
    std::vector<short> inInd;
    std::vector<TFbValue> row;
    QStringList names;
};

TFbQuery::TFbQuery(TFbDatabase& db, TFbTransaction& tr) : m_db(db), m_tr(tr), d(std::make_unique<Impl>()) {}

// Setting an empty text closes the cursor and frees the statement on the server.
TFbQuery::~TFbQuery()
{
    try {
        SetSQL(QString());
    } catch (...) {
    }
}

// A statement dies with its attachment, so its handle is only forgotten here, not freed: on the
// new attachment the same number could mean another statement. Text and parameters stay, which
// lets Prepare build the statement again. While the database is merely detached the count has not
// changed, hence the separate tests of Connected.
void TFbQuery::DropStale()
{
    if (d->stmt && d->attachment != m_db.Attachment()) {
        d->stmt = 0;
        m_prepared = false;
        m_open = false;
        m_eof = true;
    }
}

// Frees the old statement and its parameters, but sends nothing to the server; the new text is
// first looked at by Prepare.
void TFbQuery::SetSQL(const QString& sql)
{
    DropStale();
    Close();
    if (d->stmt) {
        ISC_STATUS_ARRAY status;
        if (m_db.Connected())
            isc_dsql_free_statement(status, &d->stmt, DSQL_drop);
        d->stmt = 0;
    }
    d->row.clear();
    d->names.clear();
    d->params.clear();
    m_prepared = false;
    m_sql = sql;
}

// Allocates the statement, prepares it, describes columns and parameters and ties the output
// buffers to the descriptor. Does nothing when that is already done. As ParamCount and SetParam
// call it too, an active transaction is needed even to set the first parameter.
void TFbQuery::Prepare()
{
    DropStale();
    if (m_prepared)
        return;
    if (!m_tr.InTransaction())
        throw q7::Exception(QStringLiteral("Transakcja nie jest aktywna"));
    ISC_STATUS_ARRAY status;
    d->stmt = 0;
    isc_dsql_allocate_statement(status, m_db.Handle(), &d->stmt);
    m_db.Checked(status);
    // Noted right after the allocation, so that DropStale can judge the handle whatever happens
    // next.
    d->attachment = m_db.Attachment();
    d->out.Resize(1);
    const QByteArray text = q7::toCp1250(m_sql);
    // Length 0 tells the library that the text ends with a zero byte.
    isc_dsql_prepare(status, m_tr.Handle(), &d->stmt, 0, text.constData(), short(m_db.SQLDialect),
                     d->out.da());
    if (status[0] == 1 && status[1]) {
        // Freeing reports into a vector of its own, or the error of the prepare would be lost
        // before Checked reads it.
        ISC_STATUS_ARRAY s2;
        isc_dsql_free_statement(s2, &d->stmt, DSQL_drop);
        d->stmt = 0;
        m_db.Checked(status);
    }
    // The first try has room for one column. For five, sqld comes back as 5 against sqln 1, so the
    // descriptor grows to five and is described again.
    if (d->out.da()->sqld > d->out.da()->sqln) {
        d->out.Resize(d->out.da()->sqld);
        isc_dsql_describe(status, &d->stmt, 1, d->out.da());
        m_db.Checked(status);
    }
    d->in.Resize(1);
    isc_dsql_describe_bind(status, &d->stmt, 1, d->in.da());
    m_db.Checked(status);
    if (d->in.da()->sqld > d->in.da()->sqln) {
        d->in.Resize(d->in.da()->sqld);
        isc_dsql_describe_bind(status, &d->stmt, 1, d->in.da());
        m_db.Checked(status);
    }
    const char item = isc_info_sql_stmt_type;
    char info[16] = {};
    isc_dsql_sql_info(status, &d->stmt, 1, &item, sizeof info, info);
    m_db.Checked(status);
    // The answer is the item, a two-byte length and then the value, low bytes first. Anything else
    // gives type 0, which Open refuses.
    d->stmtType = (info[0] == isc_info_sql_stmt_type) ? int(isc_vax_integer(info + 3, short(isc_vax_integer(info + 1, 2)))) : 0;

    // Output buffers.
    XSQLDA* out = d->out.da();
    const int outCount = out->sqld;
    d->names.clear();
    d->outBufs.assign(size_t(outCount), {});
    d->outInd.assign(size_t(outCount), 0);
    for (int i = 0; i < outCount; ++i) {
        XSQLVAR& v = out->sqlvar[i];
        const int type = v.sqltype & ~1;
        size_t size = size_t(v.sqllen);
        // A varying text is preceded by a two-byte length that sqllen does not count: 20 bytes of
        // text need 22.
        if (type == SQL_VARYING)
            size += 2;
        d->outBufs[size_t(i)].assign(std::max<size_t>(size, 8), 0);
        v.sqldata = d->outBufs[size_t(i)].data();
        v.sqlind = &d->outInd[size_t(i)];
        // The lowest bit of the type says that an indicator is present. It is set for each column,
        // since ReadRow looks at the indicator of each.
        v.sqltype = short(type | 1);
        d->names << QString::fromLatin1(v.aliasname, v.aliasname_length);
    }
    // Values set before a statement of an earlier attachment was prepared anew stay.
    std::vector<TFbParam> kept = std::move(d->params);
    d->params.assign(size_t(d->in.da()->sqld), TFbParam());
    // Values beyond the new count are dropped. SetSQL empties the list, so values do not pass from
    // one text to another.
    for (size_t i = 0; i < kept.size() && i < d->params.size(); ++i)
        d->params[i] = kept[i];
    d->row.assign(size_t(outCount), TFbValue());
    m_prepared = true;
}

int TFbQuery::ParamCount()
{
    Prepare();
    return int(d->params.size());
}

// Indexes run from 0. The value stays set for later executions until it is replaced or the text
// changes.
void TFbQuery::SetParam(int index, const TFbParam& value)
{
    Prepare();
    if (index < 0 || index >= int(d->params.size()))
        throw q7::ERangeError(QStringLiteral("Niepoprawny numer parametru zapytania: %1").arg(index));
    d->params[size_t(index)] = value;
}

namespace {

// Both lists get their full size before any address is taken, because growing them later would
// leave the descriptor with dangling pointers. params must hold at least sqld entries, which
// Prepare sees to.
void BindInputs(XSQLDA* in, const std::vector<TFbParam>& params, std::vector<QByteArray>& bufs,
                std::vector<short>& inds, auto kindOf)
{
    const int n = in->sqld;
    bufs.assign(size_t(n), QByteArray());
    inds.assign(size_t(n), 0);
    for (int i = 0; i < n; ++i) {
        XSQLVAR& v = in->sqlvar[i];
        kindOf(v, params[size_t(i)], bufs[size_t(i)], inds[size_t(i)]);
        // Taken after kindOf, which replaces the buffer.
        v.sqldata = bufs[size_t(i)].data();
        v.sqlind = &inds[size_t(i)];
    }
}

} // namespace

// Access to the private fields of a parameter for binding.
struct TFbParamAccess {
    static void Bind(XSQLVAR& v, const TFbParam& p, QByteArray& buf, short& ind);
};

// Reports the texts that CP1250 changes to the innermost watch, just before the statement runs.
// Look-ups interest only a StoresAndLookUps watch; a RefuseStores watch makes a store throw, so
// that nothing gets written.
void TFbQuery::WatchTexts(bool store)
{
    TFbTextWatch* watch = CurrentWatch;
    if (!watch || (!store && watch->m_kind != TFbTextWatch::StoresAndLookUps))
        return;
    QList<TFbChangedText> here;
    for (const TFbParam& p : d->params)
        if (!p.m_given.isEmpty())
            here << TFbChangedText{p.m_given, q7::fromCp1250(p.m_text)};
    if (here.isEmpty())
        return;
    if (store && watch->m_kind == TFbTextWatch::RefuseStores)
        throw EFbTextsChanged(here);
    for (const TFbChangedText& changed : here) {
        // A look-up binds its text upper-cased where the store binds it as given: one text,
        // named as stored.
        const auto same = std::find_if(watch->m_changed.begin(), watch->m_changed.end(), [&](const TFbChangedText& t) {
            return t.Given.compare(changed.Given, Qt::CaseInsensitive) == 0;
        });
        if (same == watch->m_changed.end()) {
            watch->m_changed << changed;
            // Runs parallel to m_changed, and both are appended together.
            watch->m_lookedUp << !store;
            continue;
        }
        const qsizetype i = same - watch->m_changed.begin();
        // The stored spelling wins over a looked-up one: after a look-up of "ΩA" and a store of
        // "Ωa" the entry reads "Ωa". A later look-up does not change it back.
        if (store && watch->m_lookedUp[i]) {
            watch->m_changed[i] = changed;
            watch->m_lookedUp[i] = false;
        }
    }
}

// Runs the select and fetches its first row at once, so Eof is already right on return and a loop
// can test it before reading.
void TFbQuery::Open()
{
    Close();
    Prepare();
    if (d->stmtType != isc_info_sql_stmt_select && d->stmtType != isc_info_sql_stmt_select_for_upd)
        throw q7::Exception(QStringLiteral("Polecenie nie zwraca wierszy:\n") + m_sql);
    // Not a repeat of the test in Prepare, which returns early for a prepared statement whose
    // transaction may have ended since.
    if (!m_tr.InTransaction())
        throw q7::Exception(QStringLiteral("Transakcja nie jest aktywna"));
    m_db.CheckFile();
    WatchTexts(false);
    BindInputs(d->in.da(), d->params, d->inBufs, d->inInd, TFbParamAccess::Bind);
    ISC_STATUS_ARRAY status;
    isc_dsql_execute(status, m_tr.Handle(), &d->stmt, 1, d->in.da()->sqld ? d->in.da() : nullptr);
    m_db.Checked(status);
    m_open = true;
    m_eof = false;
    Fetch();
}

void TFbQuery::Next()
{
    if (!m_open || m_eof)
        return;
    Fetch();
}

void TFbQuery::Fetch()
{
    // The cursor went with the old attachment. Reading on is refused, as the rows would have to be
    // selected again.
    if (d->attachment != m_db.Attachment())
        throw q7::Exception(QStringLiteral("Brak połączenia z bazą danych, na której otwarto zapytanie - dane trzeba odczytać ponownie"));
    ISC_STATUS_ARRAY status;
    const ISC_STATUS rc = isc_dsql_fetch(status, &d->stmt, 1, d->out.da());
    // 100 is the API's answer for no more rows. The row buffer is not touched, so Field still
    // gives earlier values after Eof.
    if (rc == 100) {
        m_eof = true;
        return;
    }
    m_db.Checked(status);
    ReadRow();
}

// Closes only the cursor. The statement stays prepared and can be opened again with other
// parameters.
void TFbQuery::Close()
{
    DropStale();
    if (m_open && d->stmt && m_db.Connected()) {
        ISC_STATUS_ARRAY status;
        // A cursor that a commit already closed answers an error here; there is nothing to undo.
        isc_dsql_free_statement(status, &d->stmt, DSQL_close);
    }
    m_open = false;
    m_eof = true;
}

void TFbQuery::ExecSQL()
{
    Close();
    Prepare();
    if (!m_tr.InTransaction())
        throw q7::Exception(QStringLiteral("Transakcja nie jest aktywna"));
    m_db.CheckFile();
    // Comes before the execution because it may throw to stop the store.
    WatchTexts(true);
    BindInputs(d->in.da(), d->params, d->inBufs, d->inInd, TFbParamAccess::Bind);
    ISC_STATUS_ARRAY status;
    XSQLDA* in = d->in.da()->sqld ? d->in.da() : nullptr;
    // Such a statement returns its single row with the execution itself, so there is no cursor and
    // nothing to fetch; the values can be read with Field right away.
    if (d->stmtType == isc_info_sql_stmt_exec_procedure && d->out.da()->sqld > 0) {
        isc_dsql_execute2(status, m_tr.Handle(), &d->stmt, 1, in, d->out.da());
        m_db.Checked(status);
        ReadRow();
    } else {
        isc_dsql_execute(status, m_tr.Handle(), &d->stmt, 1, in);
        m_db.Checked(status);
    }
}

// Describes the value to the server by its own type, not the column's, and leaves the conversion
// to the server. Only a null keeps the type found in the descriptor.
void TFbParamAccess::Bind(XSQLVAR& v, const TFbParam& p, QByteArray& buf, short& ind)
{
    const int declared = v.sqltype & ~1;
    const bool declaredText = declared == SQL_TEXT || declared == SQL_VARYING;
    switch (p.m_kind) {
    case TFbValue::Null:
        // Zeroed bytes with room for the length of a varying text; the indicator of -1 is what
        // makes it a null.
        buf = QByteArray(std::max<int>(v.sqllen + 2, 8), '\0');
        v.sqltype = short(declared | 1);
        ind = -1;
        return;
    case TFbValue::Int:
        buf = QByteArray(reinterpret_cast<const char*>(&p.m_i), 8);
        v.sqltype = SQL_INT64 | 1;
        v.sqllen = 8;
        // The number travels unscaled with its scale beside it: 1250 with -2 is 12.50.
        v.sqlscale = short(p.m_scale);
        v.sqlsubtype = 0;
        break;
    case TFbValue::Float:
        buf = QByteArray(reinterpret_cast<const char*>(&p.m_d), 8);
        v.sqltype = SQL_DOUBLE | 1;
        v.sqllen = 8;
        v.sqlscale = 0;
        v.sqlsubtype = 0;
        break;
    default:
        // sqllen is a short, so 32767 bytes is the most it can state.
        if (p.m_text.size() > 32767)
            throw q7::Exception(QStringLiteral("Zbyt długi tekst parametru zapytania"));
        buf = p.m_text;
        // One byte gives the descriptor something to point at, while sqllen stays 0: the server
        // gets an empty text, not a null.
        if (buf.isEmpty())
            buf = QByteArray(1, '\0');
        v.sqltype = SQL_TEXT | 1;
        v.sqllen = short(p.m_text.size());
        v.sqlscale = 0;
        // For a text parameter the subtype carries the character set and must stay; for other
        // types it would be misread.
        if (!declaredText)
            v.sqlsubtype = 0;
        break;
    }
    ind = 0;
}

// A value of the server's buffer, which need not be aligned for T.
template <typename T>
static T loadAs(const char* data)
{
    T x;
    std::memcpy(&x, data, sizeof x);
    return x;
}

// Turns the buffers filled by the last fetch or execution into the values of d->row, which Field
// then hands out.
void TFbQuery::ReadRow()
{
    XSQLDA* out = d->out.da();
    for (int i = 0; i < out->sqld; ++i) {
        XSQLVAR& v = out->sqlvar[i];
        TFbValue& value = d->row[size_t(i)];
        value = TFbValue();
        // A negative indicator marks a null, and the value stays as newly constructed.
        if (*v.sqlind < 0)
            continue;
        const char* data = v.sqldata;
        switch (v.sqltype & ~1) {
        case SQL_TEXT:
            value.kind = TFbValue::Text;
            // Fixed-length text comes padded with blanks to its full length and is kept so;
            // callers trim where it matters, as TFbStoredProc::Prepare does.
            value.bytes = QByteArray(data, v.sqllen);
            break;
        case SQL_VARYING:
            value.kind = TFbValue::Text;
            // The first two bytes hold the length, the text follows.
            value.bytes = QByteArray(data + 2, loadAs<int16_t>(data));
            break;
        case SQL_SHORT:
            value.kind = TFbValue::Int;
            value.i = loadAs<int16_t>(data);
            value.scale = v.sqlscale;
            break;
        case SQL_LONG:
            value.kind = TFbValue::Int;
            value.i = loadAs<int32_t>(data);
            value.scale = v.sqlscale;
            break;
        case SQL_INT64:
            value.kind = TFbValue::Int;
            value.i = loadAs<int64_t>(data);
            value.scale = v.sqlscale;
            break;
        case SQL_BOOLEAN:
            value.kind = TFbValue::Int;
            value.i = *reinterpret_cast<const unsigned char*>(data);
            break;
        case SQL_FLOAT:
            value.kind = TFbValue::Float;
            value.d = loadAs<float>(data);
            break;
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            value.kind = TFbValue::Float;
            value.d = loadAs<double>(data);
            break;
        case SQL_TYPE_DATE:
            value.kind = TFbValue::Float;
            // The server counts days from 17 November 1858. 1 January 1900 arrives as 15020 and
            // becomes 2.
            value.d = double(loadAs<ISC_DATE>(data) - kDateShift);
            break;
        case SQL_TIMESTAMP: {
            const auto x = loadAs<ISC_TIMESTAMP>(data);
            value.kind = TFbValue::Float;
            // Time comes in ten-thousandths of a second, 864000000 to a day, and is added as a
            // fraction: noon is 432000000, or 0.5.
            value.d = double(x.timestamp_date - kDateShift) + double(x.timestamp_time) / 864000000.0;
            break;
        }
        case SQL_TYPE_TIME:
            value.kind = TFbValue::Float;
            value.d = double(loadAs<ISC_TIME>(data)) / 864000000.0;
            break;
        // The row holds only the blob's id. The contents are read here, while the transaction that
        // selected the row is still there to open it.
        case SQL_BLOB: {
            ISC_QUAD id;
            std::memcpy(&id, data, sizeof id);
            ISC_STATUS_ARRAY status;
            isc_blob_handle blob = 0;
            isc_open_blob2(status, m_db.Handle(), m_tr.Handle(), &blob, &id, 0, nullptr);
            m_db.Checked(status);
            QByteArray bytes;
            char segment[8192];
            for (;;) {
                unsigned short got = 0;
                const ISC_STATUS rc = isc_get_segment(status, &blob, &got, sizeof segment, segment);
                // isc_segment is no failure: the segment was longer than the buffer, and the next
                // call delivers more of it.
                if (rc == 0 || status[1] == isc_segment) {
                    bytes.append(segment, got);
                    continue;
                }
                if (status[1] == isc_segstr_eof)
                    break;
                // Closing uses its own vector, so that Checked still sees the error of the read.
                ISC_STATUS_ARRAY s2;
                isc_close_blob(s2, &blob);
                m_db.Checked(status);
            }
            isc_close_blob(status, &blob);
            // Subtype 1 is text; any other subtype is handed on as plain bytes.
            value.kind = v.sqlsubtype == 1 ? TFbValue::Text : TFbValue::Bytes;
            value.bytes = bytes;
            break;
        }
        default:
            throw q7::Exception(QStringLiteral("Nieobsługiwany typ kolumny <%1>").arg(d->names.value(i)));
        }
    }
}

int TFbQuery::FieldCount() const { return int(d->row.size()); }

QString TFbQuery::FieldName(int index) const { return d->names.value(index); }

// Compares without regard to case. Of several columns with the same name the first is found; -1
// means none.
int TFbQuery::FieldIndex(const QString& name) const
{
    for (int i = 0; i < d->names.size(); ++i)
        if (d->names[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// The reference shows the current row only, as the next fetch overwrites the value in place; copy
// it to keep it.
const TFbValue& TFbQuery::Field(int index) const
{
    if (index < 0 || index >= int(d->row.size()))
        throw q7::ERangeError(QStringLiteral("Niepoprawny numer kolumny: %1").arg(index));
    return d->row[size_t(index)];
}

const TFbValue& TFbQuery::FieldByName(const QString& name) const
{
    const int i = FieldIndex(name);
    if (i < 0)
        throw q7::Exception(QStringLiteral("Brak kolumny <%1>").arg(name));
    return d->row[size_t(i)];
}

// ---- TFbStoredProc -------------------------------------------------------------------------

TFbStoredProc::TFbStoredProc(TFbDatabase& db, TFbTransaction& tr, const QString& name)
    : m_db(db), m_tr(tr), m_name(name.trimmed().toUpper())
{
    // The name is pasted into the EXECUTE PROCEDURE text, where no parameter can stand, so only a
    // plain identifier is let through. It is upper-cased because Firebird stores unquoted names
    // that way.
    static const QRegularExpression identifier(QStringLiteral("^[A-Z][A-Z0-9_$]*$"));
    if (!identifier.match(m_name).hasMatch())
        throw q7::Exception(QStringLiteral("Niepoprawna nazwa procedury <%1>").arg(name));
}

// Asks the system tables for the procedure's parameters once per object; a procedure altered later
// is not looked at again.
void TFbStoredProc::Prepare()
{
    if (m_prepared)
        return;
    TFbQuery q(m_db, m_tr);
    q.SetSQL(QStringLiteral("select count(*) from RDB$PROCEDURES where RDB$PROCEDURE_NAME = ?"));
    q.SetParam(0, TFbParam::String(m_name));
    q.Open();
    // Asked separately, because a procedure without parameters also gives no rows in the next
    // query.
    const bool exists = !q.Eof() && q.Field(0).AsInteger() > 0;
    q.Close();
    if (!exists)
        throw q7::Exception(QStringLiteral("Brak procedury <%1> w bazie danych").arg(m_name));
    // The order matters: within inputs and outputs the names come in declared order, so their
    // positions match the marks and the result columns in ExecProc.
    q.SetSQL(QStringLiteral("select P.RDB$PARAMETER_NAME, P.RDB$PARAMETER_TYPE, F.RDB$FIELD_TYPE, F.RDB$FIELD_SCALE "
                            "from RDB$PROCEDURE_PARAMETERS P left join RDB$FIELDS F on F.RDB$FIELD_NAME = P.RDB$FIELD_SOURCE "
                            "where P.RDB$PROCEDURE_NAME = ? order by P.RDB$PARAMETER_TYPE, P.RDB$PARAMETER_NUMBER"));
    q.SetParam(0, TFbParam::String(m_name));
    m_inputs.clear();
    m_outputs.clear();
    m_inputTypes.clear();
    for (q.Open(); !q.Eof(); q.Next()) {
        const QString name = q.Field(0).AsString().trimmed();
        // 0 marks an input, anything else an output.
        if (q.Field(1).AsInteger() != 0) {
            m_outputs << name;
            continue;
        }
        m_inputs << name;
        const int type = q.Field(2).AsInteger();
        const int scale = q.Field(3).AsInteger();
        // Types not listed below stay Other. An integer type with a negative scale holds decimals
        // and counts as Numeric.
        TFbParamType kind = TFbParamType::Other;
        if (type == 14 || type == 37 || type == 40)
            kind = TFbParamType::Text;
        else if (type == 7 || type == 8 || type == 16)
            kind = scale < 0 ? TFbParamType::Numeric : TFbParamType::Integer;
        else if (type == 10 || type == 27)
            kind = TFbParamType::Float;
        m_inputTypes << kind;
    }
    q.Close();
    m_values.assign(size_t(m_inputs.size()), TFbParam());
    m_results.assign(size_t(m_outputs.size()), TFbValue());
    // Set last, so that after a failure the next call starts over with cleared lists.
    m_prepared = true;
}

QStringList TFbStoredProc::InputNames()
{
    Prepare();
    return m_inputs;
}

QList<TFbParamType> TFbStoredProc::InputTypes()
{
    Prepare();
    return m_inputTypes;
}

QStringList TFbStoredProc::OutputNames()
{
    Prepare();
    return m_outputs;
}

void TFbStoredProc::ClearParams()
{
    Prepare();
    m_values.assign(size_t(m_inputs.size()), TFbParam());
}

// Finds the input by name without regard to case. The value is kept for later calls of ExecProc
// until ClearParams.
void TFbStoredProc::SetParam(const QString& name, const TFbParam& value)
{
    Prepare();
    const qsizetype i = m_inputs.indexOf(name.trimmed(), Qt::CaseInsensitive);
    if (i < 0)
        throw q7::Exception(QStringLiteral("Procedura <%1> nie ma parametru <%2>").arg(m_name, name));
    m_values[size_t(i)] = value;
}

// Builds the call with one mark per input, as in NAME(?, ?, ?) for three, binds the values by
// position and keeps the returned row. It needs an active transaction and leaves the commit to the
// caller.
void TFbStoredProc::ExecProc()
{
    Prepare();
    QString sql = QStringLiteral("EXECUTE PROCEDURE ") + m_name;
    if (!m_inputs.isEmpty()) {
        QStringList marks;
        for (qsizetype i = 0; i < m_inputs.size(); ++i)
            marks << QStringLiteral("?");
        sql += QLatin1Char('(') + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    TFbQuery q(m_db, m_tr);
    q.SetSQL(sql);
    for (size_t i = 0; i < m_values.size(); ++i)
        q.SetParam(int(i), m_values[i]);
    // Emptied before the call, so a failed one does not leave the results of the call before.
    m_results.assign(size_t(m_outputs.size()), TFbValue());
    q.ExecSQL();
    for (int i = 0; i < q.FieldCount() && i < int(m_results.size()); ++i)
        m_results[size_t(i)] = q.Field(i);
}

// Reads a result of the last ExecProc. It does not call Prepare, so before the first preparation
// no name is known and it throws.
const TFbValue& TFbStoredProc::ParamByName(const QString& name) const
{
    const qsizetype i = m_outputs.indexOf(name.trimmed(), Qt::CaseInsensitive);
    if (i < 0)
        throw q7::Exception(QStringLiteral("Procedura <%1> nie zwraca parametru <%2>").arg(m_name, name));
    return m_results[size_t(i)];
}
