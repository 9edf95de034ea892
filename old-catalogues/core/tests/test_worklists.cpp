// Work lists over ro.dat and .lro files written by the record-file fixture writer.
#include "KnrCore.h"
#include "KnrFixture.h"
#include "KnrWorkLists.h"

#include <testenv.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

using namespace knr;

namespace {

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// ro.dat: 7 "Wykopy" (Mazovia "ę" in the second), 8 and 9; list file "bud":
// 0102 -> 7, 8; 0103 -> via 0104 -> 9; 0105 <-> 0106 a cycle; 0107 -> 7, 12 (12 absent);
// 0108 claims 21 entries.
void writeWorkLists(const QString& dir, bool roIndex = true, bool lroIndex = true, bool paddedRo = false)
{
    // The trailing blanks of "Wykopy  " must not appear in any answer. The literal after \x91 is
    // split because b and a are hex digits and would otherwise be read as part of the escape.
    knrfix::WriteRoDat(dir, {{7, "Wykopy  "}, {8, "Roboty pomiarowe z\x91" "bami"}, {9, "Zasypanie"}}, roIndex, paddedRo);
    // In each record the second field names the code to go on to, and the third lists the entry
    // numbers. The optional last field overrides the stored count, so 0108 says 21 while holding
    // one entry.
    knrfix::WriteLro(dir, QStringLiteral("bud"),
                     {{"0102", "", {7, 8}},
                      {"0103", "0104", {}},
                      {"0104", "", {9}},
                      {"0105", "0106", {}},
                      {"0106", "0105", {}},
                      {"0107", "", {7, 12}},
                      {"0108", "", {7}, 21}},
                     lroIndex);
}

// Covers the paths as well as the contents, so a file that is added, removed or renamed changes
// the digest just as an edited one does.
QByteArray folderDigest(const QString& dir)
{
    QCryptographicHash h(QCryptographicHash::Sha1);
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    QStringList files;
    while (it.hasNext())
        files << it.next();
    // The iterator promises no order, so without sorting two digests of an unchanged folder could
    // differ.
    files.sort();
    for (const QString& f : files) {
        QFile file(f);
        file.open(QIODevice::ReadOnly);
        h.addData(f.toUtf8());
        h.addData(file.readAll());
    }
    return h.result();
}

// Gives each test a folder and a cache folder named after it, so an index built by one test cannot
// be picked up by another. The messages are cleared too, since they are held outside the
// TWorkLists object.
class WorkLists : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString name = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        dir = q7test::freshDir(name);
        cache = q7test::freshDir(name + u"-cache"_qs);
        savedCache = qgetenv("XDG_CACHE_HOME");
        // Has to be set before a test opens a list, because indexes that are not found beside the
        // data are built under this folder.
        qputenv("XDG_CACHE_HOME", cache.toUtf8());
        ClearMessages();
    }
    void TearDown() override { qputenv("XDG_CACHE_HOME", savedCache); }
    QString dir, cache;
    QByteArray savedCache;
};

}

// Asks for each code twice, once for texts and once for numbers. Texts each end in \n\r and
// numbers are joined by commas. An absent entry still counts: 0107 gives 2, with 57 # signs as the
// text of entry 12 and 0 as its number. The second call spells the list name in capitals, so the
// lookup must ignore case although the file was written as "bud".
TEST_F(WorkLists, ListsByCode)
{
    writeWorkLists(dir);
    TWorkLists w;
    ASSERT_TRUE(w.OpenRo(dir)) << Messages().join(u'|').toStdString();
    struct Case { const char* code; int count; QString texts; QString numbers; };
    const Case cases[] = {
        {"0102", 2, u"Wykopy\n\rRoboty pomiarowe zębami\n\r"_qs, u"7,8"_qs},
        {"010203", 2, u"Wykopy\n\rRoboty pomiarowe zębami\n\r"_qs, u"7,8"_qs},   // the list of 0102
        {"01020304", 2, u"Wykopy\n\rRoboty pomiarowe zębami\n\r"_qs, u"7,8"_qs}, // first 6 characters
        {"0103", 1, u"Zasypanie\n\r"_qs, u"9"_qs},                               // Lr_Num1 redirect
        {"0105", 0, {}, {}},                                                     // a cycle ends
        {"0107", 2, u"Wykopy\n\r"_qs + QString(57, u'#') + u"\n\r"_qs, u"7,0"_qs},
        {"0999", 0, {}, {}},
        {"99", 0, {}, {}},
    };
    for (const Case& c : cases) {
        QString t;
        EXPECT_EQ(w.PosLro(u"bud"_qs, QString::fromLatin1(c.code), false, t), c.count) << c.code;
        EXPECT_EQ(t, c.texts) << c.code;
        EXPECT_EQ(w.PosLro(u"BUD"_qs, QString::fromLatin1(c.code), true, t), c.count) << c.code;
        EXPECT_EQ(t, c.numbers) << c.code;
    }
}

// A list file whose keys all sort before the code asked for: the shorter codes are still tried.
TEST_F(WorkLists, ShorterCodesWhenNothingSortsAfterTheCode)
{
    writeWorkLists(dir);
    knrfix::WriteLro(dir, u"K1"_qs, {{"0101", "", {7}}}, true);
    // K1 comes with its index and K2 without, so the same search is tried on a supplied index and
    // on one built in the cache.
    knrfix::WriteLro(dir, u"K2"_qs, {{"01", "", {9}}}, false);
    TWorkLists w;
    ASSERT_TRUE(w.OpenRo(dir));
    struct Case { const char* list; const char* code; int count; QString numbers; };
    // Codes are shortened two characters at a time until a key matches. In K2, 010203 fails, then
    // 0102 fails, then 01 answers with entry 9. In K1, 0199 shortens to 01, which is no key there,
    // so the count is 0.
    const Case cases[] = {
        {"K1", "010101", 1, u"7"_qs},
        {"K1", "010199", 1, u"7"_qs},
        {"K1", "0101", 1, u"7"_qs},
        {"K1", "0199", 0, {}},
        {"K1", "99", 0, {}},
        {"K2", "010203", 1, u"9"_qs},
        {"K2", "0203", 0, {}},
    };
    for (const Case& c : cases) {
        QString t;
        EXPECT_EQ(w.PosLro(QString::fromLatin1(c.list), QString::fromLatin1(c.code), true, t), c.count)
            << c.list << " " << c.code;
        EXPECT_EQ(t, c.numbers) << c.list << " " << c.code;
    }
}

// A failure is -1, as distinct from 0, which means that the code has no list. The causes tried are
// a bad entry count, a list that does not exist, a list name holding a path, and an object whose
// OpenRo failed.
TEST_F(WorkLists, FailuresAnswerMinusOne)
{
    writeWorkLists(dir);
    TWorkLists w;
    ASSERT_TRUE(w.OpenRo(dir));
    QString t;
    EXPECT_EQ(w.PosLro(u"bud"_qs, u"0108"_qs, false, t), -1);   // 21 entries
    // The message must name the count that was refused, so that the bad record can be found.
    EXPECT_TRUE(Messages().join(u'|').contains(u"21"_qs));
    ClearMessages();
    EXPECT_EQ(w.PosLro(u"none"_qs, u"0102"_qs, false, t), -1);
    EXPECT_EQ(w.PosLro(u"../x"_qs, u"0102"_qs, false, t), -1);
    TWorkLists closed;
    // The folder holds no ro.dat. The object must stay usable after the failed open and answer -1
    // to both kinds of query.
    EXPECT_FALSE(closed.OpenRo(q7test::freshDir(u"empty"_qs)));
    EXPECT_EQ(closed.PosLro(u"bud"_qs, u"0102"_qs, false, t), -1);
    EXPECT_EQ(closed.RoByCode(7, t), -1);
}

// Padded and plain forms of ro.dat must give the same answers. An absent number is no failure
// here: the status is 0 and the text is the row of 57 # signs.
TEST_F(WorkLists, EntriesByNumber)
{
    for (bool padded : {false, true}) {
        const QString d = q7test::freshDir(padded ? u"padded"_qs : u"plain"_qs);
        writeWorkLists(d, true, true, padded);
        TWorkLists w;
        ASSERT_TRUE(w.OpenRo(d));
        struct Case { int no; int status; QString text; };
        const Case cases[] = {{7, 0, u"Wykopy"_qs}, {8, 0, u"Roboty pomiarowe zębami"_qs}, {12, 0, QString(57, u'#')}};
        for (const Case& c : cases) {
            QString t;
            EXPECT_EQ(w.RoByCode(c.no, t), c.status) << c.no << padded;
            EXPECT_EQ(t, c.text) << c.no << padded;
        }
    }
}

TEST_F(WorkLists, MissingIndexesAreBuiltInTheCache)
{
    writeWorkLists(dir, false, false);
    // Taken before the first open, so that it can show that building the indexes leaves the data
    // folder untouched.
    const QByteArray before = folderDigest(dir);
    {
        // The block ends the object's life before the folder is compared again, so anything
        // written on closing would be noticed as well.
        TWorkLists w;
        ASSERT_TRUE(w.OpenRo(dir)) << Messages().join(u'|').toStdString();
        QString t;
        EXPECT_EQ(w.PosLro(u"bud"_qs, u"010203"_qs, true, t), 2) << Messages().join(u'|').toStdString();
        EXPECT_EQ(t, u"7,8"_qs);
        EXPECT_EQ(w.PosLro(u"bud"_qs, u"0103"_qs, false, t), 1);
        EXPECT_EQ(t, u"Zasypanie\n\r"_qs);
    }
    EXPECT_EQ(folderDigest(dir), before);
    EXPECT_FALSE(QFile::exists(dir + u"/ro.ix"_qs));
    EXPECT_FALSE(QFile::exists(dir + u"/bud.lrx"_qs));
    // One index per data file is expected, although two queries ran on the same list: the second
    // must not leave another copy.
    const QStringList built = QDir(TWorkLists::CacheFolder()).entryList(QDir::Files);
    EXPECT_EQ(built.filter(u".LRX"_qs, Qt::CaseInsensitive).size(), 1) << built.join(u' ').toStdString();
    EXPECT_EQ(built.filter(u".IX"_qs, Qt::CaseInsensitive).size(), 1) << built.join(u' ').toStdString();
}

TEST_F(WorkLists, DamagedRoDatAnswersPromptly)
{
    writeWorkLists(dir);
    QFile f(dir + u"/ro.dat"_qs);
    // ReadWrite keeps the rest of the file; WriteOnly alone would cut it to the 24 bytes written
    // below.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.write(QByteArray(24, '\xFF'));   // the header
    f.close();
    // Counted in CPU time: a loop over a damaged count shows there, a busy machine does not.
    const auto start = q7test::Watchdog::ProcessCpu();
    TWorkLists w;
    EXPECT_FALSE(w.OpenRo(dir));
    EXPECT_FALSE(Messages().isEmpty());
    QString t;
    EXPECT_EQ(w.PosLro(u"bud"_qs, u"0102"_qs, false, t), -1);
    EXPECT_LT(q7test::Watchdog::ProcessCpu() - start, std::chrono::seconds(5));
}

namespace {

uint32_t le32(const QByteArray& b, qsizetype at)
{
    // Out of range gives 0, which cyclic() takes as "no root page", so a short file needs no check
    // of its own there.
    if (at < 0 || at + 4 > b.size())
        return 0;
    const auto* p = reinterpret_cast<const uint8_t*>(b.constData() + at);
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Index k's root page points to itself as its left child: a cycle of pages. Pages hold 62
// entries (the fixture writer's default) of the key lengths given.
QByteArray cyclic(QByteArray ix, int k, const std::vector<int>& keyLens)
{
    // An index file is a run of slots, each holding one page of every index in turn. For ro.ix
    // with key lengths 3 and 60 the pages take 6 + 62 * 12 = 750 and 6 + 62 * 69 = 4284 bytes, so
    // a slot is 5034 bytes and index 1 starts 750 bytes into it.
    qsizetype slot = 0, area = 0;
    for (size_t i = 0; i < keyLens.size(); ++i) {
        const int pb = 6 + 62 * (keyLens[i] + 9);
        if (int(i) < k)
            area += pb;
        slot += pb;
    }
    const uint32_t root = le32(ix, area + 16);
    // The left child's number sits 2 bytes into the page. With root 1 of index 1 in ro.ix that is
    // 5034 + 750 + 2 = 5786.
    const qsizetype p = qsizetype(root) * slot + area + 2;
    // With no root, or one beyond the end of the file, the bytes are returned unchanged and the
    // copy is simply another good one.
    if (root && p + 4 <= ix.size())
        for (int i = 0; i < 4; ++i)
            ix[p + i] = char(uint8_t(root >> (8 * i)));
    return ix;
}

}

// Damages one file at a time and leaves the other three whole. The answers themselves are not
// compared, since a changed byte may lie in a text. What is checked is that each call returns,
// that a failed open makes every list query answer -1, and that a failure after a good open leaves
// a message.
TEST_F(WorkLists, DamageSweep)
{
    const QString clean = q7test::freshDir(u"clean"_qs);
    writeWorkLists(clean);
    // The fixed seed gives the same damage in each run, so a failing copy can be reproduced.
    QRandomGenerator rng(26);
    int n = 0;
    struct File { const char* name; std::vector<int> keyLens; };
    for (const File& file : {File{"ro.dat", {}}, File{"ro.ix", {3, 60}}, File{"bud.lro", {}}, File{"bud.lrx", {6}}}) {
        QFile f(clean + u'/' + QLatin1String(file.name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray original = f.readAll();
        std::vector<QByteArray> copies;
        // Cuts to nothing, to 20 bytes, to half, and to one byte short of the whole.
        for (qsizetype cut : {qsizetype(0), qsizetype(20), original.size() / 2, original.size() - 1})
            copies.push_back(original.left(cut));
        for (int i = 0; i < 16; ++i) {
            QByteArray b = original;
            // Up to four bytes change: an offset may be drawn twice, or the new value may equal
            // the old.
            for (int k = 0; k < 4; ++k)
                b[rng.bounded(int(b.size()))] = char(rng.bounded(256));
            copies.push_back(b);
        }
        for (int k = 0; k < int(file.keyLens.size()); ++k)
            copies.push_back(cyclic(original, k, file.keyLens));
        for (const QByteArray& bytes : copies) {
            // The counter moves on here, so the label below is one ahead of the folder: "copy 1"
            // lies in wl0.
            const QString d = q7test::freshDir(u"wl%1"_qs.arg(n++));
            writeWorkLists(d);
            knrfix::WriteFile(d + u'/' + QLatin1String(file.name), bytes);
            const std::string what = std::string(file.name) + " copy " + std::to_string(n);
            q7test::Watchdog dog(what, std::chrono::seconds(20));
            ClearMessages();
            TWorkLists w;
            const bool open = w.OpenRo(d);
            for (const char* code : {"0102", "010203", "0103", "0105", "0107", "0999"})
                for (bool numbers : {false, true}) {
                    QString t;
                    const int r = w.PosLro(u"bud"_qs, QString::fromLatin1(code), numbers, t);
                    if (!open) {
                        EXPECT_EQ(r, -1) << what;
                    }
                    if (r < 0 && open) {
                        EXPECT_FALSE(Messages().isEmpty()) << what << " " << code;
                    }
                    // Cleared after each query, so that an earlier message cannot stand in for one
                    // that a later failure did not give.
                    ClearMessages();
                }
            for (int no : {7, 8, 9, 12}) {
                QString t;
                const int r = w.RoByCode(no, t);
                if (r != 0 && open) {
                    EXPECT_FALSE(Messages().isEmpty()) << what << " RO " << no;
                }
                ClearMessages();
            }
        }
    }
}
