// Save mode: every change is journaled in the dialog file before it is written, written
// through at once, and undone from the journal when the operation fails or the program
// stopped halfway. Failures are injected through the file layer's fault hook.
#include "btreetest.h"

#include "IsamFile.h"

#include <QFileInfo>

#include <functional>
#include <set>
#include <sstream>

using namespace isam;

namespace {

std::string hex(const uint8_t* p, size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

uint16_t le16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

// What the bytes of a fileblock mean, without the bytes that carry no meaning: the headers,
// live records whole, deleted slots by their link, the pages of every tree as far as their
// Count reaches and free pages by their link.
std::string dataDigest(const fx::Bytes& f)
{
    if (f.size() < 21)
        return "short";
    const fx::DataHeader h = fx::readDataHeader(f);
    std::ostringstream out;
    out << hex(f.data(), 21) << '\n';
    for (int32_t r = 1; r <= h.numRec; ++r) {
        const size_t at = size_t(r) * size_t(h.recLen);
        if (at + size_t(h.recLen) > f.size()) {
            out << r << " missing\n";
            continue;
        }
        const bool live = fx::le32(f.data() + at) == 0;
        out << r << ' ' << hex(f.data() + at, live ? size_t(h.recLen) : 4) << '\n';
    }
    return out.str();
}

std::string indexDigest(const fx::Bytes& f, int numKeys)
{
    std::ostringstream out;
    std::vector<int64_t> area;
    int64_t slot = 0;
    for (int k = 0; k < numKeys; ++k) {
        area.push_back(slot);
        if (size_t(slot) + 28 > f.size())
            return "short";
        slot += fx::le32(f.data() + slot + 12);
    }
    for (int k = 0; k < numKeys; ++k) {
        const uint8_t* h = f.data() + area[size_t(k)];
        out << "header " << k + 1 << ' ' << hex(h, 28) << '\n';
        const int32_t pageBytes = fx::le32(h + 12);
        const int pageSize = le16(h + 25) == 0 ? 62 : le16(h + 25);
        const int entry = (pageBytes - 6) / pageSize;
        std::set<int32_t> seen;
        std::vector<int32_t> todo{fx::le32(h + 16)};
        while (!todo.empty()) {
            const int32_t p = todo.back();
            todo.pop_back();
            if (p == 0 || !seen.insert(p).second)
                continue;
            const size_t at = size_t(p * slot + area[size_t(k)]);
            if (at + 6 > f.size())
                return "page beyond the file";
            const int count = le16(f.data() + at);
            const size_t used = 6 + size_t(count) * size_t(entry);
            if (at + used > f.size())
                return "page beyond the file";
            out << "page " << p << ' ' << hex(f.data() + at, used) << '\n';
            todo.push_back(fx::le32(f.data() + at + 2));
            for (int i = 0; i < count; ++i)
                todo.push_back(fx::le32(f.data() + at + 6 + size_t(i) * size_t(entry) + 4));
        }
        int32_t next = fx::le32(h);
        for (int n = 0; next > 0 && n <= fx::le32(h + 4); ++n) {
            const size_t at = size_t(next * slot + area[size_t(k)]);
            if (at + 4 > f.size())
                return "free page beyond the file";
            next = fx::le32(f.data() + at);
            out << "free link " << next << '\n';
        }
    }
    return out.str();
}

// Fails the n-th write or flush of the engine's files; before failing it copies the files as
// they are, which is what a stop of the program at that moment would leave.
class FaultPlan {
public:
    FaultPlan(int failAt, std::function<void()> atFailure) : m_failAt(failAt), m_atFailure(std::move(atFailure))
    {
        isamSetFaultHook([this](const QString& name, int64_t, int64_t len) {
            if (++m_calls != m_failAt) {
                // A write that reached the data or index file before the failure.
                if (!m_hit && len >= 0 && !name.endsWith(QLatin1String(".DIA")))
                    m_filesWritten = true;
                return false;
            }
            m_hit = true;
            if (m_atFailure)
                m_atFailure();
            return true;
        });
    }
    ~FaultPlan() { isamSetFaultHook({}); }
    FaultPlan(const FaultPlan&) = delete;
    FaultPlan& operator=(const FaultPlan&) = delete;

    bool hit() const { return m_hit; }
    bool filesWritten() const { return m_filesWritten; }
    int calls() const { return m_calls; }

private:
    int m_failAt;
    std::function<void()> m_atFailure;
    int m_calls = 0;
    bool m_hit = false;
    bool m_filesWritten = false;
};

std::string firstDifference(const fx::Bytes& a, const fx::Bytes& b)
{
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at "
        + std::to_string(i);
}

// Clears a hook that a test set.
struct HookGuard {
    ~HookGuard() { isamSetFaultHook({}); }
};

std::string keyName(int i)
{
    char b[8];
    std::snprintf(b, sizeof b, "k%03d", i);
    return b;
}

}

class SaveMode : public EngineTest {
protected:
    static constexpr int NumKeys = 2;

    // A fileblock with full pages of 4 entries (so that one more key splits up to the root)
    // and free pages in both chains.
    void makeBase(int fill, bool deletedSlots = true, size_t keys = 40)
    {
        fx::FileblockFixture f;
        f.data.recLen = 24;
        for (int i = 0; i < 40; ++i)
            f.data.records.push_back(fx::liveRecord(24, keyName(i * 2)));
        if (deletedSlots)
            f.data.deleted = {31, 17, 5};
        fx::IndexFixture one;
        one.keyLen = 6;
        one.pageSize = 4;
        one.fill = fill;
        one.freePages = 3;
        one.scramblePages = true;
        fx::IndexFixture two;
        two.keyLen = 3;
        two.pageSize = 4;
        two.allowDups = true;
        for (int i = 0; i < 40; ++i) {
            if (i != 4 && i != 16 && i != 30) {
                if (one.entries.size() < keys)
                    one.entries.push_back({keyName(i * 2), i + 1});
                two.entries.push_back({std::to_string(i % 5), i + 1});
            }
        }
        f.indexes = {one, two};
        fx::writeFileblock(file("base.DAT"), file("base.IX"), f);
        baseDat = fx::readFile(file("base.DAT"));
        baseIx = fx::readFile(file("base.IX"));
    }
    void copyBase(const QString& name)
    {
        for (const char* ext : {".DAT", ".IX", ".DIA"})
            QFile::remove(path(name + QLatin1String(ext)));
        fx::writeFile(file(name + ".DAT"), baseDat);
        fx::writeFile(file(name + ".IX"), baseIx);
    }
    void copyFiles(const QString& from, const QString& to)
    {
        for (const char* ext : {".DAT", ".IX", ".DIA"}) {
            QFile::remove(path(to + QLatin1String(ext)));
            if (QFile::exists(path(from + QLatin1String(ext))))
                fx::writeFile(file(to + ext), fx::readFile(file(from + ext)));
        }
    }
    // Inserts k009 into index 1 of the open fileblock "c" and closes it; "j" keeps the files
    // as they stood before the last write to the data or index file (the journal complete,
    // the last page not yet written).
    void insertKeepingFilesBeforeLastWrite(Fileblock fb)
    {
        HookGuard guard;
        isamSetFaultHook([&](const QString& name, int64_t, int64_t len) {
            if (len > 0 && !name.endsWith(QLatin1String(".DIA")))
                copyFiles("c", "j");
            return false;
        });
        eng.InsertKey(fb, 1, 77, key("k009"));
        ASSERT_ISAM_OK(eng);
        eng.CloseFileblock(fb);
    }
    std::string digest(const QString& name)
    {
        return dataDigest(fx::readFile(file(name + ".DAT"))) + indexDigest(fx::readFile(file(name + ".IX")), NumKeys);
    }
    Fileblock open(const QString& name, bool saveMode)
    {
        Fileblock fb;
        eng.OpenFileblock(fb, path(name), false, false, saveMode, false);
        return fb;
    }

    struct Op {
        const char* name;
        int32_t code; // reported when the operation fails in save mode
        std::function<void(IsamEngine&, Fileblock)> run;
    };

    // Runs op on copies of the base files with the n-th write failing, for every n until
    // the operation no longer reaches the failing write.
    void sweep(const Op& op)
    {
        SCOPED_TRACE(op.name);
        const std::string before = indexDigest(baseIx, NumKeys) + "|" + dataDigest(baseDat);
        // What the operation does when nothing fails.
        copyBase("ref");
        Fileblock fb = open("ref", true);
        ASSERT_ISAM_OK(eng);
        op.run(eng, fb);
        ASSERT_ISAM_OK(eng);
        eng.CloseFileblock(fb);
        const std::string after = digest("ref");
        ASSERT_NE(after, digest("base"));
        for (const int r : {1, 2}) {
            const std::string problem = fx::readIndex(fx::readFile(file("ref.IX")), NumKeys, r).problem;
            if (!problem.empty()) {
                EXPECT_EQ(problem, fx::readIndex(baseIx, NumKeys, r).problem);
            }
        }

        int failures = 0;
        int byteEqual = 0;
        for (int n = 1; n < 400; ++n) {
            SCOPED_TRACE("write " + std::to_string(n));
            copyBase("w");
            fb = open("w", true);
            ASSERT_ISAM_OK(eng);
            bool filesWritten = false;
            bool hit = false;
            {
                FaultPlan plan(n, [&] { copyFiles("w", "crash"); });
                op.run(eng, fb);
                filesWritten = plan.filesWritten();
                hit = plan.hit();
            }
            if (!hit) {
                EXPECT_ISAM_OK(eng);
                eng.CloseFileblock(fb);
                EXPECT_EQ(digest("w"), after);
                break;
            }
            if (eng.IsamStatusOK()) {
                // The flush after the journal was emptied: the operation is done, and a stop
                // there leaves it done.
                eng.CloseFileblock(fb);
                EXPECT_EQ(digest("w"), after);
                Fileblock again = open("crash", false);
                EXPECT_ISAM_OK(eng);
                eng.CloseFileblock(again);
                EXPECT_EQ(digest("crash"), after);
                continue;
            }
            ++failures;
            EXPECT_ISAM_ERROR(eng, op.code);
            EXPECT_EQ(IsamErrorText(eng.IsamErrorNo()), QStringLiteral("Serious I/O error occurred while in save mode"));
            // The files hold what they held; the journal is empty again.
            EXPECT_EQ(indexDigest(fx::readFile(file("w.IX")), NumKeys) + "|" + dataDigest(fx::readFile(file("w.DAT"))), before);
            EXPECT_EQ(fx::readFile(file("w.DIA")), fx::Bytes{0});
            if (!filesWritten) {
                // Nothing of the operation reached the files, the journal put back only what
                // they held: every byte is as before.
                ++byteEqual;
                EXPECT_TRUE(fx::readFile(file("w.IX")) == baseIx) << firstDifference(fx::readFile(file("w.IX")), baseIx);
                EXPECT_TRUE(fx::readFile(file("w.DAT")) == baseDat) << firstDifference(fx::readFile(file("w.DAT")), baseDat);
            }
            // The fileblock goes on from there as if the operation had not run.
            op.run(eng, fb);
            EXPECT_ISAM_OK(eng);
            eng.CloseFileblock(fb);
            EXPECT_EQ(digest("w"), after);

            // Stopped just before that write: the next open puts the files back.
            Fileblock again = open("crash", false);
            EXPECT_ISAM_OK(eng);
            eng.CloseFileblock(again);
            EXPECT_EQ(digest("crash"), digest("base"));
            EXPECT_FALSE(QFile::exists(path("crash.DIA")));
        }
        EXPECT_GT(failures, 3);
        EXPECT_GT(byteEqual, 1);
    }

    fx::Bytes baseDat;
    fx::Bytes baseIx;
};

TEST_F(SaveMode, FailureAnywhereInAnOperationPutsTheFilesBack)
{
    const std::vector<Op> ops = {
        // Full pages: the leaf, its parent and the root split, taking pages from the free
        // chain and then from the end of the file.
        {"add key", ErrSaveModeAddKey, [](IsamEngine& e, Fileblock fb) { e.InsertKey(fb, 1, 77, key("k009")); }},
        {"add key, duplicates", ErrSaveModeAddKey, [](IsamEngine& e, Fileblock fb) { e.InsertKey(fb, 2, 77, key("2")); }},
        {"delete key", ErrSaveModeDelKey, [](IsamEngine& e, Fileblock fb) { e.RemoveKey(fb, 1, 21, key("k040")); }},
        {"add record from the chain", ErrSaveModeAddRec,
         [](IsamEngine& e, Fileblock fb) {
             int32_t ref = 0;
             const fx::Bytes rec = fx::liveRecord(24, "new");
             e.AddRecord(fb, ref, rec.data());
         }},
        {"delete record", ErrSaveModeDelRec, [](IsamEngine& e, Fileblock fb) { e.DeleteRecord(fb, 9); }},
    };
    makeBase(0);
    for (const Op& op : ops)
        sweep(op);
}

TEST_F(SaveMode, FailureWhileTheRootSplitsPutsTheFilesBack)
{
    // 24 keys in full pages of 4: five leaves under a full root. One more key splits a leaf
    // and the root and makes a new root, three pages taken from the free chain.
    makeBase(0, true, 24);
    sweep({"add key, new root", ErrSaveModeAddKey, [](IsamEngine& e, Fileblock fb) { e.InsertKey(fb, 1, 77, key("k001")); }});
}

TEST_F(SaveMode, FailureWhileMergingPagesPutsTheFilesBack)
{
    // Half-full pages: a deletion merges pages and frees them.
    makeBase(2, false);
    sweep({"delete key, merging", ErrSaveModeDelKey, [](IsamEngine& e, Fileblock fb) { e.RemoveKey(fb, 1, 3, key("k004")); }});
    sweep({"add record at the end", ErrSaveModeAddRec, [](IsamEngine& e, Fileblock fb) {
               int32_t ref = 0;
               const fx::Bytes rec = fx::liveRecord(24, "new");
               e.AddRecord(fb, ref, rec.data());
           }});
}

TEST_F(SaveMode, RefusalsChangeNothingAndKeepTheirNumbers)
{
    makeBase(0);
    copyBase("w");
    Fileblock fb = open("w", true);
    ASSERT_ISAM_OK(eng);
    eng.InsertKey(fb, 1, 1, key("k000"));
    EXPECT_ISAM_ERROR(eng, ErrDuplicate);
    eng.RemoveKey(fb, 1, 1, key("zzz"));
    EXPECT_ISAM_ERROR(eng, ErrKeyToDelete);
    eng.DeleteRecord(fb, 41);
    EXPECT_ISAM_ERROR(eng, ErrRecordZeroDelete);
    eng.InsertKey(fb, 1, 1, key("toolong"));
    EXPECT_ISAM_ERROR(eng, ErrKeyTooLong);
    eng.CloseFileblock(fb);
    EXPECT_EQ(fx::readFile(file("w.IX")), baseIx);
    EXPECT_EQ(fx::readFile(file("w.DAT")), baseDat);
}

TEST_F(SaveMode, ChangesAreOnDiskAtOnceAndTheJournalIsEmptyBetweenOperations)
{
    eng.CreateFileblock(path("s"), 24, 1, indexes({{6, false}}));
    Fileblock fb = open("s", true);
    ASSERT_ISAM_OK(eng);
    const fx::Bytes rec = fx::liveRecord(24, "abc");
    for (int i = 0; i < 30; ++i) {
        int32_t ref = 0;
        eng.AddRecord(fb, ref, rec.data());
        ASSERT_ISAM_OK(eng);
        eng.InsertKey(fb, 1, ref, key(keyName(i)));
        ASSERT_ISAM_OK(eng);
        EXPECT_EQ(fx::readFile(file("s.DIA")), fx::Bytes{0});
    }
    // Without a flush or a close the files say everything, and no Unclosed marker is set.
    const fx::DataHeader h = fx::readDataHeader(fx::readFile(file("s.DAT")));
    EXPECT_EQ(h.numRec, 30);
    EXPECT_EQ(h.unclosed, 0);
    const fx::IndexReport r = fx::readIndex(fx::readFile(file("s.IX")), 1, 1);
    EXPECT_EQ(r.problem, "");
    EXPECT_EQ(r.entries.size(), 30u);
    // A close has nothing left to write.
    const fx::Bytes dat = fx::readFile(file("s.DAT"));
    const fx::Bytes ix = fx::readFile(file("s.IX"));
    eng.FlushFileblock(fb);
    eng.CloseFileblock(fb);
    EXPECT_EQ(fx::readFile(file("s.DAT")), dat);
    EXPECT_EQ(fx::readFile(file("s.IX")), ix);
    EXPECT_EQ(fx::readFile(file("s.DIA")), fx::Bytes{0});
}

TEST_F(SaveMode, JournalRecordsOnOpen)
{
    makeBase(0);
    // A journal whose last record was cut short: the records before it are replayed.
    copyBase("c");
    {
        Fileblock fb = open("c", true);
        ASSERT_ISAM_OK(eng);
        // The files as a stop before the last write of the split would leave them.
        ASSERT_NO_FATAL_FAILURE(insertKeepingFilesBeforeLastWrite(fb));
    }
    const fx::Bytes journal = fx::readFile(file("j.DIA"));
    ASSERT_GT(journal.size(), 40u);
    // The header of index 1 comes first: it is journaled before any page of it is written.
    ASSERT_EQ(le16(journal.data() + 1), 1000);
    ASSERT_EQ(le16(journal.data() + 3), 1);
    const std::string base = digest("base");

    struct Case {
        const char* name;
        fx::Bytes dia;
        int32_t error; // 0: opens
    };
    auto with = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        fx::Bytes b = journal;
        size_t i = at;
        for (uint8_t v : bytes)
            b[i++] = v;
        return b;
    };
    const std::vector<Case> cases = {
        {"whole", journal, 0},
        {"cut in the last record", fx::Bytes(journal.begin(), journal.end() - 3), 0},
        {"cut after one byte", fx::Bytes(journal.begin(), journal.begin() + 2), 0},
        {"end word first", with(1, {0xD0, 0x07}), 0},
        // The slot file of a station (one slot of 1 byte for 2 indexes) is no journal, and
        // save mode empties it.
        {"station slots", fx::Bytes{0, 0xD0, 0x07, 0}, 0},
        {"unknown word", with(1, {0xB9, 0x0B}), ErrRepair},
        {"word 0", with(1, {0, 0}), ErrRepair},
        {"count above the page size", with(1, {63, 0}), ErrRepair},
        {"index number beyond the indexes", with(3, {3, 0}), ErrRepair},
        {"pages beyond the file", with(13, {0, 0, 0x10, 0}), ErrRepair},
        {"another page length", with(17, {0x43}), ErrRepair},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        copyFiles("j", "t");
        fx::writeFile(file("t.DIA"), c.dia);
        Fileblock fb = open("t", true);
        if (c.error == 0) {
            EXPECT_ISAM_OK(eng);
            EXPECT_EQ(fx::readFile(file("t.DIA")), fx::Bytes{0});
            eng.CloseFileblock(fb);
        } else {
            EXPECT_ISAM_ERROR(eng, c.error);
            EXPECT_EQ(IsamErrorText(c.error), QStringLiteral("Attempt to repair Fileblock failed"));
        }
    }
    // The whole journal gives the files back as they were.
    copyFiles("j", "t");
    Fileblock fb = open("t", false);
    ASSERT_ISAM_OK(eng);
    eng.CloseFileblock(fb);
    EXPECT_EQ(digest("t"), base);
    // A read-only open cannot repair.
    copyFiles("j", "t");
    eng.OpenFileblock(fb, path("t"), true, false, false, false);
    EXPECT_ISAM_ERROR(eng, ErrNoDialogReadOnly);
    EXPECT_EQ(fx::readFile(file("t.DIA")), journal);
}

TEST_F(SaveMode, DamagedJournalsEndInSuccessOrTheRepairError)
{
    makeBase(0);
    copyBase("c");
    Fileblock fb = open("c", true);
    ASSERT_ISAM_OK(eng);
    // The journal as it stands at the last write of a split that reaches the root.
    ASSERT_NO_FATAL_FAILURE(insertKeepingFilesBeforeLastWrite(fb));
    const QString last = QStringLiteral("j");
    const fx::Bytes journal = fx::readFile(file(last + ".DIA"));
    ASSERT_GT(journal.size(), 100u);

    std::vector<fx::Bytes> variants;
    for (size_t n = 0; n <= journal.size(); n += 7)
        variants.emplace_back(journal.begin(), journal.begin() + ptrdiff_t(n));
    // Every byte of the first records (their words and numbers), then a sample of the rest.
    for (size_t at = 0; at < journal.size(); at += at < 80 ? 1 : 5) {
        fx::Bytes b = journal;
        b[at] = uint8_t(at % 2 ? ~b[at] : b[at] ^ 0x40);
        variants.push_back(b);
    }
    std::set<int32_t> errors;
    for (size_t i = 0; i < variants.size(); ++i) {
        SCOPED_TRACE(i);
        copyFiles(last, "t");
        fx::writeFile(file("t.DIA"), variants[i]);
        Fileblock t = open("t", true);
        if (!eng.IsamStatusOK()) {
            errors.insert(eng.IsamErrorNo());
            EXPECT_FALSE(IsamErrorText(eng.IsamErrorNo()).isEmpty()) << eng.IsamErrorNo();
            continue;
        }
        // Whatever came back is walked and changed without harm.
        walkForward(eng, t, 1);
        walkBackward(eng, t, 2);
        eng.InsertKey(t, 1, 99, key("k999"));
        if (!eng.IsamStatusOK())
            errors.insert(eng.IsamErrorNo());
        eng.RemoveKey(t, 1, 1, key("k000"));
        if (!eng.IsamStatusOK())
            errors.insert(eng.IsamErrorNo());
        eng.CloseFileblock(t);
    }
    EXPECT_TRUE(errors.count(ErrRepair));
}

// A program stopped between making the dialog file and writing its byte leaves it empty: it
// holds no journal, so read-only opens go on, a save-mode open starts it afresh without
// touching the files, and a writable open that fails takes it away as it does one it made.
TEST_F(SaveMode, AnEmptyDialogFileIsNoJournal)
{
    makeBase(0);
    copyBase("e");
    const fx::Bytes empty;
    fx::writeFile(file("e.DIA"), empty);
    for (const bool allReadOnly : {false, true}) {
        Fileblock fb;
        eng.OpenFileblock(fb, path("e"), true, allReadOnly, false, false);
        ASSERT_ISAM_OK(eng);
        walkForward(eng, fb, 1);
        eng.CloseFileblock(fb);
        EXPECT_TRUE(fx::readFile(file("e.DIA")).empty());
    }
    Fileblock fb = open("e", true);
    ASSERT_ISAM_OK(eng);
    eng.CloseFileblock(fb);
    EXPECT_EQ(fx::readFile(file("e.DIA")), fx::Bytes{0});
    EXPECT_TRUE(fx::readFile(file("e.DAT")) == baseDat);
    EXPECT_TRUE(fx::readFile(file("e.IX")) == baseIx);

    // A data file that does not open: the empty dialog file goes with the failed open.
    fx::Bytes bad = baseDat;
    bad[20] = 1;
    fx::writeFile(file("e.DAT"), bad);
    fx::writeFile(file("e.DIA"), empty);
    open("e", true);
    EXPECT_ISAM_ERROR(eng, ErrFileDefect);
    EXPECT_FALSE(QFile::exists(path("e.DIA")));
}
