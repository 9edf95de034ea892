// Fixed-length records in data slots and variable-length records in chains of sections.
#include "btreetest.h"

#include <cstring>

using namespace isam;

// Gives the tests two ways to a fileblock: one created by the engine and opened with openFb, or
// one whose bytes fixtureFb writes without the engine. The second kind checks the engine against
// the file format and not against its own output.
class Records : public EngineTest {
protected:
    // Does not check the status; the handle comes back even if the open failed, so callers test
    // the engine's status next.
    Fileblock openFb(const QString& name, bool readOnly = false)
    {
        Fileblock fb;
        eng.OpenFileblock(fb, path(name), readOnly, false, false, false);
        return fb;
    }
    Fileblock fixtureFb(const QString& name, const fx::DataFixture& data)
    {
        fx::FileblockFixture f;
        f.data = data;
        fx::writeFileblock(file(name + ".DAT"), file(name + ".IX"), f);
        return openFb(name);
    }
    // The buffer takes its size from the open fileblock. A failed read shows only in the engine's
    // status, which the caller must check before another call replaces it.
    fx::Bytes read(Fileblock fb, int32_t ref)
    {
        fx::Bytes b(size_t(eng.RecordLength(fb)));
        eng.ReadRecord(fb, ref, b.data());
        return b;
    }
};

TEST_F(Records, FixtureRecordsReadSlotForSlot)
{
    fx::DataFixture data;
    data.recLen = 30;
    for (int i = 1; i <= 12; ++i)
        data.records.push_back(fx::liveRecord(30, "rekord " + std::to_string(i)));
    // Slot 7 is the head of the free chain and links to slot 3, which ends it.
    data.deleted = {7, 3};
    Fileblock fb = fixtureFb("f", data);
    ASSERT_ISAM_OK(eng);
    // The count includes the header in slot 0: 12 records give 13.
    EXPECT_EQ(eng.FileSlotCount(fb), 13);
    EXPECT_EQ(eng.RecordLength(fb), 30);
    const fx::Bytes file = fx::buildDataFile(data, 0);
    // Starts at 0 on purpose, since the header slot can be read like a record. Slot r covers bytes
    // r * 30 up to (r + 1) * 30.
    for (int32_t r = 0; r <= 12; ++r) {
        const fx::Bytes got = read(fb, r);
        EXPECT_ISAM_OK(eng);
        EXPECT_EQ(got, fx::Bytes(file.begin() + r * 30, file.begin() + (r + 1) * 30)) << r;
    }
    // A deleted slot reads as it is: the chain link in its first LongInt.
    EXPECT_EQ(fx::le32(read(fb, 7).data()), 3);
    EXPECT_EQ(fx::le32(read(fb, 3).data()), -1);
    // Slots 0 to 12 exist, so 13 is the first reference past the end.
    read(fb, 13);
    EXPECT_ISAM_ERROR(eng, ErrRead);

    // Adding follows the fixture's chain, then grows the file.
    const fx::Bytes rec = fx::liveRecord(30, "nowy");
    int32_t ref = 0;
    for (const int32_t expected : {7, 3, 13}) {
        eng.AddRecord(fb, ref, rec.data());
        ASSERT_ISAM_OK(eng);
        EXPECT_EQ(ref, expected);
    }
    // Two of the three adds reused free slots, so the file grew by one.
    EXPECT_EQ(eng.FileSlotCount(fb), 14);
}

TEST_F(Records, DeletedSlotsAreReusedLastDeletedFirst)
{
    eng.CreateFileblock(path("d"), 24, 0, IsamIndDescr{});
    Fileblock fb = openFb("d");
    // A new file holds just its header slot, so the first record gets reference 1.
    EXPECT_EQ(eng.FileSlotCount(fb), 1);
    int32_t ref = 0;
    for (int i = 1; i <= 10; ++i) {
        const fx::Bytes rec = fx::liveRecord(24, std::to_string(i));
        eng.AddRecord(fb, ref, rec.data());
        ASSERT_EQ(ref, i);
    }
    // Deleting 5 and then 9 makes the chain 9, 5, end: each delete puts its slot at the front.
    eng.DeleteRecord(fb, 5);
    eng.DeleteRecord(fb, 9);
    ASSERT_ISAM_OK(eng);
    // The rest of a deleted slot keeps its bytes.
    fx::Bytes nine = read(fb, 9);
    EXPECT_EQ(fx::le32(nine.data()), 5);
    // The link covers only the first four bytes, so the text from byte 4 on is still there.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(nine.data()) + 4), "9");

    const fx::Bytes rec = fx::liveRecord(24, "x");
    eng.AddRecord(fb, ref, rec.data());
    EXPECT_EQ(ref, 9);
    eng.AddRecord(fb, ref, rec.data());
    EXPECT_EQ(ref, 5);
    eng.AddRecord(fb, ref, rec.data());
    // The chain is empty after 9 and 5, so the file grows by slot 11.
    EXPECT_EQ(ref, 11);
    // Closed first, so that the header read from disk below has the final counts.
    eng.CloseFileblock(fb);
    const fx::DataHeader h = fx::readDataHeader(fx::readFile(file("d.DAT")));
    EXPECT_EQ(h.firstFree, -1);
    EXPECT_EQ(h.numberFree, 0);
    // NumRec leaves out the header slot, unlike FileSlotCount, which would give 12 here.
    EXPECT_EQ(h.numRec, 11);
}

TEST_F(Records, ReferencesOutsideTheFileAreRefused)
{
    eng.CreateFileblock(path("o"), 24, 0, IsamIndDescr{});
    Fileblock fb = openFb("o");
    const fx::Bytes rec = fx::liveRecord(24, "a");
    int32_t ref = 0;
    eng.AddRecord(fb, ref, rec.data());
    // Brings the file up to date before the snapshot, so a later difference could only come from
    // the refused calls.
    eng.FlushFileblock(fb);
    const fx::Bytes before = fx::readFile(file("o.DAT"));
    // With one record, 0 is the header, 2 is one past the last slot and -1 is negative. Freeing
    // the header would put a link over FirstFree.
    for (const int32_t bad : {0, 2, -1}) {
        eng.DeleteRecord(fb, bad);
        EXPECT_ISAM_ERROR(eng, ErrRecordZeroDelete) << bad;
    }
    eng.WriteRecord(fb, 0, rec.data());
    EXPECT_ISAM_ERROR(eng, ErrRecordZeroWrite);
    EXPECT_EQ(fx::readFile(file("o.DAT")), before) << "refused calls change nothing, not even the marker";
    // Reference 0 reads the header slot.
    EXPECT_EQ(fx::le32(read(fb, 0).data() + 12), 24);
    EXPECT_ISAM_OK(eng);
}

// AddRecord must check both the head of the free chain and the link in the slot it is about to
// take. The first four cases break the link in slot 2, the last two break FirstFree itself.
TEST_F(Records, DamagedFreeChainStopsAddingBeforeAnyWrite)
{
    struct Case {
        const char* what;
        int32_t firstFree; // written into the header
        int32_t link;      // written into slot 2
    };
    const Case cases[] = {
        {"link 0: a live slot", 2, 0},
        {"link beyond NumRec", 2, 9},
        {"link below -1", 2, -5},
        {"link to itself", 2, 2},
        {"FirstFree beyond NumRec", 7, -1},
        {"FirstFree 0", 0, -1},
    };
    for (const Case& c : cases) {
        fx::DataFixture data;
        data.recLen = 24;
        for (int i = 0; i < 3; ++i)
            data.records.push_back(fx::liveRecord(24, "r"));
        fx::Bytes bytes = fx::buildDataFile(data, 0);
        fx::put32(bytes.data(), c.firstFree);
        // NumberFree says one free slot in each case, so only the chain is at odds with the file.
        fx::put32(bytes.data() + 4, 1);
        fx::put32(bytes.data() + 2 * 24, c.link);
        fx::writeFile(file("b.DAT"), bytes);
        Fileblock fb = openFb("b");
        // Opening does not look at the chain; the damage comes out at the first add.
        ASSERT_ISAM_OK(eng) << c.what;
        const fx::Bytes rec = fx::liveRecord(24, "new");
        // A value no slot can have, to show that a failed add leaves the caller's reference alone.
        int32_t ref = -7;
        eng.AddRecord(fb, ref, rec.data());
        EXPECT_ISAM_ERROR(eng, ErrConsistency) << c.what;
        EXPECT_EQ(ref, -7);
        EXPECT_EQ(read(fb, 1), fx::liveRecord(24, "r")) << c.what;
        // Must be closed before the next round writes b.DAT anew.
        eng.CloseFileblock(fb);
    }
}

// Variable-length records.

class VarRecords : public Records {
protected:
    void SetUp() override
    {
        Records::SetUp();
        // In a section of 100 bytes the count stands at 94 and the link Next at 96. A head
        // therefore holds 94 data bytes, and a continuation 93 after its mark byte.
        eng.CreateFileblock(path("v"), 100, 0, IsamIndDescr{});
        fb = openFb("v");
        ASSERT_ISAM_OK(eng);
    }
    // ReadVarRec is not told how large the buffer is, so it gets room for the longest record,
    // 65520 bytes, and is cut to the length returned.
    fx::Bytes readVar(int32_t ref)
    {
        fx::Bytes b(65520);
        uint16_t len = 0;
        eng.ReadVarRec(fb, ref, b.data(), len);
        b.resize(len);
        return b;
    }
    // The length goes to the engine as 16 bits, so a record over 65535 bytes would arrive with a
    // wrong length.
    int32_t addVar(const fx::Bytes& rec)
    {
        int32_t ref = 0;
        eng.AddVarRecord(fb, ref, rec.data(), uint16_t(rec.size()));
        return ref;
    }
    Fileblock fb;
};

TEST_F(VarRecords, SectionsAsAddingLaysThemOut)
{
    // Head only, head and one byte, head and three continuations (93, 93, 20 bytes).
    const std::vector<fx::Bytes> recs = {fx::pattern(94, 1), fx::pattern(95, 2), fx::pattern(300, 3)};
    // The records take slot 1, slots 2 and 3, and slots 4 to 7.
    for (const fx::Bytes& r : recs) {
        const int32_t ref = addVar(r);
        ASSERT_ISAM_OK(eng);
        EXPECT_EQ(readVar(ref), r);
        uint16_t len = 0;
        eng.VarRecordLength(fb, ref, len);
        EXPECT_EQ(len, r.size());
    }
    eng.CloseFileblock(fb);
    fx::DataFixture data;
    data.recLen = 100;
    data.records = fx::varSections(100, recs, fx::VarOrder::Added).records;
    // Compares the whole file, header included, so a change in the order in which sections are
    // added shows up here even if reading still works.
    EXPECT_EQ(fx::readFile(file("v.DAT")), fx::buildDataFile(data, 0));
    const fx::Bytes bytes = fx::readFile(file("v.DAT"));
    // The 300-byte record: head at 4, its last section (20 bytes) added first at 5, the
    // first continuation (93 bytes) last at 7.
    EXPECT_EQ(fx::le32(bytes.data() + 4 * 100 + 96), 7);
    EXPECT_EQ(bytes[5 * 100 + 94], 20);
    EXPECT_EQ(bytes[7 * 100 + 94], 93);
    EXPECT_EQ(bytes[7 * 100], 1) << "a continuation section begins with the byte 1";
}

TEST_F(VarRecords, ReadsFixtureRecordsRecordForRecord)
{
    std::vector<fx::Bytes> recs;
    // The lengths start at 0 and wrap at 400 (i = 11 gives 407, so 7), which mixes empty,
    // one-section and chained records.
    for (int i = 0; i < 20; ++i)
        recs.push_back(fx::pattern(size_t(i * 37 % 400), uint8_t(i)));
    // The longest record: 94 bytes in the head and 65426 more in 704 continuations, the last with
    // 47 bytes.
    recs.push_back(fx::pattern(65520, 99));
    fx::DataFixture data;
    data.recLen = 100;
    const fx::VarLayout layout = fx::varSections(100, recs, fx::VarOrder::Reorganised);
    data.records = layout.records;
    eng.CloseFileblock(fb);
    fb = fixtureFb("r", data);
    ASSERT_ISAM_OK(eng);
    for (size_t i = 0; i < recs.size(); ++i) {
        // A record's reference is the slot of its head, which the layout gives for each record.
        EXPECT_EQ(readVar(layout.heads[i]), recs[i]) << i;
        uint16_t len = 0;
        eng.VarRecordLength(fb, layout.heads[i], len);
        EXPECT_EQ(len, recs[i].size());
    }
}

TEST_F(VarRecords, RewritingReplacesTheChain)
{
    // Takes slots 1 to 4, a head and three continuations; the next record goes into slot 5.
    const int32_t ref = addVar(fx::pattern(300, 1));
    const int32_t after = addVar(fx::pattern(10, 2));
    const fx::Bytes shorter = fx::pattern(50, 3);
    // The head keeps its slot, so references held in indexes stay good when the length changes.
    eng.WriteVarRecord(fb, ref, shorter.data(), uint16_t(shorter.size()));
    ASSERT_ISAM_OK(eng);
    EXPECT_EQ(readVar(ref), shorter);
    const fx::Bytes head = read(fb, ref);
    EXPECT_EQ(fx::le32(head.data() + 96), 0) << "Next 0";
    EXPECT_EQ(head[94], 50);
    eng.FlushFileblock(fb);
    // Fifty bytes fit in the head, so all three continuations are free.
    EXPECT_EQ(fx::readDataHeader(fx::readFile(file("v.DAT"))).numberFree, 3);

    // Needs ten continuations (906 bytes at 93 each), more than the three just freed, so the chain
    // has to take new slots as well.
    const fx::Bytes longer = fx::pattern(1000, 4);
    eng.WriteVarRecord(fb, ref, longer.data(), uint16_t(longer.size()));
    ASSERT_ISAM_OK(eng);
    EXPECT_EQ(readVar(ref), longer);
    EXPECT_EQ(readVar(after), fx::pattern(10, 2));

    eng.DeleteVarRecord(fb, ref);
    ASSERT_ISAM_OK(eng);
    eng.FlushFileblock(fb);
    const fx::DataHeader h = fx::readDataHeader(fx::readFile(file("v.DAT")));
    // The one slot still in use is the short record's head.
    EXPECT_EQ(h.numberFree, h.numRec - 1) << "every section of the record was freed";
    EXPECT_EQ(readVar(after), fx::pattern(10, 2));
}

TEST_F(VarRecords, LimitedReadsAndLimits)
{
    const fx::Bytes rec = fx::pattern(200, 7);
    const int32_t ref = addVar(rec);
    fx::Bytes buf(200, 0xEE);
    // Holds the capacity on the way in and the number of bytes delivered on the way out. 122 is 94
    // + 28, so the cut falls inside the first continuation.
    uint16_t len = 122;
    eng.ReadVarRecLimited(fb, ref, buf.data(), len);
    EXPECT_ISAM_OK(eng);
    EXPECT_EQ(len, 122);
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 122, rec.begin()));
    EXPECT_EQ(buf[122], 0xEE) << "nothing beyond the capacity";

    const fx::Bytes biggest = fx::pattern(65520, 8);
    const int32_t big = addVar(biggest);
    ASSERT_ISAM_OK(eng);
    EXPECT_EQ(readVar(big), biggest);
    // One byte over the limit but still within 16 bits, so the engine sees the true length and
    // refuses it.
    const fx::Bytes tooBig = fx::pattern(65521, 9);
    int32_t none = 0;
    eng.AddVarRecord(fb, none, tooBig.data(), uint16_t(tooBig.size()));
    EXPECT_ISAM_ERROR(eng, ErrTooMuchRecords);

    // An empty record still takes a head section, so it has a reference and can be read back.
    const int32_t empty = addVar({});
    ASSERT_ISAM_OK(eng);
    EXPECT_EQ(readVar(empty), fx::Bytes());
}

TEST_F(VarRecords, SectionBuffer)
{
    EXPECT_TRUE(eng.CreateVarBuffer(590));
    EXPECT_TRUE(eng.EnsureVarBuffer(100));
    EXPECT_FALSE(eng.EnsureVarBuffer(-1));
    // With the buffer released, the add and the read below have to work without one set up by the
    // caller.
    eng.ReleaseVarBuffer();
    // Operations make their own room.
    const int32_t ref = addVar(fx::pattern(150, 1));
    EXPECT_ISAM_OK(eng);
    EXPECT_EQ(readVar(ref), fx::pattern(150, 1));
}

// Each case breaks one place in a sound chain. Reading, measuring, deleting and rewriting must all
// report it, and the last two must find the damage before they free a section.
TEST_F(VarRecords, DamagedChainsGiveErrorsAndFreeNothing)
{
    const int32_t ref = addVar(fx::pattern(400, 1)); // head 1, continuations 5,4,3,2
    eng.FlushFileblock(fb);
    eng.CloseFileblock(fb);
    struct Case {
        const char* what;
        int32_t slot;
        int offset;
        int32_t value;
        int width;
        int32_t readError;
        int32_t lengthError;
    };
    // Slot 2 is the last section, so a link from it to 5 closes a loop: each round adds 306 bytes
    // until the length passes the limit. The other cases break a rule in a single section, such as
    // a count above 94 in the head or 93 in a continuation.
    const Case cases[] = {
        {"cycle back to the first continuation", 2, 96, 5, 4, ErrTooMuchRecords, ErrTooMuchRecords},
        {"cycle with empty sections", 2, 94, 0, 2, ErrFileDefect, ErrFileDefect},
        {"Next beyond the file", 3, 96, 77, 4, ErrFileDefect, ErrFileDefect},
        {"Next to a live head", 3, 96, 1, 4, ErrFileDefect, ErrFileDefect},
        {"Count beyond the section", 4, 94, 99, 2, ErrFileDefect, ErrFileDefect},
        {"head Count beyond the section", 1, 94, 95, 2, ErrFileDefect, ErrFileDefect},
        {"continuation not marked", 5, 0, 0, 1, ErrFileDefect, ErrFileDefect},
    };
    // Every case is patched into a fresh copy of these bytes, so the damage does not add up.
    const fx::Bytes good = fx::readFile(file("v.DAT"));
    for (const Case& c : cases) {
        fx::Bytes bytes = good;
        uint8_t* at = bytes.data() + c.slot * 100 + c.offset;
        // Writes the value low byte first in the width of its field: 77 in four bytes becomes 77,
        // 0, 0, 0.
        for (int i = 0; i < c.width; ++i)
            at[i] = uint8_t(uint32_t(c.value) >> (8 * i));
        // This case needs a second change, the link back to slot 5. It is picked by its text, so
        // rewording the case would drop the loop.
        if (std::string(c.what) == "cycle with empty sections")
            fx::put32(bytes.data() + 2 * 100 + 96, 5);
        fx::writeFile(file("v.DAT"), bytes);
        fb = openFb("v");
        ASSERT_ISAM_OK(eng);
        fx::Bytes out(65520);
        uint16_t len = 0;
        eng.ReadVarRec(fb, ref, out.data(), len);
        EXPECT_ISAM_ERROR(eng, c.readError) << c.what;
        eng.VarRecordLength(fb, ref, len);
        EXPECT_ISAM_ERROR(eng, c.lengthError) << c.what;
        eng.DeleteVarRecord(fb, ref);
        EXPECT_ISAM_ERROR(eng, c.lengthError) << c.what;
        const fx::Bytes rec = fx::pattern(20, 2);
        eng.WriteVarRecord(fb, ref, rec.data(), 20);
        EXPECT_ISAM_ERROR(eng, c.lengthError) << c.what;
        eng.CloseFileblock(fb);
        // Read after closing, so the count on disk shows that neither the refused delete nor the
        // refused rewrite freed part of the chain.
        EXPECT_EQ(fx::readDataHeader(fx::readFile(file("v.DAT"))).numberFree, 0) << c.what;
    }
}
