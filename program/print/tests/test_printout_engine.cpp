// The shipped estimate template through the real engine: every name the printout fills is in
// it, each template lacking a required part gives that part's text, and an estimate of every
// position kind prints in all three kinds to PDF with its values on the pages, and the pages of
// every kind are laid out clean, wherever a page ends: nothing covers or cuts anything, headings
// stand over their rows, nothing enters the footer's band, no page ends with a heading and
// nothing is lost or printed twice; the pages the engine keeps compactly show and print as the
// plain ones.
#include "V5TemplateDesc.h"
#include "pagedraw.h"
#include "printtest.h"
#include "stxharness.h"
#include "testenv.h"

#include <GrNode.h>
#include <GrNodes.h>
#include <TemplateBuilder.h>
#include <Q7CFile.h>
#include <Q7CKjs.h>
#include <Q7CNaks.h>
#include <Q7CScaf.h>
#include <q7/codec.h>
#include <q7/exception.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <dlfcn.h>
#include <functional>
#include <gtest/gtest.h>
#include <pugixml.hpp>

using namespace printtest;

namespace {

QString Str(const char* s) { return QString::fromUtf8(s); }

QByteArray ShippedDescription()
{
    QFile f(QStringLiteral(Q7_TEMPLATE_DESC));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The first node of that kind and name in the subtree, pre-order.
v5::TGrNode* Find(v5::TGrNode* node, uint8_t kind, const QString& name)
{
    if (node->ObjectType() == kind && node->Name == name)
        return node;
    for (int i = 0; i < node->ChildCount(); ++i)
        if (v5::TGrNode* found = Find(node->Child(i), kind, name))
            return found;
    return nullptr;
}

// The estimate's title-page fields as the estimate window builds them from a definition file
// (elements with "aktywne" T: "K" a number, "D" a date, "T" of several lines a memo, else text).
void UseTitleDefinition(TQ7Data& data, const QByteArray& xml)
{
    data.TitleValues.Clear();
    pugi::xml_document d;
    ASSERT_TRUE(d.load_buffer(xml.constData(), size_t(xml.size())));
    for (pugi::xml_node f : d.child("STRONA").children()) {
        if (QString::fromLatin1(f.attribute("aktywne").value()) != QLatin1String("T"))
            continue;
        const char type = f.attribute("typ").value()[0];
        const TQ7TitleKind kind = type == 'K'   ? TQ7TitleKind::Number
            : type == 'D'                       ? TQ7TitleKind::Date
            : type == 'T' && f.attribute("wysokosc").as_int(1) > 1 ? TQ7TitleKind::Memo
                                                                    : TQ7TitleKind::Text;
        // A date field starts at today's date, as the window's date box does.
        data.TitleValues.AddField(QString::fromLatin1(f.attribute("symbol").value()), kind,
                                  kind == TQ7TitleKind::Date ? QVariant(QDate::currentDate()) : QVariant());
    }
}

QByteArray ShippedTitleDefinition()
{
    QFile f(QStringLiteral(Q7_TITLE_DEFS));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A definition a user made: none of the amounts has a field of its own.
QByteArray UserTitleDefinition()
{
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"Windows-1250\"?><STRONA>"
                             "<POLE symbol=\"KOSZTORYS_SYMBOL\" aktywne=\"T\" typ=\"T\" opis=\"Symbol\"/>"
                             "<POLE symbol=\"KOSZTORYS_INWESTOR\" aktywne=\"T\" typ=\"T\" opis=\"Inwestor\" wysokosc=\"3\"/>"
                             "</STRONA>");
}

// The data names of the fields of a page, pre-order.
void DataNames(v5::TGrNode* node, QStringList& out)
{
    if (node->ObjectType() == v5::otField)
        if (auto* field = dynamic_cast<v5::TGrField*>(node))
            out << field->DataFieldId;
    for (int i = 0; i < node->ChildCount(); ++i)
        DataNames(node->Child(i), out);
}

int PdfPageCount(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return int(QString::fromLatin1(file.readAll()).count(QRegularExpression(QStringLiteral("/Type\\s*/Page(?!s)"))));
}

// A report's pages through the engine's entries: their field texts, names and drawing.
class EngineText {
public:
    EngineText() : m_lib(dlopen(V5_FILE, RTLD_NOW)) {}
    ~EngineText()
    {
        if (m_lib)
            dlclose(m_lib);
    }
    QString Page(int32_t handle, int page) const
    {
        auto getPage = reinterpret_cast<void* (*)(int32_t, int32_t)>(dlsym(m_lib, "V5GetPage"));
        auto data = reinterpret_cast<void (*)(int32_t, void*, uint8_t, char**, int32_t*, uint8_t*, int32_t*, char**)>(
            dlsym(m_lib, "V5GetNodeData"));
        auto release = reinterpret_cast<void (*)(char*)>(dlsym(m_lib, "V5FreeText"));
        if (!getPage || !data || !release)
            return {};
        char *font = nullptr, *text = nullptr;
        int32_t size = 0, format = 0;
        uint8_t style = 0;
        data(handle, getPage(handle, page), 0, &font, &size, &style, &format, &text);
        const QString out = text ? q7::fromCp1250(text, qsizetype(strlen(text))) : QString();
        release(font);
        release(text);
        return out;
    }

    // The page's node, as a caller walking its nodes takes it: the page stays nodes from then on.
    void* Node(int32_t handle, int page) const
    {
        auto getPage = reinterpret_cast<void* (*)(int32_t, int32_t)>(dlsym(m_lib, "V5GetPage"));
        return getPage ? getPage(handle, page) : nullptr;
    }

    QString PageName(int32_t handle, int page) const
    {
        auto name = reinterpret_cast<char* (*)(int32_t, int32_t)>(dlsym(m_lib, "V5GetPageName"));
        auto release = reinterpret_cast<void (*)(char*)>(dlsym(m_lib, "V5FreeText"));
        if (!name || !release)
            return {};
        char* text = name(handle, page);
        const QString out = text ? q7::fromCp1250(text, qsizetype(strlen(text))) : QString();
        release(text);
        return out;
    }
    // The page as its last layout (the printer's, after printing) puts it on a sheet of Dpi,
    // Height tenths of a millimetre high.
    std::vector<DrawnItem> Drawn(int32_t handle, int page, int dpi, int height = 2970) const
    {
        auto draw = reinterpret_cast<void (*)(int32_t, void*, int32_t, TDrawParams*)>(dlsym(m_lib, "V5DrawPage"));
        if (!draw)
            return {};
        RecordingDevice sheet(dpi * 2100 / 254, int(int64_t(dpi) * height / 254), dpi);
        QPainter painter(&sheet);
        TDrawParams p{};
        p.UnitSystem = 2;
        p.PageRect = TV5Rect{0, 0, sheet.width(), sheet.height()};
        p.Zoom = 100;
        p.XMul = p.YMul = dpi;
        p.XDiv = p.YDiv = 254;
        p.FrameLevels = 5;
        p.PrintLines = p.PrintData = p.PrintLabels = p.PrintPictures = p.PrintCrossOut = 1;
        draw(handle, &painter, page, &p);
        painter.end();
        return std::move(sheet.Items());
    }

private:
    void* m_lib;
};

// Where each page of the shipped template may print: its client area, inside the paper and
// the margins, in device units at Dpi.
QHash<QString, QRectF> PrintableAreas(int dpi, const QByteArray& description = ShippedDescription())
{
    QHash<QString, QRectF> out;
    const auto parts = v5::ReadTemplateParts(v5tgen::BuildTemplate(description)->Build());
    const double k = dpi / 254.0;
    for (int i = 0; i < parts.Root->ChildCount(); ++i) {
        const auto* page = dynamic_cast<const v5::TGrPage*>(parts.Root->Child(i));
        if (!page)
            continue;
        const v5::TPool& pool = page->Pools().GetPool(0);
        // Outside the client area: the offsets, the inner line, the margins and the client line.
        const v5::TWidths off = pool.GetRingWidths(v5::rgOffsets), in = pool.GetRingWidths(v5::rgInnerLines),
                          m = pool.GetRingWidths(v5::rgMargins), cl = pool.GetRingWidths(v5::rgClientLines);
        const double left = off.Left + in.Left + m.Left + cl.Left, top = off.Top + in.Top + m.Top + cl.Top;
        const double right = off.Left + in.Left + page->PaperWidth - m.Right - cl.Right;
        const double bottom = off.Top + in.Top + page->PaperHeight - m.Bottom - cl.Bottom;
        out.insert(page->Name, QRectF(QPointF(left * k, top * k), QPointF(right * k, bottom * k)));
    }
    return out;
}

// The heading of a section of the printout (the input summaries' titles end with the chapter).
bool IsSectionHeading(const QString& text)
{
    static const char* const heads[] = {"Rozliczenie kosztów", "Tabela elementów scalonych", "Klasyfikacja według CPV",
                                        "Podsumowanie", "ZESTAWIENIE ROBOCIZNY", "KOŃCOWE ZESTAWIENIE ROBOCIZNY",
                                        "WYCENA NAKŁADÓW MATERIAŁÓW", "KOŃCOWA WYCENA NAKŁADÓW MATERIAŁÓW",
                                        "WYLICZENIE NAKŁADÓW PRACY SPRZĘTU", "KOŃCOWE WYLICZENIE NAKŁADÓW PRACY SPRZĘTU"};
    for (const char* h : heads)
        if (text.startsWith(QString::fromUtf8(h)))
            return true;
    return false;
}

// The texts of the first line of the page below Y: those that begin within half a line of
// the topmost text below Y.
QList<const DrawnItem*> LineBelow(const std::vector<DrawnItem>& items, double y)
{
    const DrawnItem* first = nullptr;
    for (const DrawnItem& i : items)
        if (!i.text.isEmpty() && i.box.top() >= y && (!first || i.box.top() < first->box.top()))
            first = &i;
    QList<const DrawnItem*> line;
    if (!first)
        return line;
    for (const DrawnItem& i : items)
        if (!i.text.isEmpty() && i.box.top() >= y && i.box.top() < first->box.top() + first->box.height() / 2)
            line << &i;
    return line;
}

// What is wrong with a drawn page: anything outside the printable area or cut by its clip,
// texts that touch or cover each other, and headings not followed by their column labels and
// a first row.
QStringList PageFaults(const std::vector<DrawnItem>& items, const QRectF& printable, int dpi)
{
    QStringList faults;
    const double tol = 1;
    // A glyph's box, from the printer font's own measures, may reach a tenth of a millimetre
    // past the field it was measured for; a page's client edge falls anywhere within a dot.
    const double edge = dpi * 0.1 / 25.4;
    auto what = [](const DrawnItem& i) { return i.text.isEmpty() ? QStringLiteral("linia") : u'"' + i.text + u'"'; };
    for (const DrawnItem& i : items) {
        if (!printable.adjusted(-edge, -edge, edge, edge).contains(i.box))
            faults << QStringLiteral("poza obszarem wydruku: ") + what(i);
        else if (!i.clip.adjusted(-tol, -tol, tol, tol).contains(i.box))
            faults << QStringLiteral("obcięte: ") + what(i);
    }
    // Texts of one line at least half a millimetre apart, so that two never read as one.
    const double gap = dpi * 0.5 / 25.4;
    for (size_t a = 0; a < items.size(); ++a)
        for (size_t b = a + 1; b < items.size(); ++b) {
            const DrawnItem &x = items[a], &y = items[b];
            if (x.text.isEmpty() || y.text.isEmpty())
                continue;
            const double dy = std::min(x.box.bottom(), y.box.bottom()) - std::max(x.box.top(), y.box.top());
            const double dx = std::min(x.box.right(), y.box.right()) - std::max(x.box.left(), y.box.left());
            if (dy > tol && dx > -gap)
                faults << QStringLiteral("nakładają się: ") + what(x) + QStringLiteral(" / ") + what(y);
        }
    for (const DrawnItem& h : items) {
        if (!IsSectionHeading(h.text))
            continue;
        QList<const DrawnItem*> line = LineBelow(items, h.box.bottom() - tol);
        auto bold = [](const QList<const DrawnItem*>& l) {
            return !l.isEmpty() && std::all_of(l.begin(), l.end(), [](const DrawnItem* i) { return i->bold; });
        };
        if (!bold(line)) {
            faults << QStringLiteral("bez etykiet kolumn pod: ") + what(h);
            continue;
        }
        while (bold(line))
            line = LineBelow(items, line.first()->box.bottom() - tol);
        if (line.isEmpty())
            faults << QStringLiteral("bez wiersza pod etykietami: ") + what(h);
    }
    return faults;
}

// The texts of a drawn page in lines, top to bottom: a text belongs to the line of the topmost
// text not yet placed when it begins within half of that one's height below its top.
QList<QList<const DrawnItem*>> TextLines(const std::vector<DrawnItem>& items)
{
    std::vector<const DrawnItem*> texts;
    for (const DrawnItem& i : items)
        if (!i.text.isEmpty())
            texts.push_back(&i);
    std::stable_sort(texts.begin(), texts.end(),
                     [](const DrawnItem* a, const DrawnItem* b) { return a->box.top() < b->box.top(); });
    QList<QList<const DrawnItem*>> lines;
    for (size_t i = 0; i < texts.size();) {
        const DrawnItem* first = texts[i];
        QList<const DrawnItem*> line;
        while (i < texts.size() && texts[i]->box.top() < first->box.top() + first->box.height() / 2)
            line << texts[i++];
        lines << line;
    }
    return lines;
}

// The bold label texts of the estimate's page of a template: section titles and column labels,
// a line of a label at a time.
QSet<QString> BoldLabelTexts(const QByteArray& description)
{
    QSet<QString> out;
    const auto parts = v5::ReadTemplateParts(v5tgen::BuildTemplate(description)->Build());
    v5::TGrNode* page = Find(parts.Root.get(), v5::otPage, QStringLiteral("PELNY"));
    for (v5::TGrNode* n = page; n; n = n->NextNodeWithin(page))
        for (int i = 0; i < n->Pools().Labels.Count(); ++i) {
            const v5::TPoolLabel& label = n->Pools().Labels.Items(i);
            if (label.Font.Style & v5::fsBold)
                for (const QString& line : label.Text)
                    out.insert(line.trimmed());
        }
    return out;
}

// The titles of the estimate's chapters (Chapters true, its root's first) or of its positions.
QStringList NodeTitles(const TQ7Data& data, bool Chapters = true)
{
    QStringList out;
    std::function<void(TQ7Node*)> walk = [&](TQ7Node* node) {
        if (!node)
            return;
        if ((node->Kind == NodeKindChapter) == Chapters)
            out << node->Title;
        for (TQ7Node* child = node->GetFirstChild(); child; child = child->GetNextSibling())
            walk(child);
    };
    walk(data.Nodes ? data.Nodes->Root : nullptr);
    return out;
}

// The space the footer of the estimate's page keeps above its texts, in tenths of a millimetre.
int FooterMargin(const QByteArray& description)
{
    const auto parts = v5::ReadTemplateParts(v5tgen::BuildTemplate(description)->Build());
    v5::TGrNode* page = Find(parts.Root.get(), v5::otPage, QStringLiteral("PELNY"));
    v5::TGrNode* footer = page ? Find(page, v5::otCont, QStringLiteral("$V5FOOTER")) : nullptr;
    return footer ? footer->Pools().GetPool(v5::usLogical).GetRingWidths(v5::rgMargins).Top : 0;
}

// What is wrong at the foot of a drawn page: its number missing, anything but the footer
// reaching into the footer's band (its texts and the margin Margin above them, less a quarter
// of a millimetre for the printer's rounding) and, on a page of the estimate, a last line that
// is a heading: a section's title or column labels, a chapter's number and title (Chapters)
// or its CPV line.
QStringList PageEndFaults(const std::vector<DrawnItem>& items, int page, bool estimate, int dpi, int margin,
                          const QSet<QString>& labels, const QStringList& chapters)
{
    const DrawnItem* number = nullptr;
    for (const DrawnItem& i : items)
        if (i.text == QString::number(page) && (!number || i.box.top() > number->box.top()))
            number = &i;
    if (!number)
        return {QStringLiteral("bez numeru strony")};
    QStringList faults;
    auto what = [](const DrawnItem& i) { return i.text.isEmpty() ? QStringLiteral("linia") : u'"' + i.text + u'"'; };
    const QList<QList<const DrawnItem*>> lines = TextLines(items);
    QList<const DrawnItem*> footer;
    for (const auto& line : lines)
        if (line.contains(number))
            footer = line;
    double band = number->box.top();
    for (const DrawnItem* i : footer)
        band = std::min(band, i->box.top());
    band -= (margin - 2.5) * dpi / 254;
    for (const DrawnItem& i : items)
        if (!footer.contains(&i) && i.box.bottom() > band)
            faults << QStringLiteral("w pasie stopki: ") + what(i);
    if (!estimate)
        return faults;
    static const QRegularExpression chapterNumber(QStringLiteral("^(\\d+\\.)+$"));
    auto headingText = [&](const DrawnItem* i) {
        const QString t = i->text.trimmed();
        return IsSectionHeading(t) ||
               (i->bold && (labels.contains(t) || chapterNumber.match(t).hasMatch() || chapters.contains(t)));
    };
    bool heading = false;
    QStringList last;
    for (const auto& line : lines) {
        if (line == footer)
            continue;
        const bool cpvOfHeading = heading && std::any_of(line.begin(), line.end(), [](const DrawnItem* i) {
                                      return i->text.startsWith(QLatin1String("CPV:"));
                                  });
        heading = cpvOfHeading || std::all_of(line.begin(), line.end(), headingText);
        last.clear();
        for (const DrawnItem* i : line)
            last << i->text;
    }
    if (heading)
        faults << QStringLiteral("strona kończy się nagłówkiem bez wiersza pod nim: ") + last.join(u' ');
    return faults;
}

// The texts Pages pages print less or more often than one page tall enough for all of them
// (Whole) does; only what each page shows again may come more often: the page's heading (the
// estimate's Title) and number, the sections' titles and column labels, a position's title,
// quantity and norms line.
QStringList TextFaults(const QMap<QString, int>& Whole, const QMap<QString, int>& Texts, int Pages,
                       const QSet<QString>& Labels, const QStringList& Positions, const QString& Title)
{
    static const QRegularExpression head(QStringLiteral("^ *\\d+\\.\\d{3} \\S+$|^\\[normy na "));
    auto again = [&](const QString& t) {
        bool number = false;
        const int page = t.toInt(&number);
        return Labels.contains(t.trimmed()) || IsSectionHeading(t) || Positions.contains(t) || head.match(t).hasMatch() ||
               (number && page >= 1 && page <= Pages) || t == Title;
    };
    QStringList all = Whole.keys() + Texts.keys();
    all.removeDuplicates();
    QStringList faults;
    for (const QString& t : std::as_const(all)) {
        const int want = Whole.value(t), got = Texts.value(t);
        if (got < want || (got > want && !again(t)))
            faults << QStringLiteral("\"%1\" %2 razy zamiast %3").arg(t).arg(got).arg(want);
    }
    return faults;
}

class EngineTemplateTest : public PrintoutTest {
protected:
    void SetUp() override
    {
        PrintoutTest::SetUp();
        doc.SetActive(false);
        folder = q7test::freshDir(QStringLiteral("printout-engine"));
        engine.LibraryFileName = QStringLiteral(V5_FILE);
        TV5Printer::Current() = TV5Printer();
    }
    void TearDown() override
    {
        engine.SetActive(false);
        PrintoutTest::TearDown();
    }
    QString Template(const QStringList& omit = {})
    {
        const QString path = folder + QStringLiteral("/szablon-%1.v5t").arg(omit.join(u'-'));
        v5tgen::BuildTemplate(ShippedDescription(), omit)->SaveToFile(path);
        return path;
    }
    // One run as the dialog makes it; the exception's text, empty when none.
    QString Print(const QString& path)
    {
        engine.SetActive(true);
        if (!engine.LoadFromFile(path))
            return QStringLiteral("no template");
        engine.OnMakeReport = [this](TCustomV5Doc&) { V5DocMakeReport(engine, *data, host); };
        try {
            engine.OpenReport();
            engine.Execute();
            engine.CloseReport();
        } catch (const q7::Exception& e) {
            return e.message();
        }
        return {};
    }
    // Every position kind, one-time equipment costs, a scaffolding and VAT; Extra more
    // positions of labour and a material in a chapter of their own; Stages more chapters of a
    // position each, with their CPV class, every other one with charges of its own, printed.
    void Fixture(int Extra = 0, int Stages = 0)
    {
        TQ7TopNode* root = Root(QStringLiteral("Budowa garażu"));
        root->Charges->ChargeFlags |= ChgFlagVat | ChgFlagOneOffEquipment;
        root->Charges->ChargeFlags2 |= ChgFlag2UnitPrices;
        root->Charges->VatRate = 23;
        AlignChargesWithFlags(*root->Charges);
        TQ7TopNode* chapter = AddChapter(root, QStringLiteral("Roboty ziemne"));
        TQ7DatNode* standard = Position(chapter, QStringLiteral("Wykop"), 10);
        AddRow(standard, 10, QStringLiteral("999-1"), 25.0, 2.0);
        AddRow(standard, 20, QStringLiteral("1234567-1"), 12.5, 0.5);
        AddRow(standard, 40, QStringLiteral("12345-2"), 80.0, 0.1);
        TQ7Scaf* scaf = data->Scafs->Add();
        scaf->Symbol = QStringLiteral("R1");
        standard->ScafSymbol = QStringLiteral("R1");
        TQ7DatNode* aggregated = Position(chapter, QStringLiteral("Zasyp"), 4);
        AddRow(aggregated, 20, QStringLiteral("2000001-0"), 30.0, 1.0);
        aggregated->Naks->SetPosKind(PosKindAggregated);
        TQ7DatNode* unit = Position(root, QStringLiteral("Drzwi"), 2);
        auto* price = new TQ7NakEx(data.get());
        ParseNakCodeOfKind(70, QStringLiteral("1-1"), price->Code);
        price->Node = unit;
        price->Norm = 1;
        price->Flags = NakFlagActive;
        price->Price = q7::Currency::fromInt(450);
        unit->Naks->Add(price);
        unit->Naks->SetPosKind(PosKindUnitPrice);
        TQ7KjsRow kjs;
        ParseNakCodeOfKind(40, QStringLiteral("12345-2"), kjs.Code);
        kjs.Quantity = 2;
        kjs.Distance = 12;
        kjs.Cena5 = q7::Currency::fromInt(100);
        kjs.Cena1 = q7::Currency::fromRaw(35000);
        data->Kjs->Rows = {kjs};
        TQ7TopNode* more = Extra ? AddChapter(root, QStringLiteral("Roboty wykończeniowe")) : nullptr;
        for (int i = 1; i <= Extra; ++i) {
            TQ7DatNode* pos = Position(more, QStringLiteral("Tynk %1, ściany i sufity").arg(i), 10 + i);
            AddRow(pos, 10, QStringLiteral("999-1"), 25.0, 0.5 + i);
            AddRow(pos, 20, QStringLiteral("1234567-1"), 12.5, 0.25 * i);
        }
        for (int i = 1; i <= Stages; ++i) {
            TQ7TopNode* stage = AddChapter(root, QStringLiteral("Etap %1").arg(i));
            stage->CpvSymbol = QStringLiteral("4500000%1-%2").arg(i).arg(i + 1);
            stage->CpvName = QStringLiteral("Roboty budowlane etapu %1").arg(i);
            if (i % 2 == 0) {
                auto* own = new TChgsRec(*root->Charges);
                own->ChargeFlags |= ChgFlagPrint;
                stage->OwnCharges = true;
                stage->SetCharges(own);
            }
            TQ7DatNode* pos = Position(stage, QStringLiteral("Murowanie ścian, etap %1").arg(i), 5 + i);
            AddRow(pos, 10, QStringLiteral("999-1"), 25.0, 1.5);
        }
    }

    // A chapter for each of Chapters, each of Positions positions of Inputs rows or more of
    // labour, material and equipment (from a register of a dozen inputs, so that the input
    // summaries stay short), chapters and positions with their CPV classes, every other chapter
    // with charges of its own, printed.
    void ManyInputs(int Chapters, int Positions, int Inputs)
    {
        TQ7TopNode* root = Root(QStringLiteral("Hala magazynowa"));
        root->Charges->ChargeFlags |= ChgFlagVat;
        root->Charges->VatRate = 23;
        AlignChargesWithFlags(*root->Charges);
        const struct {
            uint8_t kind;
            const char* code;
            const char* name;
            uint8_t unit;
        } register_[] = {
            {10, "201-1", "Murarze", 149},      {20, "1000201-1", "Cegła pełna", 33}, {40, "20201-2", "Żuraw", 148},
            {10, "202-1", "Zbrojarze", 149},    {20, "1000202-1", "Zaprawa", 33},     {40, "20202-2", "Betoniarka", 148},
            {10, "203-1", "Cieśle", 149},       {20, "1000203-1", "Stal żebrowana", 33}, {40, "20203-2", "Rusztowanie", 148},
            {10, "204-1", "Betoniarze", 149},   {20, "1000204-1", "Deski", 33},       {20, "1000205-1", "Gwoździe", 33},
        };
        for (const auto& r : register_)
            lookup.Put(r.kind, QString::fromLatin1(r.code), QString::fromUtf8(r.name), r.unit);
        int n = 0;
        for (int c = 1; c <= Chapters; ++c) {
            TQ7TopNode* chapter = AddChapter(root, QStringLiteral("Etap budowy %1").arg(c));
            chapter->CpvSymbol = QStringLiteral("452%1000-%2").arg(c).arg(c % 10);
            chapter->CpvName = QStringLiteral("Roboty etapu %1").arg(c);
            if (c % 2 == 0) {
                auto* own = new TChgsRec(*root->Charges);
                own->ChargeFlags |= ChgFlagPrint;
                chapter->OwnCharges = true;
                chapter->SetCharges(own);
            }
            for (int p = 1; p <= Positions; ++p) {
                ++n;
                TQ7DatNode* pos = Position(chapter, QStringLiteral("Ściany %1, warstwa %2").arg(c).arg(p), 2 + n);
                pos->CpvSymbol = QStringLiteral("4526%1-%2").arg(1000 + n).arg(n % 10);
                pos->CpvName = QStringLiteral("Murowanie, odcinek %1").arg(n);
                for (int k = 0; k < Inputs + n % 4; ++k) {
                    const auto& r = register_[(n + k) % std::size(register_)];
                    AddRow(pos, r.kind, QString::fromLatin1(r.code), 3.0 + n + 0.25 * k, 0.5 + 0.125 * (n + k));
                }
            }
        }
    }

    // Chapters nested Depth deep under the root, each with charges of its own printed (the
    // overheads table in its heading), the innermost holding a position of Inputs rows of labour,
    // material and equipment and a short one after it; with VAT.
    void NestedChapters(int Depth, int Inputs)
    {
        TQ7TopNode* root = Root(QStringLiteral("Przebudowa budynku"));
        root->Charges->ChargeFlags |= ChgFlagVat;
        root->Charges->VatRate = 23;
        AlignChargesWithFlags(*root->Charges);
        const struct {
            uint8_t kind;
            const char* code;
            const char* name;
            uint8_t unit;
        } register_[] = {
            {10, "301-1", "Robotnicy", 149},   {20, "1000301-1", "Piasek", 33},  {40, "30301-2", "Koparka", 148},
            {10, "302-1", "Operatorzy", 149},  {20, "1000302-1", "Żwir", 33},    {40, "30302-2", "Spycharka", 148},
        };
        for (const auto& r : register_)
            lookup.Put(r.kind, QString::fromLatin1(r.code), QString::fromUtf8(r.name), r.unit);
        TQ7Node* parent = root;
        for (int level = 1; level <= Depth; ++level) {
            TQ7TopNode* chapter = AddChapter(parent, QStringLiteral("Część %1 budynku").arg(level));
            auto* own = new TChgsRec(*root->Charges);
            own->ChargeFlags |= ChgFlagPrint;
            chapter->OwnCharges = true;
            chapter->SetCharges(own);
            parent = chapter;
        }
        TQ7DatNode* pos = Position(parent, QStringLiteral("Wykopy pod fundamenty"), 12.5);
        for (int k = 0; k < Inputs; ++k) {
            const auto& r = register_[k % std::size(register_)];
            AddRow(pos, r.kind, QString::fromLatin1(r.code), 4.0 + 0.5 * k, 0.25 + 0.125 * k);
        }
        TQ7DatNode* fill = Position(parent, QStringLiteral("Zasypanie wykopów"), 4);
        AddRow(fill, 10, QStringLiteral("301-1"), 25.0, 1.5);
        AddRow(fill, 20, QStringLiteral("1000301-1"), 30.0, 0.5);
    }

    // The estimate Make builds, with every section ticked in the full kind, printed on pages of
    // each of Heights and checked: on every page of the estimate nothing leaves the printable area,
    // is cut or covers another text, nothing enters the footer's band, the page shows more than
    // what every page shows and (but the last) ends with a row, not a heading; the pages print
    // every text of one page tall enough for all of it as often as it does, only what every page
    // and a continued position show again more often. The faults, each after Where.
    QStringList PrintedOverHeights(const std::vector<int>& Heights, const std::function<void()>& Make,
                                   const QString& Where = QString())
    {
        const int dpi = 600;
        const QSet<QString> labels = BoldLabelTexts(ShippedDescription());
        const int margin = FooterMargin(ShippedDescription());
        QStringList chapters, positions;
        auto print = [&](int height) {
            const QString sized = folder + QStringLiteral("/wysokosc-%1.v5t").arg(height);
            v5tgen::BuildTemplate(DescriptionOfHeight(height))->SaveToFile(sized);
            data = std::make_unique<TQ7Data>();
            data->SetChild(&window);
            Make();
            chapters = NodeTitles(*data);
            positions = NodeTitles(*data, false);
            data->SetPricesActive(true);
            TickEverySection(0);
            EXPECT_EQ(Print(sized).toStdString(), "");
        };
        // The texts of the estimate's pages as the division laid them out.
        auto texts = [&](int height) {
            QMap<QString, int> out;
            for (const auto& [name, items] : DrawnPages(150, height))
                if (name == QLatin1String("PELNY"))
                    for (const DrawnItem& i : items)
                        if (!i.text.isEmpty())
                            ++out[i.text];
            return out;
        };
        print(100000);
        const QMap<QString, int> whole = texts(100000);
        engine.SetActive(false);
        QStringList faults;
        for (const int height : Heights) {
            print(height);
            const QMap<QString, int> shown = texts(height);
            const auto printed = PrintedPages(folder + QStringLiteral("/wysokosc"), dpi);
            engine.SetActive(false);
            const QRectF area = PrintableAreas(dpi, DescriptionOfHeight(height)).value(QStringLiteral("PELNY"));
            const QString where = Where + QStringLiteral("wys. %1").arg(height);
            const QString title = data->Nodes->Root->Title;
            for (size_t p = 0; p < printed.size(); ++p) {
                const auto& [name, items] = printed[p];
                if (name != QLatin1String("PELNY"))
                    continue;
                const QString page = where + QStringLiteral(", s. %1: ").arg(p + 1);
                const bool content = std::any_of(items.begin(), items.end(), [&](const DrawnItem& i) {
                    return !i.text.isEmpty() && !labels.contains(i.text.trimmed()) && i.text != title &&
                           i.text != QString::number(p + 1);
                });
                if (!content)
                    faults << page + QStringLiteral("pusta");
                for (const QString& f : PageFaults(items, area, dpi))
                    faults << page + f;
                for (const QString& f :
                     PageEndFaults(items, int(p + 1), p + 1 < printed.size(), dpi, margin, labels, chapters))
                    faults << page + f;
            }
            for (const QString& f : TextFaults(whole, shown, int(printed.size()), labels, positions, title))
                faults << where + QStringLiteral(": ") + f;
        }
        return faults;
    }

    // The shipped description with the estimate's page Height tenths of a millimetre high.
    static QByteArray DescriptionOfHeight(int height)
    {
        QByteArray d = ShippedDescription();
        const QByteArray page = "<page name=\"PELNY\" width=\"2100\" height=\"2970\">";
        EXPECT_TRUE(d.contains(page));
        return d.replace(page, "<page name=\"PELNY\" width=\"2100\" height=\"" + QByteArray::number(height) + "\">");
    }
    // Every section of the dialog ticked, in the printout kind.
    void TickEverySection(int kind)
    {
        host = FakeHost();
        TQ7PrnOptions& o = host.Opts;
        o.Body = kind;
        o.Date = QDate::currentDate();
        o.PriceActive = o.TitlePage = o.PrintSymKNR = o.PrintOblPoz = o.PrintSumRMS = o.PrintSumPoz = o.PrintCJ =
            o.PrintCPV = o.ResultsTes = o.Total = o.ChargesInResults = o.PrintTypMat = o.Text = true;
        o.ResultsLevel = o.RmsLevel = o.TesLevel = o.CpvLevel = QStringLiteral("2");
        o.NewPageLevel = o.NewPageRMS = o.NewPageTES = o.NewPageCPV = o.NewPageResults = QStringLiteral("0");
    }
    // The pages of the last run as the division laid them out, drawn at Dpi on sheets Height
    // tenths of a millimetre high, with their names.
    std::vector<std::pair<QString, std::vector<DrawnItem>>> DrawnPages(int dpi, int height)
    {
        std::vector<std::pair<QString, std::vector<DrawnItem>>> out;
        for (int p = 1; p <= engine.GetPageCount(); ++p)
            out.emplace_back(text.PageName(engine.Handle(), p), text.Drawn(engine.Handle(), p, dpi, height));
        return out;
    }
    // The pages of the last run as the PDF printer lays them out, drawn at Dpi, with their names.
    std::vector<std::pair<QString, std::vector<DrawnItem>>> PrintedPages(const QString& pdf, int dpi)
    {
        const int pages = engine.GetPageCount();
        TV5Printer::Current().SetPrinterIndex(int(TV5Printer::PrinterNames().size()) - 1);
        engine.PrintOptions.DocName = pdf;
        engine.PrintRange(1, pages);
        std::vector<std::pair<QString, std::vector<DrawnItem>>> out;
        for (int p = 1; p <= pages; ++p)
            out.emplace_back(text.PageName(engine.Handle(), p), text.Drawn(engine.Handle(), p, dpi));
        return out;
    }

    TV5Doc engine;
    QString folder;
    EngineText text;
};

TEST_F(EngineTemplateTest, TheShippedTemplateHoldsEveryNameWithInnerContainersHidden)
{
    const auto parts = v5::ReadTemplateParts(v5tgen::BuildTemplate(ShippedDescription())->Build());
    v5::TGrForm& form = *parts.Root;
    QStringList pages;
    for (int i = 0; i < form.ChildCount(); ++i)
        pages << form.Child(i)->Name;
    EXPECT_EQ(pages, (QStringList{QStringLiteral("TYTUL"), QStringLiteral("OPIS"), QStringLiteral("PELNY")}));
    v5::TGrNode* full = form.Child(2);
    for (const char* cont : {"KOLUMNYS", "KOLUMNYJ", "KOLUMNYP", "N_KCPV", "P_NOBLICZENIA", "KOBLICZENIA", "NAGLOWEK",
                             "SUMY", "WARIANTY", "KOSZTY", "ROZDZIAL_S", "ROZDZIAL_I", "POZYCJA", "RMS", "TES", "CPV"}) {
        v5::TGrNode* c = Find(full, v5::otCont, QString::fromLatin1(cont));
        ASSERT_NE(c, nullptr) << cont;
        EXPECT_FALSE(c->Visible()) << cont;
    }
    for (const char* table : {"KOSZTORYS", "TNARZUTY", "TREZULTATY", "TSUMY", "NAKLADY", "P_TSUMY", "OBLICZENIA_AKAPITY",
                              "RMS_LISTA", "TTES", "TCPV"})
        EXPECT_NE(Find(full, v5::otTable, QString::fromLatin1(table)), nullptr) << table;
    EXPECT_NE(Find(form.Child(1), v5::otTable, QStringLiteral("AKAPITY")), nullptr);
}

// The shipped title-page definition and the shipped template belong together: every field the
// title page of the template prints is filled by a print run over an estimate whose title page
// was built from the shipped definition.
TEST_F(EngineTemplateTest, EveryFieldOfTheShippedTitlePageIsFilledWithTheShippedDefinition)
{
    const auto parts = v5::ReadTemplateParts(v5tgen::BuildTemplate(ShippedDescription())->Build());
    v5::TGrNode* title = Find(parts.Root.get(), v5::otPage, QStringLiteral("TYTUL"));
    ASSERT_NE(title, nullptr);
    QStringList printed;
    DataNames(title, printed);
    ASSERT_TRUE(printed.contains(QStringLiteral("KOSZTORYS_NETTO")));
    UseTitleDefinition(*data, ShippedTitleDefinition());
    ASSERT_GT(data->TitleValues.Count(), 10);
    Fixture();
    host.Opts.TitlePage = true;
    // The stand-in engine's journal tells every value the run set.
    ASSERT_TRUE(doc.LoadFromFile(QStringLiteral("/szablony/Q7-Kosztorys.v5t")));
    Stub::instance().clearJournal();
    V5DocMakeReport(doc, *data, host);
    QSet<QString> filled;
    const QRegularExpression set(QStringLiteral("^V5SetValue(Ex)?\\(\\d+,([^,]+),"));
    for (const QString& line : Journal())
        if (const auto m = set.match(line); m.hasMatch())
            filled.insert(m.captured(2));
    for (const QString& name : std::as_const(printed)) {
        if (name.startsWith(u'$'))
            continue;   // the engine's own (page numbers)
        EXPECT_TRUE(filled.contains(name)) << name.toStdString();
    }
}

// Net, VAT and gross reach the printed title page whether the estimate's title-page definition
// has fields for them (the shipped one has none for net, VAT and gross) or not.
TEST_F(EngineTemplateTest, TheTitlePagePrintsTheRunsAmountsWhateverTheDefinitionHolds)
{
    Fixture();
    const QString path = Template();
    host.Opts.TitlePage = true;
    // 1791.50 net (see the fixture), 23 % VAT.
    const q7::Currency net = q7::Currency::fromRaw(17915000), vat = q7::Currency::fromRaw(4120500);
    for (const auto& [what, definition] : {std::pair{"shipped", ShippedTitleDefinition()},
                                           std::pair{"user's own", UserTitleDefinition()}}) {
        SCOPED_TRACE(what);
        UseTitleDefinition(*data, definition);
        ASSERT_EQ(Print(path), QString());
        const QString page = text.Page(engine.Handle(), 1);
        // The page's money fields are in the Polish desktop's form.
        QStringList lines = QString(page).replace(QChar(0xA0), u' ').split(u'\n');
        for (QString& line : lines)
            line = line.trimmed();
        for (const q7::Currency amount : {net, vat, net + vat}) {
            const QString shown =
                q7::formatCurr(Str("#,##0.00 zł"), amount, q7::polishFormat()).replace(QChar(0xA0), u' ');
            EXPECT_TRUE(lines.contains(shown)) << shown.toStdString() << "\n" << page.toStdString();
        }
        EXPECT_TRUE(lines.contains(Str("23%"))) << page.toStdString();
        EXPECT_FALSE(lines.contains(Str("0,00 zł"))) << page.toStdString();
        engine.SetActive(false);
    }
}

TEST_F(EngineTemplateTest, EachTemplateLackingARequiredPartSaysWhich)
{
    const struct {
        const char* part;
        const char* text;
    } cases[] = {
        {"KOSZTORYS", "Szablon (V5) kosztorysu nie zawiera głównej tabeli 'KOSZTORYS'."},
        {"NAGLOWEK", "Brak kontenera 'NAGLOWEK'"},
        {"TES", "Brak kontenera 'TES' w szablonie"},
        {"TTES", "Brak tabeli 'TTES' w kontenerze 'TES'"},
        {"CPV", "Brak kontenera 'CPV' w szablonie"},
        {"TCPV", "Brak tabeli 'TCPV' w kontenerze 'CPV'"},
        {"SUMY", "Brak kontenera 'SUMY' w szablonie"},
        {"TSUMY", "Brak tabeli 'TSUMY' w kontenerze 'SUMY'"},
        {"TREZULTATY", "Brak tabeli 'TREZULTATY' w kontenerze 'REZULTATY'"},
    };
    Fixture();
    host.Opts.ResultsTes = host.Opts.Total = true;
    host.Opts.CpvLevel = QStringLiteral("1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part);
        EXPECT_EQ(Print(Template({QString::fromLatin1(c.part)})), Str(c.text));
        engine.SetActive(false);
    }
}

TEST_F(EngineTemplateTest, AnEstimateOfEveryKindPrintsToPdfInAllThreeKinds)
{
    Fixture();
    const QString path = Template();
    host.Opts.TitlePage = host.Opts.Total = host.Opts.ResultsTes = host.Opts.PrintSymKNR = true;
    host.Opts.CpvLevel = QStringLiteral("2");
    host.Opts.TesLevel = QStringLiteral("2");
    for (int kind : {0, 1, 2}) {
        SCOPED_TRACE(kind);
        host.Opts.Body = kind;
        ASSERT_EQ(Print(path), QString());
        EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join(u'|').toStdString();
        const int pages = engine.GetPageCount();
        ASSERT_GE(pages, 2);
        QString all;
        for (int p = 1; p <= pages; ++p)
            all += text.Page(engine.Handle(), p) + u'\n';
        EXPECT_TRUE(all.contains(Str("Budowa garażu")));
        EXPECT_TRUE(all.contains(QStringLiteral("Wykop")));
        EXPECT_TRUE(all.contains(QStringLiteral("Drzwi")));
        if (kind == 0) {
            // 10 × 2 × 25 + 10 × 0.5 × 12.5 + 10 × 0.1 × 80, 2 × 450 and the one-time 249.
            // The final value holds the one-time costs; VAT at 23 % on top.
            for (const char* v : {"249.00", "1791.50", "412.05", "2203.55"})
                EXPECT_TRUE(all.contains(QString::fromLatin1(v))) << v << "\n" << all.toStdString();
            EXPECT_TRUE(all.contains(Str("KOŃCOWE ZESTAWIENIE ROBOCIZNY")));
        } else if (kind == 1) {
            // The investor's values of the positions: 642.50 and 900.00.
            EXPECT_TRUE(all.contains(QStringLiteral("1542.50"))) << all.toStdString();
        } else {
            EXPECT_FALSE(all.contains(Str("Wartość końcowa")));
        }
        TV5Printer::Current().SetPrinterIndex(int(TV5Printer::PrinterNames().size()) - 1);
        engine.PrintOptions.DocName = folder + QStringLiteral("/kosztorys-%1").arg(kind);
        engine.PrintRange(1, pages);
        EXPECT_EQ(PdfPageCount(folder + QStringLiteral("/kosztorys-%1.pdf").arg(kind)), pages);
        engine.SetActive(false);
    }
}

// With "Opis kosztorysu" ticked the estimate's description prints on a page of its own under
// that heading, between the title page and the estimate; a description of nothing but blanks
// (none, empty lines, spaces and tabs) prints nothing of it: neither the heading nor a page.
TEST_F(EngineTemplateTest, ADescriptionOfNothingButBlanksPrintsNoPageOfItsOwn)
{
    const QString path = Template();
    const struct {
        const char* what;
        QStringList lines;
        bool printed;
    } cases[] = {
        {"none", {}, false},
        {"empty lines", {QString(), QString(), QString()}, false},
        {"blanks", {QStringLiteral("   "), QStringLiteral("\t \t"), QString(QChar(0xA0))}, false},
        {"a line among empty ones", {QString(), Str("Remont łazienki na parterze"), QStringLiteral("  ")}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        data = std::make_unique<TQ7Data>();
        data->SetChild(&window);
        Fixture();
        data->Description = c.lines;
        host = FakeHost();
        host.Opts.TitlePage = host.Opts.Text = true;
        ASSERT_EQ(Print(path).toStdString(), "");
        QStringList names, texts;
        for (const auto& [name, items] : DrawnPages(150, 2970)) {
            names << name;
            for (const DrawnItem& i : items)
                texts << i.text.trimmed();
        }
        const QStringList expected = c.printed ? QStringList{QStringLiteral("TYTUL"), QStringLiteral("OPIS")}
                                               : QStringList{QStringLiteral("TYTUL")};
        EXPECT_EQ(names.mid(0, int(expected.size()) + 1), expected + QStringList{QStringLiteral("PELNY")})
            << names.join(u',').toStdString();
        EXPECT_EQ(texts.contains(QStringLiteral("Opis kosztorysu")), c.printed);
        EXPECT_EQ(texts.contains(Str("Remont łazienki na parterze")), c.printed);
        engine.SetActive(false);
    }
}

// The engine keeps the finished pages of a report compactly and makes their nodes again when
// they are shown or printed. A report whose pages were all taken as nodes while they were made
// (so they stay plain) shows every page in the preview and prints the PDF as the same report
// kept compactly.
TEST_F(EngineTemplateTest, CompactPagesShowAndPrintAsPlainOnes)
{
    Fixture(30);
    const QString path = Template();
    host.Opts.TitlePage = host.Opts.Total = host.Opts.ResultsTes = true;
    host.Opts.CpvLevel = QStringLiteral("2");
    host.Opts.TesLevel = QStringLiteral("2");
    host.Opts.Body = 0;
    TV5Printer::Current().SetPrinterIndex(int(TV5Printer::PrinterNames().size()) - 1);
    const QString pdf = folder + QStringLiteral("/kosztorys.pdf");
    struct Output {
        QList<QImage> pages;
        QByteArray pdf;
    };
    auto run = [&](bool plain) {
        Output out;
        engine.OnAfterNewPage = [&](TCustomV5Doc&, int32_t page) {
            if (plain)
                text.Node(engine.Handle(), page);
        };
        EXPECT_EQ(Print(path), QString());
        for (int p = 1; p <= engine.GetPageCount(); ++p) {
            int32_t width = 0, height = 0;
            engine.PreparePage(p, 100, width, height);
            QImage image(width + 20, height + 20, QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            engine.DrawPage(&painter, p, image.rect(), 0, 0);
            out.pages << image;
        }
        engine.PrintOptions.DocName = folder + QStringLiteral("/kosztorys");
        engine.PrintRange(1, engine.GetPageCount());
        QFile file(pdf);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        // The moment it was made is the only thing of its own a PDF holds.
        out.pdf = QString::fromLatin1(file.readAll())
                      .remove(QRegularExpression(QStringLiteral("/CreationDate \\([^)]*\\)")))
                      .toLatin1();
        engine.SetActive(false);
        return out;
    };
    const Output plain = run(true), compact = run(false);
    ASSERT_GE(plain.pages.size(), 4);
    ASSERT_EQ(compact.pages.size(), plain.pages.size());
    for (int p = 0; p < plain.pages.size(); ++p)
        EXPECT_TRUE(compact.pages[p] == plain.pages[p]) << "page " << p + 1;
    EXPECT_EQ(PdfPageCount(pdf), plain.pages.size());
    EXPECT_FALSE(plain.pdf.isEmpty());
    EXPECT_TRUE(compact.pdf == plain.pdf);
}

// The Norma estimate of the scenario and the shipped example, printed in the three kinds with
// every section of the dialog ticked: on every page nothing leaves the printable area or is cut,
// no text covers or touches another, and each section's heading stands above its column labels
// and rows, also where a section goes on over a page.
TEST_F(EngineTemplateTest, EverySectionOfEveryKindIsLaidOutClean)
{
    const QString path = Template();
    // Money and rates as a fresh install prints them: no patterns, up to four decimals.
    SetSetting(Str("Wzorzec druku cen"), QString());
    SetSetting(Str("Wzorzec druku stawek"), QString());
    const int dpi = 600;
    const QHash<QString, QRectF> printable = PrintableAreas(dpi);
    const QSet<QString> labels = BoldLabelTexts(ShippedDescription());
    const int margin = FooterMargin(ShippedDescription());
    ASSERT_GT(margin, 0);
    ASSERT_TRUE(printable.contains(QStringLiteral("PELNY")));
    const QString shots = qEnvironmentVariable("Q7_SCREENSHOT_DIR");
    const struct {
        const char* name;
        std::function<QByteArray()> bytes;
    } estimates[] = {
        {"norma",
         [] {
             const stxtest::Result r = stxtest::import(normafix::Doc());
             EXPECT_TRUE(r.ok) << r.error.toStdString();
             return r.xml;
         }},
        {"przyklad",
         [] {
             QFile f(QStringLiteral(Q7_EXAMPLE_ESTIMATE));
             EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << Q7_EXAMPLE_ESTIMATE;
             return f.readAll();
         }},
    };
    const char* const headings[3][5] = {
        {"Rozliczenie kosztów", "Tabela elementów scalonych", "Klasyfikacja według CPV", "Podsumowanie",
         "KOŃCOWE ZESTAWIENIE ROBOCIZNY"},
        {"Klasyfikacja według CPV", "Podsumowanie"},
        {"Klasyfikacja według CPV"},
    };
    // The column headings of each kind, on every page of the estimate.
    const char* const columns[3] = {"Opis i wyliczenia", "Opis", "Opis"};
    for (const auto& estimate : estimates) {
        for (int kind : {0, 1, 2}) {
            SCOPED_TRACE(QStringLiteral("%1, rodzaj %2").arg(QString::fromLatin1(estimate.name)).arg(kind).toStdString());
            data = std::make_unique<TQ7Data>();
            data->SetChild(&window);
            UseTitleDefinition(*data, ShippedTitleDefinition());
            ASSERT_NO_THROW(LoadEstimateBytes(*data, estimate.bytes()));
            data->SetPricesActive(true);
            TickEverySection(kind);
            const QStringList chapters = NodeTitles(*data);
            ASSERT_EQ(Print(path).toStdString(), "");
            const int pages = engine.GetPageCount();
            ASSERT_GE(pages, 2);
            const QString pdf = folder + QStringLiteral("/%1-%2").arg(QString::fromLatin1(estimate.name)).arg(kind);
            const auto printed = PrintedPages(pdf, dpi);
            if (!shots.isEmpty()) {
                const QString kept = QDir(shots).filePath(QFileInfo(pdf).fileName() + QStringLiteral(".pdf"));
                QFile::remove(kept);
                QFile::copy(pdf + QStringLiteral(".pdf"), kept);
            }
            QStringList faults;
            QSet<QString> seen;
            for (int p = 1; p <= pages; ++p) {
                const auto& [name, items] = printed[size_t(p - 1)];
                for (const DrawnItem& i : items)
                    if (IsSectionHeading(i.text))
                        seen.insert(i.text);
                if (name == QLatin1String("PELNY")
                    && std::none_of(items.begin(), items.end(), [&](const DrawnItem& i) {
                           return i.bold && i.text == QString::fromUtf8(columns[kind]);
                       }))
                    faults << QStringLiteral("s. %1: bez nagłówków kolumn").arg(p);
                for (const QString& f : PageFaults(items, printable.value(name), dpi))
                    faults << QStringLiteral("s. %1: ").arg(p) + f;
                if (name != QLatin1String("TYTUL"))
                    for (const QString& f : PageEndFaults(items, p, name == QLatin1String("PELNY"), dpi, margin, labels, chapters))
                        faults << QStringLiteral("s. %1: ").arg(p) + f;
            }
            EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
            for (const char* h : headings[kind])
                if (h)
                    EXPECT_TRUE(seen.contains(QString::fromUtf8(h))) << h;
            engine.SetActive(false);
        }
    }

    // An estimate of every kind of position in eight chapters, with charges of their own and
    // CPV classes, printed on pages from the template's height to 1.8 cm less, 3 mm at a time:
    // the first page's end falls at every place of 1.8 cm of the estimate, each later one's at
    // every place of more, so that page ends fall within and between every section. Each page is
    // as clean as above, keeps its footer's band free and ends with a row, and the pages hold
    // every text the estimate shows on one page tall enough for all of it.
    for (int kind : {0, 1, 2}) {
        QStringList positions;
        auto run = [&](int height, QStringList& faults) {
            const QByteArray description = DescriptionOfHeight(height);
            const QString sized = folder + QStringLiteral("/wysokosc-%1.v5t").arg(height);
            v5tgen::BuildTemplate(description)->SaveToFile(sized);
            data = std::make_unique<TQ7Data>();
            data->SetChild(&window);
            UseTitleDefinition(*data, ShippedTitleDefinition());
            Fixture(3, 5);
            const QStringList chapters = NodeTitles(*data);
            positions = NodeTitles(*data, false);
            data->SetPricesActive(true);
            TickEverySection(kind);
            EXPECT_EQ(Print(sized).toStdString(), "");
            const auto printed = PrintedPages(folder + QStringLiteral("/wysokosc"), dpi);
            engine.SetActive(false);
            const QRectF area = PrintableAreas(dpi, description).value(QStringLiteral("PELNY"));
            QMap<QString, int> texts;
            for (size_t p = 0; p < printed.size(); ++p) {
                const auto& [name, items] = printed[p];
                for (const DrawnItem& i : items)
                    if (!i.text.isEmpty())
                        ++texts[i.text];
                // The page that takes everything is only read.
                if (name != QLatin1String("PELNY") || height > 2970)
                    continue;
                const QString where = QStringLiteral("wys. %1, s. %2: ").arg(height).arg(p + 1);
                for (const QString& f : PageFaults(items, area, dpi))
                    faults << where + f;
                for (const QString& f : PageEndFaults(items, int(p + 1), true, dpi, margin, labels, chapters))
                    faults << where + f;
            }
            return texts;
        };
        SCOPED_TRACE(QStringLiteral("rodzaj %1").arg(kind).toStdString());
        QStringList faults;
        // A page of three metres takes the whole estimate.
        const QMap<QString, int> whole = run(29700, faults);
        for (int height = 2970; height > 2760; height -= 30) {
            const QMap<QString, int> texts = run(height, faults);
            // A position's inputs may go on on the next page under its title again; in the
            // other kinds it has no rows to go on with, so it is never divided.
            for (auto it = whole.begin(); it != whole.end(); ++it)
                if (texts.value(it.key()) < it.value() ||
                    (kind != 0 && positions.contains(it.key()) && texts.value(it.key()) != it.value()))
                    faults << QStringLiteral("wys. %1: \"%2\" %3 razy zamiast %4")
                                  .arg(height)
                                  .arg(it.key())
                                  .arg(texts.value(it.key()))
                                  .arg(it.value());
        }
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    }
}

// Positions that carry the sums of their inputs, many inputs and CPV lines, the element table
// and every other section, with every option of the dialog ticked, printed on pages from the
// template's height down, a millimetre at a time, so that page ends fall at every place of a
// position and of the sections: the pages print every text of one page tall enough for all of
// it exactly as often (a position moved whole keeps its three lines of sums, the element
// table's rates line comes once, after its last row). Only what each page shows again comes
// more often: the page's heading and footer, the sections' titles and column labels, and the
// head of a position that goes on on the next page.
TEST_F(EngineTemplateTest, EveryTextOfTheTallPageIsPrintedOnceWhereverPagesEnd)
{
    const QString path = Template();
    const int dpi = 150;
    const QSet<QString> labels = BoldLabelTexts(ShippedDescription());
    QStringList positions;
    auto run = [&](int height) {
        const QByteArray description = DescriptionOfHeight(height);
        const QString sized = folder + QStringLiteral("/teksty-%1.v5t").arg(height);
        v5tgen::BuildTemplate(description)->SaveToFile(sized);
        data = std::make_unique<TQ7Data>();
        data->SetChild(&window);
        UseTitleDefinition(*data, ShippedTitleDefinition());
        ManyInputs(3, 3, 4);
        positions = NodeTitles(*data, false);
        data->SetPricesActive(true);
        TickEverySection(0);
        EXPECT_EQ(Print(sized).toStdString(), "");
        const auto printed = DrawnPages(dpi, height);
        engine.SetActive(false);
        QMap<QString, int> texts;
        for (const auto& [name, items] : printed)
            if (name == QLatin1String("PELNY"))
                for (const DrawnItem& i : items)
                    if (!i.text.isEmpty())
                        ++texts[i.text];
        return std::pair{texts, int(printed.size())};
    };
    // The title page and the estimate's one page: the estimate has no description to print.
    const auto [whole, wholePages] = run(100000);
    ASSERT_EQ(wholePages, 2);
    QStringList faults;
    for (int height = 2970; height > 2970 - 80; height -= 10) {
        const auto [texts, printedPages] = run(height);
        for (const QString& f : TextFaults(whole, texts, printedPages, labels, positions, QStringLiteral("Hala magazynowa")))
            faults << QStringLiteral("wys. %1: ").arg(height) + f;
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << "\n" << faults.join(u'\n').toStdString();
}

// Chapters nested five and six deep, each printing its overheads in its heading, before a long
// position, on pages from 15 to 21 cm high, a centimetre apart: the headings and the position's
// first lines are more than such a page holds, so that the chain of headings is broken. Nothing
// enters the footer's band or is cut, no page is blank or ends with a heading, and the pages print
// every text of one page tall enough for all of it as often as it does (only what every page and
// a continued position show again comes more often).
TEST_F(EngineTemplateTest, NestedChaptersWithTheirOverheadsBeforeALongPositionStayAboveThePageNumber)
{
    QStringList faults;
    for (const int depth : {5, 6}) {
        std::vector<int> heights;
        for (int height = 1500; height <= 2100; height += 100)
            heights.push_back(height);
        faults << PrintedOverHeights(heights, [&] { NestedChapters(depth, 24); },
                                     QStringLiteral("%1 rozdziałów, ").arg(depth));
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << "\n" << faults.join(u'\n').toStdString();
}

// A position of many inputs goes on over pages from 16.6 to 17.6 cm high, a millimetre apart, so
// that its sums, its total and its unit price ("Cena jednostkowa") come at the foot of the page it
// went on to: what does not fit there goes on to the next page, never over the page number.
TEST_F(EngineTemplateTest, TheLastLinesOfAPositionGoingOnOverAPageStayAboveThePageNumber)
{
    std::vector<int> heights;
    for (int height = 1660; height <= 1760; height += 10)
        heights.push_back(height);
    const QStringList faults = PrintedOverHeights(heights, [&] { NestedChapters(2, 70); });
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << "\n" << faults.join(u'\n').toStdString();
}

// The element table of an estimate of many chapters after its cost settlement with the charges
// ("Narzuty"), on pages from a height where the table stands whole at the foot of a page, down
// to one where it goes whole to the next, 5 mm at a time, so that the page ends after every
// other of its rows in turn: its rates line is printed once, on the page of the table's last
// row, below it (a page that ends inside the table shows no empty rates line of its own).
TEST_F(EngineTemplateTest, TheElementTablesRatesLineIsPrintedOnceBelowItsLastRow)
{
    QStringList faults;
    for (int height = 2845; height >= 2645; height -= 50) {
        const QString sized = folder + QStringLiteral("/tes-%1.v5t").arg(height);
        v5tgen::BuildTemplate(DescriptionOfHeight(height))->SaveToFile(sized);
        data = std::make_unique<TQ7Data>();
        data->SetChild(&window);
        Fixture(0, 12);
        data->SetPricesActive(true);
        host = FakeHost();
        host.Opts.PriceActive = host.Opts.ResultsTes = host.Opts.ChargesInResults = true;
        host.Opts.TesLevel = QStringLiteral("2");
        host.Opts.ResultsLevel = QStringLiteral("1");
        host.Opts.RmsLevel = host.Opts.CpvLevel = QStringLiteral("0");
        host.Opts.NewPageLevel = host.Opts.NewPageRMS = host.Opts.NewPageTES = host.Opts.NewPageCPV =
            host.Opts.NewPageResults = QStringLiteral("0");
        ASSERT_EQ(Print(sized).toStdString(), "");
        const auto printed = DrawnPages(100, height);
        engine.SetActive(false);
        int lines = 0;
        for (size_t p = 0; p < printed.size(); ++p) {
            const auto& items = printed[p].second;
            for (const DrawnItem& rates : items) {
                if (rates.text != QStringLiteral("Stawki narzutów:"))
                    continue;
                ++lines;
                // The table's last row is the estimate's own, under its title.
                const bool below = std::any_of(items.begin(), items.end(), [&](const DrawnItem& i) {
                    return !i.bold && i.text == Str("Budowa garażu") && i.box.bottom() <= rates.box.top() + 1;
                });
                if (!below)
                    faults << QStringLiteral("wys. %1, s. %2: stawki bez ostatniego wiersza nad nimi").arg(height).arg(p + 1);
            }
        }
        if (lines != 1)
            faults << QStringLiteral("wys. %1: stawki %2 razy").arg(height).arg(lines);
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
}

}
