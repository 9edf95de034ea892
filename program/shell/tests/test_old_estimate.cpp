// An estimate of the DOS-era program opened from the real main window through the program's
// services: it shows as a new ".q7x" estimate, and a file the reader refuses frees its window.
#include <Q7CChild.h>
#include <Q7CConfig.h>
#include <Q7CData.h>
#include <Q7CMain.h>
#include <Q7CNodes.h>
#include <Q7CProgramServices.h>
#include <IsamEngine.h>
#include <OldEstimateFixture.h>
#include <q7/prompts.h>

#include <screenshots.h>
#include <testenv.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMdiSubWindow>
#include <QTreeWidget>

namespace {

// Compared whole with the box shown after a successful load, so a change in its wording or its
// line breaks fails the test.
const QString kLoaded = QStringLiteral("Kosztorys został wczytany poprawnie.\n\rAktualizacja cen w kosztorysie została "
                                       "zablokowana.\n\rNie dołączono żadnych cenników globalnych.");

// Builds the real main window over a blank configuration and a fresh folder for each test. The
// configuration pointer and the record file engine are global, so TearDown has to put both back.
class OldEstimateWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One empty value for each known item, so that Values can be written at the index IndexOf
        // gives.
        for (qsizetype i = 0; i < TQ7CConfig::Items().size(); ++i)
            config.Values.append(QString());
        // The global pointer leads to a member of this fixture from here on and must be restored
        // before the fixture is gone.
        previousConfig = FQ7CConfig;
        FQ7CConfig = &config;
        // The title page's field definitions as the program's first start puts them.
        const QString catalogues_ = q7test::freshDir(QStringLiteral("oldcatalogues"));
        config.Values[config.IndexOf(QStringLiteral("Folder bazy KATALOGI"))] = catalogues_;
        EXPECT_TRUE(InstallTitlePageDefinitions(QFileInfo(QStringLiteral(Q7STX_FILE)).path(), catalogues_));
        // Shared by the program's services and the estimate windows' services, so both work with
        // the same catalogue windows.
        auto catalogues = std::make_shared<TQ7CCatalogueWindows>();
        main = std::make_unique<TFQ7CMain>(std::make_unique<TQ7CProgramServices>(catalogues),
                                           EstimateWindowFactory(std::make_shared<TQ7CProgramChildServices>(catalogues)));
        // Set before show(), which is when the check would be made.
        main->NewsCheckOnShow = false;
        main->resize(1000, 700);
        main->show();
        // Only an engine not yet running is started; TearDown stops it in either case.
        if (!isam::isamEngine().IsamEngineStarted())
            isam::isamEngine().StartIsamEngine(0, 16);
        // A folder named after the running test keeps the files of the tests apart.
        dir = q7test::freshDir(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    }
    void TearDown() override
    {
        // With nothing marked as modified, the closing main window has no unsaved estimate to ask
        // about.
        for (TQ7CEstimateWindow* w : main->EstimateWindows())
            w->Data().SetModified(false);
        // The windows go first, while the engine and the configuration they may use are still in
        // place.
        main.reset();
        isam::isamEngine().StopIsamEngine();
        FQ7CConfig = previousConfig;
    }
    std::string file(const QString& n) const { return QFile::encodeName(QDir(dir).filePath(n)).toStdString(); }

    q7test::ScopedRegistryDir reg;
    q7::ScriptedPromptsGuard prompts;
    TQ7CConfig config;
    TQ7CConfig* previousConfig = nullptr;
    std::unique_ptr<TFQ7CMain> main;
    QString dir;
};

TEST_F(OldEstimateWindow, OpensAsANewEstimateFromFileOpen)
{
    oefx::Sample s = oefx::sampleEstimate();
    s.b.write(file(QStringLiteral("X.DAT")));
    fx::writeFile(file(QStringLiteral("X.PG")), oefx::titlePage(s.page));
    // Kept for the last check: opening the estimate twice must leave the old file's bytes as they
    // were.
    const fx::Bytes before = fx::readFile(file(QStringLiteral("X.DAT")));

    // Either file of the family, in any letter case, opens the estimate.
    for (const QString& chosen : {QStringLiteral("X.DAT"), QStringLiteral("x.pg")}) {
        SCOPED_TRACE(chosen.toStdString());
        // Cleared in each round, so the list compared below holds this round's box alone.
        prompts->boxes.clear();
        // The files on disk are X.DAT and X.PG, so on a case-sensitive disk "x.pg" names neither
        // exactly and the pair has to be found all the same.
        prompts->files = {QDir(dir).filePath(chosen)};
        main->FileOpen();
        auto* w = dynamic_cast<TMDIChild*>(main->ActiveEstimate());
        ASSERT_NE(w, nullptr);
        // Lowered before comparing, since the two rounds choose the name in different letter case.
        EXPECT_EQ(QFileInfo(w->FileName()).fileName().toLower(), QStringLiteral("x.q7x"));
        EXPECT_EQ(prompts->boxTexts(), QStringList{kLoaded}) << prompts->boxTexts().join(u'|').toStdString();
        EXPECT_TRUE(w->Data().IsModified()) << "nothing of it is saved yet";
        EXPECT_EQ(w->Data().Nodes->Root->GetFirstChild()->Title, QStringLiteral("Roboty ziemne"));
        EXPECT_GE(w->TreeView()->topLevelItemCount(), 1);
        q7test::SaveScreenshot(*main, QStringLiteral("old-estimate"));
        // The load leaves the estimate modified, so this has to come before close() to keep it
        // from asking about saving.
        w->Data().SetModified(false);
        qobject_cast<QMdiSubWindow*>(w->parentWidget())->close();
        // No event loop runs in the test, so a deletion put off until later must be carried out
        // here, before the next round opens its own window.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_EQ(fx::readFile(file(QStringLiteral("X.DAT"))), before);
}

// A file the reader refuses frees its window, and what is wrong is told once: after the
// question whether to read a damaged file from a mended copy, or one holding values no estimate
// file keeps, a No tells nothing more.
TEST_F(OldEstimateWindow, AFileTheReaderRefusesFreesItsWindowAndIsToldOnce)
{
    const QString file = QDir(dir).filePath(QStringLiteral("Y.DAT"));
    const struct {
        const char* what;
        // The high byte and the low byte are read as separate numbers: 0x0300 is told as 3.0, and
        // 0x0242 splits into 2 and 66, because 0x42 is 66.
        uint16_t version;
        uint8_t unclosed;
        // The last case's 2^60 is about 1.15e18, far above the limit of about 9.22e14 named in its
        // box.
        double measured;   // of a position; none when 0
        // Empty where the refusal is told outright, with no question to answer.
        QList<int> answers;
        // The full list of boxes expected, so one told twice, or another after the No, fails the
        // case.
        QStringList boxes;
    } cases[] = {
        {"a version to convert", 0x0300, 0, 0, {},
         {QStringLiteral("Błąd (5001) otwarcia pliku kosztorysu <%1>\n\rWymagana konwersja z wersji 3.0 na wersję 2.66!")
              .arg(file)}},
        {"a file not closed, not mended", 0x0242, 1, 0, {q7::BtnNo},
         {QStringLiteral("Plik kosztorysu uszkodzony - kontynuować?")}},
        // 2^60, exact in the old file's real.
        {"a quantity beyond any, not taken", 0x0242, 0, 1152921504606846976.0, {q7::BtnNo},
         {QStringLiteral("Obmiar <1,15292150460685E18> przekracza największą ilość (922\u00A0337\u00A0203\u00A0685\u00A0477)"
                         "\n\r[1. KNR 0101 ]\n\rNiepoprawne wartości zostaną pominięte.\n\rPlik kosztorysu uszkodzony - "
                         "kontynuować?")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        oefx::Builder b;
        b.add(oefx::header(c.version));
        const int root = b.add(oefx::chapter("K"));
        // The other cases need only the header and a chapter. This one adds a position holding the
        // measured value, and its box names that position as "KNR 0101".
        if (c.measured != 0) {
            const int pos = b.add(oefx::position("KNR", "0101"));
            b.link(root, 10, pos);
            b.link(pos, 89, b.add(oefx::inputList({}, {{c.measured, 33, 1, "m"}})));
        }
        b.unclosed = c.unclosed;
        b.write(QFile::encodeName(file).toStdString());
        // The title page is sound in every case, so the refusal comes from what was put into
        // Y.DAT.
        fx::writeFile(QFile::encodeName(QDir(dir).filePath(QStringLiteral("Y.PG"))).toStdString(),
                      oefx::titlePage(oefx::TitlePage()));
        prompts->boxes.clear();
        prompts->answers = c.answers;
        prompts->files = {file};
        main->FileOpen();
        // Lets a refused window that is waiting for its deletion go before the windows are
        // counted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(main->EstimateWindows().isEmpty());
        EXPECT_EQ(prompts->boxTexts(), c.boxes) << prompts->boxTexts().join(u'|').toStdString();
    }
}

}
