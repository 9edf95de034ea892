// Searches on one thread while another thread asks for levels and positions of the same
// catalogue (the program's search thread beside its window thread).
#include "q7oldharness.h"

#include <atomic>
#include <thread>

using namespace oldtest;

TEST(OldCatalogueThreads, SearchBesideLevelsAndPositions)
{
    Lib& lib = Lib::get();
    const QString dir = q7test::freshDir(QStringLiteral("threads"));
    writeStandard(dir);
    const int h = lib.open(QStringLiteral("K1"), dir);
    ASSERT_GE(h, 0);
    std::atomic<int> searchFailures{0}, answerFailures{0};
    std::thread searcher([&] {
        for (int i = 0; i < 200; ++i) {
            const Lib::Found f = lib.search(QStringLiteral("K1"), dir, QStringLiteral("wykop"), false);
            if (f.result != 0 || f.lines.size() != 3)
                ++searchFailures;
            // Messages are per thread: the other thread's never show here.
            const QString m = lib.message();
            if (!m.isEmpty() && !m.contains(u"długość 0"_qs))
                ++searchFailures;
        }
    });
    std::thread answers([&] {
        for (int i = 0; i < 200; ++i) {
            QString xml;
            if (lib.level(h, 101, xml) != 0 || !xml.contains(u"010104"_qs))
                ++answerFailures;
            if (lib.pos(h, 10101, xml) != 0 || !xml.contains(u"<NAKSEL lista=\"3,4\">"_qs))
                ++answerFailures;
            if (lib.pos(h, 10104, xml) != -1 || lib.message() != u"Kod wyboru poza dopuszczalnym zakresem"_qs)
                ++answerFailures;
        }
    });
    searcher.join();
    answers.join();
    EXPECT_EQ(searchFailures, 0);
    EXPECT_EQ(answerFailures, 0);
}
