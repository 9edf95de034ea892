#include "dbtestenv.h"

#include <testenv.h>

#include <q7/codec.h>
#include <q7/prompts.h>

#include <QDir>
#include <QFile>

namespace dbtest {

void PrepareEngine()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const QString lock = q7test::freshDir(QStringLiteral("fb-lock"));
    const QString tmp = q7test::freshDir(QStringLiteral("fb-tmp"));
    qputenv("FIREBIRD_LOCK", QFile::encodeName(lock));
    qputenv("FIREBIRD_TMP", QFile::encodeName(tmp));
}

QString ShippedScripts() { return QStringLiteral(Q7_SQL_DIR); }

void WriteScript(const QString& folder, const QString& name, const QString& text)
{
    QFile f(QDir(folder).filePath(name));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw q7::Exception(QStringLiteral("cannot write ") + f.fileName());
    f.write(q7::toCp1250(text));
}

QString TinySchema(int version)
{
    QString s;
    if (version >= 0)
        s += QStringLiteral("CREATE DOMAIN VERSION AS INTEGER DEFAULT %1;;\r\n").arg(version);
    s += QStringLiteral("CREATE TABLE MARK (M INTEGER);;\r\n");
    return s;
}

std::unique_ptr<TFQ7CDataSql> OpenShippedDatabase(const QString& folderName)
{
    PrepareEngine();
    q7::ScriptedPromptsGuard prompts;
    prompts->answers = {q7::BtnYes};
    auto sql = std::make_unique<TFQ7CDataSql>();
    sql->Q7CDatabase.ForcedWrites = false;
    sql->Macs.ScriptFolder = ShippedScripts();
    if (!sql->OpenDatabase(q7test::freshDir(folderName)))
        return nullptr;
    return sql;
}

void Exec(TFQ7CDataSql& sql, const QString& text, const QList<TFbParam>& params)
{
    sql.RefreshMainTransaction();
    TFbQuery q(sql.Q7CDatabase, sql.Q7CTransaction);
    q.SetSQL(text);
    for (int i = 0; i < params.size(); ++i)
        q.SetParam(i, params[i]);
    q.ExecSQL();
    sql.Q7CTransaction.CommitRetaining();
}

int QueryInt(TFbDatabase& db, const QString& text, const QList<TFbParam>& params)
{
    TFbTransaction t(db);
    t.StartTransaction();
    TFbQuery q(db, t);
    q.SetSQL(text);
    for (int i = 0; i < params.size(); ++i)
        q.SetParam(i, params[i]);
    q.Open();
    const int r = q.Eof() ? -1 : q.Field(0).AsInteger();
    q.Close();
    t.Commit();
    return r;
}

}
