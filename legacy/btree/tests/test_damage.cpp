// Damaged files: every truncation and many byte flips of fixture files go through the
// engine's readers and writers. Each call must end with a success or an engine error that
// has a text; never a crash, an endless loop or a read outside a buffer (this executable
// runs under AddressSanitizer).
#include "btreetest.h"

#include <set>

using namespace isam;

namespace {

// Keys count up in steps of 3: i = 0 gives "k1000", i = 39 gives "k1117". They all have five
// characters, so text order is number order and each fits the key length 6 of index 1.
std::string keyOf(int i)
{
    return "k" + std::to_string(1000 + i * 3);
}

}

// Holds intact file images in memory. Each exercise function writes its arguments to disk anew, so
// changes made by one round never reach the next. The outcomes of all rounds in a test gather in
// seen and calls.
class Damage : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        fx::FileblockFixture f;
        f.data.recLen = 24;
        for (int i = 0; i < 40; ++i)
            f.data.records.push_back(fx::liveRecord(24, keyOf(i)));
        // Slot 38 is the head of the chain and 12 follows. Both indexes still get entries for
        // these two slots.
        f.data.deleted = {38, 12};
        fx::IndexFixture one;
        one.keyLen = 6;
        // A page of 4 entries has at most 5 children, so two levels hold at most 4 + 5 * 4 = 24
        // entries. The 40 entries therefore need at least three levels, and damage can hit inner
        // pages as well as leaves.
        one.pageSize = 4;
        one.freePages = 2;
        one.scramblePages = true;
        fx::IndexFixture two;
        two.keyLen = 3;
        two.pageSize = 5;
        two.allowDups = true;
        for (int i = 0; i < 40; ++i) {
            one.entries.push_back({keyOf(i), i + 1});
            // Only the keys "0" to "6" occur, each with five or six references; "0" stands for 1,
            // 8, 15, 22, 29 and 36.
            two.entries.push_back({std::to_string(i % 7), i + 1});
        }
        f.indexes = {one, two};
        dataBytes = fx::buildDataFile(f.data, 2);
        indexBytes = fx::buildIndexFile(f.indexes);

        std::vector<fx::Bytes> recs;
        // The lengths run 0, 29, 58, 87, 116, 145, 24 and so on. The set thus has an empty record
        // and one of 145 bytes that needs at least four sections of 40.
        for (int i = 0; i < 12; ++i)
            recs.push_back(fx::pattern(size_t(i * 29 % 150), uint8_t(i)));
        const fx::VarLayout layout = fx::varSections(40, recs, fx::VarOrder::Reorganised);
        varHeads = layout.heads;
        fx::DataFixture var;
        var.recLen = 40;
        var.records = layout.records;
        // With no indexes the fileblock opens without an index file, so exerciseVar writes only
        // the data file.
        varBytes = fx::buildDataFile(var, 0);
    }

    // Notes the outcome of the last call: an error must be one of the engine's.
    void note()
    {
        ++calls;
        if (eng.IsamStatusOK())
            return;
        const int32_t err = eng.IsamErrorNo();
        seen.insert(err);
        // A failed ASSERT leaves note() alone; the caller goes on with its next call.
        ASSERT_FALSE(IsamErrorText(err).isEmpty()) << "error " << err << " has no text";
    }

    void walk(Fileblock fb, int k, bool forward)
    {
        eng.ResetKeyPath(fb, k);
        int32_t ref = 0;
        IsamKeyStr key;
        // A sound index has far fewer than 500 entries and ends the walk with an error. The limit
        // stops a walk whose damaged page links lead round in a circle.
        for (int steps = 0; steps < 500; ++steps) {
            if (forward)
                eng.NextKeyOf(fb, k, ref, key);
            else
                eng.PrevKeyOf(fb, k, ref, key);
            note();
            if (!eng.IsamStatusOK())
                return;
        }
    }

    void exerciseFixed(const fx::Bytes& data, const fx::Bytes& index)
    {
        fx::writeFile(file("z.DAT"), data);
        fx::writeFile(file("z.IX"), index);
        Fileblock fb;
        eng.OpenFileblock(fb, path("z"), false, false, false, false);
        note();
        if (!eng.IsamStatusOK())
            return;
        // Both numbers are tried even if a changed header leaves fewer indexes; the calls must
        // then answer with an error.
        for (int k = 1; k <= 2; ++k) {
            walk(fb, k, true);
            walk(fb, k, false);
            for (int i = 0; i < 40; i += 3) {
                int32_t ref = 0;
                IsamKeyStr key = ::key(k == 1 ? keyOf(i) : std::to_string(i % 7));
                eng.FindExactKey(fb, k, ref, key);
                note();
                eng.FindKeyAtLeast(fb, k, ref, key);
                note();
                // Entry i was built with reference i + 1, so on intact files this pair exists in
                // either index.
                ref = i + 1;
                eng.FindKeyWithRef(fb, k, ref, i % 2 ? 1 : -1, key);
                note();
                eng.NextKeyOf(fb, k, ref, key);
                note();
            }
            for (uint16_t pos = 0; pos <= 40; pos += 8) {
                int32_t ref = 0;
                IsamKeyStr key;
                eng.KeyAtApproxPosition(fb, k, pos, 40, ref, key);
                note();
                uint16_t rel = 0;
                // In index 2 this key is absent and, with five characters, longer than the key
                // length 3.
                eng.ApproxKeyPosition(fb, k, rel, 5, ::key(keyOf(pos)), 40);
                note();
            }
        }
        // Callers size their buffers by the fileblock's own slot length.
        fx::Bytes rec(size_t(eng.RecordLength(fb)));
        const int32_t slotCount = eng.FileSlotCount(fb);
        // Slot 0 is tried on purpose, though it is no record. The limit of 60 keeps a damaged
        // record count from making the loop huge.
        for (int32_t r = 0; r <= std::min(slotCount, 60); ++r) {
            eng.ReadRecord(fb, r, rec.data());
            note();
        }
        // The removals name pairs from the fixture, while the new "n" keys sort behind every "k"
        // key and crowd the right edge of index 1. Removing and inserting in turn changes pages in
        // both directions.
        for (int i = 0; i < 40; i += 4) {
            eng.RemoveKey(fb, 1, i + 1, ::key(keyOf(i)));
            note();
            eng.RemoveKey(fb, 2, i + 1, ::key(std::to_string(i % 7)));
            note();
            eng.InsertKey(fb, 1, 100 + i, ::key("n" + std::to_string(i)));
            note();
            eng.InsertKey(fb, 2, 100 + i, ::key(std::to_string(i % 5)));
            note();
        }
        int32_t ref = 0;
        const fx::Bytes fresh = fx::liveRecord(int32_t(rec.size()), "fresh");
        // Three adds are one more than the two deleted slots, so at least one needs a slot beyond
        // the first 40.
        for (int i = 0; i < 3; ++i) {
            eng.AddRecord(fb, ref, fresh.data());
            note();
        }
        eng.DeleteRecord(fb, 5);
        note();
        walk(fb, 1, true);
        // Closing writes the pages and headers as flushing does, without the system sync
        // that would make the sweep slow.
        eng.CloseFileblock(fb);
        note();
        // The next round uses the same name, and a fileblock still open would refuse it.
        EXPECT_FALSE(eng.IsFileblockOpen(fb));
    }

    void exerciseVar(const fx::Bytes& data)
    {
        fx::writeFile(file("v.DAT"), data);
        Fileblock fb;
        eng.OpenFileblock(fb, path("v"), false, false, false, false);
        note();
        if (!eng.IsamStatusOK())
            return;
        // ReadVarRec is not told the size of the buffer, so it is made large instead of being
        // sized from a file that may be damaged.
        fx::Bytes buf(65520);
        const fx::Bytes rec = fx::pattern(90, 5);
        for (size_t i = 0; i < varHeads.size(); ++i) {
            uint16_t len = 0;
            eng.ReadVarRec(fb, varHeads[i], buf.data(), len);
            note();
            eng.VarRecordLength(fb, varHeads[i], len);
            note();
            // Heads 0, 3, 6 and 9 held 0, 87, 24 and 111 bytes; writing 90 makes three records
            // longer and one shorter. Heads 1, 4, 7 and 10 are deleted, the rest only read.
            if (i % 3 == 0) {
                eng.WriteVarRecord(fb, varHeads[i], rec.data(), uint16_t(rec.size()));
                note();
            } else if (i % 3 == 1) {
                eng.DeleteVarRecord(fb, varHeads[i]);
                note();
            }
        }
        int32_t ref = 0;
        eng.AddVarRecord(fb, ref, rec.data(), uint16_t(rec.size()));
        note();
        eng.CloseFileblock(fb);
        note();
    }

    fx::Bytes dataBytes;
    fx::Bytes indexBytes;
    fx::Bytes varBytes;
    std::vector<int32_t> varHeads;
    std::set<int32_t> seen;
    long calls = 0;
};

// Baseline for the sweeps. A refused open would also end up in seen and fail the list below, so an
// early return cannot pass unnoticed.
TEST_F(Damage, SoundFixturesGoThroughWithoutErrorsOfDamage)
{
    exerciseFixed(dataBytes, indexBytes);
    exerciseVar(varBytes);
    // Only the answers of an intact file: nothing found, end of index, record 0.
    for (const int32_t err : seen)
        EXPECT_TRUE(err == ErrNoMatch || err == ErrNoKeyAtLeast || err == ErrNoLarger || err == ErrNoSmaller
                    || err == ErrRead || err == ErrKeyToDelete)
            << err;
}

TEST_F(Damage, TruncatedFiles)
{
    // Length 0, an empty file, is the first cut. Only one file of the pair is cut at a time.
    for (size_t n = 0; n < indexBytes.size(); n += 5)
        exerciseFixed(dataBytes, fx::Bytes(indexBytes.begin(), indexBytes.begin() + long(n)));
    for (size_t n = 0; n < dataBytes.size(); n += 3)
        exerciseFixed(fx::Bytes(dataBytes.begin(), dataBytes.begin() + long(n)), indexBytes);
    for (size_t n = 0; n < varBytes.size(); n += 2)
        exerciseVar(fx::Bytes(varBytes.begin(), varBytes.begin() + long(n)));
    EXPECT_TRUE(seen.count(ErrFileDefect));
    EXPECT_TRUE(seen.count(ErrRead));
}

// One test per mask, so that a sanitizer run can give them a process each.
class FlippedBytes : public Damage, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(FlippedBytes, EndInSuccessOrAnEngineError)
{
    // A byte of 4 becomes 251 with 0xFF, 5 with 0x01 and 132 with 0x80. In the last byte of a
    // little-endian LongInt, 0x80 flips the sign.
    const uint8_t mask = GetParam();
    for (size_t i = 0; i < indexBytes.size(); ++i) {
        // A new copy for each position, so exactly one byte differs from the sound file.
        fx::Bytes b = indexBytes;
        b[i] ^= mask;
        exerciseFixed(dataBytes, b);
    }
    for (size_t i = 0; i < dataBytes.size(); ++i) {
        fx::Bytes b = dataBytes;
        b[i] ^= mask;
        exerciseFixed(b, indexBytes);
    }
    for (size_t i = 0; i < varBytes.size(); ++i) {
        fx::Bytes b = varBytes;
        b[i] ^= mask;
        exerciseVar(b);
    }
    // The checks against the file were reached, not only the open.
    EXPECT_TRUE(seen.count(ErrFileDefect));
    EXPECT_TRUE(seen.count(ErrConsistency));
    EXPECT_TRUE(seen.count(ErrTooMuchRecords) || seen.count(ErrFileDefect));
    // A round refused at the open adds one call, a full one well over a hundred, so the total
    // shows that many rounds got past the open.
    EXPECT_GT(calls, 30000);
}

INSTANTIATE_TEST_SUITE_P(Damage, FlippedBytes, ::testing::Values(uint8_t(0xFF), uint8_t(0x01), uint8_t(0x80)),
    [](const ::testing::TestParamInfo<uint8_t>& info) { return "mask" + std::to_string(int(info.param)); });
