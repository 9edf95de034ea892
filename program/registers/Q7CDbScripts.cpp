/*
 * Runs creation scripts and judges from the system tables whether the making of a database was
 * finished. CreateMarked puts a marker sequence into the new database, and as long as it is there
 * CreationOf answers Marked, whatever else exists. The yes-or-no checks are built on that answer.
 * For a database that refuses the normal attachment, the same question goes through a second
 * attachment without lc_ctype.
 */
#include "Q7CDbScripts.h"

#include <OxBoxes.h>

namespace q7db {

QString CreationMark() { return QStringLiteral("Q7C_CREATION_INCOMPLETE"); }

void RunScript(TFQ7CMacs& macs, TFbTransaction& transaction, TFbQuery& sql, const QString& fileName,
               const std::function<void(const QStringList&)>& before)
{
    macs.OpenScript(fileName);
    QStringList statement;
    while (macs.ReadStatement(statement)) {
        if (before)
            before(statement);
        // A transaction already active is used as it stands, so the commit after the first
        // statement also commits what was pending in it.
        if (!transaction.InTransaction())
            transaction.StartTransaction();
        try {
            sql.SetSQL(statement.join(QLatin1Char('\n')));
            sql.ExecSQL();
            sql.SetSQL(QString());
        } catch (const q7::Exception&) {
            sql.SetSQL(QString());
            transaction.Commit();
            ShowMessageBox(QStringLiteral("SQL Error: ") + statement.join(QLatin1Char('\n')), ox::Plain, ox::Ok, 0, 0, false);
            throw;
        }
        // Committed before the next statement is read, so that later statements can use the
        // objects just made. A script stopped part way therefore keeps all it did up to there.
        transaction.Commit();
    }
}

std::optional<QByteArray> ReadVersionDefault(TFbQuery& q)
{
    q.SetSQL(QStringLiteral("SELECT RDB$DEFAULT_VALUE FROM RDB$FIELDS WHERE RDB$FIELD_NAME = ?"));
    q.SetParam(0, TFbParam::String(QStringLiteral("VERSION")));
    // Closes the query on both returns and when Open throws; the returned bytes are copied out
    // before it runs.
    struct Closer {
        TFbQuery& q;
        ~Closer() { q.Close(); }
    } closer{q};
    q.Open();
    if (!q.Eof() && !q.Field(0).IsNull())
        return q.Field(0).bytes;
    return std::nullopt;
}

Creation CreationOf(TFbDatabase& db)
{
    TFbTransaction t(db);
    t.StartTransaction();
    TFbQuery q(db, t);
    // RDB$DATABASE holds a single row, so the three counts come back as one row and no Eof check
    // is needed.
    q.SetSQL(QStringLiteral(
        "select (select count(*) from RDB$GENERATORS where RDB$GENERATOR_NAME = ?), "
        "(select count(*) from RDB$FIELDS where RDB$FIELD_NAME = 'VERSION'), "
        "(select count(*) from RDB$RELATIONS where coalesce(RDB$SYSTEM_FLAG, 0) = 0) from RDB$DATABASE"));
    q.SetParam(0, TFbParam::String(CreationMark()));
    q.Open();
    const bool marked = q.Field(0).AsInteger() > 0;
    const bool versioned = q.Field(1).AsInteger() > 0;
    const bool empty = q.Field(2).AsInteger() == 0;
    q.Close();
    t.Commit();
    // The mark outranks the other counts: mark 1, VERSION 1, 40 tables is Marked; 0, 0, 0 is
    // Empty; 0, 0, 12 is Complete.
    if (marked)
        return Creation::Marked;
    // An old database without the version mark still has its tables.
    return !versioned && empty ? Creation::Empty : Creation::Complete;
}

bool CreationIncomplete(TFbDatabase& db)
{
    return CreationOf(db) != Creation::Complete;
}

namespace {

// The same database through an attachment that asks for no character set.
void AttachWithoutCharset(TFbDatabase& probe, const TFbDatabase& like)
{
    probe.DatabaseName = like.DatabaseName;
    probe.SQLDialect = like.SQLDialect;
    // The remaining parameters, the login among them, are taken over unchanged; the trim and the
    // ignored letter case also catch a line such as " LC_CTYPE=...".
    for (const QString& line : like.Params)
        if (!line.trimmed().startsWith(QLatin1String("lc_ctype"), Qt::CaseInsensitive))
            probe.Params.append(line);
    probe.Open();
}

}

void CreateMarked(TFbDatabase& db, const QString& user, const QString& password)
{
    db.CreateDatabase(user, password, QStringLiteral("WIN1250"), {QStringLiteral("CREATE SEQUENCE ") + CreationMark()});
}

void DropHalfMade(TFbDatabase& db, const QString& user, const QString& password)
{
    // Tries the open attachment first; if there is none, or its drop fails, a fresh one is made
    // from the user and password. Failures of both tries are swallowed, so the caller's own error
    // stays the one reported, and the database may still exist on return.
    try {
        if (db.Connected()) {
            db.DropDatabase();
            return;
        }
    } catch (const q7::Exception&) {
        db.Close();
    }
    try {
        TFbDatabase probe;
        TFbDatabase like;
        like.DatabaseName = db.DatabaseName;
        like.SQLDialect = db.SQLDialect;
        like.Params = {QStringLiteral("user_name=") + user.trimmed(), QStringLiteral("password=") + password.trimmed()};
        AttachWithoutCharset(probe, like);
        probe.DropDatabase();
    } catch (const q7::Exception&) {
    }
}

std::optional<Creation> CreationOfRefused(const TFbDatabase& db)
{
    try {
        TFbDatabase probe;
        AttachWithoutCharset(probe, db);
        const Creation creation = CreationOf(probe);
        probe.Close();
        return creation;
    } catch (const q7::Exception&) {
        // No value means the state could not be found out, which differs from every Creation
        // answer.
        return std::nullopt;
    }
}

bool RefusedButIncomplete(const TFbDatabase& db)
{
    const std::optional<Creation> creation = CreationOfRefused(db);
    // An unknown state counts as not incomplete, so a database that cannot be examined is never
    // reported as half made.
    return creation && *creation != Creation::Complete;
}

int OtherAttachments(TFbDatabase& db)
{
    // A transaction of its own: the monitoring tables are a snapshot per transaction.
    TFbTransaction t(db);
    t.StartTransaction();
    TFbQuery q(db, t);
    // Leaves out this attachment and the engine's own system ones; 0 means nobody else was seen at
    // that moment.
    q.SetSQL(QStringLiteral("select count(*) from MON$ATTACHMENTS where MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
                            "and coalesce(MON$SYSTEM_FLAG, 0) = 0"));
    q.Open();
    const int n = q.Field(0).AsInteger();
    q.Close();
    t.Commit();
    return n;
}

QString DatabaseName(const QString& server, const QString& folder, const QString& fileName)
{
    const QString s = server.trimmed();
    // With "srv", "/data" and "a.fdb" the result is "srv:/data/a.fdb"; without a server,
    // "/data/a.fdb". An empty folder becomes "/" here, so with a server it names the root,
    // "srv:/a.fdb".
    auto withSlash = [](const QString& f) { return f.endsWith(QLatin1Char('/')) ? f : f + QLatin1Char('/'); };
    if (!s.isEmpty())
        return s + QLatin1Char(':') + withSlash(folder) + fileName;
    if (!folder.isEmpty())
        return withSlash(folder) + fileName;
    return fileName;
}

}
