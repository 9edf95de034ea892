// "Eksport kosztorysu" with real widgets: the page it writes (golden pages of every kind),
// the browser and the mail it starts, and what every failure leaves behind.
#include "Q7CPrnPB.h"
#include "htmltest.h"

#include <Oxutil.h>
#include <OxutilWords.h>
#include <Q7CCoefs.h>
#include <Q7CData.h>
#include <Q7CNodes.h>
#include <Q7CPage.h>
#include <Q7CReg.h>
#include <q7/codec.h>
#include <q7/modal.h>
#include <q7/prompts.h>
#include <refusedwrite.h>
#include <testenv.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDir>
#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

#include <csignal>
#include <sys/resource.h>

#include <gtest/gtest.h>

using namespace htmltest;

namespace {

QString Str(const char* s) { return QString::fromUtf8(s); }

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteText(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class HtmlExportTest : public HtmlTest {
protected:
    void SetUp() override
    {
        HtmlTest::SetUp();
        folder = q7test::freshDir(QStringLiteral("eksport"));
        program = q7test::freshDir(QStringLiteral("program"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(Q7_STYLE_SHEET), program + QStringLiteral("/Q7Ctrl.css")));
        HtmlProgramFolder() = program;
        browser.opened.clear();
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &browser, "open");
        // The browser is the URL handler above unless a test names an opener.
        BrowserProgram().clear();
        // A mail program that writes down its arguments, each ended by a zero byte.
        mail = program + QStringLiteral("/xdg-email");
        WriteText(mail, "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$0.args\"\nexit 0\n");
        QFile::setPermissions(mail, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        MailProgram() = mail;
        output = folder + QStringLiteral("/budowa.html");
    }
    void TearDown() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        BrowserProgram() = QStringLiteral("xdg-open");
        HtmlProgramFolder().clear();
        MailProgram() = QStringLiteral("xdg-email");
        MailWaitMs() = 20000;
        q7::setEndBegun(false);
        HtmlTest::TearDown();
    }
    QStringList MailArguments()
    {
        QStringList out = QString::fromUtf8(ReadAll(mail + QStringLiteral(".args"))).split(QChar(0));
        if (!out.isEmpty() && out.last().isEmpty())
            out.removeLast();
        QFile::remove(mail + QStringLiteral(".args"));
        return out;
    }
    // A garage: two chapters, one with a sub-chapter, positions of all three input kinds,
    // overheads, VAT, a description and the title page's fields.
    void Sample()
    {
        TQ7TopNode* root = Root(Str("Budowa garażu"));
        TChgsRec& c = *root->Charges;
        int n = -1;
        ASSERT_TRUE(FindCharge(c, QStringLiteral("R"), n));
        c.Item(n).IndirectCost = 65;
        c.Item(n).Profit = 10;
        ASSERT_TRUE(FindCharge(c, QStringLiteral("M"), n));
        c.Item(n).PurchaseCost = 8;
        ASSERT_TRUE(FindCharge(c, QStringLiteral("S"), n));
        c.Item(n).IndirectCost = 65;
        c.Item(n).Profit = 10;
        c.ChargeFlags |= ChgFlagVat | ChgFlagInvestorMaterials;
        c.VatRate = 23;
        AlignChargesWithFlags(c);
        data->Symbol = QStringLiteral("GAR/05");
        data->Description = {Str("Garaż dwustanowiskowy, murowany."), QStringLiteral("Ceny z kwietnia 2024 r.")};

        TQ7TopNode* earth = AddChapter(root, QStringLiteral("Roboty ziemne"));
        earth->CpvSymbol = QStringLiteral("45111200-0");
        earth->CpvName = Str("Roboty w zakresie przygotowania terenu pod budowę");
        earth->CalcText = QStringLiteral("V=12*0.5");
        TQ7DatNode* dig = Position(earth, QStringLiteral("Wykopy jamiste & rowy"), 12.5, QStringLiteral("KNR 2-01.0101"));
        AddRow(dig, 10, QStringLiteral("999-1"), 20.0, 1.6);
        AddRow(dig, 40, QStringLiteral("12345-2"), 50.0, 0.05);
        dig->CalcText = QStringLiteral("12.5");
        dig->Coefs->Items.append({QString(), QStringLiteral("Tabela 0001"), 1.2, 1});
        TQ7DatNode* fill = Position(earth, Str("Zasypanie wykopów"), 8, QStringLiteral("KNR 2-01A"));
        AddRow(fill, 10, QStringLiteral("999-1"), 20.0, 0.8);

        TQ7TopNode* found = AddChapter(root, Str("Fundamenty <ławy>"));
        TQ7DatNode* concrete = Position(found, QStringLiteral("Ławy betonowe"), 4.2, QStringLiteral("KNR 2-02"));
        AddRow(concrete, 10, QStringLiteral("111-1"), 30.0, 2.5);
        AddRow(concrete, 20, QStringLiteral("1234567-1"), 400.0, 0.45);
        AddRow(concrete, 20, QStringLiteral("2000001-0"), 60.0, 0.3, u'I');
        AddRow(concrete, 40, QStringLiteral("12345-2"), 50.0, 0.3);
        TQ7TopNode* rebar = AddChapter(found, QStringLiteral("Zbrojenie"));
        TQ7DatNode* steel = Position(rebar, QStringLiteral("Stal zbrojeniowa"), 0.35, QStringLiteral("KNR 2-02"));
        AddRow(steel, 10, QStringLiteral("111-1"), 30.0, 40.0);
        AddRow(steel, 20, QStringLiteral("1234567-1"), 400.0, 0.02);
        for (TQ7DatNode* p : {dig, fill, concrete, steel})
            p->Recalculate();

        SetSetting(Str("Nazwa firmy (strony)"), Str("Firma Budowlana\r\nul. Długa 1, Warszawa"));
        SetSetting(Str("Nazwa firmy (formatowana)"), Str("FIRMA BUDOWLANA\r\nWarszawa"));
        const struct {
            const char* name;
            TQ7TitleKind kind;
            QVariant value;
        } fields[] = {
            {"KOSZTORYS_SYMBOL", TQ7TitleKind::Text, QStringLiteral("GAR/05")},
            {"KOSZTORYS_TYP", TQ7TitleKind::Text, QStringLiteral("Ofertowy")},
            {"KOSZTORYS_TYTUL", TQ7TitleKind::Memo, Str("Budowa garażu")},
            {"KOSZTORYS_BRANZA", TQ7TitleKind::Text, QStringLiteral("Budowlana")},
            {"KOSZTORYS_UMOWA_TYP", TQ7TitleKind::Text, QStringLiteral("Umowa")},
            {"KOSZTORYS_UMOWA", TQ7TitleKind::Text, QStringLiteral("12/2024")},
            {"KOSZTORYS_UMOWA_DATA", TQ7TitleKind::Date, QDate(2024, 4, 2)},
            {"KOSZTORYS_INWESTOR", TQ7TitleKind::Memo, QStringLiteral("Jan Kowalski")},
            {"KOSZTORYS_POZIOMCEN", TQ7TitleKind::Text, QStringLiteral("II kw. 2024")},
            {"KOSZTORYS_SPORZADZIL", TQ7TitleKind::Text, QStringLiteral("Anna Nowak")},
            {"KOSZTORYS_DATA", TQ7TitleKind::Date, QDate(2024, 5, 6)},
        };
        for (const auto& f : fields)
            data->TitleValues.AddField(QString::fromLatin1(f.name), f.kind, f.value);
    }
    std::unique_ptr<TFQ7CPrnPB> Dialog()
    {
        auto d = std::make_unique<TFQ7CPrnPB>(nullptr, 1);
        d->V5Doc().LibraryFileName = printtest::Stub::file();
        d->SetData(data.get(), folder + QStringLiteral("/budowa.q7x"));
        d->deDate->setDate(QDate(2024, 5, 6));
        d->show();
        return d;
    }
    // The options of the golden pages.
    void Options(TFQ7CPrnPB& d, int kind, bool prices, bool title)
    {
        d.rgBodyButtons->button(kind)->setChecked(true);
        d.cbPriceActive->setChecked(prices);
        d.cbTitlePage->setChecked(title);
        for (QCheckBox* c : {d.cbPrintSymKNR, d.cbPrintOblPoz, d.cbPrintSumRMS, d.cbPrintSumPoz, d.cbPrintCJ, d.cbPrintCPV,
                             d.cbResultsTes, d.cbTotal, d.cbText, d.cbChargesInResults})
            c->setChecked(true);
        d.cbSendMail->setChecked(false);
        const std::pair<QComboBox*, int> levels[] = {{d.cbResultsLevel, 2}, {d.cbRmsLevel, 1}, {d.cbTesLevel, 2},
                                                     {d.cbCpvLevel, 2}, {d.cbNewPageLevel, 1}, {d.cbNewPageRMS, 1}};
        for (const auto& [combo, level] : levels)
            combo->setCurrentIndex(level);
    }
    // The controls after a run, whatever its end.
    void ExpectIdle(TFQ7CPrnPB& d)
    {
        EXPECT_FALSE(d.Running());
        EXPECT_TRUE(d.bnClose->isEnabled());
        EXPECT_EQ(Text(d.bnPrint->text()), Text(QStringLiteral("&Eksport")));
        EXPECT_EQ(data->SuspendCount(), 0);
        // Nothing but the pages themselves stays in the folder.
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
            EXPECT_TRUE(name.endsWith(QStringLiteral(".html"))) << name.toStdString();
    }

    UrlRecorder browser;
    q7::ScriptedModalGuard modal;
    QString folder, program, mail, output;
};

// Every kind with and without prices and the title page: the page byte for byte, valid, opened
// in the browser, and the estimate's title values and total as the run left them.
TEST_F(HtmlExportTest, GoldenPages)
{
    const char* const kinds[] = {"standard", "investor", "measurement"};
    for (int kind = 0; kind < 3; ++kind) {
        for (const bool prices : {true, false}) {
            for (const bool title : {true, false}) {
                const QString name = QStringLiteral("%1-%2-%3.html")
                                         .arg(QString::fromLatin1(kinds[kind]), prices ? QStringLiteral("prices") : QStringLiteral("noprices"),
                                              title ? QStringLiteral("title") : QStringLiteral("notitle"));
                SCOPED_TRACE(name.toStdString());
                TearDown();
                SetUp();
                Sample();
                auto d = Dialog();
                Options(*d, kind, prices, title);
                d->bnPrint->click();
                EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join(u'|').toStdString();
                const QByteArray page = ReadAll(output);
                ExpectGolden(page, name);
                EXPECT_EQ(PageFaults(output).toStdString(), "");
                EXPECT_EQ(Text(browser.opened), Text(QList<QUrl>{QUrl::fromLocalFile(output)}));
                EXPECT_TRUE(d->RichEdit->toPlainText().endsWith(QStringLiteral("Formatowanie raportu")));
                EXPECT_EQ(page.count("<div class=\"STRONA_TYTULOWA\">"), title ? 1 : 0);
                ExpectIdle(*d);
                // The run's prices were the dialog's; the estimate's own flag is back.
                EXPECT_TRUE(data->PricesActive());
            }
        }
    }
}

// Stopped at the first chapter: the page ends with the stop's line, is opened and never mailed,
// and the estimate keeps its title values.
TEST_F(HtmlExportTest, AStoppedRun)
{
    Sample();
    data->SetTitleValue(QStringLiteral("KOSZTORYS_SYMBOL"), QStringLiteral("GAR/05"));
    auto d = Dialog();
    Options(*d, 0, true, true);
    d->cbSendMail->setChecked(true);
    QTimer::singleShot(0, d.get(), [&] { d->bnPrint->click(); });
    prompts->answers = {q7::BtnYes};
    d->bnPrint->click();
    EXPECT_EQ(Text(BoxTexts()), Text(QStringList{Str("Przerwać eksport kosztorysu?")}));
    const QByteArray page = ReadAll(output);
    ExpectGolden(page, QStringLiteral("stopped.html"));
    EXPECT_EQ(PageFaults(output).toStdString(), "");
    EXPECT_TRUE(d->RichEdit->toPlainText().endsWith(Str("***** Raport przerwany przez użytkownika *****")));
    EXPECT_EQ(Text(browser.opened), Text(QList<QUrl>{QUrl::fromLocalFile(output)}));
    EXPECT_TRUE(MailArguments().isEmpty());
    EXPECT_EQ(Title("KOSZTORYS_WARTOSC"), 0.0);
    ExpectIdle(*d);
}

TEST_F(HtmlExportTest, TheMailCarriesThePageAndTheEstimatesTitle)
{
    Sample();
    auto d = Dialog();
    d->cbSendMail->setChecked(true);
    d->cbRunExplorer->setChecked(false);
    d->leTemplate->setText(QStringLiteral("wynik.dane.txt"));
    d->bnPrint->click();
    EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join(u'|').toStdString();
    const QString page = folder + QStringLiteral("/wynik.dane.html");
    EXPECT_EQ(PageFaults(page).toStdString(), "");
    EXPECT_EQ(Text(MailArguments()), Text((QStringList{QStringLiteral("--subject"), QStringLiteral("Kosztorys: wynik"), QStringLiteral("--body"),
                                            Str("Kosztorys: (wynik) Budowa garażu"), QStringLiteral("--attach"), page})));
    EXPECT_TRUE(browser.opened.isEmpty());
}

TEST_F(HtmlExportTest, MailArgumentsAndFailures)
{
    const QString file = folder + QStringLiteral("/a b.html");
    const struct {
        const char* address;
        const char* subject;
        const char* note;
        QStringList expected;
    } cases[] = {
        {"", "S", "N", {"--subject", "S", "--body", "N", "--attach", file}},
        {"jan@example.org", "S", "", {"--subject", "S", "--attach", file, "jan@example.org"}},
        {"", "", "N\nline", {"--body", "N\nline", "--attach", file}},
        {"", "", "", {"--attach", file}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SendFileByMail(QString::fromLatin1(c.address), QString::fromLatin1(c.subject), file,
                                 QString::fromLatin1(c.note)),
                  0);
        EXPECT_EQ(Text(MailArguments()), Text(c.expected));
    }
    EXPECT_TRUE(BoxTexts().isEmpty());

    // A program that ends with a code, one that does not start, one that keeps running.
    WriteText(mail, "#!/bin/sh\nexit 3\n");
    EXPECT_EQ(SendFileByMail(QString(), QStringLiteral("S"), file, QString()), 3);
    MailProgram() = program + QStringLiteral("/brak-programu");
    EXPECT_EQ(SendFileByMail(QString(), QStringLiteral("S"), file, QString()), 1);
    EXPECT_EQ(Text(BoxTexts()), Text((QStringList{Str("Błąd (3) podczas próby wysłania wiadomości"),
                                       Str("Błąd (1) podczas próby wysłania wiadomości")})));
    MailProgram() = mail;
    // Still running when the wait is over: left to go on, not waited for and not an error.
    WriteText(mail, "#!/bin/sh\nwhile [ ! -e \"$0.go\" ]; do sleep 0.05; done\ntouch \"$0.done\"\n");
    MailWaitMs() = 100;
    EXPECT_EQ(SendFileByMail(QString(), QStringLiteral("S"), file, QString()), 0);
    EXPECT_FALSE(QFileInfo::exists(mail + QStringLiteral(".done")));
    WriteText(mail + QStringLiteral(".go"), QByteArray());
    QDeadlineTimer deadline(q7test::kPatienceMs);
    while (!QFileInfo::exists(mail + QStringLiteral(".done")) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(QFileInfo::exists(mail + QStringLiteral(".done")));
    EXPECT_EQ(BoxTexts().size(), 2);
}

TEST_F(HtmlExportTest, ABrowserThatCannotOpenIsTold)
{
    Sample();
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &browser, "noSuchSlot");
    auto d = Dialog();
    d->bnPrint->click();
    EXPECT_EQ(Text(BoxTexts()), Text(QStringList{BrowserFailureText(output)}));
    EXPECT_EQ(PageFaults(output).toStdString(), "");
    ExpectIdle(*d);
}

// No browser on the machine: the opener starts and fails after the export has ended (or does
// not start at all). The user is told, with the file the page was written to.
TEST_F(HtmlExportTest, NoBrowserIsToldWithTheWrittenFile)
{
    Sample();
    const QString opener = program + QStringLiteral("/xdg-open");
    WriteText(opener, "#!/bin/sh\necho 'no method available for opening' >&2\nexit 3\n");
    QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (const QString& program : {opener, program + QStringLiteral("/brak-przegladarki")}) {
        SCOPED_TRACE(program.toStdString());
        prompts->boxes.clear();
        BrowserProgram() = program;
        auto d = Dialog();
        d->bnPrint->click();
        QDeadlineTimer deadline(q7test::kPatienceMs);
        while (BoxTexts().isEmpty() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ASSERT_EQ(BoxTexts().size(), 1);
        EXPECT_TRUE(BoxTexts().value(0).contains(u'<' + output + u'>')) << BoxTexts().value(0).toStdString();
        EXPECT_TRUE(BoxTexts().value(0).startsWith(BrowserFailureText()));
        EXPECT_EQ(PageFaults(output).toStdString(), "");
        ExpectIdle(*d);
    }
}

// The program's end begins while the export runs (a logout, TERM): the page is written whole,
// and then no browser, no mail program and no box, whichever way the browser would come.
TEST_F(HtmlExportTest, AnExportFinishedDuringTheEndOpensNothingAndTellsNothing)
{
    Sample();
    const QString opener = program + QStringLiteral("/xdg-open");
    WriteText(opener, "#!/bin/sh\ntouch \"$0.started\"\nexit 0\n");
    QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const struct {
        const char* what;
        QString browserProgram;   // empty: the system's URL handling
        bool browser, mail;
    } cases[] = {
        {"the browser by its URL", QString(), true, false},
        {"the browser by its opener", opener, true, false},
        {"the browser and the mail", opener, true, true},
        {"the mail alone", opener, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        q7::setEndBegun(false);
        QFile::remove(opener + QStringLiteral(".started"));
        QFile::remove(output);
        prompts->boxes.clear();
        browser.opened.clear();
        BrowserProgram() = c.browserProgram;
        auto d = Dialog();
        d->cbRunExplorer->setChecked(c.browser);
        d->cbSendMail->setChecked(c.mail);
        // Taken while the run hands the events on.
        QTimer::singleShot(0, d.get(), [] { q7::setEndBegun(); });
        d->bnPrint->click();
        ASSERT_TRUE(q7::endBegun());
        EXPECT_EQ(PageFaults(output).toStdString(), "");
        EXPECT_TRUE(browser.opened.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(opener + QStringLiteral(".started")));
        EXPECT_TRUE(MailArguments().isEmpty());
        EXPECT_EQ(BoxTexts(), QStringList());
        EXPECT_TRUE(qApp->findChildren<QProcess*>().isEmpty());
        ExpectIdle(*d);
    }
}

// A browser opened before the end that fails once the end has begun (its opener killed with
// the program, or no browser taking the page) tells nothing: the application it would tell
// through is going.
TEST_F(HtmlExportTest, ABrowserFailingAfterTheEndBeganTellsNothing)
{
    Sample();
    const QString opener = program + QStringLiteral("/xdg-open");
    WriteText(opener, "#!/bin/sh\nwhile [ ! -e \"$0.go\" ]; do sleep 0.05; done\nexit 3\n");
    QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    BrowserProgram() = opener;
    auto d = Dialog();
    d->bnPrint->click();
    EXPECT_EQ(PageFaults(output).toStdString(), "");
    ASSERT_EQ(qApp->findChildren<QProcess*>().size(), 1);
    q7::setEndBegun();
    WriteText(opener + QStringLiteral(".go"), QByteArray());
    EXPECT_TRUE(q7test::WaitUntil([] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return qApp->findChildren<QProcess*>().isEmpty();
    }));
    EXPECT_EQ(BoxTexts(), QStringList());
    EXPECT_TRUE(prompts->sounds.isEmpty());
}

// A missing style sheet, a missing folder and a full disk: told, the previous page kept, the
// temporary file gone, the estimate's values untouched.
TEST_F(HtmlExportTest, FailuresKeepThePreviousPage)
{
    Sample();
    WriteText(output, "stara strona");
    data->PrintedTotal = q7::Currency::fromInt(5);
    const auto unchanged = [&] {
        EXPECT_EQ(ReadAll(output), QByteArray("stara strona"));
        EXPECT_EQ(data->PrintedTotal, q7::Currency::fromInt(5));
        EXPECT_TRUE(browser.opened.isEmpty());
    };
    {
        SCOPED_TRACE("style sheet");
        QFile::remove(program + QStringLiteral("/Q7Ctrl.css"));
        auto d = Dialog();
        d->bnPrint->click();
        EXPECT_EQ(Text(BoxTexts()), Text(QStringList{Str("Nie odnaleziono pliku arkusza stylów <") + program + QStringLiteral("/Q7Ctrl.css>")}));
        unchanged();
        ExpectIdle(*d);
        ASSERT_TRUE(QFile::copy(QStringLiteral(Q7_STYLE_SHEET), program + QStringLiteral("/Q7Ctrl.css")));
    }
    {
        SCOPED_TRACE("folder");
        prompts->boxes.clear();
        auto d = Dialog();
        const QString missing = folder + QStringLiteral("/brak");
        d->leTemplate->setText(missing + QStringLiteral("/wynik.html"));
        d->bnPrint->click();
        EXPECT_EQ(Text(BoxTexts()), Text((QStringList{Str("Niepowodzenie ustalenia nazwy pliku tymczasowego.\n\rFolder: [") + missing
                                               + Str("]\n\rBłąd (2) ") + GetErrorString(2),
                                           Str("Procedura eksportu przerwana z powodu błędu")})));
        unchanged();
        ExpectIdle(*d);
    }
    {
        SCOPED_TRACE("a folder of the output's name");
        prompts->boxes.clear();
        const QString taken = folder + QStringLiteral("/strona.html");
        ASSERT_TRUE(QDir().mkpath(taken));
        auto d = Dialog();
        d->leTemplate->setText(QStringLiteral("strona"));
        d->bnPrint->click();
        ASSERT_EQ(BoxTexts().size(), 1);
        EXPECT_TRUE(BoxTexts().at(0).startsWith(QStringLiteral("Niepowodzenie zapisu pliku <") + taken + QStringLiteral(">.\n\r")))
            << Text(BoxTexts());
        unchanged();
        EXPECT_TRUE(QFileInfo(taken).isDir());
        ExpectIdle(*d);
        QDir(taken).removeRecursively();
    }
    {
        SCOPED_TRACE("full disk");
        prompts->boxes.clear();
        auto d = Dialog();
        Options(*d, 0, true, true);
        struct rlimit previous {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
        const auto handler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = previous;
        small.rlim_cur = 4096;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        d->bnPrint->click();
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, handler);
        ASSERT_EQ(BoxTexts().size(), 1);
        EXPECT_TRUE(BoxTexts().at(0).startsWith(QStringLiteral("Niepowodzenie zapisu pliku <") + output + QStringLiteral(">.\n\r")))
            << BoxTexts().at(0).toStdString();
        EXPECT_EQ(ReadAll(output), QByteArray("stara strona"));
        ExpectIdle(*d);
    }
}

class RefusedHtmlExport : public HtmlExportTest, public ::testing::WithParamInterface<q7test::Refusal> {};

// A disk that takes no byte of the page, or a part of it, or a page that may not take the
// earlier one's name: the earlier page stays byte for byte with nothing beside it, nothing is
// opened or mailed, and one box names the page and the reason.
TEST_P(RefusedHtmlExport, KeepsTheEarlierPageAndTellsWhy)
{
    const q7test::Refusal refusal = GetParam();
    Sample();
    WriteText(output, "stara strona");
    auto d = Dialog();
    Options(*d, 0, true, true);
    d->cbRunExplorer->setChecked(true);
    d->cbSendMail->setChecked(true);
    {
        const q7test::RefusedWrite refused(refusal, output, 4096);
        d->bnPrint->click();
    }
    EXPECT_EQ(Text(BoxTexts()),
              Text(QStringList{QStringLiteral("Niepowodzenie zapisu pliku <%1>.\n\r").arg(output)
                               + (refusal == q7test::Refusal::PlaceRefused ? Str("Nie można zastąpić pliku <%1> nowym: %2.")
                                                                           : Str("Nie można zapisać nowej treści pliku <%1>: %2."))
                                     .arg(output, q7test::RefusalReason(refusal))
                               + Str(" Poprzedni plik pozostał bez zmian.")}));
    EXPECT_EQ(ReadAll(output), QByteArray("stara strona"));
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("budowa.html")});
    EXPECT_TRUE(browser.opened.isEmpty());
    EXPECT_FALSE(QFile::exists(mail + QStringLiteral(".args")));
    ExpectIdle(*d);
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusedHtmlExport, ::testing::ValuesIn(q7test::kRefusals),
                         [](const auto& info) { return std::string(q7test::RefusalName(info.param)); });

// A page its user may not write is not replaced, as no other file of the program is: one marked
// read-only (for the superuser too), and another user's the user may only read, in a folder the
// user may write. The box tells it in the words of every writer, before the walk; nothing is
// made, opened or mailed.
TEST_F(HtmlExportTest, APageItsUserMayNotWriteIsNotReplaced)
{
    struct Case {
        const char* what;
        mode_t mode;
        bool others;   // another user's page
        const char* reason;
    };
    const Case cases[] = {
        {"marked read-only", 0444, false, "plik jest tylko do odczytu"},
        {"another user's, readable by the user", 0644, true, "brak uprawnień"},
    };
    Sample();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prompts->boxes.clear();
        WriteText(output, "stara strona");
        const QByteArray path = QFile::encodeName(output);
        ASSERT_EQ(::chmod(path.constData(), c.mode), 0);
        // Not the superuser: a page of the user's own that its owner may not write, others may.
        if (c.others && ::chown(path.constData(), 3456, 3456) != 0)
            ASSERT_EQ(::chmod(path.constData(), 0466), 0);
        auto d = Dialog();
        Options(*d, 0, true, true);
        d->cbRunExplorer->setChecked(true);
        d->cbSendMail->setChecked(true);
        {
            std::unique_ptr<q7test::PermissionsBind> bind;
            if (c.others)
                bind = std::make_unique<q7test::PermissionsBind>();
            d->bnPrint->click();
        }
        EXPECT_EQ(Text(BoxTexts()), Text(QStringList{QStringLiteral("Niepowodzenie zapisu pliku <%1>.\n\r").arg(output)
                                                     + Str("Nie można zastąpić pliku <%1> nowym: %2. Poprzedni plik pozostał bez zmian.")
                                                           .arg(output, Str(c.reason))}));
        EXPECT_EQ(ReadAll(output), QByteArray("stara strona"));
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("budowa.html")});
        EXPECT_TRUE(browser.opened.isEmpty());
        EXPECT_FALSE(QFile::exists(mail + QStringLiteral(".args")));
        ExpectIdle(*d);
        QFile::remove(output);
    }
}

// A page far larger than what the disk takes: the walk goes on to its end, and the failure is
// told once as the page's, not as a failure of every position written after the disk filled.
TEST_F(HtmlExportTest, ALargePageTheDiskCannotHoldIsToldOnce)
{
    Sample();
    TQ7TopNode* more = AddChapter(data->Nodes->Root, QStringLiteral("Roboty wykończeniowe"));
    for (int i = 0; i < 400; ++i) {
        TQ7DatNode* p = Position(more, QStringLiteral("Tynki wewnętrzne, pozycja %1").arg(i), 10 + i, QStringLiteral("KNR 2-02"));
        AddRow(p, 10, QStringLiteral("999-1"), 20.0, 1.6);
        AddRow(p, 20, QStringLiteral("1234567-1"), 400.0, 0.02);
        p->Recalculate();
    }
    WriteText(output, "stara strona");
    auto d = Dialog();
    Options(*d, 0, true, true);
    {
        const q7test::FileSizeLimit limit(4096);
        d->bnPrint->click();
    }
    EXPECT_EQ(Text(BoxTexts()),
              Text(QStringList{QStringLiteral("Niepowodzenie zapisu pliku <%1>.\n\r").arg(output)
                               + Str("Nie można zapisać nowej treści pliku <%1>: %2. Poprzedni plik pozostał bez zmian.")
                                     .arg(output, q7test::RefusalReason(q7test::Refusal::RoomForPart))}));
    EXPECT_FALSE(d->RichEdit->toPlainText().contains(QStringLiteral("####"))) << Text(d->RichEdit->toPlainText());
    EXPECT_EQ(ReadAll(output), QByteArray("stara strona"));
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("budowa.html")});
    ExpectIdle(*d);
}

// Every golden page is valid and every class it uses is one the style sheet styles.
TEST(HtmlGolden, PagesAreValidAndStyled)
{
    const QStringList pages = QDir(GoldenFolder()).entryList({QStringLiteral("*.html")}, QDir::Files);
    ASSERT_EQ(pages.size(), 13);
    QFile css(QStringLiteral(Q7_STYLE_SHEET));
    ASSERT_TRUE(css.open(QIODevice::ReadOnly));
    const QString sheet = QString::fromLatin1(css.readAll());
    QSet<QString> styled;
    const QRegularExpression selector(QStringLiteral("\\.([A-Za-z_][A-Za-z0-9_]*)"));
    for (auto it = selector.globalMatch(sheet); it.hasNext();)
        styled.insert(it.next().captured(1));
    QStringList paths;
    for (const QString& name : pages)
        paths << GoldenFolder() + u'/' + name;
    EXPECT_EQ(PageFaults(paths).toStdString(), "");
    const QRegularExpression used(QStringLiteral("class=\"([^\"]+)\""));
    for (const QString& name : pages) {
        SCOPED_TRACE(name.toStdString());
        const QString path = GoldenFolder() + u'/' + name;
        const QString text = q7::fromCp1250(ReadAll(path));
        // The page carries the shipped style sheet as it stands.
        EXPECT_TRUE(text.contains(QStringLiteral("<style>\n\r") + sheet + QStringLiteral("</style>")));
        for (auto it = used.globalMatch(text); it.hasNext();) {
            const QString cls = it.next().captured(1);
            EXPECT_TRUE(styled.contains(cls)) << cls.toStdString();
        }
    }
}

}
