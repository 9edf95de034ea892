/*
 * Moves single rows of the register tables between the database and plain records. The loaders go
 * through ReadRow, which runs the shared GlobalQuery and hands the open row to a lambda that fills
 * the record. The savers and DeleteRecord pass their statements as a lambda to Write, which owns
 * the commit and the rollback, so the lambdas do neither. Both paths refresh the transaction first
 * and use the module's shared query objects, so one operation must finish before the next begins.
 */
#include "GlbRecords.h"

#include "GlbData.h"

#include <Q7CDbTexts.h>

#include <QStringList>
#include <cmath>
#include <functional>

namespace {

// Blank text is stored as null, other text without its outer spaces.
TFbParam S(const QString& s) { return s.trimmed().isEmpty() ? TFbParam() : TFbParam::String(s.trimmed()); }
// Two places, as the columns keep them.
TFbParam D2(double v) { return TFbParam::Currency(q7::Currency::fromRaw(std::llround(v * 100.0) * 100)); }

// Runs work in the module's transaction: committed retaining, or rolled back retaining and
// passed on. A dialog's text the database would keep otherwise is refused (EFbTextsChanged).
template <typename F>
auto Write(TFGlbData& glb, F work)
{
    // Settles whatever was pending in the transaction, so that a rollback below undoes the work of
    // this call alone.
    glb.RefreshTransaction();
    // The watch must exist before work sets its parameters, and the check comes before the commit,
    // so a refused text takes the rollback path like any other error.
    TFbTextWatch watch;
    try {
        auto r = work();
        RefuseChangedTexts(watch);
        glb.GlobalTransaction.CommitRetaining();
        return r;
    } catch (...) {
        // A q7::Exception during the clean-up, for instance on a lost connection, is swallowed so
        // that the caller gets the error that stopped the work.
        try {
            glb.GlobalSql.SetSQL(QString());
            if (glb.GlobalTransaction.InTransaction())
                glb.GlobalTransaction.RollbackRetaining();
        } catch (const q7::Exception&) {
        }
        throw;
    }
}

// The row of the table with that id, handed to read; false when there is none.
void ReadRow(TFGlbData& glb, const QString& table, int id, const std::function<void(TFbQuery&)>& read)
{
    // Throws when no row has the id. The query is closed on every way out, also when read itself
    // throws, because GlobalQuery is shared with other code.
    glb.RefreshTransaction();
    TFbQuery& q = glb.GlobalQuery;
    // A table name cannot be a bound parameter, so it is put into the text, where both marks take
    // it: KST gives "select * from KST where KST_ID = ?".
    q.SetSQL(QStringLiteral("select * from %1 where %1_ID = ?").arg(table));
    q.SetParam(0, TFbParam::Integer(id));
    try {
        q.Open();
        if (q.Eof())
            throw q7::Exception(QStringLiteral("Niepowodzenie odczytu danych z tabeli ") + table);
        read(q);
    } catch (...) {
        q.Close();
        throw;
    }
    q.Close();
}

QString T(TFbQuery& q, const char* f) { return q.FieldByName(QLatin1String(f)).AsString().trimmed(); }

} // namespace

namespace glbrec {

TGlbZusRecord LoadZus(TFGlbData& glb, int id)
{
    TGlbZusRecord r;
    ReadRow(glb, QStringLiteral("ZUS"), id, [&](TFbQuery& q) {
        r.Year = T(q, "ZUS_YEAR");
        // The month is kept as two digits, so "03" reads as 3; text that is no number would give
        // 0.
        r.Month = T(q, "ZUS_MONTH").toInt();
        r.Eme = q.FieldByName(QStringLiteral("ZUS_EME")).AsFloat();
        r.Ren = q.FieldByName(QStringLiteral("ZUS_REN")).AsFloat();
        r.Cho = q.FieldByName(QStringLiteral("ZUS_CHO")).AsFloat();
        r.Wyp = q.FieldByName(QStringLiteral("ZUS_WYP")).AsFloat();
        r.Zdr = q.FieldByName(QStringLiteral("ZUS_ZDR")).AsFloat();
        r.ZdrX = q.FieldByName(QStringLiteral("ZUS_ZDRX")).AsFloat();
        // A null base is shown as zero.
        r.BaseS = q.FieldByName(QStringLiteral("ZUS_BASES")).AsCurrency().value_or(q7::Currency());
        r.BaseZ = q.FieldByName(QStringLiteral("ZUS_BASEZ")).AsCurrency().value_or(q7::Currency());
    });
    return r;
}

TGlbKstRecord LoadKst(TFGlbData& glb, int id)
{
    TGlbKstRecord r;
    ReadRow(glb, QStringLiteral("KST"), id, [&](TFbQuery& q) {
        r.Symbol = T(q, "KST_SYMBOL");
        r.Name = T(q, "KST_NAME");
        r.Rate = q.FieldByName(QStringLiteral("KST_RATE")).AsFloat();
    });
    return r;
}

TGlbUsRecord LoadUs(TFGlbData& glb, int id)
{
    TGlbUsRecord r;
    ReadRow(glb, QStringLiteral("US"), id, [&](TFbQuery& q) {
        // Filled by position: the order here must follow the fields of TGlbUsRecord. All twelve
        // are strings, so the compiler would not notice a swap.
        r = {T(q, "US_NAME"), T(q, "US_ADRES"), T(q, "US_KOD"), T(q, "US_CITY"), T(q, "US_WOJEWODZTWO"), T(q, "US_PHONE"),
             T(q, "US_CIT"), T(q, "US_PIT"), T(q, "US_VAT"), T(q, "US_BANK"), T(q, "US_ADD_NAME"), T(q, "US_ADD_CITY")};
    });
    return r;
}

TGlbKrRecord LoadKr(TFGlbData& glb, int id)
{
    TGlbKrRecord r;
    ReadRow(glb, QStringLiteral("KR"), id, [&](TFbQuery& q) {
        r.Symbol = q.FieldByName(QStringLiteral("KR_SYMBOL")).AsString();
        r.Name = T(q, "KR_NAME");
        // The flag is kept as a letter, T for true; an empty column or any other letter reads as
        // false.
        r.Ue = T(q, "KR_UE").startsWith(u'T');
    });
    return r;
}

int SaveZus(TFGlbData& glb, int id, const TGlbZusRecord& r)
{
    // Checked before Write, so a wrong month neither touches the transaction nor reaches the
    // database.
    if (r.Month < 1 || r.Month > 12)
        throw q7::Exception(QStringLiteral("Niepoprawny miesiąc"));
    const QString year = r.Year.trimmed();
    // The month is padded to two digits, so year 2024 and month 3 give the symbol "202403", and
    // symbols sort by time.
    const QString mm = QStringLiteral("%1").arg(r.Month, 2, 10, QLatin1Char('0'));
    return Write(glb, [&] {
        // An id above zero updates that row; zero or less inserts a new one.
        if (id > 0) {
            TFbQuery& q = glb.GlobalSql;
            q.SetSQL(QStringLiteral("update ZUS set ZUS_SYMBOL = ?, ZUS_YEAR = ?, ZUS_MONTH = ?, ZUS_EME = ?, ZUS_REN = ?, "
                                    "ZUS_CHO = ?, ZUS_WYP = ?, ZUS_ZDR = ?, ZUS_ZDRX = ?, ZUS_BASES = ?, ZUS_BASEZ = ? where ZUS_ID = ?"));
            // The order must match the question marks above, with the id last. D2 rounds to two
            // places and scales to four: 9.76 becomes 976, then the raw value 97600.
            const QList<TFbParam> params = {TFbParam::String(year + mm), TFbParam::String(year), TFbParam::String(mm),
                                            D2(r.Eme), D2(r.Ren), D2(r.Cho), D2(r.Wyp), D2(r.Zdr), D2(r.ZdrX),
                                            D2(r.BaseS.toDouble()), D2(r.BaseZ.toDouble()), TFbParam::Integer(id)};
            for (int i = 0; i < params.size(); ++i)
                q.SetParam(i, params[i]);
            q.ExecSQL();
            // Leaves the shared query without a statement, as Write does after a failure.
            q.SetSQL(QString());
            return id;
        }
        TFbStoredProc& p = glb.Proc(QStringLiteral("ZUS_INSERT"));
        // The procedure object is reused between calls, so values of an earlier save must be
        // cleared first.
        p.ClearParams();
        p.SetParam(QStringLiteral("ZUS_SYMBOL"), TFbParam::String(year + mm));
        p.SetParam(QStringLiteral("ZUS_YEAR"), TFbParam::String(year));
        p.SetParam(QStringLiteral("ZUS_MONTH"), TFbParam::String(mm));
        p.SetParam(QStringLiteral("ZUS_EME"), TFbParam::Float(r.Eme));
        p.SetParam(QStringLiteral("ZUS_REN"), TFbParam::Float(r.Ren));
        p.SetParam(QStringLiteral("ZUS_CHO"), TFbParam::Float(r.Cho));
        p.SetParam(QStringLiteral("ZUS_WYP"), TFbParam::Float(r.Wyp));
        p.SetParam(QStringLiteral("ZUS_ZDR"), TFbParam::Float(r.Zdr));
        p.SetParam(QStringLiteral("ZUS_ZDRX"), TFbParam::Float(r.ZdrX));
        p.SetParam(QStringLiteral("ZUS_BASES"), TFbParam::Currency(r.BaseS));
        p.SetParam(QStringLiteral("ZUS_BASEZ"), TFbParam::Currency(r.BaseZ));
        p.ExecProc();
        // The new id is an output of the procedure, read before Write commits. It must have the
        // type of the update branch's return, as the lambda's return type is deduced from both.
        return p.ParamByName(QStringLiteral("ZUS_ID")).AsInteger();
    });
}

int SaveKst(TFGlbData& glb, int id, const TGlbKstRecord& r)
{
    return Write(glb, [&] {
        if (id > 0) {
            TFbQuery& q = glb.GlobalSql;
            q.SetSQL(QStringLiteral("update KST set KST_SYMBOL = ?, KST_NAME = ?, KST_RATE = ? where KST_ID = ?"));
            q.SetParam(0, TFbParam::String(r.Symbol.trimmed()));
            // A blank name goes in as null, while the symbol is passed as text even when blank.
            q.SetParam(1, S(r.Name));
            q.SetParam(2, D2(r.Rate));
            q.SetParam(3, TFbParam::Integer(id));
            q.ExecSQL();
            q.SetSQL(QString());
            return id;
        }
        TFbStoredProc& p = glb.Proc(QStringLiteral("KST_INSERT"));
        p.ClearParams();
        p.SetParam(QStringLiteral("KST_SYMBOL"), TFbParam::String(r.Symbol.trimmed()));
        p.SetParam(QStringLiteral("KST_NAME"), S(r.Name));
        p.SetParam(QStringLiteral("KST_RATE"), D2(r.Rate));
        p.ExecProc();
        return p.ParamByName(QStringLiteral("KST_ID")).AsInteger();
    });
}

int SaveUs(TFGlbData& glb, int id, const TGlbUsRecord& r)
{
    return Write(glb, [&] {
        // Both procedures take the same twelve texts; only US_UPDATE is given US_ID as an input,
        // and only US_INSERT is asked for it afterwards.
        TFbStoredProc& p = glb.Proc(id > 0 ? QStringLiteral("US_UPDATE") : QStringLiteral("US_INSERT"));
        p.ClearParams();
        if (id > 0)
            p.SetParam(QStringLiteral("US_ID"), TFbParam::Integer(id));
        const QStringList names = {"US_NAME", "US_ADRES", "US_KOD", "US_CITY", "US_WOJEWODZTWO", "US_PHONE",
                                   "US_CIT", "US_PIT", "US_VAT", "US_BANK", "US_ADD_NAME", "US_ADD_CITY"};
        // Runs parallel to names: the value at an index goes to the parameter at the same index,
        // so a change to one list needs the same change in the other.
        const QStringList values = {r.Name, r.Adres, r.Kod, r.City, r.Wojewodztwo, r.Phone,
                                    r.Cit, r.Pit, r.Vat, r.Bank, r.AddName, r.AddCity};
        for (int i = 0; i < names.size(); ++i)
            p.SetParam(names[i], S(values[i]));
        p.ExecProc();
        return id > 0 ? id : p.ParamByName(QStringLiteral("US_ID")).AsInteger();
    });
}

int SaveKr(TFGlbData& glb, int id, const TGlbKrRecord& r)
{
    return Write(glb, [&] {
        TFbStoredProc& p = glb.Proc(id > 0 ? QStringLiteral("KR_UPDATE") : QStringLiteral("KR_INSERT"));
        p.ClearParams();
        if (id > 0)
            p.SetParam(QStringLiteral("KR_ID"), TFbParam::Integer(id));
        p.SetParam(QStringLiteral("KR_SYMBOL"), TFbParam::String(r.Symbol.trimmed()));
        p.SetParam(QStringLiteral("KR_NAME"), S(r.Name));
        // The letters must stay those LoadKr understands.
        p.SetParam(QStringLiteral("KR_UE"), TFbParam::String(r.Ue ? QStringLiteral("T") : QStringLiteral("N")));
        p.ExecProc();
        return id > 0 ? id : p.ParamByName(QStringLiteral("KR_ID")).AsInteger();
    });
}

void DeleteRecord(TFGlbData& glb, const QString& table, int id)
{
    Write(glb, [&] {
        TFbQuery& q = glb.GlobalSql;
        q.SetSQL(QStringLiteral("delete from %1 where %1_ID = ?").arg(table));
        q.SetParam(0, TFbParam::Integer(id));
        q.ExecSQL();
        q.SetSQL(QString());
        // Write keeps the result of the work in a variable, so the lambda has to return something;
        // the value is not used.
        return 0;
    });
}

}
