// Engine start and stop, creating, opening, flushing, closing and erasing fileblocks, and
// the data and index headers byte for byte.
#include "btreetest.h"

using namespace isam;

// StartIsamEngine returns the number of pages it got, or 0 when it refuses. A refused first start
// leaves the engine stopped, which is why the StopIsamEngine after it reports ErrInitNotDone.
TEST(EngineStart, StartAndStopRules)
{
    IsamEngine eng;
    EXPECT_EQ(eng.StartIsamEngine(0, 7), 0);
    EXPECT_ISAM_ERROR(eng, ErrTooFewPages);
    EXPECT_FALSE(eng.IsamEngineStarted());
    // Twenty pages are enough, so the refusal is due to the first argument, 1. The values 0 and 2
    // are accepted below, and 2 makes a net engine.
    EXPECT_EQ(eng.StartIsamEngine(1, 20), 0);
    EXPECT_ISAM_ERROR(eng, ErrNetInit);

    eng.StopIsamEngine();
    EXPECT_ISAM_ERROR(eng, ErrInitNotDone);
    Fileblock fb;
    eng.OpenFileblock(fb, QStringLiteral("x"), false, false, false, false);
    EXPECT_ISAM_ERROR(eng, ErrInitNotDone);

    EXPECT_EQ(eng.StartIsamEngine(2, 8), 8);
    EXPECT_ISAM_OK(eng);
    EXPECT_TRUE(eng.IsNetEngine());
    // The second start is refused without disturbing the running engine: the stop that follows
    // still succeeds.
    EXPECT_EQ(eng.StartIsamEngine(0, 8), 0);
    EXPECT_ISAM_ERROR(eng, ErrInitDone);
    eng.StopIsamEngine();
    EXPECT_ISAM_OK(eng);
    EXPECT_FALSE(eng.IsamEngineStarted());
    // Started again with other settings.
    EXPECT_EQ(eng.StartIsamEngine(0, 100), 100);
    EXPECT_FALSE(eng.IsNetEngine());
}

TEST(EngineStart, EachModuleEngineIsItsOwn)
{
    IsamEngine a;
    IsamEngine b;
    ASSERT_EQ(a.StartIsamEngine(0, 8), 8);
    EXPECT_FALSE(b.IsamEngineStarted());
    b.StopIsamEngine();
    // The error belongs to b alone; a keeps the status of its own last call.
    EXPECT_ISAM_ERROR(b, ErrInitNotDone);
    EXPECT_ISAM_OK(a);
}

class Fileblocks : public EngineTest {
protected:
    // Returns only the handle, which is None after a failed open. The outcome stays in eng, so
    // callers check it before their next engine call.
    Fileblock openFb(const QString& name, bool readOnly = false)
    {
        Fileblock fb;
        eng.OpenFileblock(fb, path(name), readOnly, false, false, false);
        return fb;
    }
};

TEST_F(Fileblocks, CreateWritesTheHeadersByteForByte)
{
    // Each pair in indexes() is a key length and whether duplicates are allowed, matching the two
    // IndexFixture values built below.
    eng.CreateFileblock(path("T"), 40, 2, indexes({{10, false}, {5, true}}));
    ASSERT_ISAM_OK(eng);
    fx::DataFixture data;
    data.recLen = 40;
    EXPECT_EQ(fx::readFile(file("T.DAT")), fx::buildDataFile(data, 2));
    fx::IndexFixture a;
    a.keyLen = 10;
    fx::IndexFixture b;
    b.keyLen = 5;
    b.allowDups = true;
    EXPECT_EQ(fx::readFile(file("T.IX")), fx::buildIndexFile({a, b}));

    // Without indexes there is no index file.
    eng.CreateFileblock(path("N"), 21, 0, IsamIndDescr{});
    ASSERT_ISAM_OK(eng);
    EXPECT_TRUE(QFile::exists(path("N.DAT")));
    EXPECT_FALSE(QFile::exists(path("N.IX")));
    Fileblock fb = openFb("N");
    EXPECT_ISAM_OK(eng);
    // Slot 0 counts although no record was added; records begin at slot 1.
    EXPECT_EQ(eng.FileSlotCount(fb), 1);
    // The data header has five LongInts and one byte, 5 * 4 + 1 = 21 bytes, and 21 is also the
    // shortest slot length accepted.
    EXPECT_EQ(eng.RecordLength(fb), 21);
}

// Each case lies just outside a limit: 20 against 21 for the slot, 26 against 25 indexes, 0 and 61
// against key lengths 1 to 60. The refusal must come before any file is made, so neither file may
// exist afterwards.
TEST_F(Fileblocks, CreateRefusesBadDescriptions)
{
    struct Case {
        const char* what;
        int32_t recLen;
        uint16_t numKeys;
        IsamIndDescr iid;
        int32_t error;
    };
    const Case cases[] = {
        {"slot too short", 20, 0, {}, ErrRecLen},
        {"too many indexes", 40, 26, {}, ErrNumKeys},
        {"key length 0", 40, 2, indexes({{10, false}, {0, false}}), ErrKeyLenCreate},
        {"key length 61", 40, 1, indexes({{61, false}}), ErrKeyLenCreate},
    };
    for (const Case& c : cases) {
        eng.CreateFileblock(path("bad"), c.recLen, c.numKeys, c.iid);
        EXPECT_ISAM_ERROR(eng, c.error);
        EXPECT_FALSE(QFile::exists(path("bad.DAT"))) << c.what;
        EXPECT_FALSE(QFile::exists(path("bad.IX"))) << c.what;
    }
    // The limits themselves are accepted.
    IsamIndDescr all{};
    for (auto& e : all)
        e = {60, false};
    eng.CreateFileblock(path("wide"), 21, 25, all);
    EXPECT_ISAM_OK(eng);
    const Fileblock fb = openFb("wide");
    EXPECT_ISAM_OK(eng);
    EXPECT_TRUE(eng.IsFileblockOpen(fb));
}

// A semicolon splits the name into a data part and an index part; a single name serves for both
// files.
TEST_F(Fileblocks, NamesAndExtensions)
{
    // Each part carries its own folder.
    eng.CreateFileblock(path("DANE") + ";" + path("INDEKS"), 30, 1, indexes({{8, false}}));
    ASSERT_ISAM_OK(eng);
    EXPECT_TRUE(QFile::exists(path("DANE.DAT")));
    EXPECT_TRUE(QFile::exists(path("INDEKS.IX")));
    EXPECT_FALSE(QFile::exists(path("DANE.IX")));

    // An extension given is replaced: A.OLD stands for A.DAT and A.IX.
    eng.CreateFileblock(path("stary.OLD"), 30, 1, indexes({{8, false}}));
    ASSERT_ISAM_OK(eng);
    EXPECT_TRUE(QFile::exists(path("stary.DAT")));
    EXPECT_TRUE(QFile::exists(path("stary.IX")));

    // Found again whatever the letter case.
    Fileblock fb = openFb("STARY.xyz");
    ASSERT_ISAM_OK(eng);
    // The name comes back in the letter case the caller used, not that of stary.DAT on disk, and
    // with the extension replaced.
    EXPECT_EQ(eng.FileblockName(fb), path("STARY.DAT"));
    Fileblock fb2;
    eng.OpenFileblock(fb2, path("dane") + ";" + path("indeks"), false, false, false, false);
    ASSERT_ISAM_OK(eng);
    int32_t ref = 0;
    // Using the index shows that its file was found under the lower-case name too. Reference 3 has
    // no record behind it: an index takes any reference from the caller.
    eng.InsertKey(fb2, 1, 3, key("abc"));
    EXPECT_ISAM_OK(eng);
    eng.FindExactKey(fb2, 1, ref, key("abc"));
    EXPECT_EQ(ref, 3);
}

TEST_F(Fileblocks, OpenReadsOddAndDamagedHeaders)
{
    struct Case {
        const char* what;
        void (*change)(fx::FileblockFixture&);
        int32_t error; // 0: opens
    };
    // An entry takes the key length plus 9 bytes and a page 6 bytes more than its entries, so key
    // length 10 gives 6 + 62 * 19 = 1184. One byte more no longer divides into 62 entries, and 6 +
    // 62 * 70 = 4346 means a key length of 61. In 0x00AB0001 only the low part, 1, counts as the
    // number of indexes.
    const Case cases[] = {
        {"NumKeys high bytes", [](fx::FileblockFixture& f) { f.data.storedNumKeys = 0x00AB0001; }, 0},
        {"NumKeys 26", [](fx::FileblockFixture& f) { f.data.storedNumKeys = 26; }, ErrTooManyKeys},
        {"PageSize 0 reads as 62", [](fx::FileblockFixture& f) { f.indexes[0].storedPageSize = 0; }, 0},
        {"PageBytes not whole entries",
         [](fx::FileblockFixture& f) { f.indexes[0].storedPageBytes = 6 + 62 * 19 + 1; }, ErrPageSize},
        {"key length above 60",
         [](fx::FileblockFixture& f) { f.indexes[0].storedPageBytes = 6 + 62 * (61 + 9); }, ErrMaxKeyLen},
        {"PageSize above 62", [](fx::FileblockFixture& f) { f.indexes[0].storedPageSize = 63; }, ErrMaxPageSize},
        {"PageSize 1",
         [](fx::FileblockFixture& f) {
             // The page length is changed along with the page size, so the key length still works
             // out as 10 and only the page size of 1 is left to refuse.
             f.indexes[0].storedPageSize = 1;
             f.indexes[0].storedPageBytes = 6 + 19;
         },
         ErrPageSize},
        {"slot length below 21", [](fx::FileblockFixture& f) { f.data.recLen = 20; }, ErrRecLen},
        {"Unclosed", [](fx::FileblockFixture& f) { f.data.unclosed = 1; }, ErrFileDefect},
    };
    for (const Case& c : cases) {
        fx::FileblockFixture f;
        f.data.recLen = 24;
        f.data.records = {fx::liveRecord(24, "jeden")};
        fx::IndexFixture ix;
        ix.keyLen = 10;
        ix.entries = {{"jeden", 1}};
        f.indexes = {ix};
        // Runs last because it overrides the values set above and needs indexes[0] to exist.
        c.change(f);
        fx::writeFileblock(file("h.DAT"), file("h.IX"), f);
        Fileblock fb = openFb("h");
        if (c.error == 0) {
            EXPECT_ISAM_OK(eng) << c.what;
            int32_t ref = 0;
            // An open that succeeds is not enough: finding the key shows that the page layout was
            // worked out correctly from the odd header.
            eng.FindExactKey(fb, 1, ref, key("jeden"));
            EXPECT_ISAM_OK(eng) << c.what;
            EXPECT_EQ(ref, 1) << c.what;
            // The next case writes the same files again, so the fileblock must not stay open.
            eng.CloseFileblock(fb);
        } else {
            EXPECT_ISAM_ERROR(eng, c.error) << c.what;
            // A failed open hands back None, so the caller is not left with a handle that looks
            // usable.
            EXPECT_EQ(fb, Fileblock::None) << c.what;
            EXPECT_FALSE(eng.IsFileblockOpen(fb));
        }
    }
}

// A set Unclosed mark alone blocks the open, even though records and index are sound. Once the
// header is patched the same files open, and the records are as they were.
TEST_F(Fileblocks, UnclosedFileOpensAfterTheReadersRepair)
{
    fx::FileblockFixture f;
    f.data.recLen = 24;
    f.data.records = {fx::liveRecord(24, "a"), fx::liveRecord(24, "b")};
    f.data.unclosed = 1;
    fx::writeFileblock(file("u.DAT"), file("u.IX"), f);
    Fileblock fb = openFb("u");
    EXPECT_ISAM_ERROR(eng, ErrFileDefect);

    // The old-estimate reader's repair: FirstFree -1, NumberFree 0, a zero LongInt at 20.
    fx::Bytes bytes = fx::readFile(file("u.DAT"));
    fx::put32(bytes.data(), -1);
    fx::put32(bytes.data() + 4, 0);
    // Clears the Unclosed byte. The four bytes at 20 to 23 just fill slot 0 of 24 bytes, so record
    // 1 at offset 24 is not touched.
    fx::put32(bytes.data() + 20, 0);
    fx::writeFile(file("u.DAT"), bytes);
    fb = openFb("u");
    ASSERT_ISAM_OK(eng);
    fx::Bytes rec(24);
    eng.ReadRecord(fb, 2, rec.data());
    EXPECT_ISAM_OK(eng);
    EXPECT_EQ(rec, fx::liveRecord(24, "b"));
}

// The error tells which file is missing: a data file without its index file is a defect, while no
// data file at all is ErrFileNotFound.
TEST_F(Fileblocks, MissingIndexFileIsADefectButNotNeededWithoutIndexes)
{
    eng.CreateFileblock(path("m"), 30, 1, indexes({{8, false}}));
    ASSERT_TRUE(QFile::remove(path("m.IX")));
    Fileblock fb = openFb("m");
    EXPECT_ISAM_ERROR(eng, ErrFileDefect);
    EXPECT_EQ(fb, Fileblock::None);
    fb = openFb("missing");
    EXPECT_ISAM_ERROR(eng, ErrFileNotFound);
    EXPECT_EQ(eng.IsamOSError(), 2);
    EXPECT_EQ(eng.IsamOSFunc(), 0x6C00);
}

// The mark goes to disk with the first change, the counts only with the flush. A program that
// stops in between leaves Unclosed at 1, and the next open answers ErrFileDefect instead of
// trusting old counts.
TEST_F(Fileblocks, FirstChangeMarksTheFileUntilFlushed)
{
    eng.CreateFileblock(path("c"), 24, 1, indexes({{6, false}}));
    Fileblock fb = openFb("c");
    ASSERT_ISAM_OK(eng);
    EXPECT_EQ(fx::readDataHeader(fx::readFile(file("c.DAT"))).unclosed, 0);

    int32_t ref = 0;
    const fx::Bytes rec = fx::liveRecord(24, "x");
    eng.AddRecord(fb, ref, rec.data());
    ASSERT_ISAM_OK(eng);
    eng.InsertKey(fb, 1, ref, key("x"));
    ASSERT_ISAM_OK(eng);
    fx::DataHeader h = fx::readDataHeader(fx::readFile(file("c.DAT")));
    EXPECT_EQ(h.unclosed, 1);
    EXPECT_EQ(h.numRec, 0) << "the header itself waits for the flush";

    eng.FlushFileblock(fb);
    ASSERT_ISAM_OK(eng);
    h = fx::readDataHeader(fx::readFile(file("c.DAT")));
    EXPECT_EQ(h.unclosed, 0);
    EXPECT_EQ(h.numRec, 1);
    const fx::IndexReport ix = fx::readIndex(fx::readFile(file("c.IX")), 1, 1);
    EXPECT_EQ(ix.problem, "");
    EXPECT_EQ(ix.entries, (std::vector<fx::KeyEntry>{{"x", 1}}));

    // An overwrite is not a change of the fileblock.
    eng.WriteRecord(fb, ref, rec.data());
    // Writing over an existing record alters neither the counts, the deleted chain nor an index,
    // so the header on disk stays true and needs no mark.
    EXPECT_EQ(fx::readDataHeader(fx::readFile(file("c.DAT"))).unclosed, 0);
}

TEST_F(Fileblocks, CloseWritesChangedIndexHeadersAsFlushDoes)
{
    eng.CreateFileblock(path("k"), 24, 2, indexes({{6, false}, {4, true}}));
    Fileblock fb = openFb("k");
    ASSERT_ISAM_OK(eng);
    for (int i = 1; i <= 200; ++i) {
        // The product is taken modulo 1000 first: i = 1 gives 100007, i = 143 gives 100001 and i =
        // 200 gives 100400. As 7 and 1000 share no factor, all 200 keys differ, which an index
        // without duplicates needs.
        eng.InsertKey(fb, 1, i, key(std::to_string(100000 + i * 7 % 1000)));
        ASSERT_ISAM_OK(eng);
        // Three keys share 200 references, 66 or 67 each. That is more than the 62 entries of a
        // full page, so equal keys must run across pages.
        eng.InsertKey(fb, 2, i, key(std::to_string(i % 3)));
        ASSERT_ISAM_OK(eng);
    }
    // No flush comes before this, so everything checked below was written by the close or earlier.
    eng.CloseFileblock(fb);
    ASSERT_ISAM_OK(eng);
    EXPECT_EQ(fb, Fileblock::None);
    const fx::Bytes ixFile = fx::readFile(file("k.IX"));
    const fx::IndexReport one = fx::readIndex(ixFile, 2, 1);
    const fx::IndexReport two = fx::readIndex(ixFile, 2, 2);
    EXPECT_EQ(one.problem, "");
    EXPECT_EQ(two.problem, "");
    EXPECT_EQ(one.usedKeys, 200);
    EXPECT_EQ(two.usedKeys, 200);
    EXPECT_EQ(fx::readDataHeader(fx::readFile(file("k.DAT"))).unclosed, 0);
}

TEST_F(Fileblocks, HandlesAndKeyNumbersAreChecked)
{
    eng.CreateFileblock(path("h"), 24, 1, indexes({{6, false}}));
    Fileblock fb = openFb("h");
    ASSERT_ISAM_OK(eng);
    // CloseFileblock sets the caller's handle to None; the copy keeps the old value for the calls
    // after the close.
    const Fileblock stale = fb;
    int32_t ref = 0;
    IsamKeyStr k("a");
    // Index numbers run from 1 to the number of indexes, here only 1, so 0 and 2 are the nearest
    // wrong ones.
    eng.FindKeyAtLeast(fb, 0, ref, k);
    EXPECT_ISAM_ERROR(eng, ErrKeyNr);
    eng.FindKeyAtLeast(fb, 2, ref, k);
    EXPECT_ISAM_ERROR(eng, ErrKeyNr);
    eng.CloseFileblock(fb);
    EXPECT_ISAM_OK(eng);
    // fb is None by now, so a second close is an error and not silently accepted.
    eng.CloseFileblock(fb);
    EXPECT_ISAM_ERROR(eng, ErrInvalidFileblock);
    eng.FindKeyAtLeast(stale, 1, ref, k);
    EXPECT_ISAM_ERROR(eng, ErrInvalidFileblock);
    // A handle the engine never gave out is refused like a closed one.
    eng.FlushFileblock(Fileblock(12345));
    EXPECT_ISAM_ERROR(eng, ErrInvalidFileblock);
    EXPECT_EQ(eng.FileblockName(stale), QString());

    // A new fileblock never takes an old handle.
    Fileblock again = openFb("h");
    EXPECT_NE(again, stale);
}

TEST_F(Fileblocks, ReadOnlyRefusesEveryWrite)
{
    eng.CreateFileblock(path("r"), 24, 1, indexes({{6, false}}));
    Fileblock fb = openFb("r", true);
    ASSERT_ISAM_OK(eng);
    const fx::Bytes rec = fx::liveRecord(24, "r");
    int32_t ref = 0;
    eng.AddRecord(fb, ref, rec.data());
    EXPECT_ISAM_ERROR(eng, ErrReadOnly);
    // The fileblock is empty, so slot 1 does not exist. The answer is still ErrReadOnly: the mode
    // is checked before the slot, and in RemoveKey before the key is looked for.
    eng.WriteRecord(fb, 1, rec.data());
    EXPECT_ISAM_ERROR(eng, ErrReadOnly);
    eng.DeleteRecord(fb, 1);
    EXPECT_ISAM_ERROR(eng, ErrReadOnly);
    eng.InsertKey(fb, 1, 1, key("r"));
    EXPECT_ISAM_ERROR(eng, ErrReadOnly);
    eng.RemoveKey(fb, 1, 1, key("r"));
    EXPECT_ISAM_ERROR(eng, ErrReadOnly);
    eng.AddVarRecord(fb, ref, rec.data(), 10);
    EXPECT_ISAM_ERROR(eng, ErrReadOnly);
    // With nothing changed there is nothing to write, so flush and close succeed even in this
    // mode.
    eng.FlushFileblock(fb);
    EXPECT_ISAM_OK(eng);
    eng.CloseFileblock(fb);
    EXPECT_ISAM_OK(eng);
    EXPECT_EQ(fx::readDataHeader(fx::readFile(file("r.DAT"))).numRec, 0);
}

// The refused open, erase and create must leave the first handle working and the files in place;
// the close at the end still succeeds.
TEST_F(Fileblocks, OpenFileblockIsHeldExclusively)
{
    eng.CreateFileblock(path("x"), 24, 1, indexes({{6, false}}));
    Fileblock fb = openFb("x");
    ASSERT_ISAM_OK(eng);
    const Fileblock second = openFb("x");
    EXPECT_ISAM_ERROR(eng, ErrAccess);
    EXPECT_EQ(second, Fileblock::None);
    eng.EraseFileblock(path("x"));
    EXPECT_FALSE(eng.IsamStatusOK());
    EXPECT_TRUE(QFile::exists(path("x.DAT")));
    // Described without indexes on purpose: such a fileblock has no index file, so a create that
    // went ahead could remove or orphan x.IX.
    eng.CreateFileblock(path("x"), 24, 0, IsamIndDescr{});
    EXPECT_FALSE(eng.IsamStatusOK());
    EXPECT_TRUE(QFile::exists(path("x.IX"))) << "an open fileblock is not overwritten";
    eng.CloseFileblock(fb);
    EXPECT_ISAM_OK(eng);
}

// Two engines in one process act as two stations. Both start in net mode and open with the last
// flag, Net, set; a plain open would hold the fileblock for one engine alone.
TEST(NetEngine, SecondStationSharesTheFileblock)
{
    const QString dir = q7test::freshDir(QStringLiteral("net"));
    const QString name = QDir(dir).filePath(QStringLiteral("RMS"));
    IsamEngine first;
    IsamEngine second;
    ASSERT_EQ(first.StartIsamEngine(2, 8), 8);
    ASSERT_EQ(second.StartIsamEngine(2, 8), 8);
    first.CreateFileblock(name, 24, 1, indexes({{6, false}}));
    Fileblock a;
    Fileblock b;
    first.OpenFileblock(a, name, false, false, false, true);
    ASSERT_ISAM_OK(first);
    EXPECT_TRUE(QFile::exists(QDir(dir).filePath(QStringLiteral("RMS.DIA"))));
    second.OpenFileblock(b, name, false, false, false, true);
    EXPECT_ISAM_OK(second);
    // A change of the first station reaches the second one's next call.
    first.LockFileblock(a);
    ASSERT_ISAM_OK(first);
    int32_t ref = 0;
    // The buffer has the slot length of 24, since AddRecord is not told its size.
    std::vector<uint8_t> rec(24, 0);
    first.AddRecord(a, ref, rec.data());
    first.InsertKey(a, 1, ref, key("ABC"));
    // The record and its key are added under one lock, so the other station cannot see one without
    // the other.
    first.UnlockFileblock(a);
    ASSERT_ISAM_OK(first);
    // The second station neither reopens nor locks: its next call has to notice that the file
    // changed and drop the pages it read before.
    EXPECT_EQ(second.KeyEntryCount(b, 1), 1);
    EXPECT_EQ(walkForward(second, b, 1), (std::vector<fx::KeyEntry>{{"ABC", ref}}));
    first.CloseFileblock(a);
    second.CloseFileblock(b);
    EXPECT_ISAM_OK(second);
}

// Only a missing data file counts as a failure of the erase. The second erase finds none and
// reports it.
TEST_F(Fileblocks, EraseKeepsTheOutcomeOfTheDataFile)
{
    eng.CreateFileblock(path("e"), 24, 0, IsamIndDescr{});
    eng.EraseFileblock(path("e"));
    EXPECT_ISAM_OK(eng) << "no index nor dialog file is no failure";
    EXPECT_FALSE(QFile::exists(path("e.DAT")));
    eng.EraseFileblock(path("e"));
    EXPECT_ISAM_ERROR(eng, ErrFileNotFound);
}

TEST_F(Fileblocks, DialogFileWhereNeeded)
{
    // The four flags of OpenFileblock are, in order, read-only, all read-only, save and Net. The
    // steps build on each other: the dialog file made by the save mode open is the one the last
    // open removes.
    eng.CreateFileblock(path("d"), 24, 1, indexes({{6, false}}));
    Fileblock fb;
    // Read-only with Net would have to create it.
    eng.OpenFileblock(fb, path("d"), true, false, false, true);
    EXPECT_ISAM_ERROR(eng, ErrNoDialogReadOnly);
    EXPECT_FALSE(QFile::exists(path("d.DIA")));
    // All read-only needs none.
    eng.OpenFileblock(fb, path("d"), false, true, false, true);
    EXPECT_ISAM_OK(eng);
    EXPECT_FALSE(QFile::exists(path("d.DIA")));
    eng.CloseFileblock(fb);
    // Save mode creates a fresh one-byte dialog file.
    eng.OpenFileblock(fb, path("d"), false, false, true, false);
    EXPECT_ISAM_OK(eng);
    EXPECT_EQ(fx::readFile(file("d.DIA")).size(), 1u);
    eng.CloseFileblock(fb);
    // A plain open removes a dialog file it does not need.
    eng.OpenFileblock(fb, path("d"), false, false, false, false);
    EXPECT_ISAM_OK(eng);
    EXPECT_FALSE(QFile::exists(path("d.DIA")));
}

// Stop takes the place of both flush and close: the mark is cleared, the record count is written
// and the index entry is on disk. The caller's fb is not closed by hand, and its handle must no
// longer count as open.
TEST_F(Fileblocks, StopClosesAndWritesEverything)
{
    eng.CreateFileblock(path("s"), 24, 1, indexes({{6, false}}));
    Fileblock fb = openFb("s");
    int32_t ref = 0;
    const fx::Bytes rec = fx::liveRecord(24, "s");
    eng.AddRecord(fb, ref, rec.data());
    eng.InsertKey(fb, 1, ref, key("s"));
    eng.StopIsamEngine();
    ASSERT_ISAM_OK(eng);
    EXPECT_FALSE(eng.IsFileblockOpen(fb));
    const fx::DataHeader h = fx::readDataHeader(fx::readFile(file("s.DAT")));
    EXPECT_EQ(h.unclosed, 0);
    EXPECT_EQ(h.numRec, 1);
    EXPECT_EQ(fx::readIndex(fx::readFile(file("s.IX")), 1, 1).entries, (std::vector<fx::KeyEntry>{{"s", 1}}));
}

// The same content goes in twice, through the engine and into fixture values, and the files must
// agree in each byte. Six entries fit one page of 62, so each tree is a single root page and the
// comparison does not depend on how pages split.
TEST_F(Fileblocks, EngineFilesMatchTheFixtureWriter)
{
    eng.CreateFileblock(path("m"), 32, 2, indexes({{12, false}, {3, true}}));
    Fileblock fb = openFb("m");
    ASSERT_ISAM_OK(eng);
    fx::FileblockFixture f;
    f.data.recLen = 32;
    fx::IndexFixture byName;
    byName.keyLen = 12;
    fx::IndexFixture byGroup;
    byGroup.keyLen = 3;
    byGroup.allowDups = true;
    // Not in alphabetical order, so the engine has to insert in front of existing entries as well
    // as behind them.
    const char* names[] = {"cegla", "pustak", "zaprawa", "beton", "stal", "drewno"};
    for (int i = 0; i < 6; ++i) {
        const fx::Bytes rec = fx::liveRecord(32, names[i]);
        int32_t ref = 0;
        eng.AddRecord(fb, ref, rec.data());
        // The fixture puts records in slots 1 to n by position, so the engine must hand out the
        // same numbers or the files could not match.
        ASSERT_EQ(ref, i + 1);
        eng.InsertKey(fb, 1, ref, key(names[i]));
        eng.InsertKey(fb, 2, ref, key(i % 2 ? "M" : "R"));
        ASSERT_ISAM_OK(eng);
        f.data.records.push_back(rec);
        byName.entries.push_back({names[i], ref});
        byGroup.entries.push_back({i % 2 ? "M" : "R", ref});
    }
    // A deleted slot keeps its bytes behind the link; the indexes are the caller's.
    eng.DeleteRecord(fb, 4);
    ASSERT_ISAM_OK(eng);
    f.data.deleted = {4};
    // The counts reach the disk only with a flush or close, so the files are read after this.
    eng.CloseFileblock(fb);
    ASSERT_ISAM_OK(eng);
    f.indexes = {byName, byGroup};
    EXPECT_EQ(fx::readFile(file("m.DAT")), fx::buildDataFile(f.data, 2));
    EXPECT_EQ(fx::readFile(file("m.IX")), fx::buildIndexFile(f.indexes));
}
