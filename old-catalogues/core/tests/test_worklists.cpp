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

#include <chrono>

using namespace knr;

namespace {

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// ro.dat: 7 "Wykopy" (Mazovia "ę" in the second), 8 and 9; list file "bud":
// 0102 -> 7, 8; 0103 -> via 0104 -> 9; 0105 <-> 0106 a cycle; 0107 -> 7, 12 (12 absent);
// 0108 claims 21 entries.
void writeWorkLists(const QString& dir, bool roIndex = true, bool lroIndex = true, bool paddedRo = false)
{
    knrfix::WriteRoDat(dir, {{7, "Wykopy  "}, {8, "Roboty pomiarowe z\x91" "bami"}, {9, "Zasypanie"}}, roIndex, paddedRo);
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

QByteArray folderDigest(const QString& dir)
{
    QCryptographicHash h(QCryptographicHash::Sha1);
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    QStringList files;
    while (it.hasNext())
        files << it.next();
    files.sort();
    for (const QString& f : files) {
        QFile file(f);
        file.open(QIODevice::ReadOnly);
        h.addData(f.toUtf8());
        h.addData(file.readAll());
    }
    return h.result();
}

class WorkLists : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString name = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        dir = q7test::freshDir(name);
        cache = q7test::freshDir(name + u"-cache"_qs);
        savedCache = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", cache.toUtf8());
        ClearMessages();
    }
    void TearDown() override { qputenv("XDG_CACHE_HOME", savedCache); }
    QString dir, cache;
    QByteArray savedCache;
};

}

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

TEST_F(WorkLists, FailuresAnswerMinusOne)
{
    writeWorkLists(dir);
    TWorkLists w;
    ASSERT_TRUE(w.OpenRo(dir));
    QString t;
    EXPECT_EQ(w.PosLro(u"bud"_qs, u"0108"_qs, false, t), -1);   // 21 entries
    EXPECT_TRUE(Messages().join(u'|').contains(u"21"_qs));
    ClearMessages();
    EXPECT_EQ(w.PosLro(u"none"_qs, u"0102"_qs, false, t), -1);
    EXPECT_EQ(w.PosLro(u"../x"_qs, u"0102"_qs, false, t), -1);
    TWorkLists closed;
    EXPECT_FALSE(closed.OpenRo(q7test::freshDir(u"empty"_qs)));
    EXPECT_EQ(closed.PosLro(u"bud"_qs, u"0102"_qs, false, t), -1);
    EXPECT_EQ(closed.RoByCode(7, t), -1);
}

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
    const QByteArray before = folderDigest(dir);
    {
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
    const QStringList built = QDir(TWorkLists::CacheFolder()).entryList(QDir::Files);
    EXPECT_EQ(built.filter(u".LRX"_qs, Qt::CaseInsensitive).size(), 1) << built.join(u' ').toStdString();
    EXPECT_EQ(built.filter(u".IX"_qs, Qt::CaseInsensitive).size(), 1) << built.join(u' ').toStdString();
}

TEST_F(WorkLists, DamagedRoDatAnswersPromptly)
{
    writeWorkLists(dir);
    QFile f(dir + u"/ro.dat"_qs);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.write(QByteArray(24, '\xFF'));   // the header
    f.close();
    const auto start = std::chrono::steady_clock::now();
    TWorkLists w;
    EXPECT_FALSE(w.OpenRo(dir));
    EXPECT_FALSE(Messages().isEmpty());
    QString t;
    EXPECT_EQ(w.PosLro(u"bud"_qs, u"0102"_qs, false, t), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}
