// Damaged catalogue files: every entry ends in an answer or a code with its message, never
// a crash, hang or read past a buffer (run under AddressSanitizer); open files are given
// back.
#include "q7oldharness.h"

#include <QRandomGenerator>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

using namespace oldtest;

namespace {

// A negative answer other than the plain "absent" codes must say why.
void expectAnswerOrMessage(Lib& lib, int r, const std::string& what)
{
    const QString m = lib.message();
    // -77 and -78 are the level codes and -67 the position code for something that is not there.
    // Any other negative answer, including the -2 of a missing catalogue, needs a text.
    if (r < 0 && r != -77 && r != -78 && r != -67) {
        EXPECT_FALSE(m.isEmpty()) << what << " answered " << r << " without a message";
    }
}

// Everything a program would ask of a catalogue.
void exercise(Lib& lib, const QString& folder, const std::string& what)
{
    // The object stays in scope until the function returns, early return included, so one limit of
    // 20 seconds spans all the calls together.
    q7test::Watchdog dog(what, std::chrono::seconds(20));
    const int h = lib.open(QStringLiteral("K1"), folder);
    expectAnswerOrMessage(lib, h, what + " open");
    // The search takes a symbol and a folder instead of a handle, so it is tried before the early
    // return, even on a catalogue that open has refused.
    const Lib::Found f = lib.search(QStringLiteral("K1"), folder, QStringLiteral("o"), false);
    expectAnswerOrMessage(lib, f.result, what + " search");
    if (h < 0)
        return;
    QString xml;
    // These numbers mix good entries with ones that already fail in the standard catalogue: level
    // 103 and position 10301 hit a length byte of 0, 10104 holds a choice code out of range and
    // 10102 is absent.
    for (int level : {0, 1, 2, 101, 102, 103, 201})
        expectAnswerOrMessage(lib, lib.level(h, level, xml), what + " level " + std::to_string(level));
    for (int no : {1, 2, 5, 101, 102, 10100, 10101, 10103, 10104, 10301, 20101})
        expectAnswerOrMessage(lib, lib.pos(h, no, xml), what + " position " + std::to_string(no));
}

}

TEST(OldCatalogueDamage, SweepOverDamagedCopies)
{
    Lib& lib = Lib::get();
    const QString clean = q7test::freshDir(QStringLiteral("clean"));
    writeStandard(clean);
    // A fixed seed gives the same damage on every run, so a failing copy can be produced again.
    // Changing the order of the extensions or the number of draws changes all later copies.
    QRandomGenerator rng(2026);
    int n = 0;
    for (const char* ext : {".DAT", ".IDX", ".QST"}) {
        QFile f(clean + u"/K1"_qs + QLatin1String(ext));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray original = f.readAll();
        std::vector<QByteArray> damaged;
        // A file of 100 bytes is cut to 0, 1, 7, 50 and 99 bytes. Cuts that would not shorten a
        // small file are skipped.
        for (qsizetype cut : {qsizetype(0), qsizetype(1), qsizetype(7), original.size() / 2, original.size() - 1})
            if (cut >= 0 && cut < original.size())
                damaged.push_back(original.left(cut));
        for (int i = 0; i < 24; ++i) {
            QByteArray b = original;
            // Up to three bytes change: the same place may be drawn twice, or a byte may be
            // replaced by its own value.
            for (int k = 0; k < 3; ++k)
                b[rng.bounded(int(b.size()))] = char(rng.bounded(256));
            damaged.push_back(b);
        }
        for (const QByteArray& b : damaged) {
            // A new folder for each copy keeps open from handing back the handle of an earlier
            // one. The full standard set is written first and then one file is overwritten, so a
            // single file is damaged at a time.
            const QString dir = q7test::freshDir(QStringLiteral("damaged%1").arg(n++));
            writeStandard(dir);
            knrfix::WriteFile(dir + u"/K1"_qs + QLatin1String(ext), b);
            // n has already been advanced, so "copy 1" in a failure text belongs to the folder
            // damaged0.
            exercise(lib, dir, std::string(ext) + " copy " + std::to_string(n));
        }
    }
}

TEST(OldCatalogueDamage, IndexOutOfOrderOrPointingPastTheFile)
{
    Lib& lib = Lib::get();
    struct Case { const char* what; std::vector<std::pair<uint32_t, uint32_t>> extra; int open; };
    // The index must rise strictly. 300 after the last standard entry 20101 breaks the order and a
    // second 20101 repeats a key, so both refuse the open. 30001 and 30002 sort correctly, so
    // their bad units come to light when the record is read, not at the open.
    const Case cases[] = {
        {"unsorted", {{300, 1}}, -1},
        {"duplicate", {{20101, 1}}, -1},
        {"unit past the file", {{30001, 0x7FFFFFF0u}}, 0},
        {"unit zero", {{30002, 0}}, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString dir = q7test::freshDir(QStringLiteral("index%1").arg(n++));
        knrfix::Catalogue k = standardCatalogue();
        k.extraIndex = c.extra;
        writeStandard(dir, k);
        const int h = lib.open(QStringLiteral("K1"), dir);
        if (c.open < 0) {
            EXPECT_EQ(h, -1) << c.what;
            EXPECT_TRUE(lib.message().contains(u"nie jest uporządkowany"_qs)) << c.what;
            continue;
        }
        ASSERT_GE(h, 0) << c.what;
        QString xml;
        EXPECT_EQ(lib.pos(h, int(c.extra[0].first), xml), -1) << c.what;
        EXPECT_TRUE(lib.message().contains(u"Uszkodzony rekord"_qs)) << c.what;
        // Level 300 covers 0300xx, and with it the bad entry (30001 / 100 = 300), so the damage
        // must surface through the level as well.
        EXPECT_EQ(lib.level(h, 300, xml), -1) << c.what;
        // The last good entry is still answered.
        EXPECT_EQ(lib.pos(h, 20101, xml), 0) << c.what;
    }
}

TEST(OldCatalogueDamage, OpensAndSearchesKeepTheOpenFileCount)
{
    Lib& lib = Lib::get();
    const QString dir = q7test::freshDir(QStringLiteral("files"));
    writeStandard(dir);
    const int first = lib.open(QStringLiteral("K1"), dir);
    ASSERT_GE(first, 0);
    // One open and one search come before the count, so that files the library keeps open after
    // first use belong to the baseline and are not taken for a leak.
    lib.search(QStringLiteral("K1"), dir, QStringLiteral("wykop"), false);
    const int before = openFileCount();
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(lib.open(QStringLiteral("K1"), dir), first);
        const Lib::Found f = lib.search(QStringLiteral("K1"), dir, QStringLiteral("wykop"), true);
        ASSERT_EQ(f.lines.size(), 2);
        // The failing open is part of each round because the error path must give its files back
        // too.
        ASSERT_EQ(lib.open(QStringLiteral("NONE"), dir), -2);
        lib.message();
    }
    EXPECT_EQ(openFileCount(), before);
}

TEST(OldCatalogueDamage, TextsAndListsWithAnyBytes)
{
    Lib& lib = Lib::get();
    const QString dir = q7test::freshDir(QStringLiteral("texts"));
    writeStandard(dir);
    setFolder(QStringLiteral("KNR"), dir);
    setFolder(QStringLiteral("TXT"), dir);
    const QByteArray txt = "!TOPIC 1 Wst\x91p\r\nLinia\r\n!TOPIC 2 Dalej\r\n!INDEX\r\n";
    const QByteArray list = knrfix::KatalogiXml({QStringLiteral("K1"), QStringLiteral("K2")});
    QRandomGenerator rng(7);
    for (int i = 0; i < 60; ++i) {
        QByteArray t = txt, l = list;
        for (int k = 0; k < 3; ++k) {
            t[rng.bounded(int(t.size()))] = char(rng.bounded(256));
            l[rng.bounded(int(l.size()))] = char(rng.bounded(256));
        }
        // Rounds 9, 19 and so on up to 59 also cut both files, possibly down to nothing, on top of
        // the changed bytes.
        if (i % 10 == 9) {
            t.truncate(rng.bounded(int(t.size())));
            l.truncate(rng.bounded(int(l.size())));
        }
        knrfix::WriteFile(dir + u"/K1.txt"_qs, t);
        knrfix::WriteFile(dir + u"/katalogi.xml"_qs, l);
        q7test::Watchdog dog("texts " + std::to_string(i), std::chrono::seconds(20));
        char* out = nullptr;
        const int r = lib.getKnrText("K1", "", &out);
        const QByteArray html = lib.take(out);
        EXPECT_TRUE(r == 1 || r == -1) << i;
        // Ties the code to the text both ways: an answer of 1 must bring some HTML, and -1 must
        // bring none.
        EXPECT_EQ(r == 1, !html.isEmpty()) << i;
        if (r == -1) {
            EXPECT_FALSE(lib.message().isEmpty()) << i;
        }
        const int lr = lib.getKnrList(&out);
        const QByteArray xml = lib.take(out);
        EXPECT_TRUE(lr == 0 || lr == -1) << i;
        if (lr == -1) {
            EXPECT_TRUE(xml.isEmpty()) << i;
            EXPECT_FALSE(lib.message().isEmpty()) << i;
        }
    }
}
