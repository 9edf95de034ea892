/*
 * Picks the stored procedure for the kind of load, then turns each line into named parameter
 * values and runs the procedure with them. The procedure is made first, because its name, input
 * names and input types go into the row reader, which parses the lines by them. KindOf takes the
 * server's types into the reader and ParamOf takes the parsed values back to the database. The
 * load, the box about altered texts and the commit share one try block, so a q7::Exception in them
 * ends in the same rollback.
 */
#include "GlobalLoad.h"

#include "GlbData.h"
#include "GlbLoadRows.h"

#include <OxBoxes.h>
#include <Q7CDbTexts.h>

#include <memory>

namespace {

// Numeric and Float both become Number, so the chosen decimal point applies to them; types not
// listed here travel as text.
TGlbParamKind KindOf(TFbParamType type)
{
    switch (type) {
    case TFbParamType::Integer: return TGlbParamKind::Integer;
    case TFbParamType::Numeric:
    case TFbParamType::Float: return TGlbParamKind::Number;
    default: return TGlbParamKind::Text;
    }
}

TFbParam ParamOf(const TGlbValue& v)
{
    switch (v.ValueKind) {
    case TGlbValue::Integer: return TFbParam::Integer(v.IntegerValue);
    case TGlbValue::Number: return TFbParam::Float(v.NumberValue);
    case TGlbValue::Text: return TFbParam::String(v.TextValue);
    case TGlbValue::Null: break;
    }
    return TFbParam();
}

} // namespace

bool GlbLoadLines(TFGlbData& glb, const QStringList& lines, const TGlbLoadOptions& o, const std::function<void(int)>& progress)
{
    TFbTransaction transaction(glb.GlobalDatabase);
    transaction.StartTransaction();
    // Made before the first procedure runs; TellStoredTexts takes it once the lines are through.
    TFbTextWatch watch;
    int i = 0;
    try {
        std::unique_ptr<TFbStoredProc> proc;
        switch (o.Kind) {
        case TGlbLoadKind::Generic:
            proc = std::make_unique<TFbStoredProc>(glb.GlobalDatabase, transaction,
                                                   o.RegisterSymbol.trimmed() + (o.Delete ? QStringLiteral("_DELETE") : QStringLiteral("_UPDATE")));
            break;
        case TGlbLoadKind::TaxOffices:
            proc = std::make_unique<TFbStoredProc>(glb.GlobalDatabase, transaction, QStringLiteral("US_INSERT"));
            break;
        case TGlbLoadKind::Countries:
            proc = std::make_unique<TFbStoredProc>(glb.GlobalDatabase, transaction, QStringLiteral("KR_INSERT"));
            break;
        }
        // Reads the parameter list from the server (a missing procedure fails here).
        QList<TGlbParamKind> kinds;
        for (TFbParamType t : proc->InputTypes())
            kinds << KindOf(t);
        TGlbRowReader reader(o, proc->StoredProcName(), proc->InputNames(), kinds);
        for (i = 0; i < lines.size(); ++i) {
            if (progress)
                progress(i);
            const std::optional<TGlbRow> row = reader.Read(i, lines[i]);
            if (!row)
                continue;
            // Without this a parameter the row does not name would keep the value of the line
            // before.
            proc->ClearParams();
            for (const auto& [name, value] : row->Values)
                proc->SetParam(name, ParamOf(value));
            proc->ExecProc();
        }
        // Deleting stores nothing: its texts only name the rows.
        if (!o.Delete)
            TellStoredTexts(watch, QStringLiteral("pliku <%1>").arg(o.FileName));
        transaction.Commit();
        return true;
    } catch (const q7::Exception& e) {
        // A rollback that fails too is swallowed, so the user still gets the message of the first
        // failure.
        try {
            transaction.Rollback();
        } catch (const q7::Exception&) {
        }
        ErrorBox(QStringLiteral("Niepowodzenie odczytu wiersza nr ") + QString::number(i) + QStringLiteral("\r\n") + e.message() +
                 QStringLiteral("\r\n\r\nŻaden wiersz pliku nie został zapisany."));
        return false;
    }
}
