/*
 * Imports an estimate of the DOS program into the Data tree. LoadFromFile opens the work file,
 * reads the title page, the local inputs and the one-off equipment costs, then walks the tree from
 * record 2. ReadChapter calls itself for subchapters and ReadPosition for positions; both take
 * coefficients and charges through ReadCoefsAndCharges, and a position's rows come from
 * ReadInputList. The local inputs must be in the cache before the tree is read, because rows with
 * negative numbers are looked up there. Values that cannot be kept are read as 0 and gathered in
 * m_damaged, which the user is asked about at the end.
 */
#include "Q7COldReader.h"

#include "WorkData.h"

#include <OldPosition.h>
#include <OxBoxes.h>
#include <OxutilDos.h>
#include <OxutilWords.h>
#include <Q7CUnits.h>
#include <Q7CCoefs.h>
#include <Q7CConfig.h>
#include <Q7CData.h>
#include <Q7CFile.h>
#include <Q7CKjs.h>
#include <Q7CLimits.h>
#include <Q7CNaks.h>
#include <Q7CNodes.h>
#include <Q7CPrices.h>
#include <Q7CScaf.h>
#include <Q7CXml.h>
#include <RmsCache.h>
#include <RmsNode.h>
#include <SkCharge.h>
#include <q7/exception.h>
#include <q7/numtext.h>
#include <q7/real48.h>

#include <QDate>
#include <QFileInfo>
#include <QMutexLocker>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using namespace oldest;

namespace {

// Deeper chapter nesting than any estimate had is taken as a damaged file.
constexpr int MaxDepth = 64;

QString DayText(int32_t day)
{
    // The converted day is counted from 30 December 1899, day zero of the usual serial dates, so a
    // converted value of 2 gives 1900-01-01.
    return QDate(1899, 12, 30).addDays(qint64(OldDayToDate(day))).toString(QStringLiteral("yyyy-MM-dd"));
}

// Line breaks as references: an attribute would turn them into blanks, and the title and
// investor keep their lines.
QString Quoted(const QString& v) { return u'"' + XmlEscape(v, true) + u'"'; }

// Fields lie at odd offsets inside a record, so the four bytes are copied out instead of being
// read through a float pointer. NaN and infinity become 0, so that the range checks and rounding
// that follow work on a real number.
float GetFloat(const uint8_t* p)
{
    float f;
    std::memcpy(&f, p, 4);
    return std::isfinite(f) ? f : 0.0f;
}

double Real(const uint8_t* p)
{
    // The number takes six bytes, which fixes the offsets of its neighbours: a coefficient's value
    // at 35 is followed by its flags at 41.
    const double v = q7::real48ToDouble(p);
    return std::isfinite(v) ? v : 0.0;
}

// The 318-byte charges record: flags at 5, VAT at 6, second flags at 10, the count at 17 and
// 30-byte entries from 18 (symbol, flags, five rates, accumulator). A value no set holds goes to
// damaged.
void ChargesFromRecord(const uint8_t* r, TChgsRec& c, const std::function<void(const QString&)>& damaged)
{
    // The defaults come first, so whatever the record does not carry keeps the value InitCharges
    // gives it.
    InitCharges(c);
    c.ChargeFlags = r[5];
    // Every number as the estimate file keeps it, so that the saved estimate opens with it.
    c.VatRate = KeptVatRate(GetFloat(r + 6));
    // A rate whose VAT the totals cannot hold made a gross total past any amount.
    if (!IsVatRate(double(c.VatRate))) {
        // The message is built before the rate is cleared, since it quotes the value that was
        // found.
        damaged(VatRateBeyondText(LimitNumberText(double(c.VatRate))));
        c.VatRate = 0;
    }
    c.ChargeFlags2 = r[10];
    // The count is a byte from the file and may say up to 255; capping it keeps the loop within
    // Items. Entries past the count are reset to empty ones.
    const int count = std::min<int>(r[17], ChgsMaxItems);
    c.ItemCount = uint8_t(count);
    for (int i = 0; i < ChgsMaxItems; ++i) {
        TChgsItem& it = c.Items[size_t(i)];
        if (i >= count) {
            it = TChgsItem();
            continue;
        }
        // Within an entry the symbol takes bytes 0-2 (a length and two characters), the flags byte
        // 3, the five rates 4-23 and the accumulator 24-29. The second entry therefore starts at
        // 18 + 30 = 48, and the 300 bytes after the header hold ten entries.
        const uint8_t* e = r + 18 + 30 * i;
        it.ItemSymbol = DosToWin(ShortString(e, 2));
        it.ItemFlags = e[3];
        it.Rate = KeptRate(GetFloat(e + 4));
        // A rate no price holds would price labour rows past any amount, and the estimate saved
        // with it would not open again: told, and read as 0.
        if (!IsChargeRate(double(it.Rate))) {
            damaged(RateBeyondAmountText(LimitNumberText(double(it.Rate))) + QStringLiteral(" - narzut <%1>").arg(it.ItemSymbol));
            it.Rate = 0;
        }
        it.Difficulty = KeptRate(GetFloat(e + 8));
        it.IndirectCost = KeptRate(GetFloat(e + 12));
        it.PurchaseCost = KeptRate(GetFloat(e + 16));
        it.Profit = KeptRate(GetFloat(e + 20));
        it.Accumulator = Real(e + 24);
    }
}

// An old price (złoty) as an amount; false, and 0, for one no amount holds.
bool OldPrice(double v, q7::Currency& price)
{
    // The range is tested before the rounding, because llround has no defined result for a number
    // too large for its type.
    if (!IsAmount(v)) {
        price = q7::Currency();
        return false;
    }
    // The raw amount counts ten-thousandths: 12.34567 becomes 123457, that is 12.3457.
    price = q7::Currency::fromRaw(std::llround(v * 10000));
    return true;
}

// A code takes six bytes: the kind, a signed 32-bit number and the postfix. The sign matters
// later, as ReadInputList looks up a negative number among the local inputs.
TOldNakCode CodeAt(const uint8_t* p)
{
    TOldNakCode c;
    c.Kind = p[0];
    c.Number = GetI32(p + 1);
    c.Postfix = p[5];
    return c;
}

}

int OldReaderBufferSize()
{
    bool ok = false;
    // Without a configuration, or with a setting that is not a whole number, ok stays false and
    // 32000 is used. A number that was read is only clamped: 500 becomes 1024, and so does 0.
    int size = FQ7CConfig ? FQ7CConfig->GetValue(QStringLiteral("Rozmiar bufora edycji")).trimmed().toInt(&ok) : 0;
    if (!ok)
        size = 32000;
    return std::clamp(size, 1024, 1024 * 1024);
}

// ---- Local inputs ----

bool TQ7CLocals_::ReadChain(TWorkFile& wf, TRmsCache& cache, QStringList& damaged)
{
    int32_t r = wf.FirstLocal;
    QSet<int32_t> visited;
    while (r != 0) {
        // A reference back to a record already read would keep the loop running forever, so it
        // counts as a broken chain, as does a kind other than 10, 20 or 40. The inputs added
        // before the break stay in the cache.
        bool broken = visited.contains(r);
        std::array<uint8_t, LocalInputSize> rec{};
        if (!broken) {
            visited.insert(r);
            uint16_t len = LocalInputSize;
            if (!wf.ReadRecord(r, rec.data(), len))
                return true;
            if (rec[4] != rtLocalInput)
                ErrorBox(QStringLiteral("Nieznany rekord w łańcuch nakładów lokalnych"));
            const uint8_t kind = rec[7];
            broken = kind != 10 && kind != 20 && kind != 40;
        }
        if (broken) {
            // Reported only: the old file stays as it is.
            ErrorBox(QStringLiteral("Zerwany łańcuch lokalnych nakładów"));
            return false;
        }
        ReadOne(wf, cache, r, damaged);
        // The link is resolved against the number of the record that holds it, so r must still be
        // the current record here. A result of 0 ends the chain.
        r = RelativeRef(r, rec.data(), 5);
    }
    return true;
}

void TQ7CLocals_::ReadOne(TWorkFile& wf, TRmsCache& cache, int32_t rec, QStringList& damaged)
{
    TOldLocalInput in;
    if (!wf.ReadLocalInput(rec, in))
        return;
    TRmsSubCache* sub = cache.SubOfKind(in.Kind);
    auto node = std::make_unique<TRmsNode>(sub);
    node->SetOldKey(in.Kind, in.Number, 0);
    node->RmsName = DosToWin(in.Name);
    node->RmsUnit = in.Unit;
    node->RmsMark = u' ';
    // The same 3 is used by the duplicate search below and by ReadInputList when it looks for a
    // local input by code and mark; the three places must agree.
    node->RmsLocal = 3;
    q7::Currency price;
    // An input whose price no amount holds is still added, with the price 0 that OldPrice left,
    // and the user hears of it with the other damaged values.
    if (!OldPrice(in.Price, price))
        damaged << AmountBeyondText(QStringLiteral("Cena"), LimitNumberText(in.Price))
                       + QStringLiteral(" - nakład lokalny <%1>").arg(NakCodeToStr(node->RmsKey));
    node->SetPrice(price);
    // The lock covers both the search and the adding, so that no other thread using it can add the
    // same code in between.
    QMutexLocker locker(cache.LockPtr());
    if (cache.FindByCode(node->RmsKey, 3)) {
        // One message is shown per reader object, and LoadFromFile makes a new object for each
        // import. The lock is released first, so the cache is not held while the message is shown.
        if (!m_duplicateShown) {
            m_duplicateShown = true;
            locker.unlock();
            ErrorBox(QStringLiteral("Powtórzony kod ETO nakładu lokalnego <%1>\n\rSygnalizowany jest tylko pierwszy "
                                    "powtórzony kod.\n\rMoże to oznaczać, że program ustawi niepoprawną cenę w "
                                    "nakładach lokalnych.")
                         .arg(NakCodeToStr(node->RmsKey)));
        }
        // The first input with the code stays in the cache; the repeated one is still owned by the
        // unique_ptr and is freed here.
        return;
    }
    cache.AddNodeWithMark(node.release(), u' ', false);
}

// ---- The reader ----

void TQ7COldReader::Damaged(const QString& message, const TQ7Node* node)
{
    // Nothing is shown at this point: the message, with the node's caption in brackets when a node
    // is given, waits for the single question at the end of LoadFromFile.
    m_damaged << (node ? message + QStringLiteral("\n\r[") + node->GetCaption() + u']' : message);
}

// The title page is rewritten as an XML document of values, which Data then reads like any other
// set of title values. A failure on the way, a missing title page included, ends in a message, and
// the import goes on without the rest of the title.
void TQ7COldReader::ReadTitlePage(const QString& fileName)
{
    try {
        TOldTitlePage p;
        if (!oldest::ReadTitlePage(fileName, p))
            throw q7::Exception(QStringLiteral("Brak pliku nagłówka"));
        const auto t = [](const QByteArray& b) { return DosToWin(b); };
        QString investor = t(p.Investor[0]).trimmed();
        if (!t(p.Investor[1]).trimmed().isEmpty())
            investor += u'\n' + t(p.Investor[1]).trimmed();
        QString title = t(p.Title[0]).trimmed();
        // Blank lines are left out instead of being kept as empty ones: the four lines "A", "",
        // "B", "" give a title of two lines, A and B.
        for (int i = 1; i < 4; ++i)
            if (!t(p.Title[size_t(i)]).trimmed().isEmpty())
                title += u'\n' + t(p.Title[size_t(i)]).trimmed();
        const QString nl = QStringLiteral("\n\r");
        // The value is first brought to the four decimals of an amount and then written with two:
        // 1234.56789 becomes 1234.5679 and is written as 1234.57.
        const double value = std::isfinite(p.Value) ? std::round(p.Value * 10000) / 10000 : 0.0;
        QString text;
        text += QStringLiteral("<FIRMA_FORMAT wartosc=") + Quoted({}) + QStringLiteral("/>");
        text += QStringLiteral("<KOSZTORYS_FIRMA_FORMAT wartosc=") + Quoted({}) + QStringLiteral("/>");
        text += QStringLiteral("<KOSZTORYS_MIASTO wartosc=") + Quoted({}) + QStringLiteral("/>");
        text += QStringLiteral("<MIASTO wartosc=") + Quoted({}) + QStringLiteral("/>");
        text += QStringLiteral("<KOSZTORYS_BRANZA wartosc=") + Quoted(t(p.Branch)) + QStringLiteral("/>");
        text += nl + QStringLiteral("<KOSZTORYS_WARTOSC wartosc=\"") + q7::formatFloat(QStringLiteral("#0.00"), value)
                + QStringLiteral("\"/>");
        // This date is the day of the import; the two dates after it come from the title page.
        text += nl + QStringLiteral("<KOSZTORYS_DATAD wartosc=\"")
                + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("\"/>");
        text += nl + QStringLiteral("<KOSZTORYS_DATA wartosc=\"") + DayText(p.Day) + QStringLiteral("\"/>");
        text += nl + QStringLiteral("<KOSZTORYS_UMOWA_DATA wartosc=\"") + DayText(p.ContractDay) + QStringLiteral("\"/>");
        text += QStringLiteral("<KOSZTORYS_INWESTOR wartosc=") + Quoted(investor) + QStringLiteral("/>");
        text += QStringLiteral("<KOSZTORYS_TYTUL wartosc=") + Quoted(title) + QStringLiteral("/>");
        text += QStringLiteral("<KOSZTORYS_SYMBOL wartosc=") + Quoted(t(p.Symbol)) + QStringLiteral("/>");
        text += QStringLiteral("<KOSZTORYS_POZIOMCEN wartosc=") + Quoted(t(p.PriceLevel)) + QStringLiteral("/>");
        text += QStringLiteral("<KOSZTORYS_TYP wartosc=") + Quoted(t(p.Kind)) + QStringLiteral("/>");
        text += QStringLiteral("<KOSZTORYS_SPORZADZIL wartosc=") + Quoted(t(p.Author)) + QStringLiteral("/>");
        text += QStringLiteral("<KOSZTORYS_STAWKARG wartosc=") + Quoted(t(p.LabourRate)) + QStringLiteral("/>");
        text += QStringLiteral("<KOSZTORYS_STAWKAVAT wartosc=") + Quoted(t(p.VatRate)) + QStringLiteral("/>");
        text += QStringLiteral("<KOSZTORYS_UMOWA_TYP wartosc=") + Quoted(t(p.ContractKind)) + QStringLiteral("/>");
        text += QStringLiteral("<KOSZTORYS_UMOWA wartosc=") + Quoted(t(p.Contract)) + QStringLiteral("/>");
        if (text.trimmed().isEmpty())
            return;
        const QString doc = QStringLiteral("<?xml version=\"1.0\" encoding=\"Windows-1250\" standalone=\"yes\"?>\n\r"
                                           "<WARTOSCI>\n\r")
                            + text + nl + QStringLiteral("</WARTOSCI>");
        TFQ7CXml& xml = FQ7CXml();
        // The XML object outlives this method, so it is detached on each way out, also when
        // reading the values throws.
        struct Release {
            TFQ7CXml& x;
            ~Release() { x.Detach(); }
        } release{xml};
        xml.LoadFromText(doc);
        // A date or an amount the title page does not keep is asked about with the others.
        Data->ReadTitleValues(xml.DocumentElement(), &m_damaged);
    } catch (const std::exception&) {
        ErrorBox(QStringLiteral("Niepowodzenie odczytu pliku nagłówka kosztorysu"));
    }
}

void TQ7COldReader::LoadFromFile(const QString& fileName)
{
    std::unique_ptr<TWorkFile> wf;
    QString failure;
    const int status = TWorkFile::Open(fileName, wf, &failure);
    // The user declined to read the damaged file from a mended copy: nothing more to tell.
    if (status == StatusDeclined)
        throw EEstimateDeclined();
    // The status number and the reason given by Open both go into the message. Up to here nothing
    // in Data has been touched.
    if (status != 0 || !wf)
        throw q7::Exception(QStringLiteral("Błąd (%1) otwarcia pliku kosztorysu <%2>\n\r").arg(status).arg(fileName)
                            + failure);
    m_wf = wf.get();
    m_visited.clear();
    // m_wf only borrows the file that the local wf owns. Clearing it on each way out, exceptions
    // included, keeps it from pointing at a closed file.
    struct Done {
        TQ7COldReader* r;
        ~Done() { r->m_wf = nullptr; }
    } done{this};

    // The list is emptied before the title page is read, because that step already adds to it.
    m_damaged.clear();
    ReadTitlePage(wf->FileName);
    // Only the last extension is cut off: "dom.v2.kos" gives the symbol "dom.v2".
    Data->Symbol = QFileInfo(fileName).completeBaseName();
    Data->Prices->SetUpdateMode(1);
    Data->Flags = int32_t(wf->Flags);

    // This must come before ReadChapter, which looks up the rows of local inputs in the cache
    // filled here. A broken chain has been reported by then and does not stop the import.
    TQ7CLocals_().ReadChain(*wf, *Data->RmsCache, m_damaged);

    // The prices are amounts, as the estimate file keeps them: one no amount holds is told and
    // read as 0.
    const TQ7Kjs::TPriceBeyond priceBeyond = [this](const TQ7KjsRow& row, double price) {
        Damaged(AmountBeyondText(QStringLiteral("Cena"), LimitNumberText(price))
                    + QStringLiteral(" - koszty jednorazowe sprzętu <%1>").arg(NakCodeToStr(row.Code)),
                nullptr);
    };
    try {
        Data->Kjs->LoadFromBlock(wf->KjsBlock.isEmpty() ? nullptr : &wf->KjsBlock, priceBeyond);
    } catch (const std::exception& e) {
        // A damaged table is reported and left empty; the rest of the estimate is read.
        Data->Kjs->LoadFromBlock(nullptr);
        ErrorBox(QString::fromUtf8(e.what()));
    }
    // The distance in its 15 digits, as the saved estimate gives it back.
    for (TQ7KjsRow& row : Data->Kjs->Rows)
        row.Distance = KeptReal(row.Distance);

    m_bufferSize = OldReaderBufferSize();
    // ReadChapter marks only the children it reaches, so the root record 2 is marked by hand; a
    // reference back to it is then caught as a loop.
    m_visited.insert(2);
    ReadChapter(QString(), 2, wf->Root.data(), nullptr, 0);
    // What was read as 0 in place of values no estimate file keeps: the estimate is taken only
    // when the user agrees.
    AskAboutDamagedValues(m_damaged);
    // This comes after all the steps that fill Data, so that a fresh import does not count as a
    // changed estimate.
    Data->SetModified(false);
}

void TQ7COldReader::ReadChapter(const QString& path, int32_t rec, const uint8_t* node, TQ7Node* parent, int depth)
{
    auto* chapter = static_cast<TQ7TopNode*>(CreateNodeOfKind(Data, 1));
    chapter->Title = DosToWin(ShortString(node + 34, NodeSize - 35));
    // The chapter must hang under its parent before its charges are read, since a chapter without
    // its own record takes them from Parent.
    Data->Nodes->AddChild(parent, chapter);
    ReadCoefsAndCharges(rec, node, chapter);

    int i = 0;
    // Bytes 10 of a chapter lead to its first child, and bytes 8 of each child to the next one at
    // the same level.
    int32_t child = RelativeRef(rec, node, 10);
    while (child != 0) {
        // A record met twice would read the tree forever: the chain ends there.
        if (m_visited.contains(child) || depth >= MaxDepth) {
            ErrorBox(QStringLiteral("Błąd w pozycji ") + path + QString::number(i + 1));
            break;
        }
        m_visited.insert(child);
        NodeBuf buf;
        m_wf->ReadNode(child, buf);
        switch (buf[4]) {
        case rtChapter:
            ++i;
            // The path grows with each level: the second item of chapter 3, if it is a chapter,
            // gets "3.2.", and an error at its first item is reported as "3.2.1".
            ReadChapter(path + QString::number(i) + u'.', child, buf.data(), chapter, depth + 1);
            break;
        case rtPosition:
            ++i;
            try {
                ReadPosition(child, buf.data(), chapter);
            } catch (const std::exception& e) {
                // The chapter and the position's number are added here, where they are known. The
                // exception then leaves the whole walk, so a position that cannot be read ends the
                // import.
                throw q7::Exception(QString::fromUtf8(e.what()) + QStringLiteral("\n\rRozdział: ") + chapter->GetCaption()
                                    + QStringLiteral("\n\rpozycja ") + QString::number(i));
            }
            break;
        default:
            // A record of an unknown type is reported and skipped. It is not counted, so the next
            // good item takes the number named in the message.
            ErrorBox(QStringLiteral("Błąd w pozycji ") + path + QString::number(i + 1));
            break;
        }
        child = RelativeRef(child, buf.data(), 8);
    }
}

void TQ7COldReader::ReadPosition(int32_t rec, const uint8_t* node, TQ7TopNode* chapter)
{
    const QByteArray catalogue = ShortString(node + 26, 8).trimmed();
    const QByteArray table = ShortString(node + 105, 10);

    QByteArray title;
    if (const int32_t ref = RelativeRef(rec, node, 65)) {
        std::array<uint8_t, 263> buf{};
        uint16_t len = 263;
        if (m_wf->ReadRecord(ref, buf.data(), len) && len > 7 && buf[4] == rtText) {
            const uint16_t n = GetU16(buf.data() + 5);
            // The length is stored twice, as 16 bits at 5 and as one byte at 7, and the title is
            // taken only when both agree and are not 0. The copy is also limited to what was read,
            // in case the record is shorter than it says.
            if (n != 0 && n == buf[7])
                title = QByteArray(reinterpret_cast<const char*>(buf.data() + 8), std::min<int>(n, len - 8));
        }
    }

    QByteArray text;
    if (const int32_t ref = RelativeRef(rec, node, 16)) {
        std::vector<uint8_t> buf(size_t(m_bufferSize) + 7);
        // The length passed to ReadRecord has 16 bits. With the largest buffer setting, 1048576,
        // the vector is far longer than that can express, so at most 65520 bytes are asked for.
        uint16_t len = uint16_t(std::min<size_t>(buf.size(), 65520));
        if (m_wf->ReadRecord(ref, buf.data(), len) && len > 7 && buf[4] == rtText) {
            int n = GetU16(buf.data() + 5);
            if (n != 0) {
                const int available = len - 7;
                uint8_t* chars = buf.data() + 7;
                if (m_bufferSize < n) {
                    ErrorBox(QStringLiteral("Zbyt mały bufor edytora - tekst przedmiaru skrócono"));
                    // With a buffer of 32000 a longer text is cut to n = 31997 and character 26,
                    // the DOS end-of-text mark, is put at index 31996. The mark is dropped below,
                    // which leaves 31996 characters.
                    n = m_bufferSize - 3;
                    if (n <= available) {
                        chars[n - 1] = 26;
                        if (n < available)
                            chars[n] = 26;
                    }
                }
                // The stored length may exceed what was read. Both values are at least 1 here, so
                // chars[n - 1] is a valid byte.
                n = std::min(n, available);
                const int keep = chars[n - 1] == 26 ? n - 1 : n;
                const QList<QByteArray> lines = QByteArray(reinterpret_cast<const char*>(chars), keep).split('\n');
                QList<QByteArray> out;
                for (QByteArray line : lines) {
                    // Lines that start with a point change their separators: ".1.5,2" becomes
                    // ".1,5;2". Commas must go first, or the points just turned into commas would
                    // become semicolons too; the leading point is put back last.
                    if (line.startsWith('.')) {
                        line.replace(',', ';');
                        line.replace('.', ',');
                        line[0] = '.';
                    }
                    out << line;
                }
                text = out.join('\n');
                // The DOS editor ends the last line with a line break too: it is no line of its
                // own (an empty line typed after it stays).
                if (text.endsWith('\n'))
                    text.chop(text.endsWith("\r\n") ? 2 : 1);
                else if (text.endsWith('\r'))
                    text.chop(1);
            }
        }
    }

    auto* pos = static_cast<TQ7DatNode*>(CreateNodeOfKind(Data, 2));
    pos->Catalogue = DosToWin(catalogue);
    pos->Table = DosToWin(table);
    pos->SetTitle(DosToWin(title));
    pos->CalcText = DosToWin(text);
    // Adding the position to the chapter first gives it a Parent, from which the next call takes
    // the charges when the position has none of its own.
    Data->Nodes->AddChild(chapter, pos);
    ReadCoefsAndCharges(rec, node, pos);
    ReadInputList(RelativeRef(rec, node, 89), pos);

    if (!(node[6] & 1)) {
        // The symbol is filled with zeros, or cut, to eight characters and must then be a number:
        // "0101" gives "01010000" and passes, "0101-02" gives "0101-020" and is reported. The
        // position is kept either way.
        const QString padded = QString::fromLatin1(table).trimmed().leftJustified(8, u'0', true);
        bool ok = false;
        padded.toInt(&ok);
        if (!ok)
            ErrorBox(QStringLiteral("Błąd konwersji symbolu tabeli <") + padded + u'>');
    }

    if (node[75] != 0) {
        const QString symbol = QString::number(node[75]);
        pos->ScafSymbol = symbol;
        // Positions with the same number share one entry: the first creates it, the later ones
        // find it by symbol and join its Users.
        TQ7Scaf* scaf = Data->Scafs->FindBySymbol(symbol);
        if (!scaf) {
            scaf = Data->Scafs->Add();
            scaf->Symbol = symbol;
        }
        if (!scaf->Users.contains(pos))
            scaf->Users.append(pos);
    }

    ClearResults(pos->Results);
    if (pos->Charges)
        InitResults(pos->Results, *pos->Charges);
}

void TQ7COldReader::ReadCoefsAndCharges(int32_t rec, const uint8_t* node, TQ7Node* target)
{
    if (const int32_t ref = RelativeRef(rec, node, 12)) {
        std::array<uint8_t, CoefsSize> buf{};
        uint16_t len = CoefsSize;
        if (m_wf->ReadRecord(ref, buf.data(), len) && len >= 5) {
            // The entries of 42 bytes follow a header of 5, and len is the length really read: 131
            // bytes give (131 - 5) / 42 = 3 entries. An incomplete last entry is left out.
            const int count = (len - 5) / 42;
            for (int k = 0; k < count; ++k) {
                const uint8_t* e = buf.data() + 5 + 42 * k;
                TQ7CCoefRec c;
                c.Description = QString::fromLatin1(ShortString(e, 21));
                c.Table = QString::fromLatin1(ShortString(e + 22, 12));
                c.Value = KeptCoefficient(Real(e + 35));
                c.Flags = e[41];
                target->Coefs->Add(c);
            }
        }
    }

    std::unique_ptr<TChgsRec> own;
    if (const int32_t ref = RelativeRef(rec, node, 18)) {
        std::array<uint8_t, ChargesSize> buf{};
        uint16_t len = ChargesSize;
        // After a failed read or a record of another type, own stays empty, so the node falls back
        // to its parent's charges, or at the root to the default set.
        if (!m_wf->ReadRecord(ref, buf.data(), len)) {
            ErrorBox(QStringLiteral("Błąd %1 odczytu narzutów").arg(m_wf->Status));
        } else if (buf[4] != rtCharges) {
            ErrorBox(QStringLiteral("Konflikt typu w rekordzie narzutów"));
        } else {
            own = std::make_unique<TChgsRec>();
            ChargesFromRecord(buf.data(), *own, [this, target](const QString& message) { Damaged(message, target); });
        }
    }
    if (own) {
        target->OwnCharges = true;
        target->SetCharges(own.release());
    } else if (target->Parent) {
        // The parent's own set is passed on and OwnCharges is not set; the flag marks the nodes
        // for which a set was made here.
        target->SetCharges(target->Parent->Charges);
    } else {
        // The root without a charges record gets the default set, which the estimate file
        // gives such a chapter when it is opened: the saved estimate opens with these charges.
        auto set = std::make_unique<TChgsRec>();
        InitCharges(*set);
        target->OwnCharges = true;
        target->SetCharges(set.release());
    }
}

void TQ7COldReader::ReadInputList(int32_t ref, TQ7DatNode* pos)
{
    if (ref == 0)
        return;
    auto list = std::make_unique<oldpos::TOldInputList>();
    uint16_t len = oldpos::InputListSize;
    if (!m_wf->ReadRecord(ref, list->Bytes.data(), len))
        return;
    if (list->Type() != rtInputList) {
        ErrorBox(QStringLiteral("Niepowodzenie odczytu listy nakładów"));
        return;
    }
    const uint32_t flags = list->Flags();
    // The lowest four bits count the measure lines and the next four carry the position's kind,
    // used at the end: flags of 0x32 mean two lines and kind 0x30. A count above two makes Measure
    // throw, which ReadChapter turns into a message naming the position.
    const int lines = int(flags & 0xF);
    for (int k = 1; k <= lines; ++k) {
        uint8_t* m = list->Measure(k);   // a range error beyond two lines
        auto line = std::make_unique<TQ7Survay>();
        line->Node = pos;
        // A unit the table does not name shows as no unit, and is carried as none: the
        // estimate file takes only the table's units.
        line->UnitCode = IsUnitCode(m[6]) ? m[6] : 0;
        // Values as the estimate file holds them, so that the saved estimate opens with them.
        line->Normative = KeptNormative(Real(m + 7));
        line->Question = DosToWin(ShortString(m + 15, 40));
        double measured = KeptMeasured(Real(m));
        // The value is tested after KeptMeasured, so the number judged is the one the estimate
        // would store.
        if (!IsQuantity(measured)) {
            Damaged(QuantityBeyondText(QStringLiteral("Obmiar"), LimitNumberText(measured)), pos);
            measured = 0;
        }
        line->SetMeasured(measured);
        pos->Survays->Add(line.release());
    }

    // Only rows the record holds and the list has room for.
    const int held = std::max(0, (int(len) - oldpos::RowsOffset) / oldpos::RowSize);
    // The smallest of three limits wins: if the list claims 12 rows but the bytes read hold 9, 9
    // are taken.
    const int rows = std::min({list->RowsInUse(), oldpos::RowCount, held});
    TRmsCache& cache = *Data->RmsCache;
    for (int k = 1; k <= rows; ++k) {
        const uint8_t* r = list->Row(k).Bytes();
        const uint32_t rowFlags = uint32_t(GetI32(r + oldpos::rwFlags));
        auto row = std::make_unique<TQ7NakEx>(Data);
        row->Node = pos;
        const TOldNakCode code = CodeAt(r);
        row->SetCodeFromOld(code);
        row->SetOldCodeFromOld(CodeAt(r + oldpos::rwOldCode));
        // Values the estimate file keeps: one beyond them is noted and read as 0.
        const QString of = QStringLiteral(" - nakład <%1>").arg(NakCodeToStr(row->Code));
        q7::Currency price;
        const double oldPrice = Real(r + oldpos::rwPrice);
        // A bad price is not noted for auxiliary rows, because their stored price is not used: the
        // next step sets it to 10000 raw, which is 1.0000.
        if (!OldPrice(oldPrice, price) && !(rowFlags & (oldpos::rfAuxiliary | oldpos::rfAuxFromLabour)))
            Damaged(AmountBeyondText(QStringLiteral("Cena"), LimitNumberText(oldPrice)) + of, pos);
        if (rowFlags & (oldpos::rfAuxiliary | oldpos::rfAuxFromLabour))
            price = q7::Currency::fromRaw(10000);
        const auto norm = [&](const char* what, const uint8_t* p) {
            const double v = KeptNorm(GetFloat(p));
            if (IsQuantity(v))
                return v;
            Damaged(QuantityBeyondText(QString::fromUtf8(what), LimitNumberText(v)) + of, pos);
            return 0.0;
        };
        row->Norm = norm("Norma", r + oldpos::rwNorm);
        row->OldNorm = norm("Norma katalogowa", r + oldpos::rwOldNorm);
        row->Flags = int32_t(rowFlags);
        // Group 0 is the first group, as the estimate file reads it.
        row->Group = std::max<int>(r[oldpos::rwGroup], 1);
        row->OldUnit = r[oldpos::rwOldUnit] <= 174 ? r[oldpos::rwOldUnit] : 0;
        // A mark of 0 is read as a blank, the mark ReadOne gives to local inputs, so that a row
        // without a mark can match them.
        row->SetMark(QChar(DosToWin(QByteArray(1, char(r[oldpos::rwMark] ? r[oldpos::rwMark] : ' '))).at(0)));

        // Rows of this kind are not linked to an input in the cache; they keep their price
        // themselves and skip the lookup below.
        if (code.Kind == NakKindJ) {
            TQ7NakEx* j = row.release();
            pos->Naks->Add(j);
            j->SetPrice(price);
            continue;
        }
        const bool fixed = rowFlags & oldpos::rfFixedPrice;
        // The lock is held from the lookup until the row is linked, so that Users is not changed
        // by another holder of the lock between the test and the linking.
        QMutexLocker locker(&Data->Lock);
        TRmsNode* cached = nullptr;
        if (code.Number >= 0) {
            cached = cache.FindOrAdd(row->Code, row->Mark, 0, true, fixed, 1, price);
        } else {
            cached = cache.FindOrAdd(row->Code, row->Mark, 2, false, fixed, 3, price);
            if (!cached) {
                TRmsNode* found = cache.FindByCodeMark(row->Code, 3, row->Mark);
                // A local input that no row uses yet may take this row's price. One already in use
                // keeps its price, and the row is then reported and left out.
                if (found && found->Users->GetCount() == 0) {
                    found->SetPrice(price);
                    cached = found;
                }
            }
        }
        if (!cached) {
            locker.unlock();
            ErrorBox(QStringLiteral("Brak nakładu o kodzie <") + NakCodeToStr(row->Code) + u'>');
            continue;
        }
        // The row goes to the input the estimate file links it to when the saved estimate is
        // opened (an input no row took yet takes the row's price), so that it opens as imported.
        const bool rowPriced = row->GetPriceFixed() || row->GetPriceFromRate();
        // When neither lookup gives an input, the one found above stays, so cached is not null
        // from here on.
        if (TRmsNode* opened = FindSavedRowInput(cache, row->Code, row->Mark, rowPriced, cached->RmsLocal, price))
            cached = opened;
        else if (TRmsNode* same = cache.FindOrAdd(row->Code, row->Mark, 0, true, rowPriced, cached->RmsLocal, price))
            cached = same;
        TQ7NakEx* n = row.release();
        n->SetRmsNode(cached);
        // The link goes both ways. Users must be kept up to date here, because the test for an
        // unused local input counts it for the rows that follow.
        cached->Users->Add(n);
        pos->Naks->Add(n);
        n->SetPrice(price);
    }
    // The kind is set once all the rows have been added.
    pos->Naks->SetPosKind(int(flags & 0xF0));
}
