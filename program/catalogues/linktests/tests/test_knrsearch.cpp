// The search thread's word search beside the GUI thread's requests to the same library; the
// first calls of both bind the library at the same moment.
#include "linktest.h"

#include <Q7CKnrLinkImpl.h>
#include <q7/prompts.h>

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

TEST(KnrSearchThread, SearchBesideLevelRequestsOnTheSameLibrary)
{
    linktest::Fake fake;
    ASSERT_TRUE(fake.Loaded());
    q7::ScriptedPromptsGuard prompts;
    TQ7Sockets sockets = linktest::Sockets({linktest::kFake});
    TQ7KnrLink link(nullptr, &sockets);
    const int index = link.Add(QStringLiteral("KNR 2-02"), 301);

    constexpr int kRounds = 200;
    std::atomic<int> bad{0};
    std::thread search([&] {
        for (int i = 0; i < kRounds; ++i) {
            QStringList lines;
            QList<int> objects;
            const int r = link.SearchInKnr(1, QStringLiteral("KNR 2-02.X"), lines, objects, true,
                                           QStringLiteral("beton"), QStringLiteral("/k"));
            if (r != 0 || lines.value(1) != QStringLiteral("000101KNR 2-02 beton P") || objects.value(1) != 77)
                ++bad;
            // The pair list is read while the GUI thread adds to it.
            if (link.KnrId(index) != 301)
                ++bad;
        }
    });
    int added = 0;
    for (int i = 0; i < kRounds; ++i) {
        QString xml;
        link.GetKnrLevel(index, i, xml);
        EXPECT_EQ(xml, QStringLiteral("<POZIOM h=\"3\" n=\"%1\"/>").arg(i));
        if (i % 10 == 0)
            added = link.Add(QStringLiteral("KNR %1").arg(i), 100 * i + 1);
    }
    search.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(added, link.Count() - 1);
    EXPECT_TRUE(prompts->boxes.isEmpty());
}

}
