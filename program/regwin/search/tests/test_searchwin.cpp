// The catalogue search's worker thread beside its window: closing mid-search, an insertion with
// the worker paused (also one that throws), a failed search told instead of an empty one; over
// rows of the test's own and over the tests' Firebird server, which is killed and started again,
// also while another thread runs.
#include "dbtestenv.h"

#include <Q7CSearch.h>
#include <testenv.h>

#include <q7/prompts.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#if defined(__SANITIZE_THREAD__)
// Qt is not built for the sanitizer: the locks around Qt's own event queue are invisible to it,
// so a step the worker posts to the window (and Qt's own events) reads as a race. Accesses made
// inside Qt Core are not judged. Nor is the order of the database client's and engine's own
// locks: they are not built for the sanitizer either, which loses track of locks they free and
// make again at the same place, and so sees cycles among them.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libQt6Core.so\ndeadlock:libfbclient.so\ndeadlock:libEngine12.so\n";
}
#endif

// The client library keeps what it set up for its connections (character conversions, its
// login's big numbers) to the end of the process: not the program's to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfbclient.so\nleak:libtommath.so\n"; }

namespace {

// Catalogues of tables made in memory; each row takes a little while, so that a search lasts.
struct FakeShared {
    std::atomic<int> rowsRead{0};
    std::atomic<int> begun{0};
    std::atomic<int> released{0};
    std::atomic<bool> inserting{false};
    std::atomic<int> readWhileInserting{0};
    // The row (counted from 1 over the whole search) at which the base fails; 0: never.
    std::atomic<int> failAt{0};
    std::atomic<bool> failAsLoss{false};
    // The row (counted as failAt) after which the worker waits until goOn is set; 0: never.
    std::atomic<int> holdAfter{0};
    std::atomic<bool> goOn{false};
};

class FakeBase : public TQ7CSearchBase {
public:
    FakeBase(std::shared_ptr<FakeShared> shared, int catalogues, int tables, int microsPerRow)
        : m_shared(std::move(shared)), m_catalogues(catalogues), m_tables(tables), m_micros(microsPerRow)
    {
    }
    ~FakeBase() override { ++m_shared->released; }

    std::vector<Catalogue> Begin() override
    {
        ++m_shared->begun;
        m_row = 0;
        std::vector<Catalogue> list;
        for (int c = 1; c <= m_catalogues; ++c)
            list.push_back({c, QStringLiteral("KAT %1").arg(c), 0});
        return list;
    }
    void Tables(int catalogue, bool, const QStringList&, const std::function<bool(const Table&)>& take) override
    {
        for (int t = 1; t <= m_tables; ++t) {
            if (m_shared->inserting)
                ++m_shared->readWhileInserting;
            ++m_shared->rowsRead;
            if (++m_row == m_shared->failAt) {
                if (m_shared->failAsLoss) {
                    // What the client library answers when the server went away.
                    const intptr_t status[] = {1, 335544721, 0};
                    throw EIBError::FromStatus(status);
                }
                throw q7::Exception(QStringLiteral("Uszkodzona tabela"));
            }
            if (m_micros > 0)
                std::this_thread::sleep_for(std::chrono::microseconds(m_micros));
            if (!take({catalogue * 1000 + t, QStringLiteral("%1").arg(t, 4, 10, QLatin1Char('0')), QStringLiteral("Tablica %1").arg(t)}))
                return;
            if (m_row == m_shared->holdAfter) {
                while (!m_shared->goOn)
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        }
    }
    void End() override {}
    void Release() override { ++m_shared->released; }

private:
    std::shared_ptr<FakeShared> m_shared;
    int m_catalogues, m_tables, m_micros;
    int m_row = 0;
};

// Waits (generously: sanitizers are slow, machines busy) until the window shows how the search
// ended.
bool Ended(TFQ7CSearch& w)
{
    return q7test::WaitUntil([&] {
        return !w.Searching() && w.bnSearch->isEnabled() && w.StatusPanel->text().contains(QStringLiteral("Znaleziono: "));
    });
}

void Search(TFQ7CSearch& w, const QString& knr, const QString& tab)
{
    w.StatusPanel->clear();
    w.edKnr->setText(knr);
    w.edTab->setText(tab);
    w.bnSearch->click();
}

int FoundRows(const TFQ7CSearch& w)
{
    int n = 0;
    for (int r = 0; r < w.StringGrid->rowCount(); ++r)
        n += w.StringGrid->item(r, 0) != nullptr;
    return n;
}

TEST(SearchThread, ClosingTheWindowMidSearchStopsAndReleasesTheWorker)
{
    auto shared = std::make_shared<FakeShared>();
    for (int round = 0; round < 8; ++round) {
        q7::ScriptedPromptsGuard prompts;
        auto w = std::make_unique<TFQ7CSearch>(std::make_unique<FakeBase>(shared, 20, 500, 20));
        Search(*w, QString(), QStringLiteral("tablica"));
        // Closed at once, after some rows have come in, or while rows are on their way.
        for (int i = 0; i < round * 4; ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
        const int released = shared->released;
        w.reset();
        EXPECT_GE(shared->released, released + 1);
        // Nothing is read after the window went, and nothing it posted reaches it.
        const int read = shared->rowsRead;
        QThread::msleep(20);
        QCoreApplication::processEvents();
        EXPECT_EQ(shared->rowsRead, read);
        EXPECT_TRUE(prompts->boxes.isEmpty());
    }
    // A new window at once searches to the end.
    TFQ7CSearch w(std::make_unique<FakeBase>(shared, 3, 40, 0));
    Search(w, QString(), QStringLiteral("TABLICA"));
    ASSERT_TRUE(Ended(w));
    EXPECT_EQ(w.StatusPanel->text(), QStringLiteral("Znaleziono: 120"));
    EXPECT_EQ(FoundRows(w), 120);
}

// The insertion of a found table holds the worker between two rows while it runs, and lets it
// go on afterwards also when it fails, whatever it throws.
TEST(SearchThread, InsertionHoldsTheWorkerWhichGoesOnWhenTheInsertionThrows)
{
    struct Case {
        std::function<void()> fail;
        const char* told;   // none: nothing told
    };
    const Case cases[] = {
        {[] { throw q7::Exception(QStringLiteral("Nie można wstawić tabeli")); }, "Nie można wstawić tabeli"},
        {[] { throw std::runtime_error("brak pamięci"); }, "brak pamięci"},
        {[] {}, nullptr},
    };
    for (const Case& c : cases) {
        auto shared = std::make_shared<FakeShared>();
        // The worker waits after the 200th row (which it hands to the window at once), so that
        // the search still runs when the insertion comes, however slow the machine.
        shared->holdAfter = 200;
        q7::ScriptedPromptsGuard prompts;
        TFQ7CSearch w(std::make_unique<FakeBase>(shared, 4, 300, 200));
        struct LetGo {
            FakeShared& shared;
            ~LetGo() { shared.goOn = true; }
        } letGo{*shared};
        QWidget estimate;
        estimate.setWindowTitle(QStringLiteral("Kosztorys 1"));
        w.EstimateWindows = [&] { return QList<QWidget*>{&estimate}; };
        QStringList inserted;
        w.InsertCatalogTable = [&](QWidget*, const QString& catalogue, const QString& table) {
            shared->inserting = true;
            const int before = shared->rowsRead;
            QThread::msleep(30);
            EXPECT_EQ(shared->rowsRead, before);
            inserted << catalogue + u'|' + table;
            shared->inserting = false;
            c.fail();
        };
        Search(w, QString(), QString());
        // Insert while rows still come in.
        ASSERT_TRUE(q7test::WaitUntil([&] { return FoundRows(w) >= 5; }));
        ASSERT_TRUE(w.Searching());
        w.StringGrid->setCurrentCell(1, 0);
        QMenu* menu = w.BuildPopupMenu();
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->actions().size(), 1);
        shared->goOn = true;
        menu->actions()[0]->trigger();
        EXPECT_EQ(inserted, QStringList{QStringLiteral("KAT 1|0002")});
        EXPECT_EQ(shared->readWhileInserting, 0);
        EXPECT_EQ(prompts->boxTexts(), c.told ? QStringList{QString::fromUtf8(c.told)} : QStringList());
        // The worker goes on to the end.
        ASSERT_TRUE(Ended(w));
        EXPECT_EQ(w.StatusPanel->text(), QStringLiteral("Znaleziono: 1200"));
    }
}

// A search that fails is never shown as a search that found nothing: the rows found so far
// stay, the failure is told, a lost connection is given up and the next search attaches anew.
TEST(SearchThread, FailedSearchIsToldNotShownAsEmpty)
{
    struct Case {
        int failAt;
        bool loss;
        int found;
        const char* told;
    };
    const Case cases[] = {
        {1, true, 0, "Utracono połączenie z serwerem baz danych."},
        {3, true, 2, "Utracono połączenie z serwerem baz danych."},
        {2, false, 1, "Niepowodzenie przeszukiwania katalogów.\n\r[Uszkodzona tabela]"},
    };
    for (const Case& c : cases) {
        auto shared = std::make_shared<FakeShared>();
        shared->failAt = c.failAt;
        shared->failAsLoss = c.loss;
        q7::ScriptedPromptsGuard prompts;
        TFQ7CSearch w(std::make_unique<FakeBase>(shared, 1, 5, 0));
        Search(w, QString(), QString());
        ASSERT_TRUE(Ended(w));
        EXPECT_EQ(w.StatusPanel->text(), QStringLiteral("Wyszukiwanie przerwane. Znaleziono: %1").arg(c.found));
        EXPECT_EQ(FoundRows(w), c.found);
        if (c.found == 0)
            EXPECT_EQ(w.StringGrid->item(0, 2)->text(), QStringLiteral("Wyszukiwanie przerwane."));
        ASSERT_EQ(prompts->boxes.size(), 1);
        EXPECT_TRUE(prompts->boxes[0].text.startsWith(QString::fromUtf8(c.told))) << prompts->boxes[0].text.toStdString();
        EXPECT_EQ(shared->released, c.loss ? 1 : 0);
        // The next search begins anew and ends.
        shared->failAt = 0;
        Search(w, QString(), QString());
        ASSERT_TRUE(Ended(w));
        EXPECT_EQ(w.StatusPanel->text(), QStringLiteral("Znaleziono: 5"));
        EXPECT_EQ(shared->begun, 2);
    }
}

// Through the tests' server (the client library only): the worker attaches with the main
// connection's user and password; a killed server is told once through the main database, and
// the search after the restart attaches both anew and finds every committed table.
TEST(SearchThreadServer, KilledServerIsToldAndTheNextSearchAttachesAgain)
{
    if (!dbtest::FirebirdServer::Available())
        GTEST_SKIP() << "no Firebird server binary";
    const QString error = dbtest::FirebirdServer::Start();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    dbtest::ServerSettings settings;
    q7::ScriptedPromptsGuard prompts;
    prompts->answers = {q7::BtnYes};
    TFQ7CDataSql sql;
    sql.Q7CDatabase.ForcedWrites = false;
    sql.Macs.ScriptFolder = dbtest::ShippedScripts();
    ASSERT_TRUE(sql.OpenDatabase(q7test::freshDir(QStringLiteral("searchwin-server"))));
    prompts->boxes.clear();
    dbtest::Exec(sql, QStringLiteral("insert into KNR (KNR_ID, KNR_SYMBOL, KNR_SIGN, KNR_PFX, KNR_LINK, KNR_DEF, KNR_ACT) "
                                     "values (1, 'SRV', 'SRV', '', 0, 0, 'A')"));
    for (int i = 1; i <= 30; ++i)
        dbtest::Exec(sql, QStringLiteral("insert into TAB (TAB_ID, TAB_KNRID, TAB_TABID, TAB_TYPE, TAB_SYMBOL, TAB_TITLE, TAB_PFX) "
                                         "values (?, 1, 0, '5', ?, ?, '')"),
                     {TFbParam::Integer(i), TFbParam::String(QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'))),
                      TFbParam::String(QStringLiteral("Żelbet ławy %1").arg(i))});

    TFQ7CSearch w(sql);
    Search(w, QStringLiteral("srv"), QStringLiteral("ŁAWY żelbet"));
    ASSERT_TRUE(Ended(w));
    EXPECT_EQ(w.StatusPanel->text(), QStringLiteral("Znaleziono: 30"));

    dbtest::FirebirdServer::Kill();
    struct Restarter {
        ~Restarter() { dbtest::FirebirdServer::Restart(); }
    } restartAnyway;
    Search(w, QStringLiteral("srv"), QString());
    ASSERT_TRUE(Ended(w));
    EXPECT_TRUE(w.StatusPanel->text().startsWith(QStringLiteral("Wyszukiwanie przerwane."))) << w.StatusPanel->text().toStdString();
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_TRUE(prompts->boxes[0].text.startsWith(
        QStringLiteral("Utracono połączenie z serwerem baz danych <%1>").arg(dbtest::FirebirdServer::ServerSetting())))
        << prompts->boxes[0].text.toStdString();
    EXPECT_TRUE(sql.ConnectionLost());
    // Still away: said so, and no search runs.
    Search(w, QStringLiteral("srv"), QString());
    QCoreApplication::processEvents();
    ASSERT_EQ(prompts->boxes.size(), 2);
    EXPECT_TRUE(prompts->boxes[1].text.startsWith(QStringLiteral("Serwer baz danych <%1> nadal nie odpowiada")
                                                      .arg(dbtest::FirebirdServer::ServerSetting())));
    EXPECT_FALSE(w.Searching());

    ASSERT_EQ(dbtest::FirebirdServer::Restart(), QString());
    Search(w, QStringLiteral("srv"), QStringLiteral("ławy"));
    ASSERT_TRUE(Ended(w));
    EXPECT_EQ(w.StatusPanel->text(), QStringLiteral("Znaleziono: 30"));
    EXPECT_FALSE(sql.ConnectionLost());
    EXPECT_EQ(prompts->boxes.size(), 2);
}

// The server (and isql, which makes its security database) started while another thread of the
// process runs, as on a busy machine a search's worker may still be ending: the threads started
// afterwards, a search's worker among them, run as before, also under ThreadSanitizer.
TEST(SearchThreadServer, AServerStartedBesideAnotherThreadLeavesLaterThreadsWorking)
{
    if (!dbtest::FirebirdServer::Available())
        GTEST_SKIP() << "no Firebird server binary";
    dbtest::FirebirdServer::Stop();
    std::atomic<bool> started{false}, done{false};
    std::thread beside([&] {
        started = true;
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!started)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const QString error = dbtest::FirebirdServer::Start();
    done = true;
    beside.join();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();

    auto shared = std::make_shared<FakeShared>();
    q7::ScriptedPromptsGuard prompts;
    TFQ7CSearch w(std::make_unique<FakeBase>(shared, 2, 15, 0));
    Search(w, QString(), QString());
    ASSERT_TRUE(Ended(w));
    EXPECT_EQ(w.StatusPanel->text(), QStringLiteral("Znaleziono: 30"));
    EXPECT_TRUE(prompts->boxes.isEmpty());
}

}
