/*
 * Carries the DOS-era registers and price files into the Firebird database and writes old
 * catalogues out as .q7k files. The database imports share one pattern: within a single
 * transaction the old records are walked and passed to stored procedures, then committed, or
 * rolled back as a whole on a q7::Exception, with the code being handled named in the log. Inputs
 * are identified throughout by kind, zero-padded number and postfix, which is how links and prices
 * find what ImportRms stored. ConvertCatalogue uses no transaction: it asks a TQ7CKnrSource for
 * one number after another and nests the answers into chapters and tables. Progress and messages
 * go to the sink, and the bool result tells the caller whether the item is done.
 */
#include "Q7COldImport.h"

#include <OxBoxes.h>
#include <OxutilDos.h>
#include <Q7CBase.h>
#include <Q7CDataSql.h>
#include <Q7CDbTexts.h>
#include <Q7CKnrFile.h>
#include <Q7CKnrLink.h>
#include <Q7CXml.h>
#include <q7/currency.h>
#include <q7/numtext.h>

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <optional>

namespace {

// Firebird's code of an exception raised by a procedure (isc_except).
constexpr int32_t ProcedureException = 335544517;

// Called from catch blocks, where a second exception would replace the one about to be reported.
// The test is needed because opening the register can fail before the transaction has started.
void RollbackQuietly(TFbTransaction& tr)
{
    try {
        if (tr.InTransaction())
            tr.Rollback();
    } catch (const q7::Exception&) {
    }
}

// Ends what was opened in the register module however the import ends.
struct Closer {
    std::function<void()> close;
    // Destructors are noexcept, so an exception let out of here would end the program.
    ~Closer()
    {
        if (!close)
            return;
        try {
            close();
        } catch (const q7::Exception&) {
        }
    }
};

// Text for messages only, not for the database: number "007" with postfix 2 reads "007-2".
QString Code(const QString& eto, uint8_t pfx) { return eto + u'-' + QString::number(pfx); }

// These are the kinds for which OldEtoText has a width. Keep the two in step: a kind accepted here
// alone would go to the procedures with an empty code.
bool RegisterKind(uint8_t kind) { return kind == 10 || kind == 20 || kind == 40; }

}

// The format has as many zeros as the kind has digits, 3, 7 or 5, so number 42 of kind 40 becomes
// "00042". Any other kind gives an empty text.
QString OldEtoText(uint8_t kind, int32_t number)
{
    const int width = kind == 10 ? 3 : kind == 20 ? 7 : kind == 40 ? 5 : 0;
    if (width == 0)
        return {};
    return q7::formatFloat(QString(width, u'0'), double(number));
}

// Only references are kept: the database, the register module and the sink must outlive this
// object.
TQ7COldImport::TQ7COldImport(TFQ7CDataSql& sql, TFQ7CBase& base, TQ7COldImportSink& sink)
    : m_sql(sql), m_base(base), m_sink(sink)
{
}

// The message says that nothing of the item was saved, so the database imports call this after
// their rollback. An empty code means that the failure belongs to no single record.
void TQ7COldImport::Failed(const QString& item, const QString& code, const QString& reason)
{
    // The arg() with several arguments fills all places in one pass, so a "%1" inside a file name
    // or reason is not replaced in its turn.
    if (code.isEmpty())
        m_sink.Log(QStringLiteral("Niepowodzenie importu <%1>: %2\nNie zapisano nic z tej pozycji.").arg(item, reason));
    else
        m_sink.Log(QStringLiteral("Niepowodzenie importu <%1> przy kodzie <%2>: %3\nNie zapisano nic z tej pozycji.")
                       .arg(item, code, reason));
}

// All three kinds go into one transaction: a failure in the last kind also takes back the first
// two.
bool TQ7COldImport::ImportRms()
{
    const QString item = QStringLiteral("RMS");
    // Declared outside the try block, like the transaction, so that the handler can name the
    // record and roll back.
    QString code;
    TFbTransaction tr(m_sql.Q7CDatabase);
    try {
        m_base.OpenRms();
        // Created only after the open succeeded, and local to the try block, so the register is
        // closed before the handler below runs.
        Closer closer{[this] { m_base.CloseRms(); }};
        tr.StartTransaction();
        TFbTextWatch watch;
        TFbStoredProc proc(m_sql.Q7CDatabase, tr, QStringLiteral("RMS_UPDATE"));
        // Positions count from zero: 200 records give the range 0 to 199, and the last record
        // reports 199.
        m_sink.Range(m_base.RmsSet.RecordCount() - 1);
        int done = 0;
        for (const uint8_t kind : {uint8_t(10), uint8_t(20), uint8_t(40)}) {
            // Must come before the walk: the type and the width of the code are taken from the
            // loop's kind, not from the record.
            m_base.SetRmsKind(kind, true);
            TFQ7CBase::Walk(m_base.RmsSet, [&](const QByteArray& bytes) {
                const auto r = oldreg::RecordOf<oldpos::TRmsRecord>(bytes);
                const QString eto = OldEtoText(kind, r.Eto());
                // Set before the procedure is called, so that a failure in it is reported with
                // this record's code.
                code = Code(eto, r.Pfx());
                const QString name = DosToWin(r.Name());
                proc.ClearParams();
                proc.SetParam(QStringLiteral("RMS_TYPE"), TFbParam::Integer(kind));
                proc.SetParam(QStringLiteral("RMS_ETO"), TFbParam::String(eto));
                proc.SetParam(QStringLiteral("RMS_PFX"), TFbParam::Integer(r.Pfx()));
                proc.SetParam(QStringLiteral("RMS_UNIT"), TFbParam::Integer(r.Unit()));
                proc.SetParam(QStringLiteral("RMS_FLAGS"), TFbParam::Integer(int32_t(r.Flags())));
                proc.SetParam(QStringLiteral("RMS_DETAILS"), TFbParam::String(ExpandOldChars(name)));
                // Logged ahead of the call, so when the procedure fails the last name in the log
                // is the one it failed on.
                m_sink.Log(name);
                proc.ExecProc();
                m_sink.Position(done++);
            });
        }
        // The walk is over; without this a failing commit would be blamed on the last record.
        code.clear();
        TellStoredTexts(watch, QStringLiteral("pliku <RMS.DAT>"));
        tr.Commit();
        return true;
    } catch (const q7::Exception& e) {
        RollbackQuietly(tr);
        Failed(item, code, RegisterFailureText(e));
    }
    return false;
}

// One walk covers the whole register, since here type and code are both read from the record
// itself.
bool TQ7COldImport::ImportSek()
{
    const QString item = QStringLiteral("Sekocenbud");
    QString code;
    TFbTransaction tr(m_sql.Q7CDatabase);
    try {
        m_base.OpenSek();
        Closer closer{[this] { m_base.CloseSek(); }};
        tr.StartTransaction();
        TFbTextWatch watch;
        TFbStoredProc proc(m_sql.Q7CDatabase, tr, QStringLiteral("SEK_UPDATE"));
        m_sink.Range(m_base.SekSet.RecordCount() - 1);
        int done = 0;
        TFQ7CBase::Walk(m_base.SekSet, [&](const QByteArray& bytes) {
            const auto r = oldreg::RecordOf<oldreg::TSekRecord>(bytes);
            // ImportPow trims its code in the same way before passing it as SEK_ETO. The two must
            // agree, or a link could miss the record stored here.
            code = DosToWin(r.Kod()).trimmed();
            proc.ClearParams();
            proc.SetParam(QStringLiteral("SEK_TYPE"), TFbParam::Integer(r.Type()));
            proc.SetParam(QStringLiteral("SEK_ETO"), TFbParam::String(code));
            proc.SetParam(QStringLiteral("SEK_UNIT"), TFbParam::Integer(r.Unit()));
            proc.SetParam(QStringLiteral("SEK_NAME"), TFbParam::String(DosToWin(r.Name())));
            proc.SetParam(QStringLiteral("SEK_PRICE"), TFbParam::Currency(q7::Currency::fromDouble(r.Price())));
            proc.ExecProc();
            m_sink.Position(done++);
        });
        code.clear();
        TellStoredTexts(watch, QStringLiteral("pliku <RMSSEK.DAT>"));
        tr.Commit();
        return true;
    } catch (const q7::Exception& e) {
        RollbackQuietly(tr);
        Failed(item, code, RegisterFailureText(e));
    }
    return false;
}

// A link whose procedure raises an exception is logged and left out, and the rest is still
// committed. The result is then true as well, so the log alone tells which links are absent.
bool TQ7COldImport::ImportPow()
{
    const QString item = QStringLiteral("Powiązania");
    QString code;
    TFbTransaction tr(m_sql.Q7CDatabase);
    try {
        m_base.OpenPow();
        Closer closer{[this] { m_base.ClosePow(); }};
        tr.StartTransaction();
        TFbTextWatch watch;
        TFbStoredProc proc(m_sql.Q7CDatabase, tr, QStringLiteral("SEK_LINK_UPDATE"));
        m_sink.Range(m_base.PowSet.RecordCount() - 1);
        int done = 0;
        TFQ7CBase::Walk(m_base.PowSet, [&](const QByteArray& bytes) {
            const auto r = oldreg::RecordOf<oldreg::TPowRecord>(bytes);
            // Reported before the kind is tested, so that skipped records move the gauge too.
            m_sink.Position(done++);
            if (!RegisterKind(r.Type()))
                return;
            const QString sek = DosToWin(r.Code()).trimmed();
            const QString eto = OldEtoText(r.Type(), r.Eto());
            // Names both ends of the link, the price-service code first and the input's code after
            // the slash.
            code = sek + QStringLiteral(" / ") + Code(eto, r.Pfx());
            proc.ClearParams();
            proc.SetParam(QStringLiteral("XXX_TYPE"), TFbParam::Integer(r.Type()));
            proc.SetParam(QStringLiteral("SEK_ETO"), TFbParam::String(sek));
            proc.SetParam(QStringLiteral("RMS_ETO"), TFbParam::String(eto));
            proc.SetParam(QStringLiteral("RMS_PFX"), TFbParam::Integer(r.Pfx()));
            // This inner handler lets only the procedure's own exception pass as a skipped link.
            // Any other database error is thrown on to the outer handler, which rolls back all the
            // links.
            try {
                proc.ExecProc();
            } catch (const EIBError& e) {
                // An input or a price-service record the database lacks: the link waits for
                // them; the statement undid itself and the rest goes on.
                if (!e.HasCode(ProcedureException))
                    throw;
                m_sink.Log(QStringLiteral("Pominięto powiązanie <%1>: %2").arg(code, e.message()));
            }
        });
        code.clear();
        TellStoredTexts(watch, QStringLiteral("pliku <POWSEK.DAT>"));
        tr.Commit();
        return true;
    } catch (const q7::Exception& e) {
        RollbackQuietly(tr);
        Failed(item, code, RegisterFailureText(e));
    }
    return false;
}

// For each record the input is looked up, then its price in this list, and a price is stored only
// where there is none yet. The lookup runs in the same transaction as the storing, so it also sees
// prices set earlier in this walk: of two records for one input, the first non-zero price stays.
bool TQ7COldImport::ImportPriceFile(const QString& fileName)
{
    // The whole file name, extension included, becomes the list's symbol. The length is tested
    // before any transaction exists, so there is nothing to roll back.
    if (fileName.size() > MaxPriceListSymbol) {
        Failed(fileName, {},
               QStringLiteral("nazwa pliku jest dłuższa niż %1 znaków dozwolonych w symbolu cennika").arg(MaxPriceListSymbol));
        return false;
    }
    QString code;
    TFbTransaction tr(m_sql.Q7CDatabase);
    try {
        tr.StartTransaction();
        // The list is named after the file, whose name may hold any character.
        TFbTextWatch watch;
        // The list is stored in the same transaction as its prices: if the file cannot be opened
        // or a price fails, the rollback takes the list back too.
        TFbStoredProc list(m_sql.Q7CDatabase, tr, QStringLiteral("CRG_UPDATE"));
        list.SetParam(QStringLiteral("CRG_SYMBOL"), TFbParam::String(fileName));
        list.SetParam(QStringLiteral("CRG_NAME"), TFbParam::String(fileName));
        list.ExecProc();
        const int32_t listId = list.ParamByName(QStringLiteral("CRG_ID")).AsInteger();
        m_base.OpenCen(m_base.FolderOf(QStringLiteral("Folder bazy CEN")) + fileName);
        Closer closer{[this] { m_base.CloseCen(); }};
        TFbStoredProc input(m_sql.Q7CDatabase, tr, QStringLiteral("RMS_GETBYSYMBOL"));
        TFbStoredProc price(m_sql.Q7CDatabase, tr, QStringLiteral("CEN_UPDATE_BYETOPFX"));
        // Any price of the input in the list counts, whoever set it.
        TFbQuery current(m_sql.Q7CDatabase, tr);
        // The places are filled by position: 0 is the input's id, 1 the list's id.
        current.SetSQL(QStringLiteral("select CEN_PRICE from CEN where (CEN_RMSID = ?) and (CEN_CRGID = ?)"));
        m_sink.Range(m_base.CenSet.RecordCount() - 1);
        int done = 0;
        TFQ7CBase::Walk(m_base.CenSet, [&](const QByteArray& bytes) {
            const auto r = oldreg::RecordOf<oldreg::TCenRecord>(bytes);
            m_sink.Position(done++);
            if (!RegisterKind(r.Type()))
                return;
            const QString eto = OldEtoText(r.Type(), r.Eto());
            code = Code(eto, r.Postfix());
            input.ClearParams();
            input.SetParam(QStringLiteral("RMS_TYPE"), TFbParam::Integer(r.Type()));
            input.SetParam(QStringLiteral("RMS_ETO"), TFbParam::String(eto));
            input.SetParam(QStringLiteral("RMS_PFX"), TFbParam::Integer(r.Postfix()));
            input.ExecProc();
            const TFbValue& id = input.ParamByName(QStringLiteral("RMS_ID"));
            // An input the register does not have costs only its own price; the walk goes on. This
            // is why the RMS import has to come before the price files.
            if (id.IsNull() || id.AsInteger() <= 0) {
                m_sink.Log(QStringLiteral("Brak w rejestrze nakładu o kodzie: ") + code);
                return;
            }
            current.SetParam(0, TFbParam::Integer(id.AsInteger()));
            current.SetParam(1, TFbParam::Integer(listId));
            current.Open();
            // Eof is tested first, as there is no field to read without a row. A row whose price
            // is null or zero counts as unpriced and gets the price from the file.
            const bool priced = !current.Eof() && !current.Field(0).IsNull() && current.Field(0).AsInt64() != 0;
            // Closed before either way out, because the next record opens the same query again
            // with other values.
            current.Close();
            if (priced) {
                m_sink.Log(QStringLiteral("Pomnięto cenę o kodzie: ") + code);
                return;
            }
            price.ClearParams();
            price.SetParam(QStringLiteral("RMS_TYPE"), TFbParam::Integer(r.Type()));
            price.SetParam(QStringLiteral("RMS_ETO"), TFbParam::String(eto));
            price.SetParam(QStringLiteral("RMS_PFX"), TFbParam::Integer(r.Postfix()));
            price.SetParam(QStringLiteral("CRG_ID"), TFbParam::Integer(listId));
            price.SetParam(QStringLiteral("CEN_PRICE"), TFbParam::Currency(q7::Currency::fromDouble(r.Price1())));
            price.SetParam(QStringLiteral("CEN_TYPE"), TFbParam::String(QStringLiteral("N")));
            price.ExecProc();
        });
        code.clear();
        TellStoredTexts(watch, QStringLiteral("pliku <%1>").arg(fileName));
        tr.Commit();
        return true;
    } catch (const q7::Exception& e) {
        RollbackQuietly(tr);
        Failed(fileName, code, RegisterFailureText(e));
    }
    return false;
}

// ---- catalogues

namespace {

// Digits(7, 2) gives "07" and Digits(103, 4) gives "0103".
QString Digits(int n, int width) { return QString::number(n).rightJustified(width, u'0'); }

// The answer of a library without its XML declaration and the line break after it.
QString WithoutDeclaration(const QString& xml)
{
    // The answers are placed inside the KATALOG element, and XML allows a declaration only at the
    // very start of a document. A text without one is returned whole; one whose declaration is
    // never closed gives an empty text.
    if (!xml.startsWith(QLatin1String("<?xml")))
        return xml;
    qsizetype at = xml.indexOf(QLatin1String("?>"));
    if (at < 0)
        return {};
    at += 2;
    while (at < xml.size() && (xml[at] == u'\r' || xml[at] == u'\n'))
        ++at;
    return xml.mid(at);
}

// The title of the element of number n from the catalogue's answer; none when the catalogue
// has no such element.
std::optional<QString> ElementTitle(TQ7CKnrSource& link, int index, int n)
{
    QString xml;
    uint8_t flag = 0;
    // A missing element and an empty title both return none, and the caller then puts a numbered
    // title in its place.
    if (!link.GetOldKnrPos(index, n, xml, flag))
        return std::nullopt;
    TFQ7CXml doc;
    doc.LoadFromText(xml);
    const std::vector<pugi::xml_node> found = XmlElementsByTagName(doc.XMLDocument, "POZYCJA");
    // An answer without any POZYCJA node is an error that fails the whole catalogue; with more
    // than one, the user is told and the first is used.
    if (found.empty())
        throw q7::Exception(QStringLiteral("Pusta lista danych pozycji"));
    if (found.size() > 1)
        ErrorBox(QStringLiteral("Lista danych pozycji zawiera wiecej niż jeden węzeł <POZYCJA>"));
    const QString title = GetXmlNodeText(found.front().child("TYTUL"));
    if (title.isEmpty())
        return std::nullopt;
    return title;
}

}

// Numbers are built from two digits a level: chapter, table, position. The library offers no list
// of them here, so all 99 x 99 x 99 combinations are tried and the absent ones are passed over.
bool TQ7COldImport::ConvertCatalogue(const QString& fileName, const QString& folder, TQ7CKnrSource& link)
{
    const QString symbol = QFileInfo(fileName).completeBaseName();
    const QString target = QDir(folder).filePath(symbol + QStringLiteral(".q7k"));
    // Anything but Yes leaves the existing file alone and returns false, so the item stays checked
    // in the dialog.
    if (QFileInfo::exists(target)
        && ShowMessageBox(QStringLiteral("Plik <%1> już istnieje - zastąpić go?").arg(QDir::toNativeSeparators(target)),
                          ox::Confirmation, ox::YesNo, q7::BtnNo, 0, true) != q7::BtnYes) {
        m_sink.Log(QStringLiteral("Pominięto katalog <%1>: plik <%2> już istnieje").arg(symbol, QDir::toNativeSeparators(target)));
        return false;
    }
    // The gauge runs over the numbers themselves, not over positions found; the highest is 99 *
    // 10000 + 99 * 100 + 99 = 999999.
    m_sink.Range(999999);
    m_sink.Position(0);
    try {
        // The index stands for the opened catalogue in each later question to the library; a
        // negative one means that it did not open.
        const int index = link.OpenOldKnr(symbol);
        if (index < 0) {
            ErrorBox(QStringLiteral("Niepowodzenie otwarcia katalogu <%1>").arg(symbol));
            m_sink.Log(QStringLiteral("Niepowodzenie otwarcia katalogu <%1>").arg(symbol));
            return false;
        }
        SaveKnrFile(target, [&](QIODevice& out) {
            TQ7KnrWriter w(out);
            w.Begin(QStringLiteral("KATALOG"), {{"symbol", symbol}});
            QString xml;
            uint8_t flag = 0;
            for (int i = 1; i <= 99; ++i) {
                const QString chapterTitle =
                    ElementTitle(link, index, i).value_or(QStringLiteral("Rozdział ") + Digits(i, 2));
                bool chapterOpen = false;
                for (int j = 1; j <= 99; ++j) {
                    const int b = i * 100 + j;
                    const QString tableTitle =
                        ElementTitle(link, index, b).value_or(QStringLiteral("Tabela ") + Digits(b, 4));
                    bool tableOpen = false;
                    for (int k = 1; k <= 99; ++k) {
                        // Chapter 2, table 5, position 13: b is 2 * 100 + 5 = 205 and n is 205 *
                        // 100 + 13 = 20513.
                        const int n = b * 100 + k;
                        if (!link.GetOldKnrPos(index, n, xml, flag))
                            continue;
                        // Elements are begun only at the first position found, so chapters and
                        // tables without positions leave no trace in the file. The chapter has to
                        // be begun before the table for the nesting to be right.
                        if (!chapterOpen) {
                            w.Begin(QStringLiteral("ELEMENT"), {{"symbol", Digits(i, 2)}, {"tytul", chapterTitle}});
                            chapterOpen = true;
                        }
                        if (!tableOpen) {
                            w.Begin(QStringLiteral("ELEMENT"), {{"symbol", Digits(b, 4)}, {"tytul", tableTitle}});
                            tableOpen = true;
                        }
                        w.Lines(WithoutDeclaration(xml));
                        m_sink.Position(n);
                    }
                    // Absent numbers do not move the gauge, so the end of each table brings it up
                    // to date: table 205 sets 20599, and the end of chapter 2 sets 29999.
                    m_sink.Position(b * 100 + 99);
                    if (tableOpen)
                        w.End(QStringLiteral("ELEMENT"));
                }
                if (chapterOpen)
                    w.End(QStringLiteral("ELEMENT"));
                m_sink.Position(i * 10000 + 9999);
            }
            w.End(QStringLiteral("KATALOG"));
        });
        m_sink.Log(QStringLiteral("Katalog <%1> zapisano w pliku <%2>").arg(symbol, QDir::toNativeSeparators(target)));
        return true;
    } catch (const q7::Exception& e) {
        Failed(symbol, {}, RegisterFailureText(e));
    }
    return false;
}

// ---- the old folders

namespace {

// Returns bare names sorted by name, without the folder. An empty folder must be caught first,
// because QDir takes an empty path as the current directory.
QStringList FilesEnding(const QString& folder, const QString& suffix)
{
    if (folder.isEmpty())
        return {};
    QStringList out;
    const QDir dir(folder);
    for (const QString& f : dir.entryList(QDir::Files, QDir::Name))
        if (f.endsWith(suffix, Qt::CaseInsensitive) && f.size() > suffix.size())
            out << f;
    return out;
}

// Only the last extension is exchanged and case is ignored, so "A.B.DAT" is matched by "a.b.idx".
bool HasCompanion(const QStringList& all, const QString& file, const QString& ext)
{
    const QString wanted = QFileInfo(file).completeBaseName() + u'.' + ext;
    return std::any_of(all.begin(), all.end(), [&](const QString& f) { return f.compare(wanted, Qt::CaseInsensitive) == 0; });
}

}

// The names keep their extension: ImportPriceFile appends them to the folder and uses them as the
// list's symbol.
QStringList OldPriceFiles(const QString& folder) { return FilesEnding(folder, QStringLiteral(".CEN")); }

// A .dat file counts as a catalogue only when files of the same base name with idx and qst stand
// beside it; other .dat files are not offered.
QStringList OldCatalogueFiles(const QString& folder)
{
    if (folder.isEmpty())
        return {};
    // Read once, so that looking for companions does not list the folder again for each file.
    const QStringList all = QDir(folder).entryList(QDir::Files, QDir::Name);
    QStringList out;
    for (const QString& f : FilesEnding(folder, QStringLiteral(".dat")))
        if (HasCompanion(all, f, QStringLiteral("idx")) && HasCompanion(all, f, QStringLiteral("qst")))
            out << f;
    return out;
}
