// Work lists through the library's entries: ro.dat opened at load, a list file whose index
// the library builds in the cache folder.
#include "q7oldharness.h"

using namespace oldtest;

TEST(OldWorkLists, ThroughTheEntries)
{
    Lib& lib = Lib::get();
    struct Case { const char* code; bool numbers; int result; QString text; };
    const Case cases[] = {
        {"010203", false, 2, u"Wykopy\n\rRoboty\n\r"_qs},
        {"010203", true, 2, u"7,8"_qs},
        {"0103", true, 1, u"9"_qs},
        {"0999", true, 0, {}},
    };
    for (const Case& c : cases) {
        char* out = nullptr;
        const int r = c.numbers ? lib.getPosLroEx("bud", c.code, &out) : lib.getPosLro("bud", c.code, &out);
        EXPECT_EQ(r, c.result) << c.code << " " << lib.message().toStdString();
        EXPECT_EQ(q7::fromCp1250(lib.take(out)), c.text) << c.code;
    }
    char* out = nullptr;
    EXPECT_EQ(lib.getPosLro("none", "0102", &out), -1);
    EXPECT_EQ(lib.take(out), QByteArray());
    EXPECT_EQ(lib.getRoByCode(9, &out), 0);
    EXPECT_EQ(lib.take(out), QByteArray("Zasypanie"));
    EXPECT_EQ(lib.getRoByCode(99, &out), 0);
    EXPECT_EQ(lib.take(out), QByteArray(57, '#'));
    // Nothing was written beside the data.
    EXPECT_FALSE(QFile::exists(Lib::lroFolder() + u"/bud.lrx"_qs));
}

// The list of a table (0101) is the list of each of its positions, also when no key of the
// list file sorts after the position's code.
TEST(OldWorkLists, APositionGetsTheListOfItsTable)
{
    Lib& lib = Lib::get();
    knrfix::WriteLro(Lib::lroFolder(), QStringLiteral("K1"), {{"0101", "", {7, 9}}});
    char* out = nullptr;
    EXPECT_EQ(lib.getPosLro("K1", "010101", &out), 2) << lib.message().toStdString();
    EXPECT_EQ(lib.take(out), QByteArray("Wykopy\n\rZasypanie\n\r"));
    EXPECT_EQ(lib.getPosLroEx("K1", "010101", &out), 2);
    EXPECT_EQ(lib.take(out), QByteArray("7,9"));
}
