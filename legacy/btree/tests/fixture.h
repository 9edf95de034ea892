#pragma once
// Writes record files from a plain description and reads index files back on its own. It
// shares no code with the engine, so that the engine's reader and writer are checked
// against bytes they did not make.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fx {

using Bytes = std::vector<uint8_t>;

struct KeyEntry {
    std::string key;
    int32_t ref = 0;
    bool operator==(const KeyEntry&) const = default;
};

struct IndexFixture {
    int keyLen = 10;
    bool allowDups = false;
    // Entries per page when the tree is built; small sizes give deep trees.
    int pageSize = 62;
    // Entries put on each page while building (at most pageSize); 0 fills pages.
    int fill = 0;
    // Header values written instead of the true ones (to make damaged or odd headers).
    std::optional<uint16_t> storedPageSize;
    std::optional<int32_t> storedPageBytes;
    std::optional<int32_t> storedUsedKeys;
    std::vector<KeyEntry> entries; // any order
    int freePages = 0;             // pages in the free chain besides the tree
    bool scramblePages = false;    // page numbers not in building order
};

struct DataFixture {
    int32_t recLen = 32;
    std::vector<Bytes> records;   // slots 1..n; each cut or zero-padded to recLen
    std::vector<int32_t> deleted; // slots chained as deleted, first = FirstFree
    uint8_t unclosed = 0;
    std::optional<uint32_t> storedNumKeys; // the LongInt at offset 16 as written
};

struct FileblockFixture {
    DataFixture data;
    std::vector<IndexFixture> indexes;
};

// Pages of one index as the writer laid them out.
struct IndexLayout {
    int32_t root = 0;
    int32_t pages = 0; // highest page number in use (tree and free chain)
    int depth = 0;
};

Bytes buildDataFile(const DataFixture& data, int numKeys);
Bytes buildIndexFile(const std::vector<IndexFixture>& indexes, std::vector<IndexLayout>* layouts = nullptr);
void writeFile(const std::string& path, const Bytes& bytes);
Bytes readFile(const std::string& path);
void writeFileblock(const std::string& dataPath, const std::string& indexPath, const FileblockFixture& fb,
                    std::vector<IndexLayout>* layouts = nullptr);

// A record of n bytes with recognisable content.
Bytes pattern(size_t n, uint8_t seed);
// A live fixed-length record: a zero LongInt and then text.
Bytes liveRecord(int32_t recLen, const std::string& text);

// Variable-length records laid out in sections of sectionLen bytes. Reorganised order puts
// each record's continuation sections right behind its head; added order is what adding
// records one by one to an empty file gives (continuations written last section first).
enum class VarOrder { Reorganised, Added };
struct VarLayout {
    std::vector<Bytes> records;
    std::vector<int32_t> heads;
};
VarLayout varSections(int32_t sectionLen, const std::vector<Bytes>& records, VarOrder order);

// Reads index k (1-based) of an index file and checks it as a B-tree: order, equal leaf
// depth, page fill, UsedKeys, a free chain of NumberFree pages, and no page both in the
// tree and free or lost.
struct IndexReport {
    std::string problem; // empty when the index is sound
    std::vector<KeyEntry> entries;
    int depth = 0;
    int32_t root = 0;
    int32_t usedKeys = 0;
    int32_t numRec = 0;
    int32_t numberFree = 0;
};
IndexReport readIndex(const Bytes& indexFile, int numKeys, int k);

// Data header fields.
struct DataHeader {
    int32_t firstFree = 0;
    int32_t numberFree = 0;
    int32_t numRec = 0;
    int32_t recLen = 0;
    int32_t numKeys = 0;
    uint8_t unclosed = 0;
};
DataHeader readDataHeader(const Bytes& dataFile);

int32_t le32(const uint8_t* p);
void put32(uint8_t* p, int32_t v);

}
