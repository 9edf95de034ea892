// Every estimate the tests and the fuzzers start from that opens is calculated as the window
// does on opening, saved and opened again: the second opening asks no question about damaged
// values, the model holds the same values, and a save of it gives the same bytes. What the
// program saves, it reads back. The estimates are opened with the fields of the title page the
// program ships, as the window opens them, and the first opening takes their dates and amounts
// as the file holds them or asks about them. A start that holds a damaged value opens only after
// the question: what the file holds comes back, or the user is asked.
#include <Q7CCalcThread.h>
#include <Q7CCoefs.h>
#include <Q7CData.h>
#include <Q7CFile.h>
#include <Q7CHeader.h>
#include <Q7CKjs.h>
#include <Q7CModelHooks.h>
#include <Q7CNaks.h>
#include <Q7CNodes.h>
#include <Q7CPrices.h>
#include <Q7CScaf.h>
#include <Q7CTitleDefs.h>
#include <Q7CVariant.h>
#include <Q7CXml.h>
#include <RmsCache.h>
#include <RmsNode.h>
#include <RmsSubCache.h>
#include <SkCharge.h>
#include <estimateseeds.h>
#include <q7/codec.h>
#include <q7/exception.h>
#include <q7/numtext.h>
#include <q7/prompts.h>

#include "testenv.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDate>
#include <QFile>
#include <QMap>
#include <QMutexLocker>

#include <cmath>
#include <functional>

namespace {

const QString Question = QStringLiteral("Plik kosztorysu uszkodzony - kontynuować?");

// The calculation's messages of a run, kept from the boxes.
class QuietSink : public TQ7CalcMessageSink {
public:
    void CalcMessage(bool, const QString&) override {}
    void DocumentModified(TQ7Data&, bool) override {}
};

// Every position calculated, as the window does once an estimate is open; a position that
// cannot be calculated stays as it is.
void CalculateAll(TQ7Data& doc)
{
    QuietSink sink;
    TQ7CalcMessageSink* previous = SetCalcMessageSink(&sink);
    {
        QMutexLocker locker(&doc.Lock);
        for (TQ7Node* node : std::as_const(doc.Nodes->List))
            if (node->Kind == NodeKindPosition && node->RecalcPending <= 0)
                node->SetRecalcPending(1);
    }
    TQ7RecalcHooks hooks;
    hooks.Failed = [](TQ7DatNode&, const std::exception&) {};
    RecalculateQueued(doc, hooks);
    SetCalcMessageSink(previous);
}

QByteArray Save(TQ7Data& doc)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    doc.SaveToStream(buffer);
    return bytes;
}

// A text as the file keeps it: every character, a control character XML does not allow and
// what XML allows in no form (a lone surrogate, U+FFFE, U+FFFF) as "?" (what the program does by
// design, not a value lost).
QString Kept(const QString& text)
{
    QString kept = text;
    for (qsizetype i = 0; i < kept.size(); ++i) {
        const char16_t c = kept.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < kept.size() && kept.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if ((c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || QChar::isSurrogate(c) || c == 0xFFFE || c == 0xFFFF)
            kept[i] = u'?';
    }
    return kept;
}

// The fields of a title page's definitions as the window reads them (a file's bytes).
TQ7CTitleFieldDefs TitleDefs(const QByteArray& bytes)
{
    TFQ7CXml xml;
    xml.LoadFromXml(bytes);
    return ReadTitleFieldDefs(xml.XMLDocument);
}

QByteArray ShippedTitleDefsBytes()
{
    QFile file(QStringLiteral(Q7_SOURCE_DIR "/resources/Strona.xml"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// The fields of a title page, with the kinds its page gives them.
void TitlePage(TQ7Data& doc, const TQ7CTitleFieldDefs& defs)
{
    for (const TQ7CTitleFieldDef& d : defs) {
        if (!d.Active)
            continue;
        const QChar type = d.TypeLetter();
        if (type == u'D')
            doc.TitleValues.AddField(d.Symbol, TQ7TitleKind::Date);
        else if (type == u'K')
            doc.TitleValues.AddField(d.Symbol, TQ7TitleKind::Number, 0.0);
        else if (type == u'T' && (d.Height.toInt() > 1 || d.Dictionary == QLatin1String("RK")))
            doc.TitleValues.AddField(d.Symbol, TQ7TitleKind::Memo, QString());
        else if (type == u'T' || type == u'L')
            doc.TitleValues.AddField(d.Symbol, TQ7TitleKind::Text, QString());
    }
}

// The fields of the title page the program ships.
void ShippedTitlePage(TQ7Data& doc)
{
    static const TQ7CTitleFieldDefs defs = TitleDefs(ShippedTitleDefsBytes());
    TitlePage(doc, defs);
}

// The title page's values the file holds, by name.
QMap<QString, QString> FileTitleValues(const QByteArray& bytes)
{
    QMap<QString, QString> values;
    TFQ7CXml xml;
    try {
        xml.LoadFromXml(bytes, QString(), 0);
    } catch (const q7::Exception&) {
        return values;
    }
    for (const pugi::xml_node& page : XmlElementsByTagName(xml.XMLDocument, "STRONA_TYTULOWA"))
        for (pugi::xml_node c = page.first_child().first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_element)
                values.insert(XmlNodeName(c), GetXmlAttr(c, "wartosc"));
    return values;
}

// A date or an amount of the title page that the first opening took otherwise than the file
// holds it without asking about it: a date there or not, an amount other than its number.
QStringList TakenOtherwise(TQ7Data& doc, const QByteArray& bytes, const QStringList& boxes)
{
    QStringList found;
    const QMap<QString, QString> file = FileTitleValues(bytes);
    for (qsizetype i = 0; i < doc.TitleValues.Count(); ++i) {
        const TQ7TitleField& field = doc.TitleValues.Item(i);
        if (!file.contains(field.Name) || boxes.join(u'|').contains(u'<' + field.Name + u'>'))
            continue;
        const QString text = file.value(field.Name).trimmed();
        const QString held = TQ7TitleValues::FieldText(field);
        double number = 0;
        if (field.Kind == TQ7TitleKind::Date && text.isEmpty() != held.isEmpty())
            found << field.Name + QStringLiteral(": <") + text + QStringLiteral("> held as <") + held + u'>';
        if (field.Kind == TQ7TitleKind::Number && !text.isEmpty()
            && (!q7::tryStrToFloat(text, number) || std::fabs(number - field.Value.toDouble()) > 0.005 + std::fabs(number) * 1e-14))
            found << field.Name + QStringLiteral(": <") + text + QStringLiteral("> held as <") + held + u'>';
    }
    return found;
}

QString Number(double v)
{
    return QString::number(v, 'g', 17);
}

QString Amount(q7::Currency v)
{
    return QString::number(v.raw());
}

QString ChargesText(const TChgsRec& c)
{
    QString out = QStringLiteral("%1/%2 vat %3:").arg(c.ChargeFlags).arg(c.ChargeFlags2).arg(Number(c.VatRate));
    for (int i = 1; i <= c.ItemCount; ++i) {
        const TChgsItem& t = c.Item(i);
        out += QStringLiteral(" %1 %2 %3 %4 %5 %6 %7")
                   .arg(t.ItemSymbol)
                   .arg(t.ItemFlags)
                   .arg(Number(t.Rate), Number(t.Difficulty), Number(t.IndirectCost), Number(t.PurchaseCost),
                        Number(t.Profit));
    }
    return out;
}

// The values of the model that the file holds, one line each.
QStringList Values(TQ7Data& doc)
{
    QMutexLocker locker(&doc.Lock);
    QStringList out;
    out << QStringLiteral("symbol %1 flags %2 total %3").arg(Kept(doc.Symbol)).arg(doc.Flags).arg(doc.Header->Total.raw());
    out << QStringLiteral("description ") + Kept(doc.Description.join(u'|'));
    for (qsizetype i = 0; i < doc.TitleValues.Count(); ++i)
        out << QStringLiteral("title %1 %2").arg(doc.TitleValues.Item(i).Name, Kept(TQ7TitleValues::FieldText(doc.TitleValues.Item(i))));
    out << QStringLiteral("prices %1 %2").arg(doc.Prices->UpdateMode).arg(doc.Prices->ChoiceMode);
    out << QStringLiteral("variant %1 %2").arg(doc.Variant->Selected).arg(doc.Variant->Mode);
    for (int i = 0; i < 26; ++i)
        if (const QString text = doc.Variant->GetLetterText(QChar(u'A' + i)); !text.isEmpty())
            out << QStringLiteral("variant letter %1 %2").arg(QChar(u'A' + i), Kept(text));
    for (const TQ7VarListItem* item : std::as_const(doc.VarList->List))
        out << QStringLiteral("analysis %1 %2 %3 %4 %5")
                   .arg(Kept(item->Description))
                   .arg(item->Checked)
                   .arg(item->Variant->Selected)
                   .arg(item->Variant->Mode)
                   .arg(ChargesText(*item->Charges));
    for (const auto& sub : doc.RmsCache->Subs)
        for (const TRmsNode* n : sub->ByNumber.Items())
            out << QStringLiteral("input %1 %2 %3 %4 %5 %6 %7 %8")
                       .arg(n->RmsInternal)
                       .arg(NakCodeToStr(n->RmsKey), n->RmsMark)
                       .arg(n->RmsLocal)
                       .arg(Kept(n->RmsName))
                       .arg(n->RmsFlags)
                       .arg(n->RmsPrice ? QString::number(n->RmsPrice->raw()) : QStringLiteral("-"))
                       .arg(n->Users->GetCount());
    for (int i = 0; i < doc.Scafs->Count(); ++i) {
        const TQ7Scaf* s = doc.Scafs->GetItem(i);
        out << QStringLiteral("scaffolding %1 %2 %3").arg(Kept(s->Symbol)).arg(s->Workers).arg(Number(s->W));
    }
    for (const TQ7KjsRow& r : std::as_const(doc.Kjs->Rows))
        out << QStringLiteral("one-off %1 %2 %3 %4 %5")
                   .arg(NakCodeToStr(r.Code))
                   .arg(r.Quantity)
                   .arg(Number(r.Distance), Amount(r.Cena5), Amount(r.Cena1));
    for (const TQ7Node* node : std::as_const(doc.Nodes->List)) {
        out << QStringLiteral("node %1 %2 %3 %4 %5").arg(node->Id).arg(node->Kind).arg(node->VariantMask).arg(Kept(node->Title),
                                                                                                             Kept(node->CalcText));
        if (node->OwnCharges)
            out << QStringLiteral("  charges ") + ChargesText(*node->Charges);
        for (const TQ7CCoefRec& c : std::as_const(node->Coefs->Items))
            out << QStringLiteral("  coefficient %1 %2").arg(c.Flags).arg(Number(c.Value));
        const auto* pos = dynamic_cast<const TQ7DatNode*>(node);
        if (!pos)
            continue;
        out << QStringLiteral("  kind %1 own %2 scaffolding %3 %4")
                   .arg(pos->Naks->GetPosKind())
                   .arg(pos->Naks->GetOwnPosition())
                   .arg(Kept(pos->ScafSymbol))
                   .arg(pos->Naks->GetScaffoldTime());
        for (int i = 0; i < pos->Survays->GetCount(); ++i) {
            const TQ7Survay* s = pos->Survays->GetItem(i);
            out << QStringLiteral("  measured %1 %2 %3 %4")
                       .arg(s->QuestionCode)
                       .arg(s->UnitCode)
                       .arg(Number(s->Normative), Number(s->Measured));
        }
        for (const TQ7NakEx* row : std::as_const(pos->Naks->List))
            out << QStringLiteral("  row %1 %2 %3 %4 %5 %6 %7 %8 %9 %10 ->%11")
                       .arg(row->Code.Kind)
                       .arg(NakCodeToStr(row->Code), row->Mark)
                       .arg(row->GetLocalKind())
                       .arg(row->OldUnit)
                       .arg(row->Price.raw())
                       .arg(Number(row->Norm), Number(row->OldNorm))
                       .arg(row->Flags)
                       .arg(row->Group)
                       .arg(row->RmsNode ? row->RmsNode->RmsInternal : -1);
    }
    return out;
}

// An estimate to start from: a name, its bytes, whether it holds a damaged value.
struct Start {
    QString name;
    QByteArray bytes;
    bool asks = false;
};

std::vector<Start> Starts()
{
    std::vector<Start> starts;
    QString failure;
    for (const TEstimateSeed& seed : EstimateSeeds(failure))
        starts.push_back({seed.Name, seed.Bytes, seed.Asks});
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_GT(starts.size(), 5u);
    QFile example(QStringLiteral(Q7_SOURCE_DIR "/resources/examples/Przyklad.q7x"));
    EXPECT_TRUE(example.open(QIODevice::ReadOnly));
    starts.push_back({QStringLiteral("examples/Przyklad.q7x"), example.readAll()});
    return starts;
}

// Every start opened with the fields of title, calculated, saved and opened again; filled, when
// given, sets the title page's values after the first opening, as the user would.
void ExpectEveryEstimateReopens(const std::function<void(TQ7Data&)>& title,
                                const std::function<void(TQ7Data&)>& filled = {})
{
    q7::ScriptedPromptsGuard prompts;
    int opened = 0;
    for (const Start& start : Starts()) {
        SCOPED_TRACE(start.name.toStdString());
        // The question about damaged values answered as it stands: yes.
        prompts->boxes.clear();
        auto doc = std::make_unique<TQ7Data>();
        title(*doc);
        try {
            LoadEstimateBytes(*doc, start.bytes);
        } catch (const q7::Exception& e) {
            // A damaged value is asked about, not a reason to refuse the file.
            EXPECT_FALSE(start.asks) << "refused: " << e.message().toStdString();
            continue;
        }
        ++opened;
        EXPECT_EQ(TakenOtherwise(*doc, start.bytes, prompts->boxTexts()).join(u'\n').toStdString(), "");
        EXPECT_EQ(prompts->boxTexts().join(u'|').contains(Question), start.asks) << prompts->boxTexts().join(u'|').toStdString();
        if (filled)
            filled(*doc);
        CalculateAll(*doc);
        const QStringList values = Values(*doc);
        const QByteArray first = Save(*doc);
        doc.reset();

        prompts->boxes.clear();
        auto again = std::make_unique<TQ7Data>();
        title(*again);
        try {
            LoadEstimateBytes(*again, first);
        } catch (const q7::Exception& e) {
            ADD_FAILURE() << "the saved estimate does not open: " << e.message().toStdString();
            continue;
        }
        for (const QString& box : prompts->boxTexts())
            EXPECT_FALSE(box.contains(Question)) << box.toStdString();
        CalculateAll(*again);
        const QStringList reopened = Values(*again);
        EXPECT_EQ(reopened.size(), values.size());
        for (qsizetype i = 0; i < std::min(values.size(), reopened.size()); ++i)
            EXPECT_EQ(reopened.at(i).toStdString(), values.at(i).toStdString());
        EXPECT_TRUE(Save(*again) == first) << "the second save differs";
    }
    EXPECT_GT(opened, 5);
}

TEST(EstimateRoundTrip, EveryEstimateThatOpensReopensWithoutTheQuestionAndTheSameValues)
{
    ExpectEveryEstimateReopens(ShippedTitlePage);
}

// The title page of definitions from an earlier version or from elsewhere, some of whose symbols
// the estimate file cannot hold as names (or that repeat another's): read as the window reads
// them, every estimate saved with the page filled opens again with the same values.
TEST(EstimateRoundTrip, ATitlePageWithSymbolsNoFieldCanHaveReopensWithTheSameValues)
{
    QByteArray bytes = ShippedTitleDefsBytes();
    const QString odd = QStringLiteral(
        "<POLE symbol=\"Nazwa firmy\" aktywne=\"T\" typ=\"T\" opis=\"Firma\"/>"
        "<POLE symbol=\"A&amp;B\" aktywne=\"T\" typ=\"T\" opis=\"Znaki\" wysokosc=\"3\"/>"
        "<POLE symbol=\"&lt;x&gt;\" aktywne=\"T\" typ=\"L\" opis=\"Znaki\" slownik=\"TB\"/>"
        "<POLE symbol=\"1rok\" aktywne=\"T\" typ=\"D\" opis=\"Rok\"/>"
        "<POLE symbol=\"pole&#128512;\" aktywne=\"T\" typ=\"K\" opis=\"Kwota\"/>"
        "<POLE symbol=\"\" aktywne=\"T\" typ=\"T\" opis=\"Pusty\"/>"
        "<POLE symbol=\"KOSZTORYS\" aktywne=\"T\" typ=\"T\" opis=\"Kosztorys\"/>"
        "<POLE symbol=\"kosztorys_symbol\" aktywne=\"T\" typ=\"D\" opis=\"Drugi raz\"/>"
        "<POLE symbol=\"DATA_ODBIORU_ŁĄKI\" aktywne=\"T\" typ=\"D\" opis=\"Odbiór\"/>"
        "<POLE symbol=\"Wykonał.2\" aktywne=\"T\" typ=\"T\" opis=\"Wykonał\" slownik=\"RK\"/>");
    bytes.replace("</STRONA>", q7::toCp1250(odd) + "</STRONA>");
    const TQ7CTitleFieldDefs defs = TitleDefs(bytes);
    ASSERT_GT(defs.size(), 10);
    ExpectEveryEstimateReopens([&defs](TQ7Data& doc) { TitlePage(doc, defs); },
                               [](TQ7Data& doc) {
                                   for (qsizetype i = 0; i < doc.TitleValues.Count(); ++i) {
                                       const TQ7TitleField& f = doc.TitleValues.Item(i);
                                       if (f.Kind == TQ7TitleKind::Date)
                                           doc.SetTitleField(f.Name, QDate(2024, 6, 30));
                                       else if (f.Kind == TQ7TitleKind::Number)
                                           doc.SetTitleField(f.Name, 1234.5);
                                       else
                                           doc.SetTitleField(f.Name, QStringLiteral("Wartość %1 & <ż>").arg(i));
                                   }
                               });
}

}
