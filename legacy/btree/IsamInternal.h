#pragma once
// Engine internals shared by the engine's own source files; callers use IsamEngine.h.
#include "IsamEngine.h"
#include "IsamFile.h"

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <unordered_map>
#include <vector>

namespace isam {

// Little-endian fields of the on-disk layouts.
inline int32_t getI32(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
inline uint16_t getU16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}
inline void putI32(uint8_t* p, int32_t v)
{
    const auto u = uint32_t(v);
    p[0] = uint8_t(u);
    p[1] = uint8_t(u >> 8);
    p[2] = uint8_t(u >> 16);
    p[3] = uint8_t(u >> 24);
}
inline void putU16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

constexpr int DataHeaderBytes = 21;
constexpr int IndexHeaderBytes = 28;
constexpr int PageHeadBytes = 6;

// One index entry held unpacked; key[0] is the length byte.
struct Entry {
    int32_t ref = 0;
    int32_t child = 0;
    uint8_t key[1 + MaxKeyLen] = {};
};

// A page in memory: entries e[0..count-1] stand for entries 1..Count of the file.
struct Page {
    int count = 0;
    int32_t leftChild = 0;
    Entry e[MaxPageSize];

    bool isLeaf() const { return leftChild == 0; }
    int32_t childAt(int i) const { return i == 0 ? leftChild : e[i - 1].child; }
};

struct PathStep {
    int32_t page = 0;
    int pos = 0;
};

struct IndexDesc {
    // Header fields.
    int32_t firstFree = -1;
    int32_t numberFree = 0;
    int32_t numRec = 0;
    int32_t pageBytes = 0;
    int32_t root = 0;
    bool allowDups = false;
    int32_t usedKeys = 0;
    int pageSize = MaxPageSize;
    // Derived and in-memory state.
    int keyLen = 0;
    int64_t areaOffset = 0;
    bool headerChanged = false;
    bool seqAllowed = true;
    PathStep path[MaxHeight];
    int pathLen = 0;
    bool pathValid = true;
    // The free chain was found apart from the tree once since the open.
    bool freeChainChecked = false;
};

struct DataDesc {
    int32_t firstFree = -1;
    int32_t numberFree = 0;
    int32_t numRec = 0;
    int32_t recLen = 0;
    int numKeys = 0;
};

// Sharing state of a fileblock opened with Net under network locking.
struct NetState {
    bool present = false;  // network locking in use
    bool stations = false; // a station number is held (not AllReadOnly)
    bool locked = false;   // the write lock
    bool readLocked = false;
    bool markAll = false;  // every header counts as changed at the next lock
    int slotBytes = 1;
    int64_t slotArea = 0;  // (M + 1) * slotBytes
    int station = 0;
    int maxStation = 0;
    // Header values when the write lock was taken, to find what changed under it.
    DataDesc dataAtLock;
    std::vector<IndexDesc> idxAtLock;
};

// The save-mode journal of the operation under way on a fileblock. The images of what the
// operation changes go into the dialog file, behind byte 0, before the files are written.
struct SaveJournal {
    bool active = false;
    bool touched = false;   // something was written (journal or files) in this operation
    bool unflushed = false; // records appended since the dialog file was last flushed
    int64_t end = 1;        // where the next record goes
    // Pages journaled, or taken, in this operation: (index, page).
    std::set<std::pair<int, int32_t>> pages;
    std::vector<uint8_t> headers; // headers journaled, [0] the data file's
    // Slots and pages taken from a free chain in this operation with the link each held,
    // [0] the data file's, [k] index k's.
    std::vector<std::vector<std::pair<int32_t, int32_t>>> taken;
    bool indexWritten = false;
    // Descriptors as the operation found them.
    DataDesc data;
    std::vector<IndexDesc> idx;
    int32_t numSlots = 0;
};

struct FileblockRec {
    Fileblock handle = Fileblock::None;
    IsamFile dat;
    IsamFile ix;
    IsamFile dia;
    QString dataName;
    QString indexName;
    QString diaName;
    int numKeys = 0;
    int64_t slotBytes = 0;
    int32_t numSlots = 0;
    DataDesc data;
    std::vector<IndexDesc> idx; // idx[k] for k = 1..numKeys
    bool modified = false;
    bool readOnly = false;
    bool allReadOnly = false;
    bool saveMode = false;
    bool net = false;
    NetState ns;
    SaveJournal jr;
};

struct PageBuffer {
    FileblockRec* owner = nullptr;
    int keyNr = 0;
    int32_t pageNo = 0;
    bool changed = false;
    int pins = 0;
    PageBuffer* newer = nullptr;
    PageBuffer* older = nullptr;
    Page page;
};

struct PageKey {
    const FileblockRec* owner;
    int keyNr;
    int32_t pageNo;
    bool operator==(const PageKey&) const = default;
};

struct PageKeyHash {
    size_t operator()(const PageKey& k) const noexcept
    {
        return std::hash<const void*>()(k.owner) ^ (size_t(k.keyNr) * 0x9E3779B97F4A7C15ull)
            ^ (size_t(uint32_t(k.pageNo)) << 7);
    }
};

// Keeps a buffer in the pool while an operation works on it.
class PagePin {
public:
    PagePin() = default;
    explicit PagePin(PageBuffer* b) : m_buf(b)
    {
        if (m_buf)
            ++m_buf->pins;
    }
    PagePin(PagePin&& o) noexcept : m_buf(o.m_buf) { o.m_buf = nullptr; }
    PagePin& operator=(PagePin&& o) noexcept
    {
        if (this != &o) {
            release();
            m_buf = o.m_buf;
            o.m_buf = nullptr;
        }
        return *this;
    }
    PagePin(const PagePin&) = delete;
    PagePin& operator=(const PagePin&) = delete;
    ~PagePin() { release(); }

    explicit operator bool() const { return m_buf != nullptr; }
    Page& page() const { return m_buf->page; }
    Page* operator->() const { return &m_buf->page; }
    int32_t pageNo() const { return m_buf->pageNo; }
    void setChanged() const { m_buf->changed = true; }
    PageBuffer* buffer() const { return m_buf; }

private:
    void release()
    {
        if (m_buf)
            --m_buf->pins;
        m_buf = nullptr;
    }
    PageBuffer* m_buf = nullptr;
};

// A searched key with its reference, the key in the length-prefixed form of the entries.
struct SearchKey {
    uint8_t key[1 + MaxKeyLen] = {};
    int32_t ref = 0;
};

struct IsamEngine::Impl {
    IsamStatusRec st;
    bool started = false;
    uint8_t netType = 0;

    // Page pool: buffers in a list ordered by last use (newest first) and a map to find them.
    std::vector<std::unique_ptr<PageBuffer>> buffers;
    PageBuffer* newest = nullptr;
    PageBuffer* oldest = nullptr;
    std::unordered_map<PageKey, PageBuffer*, PageKeyHash> pageMap;

    std::vector<std::unique_ptr<FileblockRec>> open;
    uint32_t lastHandle = 0;

    std::vector<uint8_t> varBuf;

    // Byte-range locks held, per file descriptor, with use counts.
    struct HeldRange {
        int64_t start = 0;
        int64_t len = 0;
        int count = 0;
    };
    std::map<int, std::vector<HeldRange>> held;
    std::function<int64_t()> clockNow;
    std::function<void(int)> clockSleep;
    std::mt19937 rng{std::random_device{}()};

    // Locks a range of f, trying again every 64 ms until waitMs have passed.
    bool lockCounted(IsamFile& f, int64_t pos, int64_t len, int waitMs);
    bool unlockCounted(IsamFile& f, int64_t pos, int64_t len);
    void releaseAllLocks(IsamFile& f);

    // Network protocol.
    bool netOpen(FileblockRec* fb, bool dialogExisted);
    bool netLock(FileblockRec* fb);
    bool netUnlock(FileblockRec* fb);
    bool netReadLock(FileblockRec* fb);
    void netReadUnlock(FileblockRec* fb);
    void netClose(FileblockRec* fb);
    bool reloadChanged(FileblockRec* fb, const std::vector<uint8_t>& bits);
    bool publish(FileblockRec* fb, const std::vector<uint8_t>& changeSet, bool allBits);
    bool readDataHeaderInto(FileblockRec* fb);
    bool readIndexHeaderInto(FileblockRec* fb, int k);
    void dropIndexPages(FileblockRec* fb, int k);

    // For the inner operations that answer 1, 0 or -1: fails with err and answers -1.
    int failed(int32_t err)
    {
        st.fail(err);
        return -1;
    }

    // Entry checks shared by the public operations; each resets the status first.
    bool enter();
    FileblockRec* enterFb(Fileblock h);
    FileblockRec* enterIndex(Fileblock h, int keyNr);
    FileblockRec* find(Fileblock h) const;
    bool checkWritable(FileblockRec* fb);
    bool markChanged(FileblockRec* fb);

    // Headers.
    bool writeDataHeader(FileblockRec* fb, uint8_t unclosed);
    bool writeIndexHeader(FileblockRec* fb, int k);

    // Pool.
    void linkNewest(PageBuffer* b);
    void unlink(PageBuffer* b);
    void touch(PageBuffer* b);
    void detach(PageBuffer* b);
    PageBuffer* takeBuffer();
    bool writePage(PageBuffer* b);
    PagePin getPage(FileblockRec* fb, int k, int32_t pageNo);
    PagePin allocPage(FileblockRec* fb, int k);
    bool checkFreeChain(FileblockRec* fb, int k);
    bool freePage(FileblockRec* fb, int k, int32_t pageNo);
    bool writeChangedPages(FileblockRec* fb, bool detachAfter);
    void dropPages(FileblockRec* fb);
    void freeBuffers();

    // Fileblocks.
    bool closeFileblock(FileblockRec* fb);

    // Save mode: a changing operation runs between saveBegin and saveEnd; on failure the
    // files are put back from the journal and the operation reports failCode.
    void saveBegin(FileblockRec* fb);
    bool saveEnd(FileblockRec* fb, bool ok, int32_t failCode);
    bool journalAppend(FileblockRec* fb, const uint8_t* rec, int64_t len);
    bool journalHeader(FileblockRec* fb, int k);
    bool journalPage(FileblockRec* fb, int k, int32_t pageNo);
    bool journalTake(FileblockRec* fb, int k, int32_t taken, int32_t link);
    void journalFresh(FileblockRec* fb, int k, int32_t pageNo);
    bool beforeWrite(FileblockRec* fb);
    bool emptyJournal(FileblockRec* fb);
    bool repairFromJournal(FileblockRec* fb);
    bool readDialogHead(FileblockRec* fb, uint8_t head[3]);

    // Keys.
    int treeSearch(FileblockRec* fb, int k, const SearchKey& s, int32_t& ref);
    bool nextStep(FileblockRec* fb, int k, int32_t& ref, IsamKeyStr& key);
    bool prevStep(FileblockRec* fb, int k, int32_t& ref, IsamKeyStr& key);
    bool pathEntry(FileblockRec* fb, int k, int32_t& ref, IsamKeyStr& key);
    int insertKey(FileblockRec* fb, int k, const SearchKey& s);
    int removeKey(FileblockRec* fb, int k, const SearchKey& s);
    bool repairUnderflow(FileblockRec* fb, int k, int32_t parentNo, int ci, PagePin& p);

    // Records.
    bool takeDataSlot(FileblockRec* fb, int32_t& ref);
    bool addRecord(FileblockRec* fb, int32_t& ref, const void* source);
    bool deleteRecord(FileblockRec* fb, int32_t ref);
    bool writeRecord(FileblockRec* fb, int32_t ref, const void* source);
    bool readRecord(FileblockRec* fb, int32_t ref, void* dest);
    bool ensureVarBuffer(int32_t size);
    bool readSection(FileblockRec* fb, int32_t ref, bool head, int& count, int32_t& next);
    bool collectChain(FileblockRec* fb, int32_t ref, std::vector<int32_t>& sections, int64_t* length);
    bool writeChain(FileblockRec* fb, const uint8_t* data, int64_t n, int32_t& first);
    void readVar(Fileblock h, int32_t ref, void* dest, uint16_t& len, int capacity);
};

// Entry and exit of a public operation on a shared fileblock: a changing call needs the write
// lock (10398); a reading call without any lock holds the station's read lock for its run.
// On failure fb is set to null with the status set.
class NetScope {
public:
    enum Kind { Read, Write };
    NetScope(IsamEngine::Impl& d, FileblockRec*& fb, Kind kind);
    ~NetScope();
    NetScope(const NetScope&) = delete;
    NetScope& operator=(const NetScope&) = delete;

private:
    IsamEngine::Impl& m_d;
    FileblockRec* m_fb = nullptr;
    bool m_temp = false;
};

// File names of a fileblock.
struct FileNames {
    QString data;
    QString index;
    QString dialog;
};
QString forceExtension(const QString& part, const QString& ext);
FileNames fileNames(const QString& name, const FileExtensions& ext);

// Helpers of the key code.
void toSearchKey(const IsamKeyStr& key, int32_t ref, SearchKey& s);
IsamKeyStr entryKey(const Entry& e);
int compareKeys(const uint8_t* a, const uint8_t* b);

}
