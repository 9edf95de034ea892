/*
 * Writes the RMS register as XML and brings Sekocenbud links from such a file back into the table
 * POW. An export reads in a transaction of its own: the chosen price lists come first, then the
 * inputs by type, code and number, each with its prices and links from a second query.
 * WriteRmsRegisterFile sends that output through a replacement file, which takes the target's
 * place at its Commit. The import works in the main transaction instead and commits once, after
 * the last input, with retaining calls that keep the transaction active.
 */
#include "Q7CRmsFile.h"

#include "Q7CDbTexts.h"
#include "Q7CRmsSql.h"

#include <OxBoxes.h>
#include <Oxutil.h>
#include <Q7CXml.h>
#include <q7/numtext.h>
#include <q7/replacefile.h>

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace {

// "yyyy-mm-dd hh:nn:ss.zz": the milliseconds with at least two digits.
QString StampText(q7::TDateTime time)
{
    int h = 0, n = 0, s = 0, ms = 0;
    q7::decodeTime(time, h, n, s, ms);
    // The width of 2 is a minimum, so nothing is cut off: 7 ms gives ".07", 45 gives ".45" and 123
    // gives ".123".
    return q7::formatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), time) + QLatin1Char('.')
           + QStringLiteral("%1").arg(ms, 2, 10, QLatin1Char('0'));
}

QString Price(const TFbValue& v)
{
    // A value without an amount is written as zero, "0.00", so the attribute is never empty.
    return q7::formatCurr(QStringLiteral("#0.00"), v.AsCurrency().value_or(q7::Currency()));
}

void RollbackQuietly(TFbTransaction& t, bool retaining)
{
    // The callers are already handling an exception; one raised by the rollback would take its
    // place, so it is dropped here.
    try {
        if (t.InTransaction()) {
            if (retaining)
                t.RollbackRetaining();
            else
                t.Rollback();
        }
    } catch (const q7::Exception&) {
    }
}

}

QList<TQ7CRmsExportList> RmsPriceLists(TFQ7CDataSql& sql, QStringList* names)
{
    QList<TQ7CRmsExportList> lists;
    TFbTransaction tr(sql.Q7CDatabase);
    tr.StartTransaction();
    TFbQuery q(sql.Q7CDatabase, tr);
    q.SetSQL(QStringLiteral("select CRG_ID, CRG_SYMBOL, CRG_NAME from CRG order by CRG_SYMBOL"));
    for (q.Open(); !q.Eof(); q.Next()) {
        // The result and names grow together, one entry per row, so one index serves both. names
        // is appended to and not cleared, so the caller passes it empty.
        lists << TQ7CRmsExportList{q.Field(1).AsString().trimmed(), q.Field(0).AsInteger()};
        if (names)
            *names << q.Field(2).AsString().trimmed();
    }
    q.Close();
    tr.Commit();
    return lists;
}

void WriteRmsRegister(TFQ7CDataSql& sql, QIODevice& stream, const TQ7CRmsExportOptions& options,
                      q7::TDateTime time, const TQ7CRmsProgress& progress)
{
    TFbTransaction tr(sql.Q7CDatabase);
    tr.StartTransaction();
    try {
        TFbQuery q(sql.Q7CDatabase, tr);
        // A second query is needed because q is still open on the inputs while the prices and
        // links of each one are read.
        TFbQuery sub(sql.Q7CDatabase, tr);
        SetXmlIndent(true, 2);
        WriteXmlHeader(stream);
        XmlBeginTag(stream, QStringLiteral("REJESTR symbol=\"RMS\" czas=\"") + StampText(time) + QLatin1Char('"'));
        QSet<QString> chosen;
        if (!options.PriceLists.isEmpty()) {
            XmlBeginTag(stream, QStringLiteral("CENNIKI"));
            q.SetSQL(QStringLiteral("select CRG_SYMBOL, CRG_NAME from CRG where CRG_ID = ?"));
            for (const TQ7CRmsExportList& list : options.PriceLists) {
                q.SetParam(0, TFbParam::Integer(list.Id));
                q.Open();
                if (q.Eof())
                    throw q7::Exception(QStringLiteral("Niepowodzenie lokalizacji cennika <") + list.Symbol + u'>');
                // Symbols are kept trimmed and in upper case, the form in which the price rows are
                // compared below: " abc " and "ABC" name the same list.
                chosen.insert(list.Symbol.trimmed().toUpper());
                // XmlQuotedAttr supplies the quotation marks itself; the time stamp and the
                // prices, which bypass it, get theirs by hand.
                XmlBeginTag(stream, QStringLiteral("CENNIK symbol=") + XmlQuotedAttr(q.Field(0).AsString())
                                        + QStringLiteral(" nazwa=") + XmlQuotedAttr(q.Field(1).AsString()));
                XmlEndTag(stream, QStringLiteral("CENNIK"));
                q.Close();
            }
            XmlEndTag(stream, QStringLiteral("CENNIKI"));
        }
        XmlBeginTag(stream, QStringLiteral("DANE"));
        // This is the same join as in the main query below, so that maximum fits the rows to come:
        // an input whose RMS_HADID finds no group is in neither.
        q.SetSQL(QStringLiteral("select count(*) from RMS, HAD where RMS_HADID = HAD_ID"));
        q.Open();
        const int maximum = q.Field(0).AsInteger();
        q.Close();
        int position = 0;
        if (progress)
            progress(0, maximum, QString());
        q.SetSQL(QStringLiteral("select RMS_ID, RMS_TYPE, RMS_ETO, RMS_PFX, RMS_UNIT, RMS_DETAILS, HAD_NAME "
                                "from RMS, HAD where RMS_HADID = HAD_ID order by RMS_TYPE, RMS_ETO, RMS_PFX"));
        for (q.Open(); !q.Eof(); q.Next()) {
            const int32_t id = q.Field(0).AsInteger();
            const QString eto = q.Field(2).AsString().trimmed();
            // position is the number of inputs already finished. With 3 inputs the loop reports 0,
            // 1 and 2, and the call after it reports 3 with an empty code.
            if (progress)
                progress(position, maximum, eto);
            // Values come from the database, so even a code is escaped: a quote in an old
            // import's code must not break the file.
            XmlBeginTag(stream, QStringLiteral("RMS typ=") + XmlQuotedAttr(QString::number(q.Field(1).AsInteger()))
                                    + QStringLiteral(" kod=") + XmlQuotedAttr(eto + u'-' + QString::number(q.Field(3).AsInteger()))
                                    + QStringLiteral(" jm=") + XmlQuotedAttr(UnitName(q.Field(4).AsInteger()))
                                    + QStringLiteral(" nazwa=") + XmlQuotedAttr(q.Field(5).AsString())
                                    + QStringLiteral(" grupa=") + XmlQuotedAttr(q.Field(6).AsString()));
            if (!options.PriceLists.isEmpty()) {
                // The element is opened before any price is read, so an input without a price in
                // the chosen lists gets an empty one.
                XmlBeginTag(stream, QStringLiteral("CENY"));
                sub.SetSQL(QStringLiteral("select CRG_SYMBOL, CEN_PRICE from CEN left join CRG on CEN_CRGID = CRG_ID "
                                          "where CEN_RMSID = ? order by CEN_ID"));
                sub.SetParam(0, TFbParam::Integer(id));
                for (sub.Open(); !sub.Eof(); sub.Next()) {
                    const QString symbol = sub.Field(0).AsString();
                    // The query reads the input's prices whatever their list; those outside the
                    // choice are passed over here.
                    if (!chosen.contains(symbol.trimmed().toUpper()))
                        continue;
                    XmlBeginTag(stream, QStringLiteral("CENA cennik=") + XmlQuotedAttr(symbol) + QStringLiteral(" cena=\"")
                                            + Price(sub.Field(1)) + u'"');
                    XmlEndTag(stream, QStringLiteral("CENA"));
                }
                sub.Close();
                XmlEndTag(stream, QStringLiteral("CENY"));
            }
            if (options.Links) {
                XmlBeginTag(stream, QStringLiteral("POWIAZANIA"));
                // The left join keeps a link in the output even when its SEK record is not found.
                sub.SetSQL(QStringLiteral("select SEK_ETO, SEK_UNIT, SEK_NAME, SEK_PRICE from POW left join SEK "
                                          "on POW_SEKID = SEK_ID where POW_RMSID = ? order by POW_ID"));
                sub.SetParam(0, TFbParam::Integer(id));
                for (sub.Open(); !sub.Eof(); sub.Next()) {
                    XmlBeginTag(stream, QStringLiteral("POWIAZANIE baza=\"SEKOCENBUD\" symbol=") + XmlQuotedAttr(sub.Field(0).AsString())
                                            + QStringLiteral(" jm=") + XmlQuotedAttr(QString::number(sub.Field(1).AsInteger()))
                                            + QStringLiteral(" nazwa=") + XmlQuotedAttr(sub.Field(2).AsString())
                                            + QStringLiteral(" cena=\"") + Price(sub.Field(3)) + u'"');
                    XmlEndTag(stream, QStringLiteral("POWIAZANIE"));
                }
                sub.Close();
                XmlEndTag(stream, QStringLiteral("POWIAZANIA"));
            }
            XmlEndTag(stream, QStringLiteral("RMS"));
            ++position;
        }
        q.Close();
        if (progress)
            progress(position, maximum, QString());
        XmlEndTag(stream, QStringLiteral("DANE"));
        XmlEndTag(stream, QStringLiteral("REJESTR"));
        tr.Commit();
    } catch (...) {
        // The rollback must come before the exception goes on and cannot replace it, so the caller
        // sees the first cause.
        RollbackQuietly(tr, false);
        throw;
    }
}

QString RmsExportPath(const QString& fileName, const QString& folder)
{
    const QString name = fileName.trimmed();
    // With the folder "D:/x", "a.q7r" becomes "D:/x/a.q7r", while "sub/a.q7r" and "C:/a.q7r" stay
    // as given. Without a folder the trimmed name is returned alone.
    if (QFileInfo(name).isAbsolute() || name.contains(u'/') || folder.isEmpty())
        return name;
    return QDir(folder).filePath(name);
}

void WriteRmsRegisterFile(TFQ7CDataSql& sql, const QString& fileName, const QString& folder,
                          const TQ7CRmsExportOptions& options, q7::TDateTime time, const TQ7CRmsProgress& progress)
{
    const QString path = RmsExportPath(fileName, folder);
    if (path.isEmpty())
        throw q7::Exception(QStringLiteral("Brak nazwy pliku docelowego eksportu."));
    // The estimates folder proposed for a bare name may not exist yet.
    ForceFileFolder(path);
    q7::TReplaceFile file(path);
    if (!file.Open())
        throw q7::Exception(QStringLiteral("Niepowodzenie zapisu pliku <%1>.\n\r%2").arg(path, file.ErrorString()));
    try {
        WriteRmsRegister(sql, file.Device(), options, time, progress);
    } catch (...) {
        // A write the disk refused ends the writing too: the file's own failure is told below.
        if (file.FailedStep() == q7::TReplaceFile::Step::None)
            throw;
    }
    // This is reached after a complete write and also after one that the file itself stopped;
    // ErrorString then gives the reason in place of the exception dropped above. A database error
    // has already left the function, without a Commit.
    if (!file.Commit())
        throw q7::Exception(QStringLiteral("Niepowodzenie zapisu pliku <%1>.\n\r%2").arg(path, file.ErrorString()));
}

QStringList MissingPriceLists(TFQ7CDataSql& sql, const TQ7CRmsFileData& file)
{
    QStringList missing;
    // A file that names no price lists is answered without a transaction.
    if (file.PriceLists.isEmpty())
        return missing;
    TFbTransaction tr(sql.Q7CDatabase);
    tr.StartTransaction();
    TFbQuery q(sql.Q7CDatabase, tr);
    q.SetSQL(QStringLiteral("select CRG_ID from CRG where upper(CRG_SYMBOL) = ?"));
    for (const TQ7CRmsFileList& list : file.PriceLists) {
        // Both sides are compared in upper case, so "Kat" in the file finds "KAT" in the database.
        // A symbol that is not found is reported in the file's own spelling.
        q.SetParam(0, TFbParam::String(list.Symbol.trimmed().toUpper()));
        q.Open();
        if (q.Eof())
            missing << list.Symbol;
        q.Close();
    }
    tr.Commit();
    return missing;
}

int ImportRmsLinks(TFQ7CDataSql& sql, const TQ7CRmsFileData& file, const TQ7CRmsProgress& progress)
{
    TFbTransaction& tr = sql.Q7CTransaction;
    // A transaction that is already running is used as it is, so anything uncommitted in it is
    // committed or rolled back together with the links.
    if (!tr.InTransaction())
        tr.StartTransaction();
    int written = 0;
    // The file's codes only find the inputs and records to link: the database finds them as it
    // keeps them.
    TFbTextWatch watch(TFbTextWatch::StoresAndLookUps);
    try {
        TFbQuery q(sql.Q7CDatabase, tr);
        if (progress)
            progress(0, int(file.Inputs.size()), QString());
        int position = 0;
        for (const TQ7CRmsFileInput& input : file.Inputs) {
            if (progress)
                progress(position, int(file.Inputs.size()), input.Code.Code);
            // The position moves on before the checks below, so skipped inputs still advance the
            // progress although they do not add to written.
            ++position;
            TQ7CRmsData found;
            // The look-up must not commit: the links written so far are committed together.
            if (!input.HasLink || !FindRmsBySymbol(sql, input.Code, found))
                continue;
            q.SetSQL(QStringLiteral("select SEK_ID from SEK where (SEK_TYPE = ?) and (SEK_ETO = ?)"));
            q.SetParam(0, TFbParam::Integer(input.Code.Kind));
            q.SetParam(1, TFbParam::String(input.SekSymbol));
            q.Open();
            // 0 stands for "not found" here and for powId below, so the code relies on neither key
            // being 0.
            const int32_t sekId = q.Eof() ? 0 : q.Field(0).AsInteger();
            q.Close();
            if (sekId == 0)
                continue;
            // An input may have several links; the one with the lowest POW_ID is redirected and
            // the others stay. With links 5 and 9, link 5 gets the new record and 9 is not
            // touched.
            q.SetSQL(QStringLiteral("select POW_ID from POW where POW_RMSID = ? order by POW_ID"));
            q.SetParam(0, TFbParam::Integer(found.RmsId));
            q.Open();
            const int32_t powId = q.Eof() ? 0 : q.Field(0).AsInteger();
            q.Close();
            if (powId) {
                q.SetSQL(QStringLiteral("update POW set POW_SEKID = ? where POW_ID = ?"));
                q.SetParam(0, TFbParam::Integer(sekId));
                q.SetParam(1, TFbParam::Integer(powId));
            } else {
                q.SetSQL(QStringLiteral("insert into POW (POW_RMSID, POW_SEKID) values (?, ?)"));
                q.SetParam(0, TFbParam::Integer(found.RmsId));
                q.SetParam(1, TFbParam::Integer(sekId));
            }
            q.ExecSQL();
            // An update counts even if the link already pointed at that record. An input that
            // occurs twice in the file counts twice when both records are found, and the later one
            // decides, since its look-up finds the link the first one wrote.
            ++written;
        }
        if (progress)
            progress(position, int(file.Inputs.size()), QString());
        // The watch was made ahead of the loop, so one box can name texts from the whole file. It
        // is shown while the links are still uncommitted.
        if (!watch.IsEmpty())
            InfoBox(ChangedTextsNote(FoundTextsLead(QStringLiteral("pliku <%1>").arg(QFileInfo(file.FileName).fileName())), watch.Changed()));
        // The retaining commit makes the links permanent and keeps the main transaction active for
        // the calls that follow.
        tr.CommitRetaining();
    } catch (const q7::Exception& e) {
        // The retaining rollback takes back the links written so far, yet leaves the transaction
        // active for the rest of the program.
        RollbackQuietly(tr, true);
        throw q7::Exception(QStringLiteral("Niepowodzenie aktualizacji rejestrów.\n\r") + e.message());
    }
    return written;
}
