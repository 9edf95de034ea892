// The end path across threads: exit() may be called on any thread (Qt's display connection,
// a library), where the exit handler takes the close the GUI thread set and may clear at any
// moment; that close then closes the databases of its thread, while other threads may still
// attach and close their own.
#include <dbtestenv.h>
#include <testenv.h>

#include <Q7CDataSql.h>
#include <Q7CTerminate.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#if defined(__SANITIZE_THREAD__)
// The database engine is not built with the thread checker: what it does inside with its own
// locks is its own (it holds more at once than the checker's lock-order detector can follow).
extern "C" const char* __tsan_default_options()
{
    return "detect_deadlocks=0";
}
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libEngine12.so\nrace:libfbclient.so.2\n";
}
#endif

// The close is set and cleared on the GUI thread while another thread takes it, as the exit
// handler does on the thread that called exit().
TEST(EndThreads, CloseTakenOnAnotherThreadWhileTheGuiThreadSetsAndClearsIt)
{
    std::atomic<bool> done{false};
    std::atomic<int> calls{0};
    int taken = 0;
    std::thread exiting([&] {
        while (!done.load()) {
            if (const std::function<void()> close = AbnormalEndClose()) {
                close();
                ++taken;
            }
        }
    });
    for (int i = 0; i < 3000; ++i) {
        SetAbnormalEndClose([&calls] { ++calls; });
        SetAbnormalEndClose({});
    }
    done = true;
    exiting.join();
    EXPECT_EQ(calls.load(), taken);
    EXPECT_FALSE(AbnormalEndClose());
}

namespace {

class EndDatabases : public ::testing::Test {
protected:
    void SetUp() override
    {
        dbtest::PrepareEngine();
        // Two attachments of one database: each thread its own.
        mine.DatabaseName = q7test::freshDir(QStringLiteral("endthreads")) + QStringLiteral("/end.fdb");
        mine.ForcedWrites = false;
        mine.CreateDatabase(TFQ7CDataSql::SqlUser(), TFQ7CDataSql::SqlPassword(), QStringLiteral("WIN1250"));
        for (TFbDatabase* db : {&mine, &theirs}) {
            db->DatabaseName = mine.DatabaseName;
            db->Params = {QStringLiteral("user_name=") + TFQ7CDataSql::SqlUser(),
                          QStringLiteral("password=") + TFQ7CDataSql::SqlPassword()};
        }
    }
    TFbDatabase mine, theirs;
};

}

// The close of all of a thread's databases, run while another thread closes one this thread
// attached and holds one of its own open: each database is closed once, by one of them, and
// the other thread's own is left to it.
TEST_F(EndDatabases, ClosingAllOfAThreadWhileAnotherThreadClosesOneOfThem)
{
    std::atomic<int> failures{0};
    const auto guarded = [&](TFbDatabase& db, void (TFbDatabase::*step)()) {
        try {
            (db.*step)();
        } catch (const q7::Exception&) {
            ++failures;
        }
    };
    // Another thread holds an attachment of its own all along (which keeps the database open
    // between the rounds too).
    std::atomic<bool> theirsOpen{false}, done{false};
    std::thread holder([&] {
        guarded(theirs, &TFbDatabase::Open);
        theirsOpen = true;
        while (!done.load())
            std::this_thread::yield();
        guarded(theirs, &TFbDatabase::Close);
    });
    while (!theirsOpen.load())
        std::this_thread::yield();
    for (int round = 0; round < 2; ++round) {
        mine.Open();
        // Given up by its user on another thread, as a worker gives up its connection.
        std::atomic<bool> closing{false};
        std::thread other([&] {
            closing = true;
            guarded(mine, &TFbDatabase::Close);
        });
        while (!closing.load())
            std::this_thread::yield();
        EXPECT_LE(TFbDatabase::CloseAllOfThisThread(), 1) << "round " << round;
        EXPECT_TRUE(theirs.Connected()) << "round " << round;
        other.join();
        EXPECT_FALSE(mine.Connected()) << "round " << round;
    }
    done = true;
    holder.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_FALSE(theirs.Connected());
}
