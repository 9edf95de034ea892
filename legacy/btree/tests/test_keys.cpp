// Index pages and keys: reading trees built by the fixture writer, searching, stepping,
// inserting with balancing and splitting, removing with borrowing and merging, and the
// approximate positions.
#include "btreetest.h"

#include <map>
#include <random>
#include <set>

using namespace isam;

namespace {

// Zero padding to five digits makes byte order equal number order up to 99999: 17 gives "K00017",
// which sorts before "K00100". A key is then six characters, which just fits the indexes with key
// length 6.
std::string keyOf(int i)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "K%05d", i);
    return buf;
}

// Entries ordered as the engine orders them: bytes unsigned, a prefix first, then the
// reference where duplicates are allowed.
std::vector<fx::KeyEntry> sortedEntries(std::vector<fx::KeyEntry> v)
{
    // The comparison of std::string already treats chars as unsigned and puts a prefix first, so
    // it can stand in for the engine's key order.
    std::sort(v.begin(), v.end(), [](const fx::KeyEntry& a, const fx::KeyEntry& b) {
        return a.key != b.key ? a.key < b.key : a.ref < b.ref;
    });
    return v;
}

}

// Base of the index tests. Trees can be laid down by the fixture writer instead of the engine, so
// that reading and searching are tested apart from inserting.
class Keys : public EngineTest {
protected:
    Fileblock openFb(const QString& name)
    {
        // The fileblock is returned whether or not the open succeeded, so callers check the
        // engine's status before using it.
        Fileblock fb;
        eng.OpenFileblock(fb, path(name), false, false, false, false);
        return fb;
    }
    // A fileblock of one index written by the fixture writer; the data file holds one slot
    // per reference.
    Fileblock fixtureFb(const QString& name, const fx::IndexFixture& ix, fx::IndexLayout* layout = nullptr)
    {
        fx::FileblockFixture f;
        f.data.recLen = 24;
        // Every reference from 1 to the highest one gets a record, also those no entry uses:
        // references 3 and 7 alone give seven records.
        int32_t maxRef = 0;
        for (const auto& e : ix.entries)
            maxRef = std::max(maxRef, e.ref);
        for (int32_t r = 1; r <= maxRef; ++r)
            f.data.records.push_back(fx::liveRecord(24, std::to_string(r)));
        f.indexes = {ix};
        std::vector<fx::IndexLayout> layouts;
        // Both files must be complete before openFb reads them. There is one layout per index, so
        // the first is the layout of the only index.
        fx::writeFileblock(file(name + QStringLiteral(".DAT")), file(name + QStringLiteral(".IX")), f, &layouts);
        if (layout)
            *layout = layouts.front();
        return openFb(name);
    }
};

// One shape of tree for the reading test. The page size is the number of entries a page can hold,
// and keys counts entries, so duplicates are included in it.
struct TreeShape {
    int pageSize;
    bool dups;
    int keys;
    bool scramble;
    int freePages;
};

// GoogleTest finds this function by the argument's type and prints the text for a failing
// parameter instead of its raw bytes.
void PrintTo(const TreeShape& s, std::ostream* os)
{
    *os << "page size " << s.pageSize << (s.dups ? ", duplicates" : "") << ", " << s.keys << " keys";
}

class FixtureTrees : public Keys, public ::testing::WithParamInterface<TreeShape> {};

TEST_P(FixtureTrees, ReadKeyForKey)
{
    const TreeShape shape = GetParam();
    fx::IndexFixture ix;
    ix.keyLen = 8;
    ix.pageSize = shape.pageSize;
    ix.allowDups = shape.dups;
    ix.scramblePages = shape.scramble;
    ix.freePages = shape.freePages;
    // Key numbers are always even, which leaves gaps to search in. With duplicates three entries
    // share a key: i = 0, 1, 2 give 0 and i = 3, 4, 5 give 2. No key count used here is divisible
    // by 37, so the references are a shuffled 1..keys without repeats: for 200 keys, i = 0, 1, 6
    // give 1, 38, 23.
    for (int i = 0; i < shape.keys; ++i)
        ix.entries.push_back({keyOf(shape.dups ? i / 3 * 2 : i * 2), 1 + (i * 37) % shape.keys});
    fx::IndexLayout layout;
    Fileblock fb = fixtureFb(QStringLiteral("t"), ix, &layout);
    ASSERT_ISAM_OK(eng);
    // Three levels hold at most 3^3 - 1 = 26 entries with pages of two and 4^3 - 1 = 63 with pages
    // of three, fewer than the shapes with such pages have.
    if (shape.pageSize <= 3) {
        EXPECT_GE(layout.depth, 4) << "small pages should give a deep tree";
    }

    const std::vector<fx::KeyEntry> expected = sortedEntries(ix.entries);
    EXPECT_EQ(eng.KeyEntryCount(fb, 1), shape.keys);
    // Both walks are compared with the same ascending list, so walkBackward has to hand back its
    // entries turned round.
    EXPECT_EQ(walkForward(eng, fb, 1), expected);
    EXPECT_EQ(walkBackward(eng, fb, 1), expected);

    for (size_t i = 0; i < expected.size(); ++i) {
        const fx::KeyEntry& e = expected[i];
        // No entry has reference -1, so a search that left ref untouched would fail the comparison
        // below.
        int32_t ref = -1;
        eng.FindExactKey(fb, 1, ref, key(e.key));
        ASSERT_ISAM_OK(eng);
        // The first entry of the key (lowest reference among duplicates).
        size_t first = i;
        while (first > 0 && expected[first - 1].key == e.key)
            --first;
        EXPECT_EQ(ref, expected[first].ref);

        // A key just above this one finds the next distinct key.
        IsamKeyStr k = key(e.key + "!");
        // The "!" makes the key longer, so "K00004!" lies above "K00004" but below "K00006". Its
        // seven characters still fit the key length of 8.
        eng.FindKeyAtLeast(fb, 1, ref, k);
        size_t next = i;
        // The scan goes past the remaining duplicates of the key as well, since the search must
        // land on the next different key.
        while (next < expected.size() && expected[next].key <= e.key + "!")
            ++next;
        if (next < expected.size()) {
            EXPECT_ISAM_OK(eng);
            EXPECT_EQ(str(k), expected[next].key);
            EXPECT_EQ(ref, expected[next].ref);
        } else {
            EXPECT_ISAM_ERROR(eng, ErrNoKeyAtLeast);
        }

        // Searching the exact entry and stepping on from it.
        int32_t withRef = e.ref;
        IsamKeyStr exact = key(e.key);
        // Direction 0 accepts only this very pair. It also sets the place the next step starts
        // from, and that step overwrites both withRef and exact with the entry it reaches.
        eng.FindKeyWithRef(fb, 1, withRef, 0, exact);
        ASSERT_ISAM_OK(eng);
        eng.NextKeyOf(fb, 1, withRef, exact);
        if (i + 1 < expected.size()) {
            EXPECT_ISAM_OK(eng);
            EXPECT_EQ((fx::KeyEntry{str(exact), withRef}), expected[i + 1]);
        } else {
            EXPECT_ISAM_ERROR(eng, ErrNoLarger);
        }
    }
    int32_t ref = 0;
    // An odd number is never among the keys, so this search has to fail in every shape.
    eng.FindExactKey(fb, 1, ref, key("K00001"));
    EXPECT_ISAM_ERROR(eng, ErrNoMatch);
}

INSTANTIATE_TEST_SUITE_P(Shapes, FixtureTrees,
                         ::testing::Values(TreeShape{2, false, 200, false, 0}, TreeShape{3, false, 500, true, 3},
                                           TreeShape{4, true, 300, true, 0}, TreeShape{5, false, 257, false, 2},
                                           TreeShape{62, false, 5000, true, 4}, TreeShape{62, true, 400, false, 0},
                                           TreeShape{7, false, 1, false, 0}),
                         [](const auto& info) {
                             // GoogleTest needs names that are unique and made of letters, digits
                             // and underscores, such as page62_5000 and page62dups_400.
                             return "page" + std::to_string(info.param.pageSize) + (info.param.dups ? "dups" : "")
                                 + "_" + std::to_string(info.param.keys);
                         });

TEST_F(Keys, DuplicatesOrderByReference)
{
    eng.CreateFileblock(path("d"), 24, 1, indexes({{5, true}}));
    Fileblock fb = openFb("d");
    eng.InsertKey(fb, 1, 7, key("ab"));
    eng.InsertKey(fb, 1, 3, key("ab"));
    // Inserted last but expected first: "a" is a prefix of "ab", and the key decides before the
    // reference does.
    eng.InsertKey(fb, 1, 9, key("a"));
    ASSERT_ISAM_OK(eng);
    EXPECT_EQ(walkForward(eng, fb, 1), (std::vector<fx::KeyEntry>{{"a", 9}, {"ab", 3}, {"ab", 7}}));
    int32_t ref = 0;
    eng.FindExactKey(fb, 1, ref, key("ab"));
    EXPECT_ISAM_OK(eng);
    EXPECT_EQ(ref, 3);
    // The same pair twice is a duplicate; the same key with another reference is not.
    eng.InsertKey(fb, 1, 7, key("ab"));
    EXPECT_ISAM_ERROR(eng, ErrDuplicate);
    // Removing names the pair.
    eng.RemoveKey(fb, 1, 5, key("ab"));
    EXPECT_ISAM_ERROR(eng, ErrKeyToDelete);
    eng.RemoveKey(fb, 1, 3, key("ab"));
    EXPECT_ISAM_OK(eng);
    // With reference 3 gone, the lowest one left under the key is 7.
    eng.FindExactKey(fb, 1, ref, key("ab"));
    EXPECT_EQ(ref, 7);
}

// Without duplicates the key alone names an entry. A second insert of "ab" is refused even with
// another reference, and a removal succeeds with a reference that was never stored.
TEST_F(Keys, UniqueIndexIdentifiesEntriesByKey)
{
    eng.CreateFileblock(path("u"), 24, 1, indexes({{5, false}}));
    Fileblock fb = openFb("u");
    eng.InsertKey(fb, 1, 7, key("ab"));
    eng.InsertKey(fb, 1, 8, key("ab"));
    EXPECT_ISAM_ERROR(eng, ErrDuplicate);
    EXPECT_EQ(eng.KeyEntryCount(fb, 1), 1);
    // The reference given to the removal does not matter.
    eng.RemoveKey(fb, 1, 99, key("ab"));
    EXPECT_ISAM_OK(eng);
    EXPECT_EQ(eng.KeyEntryCount(fb, 1), 0);
}

TEST_F(Keys, StepsPastTheEndsRestartFromTheOtherEnd)
{
    fx::IndexFixture ix;
    ix.keyLen = 6;
    ix.pageSize = 3;
    for (int i = 1; i <= 20; ++i)
        ix.entries.push_back({keyOf(i), i});
    Fileblock fb = fixtureFb(QStringLiteral("s"), ix);
    ASSERT_ISAM_OK(eng);
    int32_t ref = 20;
    IsamKeyStr k = key(keyOf(20));
    eng.FindExactKey(fb, 1, ref, k);
    // The step past the last entry fails, and the next step in the same direction starts over at
    // the first one. The same holds backwards: from 1 the step fails, then the next gives 20.
    eng.NextKeyOf(fb, 1, ref, k);
    EXPECT_ISAM_ERROR(eng, ErrNoLarger);
    eng.NextKeyOf(fb, 1, ref, k);
    EXPECT_ISAM_OK(eng);
    EXPECT_EQ(ref, 1);
    eng.PrevKeyOf(fb, 1, ref, k);
    EXPECT_ISAM_ERROR(eng, ErrNoSmaller);
    eng.PrevKeyOf(fb, 1, ref, k);
    EXPECT_ISAM_OK(eng);
    EXPECT_EQ(ref, 20);
    // Back and forth from the middle.
    k = key(keyOf(10));
    eng.FindExactKey(fb, 1, ref, k);
    // One step back and two forward from 10 go through 9 and 10 to 11, so turning round neither
    // skips nor repeats an entry.
    eng.PrevKeyOf(fb, 1, ref, k);
    EXPECT_EQ(ref, 9);
    eng.NextKeyOf(fb, 1, ref, k);
    eng.NextKeyOf(fb, 1, ref, k);
    EXPECT_EQ(ref, 11);
    EXPECT_EQ(str(k), keyOf(11));
}

TEST_F(Keys, SteppingFromAnEntryThatWasRemoved)
{
    fx::IndexFixture ix;
    ix.keyLen = 6;
    ix.pageSize = 4;
    ix.allowDups = true;
    for (int i = 1; i <= 40; ++i)
        ix.entries.push_back({keyOf(i), i});
    Fileblock fb = fixtureFb(QStringLiteral("r"), ix);
    ASSERT_ISAM_OK(eng);
    int32_t ref = 0;
    IsamKeyStr k = key(keyOf(17));
    eng.FindExactKey(fb, 1, ref, k);
    ASSERT_EQ(ref, 17);
    // Another part of the program removes the entry the caller stands on.
    eng.RemoveKey(fb, 1, 17, key(keyOf(17)));
    ASSERT_ISAM_OK(eng);
    // The entry at 17 no longer exists, so the step has to find its place from the key and
    // reference the caller still holds. The next larger entry is 18.
    eng.NextKeyOf(fb, 1, ref, k);
    EXPECT_ISAM_OK(eng);
    EXPECT_EQ(ref, 18);

    // The step above moved ref and k to 18, so they are put back to 17. With 18 removed too, the
    // caller stands in a gap between 16 and 19, and stepping back must give 16.
    ref = 17;
    k = key(keyOf(17));
    eng.RemoveKey(fb, 1, 18, key(keyOf(18)));
    eng.PrevKeyOf(fb, 1, ref, k);
    EXPECT_ISAM_OK(eng);
    EXPECT_EQ(ref, 16);
}

TEST_F(Keys, FindKeyWithRefDirections)
{
    fx::IndexFixture ix;
    ix.keyLen = 4;
    ix.pageSize = 3;
    ix.allowDups = true;
    ix.entries = {{"b", 2}, {"b", 4}, {"d", 1}, {"f", 3}};
    Fileblock fb = fixtureFb(QStringLiteral("w"), ix);
    struct Case {
        const char* key;
        int32_t ref;
        // 0 asks for the exact pair, 1 falls to the nearest entry above when the pair is absent,
        // and -1 to the nearest below.
        int direction;
        int32_t error;
        const char* gotKey;
        int32_t gotRef;
    };
    // The pair ("b", 3) lies between the stored ("b", 2) and ("b", 4), so it fails with 0, gives 4
    // with 1 and 2 with -1. For "c", which has no entry, the neighbours are ("d", 1) and ("b", 4).
    const Case cases[] = {
        {"b", 4, 0, 0, "b", 4},      {"b", 3, 0, ErrNoKeyRef, "", 0}, {"b", 3, 1, 0, "b", 4},
        {"b", 3, -1, 0, "b", 2},     {"c", 0, 1, 0, "d", 1},          {"c", 0, -1, 0, "b", 4},
        {"a", 0, -1, ErrNoSmaller, "", 0}, {"g", 0, 1, ErrNoLarger, "", 0},
    };
    for (const Case& c : cases) {
        int32_t ref = c.ref;
        IsamKeyStr k = key(c.key);
        eng.FindKeyWithRef(fb, 1, ref, c.direction, k);
        // An error of 0 means the search should succeed. The expected key and reference are
        // compared only then.
        if (c.error) {
            EXPECT_ISAM_ERROR(eng, c.error) << c.key << " " << c.ref << " " << c.direction;
        } else {
            EXPECT_ISAM_OK(eng) << c.key << " " << c.ref << " " << c.direction;
            EXPECT_EQ(str(k), c.gotKey);
            EXPECT_EQ(ref, c.gotRef);
        }
    }
    // From "before the first entry not below c" the next step finds d.
    int32_t ref = 0;
    IsamKeyStr k = key("c");
    // This lands on ("b", 4) and leaves the path there, which is why the step that follows gives
    // "d".
    eng.FindKeyWithRef(fb, 1, ref, -1, k);
    eng.NextKeyOf(fb, 1, ref, k);
    EXPECT_EQ(str(k), "d");
    // Nothing below "a": the empty path starts at the first entry.
    k = key("a");
    eng.FindKeyWithRef(fb, 1, ref, -1, k);
    eng.NextKeyOf(fb, 1, ref, k);
    EXPECT_EQ(str(k), "b");
    EXPECT_EQ(ref, 2);
}

TEST_F(Keys, KeyLengthLimits)
{
    // Two indexes show two different limits: the general cut at 60 characters on the first, and
    // the refusal of a key above the index's own length of 4 on the second.
    eng.CreateFileblock(path("l"), 24, 2, indexes({{60, false}, {4, false}}));
    Fileblock fb = openFb("l");
    const std::string sixty(60, 'x');
    eng.InsertKey(fb, 1, 1, key(sixty));
    EXPECT_ISAM_OK(eng);
    // Longer keys are cut to 60 before use: this one is the same entry.
    eng.InsertKey(fb, 1, 2, key(sixty + "yz"));
    EXPECT_ISAM_ERROR(eng, ErrDuplicate);
    int32_t ref = 0;
    eng.FindExactKey(fb, 1, ref, key(sixty + "q"));
    EXPECT_ISAM_OK(eng);
    EXPECT_EQ(ref, 1);
    // Fifty-nine characters are a prefix of the stored sixty, hence smaller, so the search for a
    // key at least as large finds the stored one.
    IsamKeyStr k = key(std::string(59, 'x'));
    eng.FindKeyAtLeast(fb, 1, ref, k);
    EXPECT_EQ(str(k), sixty);
    // Longer than the index's key length.
    eng.InsertKey(fb, 2, 1, key("abcde"));
    EXPECT_ISAM_ERROR(eng, ErrKeyTooLong);
    eng.InsertKey(fb, 2, 1, key("abcd"));
    EXPECT_ISAM_OK(eng);
    // Bytes compare unsigned.
    eng.InsertKey(fb, 2, 2, key("\xA5"));
    eng.InsertKey(fb, 2, 3, key("z"));
    // The string is built from a count and a character because a literal would end at the zero
    // byte and give an empty key. Compared as signed chars, "\xA5" would come before this key
    // instead of last.
    eng.InsertKey(fb, 2, 4, key(std::string(1, '\0')));
    EXPECT_EQ(walkForward(eng, fb, 2),
              (std::vector<fx::KeyEntry>{{std::string(1, '\0'), 4}, {"abcd", 1}, {"z", 3}, {"\xA5", 2}}));
}

TEST_F(Keys, RemovingTheLastEntryEmptiesTheIndex)
{
    eng.CreateFileblock(path("e"), 24, 1, indexes({{6, false}}));
    Fileblock fb = openFb("e");
    for (int i = 0; i < 100; ++i)
        eng.InsertKey(fb, 1, i + 1, key(keyOf(i)));
    for (int i = 0; i < 100; ++i) {
        eng.RemoveKey(fb, 1, i + 1, key(keyOf(i)));
        ASSERT_ISAM_OK(eng);
    }
    EXPECT_EQ(eng.KeyEntryCount(fb, 1), 0);
    int32_t ref = 0;
    IsamKeyStr k;
    // The reset makes the next step start from the beginning instead of from an earlier position.
    // In an empty index that step finds nothing larger.
    eng.ResetKeyPath(fb, 1);
    eng.NextKeyOf(fb, 1, ref, k);
    EXPECT_ISAM_ERROR(eng, ErrNoLarger);
    // The report is read from the file itself, not through the engine, so changes have to be
    // written out first.
    eng.FlushFileblock(fb);
    const fx::IndexReport rep = fx::readIndex(fx::readFile(file("e.IX")), 1, 1);
    EXPECT_EQ(rep.problem, "");
    EXPECT_EQ(rep.root, 0);
    EXPECT_EQ(rep.usedKeys, 0);
    EXPECT_EQ(rep.numberFree, rep.numRec) << "every page went to the free chain";
    // More than one page shows that the hundred keys did split pages. With a single page the check
    // of the free chain would prove little.
    EXPECT_GT(rep.numRec, 1);

    // Freed pages are taken again before the file grows.
    const int32_t pages = rep.numRec;
    // The same keys in the same order need as many pages as before, so an unchanged page count
    // shows that the freed ones were used.
    for (int i = 0; i < 100; ++i)
        eng.InsertKey(fb, 1, i + 1, key(keyOf(i)));
    eng.FlushFileblock(fb);
    const fx::IndexReport again = fx::readIndex(fx::readFile(file("e.IX")), 1, 1);
    EXPECT_EQ(again.problem, "");
    EXPECT_EQ(again.numRec, pages);
}

TEST_F(Keys, SplitOfAnOddPageKeepsEveryEntry)
{
    for (const int pageSize : {3, 5, 7}) {
        fx::IndexFixture ix;
        ix.keyLen = 6;
        ix.pageSize = pageSize;
        for (int i = 0; i < pageSize; ++i)
            ix.entries.push_back({keyOf(i * 2), i + 1});
        const QString name = QStringLiteral("odd%1").arg(pageSize);
        Fileblock fb = fixtureFb(name, ix);
        ASSERT_ISAM_OK(eng);
        // The only page is full, so this insert must split it. With three entries the keys 0, 2, 4
        // become 0, 2, 3, 4: one goes up to the new root and three are left for two leaves, which
        // cannot share them evenly. Hence the depth of 2 below.
        eng.InsertKey(fb, 1, 99, key(keyOf(3)));
        ASSERT_ISAM_OK(eng);
        std::vector<fx::KeyEntry> expected = ix.entries;
        expected.push_back({keyOf(3), 99});
        expected = sortedEntries(expected);
        EXPECT_EQ(walkForward(eng, fb, 1), expected) << pageSize;
        eng.CloseFileblock(fb);
        const fx::IndexReport rep = fx::readIndex(fx::readFile(file(name + ".IX")), 1, 1);
        EXPECT_EQ(rep.problem, "") << pageSize;
        EXPECT_EQ(rep.entries, expected);
        EXPECT_EQ(rep.depth, 2);
    }
}

TEST_F(Keys, TreeAtTheHeightLimitRefusesToGrow)
{
    // Full pages of two entries, eight levels: 3^8 - 1 entries.
    fx::IndexFixture ix;
    ix.keyLen = 6;
    ix.pageSize = 2;
    // Keys start at 2, so that key 1 is still free and sorts before all the others.
    for (int i = 0; i < 6560; ++i)
        ix.entries.push_back({keyOf(i * 2 + 2), i + 1});
    fx::IndexLayout layout;
    Fileblock fb = fixtureFb(QStringLiteral("tall"), ix, &layout);
    ASSERT_ISAM_OK(eng);
    ASSERT_EQ(layout.depth, 8);
    // Every page on the way down is full, so the split would pass up through the root and need a
    // ninth level. The insert must be refused, and the count below shows that it added nothing.
    eng.InsertKey(fb, 1, 7000, key(keyOf(1)));
    EXPECT_ISAM_ERROR(eng, ErrPageBuffer);
    EXPECT_EQ(eng.KeyEntryCount(fb, 1), 6560);
    // Removing makes room again.
    eng.RemoveKey(fb, 1, 1, key(keyOf(2)));
    ASSERT_ISAM_OK(eng);
    // Key 2 was in the leftmost leaf, where key 1 belongs, so the insert now fits without a split.
    // One entry out and one in bring the count back to 6560.
    eng.InsertKey(fb, 1, 7000, key(keyOf(1)));
    EXPECT_ISAM_OK(eng);
    eng.CloseFileblock(fb);
    const fx::IndexReport rep = fx::readIndex(fx::readFile(file("tall.IX")), 1, 1);
    EXPECT_EQ(rep.problem, "");
    EXPECT_EQ(rep.usedKeys, 6560);
}

// Random inserts and removals checked against a plain model, through page sizes that make
// every kind of split, balance, borrow and merge happen, with a small page pool.
struct Churn {
    int pageSize;
    bool dups;
    bool fromFixture;
    uint32_t seed;
};

void PrintTo(const Churn& c, std::ostream* os)
{
    *os << "page size " << c.pageSize << (c.dups ? ", duplicates" : "") << (c.fromFixture ? ", from a fixture" : "")
        << ", seed " << c.seed;
}

class ChurnTest : public Keys, public ::testing::WithParamInterface<Churn> {
protected:
    int pagesToStart() const override { return 8; }
};

TEST_P(ChurnTest, EveryKeyStaysFindableInOrder)
{
    const Churn c = GetParam();
    std::mt19937 rng(c.seed);
    const int keyLen = 5;
    // Only one of the two models is filled in a run: the set of pairs with duplicates, the map
    // from key to reference without. Both iterate in the engine's order, so their contents compare
    // directly with a walk.
    std::set<std::pair<std::string, int32_t>> model; // (key, ref); unique: ref per key
    std::map<std::string, int32_t> unique;
    auto randomKey = [&]() {
        // Lengths from 1 to 5 are equally likely and there are six letters, so one key in five is
        // one of only six single-character keys. That makes repeated keys frequent. Two of the
        // letters are above 0x7F and test unsigned comparison.
        std::string s(size_t(1 + rng() % keyLen), ' ');
        for (char& ch : s)
            ch = char("AbZ\x80\xF0q"[rng() % 6]);
        return s;
    };
    auto add = [&](const std::string& k, int32_t r) {
        if (c.dups)
            model.insert({k, r});
        else
            unique[k] = r;
    };
    auto entries = [&]() {
        std::vector<fx::KeyEntry> v;
        if (c.dups)
            for (const auto& [k, r] : model)
                v.push_back({k, r});
        else
            for (const auto& [k, r] : unique)
                v.push_back({k, r});
        return v;
    };
    auto size = [&]() { return c.dups ? model.size() : unique.size(); };

    Fileblock fb;
    if (c.fromFixture) {
        fx::IndexFixture ix;
        ix.keyLen = keyLen;
        ix.pageSize = c.pageSize;
        ix.allowDups = c.dups;
        ix.freePages = 2;
        ix.scramblePages = true;
        for (int32_t r = 1; r <= 120; ++r) {
            const std::string k = randomKey();
            // A unique index cannot hold the key twice, so a repeat is dropped together with its
            // reference. The fixture may thus have fewer than 120 entries.
            if (!c.dups && unique.count(k))
                continue;
            add(k, r);
        }
        ix.entries = entries();
        fb = fixtureFb(QStringLiteral("c"), ix);
    } else {
        IsamIndDescr iid{};
        iid[0] = {uint8_t(keyLen), c.dups};
        eng.CreateFileblock(path("c"), 24, 1, iid);
        fb = openFb("c");
    }
    ASSERT_ISAM_OK(eng);

    // Small pages stay below the height limit with this many entries.
    const size_t cap = c.pageSize == 2 ? 200 : 600;
    // Starts above the fixture's references 1 to 120, so new references do not meet those.
    int32_t nextRef = 1000;
    for (int op = 0; op < 3000; ++op) {
        // Below 20 entries it always inserts and at the cap it always removes. In between, 55 of
        // 100 operations insert, so the tree tends to grow while removals keep coming.
        const bool insert = size() < 20 || (size() < cap && rng() % 100 < 55);
        if (insert) {
            const std::string k = randomKey();
            // With duplicates, about a quarter of the inserts take the first entry's reference
            // plus one instead of a fresh number. References then repeat under different keys, and
            // sometimes a whole pair does.
            const int32_t r = c.dups && rng() % 4 == 0 && !model.empty() ? model.begin()->second + 1 : nextRef++;
            // Must be worked out before the insert, since add changes the model. A refused insert
            // leaves the model as it was.
            const bool exists = c.dups ? model.count({k, r}) > 0 : unique.count(k) > 0;
            eng.InsertKey(fb, 1, r, key(k));
            if (exists) {
                ASSERT_EQ(eng.IsamErrorNo(), ErrDuplicate);
            } else {
                ASSERT_ISAM_OK(eng) << "insert " << op;
                add(k, r);
            }
        } else {
            const std::vector<fx::KeyEntry> all = entries();
            const fx::KeyEntry victim = all[rng() % all.size()];
            eng.RemoveKey(fb, 1, victim.ref, key(victim.key));
            ASSERT_ISAM_OK(eng) << "remove " << op;
            if (c.dups)
                model.erase({victim.key, victim.ref});
            else
                unique.erase(victim.key);
            // Removing the same entry again has to fail, which shows that the first call really
            // took it out and left no second copy.
            eng.RemoveKey(fb, 1, victim.ref, key(victim.key));
            ASSERT_EQ(eng.IsamErrorNo(), ErrKeyToDelete);
        }
        // True at operations 499, 999 and so on to 2999. The tree is then compared twice, through
        // the engine and, after the flush, from the file.
        if (op % 500 == 499) {
            ASSERT_EQ(walkForward(eng, fb, 1), entries()) << "after " << op;
            ASSERT_EQ(eng.KeyEntryCount(fb, 1), int32_t(size()));
            eng.FlushFileblock(fb);
            ASSERT_ISAM_OK(eng);
            const fx::IndexReport rep = fx::readIndex(fx::readFile(file("c.IX")), 1, 1);
            ASSERT_EQ(rep.problem, "") << "after " << op;
            ASSERT_EQ(rep.entries, entries());
        }
    }
    const std::vector<fx::KeyEntry> expected = entries();
    EXPECT_EQ(walkBackward(eng, fb, 1), expected);
    for (const fx::KeyEntry& e : expected) {
        int32_t ref = e.ref;
        IsamKeyStr k = key(e.key);
        eng.FindKeyWithRef(fb, 1, ref, 0, k);
        ASSERT_ISAM_OK(eng);
        ASSERT_EQ(ref, e.ref);
    }
    // Closing and opening again makes the last walk depend on what was stored in the files, not on
    // the state of the earlier fileblock.
    eng.CloseFileblock(fb);
    ASSERT_ISAM_OK(eng);
    const fx::IndexReport rep = fx::readIndex(fx::readFile(file("c.IX")), 1, 1);
    EXPECT_EQ(rep.problem, "");
    EXPECT_EQ(rep.entries, expected);
    fb = openFb("c");
    EXPECT_EQ(walkForward(eng, fb, 1), expected);
}

INSTANTIATE_TEST_SUITE_P(PageSizes, ChurnTest,
                         ::testing::Values(Churn{2, false, false, 1}, Churn{3, true, false, 2},
                                           Churn{4, false, true, 3}, Churn{5, true, true, 4},
                                           Churn{7, false, false, 5}, Churn{62, true, false, 6},
                                           Churn{62, false, true, 7}),
                         [](const auto& info) {
                             return "page" + std::to_string(info.param.pageSize) + (info.param.dups ? "dups" : "")
                                 + (info.param.fromFixture ? "fixture" : "new");
                         });

TEST_F(Keys, ApproximatePositionsFollowTheKeyOrder)
{
    fx::IndexFixture ix;
    ix.keyLen = 6;
    for (int i = 0; i < 2000; ++i)
        ix.entries.push_back({keyOf(i), i + 1});
    Fileblock fb = fixtureFb(QStringLiteral("a"), ix);
    ASSERT_ISAM_OK(eng);
    // The scale equals the number of entries, so a position can be compared directly with the
    // entry's number i.
    const uint16_t scale = 2000;
    int previous = -1;
    for (int i = 0; i < 2000; i += 7) {
        uint16_t pos = 0;
        eng.ApproxKeyPosition(fb, 1, pos, i + 1, key(keyOf(i)), scale);
        ASSERT_ISAM_OK(eng);
        // Positions are estimates: they may be off by up to 120 of 2000 but must never go down as
        // the keys go up.
        EXPECT_GE(int(pos), previous) << i;
        EXPECT_LE(pos, scale);
        EXPECT_NEAR(pos, i, 120) << i;
        previous = pos;
    }
    for (int relPos = 0; relPos <= scale; relPos += 50) {
        int32_t ref = 0;
        IsamKeyStr k;
        eng.KeyAtApproxPosition(fb, 1, uint16_t(relPos), scale, ref, k);
        ASSERT_ISAM_OK(eng);
        // A call may succeed and leave ref at 0, which names no entry, so there is nothing to
        // compare.
        if (ref == 0)
            continue;
        EXPECT_EQ(str(k), keyOf(ref - 1));
        EXPECT_NEAR(ref - 1, relPos, 120) << relPos;
        // The path stands on the answer.
        const int32_t at = ref;
        // Entry 2000 is the last and has no successor, so the step is checked only for those
        // before it.
        eng.NextKeyOf(fb, 1, ref, k);
        if (at < 2000) {
            EXPECT_EQ(ref, at + 1);
        }
    }
    uint16_t pos = 0;
    int32_t ref = 0;
    IsamKeyStr k;
    // A scale of 0 is refused in both directions, and so is a position beyond its scale, such as
    // 11 of 10.
    eng.ApproxKeyPosition(fb, 1, pos, 1, key(keyOf(0)), 0);
    EXPECT_ISAM_ERROR(eng, ErrApproxPos);
    eng.KeyAtApproxPosition(fb, 1, 0, 0, ref, k);
    EXPECT_ISAM_ERROR(eng, ErrApproxAt);
    eng.KeyAtApproxPosition(fb, 1, 11, 10, ref, k);
    EXPECT_ISAM_ERROR(eng, ErrApproxAt);

    eng.CreateFileblock(path("empty"), 24, 1, indexes({{6, false}}));
    Fileblock empty = openFb("empty");
    // The arguments are valid here, so the errors come from the index being empty, and each of the
    // two calls has its own number for that.
    eng.ApproxKeyPosition(empty, 1, pos, 1, key("x"), 10);
    EXPECT_ISAM_ERROR(eng, ErrIndexEmptyPos);
    eng.KeyAtApproxPosition(empty, 1, 1, 10, ref, k);
    EXPECT_ISAM_ERROR(eng, ErrIndexEmptyAt);
}

// A free chain whose links were damaged so that they name pages of the tree. Taking such a
// page would empty a live page while every insert reports success; the first insert must
// fail with the consistency error and leave both files as they were.
struct FreeLinkDamage {
    // Becomes part of the test's name, so it may hold only characters GoogleTest accepts there.
    const char* name;
    // Patches the index file; slot is the page length (one index), root the root page.
    void (*patch)(fx::Bytes& ix, int32_t slot, int32_t root, const std::vector<int32_t>& freeChain);
    bool damaged;
};

void PrintTo(const FreeLinkDamage& c, std::ostream* os)
{
    *os << c.name;
}

class FreeLinks : public Keys, public ::testing::WithParamInterface<FreeLinkDamage> {};

namespace {

// Goes down the left child links to the leftmost leaf, where the link is 0. The link is read 2
// bytes into the page. The tree must still be sound, because a loop in it would never end.
int32_t leafUnder(const fx::Bytes& ix, int32_t slot, int32_t page)
{
    for (;;) {
        const int32_t left = fx::le32(ix.data() + size_t(page) * size_t(slot) + 2);
        if (left == 0)
            return page;
        page = left;
    }
}

}

TEST_P(FreeLinks, InsertTakesOnlyFreePages)
{
    const FreeLinkDamage c = GetParam();
    fx::IndexFixture ix;
    ix.keyLen = 6;
    ix.pageSize = 4;
    ix.freePages = 2;
    for (int i = 0; i < 40; ++i)
        ix.entries.push_back({keyOf(i * 2), i + 1});
    fx::IndexLayout layout;
    Fileblock written = fixtureFb(QStringLiteral("f"), ix, &layout);
    ASSERT_ISAM_OK(eng);
    // The file is changed behind the engine's back below, so the fileblock has to be closed first
    // and opened again afterwards.
    eng.CloseFileblock(written);

    // Pages 1..n of the tree come first; the free chain is the last two pages.
    const int32_t slot = 6 + 4 * (6 + 9);
    fx::Bytes bytes = fx::readFile(file("f.IX"));
    // The first four bytes of the file name the first free page, and the first four bytes of a
    // free page name the next. The slot is 6 + 4 * 15 = 66 bytes, so page p starts at p * 66.
    const std::vector<int32_t> chain{fx::le32(bytes.data()), fx::le32(bytes.data() + size_t(fx::le32(bytes.data())) * slot)};
    // The patches write into these two pages. If they were not the free ones, the damage would hit
    // something else and the cases would test the wrong thing.
    ASSERT_EQ(chain[0], layout.pages - 1);
    ASSERT_EQ(chain[1], layout.pages);
    c.patch(bytes, slot, layout.root, chain);
    fx::writeFile(file("f.IX"), bytes);
    const fx::Bytes data = fx::readFile(file("f.DAT"));

    Fileblock fb = openFb(QStringLiteral("f"));
    ASSERT_ISAM_OK(eng);
    // Enough keys to split pages several times over.
    for (int i = 0; i < 30; ++i) {
        // Odd numbers fall between the even keys already stored, so the new entries, from 1 to 59,
        // spread over many leaves.
        eng.InsertKey(fb, 1, 100 + i, key(keyOf(i * 2 + 1)));
        // On a damaged chain each of the thirty inserts must fail, not just the first. Status and
        // number are compared as one pair, so a failure message shows both.
        if (c.damaged)
            ASSERT_EQ(std::make_pair(eng.IsamStatusOK(), eng.IsamErrorNo()), std::make_pair(false, int32_t(ErrConsistency)))
                << "insert " << i;
        else
            ASSERT_ISAM_OK(eng) << "insert " << i;
    }
    eng.CloseFileblock(fb);
    ASSERT_ISAM_OK(eng);

    const fx::IndexReport rep = fx::readIndex(fx::readFile(file("f.IX")), 1, 1);
    if (c.damaged) {
        // The files are compared byte for byte, the index with its patched form: a refused insert
        // may neither change a page nor repair the chain. The tree must still give all its
        // entries.
        EXPECT_EQ(fx::readFile(file("f.IX")), bytes);
        EXPECT_EQ(fx::readFile(file("f.DAT")), data);
        EXPECT_EQ(rep.entries, sortedEntries(ix.entries));
    } else {
        EXPECT_EQ(rep.problem, "");
        // The 40 entries of the fixture and the 30 inserted ones.
        EXPECT_EQ(rep.usedKeys, 70);
    }
}

// Before the check, a leaf of two to four entries named as free gave the link 2..4 (its
// count, then a zero left child), inside the bounds, so it was taken and emptied.
INSTANTIATE_TEST_SUITE_P(
    Keys, FreeLinks,
    ::testing::Values(
        FreeLinkDamage{"sound", [](fx::Bytes&, int32_t, int32_t, const std::vector<int32_t>&) {}, false},
        FreeLinkDamage{"FirstFreeAtTheRoot",
                       [](fx::Bytes& b, int32_t, int32_t root, const std::vector<int32_t>&) { fx::put32(b.data(), root); },
                       true},
        FreeLinkDamage{"FirstFreeAtALeaf",
                       [](fx::Bytes& b, int32_t slot, int32_t root, const std::vector<int32_t>&) {
                           // The very first page to be taken would be the leftmost leaf, which
                           // holds live entries.
                           fx::put32(b.data(), leafUnder(b, slot, root));
                       },
                       true},
        FreeLinkDamage{"LinkToALeaf",
                       [](fx::Bytes& b, int32_t slot, int32_t root, const std::vector<int32_t>& chain) {
                           // Here the first free page is genuine and only its link is wrong, so
                           // looking at the head of the chain alone would not show the damage.
                           fx::put32(b.data() + size_t(chain[0]) * size_t(slot), leafUnder(b, slot, root));
                       },
                       true},
        FreeLinkDamage{"LinkToTheRoot",
                       [](fx::Bytes& b, int32_t slot, int32_t root, const std::vector<int32_t>& chain) {
                           // The damage sits at the end of the chain, behind two genuine free
                           // pages.
                           fx::put32(b.data() + size_t(chain[1]) * size_t(slot), root);
                       },
                       true},
        FreeLinkDamage{"ChainInALoop",
                       [](fx::Bytes& b, int32_t slot, int32_t, const std::vector<int32_t>& chain) {
                           // Both pages are truly free, but the second leads back to the first, so
                           // the chain has no end although each page in it looks right.
                           fx::put32(b.data() + size_t(chain[1]) * size_t(slot), chain[0]);
                       },
                       true}),
    [](const auto& info) { return std::string(info.param.name); });
