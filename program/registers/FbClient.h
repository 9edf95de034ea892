#pragma once
// A thin layer over the Firebird C API: connection, transaction, statement with bound
// parameters, stored procedure. Every value travels as a bound parameter; texts cross as
// Windows-1250 bytes (the connection's character set). Errors keep Firebird's status code.
#include <q7/currency.h>
#include <q7/exception.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace fb {

// Firebird status codes the program reacts to.
enum : int32_t {
    isc_io_error_code = 335544344,      // database file missing or not openable
    isc_unavailable_code = 335544375,   // server unavailable
    isc_login_code = 335544472,         // user name or password refused
    isc_network_code = 335544721,       // network request failed
    isc_already_opened_code = 335545107,   // the file is held by another engine instance
    isc_unique_code = 335544665,        // duplicate value of a unique key
    isc_no_dup_code = 335544349         // duplicate value of a unique index
};

}

// A database failure: its message and Firebird's first status code. A refusal of the data
// (a duplicate, a missing or too long value, a broken link, an exception of a procedure) is
// told in the program's words; other failures keep Firebird's text. EngineMessage() is
// always Firebird's own text.
class EIBError : public q7::Exception {
public:
    EIBError(QString message, int32_t ibErrorCode, int32_t sqlCode)
        : q7::Exception(message), m_code(ibErrorCode), m_sqlCode(sqlCode), m_engine(std::move(message)) {}
    // From a status vector of the client.
    static EIBError FromStatus(const intptr_t* status);
    // A failure of the database's file found by the program itself (the engine said nothing):
    // the file error code, the system's error number, the message as the engine's text too.
    static EIBError OfFile(const QString& message, int32_t osError);
    int32_t IBErrorCode() const { return m_code; }
    int32_t SQLCode() const { return m_sqlCode; }
    const QString& EngineMessage() const { return m_engine; }
    // Every status code of the vector, in order.
    const QList<int32_t>& Codes() const { return m_codes; }
    bool HasCode(int32_t code) const { return m_codes.contains(code); }
    // The operating system's error number the failure carries, 0 when none.
    int32_t OsError() const { return m_osError; }
    // The connection is gone: a network failure, a server shut down or killed, an attachment
    // the server ended.
    bool ConnectionLost() const;
    // The failure was shown to the user already, in the program's own words: whoever catches
    // it further up only stops what it was doing.
    bool Told() const { return m_told; }
    void SetTold() { m_told = true; }

private:
    int32_t m_code;
    int32_t m_sqlCode;
    QString m_engine;
    QList<int32_t> m_codes;
    int32_t m_osError = 0;
    bool m_told = false;
};

class TFbTransaction;

class TFbDatabase {
public:
    TFbDatabase();
    ~TFbDatabase();
    TFbDatabase(const TFbDatabase&) = delete;
    TFbDatabase& operator=(const TFbDatabase&) = delete;

    // "host:path" goes to a server; a path alone opens the file in-process.
    QString DatabaseName;
    // "name=value" lines: user_name, password, lc_ctype.
    QStringList Params;
    int SQLDialect = 3;
    // Whether a database made by CreateDatabase writes through to the disk on every commit
    // (the safe default; throw-away test databases turn it off).
    bool ForcedWrites = true;

    bool Connected() const;
    void Open();
    // Detaches; a transaction still open on it is rolled back first.
    void Close();
    // Creates the file at DatabaseName with the owner and default character set; leaves the
    // connection closed. The statements (ASCII) run first, each committed, on the attachment
    // that made the file, which uses no character set: what they make is there from the first
    // moment anybody else can attach, also on a server that lacks the character set's module
    // (which then makes the file but refuses attachments that ask for that set). When one of
    // them fails the file is dropped again.
    void CreateDatabase(const QString& user, const QString& password, const QString& charset,
                        const QStringList& statements = {});

    // Removes the database file of the open connection (a half-made database).
    void DropDatabase();

    // Closes, as Close() does, every database this thread attached and still holds: for an end
    // of the program that bypasses their owners (an exit() called inside a library). One that
    // another thread is attaching or closing at that moment is left to it. Failures are passed
    // over. Returns how many were closed.
    static int CloseAllOfThisThread();

    unsigned int* Handle();
    // Counts the attachments made: a statement prepared on an earlier one is gone with it.
    uint64_t Attachment() const { return m_attachment; }

    // What the owner does about a lost connection (a server stopped or killed, a network gone);
    // none by default. Told of a failure of a statement or transaction on this database that
    // shows the connection gone, it gives the attachment up (GiveUpAfterLoss) and answers the
    // message the failure is raised with instead of the engine's (which stays its detail).
    std::function<QString(const EIBError&)> OnConnectionLost;
    // Asked when a transaction is to start while the database is closed: attaches anew when
    // the owner gave the attachment up after a loss, or leaves by exception.
    std::function<void()> OnReattach;
    // Closes a dead attachment: its transactions are forgotten, nothing is told.
    void GiveUpAfterLoss();
    // A failure of a statement or transaction on this database leaves by EIBError (a lost
    // connection through OnConnectionLost first; a failure of the database's file in the
    // program's words, FileFailureText).
    void Checked(const intptr_t* status);
    // The message of a failure to read or write the file of the open database: what happened
    // and what to do, the engine's text as detail.
    QString FileFailureText(const EIBError& e) const;
    // A database of this machine whose file went while attached (removed, moved, another file
    // put in its place): the engine works on in the file it holds open, which is gone with
    // everything written to it when the program ends. Each action on it (a transaction begun
    // or committed, a statement run) is refused with EIBError (the file error code) saying so,
    // until the file is back under its name. A database on a server is not looked at.
    void CheckFile() const;
    QString FileGoneText() const;

private:
    friend class TFbTransaction;
    void Register(TFbTransaction* t);
    void Unregister(TFbTransaction* t);
    // The handle (0: detached) and its owner, this thread while attached.
    void SetAttached(unsigned int handle);
    // Held while the database attaches or detaches; the handle changes only under it, and the
    // handle and the owner only under the lock of the list of databases too.
    std::recursive_mutex m_attaching;
    unsigned int m_handle = 0;   // isc_db_handle
    uint64_t m_attachment = 0;
    std::thread::id m_owner;     // the thread that attached it; none while detached
    bool m_givingUp = false;
    std::vector<TFbTransaction*> m_transactions;
    // The file of an attached database of this machine: its absolute name and identity.
    struct FileId {
        QByteArray path;   // empty: not a file of this machine
        uint64_t device = 0;
        uint64_t inode = 0;
    } m_file;
    void NoteFile();
};

class TFbTransaction {
public:
    explicit TFbTransaction(TFbDatabase& db);
    ~TFbTransaction();
    TFbTransaction(const TFbTransaction&) = delete;
    TFbTransaction& operator=(const TFbTransaction&) = delete;

    TFbDatabase& Database() const { return m_db; }
    bool InTransaction() const;
    // read_committed, rec_version, nowait.
    void StartTransaction();
    void Commit();
    void CommitRetaining();
    void Rollback();
    void RollbackRetaining();
    // Commit-retaining when active, else start: lets a look-up see other transactions' work.
    void Refresh();

    unsigned int* Handle();

private:
    friend class TFbDatabase;
    // Ends the transaction with one of the client's calls (ISC_STATUS*, isc_tr_handle*).
    void End(intptr_t (*call)(intptr_t*, unsigned int*));

    TFbDatabase& m_db;
    unsigned int m_handle = 0;   // isc_tr_handle
};

// One value of a row or an output parameter.
class TFbValue {
public:
    enum Kind { Null, Int, Float, Text, Bytes };
    Kind kind = Null;
    int64_t i = 0;
    int scale = 0;
    double d = 0;
    QByteArray bytes;   // texts in Windows-1250; blobs as they are

    bool IsNull() const { return kind == Null; }
    // Null reads as 0 and as an empty text.
    int64_t AsInt64() const;
    int32_t AsInteger() const { return int32_t(AsInt64()); }
    double AsFloat() const;
    QString AsString() const;
    std::optional<q7::Currency> AsCurrency() const;
};

// A text given to the database that its columns keep otherwise: they hold Windows-1250, where
// a character outside the code page becomes "?".
struct TFbChangedText {
    QString Given;
    QString Kept;
    bool operator==(const TFbChangedText&) const = default;
    // None when the database keeps the text as it is.
    static std::optional<TFbChangedText> Of(const QString& text);
};

// While it lives, notes on its thread the texts the statements run there give the database and
// that it keeps otherwise, each once (letter case ignored), in the order met: the way a text
// reaches the database opens one around one action of the user's (a dialog's OK, an import)
// and tells the user before it commits. A watch inside another takes the texts while it lives.
class TFbTextWatch {
public:
    enum Kind {
        Stores,             // statements run by ExecSQL and ExecProc
        StoresAndLookUps,   // selects too: what is stored depends on what they find
        RefuseStores        // ExecSQL runs no statement that holds such a text: EFbTextsChanged
    };
    explicit TFbTextWatch(Kind kind = Stores);
    ~TFbTextWatch();
    TFbTextWatch(const TFbTextWatch&) = delete;
    TFbTextWatch& operator=(const TFbTextWatch&) = delete;

    const QList<TFbChangedText>& Changed() const { return m_changed; }
    bool IsEmpty() const { return m_changed.isEmpty(); }

private:
    friend class TFbQuery;
    Kind m_kind;
    TFbTextWatch* m_outer;
    QList<TFbChangedText> m_changed;
    QList<bool> m_lookedUp;   // beside each: met in look-ups only so far
};

// A store refused because the database would keep texts of it otherwise than given: the
// message names them (the refusal of a dialog).
class EFbTextsChanged : public q7::Exception {
public:
    explicit EFbTextsChanged(QList<TFbChangedText> texts);
    const QList<TFbChangedText>& Texts() const { return m_texts; }

private:
    QList<TFbChangedText> m_texts;
};

// A parameter value to bind: null unless set.
class TFbParam {
public:
    TFbParam() = default;
    static TFbParam Integer(int64_t v) { TFbParam p; p.m_kind = TFbValue::Int; p.m_i = v; return p; }
    static TFbParam Float(double v) { TFbParam p; p.m_kind = TFbValue::Float; p.m_d = v; return p; }
    static TFbParam String(const QString& v);
    static TFbParam Currency(q7::Currency v) { TFbParam p; p.m_kind = TFbValue::Int; p.m_i = v.raw(); p.m_scale = -4; return p; }
    static TFbParam Currency(const std::optional<q7::Currency>& v) { return v ? Currency(*v) : TFbParam(); }
    bool IsNull() const { return m_kind == TFbValue::Null; }

private:
    friend struct TFbParamAccess;
    friend class TFbQuery;
    TFbValue::Kind m_kind = TFbValue::Null;
    int64_t m_i = 0;
    int m_scale = 0;
    double m_d = 0;
    QByteArray m_text;
    QString m_given;       // a text the bytes keep otherwise (else empty)
};

// A statement on a connection and transaction. SQL with "?" markers; values only through
// parameters. A select opens a cursor read by Next(); other statements run on ExecSQL().
class TFbQuery {
public:
    TFbQuery(TFbDatabase& db, TFbTransaction& tr);
    ~TFbQuery();
    TFbQuery(const TFbQuery&) = delete;
    TFbQuery& operator=(const TFbQuery&) = delete;

    // Closes and unprepares; the next run prepares the new text.
    void SetSQL(const QString& sql);
    const QString& SQL() const { return m_sql; }
    void Prepare();
    int ParamCount();
    void SetParam(int index, const TFbParam& value);
    // Runs a select and moves to its first row (Eof when there is none).
    void Open();
    bool Eof() const { return m_eof; }
    void Next();
    void Close();
    bool IsOpen() const { return m_open; }
    // Runs a statement without a result set; an EXECUTE PROCEDURE fills the output row.
    void ExecSQL();

    int FieldCount() const;
    QString FieldName(int index) const;
    // -1 when absent (names compared without regard to case).
    int FieldIndex(const QString& name) const;
    // q7::Exception when there is no such column.
    const TFbValue& FieldByName(const QString& name) const;
    const TFbValue& Field(int index) const;

private:
    struct Impl;
    // Tells the thread's text watch of the texts this run gives that the database keeps
    // otherwise; a refusing watch stops a store here, before it runs.
    void WatchTexts(bool store);
    void Fetch();
    void ReadRow();
    // Forgets a statement of an earlier attachment (it went with that attachment).
    void DropStale();
    TFbDatabase& m_db;
    TFbTransaction& m_tr;
    QString m_sql;
    bool m_prepared = false;
    bool m_open = false;
    bool m_eof = true;
    std::unique_ptr<Impl> d;
};

// The kind of a procedure's input, as the database declares it.
enum class TFbParamType { Text, Integer, Numeric, Float, Other };

// A stored procedure: inputs set by name, outputs read by name. Its parameters are read
// from the database on first use, so the statement text holds nothing but the procedure's
// own name.
class TFbStoredProc {
public:
    TFbStoredProc(TFbDatabase& db, TFbTransaction& tr, const QString& name);

    const QString& StoredProcName() const { return m_name; }
    QStringList InputNames();
    QStringList OutputNames();
    // The inputs' kinds, in the order of InputNames (callers holding texts convert by them).
    QList<TFbParamType> InputTypes();
    // Every input becomes null again.
    void ClearParams();
    // q7::Exception for a name the procedure does not take.
    void SetParam(const QString& name, const TFbParam& value);
    void ExecProc();
    // Null before a run; q7::Exception for a name the procedure does not give.
    const TFbValue& ParamByName(const QString& name) const;

private:
    void Prepare();
    TFbDatabase& m_db;
    TFbTransaction& m_tr;
    QString m_name;
    QStringList m_inputs, m_outputs;
    QList<TFbParamType> m_inputTypes;
    std::vector<TFbParam> m_values;
    std::vector<TFbValue> m_results;
    bool m_prepared = false;
};
