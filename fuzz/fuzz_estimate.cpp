// Estimate files: any bytes open or are refused with a message. With Q7_FUZZ_ROUND_TRIP an
// estimate that opened (the question about damaged values answered yes; with the fields of the
// title page the program ships) is calculated as the window does on opening and saved; the saved
// file must hold only characters XML allows and open without the question with the same numbers
// (quantities, norms, coefficients, rates, the title page's dates and amounts...), and saving
// that, calculated again, gives the same bytes: what the program saved reads back the same.
//
// Without it, an estimate that opened is written again from its parsed form and read twice more:
// with the rows of every TNAK in the opposite order, which gives the same inputs at the same
// prices and the same rows on them; and with one number of a row, an input, a measurement, a
// coefficient, an overhead, a scaffolding or a variant changed to text, which is either told (a
// refusal, or a message the reading did not show before) or left the estimate as it was.
#include "fuzzcommon.h"
#include "recordingprompts.h"

#include <Q7CData.h>
#include <Q7CFile.h>

#include <q7/exception.h>

#include <q7/prompts.h>

#include <QBuffer>
#include <QStringList>

#include <cstring>

#if Q7_FUZZ_ROUND_TRIP
#include <Q7CCalcThread.h>
#include <Q7CCoefs.h>
#include <Q7CKjs.h>
#include <Q7CModelHooks.h>
#include <Q7CNaks.h>
#include <Q7CNodes.h>
#include <Q7CScaf.h>
#include <Q7CVariant.h>
#include <SkCharge.h>

#include <QMutexLocker>
#else
#include <Q7CNaks.h>
#include <Q7CNodes.h>
#include <RmsCache.h>
#include <RmsNakList.h>
#include <RmsNode.h>

#include <cstring>
#include <pugixml.hpp>
#include <utility>
#include <vector>
#endif

namespace {

QByteArray save(TQ7Data& doc)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    doc.SaveToStream(buffer);
    return bytes;
}

#if Q7_FUZZ_ROUND_TRIP
// The offset of the first control character XML does not allow (all but TAB, LF and CR), raw
// or as a character reference; -1 when there is none. What a CDATA section holds is its text as
// it stands: "&#0;" there is four characters, no reference.
qsizetype refusedByXml(const QByteArray& bytes)
{
    const auto refused = [](uint c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; };
    const auto at = [&bytes](qsizetype i, const char* text) {
        const auto n = qsizetype(std::strlen(text));
        return i + n <= bytes.size() && std::memcmp(bytes.constData() + i, text, size_t(n)) == 0;
    };
    bool inSection = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (refused(static_cast<unsigned char>(bytes[i])))
            return i;
        if (inSection) {
            if (at(i, "]]>")) {
                inSection = false;
                i += 2;
            }
            continue;
        }
        if (at(i, "<![CDATA[")) {
            inSection = true;
            i += 8;
            continue;
        }
        if (bytes[i] != '&' || i + 2 >= bytes.size() || bytes[i + 1] != '#')
            continue;
        const bool hex = bytes[i + 2] == 'x';
        uint code = 0;
        qsizetype k = i + (hex ? 3 : 2);
        for (; k < bytes.size() && k < i + 12 && bytes[k] != ';'; ++k) {
            const char d = bytes[k];
            const int v = d >= '0' && d <= '9' ? d - '0' : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                        : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10 : -1;
            if (v < 0)
                break;
            code = code * (hex ? 16 : 10) + uint(v);
        }
        if (k < bytes.size() && bytes[k] == ';' && refused(code))
            return i;
    }
    return -1;
}
#endif

using q7fuzz::RecordingPrompts;

RecordingPrompts* g_prompts = nullptr;

#if Q7_FUZZ_ROUND_TRIP

// The calculation's messages, kept from the boxes (they are no reading's).
class QuietSink : public TQ7CalcMessageSink {
public:
    void CalcMessage(bool, const QString&) override {}
    void DocumentModified(TQ7Data&, bool) override {}
};

// Every position calculated, as the window does once an estimate is open; a position that
// cannot be calculated stays as it is.
void calculate(TQ7Data& doc)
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

// The title page the program ships (resources/Strona.xml), its fields of each kind as its page
// makes them.
void titlePage(TQ7Data& doc)
{
    for (const char* name : {"KOSZTORYS_SYMBOL", "KOSZTORYS_TYP", "KOSZTORYS_BRANZA", "KOSZTORYS_UMOWA_TYP", "KOSZTORYS_UMOWA",
                             "KOSZTORYS_MIASTO", "KOSZTORYS_POZIOMCEN", "KOSZTORYS_STAWKARG", "KOSZTORYS_STAWKAVAT",
                             "KOSZTORYS_SPORZADZIL", "KOSZTORYS_ZATWIERDZIL", "KOSZTORYS_PODPIS"})
        doc.TitleValues.AddField(QString::fromLatin1(name), TQ7TitleKind::Text, QString());
    for (const char* name : {"KOSZTORYS_TYTUL", "KOSZTORYS_INWESTOR", "KOSZTORYS_WYKONAWCA"})
        doc.TitleValues.AddField(QString::fromLatin1(name), TQ7TitleKind::Memo, QString());
    for (const char* name : {"KOSZTORYS_UMOWA_DATA", "KOSZTORYS_DATA"})
        doc.TitleValues.AddField(QString::fromLatin1(name), TQ7TitleKind::Date);
    doc.TitleValues.AddField(QStringLiteral("KOSZTORYS_WARTOSC"), TQ7TitleKind::Number, 0.0);
}

// The numbers of the model the file rounds as it writes them, each with every digit that tells
// it from its neighbours.
QString numbers(TQ7Data& doc)
{
    QMutexLocker locker(&doc.Lock);
    QStringList out;
    for (qsizetype i = 0; i < doc.TitleValues.Count(); ++i) {
        const TQ7TitleField& f = doc.TitleValues.Item(i);
        if (f.Kind == TQ7TitleKind::Date)
            out << QStringLiteral("title ") + f.Name + u' ' + TQ7TitleValues::FieldText(f);
        else if (f.Kind == TQ7TitleKind::Number)
            out << QStringLiteral("title ") + f.Name + u' ' + QString::number(f.Value.toDouble(), 'g', 17);
    }
    const auto n = [](double v) { return QString::number(v, 'g', 17); };
    const auto charges = [&n](const TChgsRec& c) {
        QString text = QStringLiteral("vat ") + n(c.VatRate);
        for (int i = 1; i <= c.ItemCount; ++i) {
            const TChgsItem& t = c.Item(i);
            for (float v : {t.Rate, t.Difficulty, t.IndirectCost, t.PurchaseCost, t.Profit})
                text += u' ' + n(v);
        }
        return text;
    };
    for (const TQ7VarListItem* item : std::as_const(doc.VarList->List))
        out << QStringLiteral("analysis ") + charges(*item->Charges);
    for (int i = 0; i < doc.Scafs->Count(); ++i)
        out << QStringLiteral("scaffolding ") + n(doc.Scafs->GetItem(i)->W);
    for (const TQ7KjsRow& r : std::as_const(doc.Kjs->Rows))
        out << QStringLiteral("one-off %1 %2 %3").arg(n(r.Distance), QString::number(r.Cena5.raw()), QString::number(r.Cena1.raw()));
    for (const TQ7Node* node : std::as_const(doc.Nodes->List)) {
        out << QStringLiteral("node %1").arg(node->Id);
        if (node->OwnCharges)
            out << QStringLiteral("  charges ") + charges(*node->Charges);
        for (const TQ7CCoefRec& c : std::as_const(node->Coefs->Items))
            out << QStringLiteral("  coefficient ") + n(c.Value);
        const auto* pos = dynamic_cast<const TQ7DatNode*>(node);
        if (!pos)
            continue;
        for (int i = 0; i < pos->Survays->GetCount(); ++i)
            out << QStringLiteral("  measured %1 %2").arg(n(pos->Survays->GetItem(i)->Normative), n(pos->Survays->GetItem(i)->Measured));
        for (const TQ7NakEx* row : std::as_const(pos->Naks->List))
            out << QStringLiteral("  row %1 %2 %3").arg(n(row->Norm), n(row->OldNorm)).arg(row->Price.raw());
    }
    return out.join(u'\n');
}

#else

// A reading: the document, or none when refused; the boxes it showed.
struct Reading {
    std::unique_ptr<TQ7Data> doc;
    QStringList boxes;
};

Reading read(const QByteArray& bytes)
{
    g_prompts->texts.clear();
    Reading r;
    r.doc = std::make_unique<TQ7Data>();
    try {
        LoadEstimateBytes(*r.doc, bytes);
    } catch (const q7::Exception&) {
        r.doc.reset();
    }
    r.boxes = g_prompts->texts;
    return r;
}

// The parsed form written out again: every value as it was read (entities unexpanded), so that
// a change of the tree is the only change.
QByteArray write(const pugi::xml_document& dom)
{
    struct Writer : pugi::xml_writer {
        QByteArray out;
        void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), qsizetype(size)); }
    } writer;
    writer.out = "<?xml version=\"1.0\" encoding=\"Windows-1250\" standalone=\"yes\"?>";
    dom.save(writer, "", pugi::format_raw | pugi::format_no_escapes | pugi::format_no_declaration, pugi::encoding_utf8);
    return writer.out;
}

bool named(const pugi::xml_node& n, const char* name)
{
    return n.type() == pugi::node_element && std::strcmp(n.name(), name) == 0;
}

// Every element below node in document order. Elements may nest as deep as the input does:
// the walk takes no stack (f may move an element's children, not the element itself).
template <typename F>
void eachElement(const pugi::xml_node& node, F f)
{
    pugi::xml_node c = node.first_child();
    while (c) {
        if (c.type() == pugi::node_element) {
            f(c);
            if (pugi::xml_node child = c.first_child()) {
                c = child;
                continue;
            }
        }
        while (!c.next_sibling()) {
            c = c.parent();
            if (!c || c == node)
                return;
        }
        c = c.next_sibling();
    }
}

// The inputs and the rows on them: every cached input in number order, then each position's
// rows as a set (a position's order of rows is the file's).
QString describe(TQ7Data& doc)
{
    QStringList out;
    for (const auto& sub : doc.RmsCache->Subs) {
        for (const TRmsNode* n : sub->ByNumber.Items())
            out << QStringLiteral("%1 %2/%3/%4 %5 %6 %7 %8 %9 x%10")
                       .arg(n->RmsInternal)
                       .arg(sub->Kind)
                       .arg(NakCodeToStr(n->RmsKey))
                       .arg(n->RmsMark)
                       .arg(n->RmsLocal)
                       .arg(n->RmsName)
                       .arg(n->RmsUnit)
                       .arg(n->RmsFlags)
                       .arg(n->RmsPrice ? QString::number(n->RmsPrice->raw()) : QStringLiteral("-"))
                       .arg(n->Users->GetCount());
    }
    for (const TQ7Node* node : std::as_const(doc.Nodes->List)) {
        const auto* pos = dynamic_cast<const TQ7DatNode*>(node);
        if (!pos)
            continue;
        QStringList rows;
        for (const TQ7NakEx* row : std::as_const(pos->Naks->List))
            rows << QStringLiteral("%1/%2/%3 %4 %5 %6 %7 ->%8")
                        .arg(row->Code.Kind)
                        .arg(NakCodeToStr(row->Code))
                        .arg(row->Mark)
                        .arg(row->Price.raw())
                        .arg(row->Norm, 0, 'g', 17)
                        .arg(row->Flags)
                        .arg(row->Group)
                        .arg(row->RmsNode ? row->RmsNode->RmsInternal : -1);
        rows.sort();
        out << QString::number(pos->Id) + QStringLiteral(": ") + rows.join(u',');
    }
    return out.join(u'\n');
}

// The rows of every TNAK in the opposite order; false when no TNAK has two.
bool reverseRows(pugi::xml_document& dom)
{
    bool changed = false;
    eachElement(dom, [&changed](pugi::xml_node n) {
        if (!named(n, "TNAK"))
            return;
        std::vector<pugi::xml_node> rows;
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
            if (named(c, "NAK"))
                rows.push_back(c);
        // Each row goes before the one that is first by then.
        for (size_t i = 1; i < rows.size(); ++i)
            n.insert_move_before(rows[i], rows[i - 1]);
        changed = changed || rows.size() > 1;
    });
    return changed;
}

// One number or word of the file, chosen by seed among those the readers take, changed to text
// that is none; false when the file holds none.
bool changeANumber(pugi::xml_document& dom, size_t seed)
{
    static const struct { const char* element; const char* attribute; const char* text = "x"; } numbers[] = {
        {"NAK", "norma"}, {"NAK", "stara_norma"}, {"NAK", "cena"}, {"RMS", "cena"}, {"OBM", "normatyw"},
        {"OBM", "obmiar"}, {"WSPOLCZYNNIK", "wartosc"}, {"NARZUT", "stawka"}, {"NARZUT", "utrudnienia"},
        {"NARZUT", "koszty"}, {"NARZUT", "zaopatrzenie"}, {"NARZUT", "zysk"},
        // Whole numbers and switches, once read as 0 without a word.
        {"RMS", "flagi"}, {"RMS", "lokalny"}, {"NAK", "lokalny"}, {"NAK", "stara_jm"}, {"OBM", "pytanie_kod"},
        {"OBM", "jm_kod"}, {"RUSZTOWANIE", "pracownicy"}, {"WARIANT_OBLICZEN", "tryb"}, {"WARIANT_OBLICZEN", "skreslone"},
        // Words and letters, once read as their default without a word; a one-off row's
        // numbers and an input's kind, once refused or left out without the question.
        {"ELEMENT", "rodzaj"}, {"PODSTAWA", "wlasna"}, {"RUSZTOWANIE", "czas"}, {"WSPOLCZYNNIK", "opcje"},
        {"WARIANT", "symbol"}, {"ELEMENT", "warianty", "1"}, {"WARIANT_OBLICZEN", "aktywne", "1"}, {"KJS", "ilosc"},
        {"KJS", "dystans"}, {"KJS", "cena5"}, {"RMS", "typ"},
    };
    std::vector<std::pair<pugi::xml_attribute, const char*>> found;
    eachElement(dom, [&found](pugi::xml_node n) {
        for (const auto& k : numbers)
            if (named(n, k.element))
                if (pugi::xml_attribute a = n.attribute(k.attribute))
                    found.emplace_back(a, k.text);
    });
    if (found.empty())
        return false;
    auto& [attribute, text] = found[seed % found.size()];
    attribute.set_value(text);
    return true;
}

#endif

}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    q7fuzz::init(argc, argv, true);
    auto prompts = std::make_unique<RecordingPrompts>();
    g_prompts = prompts.get();
    q7::setPrompts(std::move(prompts));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    auto doc = std::make_unique<TQ7Data>();
#if Q7_FUZZ_ROUND_TRIP
    titlePage(*doc);
#endif
    try {
        LoadEstimateBytes(*doc, bytes);
    } catch (const q7::Exception&) {
        return 0;
    }
#if Q7_FUZZ_ROUND_TRIP
    calculate(*doc);
    const QString opened = numbers(*doc);
    const QByteArray first = save(*doc);
    doc.reset();
    if (const qsizetype at = refusedByXml(first); at >= 0) {
        fprintf(stderr, "the saved estimate holds a character XML does not allow at %lld\n", static_cast<long long>(at));
        abort();
    }
    const bool dump = qEnvironmentVariableIsSet("Q7_FUZZ_DUMP");
    if (dump) {
        // To see a finding: the first save, and below the second beside it.
        QFile a(QStringLiteral("first.q7x"));
        if (a.open(QIODevice::WriteOnly))
            a.write(first);
    }
    auto again = std::make_unique<TQ7Data>();
    titlePage(*again);
    g_prompts->texts.clear();
    try {
        LoadEstimateBytes(*again, first);
    } catch (const q7::Exception& e) {
        fprintf(stderr, "the saved estimate does not open: %s\n", qPrintable(e.message()));
        abort();
    }
    for (const QString& box : std::as_const(g_prompts->texts)) {
        if (box.contains(QStringLiteral("Plik kosztorysu uszkodzony"))) {
            fprintf(stderr, "the saved estimate opens with damaged values: %s\n", qPrintable(box));
            abort();
        }
    }
    calculate(*again);
    // What the model held once opened is what it holds once saved and opened again.
    if (const QString reopened = numbers(*again); reopened != opened) {
        fprintf(stderr, "the numbers opened:\n%s\nand saved and opened again:\n%s\n", qPrintable(opened), qPrintable(reopened));
        abort();
    }
    const QByteArray second = save(*again);
    if (second != first && dump) {
        QFile b(QStringLiteral("second.q7x"));
        if (b.open(QIODevice::WriteOnly))
            b.write(second);
    }
    Q7_FUZZ_CHECK(second == first);
#else
    doc.reset();
    // The file as parsed, written again: the base the changed forms are measured against.
    const unsigned options = pugi::parse_default & ~pugi::parse_escapes;
    pugi::xml_document dom;
    if (!dom.load_buffer(bytes.constData(), bytes.size(), options, pugi::encoding_utf8))
        return 0;
    const Reading base = read(write(dom));
    if (!base.doc)
        return 0;
    const QString model = describe(*base.doc);

    pugi::xml_document reversed;
    reversed.reset(dom);
    if (reverseRows(reversed)) {
        const Reading r = read(write(reversed));
        if (!r.doc) {
            fprintf(stderr, "the rows in another order are refused\n");
            abort();
        }
        const QString other = describe(*r.doc);
        if (other != model)
            fprintf(stderr, "in the file's order:\n%s\nin the opposite order:\n%s\n", qPrintable(model),
                    qPrintable(other));
        Q7_FUZZ_CHECK(other == model);
    }

    pugi::xml_document changed;
    changed.reset(dom);
    if (changeANumber(changed, size_t(qHash(bytes)))) {
        const Reading r = read(write(changed));
        const bool told = !r.doc || r.boxes != base.boxes;
        Q7_FUZZ_CHECK(told || save(*r.doc) == save(*base.doc));
    }
#endif
    return 0;
}
