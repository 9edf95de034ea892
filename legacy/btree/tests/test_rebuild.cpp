/*
 * Builds small data files byte by byte, runs the engine's rebuild, reindex, restructure and copy
 * calls on them, and checks the result from the files themselves. A test makes records with rec,
 * lays them into a .DAT with writeData and passes callbacks whose key builder is keyOf; afterwards
 * the fx readers parse the header, slots and index entries straight from disk. The tests follow
 * the files a run leaves behind: .SAV holds the data set aside during a run, and .MSG lists the
 * records thrown out. Error paths are checked by error code and by which files remain.
 */
#include "btreetest.h"

using namespace isam;

namespace {

// Keys of the rebuild tests: index 1 is bytes 4..7 of a record, index 2 bytes 8..9.
bool keyOf(const uint8_t* rec, uint16_t len, int keyNr, IsamKeyStr& key)
{
    // Index 2 reads up to byte 9, so a shorter record has no full key. Returning false stops the
    // run with 10470, as the last part of AbortAndFailuresPutTheDataFileBack shows.
    if (len < 10)
        return false;
    // The explicit length keeps zero padding inside the key: a record made with "A" has the
    // four-byte key "A\0\0\0", not a one-byte key.
    key = keyNr == 1 ? IsamKeyStr(reinterpret_cast<const char*>(rec + 4), 4)
                     : IsamKeyStr(reinterpret_cast<const char*>(rec + 8), 2);
    return true;
}

// Bytes 0..3 stay zero, which marks the slot as live, since a deleted slot keeps its chain link
// there. Longer keys are cut to 4 and 2 bytes, shorter ones are padded with zeros. The length must
// be at least 10, or the copies would run past the buffer.
fx::Bytes rec(const std::string& k1, const std::string& k2, int32_t len = 24)
{
    fx::Bytes r(size_t(len), 0);
    std::memcpy(r.data() + 4, k1.data(), std::min<size_t>(4, k1.size()));
    std::memcpy(r.data() + 8, k2.data(), std::min<size_t>(2, k2.size()));
    // The filler depends only on the position ('k' at byte 10 up to 'x' at byte 23), so two
    // records of the same length differ only in their key bytes.
    for (size_t i = 10; i < r.size(); ++i)
        r[i] = uint8_t('a' + i % 26);
    return r;
}

}

class Rebuild : public EngineTest {
protected:
    // Sets just the key builder. Status and filter stay unset, and tests that need them add them
    // to the returned copy.
    RebuildCallbacks callbacks()
    {
        RebuildCallbacks cb;
        cb.key = keyOf;
        return cb;
    }
    // A data file of 24-byte slots with the records given (slots deleted as listed) and no
    // index file.
    void writeData(const QString& name, const std::vector<fx::Bytes>& records, const std::vector<int32_t>& deleted,
                   uint8_t unclosed = 0)
    {
        fx::DataFixture d;
        d.recLen = 24;
        d.records = records;
        // The list is in chain order: {4, 2} makes slot 4 the first free slot, links it to slot 2
        // and ends the chain there.
        d.deleted = deleted;
        d.unclosed = unclosed;
        fx::writeFile(file(name + QStringLiteral(".DAT")), fx::buildDataFile(d, 2));
    }
    // Takes the file name with its extension and returns the slots from 1 on, deleted ones
    // included, without the header in slot 0. A partial slot at the end is left out. The test for
    // recLen above 0 keeps a damaged header from looping forever, because 0 times anything would
    // fit in the file.
    std::vector<fx::Bytes> slotsOf(const QString& name)
    {
        const fx::Bytes f = fx::readFile(file(name));
        const fx::DataHeader h = fx::readDataHeader(f);
        std::vector<fx::Bytes> out;
        for (int32_t i = 1; h.recLen > 0 && size_t(i + 1) * size_t(h.recLen) <= f.size(); ++i)
            out.emplace_back(f.begin() + ptrdiff_t(i) * h.recLen, f.begin() + ptrdiff_t(i + 1) * h.recLen);
        return out;
    }
    static std::string text(const fx::Bytes& b) { return std::string(b.begin(), b.end()); }
};

// Live slots 1, 3, 5 and 6 become 1, 2, 3 and 4. The data keeps its old order, and only the index
// entries are sorted by key.
TEST_F(Rebuild, DropsDeletedSlotsAndRenumbersInOldOrder)
{
    const std::vector<fx::Bytes> records{rec("D001", "x1"), rec("", ""), rec("B002", "x2"), rec("", ""),
                                         rec("A003", "x1"), rec("C004", "x3")};
    // A crash left the file unclosed; slots 2 and 4 are deleted.
    writeData(QStringLiteral("r"), records, {4, 2}, 1);
    RebuildReport report;
    // The second value of an index pair tells whether duplicate keys are allowed, so "x1" may
    // occur twice in index 2, while index 1 must be unique.
    eng.RebuildFileblock(path(QStringLiteral("r")), 24, 2, indexes({{4, false}, {2, true}}), callbacks(), &report);
    ASSERT_ISAM_OK(eng);
    // Only records thrown out for a key collision count here; the two slots that were already
    // deleted do not.
    EXPECT_EQ(report.removedRecords, 0);
    EXPECT_FALSE(report.reportWritten);

    const fx::Bytes dat = fx::readFile(file(QStringLiteral("r.DAT")));
    const fx::DataHeader h = fx::readDataHeader(dat);
    EXPECT_EQ(h.firstFree, -1);
    EXPECT_EQ(h.numberFree, 0);
    EXPECT_EQ(h.numRec, 4);
    EXPECT_EQ(h.numKeys, 2);
    EXPECT_EQ(h.unclosed, 0);
    EXPECT_EQ(slotsOf(QStringLiteral("r.DAT")), (std::vector<fx::Bytes>{records[0], records[2], records[4], records[5]}));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("r.SAV"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("r.MSG"))));

    const fx::Bytes ix = fx::readFile(file(QStringLiteral("r.IX")));
    const fx::IndexReport i1 = fx::readIndex(ix, 2, 1);
    EXPECT_EQ(i1.problem, "");
    // "A003" stood in slot 5 and is now in slot 3, so the entries must carry the new numbers; old
    // ones would point at the wrong record or past the end.
    EXPECT_EQ(i1.entries, (std::vector<fx::KeyEntry>{{"A003", 3}, {"B002", 2}, {"C004", 4}, {"D001", 1}}));
    const fx::IndexReport i2 = fx::readIndex(ix, 2, 2);
    EXPECT_EQ(i2.problem, "");
    // Equal keys come in ascending order of reference: "x1" with 1, then 3.
    EXPECT_EQ(i2.entries, (std::vector<fx::KeyEntry>{{"x1", 1}, {"x1", 3}, {"x2", 2}, {"x3", 4}}));

    // The rebuilt fileblock opens and reads.
    Fileblock fb;
    eng.OpenFileblock(fb, path(QStringLiteral("r")), false, false, false, false);
    ASSERT_ISAM_OK(eng);
    EXPECT_EQ(walkForward(eng, fb, 1).size(), 4u);
    eng.CloseFileblock(fb);
}

// The first record with a key stays and the later one goes: "k" in slot 2 survives, "k" in slot 5
// is dumped to the report and its slot freed.
TEST_F(Rebuild, CollidingRecordIsReportedAndRemoved)
{
    // Slot 5 repeats slot 2's key of the unique index 2... here index 1 is unique.
    const std::vector<fx::Bytes> records{rec("k001", "a"), rec("k", "b"), rec("k003", "c"), rec("k004", "d"),
                                         rec("k", "e"), rec("k006", "f")};
    writeData(QStringLiteral("c"), records, {});
    RebuildReport report;
    eng.RebuildFileblock(path(QStringLiteral("c")), 24, 2, indexes({{4, false}, {2, true}}), callbacks(), &report);
    ASSERT_ISAM_OK(eng);
    EXPECT_EQ(report.removedRecords, 1);
    EXPECT_TRUE(report.reportWritten);
    EXPECT_EQ(report.reportFile, path(QStringLiteral("c.MSG")));
    // Key 1 is "k" and three zero bytes.
    const std::string key("k\0\0\0", 4);
    const fx::Bytes msg = fx::readFile(file(QStringLiteral("c.MSG")));
    // The key and the record are written raw, zero bytes included, so the comparison needs strings
    // built with explicit lengths. The dump ends with an empty line.
    EXPECT_EQ(text(msg), "Key:<" + key + "> KeyNr: 1 Ref: 5 not added\r\nData record deleted - Dump follows\r\n"
                             + text(records[4]) + "\r\n\r\n");
    const fx::Bytes dat = fx::readFile(file(QStringLiteral("c.DAT")));
    // The removed record's slot is put on the free chain and the file is not packed a second time,
    // so the other records keep their numbers.
    EXPECT_EQ(fx::readDataHeader(dat).firstFree, 5);
    const fx::Bytes ix = fx::readFile(file(QStringLiteral("c.IX")));
    EXPECT_EQ(fx::readIndex(ix, 2, 1).entries.size(), 5u);
    EXPECT_EQ(fx::readIndex(ix, 2, 2).entries.size(), 5u) << "the removed record has no entry in index 2";
}

// Here index 1 takes duplicates and index 2 is unique. Record 3 collides on "u1" in index 2, after
// index 1 could already have taken its key "C". No entry for reference 3 may remain there, or it
// would lead to a freed slot.
TEST_F(Rebuild, CollisionInALaterIndexRemovesTheEarlierEntries)
{
    const std::vector<fx::Bytes> records{rec("A", "u1"), rec("B", "u2"), rec("C", "u1")};
    writeData(QStringLiteral("l"), records, {});
    RebuildReport report;
    eng.RebuildFileblock(path(QStringLiteral("l")), 24, 2, indexes({{4, true}, {2, false}}), callbacks(), &report);
    ASSERT_ISAM_OK(eng);
    EXPECT_EQ(report.removedRecords, 1);
    const fx::Bytes ix = fx::readFile(file(QStringLiteral("l.IX")));
    const std::string a("A\0\0\0", 4), b("B\0\0\0", 4);
    EXPECT_EQ(fx::readIndex(ix, 2, 1).entries, (std::vector<fx::KeyEntry>{{a, 1}, {b, 2}}));
    EXPECT_EQ(fx::readIndex(ix, 2, 2).entries, (std::vector<fx::KeyEntry>{{"u1", 1}, {"u2", 2}}));
    const std::string msg = text(fx::readFile(file(QStringLiteral("l.MSG"))));
    // Only the first line is compared here; CollidingRecordIsReportedAndRemoved checks the whole
    // layout of the report.
    EXPECT_EQ(msg.substr(0, msg.find("\r\n")), "Key:<u1> KeyNr: 2 Ref: 3 not added");
}

TEST_F(Rebuild, RefusalsAndResuming)
{
    const std::vector<fx::Bytes> records{rec("A", "1"), rec("B", "2")};
    // Data and save file together: refused, both left alone.
    writeData(QStringLiteral("s"), records, {});
    // Holds the same two records as the data file, because the resume step below uses it as its
    // only input and expects them back.
    fx::writeFile(file(QStringLiteral("s.SAV")), fx::buildDataFile({24, records, {}, 0, {}}, 0));
    eng.RebuildFileblock(path(QStringLiteral("s")), 24, 1, indexes({{4, false}}), callbacks());
    EXPECT_ISAM_ERROR(eng, 10465);
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("s.DAT"))));

    // A lone save file (a run stopped after setting the data aside) is resumed.
    QFile::remove(path(QStringLiteral("s.DAT")));
    eng.RebuildFileblock(path(QStringLiteral("s")), 24, 1, indexes({{4, false}}), callbacks());
    ASSERT_ISAM_OK(eng);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("s.SAV"))));
    // Both records are live and their keys differ, so the resumed run gives back the same slots in
    // the same order.
    EXPECT_EQ(slotsOf(QStringLiteral("s.DAT")), records);

    // Neither file: nothing to rebuild.
    eng.RebuildFileblock(path(QStringLiteral("none")), 24, 1, indexes({{4, false}}), callbacks());
    EXPECT_ISAM_ERROR(eng, 10410);

    // A data file whose size is not a whole number of slots cannot be reindexed.
    fx::Bytes odd = fx::buildDataFile({24, records, {}, 0, {}}, 1);
    // Two records and the header make 72 bytes; with 5 more, the 77 bytes leave a remainder of 5.
    odd.resize(odd.size() + 5);
    fx::writeFile(file(QStringLiteral("odd.DAT")), odd);
    RebuildReport report;
    eng.ReindexFileblock(path(QStringLiteral("odd")), 1, indexes({{4, false}}), callbacks(), true, false, report);
    EXPECT_ISAM_ERROR(eng, 10215);
    // So is one whose free chain starts at slot 0 or at a live slot.
    struct Case {
        int32_t firstFree;
    };
    // With two live records, 0 is the header slot, -2 lies below the end mark -1, 1 is a live slot
    // and 9 lies beyond the last slot.
    for (const Case c : {Case{0}, Case{-2}, Case{1}, Case{9}}) {
        fx::Bytes f = fx::buildDataFile({24, records, {}, 0, {}}, 1);
        // FirstFree is the first LongInt of the header, so this damages the start of the chain and
        // leaves the slots as they were.
        fx::put32(f.data(), c.firstFree);
        fx::writeFile(file(QStringLiteral("ff.DAT")), f);
        eng.ReindexFileblock(path(QStringLiteral("ff")), 1, indexes({{4, false}}), callbacks(), true, false, report);
        EXPECT_ISAM_ERROR(eng, 10215) << c.firstFree;
    }
}

TEST_F(Rebuild, AbortAndFailuresPutTheDataFileBack)
{
    const std::vector<fx::Bytes> records{rec("A", "1"), rec("B", "2"), rec("C", "3"), rec("D", "4")};
    writeData(QStringLiteral("a"), records, {2});
    const fx::Bytes before = fx::readFile(file(QStringLiteral("a.DAT")));
    // The bytes need not form an index. They are a recognisable pattern that shows whether a
    // failed run touched the file.
    const fx::Bytes index = fx::pattern(200, 7);
    fx::writeFile(file(QStringLiteral("a.IX")), index);
    struct Case {
        const char* what;
        std::function<void(RebuildCallbacks&)> setup;
        int32_t err;
    };
    const Case cases[] = {
        {"status stops", [](RebuildCallbacks& cb) {
             // Pass 0 is the copying of the data. Stopping at the second slot read means that slot
             // 1 has been handled already, so the run has work to undo.
             cb.status = [](int keyNr, int32_t read, int32_t, const uint8_t*, uint16_t) { return !(keyNr == 0 && read == 2); };
         }, 10460},
        {"filter fails", [](RebuildCallbacks& cb) {
             cb.filter = [](const uint8_t*, uint16_t, std::vector<uint8_t>&, bool&) { return false; };
         }, 10475},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RebuildCallbacks cb = callbacks();
        c.setup(cb);
        eng.RestructureFileblock(path(QStringLiteral("a")), 24, 24, false, cb);
        EXPECT_ISAM_ERROR(eng, c.err);
        // The whole file must match, with deleted slot 2 still in place and not packed away.
        EXPECT_EQ(fx::readFile(file(QStringLiteral("a.DAT"))), before);
        EXPECT_EQ(fx::readFile(file(QStringLiteral("a.IX"))), index) << "the index file stays too";
        // A leftover save file beside the data would make a later rebuild refuse with 10465, as
        // RefusalsAndResuming shows.
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("a.SAV"))));
    }
    // A key builder that fails stops the reindex with 10470.
    RebuildCallbacks cb;
    cb.key = [](const uint8_t*, uint16_t, int, IsamKeyStr&) { return false; };
    eng.RebuildFileblock(path(QStringLiteral("a")), 24, 1, indexes({{4, false}}), cb);
    EXPECT_ISAM_ERROR(eng, 10470);
    // An abort during the index passes leaves the reorganised data.
    cb = callbacks();
    // True for pass 0 only, so the data pass runs to its end and the first call of an index pass
    // stops the run.
    cb.status = [](int keyNr, int32_t, int32_t, const uint8_t*, uint16_t) { return keyNr == 0; };
    eng.RebuildFileblock(path(QStringLiteral("a")), 24, 1, indexes({{4, false}}), cb);
    EXPECT_ISAM_ERROR(eng, 10460);
    // Four slots less the deleted one: the packed data stays, unlike after an abort in pass 0,
    // though both give 10460.
    EXPECT_EQ(fx::readDataHeader(fx::readFile(file(QStringLiteral("a.DAT")))).numRec, 3);
}

// Each call gives the pass (0 for the data, then the index number), the slots read and the records
// written so far. Pass 1 runs over the two records that remain, not over the three old slots.
TEST_F(Rebuild, StatusSeesEveryRecord)
{
    writeData(QStringLiteral("st"), {rec("A", "1"), rec("B", "2"), rec("C", "3")}, {2});
    std::vector<std::tuple<int, int32_t, int32_t>> calls;
    RebuildCallbacks cb = callbacks();
    cb.status = [&](int keyNr, int32_t read, int32_t written, const uint8_t*, uint16_t) {
        calls.emplace_back(keyNr, read, written);
        return true;
    };
    eng.RebuildFileblock(path(QStringLiteral("st")), 24, 1, indexes({{4, false}}), cb);
    ASSERT_ISAM_OK(eng);
    // The deleted slot is read but not written.
    EXPECT_EQ(calls, (std::vector<std::tuple<int, int32_t, int32_t>>{{0, 1, 1}, {0, 2, 1}, {0, 3, 2}, {1, 1, 1}, {1, 2, 2}}));
}

// The second "A" collides in the unique index, so the run has a record to remove and a report to
// write. Both must show up at the copy and not at the source.
TEST_F(Rebuild, CopyLeavesTheSourceAsItWas)
{
    const std::vector<fx::Bytes> records{rec("A", "1"), rec("A", "2"), rec("B", "3")};
    writeData(QStringLiteral("src"), records, {});
    const fx::Bytes before = fx::readFile(file(QStringLiteral("src.DAT")));
    const QString work = path(QStringLiteral("work"));
    QDir().mkpath(work);
    RebuildReport report;
    const QString copy = eng.RebuildCopy(path(QStringLiteral("src")), work, 24, false, 1, indexes({{4, false}}),
                                         callbacks(), &report);
    ASSERT_ISAM_OK(eng);
    // The returned name is the fileblock's path without an extension, in the form the other engine
    // calls take.
    EXPECT_EQ(copy, work + QStringLiteral("/src"));
    EXPECT_EQ(fx::readFile(file(QStringLiteral("src.DAT"))), before);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("src.IX"))));
    EXPECT_EQ(report.removedRecords, 1);
    EXPECT_TRUE(QFile::exists(work + QStringLiteral("/src.IX")));
    EXPECT_TRUE(QFile::exists(work + QStringLiteral("/src.MSG")));
}

TEST_F(Rebuild, VariableRecordsLoseOrphansAndDeletedSlots)
{
    // A 30-byte section holds 24 data bytes in a head and 23 in a continuation, which spends one
    // byte on its mark. The last six bytes are the count (2) and the link (4).
    const int32_t s = 30;
    std::vector<fx::Bytes> recs;
    for (int i = 0; i < 4; ++i) {
        // The lengths 10, 35, 60 and 85 need 1, 2, 3 and 4 sections, ten in all.
        fx::Bytes r(size_t(10 + 25 * i), uint8_t('a' + i));
        std::memset(r.data(), 0, 4);
        r[4] = uint8_t('K');
        // The keys run against the record order, K3 for the first record down to K0 for the last,
        // so the walk by key cannot match by accident of position.
        r[5] = uint8_t('0' + (3 - i));
        recs.push_back(r);
    }
    fx::VarLayout lay = fx::varSections(s, recs, fx::VarOrder::Added);
    // An orphan continuation and a deleted slot between the records.
    fx::Bytes orphan(size_t(s), 0);
    // The mark 1 makes it a continuation and its count is 5, but no link leads to it.
    orphan[0] = 1;
    orphan[s - 6] = 5;
    // Becomes slot 2, straight after the one-section record in slot 1. No link points at slot 1,
    // so moving the links above 1 is enough, and the end mark 0 stays.
    lay.records.insert(lay.records.begin() + 1, orphan);
    for (auto& r : lay.records) {
        // Links after the inserted slot move one on.
        const int32_t next = fx::le32(r.data() + s - 4);
        if (next > 1)
            fx::put32(r.data() + s - 4, next + 1);
    }
    fx::Bytes gone(size_t(s), 0);
    fx::put32(gone.data(), -1);
    lay.records.push_back(gone);
    fx::DataFixture d;
    d.recLen = s;
    d.records = lay.records;
    fx::Bytes f = fx::buildDataFile(d, 0);
    // The deleted slot is the last one; chain it as free.
    fx::put32(f.data(), int32_t(lay.records.size()));
    fx::put32(f.data() + 4, 1);
    fx::writeFile(file(QStringLiteral("v.DAT")), f);

    // These keys are two bytes long at byte 4, so keyOf, which takes four bytes for index 1, does
    // not fit.
    RebuildCallbacks cb;
    cb.key = [](const uint8_t* r, uint16_t, int, IsamKeyStr& key) {
        key = IsamKeyStr(reinterpret_cast<const char*>(r + 4), 2);
        return true;
    };
    eng.RebuildVarFileblock(path(QStringLiteral("v")), s, 1, indexes({{2, false}}), cb);
    ASSERT_ISAM_OK(eng);
    // Laid out from the four records alone, so the orphan and the deleted slot must both be gone
    // and the links renumbered to match.
    const fx::VarLayout want = fx::varSections(s, recs, fx::VarOrder::Reorganised);
    EXPECT_EQ(slotsOf(QStringLiteral("v.DAT")), want.records);
    Fileblock fb;
    eng.OpenFileblock(fb, path(QStringLiteral("v")), true, false, false, false);
    ASSERT_ISAM_OK(eng);
    const auto entries = walkForward(eng, fb, 1);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries.front().key, "K0");
    std::vector<uint8_t> buf(65520);
    uint16_t len = 0;
    eng.ReadVarRec(fb, entries.front().ref, buf.data(), len);
    ASSERT_ISAM_OK(eng);
    // K0 belongs to the 85-byte record, so reading it back follows a chain of four sections
    // through the new links.
    EXPECT_EQ(fx::Bytes(buf.begin(), buf.begin() + len), recs[3]);
    eng.CloseFileblock(fb);
}
