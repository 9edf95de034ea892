/*
 * Keeps fileblocks, each a data file with an optional index file and dialog file, and caches index
 * pages in a pool shared by the open fileblocks. Public calls reset the common status through
 * enter(), then work on a record found by its handle; failures are left in that status. Pages are
 * held in buffers on a list from oldest to newest and found through pageMap; changed ones reach
 * the disk when their buffer is reused, or on flush or close. The engine must be started before
 * fileblocks are opened, and a fileblock's marker byte is cleared only after its pages and index
 * headers are written.
 */
#include "IsamInternal.h"

#include <QStringList>

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace isam {

// Forces an extension on one part of a fileblock name: a "." after the last folder
// separator starts an extension that is replaced, else the extension is appended.
QString forceExtension(const QString& part, const QString& ext)
{
    // Both separators count, whichever comes last. In "dir.x/file" the dot at 3 lies before the
    // separator at 5, so the extension is appended; "dir/file.old" loses ".old" first.
    const int sep = std::max(part.lastIndexOf(QLatin1Char('/')), part.lastIndexOf(QLatin1Char('\\')));
    const int dot = part.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > sep ? part.left(dot) : part;
    return base + QLatin1Char('.') + ext;
}

// "data" or "data;index": without ";" both parts are the same.
FileNames fileNames(const QString& name, const FileExtensions& ext)
{
    // Parts after a second ";" are ignored. The dialog file takes its name from the data part, so
    // it stays beside the data file even when the index lies elsewhere.
    const QStringList parts = name.split(QLatin1Char(';'));
    const QString dataPart = parts.value(0);
    const QString indexPart = parts.size() > 1 ? parts.at(1) : dataPart;
    return {forceExtension(dataPart, ext.data), forceExtension(indexPart, ext.index), forceExtension(dataPart, ext.dialog)};
}

// ---------------------------------------------------------------- entry checks

bool IsamEngine::Impl::enter()
{
    // Clears the result of the previous call, so a caller must read the status before making the
    // next one.
    st.reset();
    if (!started)
        return st.fail(ErrInitNotDone);
    return true;
}

// The pointer belongs to the open list and is valid only until closeFileblock() erases the record.
// The status is left alone, so const queries can use it too.
FileblockRec* IsamEngine::Impl::find(Fileblock h) const
{
    if (h == Fileblock::None)
        return nullptr;
    for (const auto& fb : open) {
        if (fb->handle == h)
            return fb.get();
    }
    return nullptr;
}

// Null means the status already holds the reason, either an engine that is not started or an
// unknown handle; callers just return.
FileblockRec* IsamEngine::Impl::enterFb(Fileblock h)
{
    if (!enter())
        return nullptr;
    FileblockRec* fb = find(h);
    if (!fb)
        st.fail(ErrInvalidFileblock);
    return fb;
}

// Key numbers run from 1 to numKeys, as idx has one element more than there are keys. Element 0
// belongs to no key, and a fileblock without keys fails for each number.
FileblockRec* IsamEngine::Impl::enterIndex(Fileblock h, int keyNr)
{
    FileblockRec* fb = enterFb(h);
    if (fb && (keyNr < 1 || keyNr > fb->numKeys)) {
        st.fail(ErrKeyNr);
        return nullptr;
    }
    return fb;
}

bool IsamEngine::Impl::checkWritable(FileblockRec* fb)
{
    if (fb->readOnly)
        return st.fail(ErrReadOnly);
    return true;
}

// To be called before the first change since opening or flushing. Later calls return at once,
// because modified stays set until a flush.
bool IsamEngine::Impl::markChanged(FileblockRec* fb)
{
    if (fb->modified)
        return true;
    // Save mode writes everything through and journals it instead.
    if (fb->saveMode) {
        fb->modified = true;
        return true;
    }
    // The marker goes to disk at once, so that a crash before the next flush shows.
    const uint8_t one = 1;
    // Byte 20 is the same byte that writeDataHeader() fills and OpenFileblock() tests. modified is
    // set only after the write succeeds, so a failed attempt is repeated by the next change.
    if (!fb->dat.writeAt(20, &one, 1, st))
        return false;
    fb->modified = true;
    return true;
}

// ---------------------------------------------------------------- headers

bool IsamEngine::Impl::writeDataHeader(FileblockRec* fb, uint8_t unclosed)
{
    // The counters come from memory and the marker from the caller: 0 declares the files complete,
    // so it may be passed only once pages and index headers are written.
    uint8_t h[DataHeaderBytes];
    putI32(h, fb->data.firstFree);
    putI32(h + 4, fb->data.numberFree);
    putI32(h + 8, fb->data.numRec);
    putI32(h + 12, fb->data.recLen);
    putI32(h + 16, fb->data.numKeys);
    h[20] = unclosed;
    // Number 0 stands for the data header in the journal calls, as keys start at 1. If one of them
    // fails, the header is not written.
    if (fb->jr.active && (!journalHeader(fb, 0) || !beforeWrite(fb)))
        return false;
    return fb->dat.writeAt(0, h, DataHeaderBytes, st);
}

bool IsamEngine::Impl::writeIndexHeader(FileblockRec* fb, int k)
{
    const IndexDesc& x = fb->idx[k];
    // Zeroed first, so that the bytes the fields below don't cover are written as zeros and not as
    // leftover stack contents.
    uint8_t h[IndexHeaderBytes] = {};
    putI32(h, x.firstFree);
    putI32(h + 4, x.numberFree);
    putI32(h + 8, x.numRec);
    putI32(h + 12, x.pageBytes);
    putI32(h + 16, x.root);
    h[20] = x.allowDups ? 1 : 0;
    putI32(h + 21, x.usedKeys);
    putU16(h + 25, uint16_t(x.pageSize));
    if (fb->jr.active && (!journalHeader(fb, k) || !beforeWrite(fb)))
        return false;
    // All index headers lie in slot 0, each at the start of its key's area. headerChanged is
    // cleared only after success, so a failed header is tried again by a later flush or close.
    if (!fb->ix.writeAt(x.areaOffset, h, IndexHeaderBytes, st))
        return false;
    fb->idx[k].headerChanged = false;
    return true;
}

// ---------------------------------------------------------------- page pool

void IsamEngine::Impl::linkNewest(PageBuffer* b)
{
    // The buffer must not be in the list at this point, since its old neighbours would keep
    // pointing to it. In an empty list it becomes both ends.
    b->older = newest;
    b->newer = nullptr;
    if (newest)
        newest->newer = b;
    newest = b;
    if (!oldest)
        oldest = b;
}

// A missing neighbour means the buffer was at that end of the list, so the end pointer moves
// instead. The page in the buffer and its pageMap entry stay as they are.
void IsamEngine::Impl::unlink(PageBuffer* b)
{
    if (b->newer)
        b->newer->older = b->older;
    else
        newest = b->older;
    if (b->older)
        b->older->newer = b->newer;
    else
        oldest = b->newer;
    b->newer = b->older = nullptr;
}

void IsamEngine::Impl::touch(PageBuffer* b)
{
    if (newest == b)
        return;
    unlink(b);
    linkNewest(b);
}

// Frees a buffer from its page without writing it.
void IsamEngine::Impl::detach(PageBuffer* b)
{
    // The map entry goes first, because its key is built from the three fields cleared below. A
    // buffer without an owner has no entry.
    if (b->owner)
        pageMap.erase(PageKey{b->owner, b->keyNr, b->pageNo});
    b->owner = nullptr;
    b->keyNr = 0;
    b->pageNo = 0;
    b->changed = false;
    // Free buffers are taken first.
    unlink(b);
    b->older = nullptr;
    b->newer = oldest;
    if (oldest)
        oldest->older = b;
    oldest = b;
    if (!newest)
        newest = b;
}

// Writes only the entries in use: with a key length of 10 an entry takes 19 bytes, so a page of 3
// entries is 6 + 3 * 19 = 63 bytes. What follows in the page's area stays as it was, and the count
// keeps getPage() from using it.
bool IsamEngine::Impl::writePage(PageBuffer* b)
{
    FileblockRec* fb = b->owner;
    const IndexDesc& x = fb->idx[b->keyNr];
    const Page& p = b->page;
    // Four bytes each for ref and child, one for the length of the key, then keyLen bytes for the
    // key itself.
    const int entryBytes = x.keyLen + 9;
    uint8_t raw[PageHeadBytes + MaxPageSize * (MaxKeyLen + 9)];
    putU16(raw, uint16_t(p.count));
    putI32(raw + 2, p.leftChild);
    uint8_t* q = raw + PageHeadBytes;
    for (int i = 0; i < p.count; ++i, q += entryBytes) {
        putI32(q, p.e[i].ref);
        putI32(q + 4, p.e[i].child);
        std::memcpy(q + 8, p.e[i].key, size_t(x.keyLen) + 1);
    }
    // A slot holds one page of each key, one after the other, and slot 0 holds the headers. So
    // page numbers start at 1 and areaOffset picks the key's part of the slot.
    const int64_t pos = int64_t(b->pageNo) * fb->slotBytes + x.areaOffset;
    // The header goes first: it carries the links of the pages taken from the free chain.
    if (fb->jr.active && (!journalHeader(fb, b->keyNr) || !journalPage(fb, b->keyNr, b->pageNo) || !beforeWrite(fb)))
        return false;
    if (!fb->ix.writeAt(pos, raw, PageHeadBytes + int64_t(p.count) * entryBytes, st))
        return false;
    b->changed = false;
    return true;
}

// The least recently used buffer that no operation holds, written back first when changed.
PageBuffer* IsamEngine::Impl::takeBuffer()
{
    for (PageBuffer* b = oldest; b; b = b->newer) {
        if (b->pins > 0)
            continue;
        // A failed write leaves the buffer owned and marked as changed, so the page is not lost;
        // the caller gets null and the status tells why.
        if (b->owner && b->changed && !writePage(b))
            return nullptr;
        // The buffer now has no owner and sits at the oldest end, where the next call would find
        // it again. The caller has to fill in the owner and touch or pin it before taking another.
        detach(b);
        return b;
    }
    // Every buffer is held: lend one more rather than fail the operation halfway.
    buffers.push_back(std::make_unique<PageBuffer>());
    // The list and pageMap hold plain pointers. They survive growth of the vector because it
    // stores unique_ptr, so only the pointers to the buffers move.
    PageBuffer* b = buffers.back().get();
    linkNewest(b);
    return b;
}

// Returns the page pinned, so takeBuffer() passes over it while the pin lasts. An empty pin means
// failure, with the reason in the status.
PagePin IsamEngine::Impl::getPage(FileblockRec* fb, int k, int32_t pageNo)
{
    IndexDesc& x = fb->idx[k];
    // numRec is the highest page number of this key, free pages included. Checking here also
    // covers child links that callers follow from other pages.
    if (pageNo < 1 || pageNo > x.numRec) {
        st.fail(ErrFileDefect);
        return PagePin();
    }
    const auto it = pageMap.find(PageKey{fb, k, pageNo});
    if (it != pageMap.end()) {
        touch(it->second);
        return PagePin(it->second);
    }
    PageBuffer* b = takeBuffer();
    if (!b)
        return PagePin();

    uint8_t raw[PageHeadBytes + MaxPageSize * (MaxKeyLen + 9)];
    const int64_t pos = int64_t(pageNo) * fb->slotBytes + x.areaOffset;
    // Until all checks below have passed the buffer has no owner and no map entry, so a failed
    // read leaves it free and its half-filled contents can't be found.
    if (!fb->ix.readAt(pos, raw, x.pageBytes, st))
        return PagePin();

    // Everything read from the file is checked before it is used.
    Page& p = b->page;
    const int count = getU16(raw);
    const int32_t left = getI32(raw + 2);
    if (count > x.pageSize || left < 0 || left > x.numRec) {
        st.fail(ErrFileDefect);
        return PagePin();
    }
    const int entryBytes = x.keyLen + 9;
    const uint8_t* q = raw + PageHeadBytes;
    for (int i = 0; i < count; ++i, q += entryBytes) {
        Entry& e = p.e[i];
        e.ref = getI32(q);
        e.child = getI32(q + 4);
        // The links of a page are either all zero, which makes it a leaf, or all set. A mixture is
        // a defect, as are a key longer than keyLen and a child beyond numRec.
        if (q[8] > x.keyLen || e.child < 0 || e.child > x.numRec || (e.child == 0) != (left == 0)) {
            st.fail(ErrFileDefect);
            return PagePin();
        }
        std::memcpy(e.key, q + 8, size_t(x.keyLen) + 1);
    }
    p.count = count;
    p.leftChild = left;

    b->owner = fb;
    b->keyNr = k;
    b->pageNo = pageNo;
    b->changed = false;
    pageMap.emplace(PageKey{fb, k, pageNo}, b);
    touch(b);
    return PagePin(b);
}

// Gives an empty, pinned page marked as changed, taken from the free chain or, when that is empty,
// from the end of the area. The header is changed only in memory here, and headerChanged sees that
// it is written later.
PagePin IsamEngine::Impl::allocPage(FileblockRec* fb, int k)
{
    IndexDesc& x = fb->idx[k];
    int32_t pageNo = 0;
    if (x.firstFree == -1) {
        // At the largest int32_t the addition below would overflow.
        if (x.numRec < 0 || x.numRec == std::numeric_limits<int32_t>::max()) {
            st.fail(ErrConsistency);
            return PagePin();
        }
        pageNo = x.numRec + 1;
        journalFresh(fb, k, pageNo);
        // Slots are shared by the keys, so the file grows only when this key passes the longest
        // one. If another key already has 8 pages, this key's page 6 lies in an existing slot, and
        // zeroing that slot would wipe the other key's page 6.
        if (pageNo > fb->numSlots) {
            if (!beforeWrite(fb) || !fb->ix.writeZeros(int64_t(pageNo) * fb->slotBytes, fb->slotBytes, st))
                return PagePin();
            fb->numSlots = pageNo;
        }
        x.numRec = pageNo;
    } else {
        const int32_t ff = x.firstFree;
        if (ff < 1 || ff > x.numRec) {
            st.fail(ErrConsistency);
            return PagePin();
        }
        uint8_t link[4];
        if (!fb->ix.readAt(int64_t(ff) * fb->slotBytes + x.areaOffset, link, 4, st))
            return PagePin();
        const int32_t next = getI32(link);
        // The first four bytes of a free page name the next one, and -1 ends the chain. Zero, a
        // number beyond numRec or the page itself can't be a link.
        if (next == 0 || next > x.numRec || next < -1 || next == ff) {
            st.fail(ErrConsistency);
            return PagePin();
        }
        // Comes before the change to firstFree, so a failure leaves the chain in memory as it was.
        if (!journalTake(fb, k, ff, next))
            return PagePin();
        x.firstFree = next;
        --x.numberFree;
        pageNo = ff;
    }
    x.headerChanged = true;

    // A damaged chain may name a page that is cached: never hold one page twice.
    PageBuffer* b = nullptr;
    const auto it = pageMap.find(PageKey{fb, k, pageNo});
    if (it != pageMap.end()) {
        b = it->second;
    } else {
        b = takeBuffer();
        if (!b)
            return PagePin();
        b->owner = fb;
        b->keyNr = k;
        b->pageNo = pageNo;
        pageMap.emplace(PageKey{fb, k, pageNo}, b);
    }
    b->page.count = 0;
    b->page.leftChild = 0;
    b->changed = true;
    touch(b);
    return PagePin(b);
}

// The free chain holds no mark of its own beyond the links, so before the first page is
// taken from it, it is followed to its end and held against the pages of the tree: a
// damaged link naming a live page would otherwise have that page emptied and reused.
bool IsamEngine::Impl::checkFreeChain(FileblockRec* fb, int k)
{
    // Runs once per key and opening, since it reads the whole tree. An empty chain returns without
    // setting the flag, so pages freed later are still checked before reuse.
    IndexDesc& x = fb->idx[k];
    if (x.freeChainChecked || x.firstFree == -1)
        return true;
    std::unordered_set<int32_t> freePages;
    for (int32_t pg = x.firstFree; pg != -1;) {
        // insert() fails for a page met before, which stops a chain that runs in a circle. For 5,
        // 3, 5 the third step fails.
        if (pg < 1 || pg > x.numRec || !freePages.insert(pg).second) {
            st.fail(ErrConsistency);
            return false;
        }
        uint8_t link[4];
        if (!fb->ix.readAt(int64_t(pg) * fb->slotBytes + x.areaOffset, link, 4, st))
            return false;
        pg = getI32(link);
    }
    if (x.root != 0) {
        std::unordered_set<int32_t> seen;
        std::vector<int32_t> todo{x.root};
        while (!todo.empty()) {
            const int32_t pg = todo.back();
            todo.pop_back();
            // A page that is also free, or reached from two parents, ends the check. The seen set
            // also keeps the walk from running forever on a tree whose links lead back up.
            if (freePages.count(pg) || !seen.insert(pg).second) {
                st.fail(ErrConsistency);
                return false;
            }
            PagePin p = getPage(fb, k, pg);
            if (!p)
                return false;
            // A page with count entries has count + 1 children, the left child among them, hence
            // the <= in the loop.
            if (!p->isLeaf())
                for (int i = 0; i <= p->count; ++i)
                    todo.push_back(p->childAt(i));
        }
    }
    x.freeChainChecked = true;
    return true;
}

// Puts the page at the head of the free chain: its first four bytes get the old head, then
// firstFree names it. With a chain starting at 3, freeing 7 gives 7, 3 and so on.
bool IsamEngine::Impl::freePage(FileblockRec* fb, int k, int32_t pageNo)
{
    IndexDesc& x = fb->idx[k];
    // The cached copy is dropped unwritten: written back later it would cover the link.
    const auto it = pageMap.find(PageKey{fb, k, pageNo});
    if (it != pageMap.end())
        detach(it->second);
    uint8_t link[4];
    putI32(link, x.firstFree);
    if (fb->jr.active && (!journalHeader(fb, k) || !journalPage(fb, k, pageNo) || !beforeWrite(fb)))
        return false;
    // The link is written before the header in memory changes, so a failed write doesn't leave
    // firstFree pointing to a page without a link.
    if (!fb->ix.writeAt(int64_t(pageNo) * fb->slotBytes + x.areaOffset, link, 4, st))
        return false;
    x.firstFree = pageNo;
    ++x.numberFree;
    x.headerChanged = true;
    return true;
}

bool IsamEngine::Impl::writeChangedPages(FileblockRec* fb, bool detachAfter)
{
    // One failed page doesn't stop the others from being written. With detachAfter set, a page
    // that failed is detached as well and its change is gone, which suits only a fileblock being
    // closed.
    bool good = true;
    for (const auto& b : buffers) {
        if (b->owner != fb)
            continue;
        if (b->changed && !writePage(b.get()))
            good = false;
        if (detachAfter)
            detach(b.get());
    }
    return good;
}

// Needed before a record is destroyed: buffers and map keys hold its address and would outlive it.
void IsamEngine::Impl::dropPages(FileblockRec* fb)
{
    for (const auto& b : buffers) {
        if (b->owner == fb)
            detach(b.get());
    }
}

void IsamEngine::Impl::freeBuffers()
{
    // The map and both ends of the list point into the buffers, so all of them are emptied
    // together. No pin may be held at this point.
    pageMap.clear();
    buffers.clear();
    newest = oldest = nullptr;
}

// ---------------------------------------------------------------- fileblocks

bool IsamEngine::Impl::closeFileblock(FileblockRec* fb)
{
    // Runs while the files are still open and before the record is taken apart.
    netClose(fb);
    bool good = true;
    // Save mode wrote every change through already.
    if (!fb->readOnly && !fb->saveMode && fb->modified) {
        // The order is pages, index headers, data header. The last one clears the marker, and it
        // is skipped after a failure before it, so the next open refuses the files.
        good = writeChangedPages(fb, true);
        for (int k = 1; k <= fb->numKeys; ++k) {
            if (fb->idx[k].headerChanged && !writeIndexHeader(fb, k))
                good = false;
        }
        // A file whose pages could not all be written keeps its Unclosed marker.
        if (good && !writeDataHeader(fb, 0))
            good = false;
    }
    if (fb->dia.isOpen() && !fb->dia.close(st))
        good = false;
    if (fb->ix.isOpen() && !fb->ix.close(st))
        good = false;
    if (fb->dat.isOpen() && !fb->dat.close(st))
        good = false;
    dropPages(fb);
    fb->handle = Fileblock::None;
    // Destroys the record, so fb is dangling from here on. It happens after failures too, which is
    // why the loops that close the front fileblock until none is left come to an end.
    open.erase(std::remove_if(open.begin(), open.end(),
                              [fb](const std::unique_ptr<FileblockRec>& p) { return p.get() == fb; }),
               open.end());
    if (!good)
        return st.fail(ErrNotClosed);
    return true;
}

// ---------------------------------------------------------------- public: engine

IsamEngine::IsamEngine() : d(std::make_unique<Impl>()) {}

// Closes what is still open and so writes pending changes; a failure here can no longer be
// reported to a caller.
IsamEngine::~IsamEngine()
{
    if (d->started) {
        while (!d->open.empty())
            d->closeFileblock(d->open.front().get());
        d->freeBuffers();
    }
}

// These readers don't go through enter(), so asking for the status doesn't reset it.
bool IsamEngine::IsamStatusOK() const { return d->st.ok; }
int32_t IsamEngine::IsamErrorNo() const { return d->st.errorNo; }
int32_t IsamEngine::IsamOSError() const { return d->st.osError; }
uint16_t IsamEngine::IsamOSFunc() const { return d->st.osFunc; }
void IsamEngine::ResetIsamStatus() { d->st.reset(); }
bool IsamEngine::IsamEngineStarted() const { return d->started; }
bool IsamEngine::IsNetEngine() const { return d->started && d->netType == 2; }

// Returns the number of page buffers obtained, which may be below the number asked for, or 0 with
// the reason in the status. A second start without a stop fails and leaves the running engine as
// it is.
int32_t IsamEngine::StartIsamEngine(uint8_t netType, int32_t pages)
{
    d->st.reset();
    if (d->started) {
        d->st.fail(ErrInitDone);
        return 0;
    }
    if (pages < MinPages) {
        d->st.fail(ErrTooFewPages);
        return 0;
    }
    if (netType != 0 && netType != 2) {
        d->st.fail(ErrNetInit);
        return 0;
    }
    d->open.clear();
    try {
        d->buffers.reserve(size_t(pages));
        for (int32_t i = 0; i < pages; ++i) {
            d->buffers.push_back(std::make_unique<PageBuffer>());
            d->linkNewest(d->buffers.back().get());
        }
    } catch (const std::bad_alloc&) {
        // Whatever could be had is used, as long as a whole path fits.
    }
    // Also covers a failed reserve(), which leaves no buffers at all. The partial pool is
    // released, so a later start begins from nothing.
    if (int(d->buffers.size()) < MinPages) {
        d->freeBuffers();
        d->st.fail(ErrPageBuffer);
        return 0;
    }
    d->netType = netType;
    d->started = true;
    return int32_t(d->buffers.size());
}

void IsamEngine::StopIsamEngine()
{
    if (!d->enter())
        return;
    int32_t firstError = 0;
    while (!d->open.empty()) {
        // Each close starts with a clean status, so that firstError gets the error of that
        // fileblock and not of an earlier one.
        d->st.reset();
        if (!d->closeFileblock(d->open.front().get()) && firstError == 0)
            firstError = d->st.errorNo;
    }
    // The fileblocks are closed by now, but the engine stays started and keeps its buffers.
    // Another call finds nothing open and completes the stop.
    if (firstError != 0) {
        d->st.fail(firstError);
        return;
    }
    d->freeBuffers();
    d->started = false;
    d->netType = 0;
}

// ---------------------------------------------------------------- public: fileblocks

void IsamEngine::EraseFileblock(const QString& name, const FileExtensions& ext)
{
    if (!d->enter())
        return;
    const FileNames n = fileNames(name, ext);
    // Only the outcome of the last deletion (the data file) stays.
    IsamFile::remove(n.index, d->st);
    d->st.reset();
    IsamFile::remove(n.dialog, d->st);
    d->st.reset();
    IsamFile::remove(n.data, d->st);
}

// Replaces a fileblock of the same name. A new one has record slot 0 with the data header and, if
// it has keys, index slot 0 with one header per key. It is not left open.
void IsamEngine::CreateFileblock(const QString& name, int32_t recLen, uint16_t numKeys, const IsamIndDescr& iid,
                                 const FileExtensions& ext)
{
    if (!d->enter())
        return;
    IsamStatusRec& st = d->st;
    if (recLen < MinRecLen) {
        st.fail(ErrRecLen);
        return;
    }
    if (numKeys > MaxKeys) {
        st.fail(ErrNumKeys);
        return;
    }
    const FileNames n = fileNames(name, ext);
    EraseFileblock(name, ext);
    // Drops what the deletions reported, so their outcome doesn't count as a failure of the
    // creation.
    st.reset();

    IsamFile dat;
    uint8_t h[DataHeaderBytes] = {};
    putI32(h, -1);
    putI32(h + 12, recLen);
    putI32(h + 16, numKeys);
    if (!dat.create(n.data, st))
        return;
    // The zeros fill the whole of slot 0 and the header is then written over its start, so the
    // order matters. OpenFileblock() relies on the file being at least recLen bytes long.
    if (!dat.writeZeros(0, recLen, st) || !dat.writeAt(0, h, DataHeaderBytes, st) || !dat.close(st)) {
        dat.closeQuietly();
        IsamFile::remove(n.data, st);
        return;
    }
    if (numKeys == 0)
        return;

    for (int k = 0; k < numKeys; ++k) {
        if (iid[k].KeyLen < 1 || iid[k].KeyLen > MaxKeyLen) {
            IsamFile::remove(n.data, st);
            st.fail(ErrKeyLenCreate);
            return;
        }
    }
    int64_t slotBytes = 0;
    for (int k = 0; k < numKeys; ++k)
        slotBytes += 62 * int64_t(iid[k].KeyLen) + 564;
    IsamFile ix;
    bool good = ix.create(n.index, st) && ix.writeZeros(0, slotBytes, st);
    // Key lengths 10 and 4 give pages of 1184 and 812 bytes and slots of 1996. The second key's
    // area starts at 1184, so its page 3 lies at 3 * 1996 + 1184 = 7172.
    int64_t area = 0;
    for (int k = 0; good && k < numKeys; ++k) {
        const int32_t pageBytes = 62 * int32_t(iid[k].KeyLen) + 564;
        uint8_t x[IndexHeaderBytes] = {};
        // An empty chain of free pages is -1, not 0. The zeros left in the other fields mean no
        // pages, no keys and no root.
        putI32(x, -1);
        putI32(x + 12, pageBytes);
        x[20] = iid[k].AllowDups ? 1 : 0;
        putU16(x + 25, MaxPageSize);
        good = ix.writeAt(area, x, IndexHeaderBytes, st);
        area += pageBytes;
    }
    if (good)
        good = ix.close(st);
    if (!good) {
        // The deletions below use the same status, so the error that caused them is saved and put
        // back.
        const IsamStatusRec failed = st;
        ix.closeQuietly();
        IsamFile::remove(n.index, st);
        IsamFile::remove(n.data, st);
        st = failed;
    }
}

void IsamEngine::OpenFileblock(Fileblock& handle, const QString& name, bool readOnly, bool allReadOnly,
                               bool saveMode, bool net, const FileExtensions& ext)
{
    // The caller's handle stays None on each failure and is set only at the very end. Until then
    // the record belongs to this function, and undo() closes its files.
    handle = Fileblock::None;
    if (!d->enter())
        return;
    IsamStatusRec& st = d->st;
    if (allReadOnly)
        readOnly = true;
    if (readOnly)
        saveMode = false;
    // Under network locking the files are shared and the dialog file coordinates the stations.
    const bool netLocking = d->netType == 2 && net;
    const bool stations = netLocking && !allReadOnly;
    // net asks for a dialog file even when the engine runs without network locking, unless
    // allReadOnly is set. Without net only save mode needs one, for its journal.
    const bool needDialog = net ? !allReadOnly : saveMode;

    auto fb = std::make_unique<FileblockRec>();
    const FileNames n = fileNames(name, ext);
    fb->dataName = n.data;
    fb->indexName = n.index;
    fb->diaName = n.dialog;
    fb->readOnly = readOnly;
    fb->allReadOnly = allReadOnly;
    fb->saveMode = saveMode;
    fb->net = net;

    bool createdDialog = false;
    // An empty dialog file is one a stopped program was creating: it holds no journal.
    bool emptyDialog = false;
    // Releases the locks while the dialog file is still open, then closes the files. A dialog file
    // made by this call is removed; one that existed stays, except an empty one outside read-only
    // and network use. The first error survives the cleanup.
    auto undo = [&]() {
        const IsamStatusRec failed = st;
        if (fb->dia.isOpen())
            d->releaseAllLocks(fb->dia);
        fb->dia.closeQuietly();
        fb->ix.closeQuietly();
        fb->dat.closeQuietly();
        if (createdDialog || (emptyDialog && !readOnly && !netLocking))
            IsamFile::remove(n.dialog, st);
        st = failed;
    };

    // Dialog file.
    IsamStatusRec probe;
    const bool dialogExisted = IsamFile::exists(n.dialog, probe);
    if (dialogExisted) {
        // Opened even when not needed: it may hold a journal to replay before it goes.
        if (!fb->dia.openExisting(n.dialog, readOnly, netLocking, st)) {
            if (needDialog || readOnly)
                return undo();
            st.reset();
        }
        int64_t diaSize = 0;
        emptyDialog = fb->dia.isOpen() && fb->dia.size(diaSize, probe) && diaSize == 0;
    } else if (needDialog) {
        if (readOnly) {
            st.fail(ErrNoDialogReadOnly);
            return undo();
        }
        const uint8_t fresh = 0;
        if (!fb->dia.create(n.dialog, st))
            return undo();
        createdDialog = true;
        // Created, given its one byte, closed and then opened again, because only openExisting()
        // takes the network locking mode.
        if (!fb->dia.writeAt(0, &fresh, 1, st) || !fb->dia.close(st)
            || !fb->dia.openExisting(n.dialog, false, netLocking, st))
            return undo();
    }
    // No other station opens or mends the fileblock meanwhile.
    if (stations && !d->lockCounted(fb->dia, 3, 1, 768 * 4)) {
        st.fail(ErrLockPrevents);
        return undo();
    }

    // Data file and its header.
    if (!fb->dat.openExisting(n.data, readOnly, netLocking, st))
        return undo();
    uint8_t h[DataHeaderBytes];
    int64_t dataSize = 0;
    if (!fb->dat.readAt(0, h, DataHeaderBytes, st) || !fb->dat.size(dataSize, st))
        return undo();
    DataDesc& dd = fb->data;
    dd.firstFree = getI32(h);
    dd.numberFree = getI32(h + 4);
    dd.numRec = getI32(h + 8);
    dd.recLen = getI32(h + 12);
    dd.numKeys = h[16];
    if (dd.numKeys > MaxKeys) {
        st.fail(ErrTooManyKeys);
        return undo();
    }
    // Slot 0 is a whole slot, so a slot length beyond the file is a damaged header.
    if (dd.recLen < MinRecLen || dd.recLen > dataSize) {
        st.fail(ErrRecLen);
        return undo();
    }
    fb->numKeys = dd.numKeys;

    // Index file and headers.
    fb->idx.resize(size_t(fb->numKeys) + 1);
    if (fb->numKeys > 0) {
        if (!fb->ix.openExisting(n.index, readOnly, netLocking, st)) {
            // Apart from these two errors, an index file that can't be opened is reported as a
            // defect of the fileblock, since the data header says there are keys.
            if (st.errorNo != ErrTooManyFiles && st.errorNo != ErrDriveNotReady)
                st.errorNo = ErrFileDefect;
            return undo();
        }
        int64_t area = 0;
        for (int k = 1; k <= fb->numKeys; ++k) {
            uint8_t x[IndexHeaderBytes];
            if (!fb->ix.readAt(area, x, IndexHeaderBytes, st))
                return undo();
            IndexDesc& id = fb->idx[k];
            id.firstFree = getI32(x);
            id.numberFree = getI32(x + 4);
            id.numRec = getI32(x + 8);
            id.pageBytes = getI32(x + 12);
            id.root = getI32(x + 16);
            id.allowDups = x[20] != 0;
            id.usedKeys = getI32(x + 21);
            id.pageSize = getU16(x + 25);
            if (id.pageSize == 0)
                id.pageSize = MaxPageSize;
            if (id.pageSize > MaxPageSize) {
                st.fail(ErrMaxPageSize);
                return undo();
            }
            // The key length is not stored: it follows from the page length.
            const int64_t scaled = (int64_t(id.pageBytes) * 10000 - 60000) / id.pageSize;
            // A page of one entry cannot be split.
            if (scaled % 10000 != 0 || id.pageSize < 2) {
                st.fail(ErrPageSize);
                return undo();
            }
            // scaled is the length of an entry times 10000, which keeps a remainder visible in
            // whole numbers. A page of 1184 bytes with 62 entries gives 190000, so 19 bytes per
            // entry and a key length of 10; 1185 bytes would give 190161 and be refused.
            const int64_t keyLen = scaled / 10000 - 9;
            if (keyLen < 1 || keyLen > MaxKeyLen) {
                st.fail(ErrMaxKeyLen);
                return undo();
            }
            id.keyLen = int(keyLen);
            id.areaOffset = area;
            id.pathLen = 0;
            id.pathValid = true;
            area += id.pageBytes;
            // The file has as many slots as the key with the most pages needs: with 5 and 8 pages
            // it is 8. allocPage() extends the file only beyond this.
            fb->numSlots = std::max(fb->numSlots, id.numRec);
        }
        fb->slotBytes = area;
    }

    // The marker is still set, so changes were begun and never completed by a close or flush; the
    // files are refused as they are.
    if (h[20] != 0) {
        st.fail(ErrFileDefect);
        return undo();
    }

    if (dialogExisted && fb->dia.isOpen() && !stations) {
        // A read-only open cannot mend a dialog file that is neither fresh nor a station file.
        int64_t diaSize = 0;
        uint8_t head[3] = {};
        if (!fb->dia.size(diaSize, st))
            return undo();
        // One bit per key and one more, in whole bytes, with at least one. With 3 keys a slot has
        // 1 byte, so the file has 3 + 1 = 4 bytes, or 3 + 51 = 54 under network locking.
        const int slotBytes = (fb->numKeys + 1) / 8 + 1;
        const int64_t slotsSize = 3 + int64_t(netLocking ? 51 : 1) * slotBytes;
        const bool valid = diaSize == slotsSize && fb->dia.readAt(0, head, 3, st) && getU16(head + 1) == 2000;
        st.reset();
        // Fresh: one byte, or none when a stop came between its creation and its byte.
        const bool fresh = diaSize <= 1;
        // A fresh file passes when no dialog file is needed, since there is nothing in it to
        // replay.
        if (readOnly && !valid && (needDialog || !fresh)) {
            st.fail(ErrNoDialogReadOnly);
            return undo();
        }
        // Neither fresh nor station slots: a journal that an operation left unfinished.
        if (!readOnly && !valid && !fresh && !d->repairFromJournal(fb.get()))
            return undo();
        // Save mode starts with an empty journal, so that old slots are never read as one.
        if (saveMode && (valid || diaSize == 0) && !d->emptyJournal(fb.get()))
            return undo();
    }
    if (stations) {
        fb->ns.present = true;
        fb->ns.stations = true;
        if (!d->netOpen(fb.get(), dialogExisted))
            return undo();
        // The lock taken before the headers were read is held until netOpen() has finished, then
        // given back so that other stations can open the fileblock.
        if (!d->unlockCounted(fb->dia, 3, 1)) {
            st.fail(ErrUnlockOpen);
            return undo();
        }
    }

    // Must come after the replay above, as the file may have held a journal. A failed removal is
    // ignored, because the fileblock is usable without it.
    if (dialogExisted && !needDialog && !readOnly) {
        fb->dia.closeQuietly();
        IsamStatusRec ignored;
        IsamFile::remove(n.dialog, ignored);
    }
    if (!needDialog && fb->dia.isOpen())
        fb->dia.closeQuietly();

    // Handles count up, so a closed one isn't given out again until the counter wraps. Zero is
    // skipped then.
    fb->handle = Fileblock(++d->lastHandle);
    if (d->lastHandle == 0)
        fb->handle = Fileblock(++d->lastHandle);
    handle = fb->handle;
    d->open.push_back(std::move(fb));
}

void IsamEngine::CloseFileblock(Fileblock& handle)
{
    FileblockRec* fb = d->enterFb(handle);
    if (!fb)
        return;
    d->closeFileblock(fb);
    // Set to None even when closing reported an error, because the record is gone in either case.
    handle = Fileblock::None;
}

// Does nothing for save mode, whose changes are already written, or when nothing changed. On
// success the cached pages stay in the pool.
void IsamEngine::FlushFileblock(Fileblock handle)
{
    FileblockRec* fb = d->enterFb(handle);
    if (!fb || fb->readOnly || fb->saveMode || !fb->modified)
        return;
    IsamStatusRec& st = d->st;
    // Each return on failure from here on leaves modified set, so the next flush or close tries
    // again.
    if (!d->writeChangedPages(fb, false))
        return;
    for (int k = 1; k <= fb->numKeys; ++k) {
        if (fb->idx[k].headerChanged && !d->writeIndexHeader(fb, k))
            return;
    }
    if (!d->writeDataHeader(fb, 0))
        return;
    if (!fb->dat.flush(true, st))
        return;
    if (fb->numKeys > 0 && !fb->ix.flush(true, st))
        return;
    // From here the next change has to set the marker on disk again through markChanged().
    fb->modified = false;
}

bool IsamEngine::IsFileblockOpen(Fileblock fb) const
{
    return d->started && d->find(fb) != nullptr;
}

// Gives the name of the data file with its extension, also when the fileblock was opened as
// "data;index". An unknown handle or a stopped engine gives a null string and no error status.
QString IsamEngine::FileblockName(Fileblock handle) const
{
    const FileblockRec* fb = d->started ? d->find(handle) : nullptr;
    return fb ? fb->dataName : QString();
}

IsamEngine& isamEngine()
{
    // Built on the first call and destroyed at program end, where the destructor closes what is
    // still open. All users share its one status and page pool.
    static IsamEngine engine;
    return engine;
}

}
