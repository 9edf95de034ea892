/*
 * Parses each price line and hands its values to one stored procedure, reused for the whole file.
 * Faults are caught line by line, so after "Yes" the loop goes on in the same transaction with the
 * earlier lines still pending. Nothing becomes permanent before the single commit after the loop,
 * and the main transaction is refreshed only after that.
 */
#include "Q7CImpPriceRun.h"

#include <OxBoxes.h>
#include <Q7CDataSql.h>
#include <Q7CDbTexts.h>

bool RunPriceImport(TFQ7CDataSql& sql, const QStringList& lines, const TImpPriceOptions& o, const std::function<void(int)>& progress)
{
    // Tests whether a choice was made, not its value: an id of 0 passes, an empty optional throws
    // before any transaction starts.
    if (!o.PriceListId)
        throw q7::Exception(QStringLiteral("Nie wybrano cennika docelowego"));
    TFbTransaction transaction(sql.Q7CDatabase);
    transaction.StartTransaction();
    const bool materials = o.Kind == impprice::Kind::Materials;
    // The two procedures differ also in the name of their price list parameter, so this choice and
    // the one between CRG_ID and CEN_CRGID must change together.
    TFbStoredProc proc(sql.Q7CDatabase, transaction,
                       materials ? QStringLiteral("CEN_UPDATE_BYPOW") : QStringLiteral("CEN_SETPRICE_BYETO"));
    const QString sekUpdate = o.UpdateSek ? QStringLiteral("T") : QStringLiteral("N");
    TFbTextWatch watch;
    for (int i = 0; i < lines.size(); ++i) {
        try {
            const impprice::Parsed p = impprice::ParseLine(lines[i], o.Kind, o.DecimalPoint);
            // Has to come before p.line is dereferenced, as a line with a unit error is skipped
            // and its values are not used.
            if (p.unitError) {
                ErrorBoxFmt(QStringLiteral("Niepoprawny kod jednostki w wierszu %d,\n\rdla nakładu <%s> %s\n\rwiersz pominięto."),
                            {qint64(i + 1), p.eto, p.name});
                continue;
            }
            const impprice::Line& l = *p.line;
            proc.ClearParams();
            proc.SetParam(QStringLiteral("SEK_TYPE"), TFbParam::Integer(l.type));
            proc.SetParam(QStringLiteral("SEK_ETO"), TFbParam::String(l.eto));
            proc.SetParam(QStringLiteral("SEK_UNIT"), TFbParam::Integer(l.unit));
            // The name goes only where it is stored.
            proc.SetParam(QStringLiteral("SEK_NAME"), o.UpdateSek ? TFbParam::String(l.name) : TFbParam());
            proc.SetParam(QStringLiteral("SEK_UPDATE"), TFbParam::String(sekUpdate));
            proc.SetParam(materials ? QStringLiteral("CRG_ID") : QStringLiteral("CEN_CRGID"), TFbParam::Integer(*o.PriceListId));
            proc.SetParam(QStringLiteral("CEN_PRICE"), TFbParam::Currency(l.price));
            proc.SetParam(QStringLiteral("CEN_TYPE"), TFbParam::String(QStringLiteral("N")));
            proc.ExecProc();
        } catch (const q7::Exception& e) {
            // Anything but an explicit Yes stops the import, closing the box included.
            if (ShowMessageBoxFmt(QStringLiteral("Problem w wierszu nr %d <%s>\n\r%s\n\rCzy kontynuować wczytywanie?"),
                                  {qint64(i), lines[i], e.message()}, ox::Confirmation, ox::YesNo, q7::BtnYes, 0,
                                  false) != q7::BtnYes) {
                // The rollback's own failure is passed over so that the closing message still
                // appears.
                try {
                    transaction.Rollback();
                } catch (const q7::Exception&) {
                }
                ErrorBox(QStringLiteral("Import cen przerwano w wierszu nr %1 - żadna cena z pliku nie została zapisana.").arg(i));
                return false;
            }
        }
        if (progress)
            progress(i);
    }
    TellStoredTexts(watch, QStringLiteral("pliku <%1>").arg(o.FileName));
    transaction.Commit();
    // The program's own reads see the new prices.
    sql.RefreshMainTransaction();
    return true;
}
