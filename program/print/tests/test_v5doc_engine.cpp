// The binding over the build's V5.so: a report flowing over pages, its events, its pages in
// PDF files and on screen, and the failure of a missing page template.
#include "Q7CV5Prv.h"

#include "PageScrollBox.h"
#include "DataStruct.h"
#include "TemplateBuilder.h"
#include "V5Doc.h"
#include "printchoices.h"
#include "screenshots.h"
#include "testenv.h"

#include <q7/modal.h>
#include <q7/prompts.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QComboBox>
#include <QImage>
#include <QLibrary>
#include <QLineEdit>
#include <QProcess>
#include <QPrintDialog>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSizeF>
#include <QToolButton>

#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A page "Strona" 2667 tenths of a millimetre high (no margins or lines) holding the table "T"
// that divides pages, whose row holds one field 254 high. On the screen of the tests (96
// pixels per inch) a row is 254 * 96 / 254 = 96 pixels and the page 2667 * 96 / 254 = 1008:
// ten rows need 960 and fit, an eleventh would need 1056 and does not. So 10 rows a page:
// 35 rows make pages of 10, 10, 10 and 5.
constexpr int kRows = 35;
constexpr int kPages = 4;

QString writeTemplate(const QString& folder)
{
    using namespace v5;
    TTemplateBuilder b;
    b.Header.FormSymbol = QStringLiteral("KOSZ-T");
    TGrPage& page = TTemplateBuilder::AddPage(b.Form(), QStringLiteral("Strona"), 2100, 2667);
    TGrTable& table = TTemplateBuilder::AddTable(page, QStringLiteral("T"));
    table.SetDividesPages(true);
    TTemplateBuilder::AddField(*table.FirstRow(), QStringLiteral("Poz"), QStringLiteral("Poz"), 1000, 254);
    b.ExtraSections = [](TIOBuffer& buf) { TDataStruct().SaveToBuf(buf); };
    const QString path = folder + QStringLiteral("/raport.v5t");
    b.SaveToFile(path);
    return path;
}

// A template of one page "Strona" of the given paper code and orientation, its table "T"
// dividing pages.
QString writePageTemplate(const QString& fileName, uint8_t paperSize, uint8_t orientation, int32_t width,
                          int32_t height)
{
    using namespace v5;
    TTemplateBuilder b;
    TGrPage& page = TTemplateBuilder::AddPage(b.Form(), QStringLiteral("Strona"), width, height, orientation);
    page.PaperSize = paperSize;
    TGrTable& table = TTemplateBuilder::AddTable(page, QStringLiteral("T"));
    table.SetDividesPages(true);
    TTemplateBuilder::AddField(*table.FirstRow(), QStringLiteral("Poz"), QStringLiteral("Poz"), 1000, 254);
    b.ExtraSections = [](TIOBuffer& buf) { TDataStruct().SaveToBuf(buf); };
    b.SaveToFile(fileName);
    return fileName;
}

// The paper of every page in points, in page order, as the PDF states it.
QList<QSizeF> mediaBoxes(const QString& fileName)
{
    QFile file(fileName);
    QList<QSizeF> sizes;
    if (!file.open(QIODevice::ReadOnly))
        return sizes;
    const QRegularExpression box(
        QStringLiteral("/MediaBox\\s*\\[\\s*([-\\d.]+)\\s+([-\\d.]+)\\s+([-\\d.]+)\\s+([-\\d.]+)"));
    for (auto it = box.globalMatch(QString::fromLatin1(file.readAll())); it.hasNext();) {
        const auto m = it.next();
        sizes << QSizeF(m.captured(3).toDouble() - m.captured(1).toDouble(),
                        m.captured(4).toDouble() - m.captured(2).toDouble());
    }
    return sizes;
}

// The text of a PDF as poppler reads it, page after page; empty when it cannot.
QString pdfText(const QString& fileName)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"),
            {QStringLiteral("-enc"), QStringLiteral("UTF-8"), fileName, QStringLiteral("-")});
    if (!p.waitForFinished(q7test::kPatienceMs) || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

int pdfPageCount(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return int(QString::fromLatin1(file.readAll()).count(QRegularExpression(QStringLiteral("/Type\\s*/Page(?!s)"))));
}

// In the print dialog: the printer list's file entry (its last), then the file the user types.
void chooseFile(QDialog& dialog, const QString& fileName)
{
    auto* printers = dialog.findChild<QComboBox*>(QStringLiteral("printers"));
    ASSERT_NE(printers, nullptr);
    printers->setCurrentIndex(printers->count() - 1);
    auto* file = dialog.findChild<QLineEdit*>(QStringLiteral("filename"));
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->isEnabled());
    file->setText(fileName);
}

class V5DocEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = q7test::freshDir(QStringLiteral("v5doc"));
        path = writeTemplate(folder);
        doc.LibraryFileName = QStringLiteral(V5_FILE);
        TV5Printer::Current() = TV5Printer();
    }
    void TearDown() override { doc.SetActive(false); }
    // Fills rows rows, one page begun by the handler; the engine begins the others.
    void fill(int rows)
    {
        doc.OnMakeReport = [this, rows](TCustomV5Doc& d) {
            events << QStringLiteral("make");
            d.BeginPage();
            if (!breakTemplate.isEmpty())
                d.SetPageTemplate(breakTemplate);
            d.OpenTable(QStringLiteral("T"));
            for (int i = 1; i <= rows; ++i) {
                row = i;
                d.OpenRow(i);
                d.SetValue(QStringLiteral("Poz"), QStringLiteral("poz %1").arg(i));
                d.CloseCurrentRow();
            }
            d.CloseTable();
            d.EndPage();
        };
        doc.OnNewPage = [this](TCustomV5Doc&, int p) {
            events << QStringLiteral("new %1").arg(p);
            breaks << row;
        };
        doc.OnAfterNewPage = [this](TCustomV5Doc&, int p) { events << QStringLiteral("after %1").arg(p); };
        doc.OnBeforeEndPage = [this](TCustomV5Doc&, int p) { events << QStringLiteral("end %1").arg(p); };
    }

    QString folder, path;
    TV5Doc doc;
    QStringList events;
    QString breakTemplate;   // the page template set once the first page is made
    int row = 0;             // the row being filled
    QList<int> breaks;       // the row being filled when each page began
};

TEST_F(V5DocEngine, ReportOverPagesPrintedAndShown)
{
    doc.SetActive(true);
    ASSERT_TRUE(doc.Active());
    ASSERT_TRUE(doc.LoadFromFile(path));
    EXPECT_EQ(doc.FormSymbol, QStringLiteral("KOSZ-T"));
    doc.SetPageTemplate(QStringLiteral("Strona"));
    EXPECT_EQ(doc.PageTemplate(), QStringLiteral("Strona"));
    fill(kRows);
    doc.OpenReport();
    EXPECT_TRUE(doc.Execute());
    doc.CloseReport();
    ASSERT_EQ(doc.GetPageCount(), kPages);
    // Closing row 11, 21 and 31 breaks the page: ten rows a page.
    EXPECT_EQ(breaks, QList<int>({0, 11, 21, 31}));
    // Each page: new, after; a full page ends before the next begins; the handler ends the last.
    EXPECT_EQ(events, QStringList({"make", "new 1", "after 1", "end 1", "new 2", "after 2", "end 2", "new 3",
                                   "after 3", "end 3", "new 4", "after 4", "end 4"}));

    // PDF: the printer after the system's printers writes DocName, ".pdf" added.
    TV5Printer::Current().SetPrinterIndex(int(TV5Printer::PrinterNames().size()) - 1);
    doc.PrintOptions.DocName = folder + QStringLiteral("/wszystko");
    doc.PrintRange(1, kPages);
    EXPECT_EQ(pdfPageCount(folder + QStringLiteral("/wszystko.pdf")), kPages);
    doc.PrintOptions.DocName = folder + QStringLiteral("/zakres.pdf");
    doc.PrintRange(2, 3);
    EXPECT_EQ(pdfPageCount(folder + QStringLiteral("/zakres.pdf")), 2);

    // The preview: the page on screen printed as the selection, grey around the page.
    q7::ScriptedModalGuard modal;
    modal.steps << [&](QDialog& d) {
        auto& w = dynamic_cast<TFQ7CV5Prv&>(d);
        w.resize(700, 600);
        EXPECT_EQ(w.PageCount(), kPages);
        w.GoToPage(4, true);
        w.SetScale(25, true);
        const int pageW = w.ScrollBox->PageWidth(), pageH = w.ScrollBox->PageHeight();
        ASSERT_GT(pageW, 20);
        ASSERT_GT(pageH, 20);
        const QImage shown = w.ScrollBox->viewport()->grab().toImage();
        ASSERT_GT(shown.width(), pageW + 20);
        ASSERT_GT(shown.height(), pageH + 20);
        // Right of and below the page: the grey fill.
        EXPECT_EQ(QColor(shown.pixel(pageW + 15, 5)), QColor(128, 128, 128));
        EXPECT_EQ(QColor(shown.pixel(5, pageH + 15)), QColor(128, 128, 128));
        // Inside the page: the engine's page, not grey.
        EXPECT_NE(QColor(shown.pixel(pageW / 2, pageH - 3)), QColor(128, 128, 128));
        q7test::SaveScreenshot(w, QStringLiteral("FQ7CV5Prv-engine"));
        q7::ScriptedModalGuard print;
        print.steps << [&](QDialog& p) {
            auto* selection = p.findChild<QRadioButton*>(QStringLiteral("printSelection"));
            ASSERT_NE(selection, nullptr);
            selection->setChecked(true);
            chooseFile(p, folder + QStringLiteral("/strona.pdf"));
            p.accept();
        };
        w.tbPrintAll->click();
        w.accept();
    };
    TFQ7CV5Prv::Preview(doc);
    EXPECT_EQ(pdfPageCount(folder + QStringLiteral("/strona.pdf")), 1);
}

// A page break that finds no page template ends the run: the entry that met it is named in
// the exception with the engine's message, raised from Execute after the engine returned.
TEST_F(V5DocEngine, MissingPageTemplateEndsInTheTypedException)
{
    ASSERT_TRUE(doc.LoadFromFile(path));
    doc.SetPageTemplate(QStringLiteral("Strona"));
    breakTemplate = QStringLiteral("Nie ma takiej");
    fill(kRows);
    q7::ScriptedPromptsGuard prompts;
    try {
        doc.Execute();
        ADD_FAILURE() << "nothing raised";
    } catch (const EV5DocError& e) {
        EXPECT_TRUE(e.exportName().startsWith(QLatin1String("V5"))) << e.exportName().toStdString();
        EXPECT_TRUE(e.message().contains(QLatin1String("Nie ma takiej"))) << e.message().toStdString();
    }
    // The first page was made and ended by the break; no second one was made.
    EXPECT_EQ(events.mid(0, 3), QStringList({"make", "new 1", "after 1"}));
    EXPECT_FALSE(events.contains("after 2"));
    // A rejected template: false, no document, no events.
    QFile foreign(folder + QStringLiteral("/obcy.v5t"));
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    foreign.write("zwykly tekst");
    foreign.close();
    events.clear();
    EXPECT_FALSE(doc.LoadFromFile(foreign.fileName()));
    EXPECT_EQ(doc.Handle(), -1);
    EXPECT_TRUE(doc.FormSymbol.isEmpty());
    EXPECT_TRUE(events.isEmpty());
}

// Printing to a file from the preview writes the file chosen in the print dialog, not one
// named after the document in the current folder.
TEST_F(V5DocEngine, PreviewPrintsToTheChosenFile)
{
    ASSERT_TRUE(doc.LoadFromFile(path));
    doc.SetPageTemplate(QStringLiteral("Strona"));
    fill(kRows);
    ASSERT_TRUE(doc.Execute());
    doc.CloseReport();
    ASSERT_EQ(doc.GetPageCount(), kPages);
    doc.PrintOptions.DocName = QStringLiteral("Kosztorys");
    const QString chosen = folder + QStringLiteral("/wybrany plik.pdf");
    const QString byName = QDir::current().absoluteFilePath(QStringLiteral("Kosztorys.pdf"));
    QFile::remove(byName);
    q7::ScriptedModalGuard modal;
    modal.steps << [&](QDialog& d) {
        auto& w = dynamic_cast<TFQ7CV5Prv&>(d);
        q7::ScriptedModalGuard print;
        print.steps << [&](QDialog& p) {
            chooseFile(p, chosen);
            q7test::SaveScreenshot(p, QStringLiteral("PrintDialog-file"));
            p.accept();
        };
        w.tbPrintAll->click();
        EXPECT_EQ(print.names, QStringList({"PrintDialog"}));
        w.accept();
    };
    TFQ7CV5Prv::Preview(doc);
    EXPECT_EQ(pdfPageCount(chosen), kPages);
    EXPECT_FALSE(QFile::exists(byName));
    EXPECT_FALSE(QFile::exists(QDir::current().absoluteFilePath(QStringLiteral("V5.pdf"))));
    QFile::remove(byName);
}

// The printer set-up chooses the printer and not the page: it offers no paper size,
// orientation or margins. Both print buttons write the PDF file chosen there (the print
// dialog offers it and keeps it), and every page of it has the size and orientation of the
// template's page, also where no standard paper has it, with every row the report holds:
// the page's paper (turned across for a landscape page) is the page, whatever its paper code.
TEST_F(V5DocEngine, ThePrinterSetUpChoosesThePrinterAndTheTemplateThePage)
{
    struct Case {
        const char* what;
        uint8_t paperSize, orientation;   // the template page's codes
        int32_t width, height;            // its paper, tenths of a millimetre
        QSizeF points;                    // the PDF's pages
    };
    const std::vector<Case> cases = {
        {"A4 portrait", 0, 0, 2100, 2970, {595.3, 841.9}},
        {"A5 landscape", 1, 1, 1480, 2100, {595.3, 419.5}},
        {"A3 landscape", 8, 1, 2970, 4200, {1190.6, 841.9}},
        {"210 x 330 mm", 0, 0, 2100, 3300, {595.3, 935.4}},
        {"210 x 400 mm", 0, 0, 2100, 4000, {595.3, 1133.9}},
        {"400 x 210 mm", 0, 1, 2100, 4000, {1133.9, 595.3}},
        {"A4 under the code of A5", 1, 0, 2100, 2970, {595.3, 841.9}},
    };
    QStringList rows;
    for (int i = 1; i <= kRows; ++i)
        rows << QStringLiteral("poz %1").arg(i);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString base = folder + QStringLiteral("/") + QString::fromLatin1(c.what).replace(u' ', u'-');
        ASSERT_TRUE(doc.LoadFromFile(writePageTemplate(base + QStringLiteral(".v5t"), c.paperSize, c.orientation,
                                                       c.width, c.height)));
        doc.SetPageTemplate(QStringLiteral("Strona"));
        fill(kRows);
        ASSERT_TRUE(doc.Execute());
        doc.CloseReport();
        const int pages = doc.GetPageCount();
        ASSERT_GE(pages, 3);
        const QString chosen = base + QStringLiteral(".pdf");
        std::optional<QString> offered;
        int pageOnScreen = 0;
        q7::ScriptedModalGuard modal;
        modal.steps << [&](QDialog& d) {
            auto& w = dynamic_cast<TFQ7CV5Prv&>(d);
            q7::ScriptedModalGuard setup;
            setup.steps << [&](QDialog& s) {
                EXPECT_EQ(s.windowTitle(), QStringLiteral("Ustawienia drukarki"));
                const QStringList offered = q7test::OfferedPrintChoices(s);
                EXPECT_FALSE(offered.contains(QStringLiteral("properties"))) << offered.join(u',').toStdString();
                chooseFile(s, chosen);
                q7test::SaveScreenshot(s, QStringLiteral("PrinterSetupDialog"));
                s.accept();
            };
            w.tbPrnSetup->click();
            EXPECT_EQ(setup.names, QStringList{QStringLiteral("PrinterSetupDialog")});
            w.tbPrintPage->click();
            pageOnScreen = pdfPageCount(chosen);
            q7::ScriptedModalGuard print;
            print.steps << [&](QDialog& p) {
                auto* file = p.findChild<QLineEdit*>(QStringLiteral("filename"));
                ASSERT_NE(file, nullptr);
                offered = file->text();
                p.accept();
            };
            w.tbPrintAll->click();
            EXPECT_EQ(print.names, QStringList{QStringLiteral("PrintDialog")});
            w.accept();
        };
        TFQ7CV5Prv::Preview(doc);
        EXPECT_EQ(pageOnScreen, 1);
        EXPECT_EQ(offered, chosen);
        ASSERT_EQ(pdfPageCount(chosen), pages);
        const QList<QSizeF> papers = mediaBoxes(chosen);
        ASSERT_EQ(papers.size(), pages);
        for (int p = 0; p < pages; ++p) {
            EXPECT_NEAR(papers[p].width(), c.points.width(), 1.5) << "page " << p + 1;
            EXPECT_NEAR(papers[p].height(), c.points.height(), 1.5) << "page " << p + 1;
        }
        const QString text = pdfText(chosen);
        ASSERT_FALSE(text.isEmpty()) << "pdftotext (poppler-utils, scripts/install-deps)";
        QStringList printed;
        static const QRegularExpression row(QStringLiteral("poz \\d+"));
        for (auto it = row.globalMatch(text); it.hasNext();)
            printed << it.next().captured(0);
        EXPECT_EQ(printed, rows);
        doc.CloseDoc();
    }
}

// A PDF the disk cannot hold whole (here a file size limit) is told once, naming the file and
// the reason; the earlier PDF stays byte for byte, nothing else is left beside it, and the
// preview stays open.
TEST_F(V5DocEngine, APdfTheDiskCannotHoldWholeIsToldOnceAndTheEarlierOneStays)
{
    ASSERT_TRUE(doc.LoadFromFile(path));
    doc.SetPageTemplate(QStringLiteral("Strona"));
    fill(kRows);
    ASSERT_TRUE(doc.Execute());
    doc.CloseReport();
    const QString chosen = folder + QStringLiteral("/wydruk.pdf");
    const auto contents = [&] {
        QFile f(chosen);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    q7::ScriptedPromptsGuard prompts;
    const auto printAll = [&](long long limit) {
        q7::ScriptedModalGuard modal;
        modal.steps << [&](QDialog& d) {
            auto& w = dynamic_cast<TFQ7CV5Prv&>(d);
            q7::ScriptedModalGuard print;
            print.steps << [&](QDialog& p) {
                chooseFile(p, chosen);
                p.accept();
            };
            {
                std::optional<q7test::FileSizeLimit> full;
                if (limit > 0)
                    full.emplace(limit);
                w.tbPrintAll->click();
            }
            EXPECT_TRUE(w.isVisible());
            w.accept();
        };
        TFQ7CV5Prv::Preview(doc);
    };
    printAll(0);
    const QByteArray earlier = contents();
    ASSERT_EQ(pdfPageCount(chosen), kPages);
    ASSERT_TRUE(prompts->boxes.isEmpty()) << prompts->boxTexts().join(u'|').toStdString();
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);

    printAll(earlier.size() / 2);
    EXPECT_EQ(prompts->boxTexts(),
              QStringList{QStringLiteral("Nie można zapisać nowej treści pliku <%1>: brak miejsca na plik tej wielkości (przekroczony "
                                         "największy dozwolony rozmiar pliku). Poprzedni plik pozostał bez zmian.")
                              .arg(chosen)});
    EXPECT_TRUE(contents() == earlier);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), files);
}

// The engine's own boxes reach the program's prompts: a resource that does not load is shown
// to the user with the engine's message, under the program's title.
TEST_F(V5DocEngine, EngineBoxesReachTheProgramsPrompts)
{
    q7::ScriptedPromptsGuard prompts;
    const QString title = q7::applicationTitle();
    q7::setApplicationTitle(QStringLiteral("Kosztorysowanie"));
    doc.SetActive(true);
    ASSERT_TRUE(doc.Active());
    // The component's library, bound once more for the entry the component does not wrap.
    QLibrary same(QStringLiteral(V5_FILE));
    ASSERT_TRUE(same.load());
    auto loadRes = reinterpret_cast<decltype(&::V5LoadFromRes)>(same.resolve("V5LoadFromRes"));
    ASSERT_NE(loadRes, nullptr);
    int32_t handle = -1;
    EXPECT_EQ(loadRes(nullptr, "nie ma takiego.v5t", &handle), 0);
    EXPECT_EQ(handle, -1);
    ASSERT_EQ(prompts->boxTexts(), QStringList({"Nie znaleziono zasobu \"nie ma takiego.v5t\"."}));
    EXPECT_EQ(prompts->boxes[0].caption, QStringLiteral("Kosztorysowanie"));
    EXPECT_EQ(prompts->boxes[0].buttons, QList<int>({q7::BtnOk}));
    // A library ended forgets the program's prompts.
    doc.SetActive(false);
    if (auto start = reinterpret_cast<decltype(&::V5LibraryStart)>(same.resolve("V5LibraryStart")); start && start()) {
        loadRes(nullptr, "nie ma takiego.v5t", &handle);
        EXPECT_EQ(prompts->boxes.size(), 1);
        reinterpret_cast<decltype(&::V5LibraryEnd)>(same.resolve("V5LibraryEnd"))();
    }
    same.unload();
    q7::setApplicationTitle(title);
}

}
