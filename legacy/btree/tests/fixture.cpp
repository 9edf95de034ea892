/*
 * Builds data and index files byte by byte, without calling the engine, and reads such files back
 * from memory to check them. Both kinds are made of equal slots with slot 0 holding the headers,
 * so record or page n starts at n times the slot length; numbers are little-endian. An index is
 * sorted, packed into pages level by level, numbered, and only then written out, since links
 * between pages need the final numbers. The reader shares the builder's entry order but takes the
 * layout from the stored headers, and reports the first problem it meets.
 */
#include "fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <stdexcept>

namespace fx {

int32_t le32(const uint8_t* p)
{
    // Each byte is widened to unsigned before it is shifted, so a top byte of 128 or more does not
    // run into the sign bit of an int.
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

void put32(uint8_t* p, int32_t v)
{
    // Going through uint32_t keeps the shifts defined for negative values: -1, the end of a free
    // chain, becomes four bytes of 255.
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(uint32_t(v) >> (8 * i));
}

static void put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

static uint16_t le16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

// Gives the same bytes for the same n and seed. The i * 7 part repeats after 256 bytes, so i >> 8
// shifts every further block by one and a block read from the wrong place shows.
Bytes pattern(size_t n, uint8_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(seed * 31 + i * 7 + (i >> 8));
    return b;
}

// Leaves the first four bytes zero, where a deleted slot carries its link, and cuts the text to
// what fits behind them. recLen must be at least 4, or the room for the text wraps to a huge size.
Bytes liveRecord(int32_t recLen, const std::string& text)
{
    Bytes b(size_t(recLen), 0);
    std::memcpy(b.data() + 4, text.data(), std::min(text.size(), size_t(recLen - 4)));
    return b;
}

// The header takes up slot 0, so recLen has to be at least 21 for its last byte to fit. Records
// longer than recLen are cut, shorter ones are filled with zeros.
Bytes buildDataFile(const DataFixture& data, int numKeys)
{
    const size_t len = size_t(data.recLen);
    Bytes file(len * (data.records.size() + 1), 0);
    for (size_t i = 0; i < data.records.size(); ++i) {
        const Bytes& s = data.records[i];
        std::memcpy(file.data() + (i + 1) * len, s.data(), std::min(s.size(), len));
    }
    // data.deleted lists slot numbers from 1 in chain order. With {3, 1} the header points to 3,
    // slot 3 holds 1 and slot 1 holds -1. This runs after the records are copied, because the link
    // overwrites their first four bytes.
    for (size_t i = 0; i < data.deleted.size(); ++i) {
        const int32_t next = i + 1 < data.deleted.size() ? data.deleted[i + 1] : -1;
        put32(file.data() + size_t(data.deleted[i]) * len, next);
    }
    uint8_t* h = file.data();
    put32(h, data.deleted.empty() ? -1 : data.deleted.front());
    put32(h + 4, int32_t(data.deleted.size()));
    put32(h + 8, int32_t(data.records.size()));
    put32(h + 12, data.recLen);
    // A stored value given by the fixture replaces the real number of keys, which lets a test
    // write a header that disagrees with its index file.
    put32(h + 16, int32_t(data.storedNumKeys.value_or(uint32_t(numKeys))));
    h[20] = data.unclosed;
    return file;
}

namespace {

// While the tree is built, child is a position in building order, counted from 1; 0 means no page.
// It becomes a page number only when the file is written.
struct Item {
    std::string key;
    int32_t ref = 0;
    int32_t child = 0; // page right of the entry
};

struct BuiltPage {
    int32_t leftChild = 0;
    std::vector<Item> items;
};

// Orders keys by unsigned bytes, a prefix before the longer key. Equal keys are ordered by ref
// only with dups; without dups neither is less, which is how readIndex notices a duplicate.
bool lessEntry(const KeyEntry& a, const KeyEntry& b, bool dups)
{
    const int c = std::memcmp(a.key.data(), b.key.data(), std::min(a.key.size(), b.key.size()));
    if (c != 0)
        return c < 0;
    if (a.key.size() != b.key.size())
        return a.key.size() < b.key.size();
    return dups && a.ref < b.ref;
}

// Builds one level from items (each carrying the page right of it) and returns the page
// that holds the level above, recursing until one page remains: the root.
int32_t buildLevel(std::vector<BuiltPage>& pages, const std::vector<Item>& items, int32_t firstChild,
                   int pageSize, int fill, int& depth)
{
    ++depth;
    // The limit here is pageSize and not fill, so a level that fits on one page becomes the root
    // even when fill is smaller.
    if (int(items.size()) <= pageSize) {
        pages.push_back({firstChild, items});
        return int32_t(pages.size());
    }
    const int perPage = fill > 0 ? fill : pageSize;
    const size_t n = items.size();
    // Between two neighbouring pages one entry moves up, so n entries on count pages leave n -
    // (count - 1) for the pages themselves. Rounded up, count is (n + 1) / (perPage + 1): 10
    // entries at 4 per page give 3 pages, 8 entries to spread and 2 that move up.
    const size_t count = (n + 1 + size_t(perPage)) / size_t(perPage + 1);
    const size_t onPages = n - (count - 1);
    std::vector<Item> up;
    size_t at = 0;
    int32_t left = firstChild;
    for (size_t j = 0; j < count; ++j) {
        // The remainder goes to the first pages, one entry each, so page sizes differ by at most
        // one: 8 entries on 3 pages are laid out as 3, 3 and 2.
        const size_t take = onPages / count + (j < onPages % count ? 1 : 0);
        BuiltPage page;
        page.leftChild = left;
        page.items.assign(items.begin() + long(at), items.begin() + long(at + take));
        at += take;
        pages.push_back(page);
        const auto pageNo = int32_t(pages.size());
        // The entry that moved up before this page gets the page as its right child; until now it
        // still carried its child from the level below.
        if (j > 0)
            up.back().child = pageNo;
        if (j + 1 < count) {
            // The page below and right of the separator becomes the left child of the next page,
            // as its keys lie between the separator and that page's first entry. It has to be
            // saved before the separator's child is replaced.
            Item sep = items[at++];
            left = sep.child;
            up.push_back(sep);
        }
    }
    // The first page of this level stands left of the first entry above.
    const int32_t firstPage = int32_t(pages.size() - count + 1);
    return buildLevel(pages, up, firstPage, pageSize, fill, depth);
}

}

// Every slot holds one page of each index side by side, and slot 0 their headers in the same
// places. Layouts, when asked for, are appended in index order and not cleared first.
Bytes buildIndexFile(const std::vector<IndexFixture>& indexes, std::vector<IndexLayout>* layouts)
{
    struct Built {
        std::vector<BuiltPage> pages;
        std::vector<int32_t> number; // building order -> page number
        std::vector<int32_t> freeChain;
        int32_t root = 0;
        int32_t numRec = 0;
        int depth = 0;
        int32_t pageBytes = 0;
    };
    std::vector<Built> built(indexes.size());
    size_t slotBytes = 0;
    for (size_t k = 0; k < indexes.size(); ++k) {
        const IndexFixture& ix = indexes[k];
        Built& b = built[k];
        b.pageBytes = 6 + ix.pageSize * (ix.keyLen + 9);
        slotBytes += size_t(ix.storedPageBytes.value_or(b.pageBytes));
        // Entries may come in any order; sorting a copy leaves the fixture as it was. The stable
        // sort keeps equal keys of an index without dups in the order given.
        std::vector<KeyEntry> sorted = ix.entries;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [&](const KeyEntry& a, const KeyEntry& c) { return lessEntry(a, c, ix.allowDups); });
        std::vector<Item> items;
        for (const KeyEntry& e : sorted)
            items.push_back({e.key, e.ref, 0});
        int32_t rootIndex = 0;
        if (!items.empty())
            rootIndex = buildLevel(b.pages, items, 0, ix.pageSize, ix.fill, b.depth);
        // Free pages count towards the total, so the numbers 1 to total are split between tree
        // pages and free chain with none left over, which readIndex checks.
        const auto total = int32_t(b.pages.size()) + ix.freePages;
        std::vector<int32_t> numbers(static_cast<size_t>(total));
        std::iota(numbers.begin(), numbers.end(), 1);
        if (ix.scramblePages) {
            // The seed depends only on the page total and the index position, so a fixture gets
            // the same scrambled numbers on every run.
            std::mt19937 rng(uint32_t(total * 7 + int(k)));
            std::shuffle(numbers.begin(), numbers.end(), rng);
        }
        b.number.assign(numbers.begin(), numbers.begin() + long(b.pages.size()));
        b.freeChain.assign(numbers.begin() + long(b.pages.size()), numbers.end());
        // Building positions start at 1, hence the - 1; an index without entries has no page and
        // keeps root 0.
        b.root = rootIndex ? b.number[size_t(rootIndex - 1)] : 0;
        b.numRec = total;
        if (layouts)
            layouts->push_back({b.root, total, b.depth});
    }
    // The index with the most pages decides the length of the file. In the other indexes the areas
    // of the extra slots stay zero and lie beyond their own numRec.
    int32_t records = 0;
    for (const Built& b : built)
        records = std::max(records, b.numRec);
    Bytes file(slotBytes * size_t(records + 1), 0);

    size_t area = 0;
    for (size_t k = 0; k < indexes.size(); ++k) {
        const IndexFixture& ix = indexes[k];
        const Built& b = built[k];
        auto mapPage = [&](int32_t building) { return building ? b.number[size_t(building - 1)] : 0; };
        uint8_t* h = file.data() + area;
        put32(h, b.freeChain.empty() ? -1 : b.freeChain.front());
        put32(h + 4, int32_t(b.freeChain.size()));
        put32(h + 8, b.numRec);
        // The stored values can be overridden one by one to describe a damaged header. An
        // overridden page length also moves the areas behind it, so that adding up the stored
        // lengths still leads to the next header.
        put32(h + 12, ix.storedPageBytes.value_or(b.pageBytes));
        put32(h + 16, b.root);
        h[20] = ix.allowDups ? 1 : 0;
        put32(h + 21, ix.storedUsedKeys.value_or(int32_t(ix.entries.size())));
        put16(h + 25, ix.storedPageSize.value_or(uint16_t(ix.pageSize)));
        for (size_t i = 0; i < b.pages.size(); ++i) {
            const BuiltPage& page = b.pages[i];
            uint8_t* p = file.data() + size_t(b.number[i]) * slotBytes + area;
            put16(p, uint16_t(page.items.size()));
            put32(p + 2, mapPage(page.leftChild));
            uint8_t* e = p + 6;
            for (const Item& it : page.items) {
                put32(e, it.ref);
                put32(e + 4, mapPage(it.child));
                e[8] = uint8_t(it.key.size());
                std::memcpy(e + 9, it.key.data(), it.key.size());
                e += ix.keyLen + 9;
            }
        }
        // The link to the next free page goes into the first four bytes of the page, where a used
        // page has its count and the start of its left child; -1 ends the chain.
        for (size_t i = 0; i < b.freeChain.size(); ++i) {
            const int32_t next = i + 1 < b.freeChain.size() ? b.freeChain[i + 1] : -1;
            put32(file.data() + size_t(b.freeChain[i]) * slotBytes + area, next);
        }
        area += size_t(ix.storedPageBytes.value_or(b.pageBytes));
    }
    return file;
}

void writeFile(const std::string& path, const Bytes& bytes)
{
    // A new file rather than a truncated one: some file systems sync a file that was
    // truncated and written again, which would make the sweeps slow.
    std::remove(path.c_str());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened gives the same result as an empty one: no bytes.
Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Without indexes no index file is written, an existing one at indexPath stays, and layouts is
// left untouched.
void writeFileblock(const std::string& dataPath, const std::string& indexPath, const FileblockFixture& fb,
                    std::vector<IndexLayout>* layouts)
{
    writeFile(dataPath, buildDataFile(fb.data, int(fb.indexes.size())));
    if (!fb.indexes.empty())
        writeFile(indexPath, buildIndexFile(fb.indexes, layouts));
}

// Cuts each record into sections of s bytes that end in a 2-byte length and a 4-byte link to the
// next section, 0 for none. Continuations also start with a byte 1, so they hold one byte less.
// Section numbers assume the result is stored from slot 1 on. s must be above 7, or a continuation
// has no room and the cutting never ends.
VarLayout varSections(int32_t s, const std::vector<Bytes>& records, VarOrder order)
{
    VarLayout out;
    const size_t headRoom = size_t(s - 6);
    const size_t contRoom = size_t(s - 7);
    for (const Bytes& r : records) {
        const auto head = int32_t(out.records.size() + 1);
        out.heads.push_back(head);
        const size_t inHead = std::min(r.size(), headRoom);
        std::vector<Bytes> conts;
        for (size_t at = inHead; at < r.size(); at += contRoom) {
            const size_t n = std::min(contRoom, r.size() - at);
            Bytes c(size_t(s), 0);
            c[0] = 1;
            std::memcpy(c.data() + 1, r.data() + at, n);
            put16(c.data() + s - 6, uint16_t(n));
            conts.push_back(c);
        }
        // Slot numbers of continuation i (0 = first after the head).
        std::vector<int32_t> where(conts.size());
        // Reorganised order puts continuations in rising slots behind the head; otherwise they
        // stand in reverse. With s = 20 a record of 30 bytes splits into 14, 13 and 3; for head 1
        // the continuations go to slots 2 and 3, or to 3 and 2.
        for (size_t i = 0; i < conts.size(); ++i)
            where[i] = order == VarOrder::Reorganised ? head + 1 + int32_t(i)
                                                      : head + int32_t(conts.size() - i);
        Bytes h(size_t(s), 0);
        if (inHead > 0)
            std::memcpy(h.data(), r.data(), inHead);
        put16(h.data() + s - 6, uint16_t(inHead));
        put32(h.data() + s - 4, conts.empty() ? 0 : where[0]);
        for (size_t i = 0; i < conts.size(); ++i)
            put32(conts[i].data() + s - 4, i + 1 < conts.size() ? where[i + 1] : 0);
        out.records.push_back(h);
        // The sections were cut in reading order, so they are moved to their slots before being
        // appended; slot head + 1 is position 0.
        std::vector<Bytes> placed(conts.size());
        for (size_t i = 0; i < conts.size(); ++i)
            placed[size_t(where[i] - head - 1)] = conts[i];
        out.records.insert(out.records.end(), placed.begin(), placed.end());
    }
    return out;
}

// Fewer than 21 bytes cannot hold the header, and the result then keeps its default values.
DataHeader readDataHeader(const Bytes& f)
{
    DataHeader h;
    if (f.size() < 21)
        return h;
    h.firstFree = le32(f.data());
    h.numberFree = le32(f.data() + 4);
    h.numRec = le32(f.data() + 8);
    h.recLen = le32(f.data() + 12);
    h.numKeys = le32(f.data() + 16);
    h.unclosed = f[20];
    return h;
}

// Checks the whole of index k, counted from 1 to numKeys. On a problem the report comes back with
// what was gathered so far, so its entries may be incomplete.
IndexReport readIndex(const Bytes& f, int numKeys, int k)
{
    IndexReport rep;
    auto fail = [&](const std::string& why) {
        rep.problem = why;
        return rep;
    };
    // Header places: each index's area starts after the page lengths of those before it.
    size_t area = 0;
    size_t slotBytes = 0;
    std::vector<size_t> areas;
    std::vector<int32_t> lengths;
    for (int i = 0; i < numKeys; ++i) {
        if (area + 28 > f.size())
            return fail("header beyond the file");
        areas.push_back(area);
        const int32_t pb = le32(f.data() + area + 12);
        lengths.push_back(pb);
        area += size_t(pb);
    }
    slotBytes = area;
    const uint8_t* h = f.data() + areas[size_t(k - 1)];
    const int32_t firstFree = le32(h);
    rep.numberFree = le32(h + 4);
    rep.numRec = le32(h + 8);
    const int32_t pageBytes = le32(h + 12);
    rep.root = le32(h + 16);
    const bool dups = h[20] != 0;
    rep.usedKeys = le32(h + 21);
    int pageSize = le16(h + 25);
    // The stored size 0 stands for 62 entries. The key length is not stored but follows from the
    // page length: 1184 bytes with 62 entries give 1178 / 62 - 9 = 10.
    if (pageSize == 0)
        pageSize = 62;
    const int keyLen = (pageBytes - 6) / pageSize - 9;
    const int entryBytes = keyLen + 9;
    const size_t base = areas[size_t(k - 1)];
    // Makes sure that every page up to numRec lies within the bytes, which the walk and the free
    // chain rely on when they check page numbers only against numRec.
    if (f.size() < slotBytes * size_t(rep.numRec + 1))
        return fail("file shorter than its pages");

    std::set<int32_t> seen;
    int leafDepth = -1;
    std::optional<KeyEntry> last;
    std::string problem;
    // Depth-first walk in key order.
    auto walk = [&](auto&& self, int32_t pageNo, int depth, bool isRoot) -> void {
        if (!problem.empty())
            return;
        // A page seen twice means a loop or two parents. The depth limit also bounds the recursion
        // on a damaged tree.
        if (pageNo < 1 || pageNo > rep.numRec || !seen.insert(pageNo).second || depth > 8) {
            problem = "bad page reference " + std::to_string(pageNo);
            return;
        }
        const uint8_t* p = f.data() + size_t(pageNo) * slotBytes + base;
        const int count = le16(p);
        const int32_t left = le32(p + 2);
        // Every page but the root must be at least half full, rounded down: with a pageSize of 5,
        // two entries are enough. An empty root is refused, because an empty index has root 0.
        if (count > pageSize || (!isRoot && count < pageSize / 2) || (isRoot && count == 0)) {
            problem = "page " + std::to_string(pageNo) + " holds " + std::to_string(count);
            return;
        }
        if (left == 0) {
            // The first leaf reached, the leftmost, sets the depth that every other leaf must
            // match.
            if (leafDepth < 0)
                leafDepth = depth;
            if (leafDepth != depth) {
                problem = "leaves at different depths";
                return;
            }
        }
        if (left != 0)
            self(self, left, depth + 1, false);
        for (int i = 0; i < count && problem.empty(); ++i) {
            const uint8_t* e = p + 6 + i * entryBytes;
            KeyEntry entry{std::string(reinterpret_cast<const char*>(e + 9), e[8]), le32(e)};
            if (e[8] > keyLen) {
                problem = "key longer than the index allows";
                return;
            }
            // Comparing with the last entry across page borders also proves that separators stand
            // between their subtrees. Equal entries fail too, as neither is less than the other.
            if (last && !lessEntry(*last, entry, dups)) {
                problem = "entries out of order at " + entry.key;
                return;
            }
            last = entry;
            rep.entries.push_back(entry);
            const int32_t child = le32(e + 4);
            // A page is a leaf or an inner page as a whole: its left child and the children of all
            // its entries are either all 0 or all set.
            if ((child == 0) != (left == 0)) {
                problem = "leaf and inner entries mixed";
                return;
            }
            if (child != 0)
                self(self, child, depth + 1, false);
        }
    };
    if (rep.root != 0)
        walk(walk, rep.root, 1, true);
    if (!problem.empty())
        return fail(problem);
    // For an index without pages this stays -1, while the builder's layout gives depth 0.
    rep.depth = leafDepth;
    if (int32_t(rep.entries.size()) != rep.usedKeys)
        return fail("UsedKeys " + std::to_string(rep.usedKeys) + " but " + std::to_string(rep.entries.size())
                    + " entries");
    int32_t chain = 0;
    // The chain shares the seen set with the tree, so a page both in use and free is reported, and
    // a chain that loops ends at its first repeated page.
    for (int32_t page = firstFree; page != -1; ++chain) {
        if (page < 1 || page > rep.numRec || !seen.insert(page).second)
            return fail("free chain reaches page " + std::to_string(page));
        page = le32(f.data() + size_t(page) * slotBytes + base);
    }
    if (chain != rep.numberFree)
        return fail("NumberFree " + std::to_string(rep.numberFree) + " but a chain of " + std::to_string(chain));
    // Tree and chain together must have reached each page from 1 to numRec once; a smaller set
    // means pages that neither of them holds.
    if (int32_t(seen.size()) != rep.numRec)
        return fail("pages lost: " + std::to_string(rep.numRec - int32_t(seen.size())));
    (void)lengths;
    return rep;
}

}
