// The shipped estimate template through the real engine: every name the printout fills is in
// it, each template lacking a required part gives that part's text, an estimate of every
// position kind prints in all three kinds to PDF with its values on the pages, and the pages
// the engine keeps compactly show and print as the plain ones.
#include "V5TemplateDesc.h"
#include "printtest.h"
#include "testenv.h"

#include <GrNode.h>
#include <GrNodes.h>
#include <TemplateBuilder.h>
#include <Q7CKjs.h>
#include <Q7CNaks.h>
#include <Q7CScaf.h>
#include <q7/codec.h>
#include <q7/exception.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>

#include <dlfcn.h>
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
        data.TitleValues.AddField(QString::fromLatin1(f.attribute("symbol").value()), kind);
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

// The field texts of a report's page, through the engine's node entries.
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

private:
    void* m_lib;
};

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
    // positions of labour and a material in a chapter of their own.
    void Fixture(int Extra = 0)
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
        kjs.Cena5 = 100;
        kjs.Cena1 = 3.5;
        data->Kjs->Rows = {kjs};
        TQ7TopNode* more = Extra ? AddChapter(root, QStringLiteral("Roboty wykończeniowe")) : nullptr;
        for (int i = 1; i <= Extra; ++i) {
            TQ7DatNode* pos = Position(more, QStringLiteral("Tynk %1, ściany i sufity").arg(i), 10 + i);
            AddRow(pos, 10, QStringLiteral("999-1"), 25.0, 0.5 + i);
            AddRow(pos, 20, QStringLiteral("1234567-1"), 12.5, 0.25 * i);
        }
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

}
