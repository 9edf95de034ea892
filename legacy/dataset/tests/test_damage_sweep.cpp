// Damaged copies of a fileblock (truncated, bytes flipped, index pages that loop) and damaged
// save-mode journals beside it through the dataset: every step ends in success or the dataset's error with the engine's text, never in
// a crash, a read past a buffer (the address sanitizer build runs this) or an endless loop
// (a watchdog ends the program when one case takes too much CPU time: each takes milliseconds,
// and its time on the clock is mostly the disk's, which a busy machine stretches).
#include "datasettest.h"

#include "IsamFile.h"

#include <QFileInfo>

#include <cstdio>

using namespace btf;

namespace {

using Bytes = QByteArray;

Bytes readAll(const QString& p)
{
    QFile f(p);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : Bytes();
}

void writeAll(const QString& p, const Bytes& b)
{
    QFile f(p);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(b);
}

int32_t le32(const Bytes& b, qsizetype at)
{
    if (at + 4 > b.size())
        return 0;
    return int32_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8 | uint8_t(b[at + 2]) << 16 | uint32_t(uint8_t(b[at + 3])) << 24);
}

void put32(Bytes& b, qsizetype at, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(uint32_t(v) >> (8 * i));
}

}

class DamageSweep : public DatasetTest {
protected:
    // Runs every dataset step over the files in their current state; returns the steps that
    // failed other than with the dataset's engine error.
    std::vector<std::string> exercise()
    {
        std::vector<std::string> bad;
        TBTFVSet& d = people();
        auto step = [&](const char* what, const std::function<void()>& f) {
            try {
                f();
            } catch (const EBTreeError& e) {
                m_errors.push_back(e.ErrNo);
                if (e.ErrNo != 0 && e.message() != isam::IsamErrorText(e.ErrNo))
                    bad.push_back(std::string(what) + ": wrong text " + e.message().toStdString());
                if (e.ErrNo != 0 && e.Place != d.FileName)
                    bad.push_back(std::string(what) + ": wrong place");
            } catch (const std::exception& e) {
                bad.push_back(std::string(what) + ": " + e.what());
            }
        };
        step("open", [&] { d.Open(); });
        if (d.Active()) {
            step("walk", [&] {
                for (d.First(); !d.Eof(); d.Next())
                    (void)d.FieldValue(QStringLiteral("Name"));
            });
            step("back", [&] {
                for (d.Last(); !d.Bof(); d.Prior())
                    (void)d.FieldValue(QStringLiteral("Code"));
            });
            step("index 2", [&] {
                d.SetCurIndex(2);
                for (d.First(); !d.Eof(); d.Next())
                    (void)d.FieldValue(QStringLiteral("Grp"));
                d.SetCurIndex(1);
            });
            step("locate", [&] { d.Locate(QString(), QByteArray("N0150"), false, false); });
            step("recno", [&] {
                d.SetRecNo(d.RecordCount() / 2);
                (void)d.RecNo();
            });
            step("edit", [&] {
                d.First();
                d.Edit();
                d.SetFieldValue(QStringLiteral("Name"), QByteArray("EDITED"));
                d.Post();
            });
            step("append", [&] {
                d.Cancel();
                d.Append();
                d.SetFieldValue(QStringLiteral("Name"), QByteArray("NEW"));
                d.Post();
            });
            step("delete", [&] {
                d.Cancel();
                d.Last();
                if (!d.IsEmpty())
                    d.Delete();
            });
            step("close", [&] {
                d.Cancel();
                d.Close();
            });
        }
        step("rebuild", [&] { d.Rebuild(); });
        step("reopen", [&] {
            d.Open();
            for (d.First(); !d.Eof(); d.Next()) {
            }
            d.Close();
        });
        ds.reset();
        return bad;
    }

    void makeBase()
    {
        std::vector<std::tuple<std::string, int, std::string>> rows;
        for (int i = 0; i < 300; ++i) {
            char n[8];
            std::snprintf(n, sizeof n, "N%04d", (i * 37) % 300);
            rows.emplace_back(n, i, std::string(1, char('A' + i % 7)));
        }
        peopleWith(rows).Close();
        ds.reset();
        m_dat = readAll(path(QStringLiteral("people.DAT")));
        m_ix = readAll(path(QStringLiteral("people.IX")));
    }
    void restore(const Bytes& dat, const Bytes& ix, const Bytes& dia = Bytes())
    {
        for (const char* ext : {"DAT", "IX", "SAV", "MSG", "DIA"})
            QFile::remove(path(QStringLiteral("people.") + QLatin1String(ext)));
        writeAll(path(QStringLiteral("people.DAT")), dat);
        writeAll(path(QStringLiteral("people.IX")), ix);
        if (!dia.isEmpty())
            writeAll(path(QStringLiteral("people.DIA")), dia);
    }

    Bytes m_dat;
    Bytes m_ix;
    std::vector<int32_t> m_errors; // engine errors raised by the steps, in order
};

TEST_F(DamageSweep, DamagedCopiesEndInSuccessOrTheEngineError)
{
    makeBase();
    q7test::Watchdog dog(std::chrono::seconds(30));
    struct Variant {
        std::string name;
        Bytes dat;
        Bytes ix;
    };
    std::vector<Variant> variants;
    for (int cut : {0, 10, 21, 25, 100, 2000}) {
        variants.push_back({"dat cut " + std::to_string(cut), m_dat.left(std::min<qsizetype>(cut, m_dat.size())), m_ix});
        variants.push_back({"ix cut " + std::to_string(cut), m_dat, m_ix.left(std::min<qsizetype>(cut, m_ix.size()))});
    }
    variants.push_back({"ix cut half", m_dat, m_ix.left(m_ix.size() / 2)});
    for (qsizetype at = 0; at < m_ix.size(); at += m_ix.size() / 40 + 1) {
        Bytes ix = m_ix;
        ix[at] = char(~uint8_t(ix[at]));
        variants.push_back({"ix flip " + std::to_string(at), m_dat, ix});
    }
    for (qsizetype at = 0; at < m_dat.size(); at += m_dat.size() / 20 + 1) {
        Bytes dat = m_dat;
        dat[at] = char(~uint8_t(dat[at]));
        variants.push_back({"dat flip " + std::to_string(at), dat, m_ix});
    }
    // Page n of every index lies at n times the sum of the page lengths (62 * KeyLen + 564
    // for key lengths 10 and 5), index 1's first.
    const int slotBytes = (62 * 10 + 564) + (62 * 5 + 564);
    const int32_t root = le32(m_ix, 16);
    ASSERT_GT(root, 0);
    const qsizetype rootAt = qsizetype(root) * slotBytes;
    ASSERT_GT(le32(m_ix, rootAt + 2), 0) << "the tree of index 1 has more than one level";
    {
        // A child that points back at its root.
        Bytes ix = m_ix;
        put32(ix, rootAt + 2, root);
        variants.push_back({"child is root", m_dat, ix});
    }
    {
        // A leaf under two parents' pointers: the first entry's child is the left child again.
        Bytes ix = m_ix;
        put32(ix, rootAt + 6 + 4, le32(ix, rootAt + 2));
        variants.push_back({"leaf twice", m_dat, ix});
    }
    {
        // The root's first child points at the root of index 2's area start.
        Bytes ix = m_ix;
        put32(ix, rootAt + 2, 0x7FFFFFFF);
        variants.push_back({"child far away", m_dat, ix});
    }

    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        dog.arm(v.name);
        restore(v.dat, v.ix);
        m_errors.clear();
        const std::vector<std::string> bad = exercise();
        EXPECT_TRUE(bad.empty()) << bad.front();
        // The loops in the index are found, not walked for ever.
        if (v.name == "child is root" || v.name == "leaf twice" || v.name == "dat cut 0") {
            EXPECT_FALSE(m_errors.empty());
        }
    }
    // The undamaged files pass every step.
    restore(m_dat, m_ix);
    m_errors.clear();
    EXPECT_TRUE(exercise().empty());
    EXPECT_TRUE(m_errors.empty()) << m_errors.front();
}

TEST_F(DamageSweep, DamagedJournalsEndInSuccessOrTheEngineError)
{
    makeBase();
    // The files as an edit in save mode leaves them when the program stops before the last
    // write of an operation that has a journal.
    Bytes dat;
    Bytes ix;
    Bytes journal;
    {
        TBTFVSet& d = people();
        d.SetSaveMode(true);
        d.Open();
        const QString dia = path(QStringLiteral("people.DIA"));
        isam::isamSetFaultHook([&](const QString& name, int64_t, int64_t len) {
            if (len > 0 && !name.endsWith(QLatin1String(".DIA")) && QFileInfo(dia).size() > 1) {
                dat = readAll(path(QStringLiteral("people.DAT")));
                ix = readAll(path(QStringLiteral("people.IX")));
                journal = readAll(dia);
            }
            return false;
        });
        d.First();
        d.Edit();
        d.SetFieldValue(QStringLiteral("Name"), QByteArray("A0001"));
        d.Post();
        isam::isamSetFaultHook({});
        d.Close();
        ds.reset();
    }
    ASSERT_GT(journal.size(), 60);

    // Any writable open replays a journal it finds, so the steps run in plain mode.
    q7test::Watchdog dog(std::chrono::seconds(30));
    struct Variant {
        std::string name;
        Bytes dia;
    };
    std::vector<Variant> variants{{"whole", journal}};
    for (qsizetype n = 1; n < journal.size(); n += 9)
        variants.push_back({"cut " + std::to_string(n), journal.left(n)});
    // Every byte of the first records (words, numbers, counts), a sample of the rest.
    for (qsizetype at = 0; at < journal.size(); at += at < 40 ? 1 : 11) {
        Bytes b = journal;
        b[at] = char(at % 2 ? ~uint8_t(b[at]) : uint8_t(b[at]) ^ 0x40);
        variants.push_back({"flip " + std::to_string(at), b});
    }
    for (const uint16_t word : {0, 63, 999, 1001, 1999, 2000, 2001, 65535}) {
        Bytes b = journal;
        b[1] = char(word & 0xFF);
        b[2] = char(word >> 8);
        variants.push_back({"word " + std::to_string(word), b});
    }
    bool repairFailed = false;
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        dog.arm(v.name);
        restore(dat, ix, v.dia);
        m_errors.clear();
        const std::vector<std::string> bad = exercise();
        EXPECT_TRUE(bad.empty()) << bad.front();
        repairFailed = repairFailed || (!m_errors.empty() && m_errors.front() == isam::ErrRepair);
        // The whole journal puts the files back as they were before the edit.
        if (v.name == "whole") {
            EXPECT_TRUE(m_errors.empty()) << m_errors.front();
        }
    }
    EXPECT_TRUE(repairFailed);
}
