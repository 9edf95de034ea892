// Save mode: every changing operation first journals what it is about to change into the
// dialog file (behind byte 0) and writes its changes through at once; when it fails, or the
// program stops halfway, the journal puts the files back as they were before it.
//
// Journal records: a header image (Word 1000, Word number: 0 the data file, k index k, the 28
// header bytes as before, LongInt -2 or the link to put back into the slot or page that was
// taken from the free chain), a page image (the packed page, Count first, with bytes 2..3
// holding the index number, then the page number and the LeftChild) and the end (Word 2000,
// or the end of the file).
#include "IsamInternal.h"

#include <algorithm>

namespace isam {

namespace {

constexpr uint16_t HeaderImage = 1000;
constexpr uint16_t JournalEnd = 2000;
constexpr int HeaderImageBytes = 4 + IndexHeaderBytes + 4;
constexpr int32_t NoLink = -2;

void putHeaderImage(uint8_t* out, int k, const DataDesc& dd, const IndexDesc* x, int32_t firstFree, int32_t link)
{
    std::memset(out, 0, HeaderImageBytes);
    putU16(out, HeaderImage);
    putU16(out + 2, uint16_t(k));
    uint8_t* h = out + 4;
    putI32(h, firstFree);
    if (k == 0) {
        putI32(h + 4, dd.numberFree);
        putI32(h + 8, dd.numRec);
        putI32(h + 12, dd.recLen);
        putI32(h + 16, dd.numKeys);
    } else {
        putI32(h + 4, x->numberFree);
        putI32(h + 8, x->numRec);
        putI32(h + 12, x->pageBytes);
        putI32(h + 16, x->root);
        h[20] = x->allowDups ? 1 : 0;
        putI32(h + 21, x->usedKeys);
        putU16(h + 25, uint16_t(x->pageSize));
    }
    putI32(out + 4 + IndexHeaderBytes, link);
}

}

void IsamEngine::Impl::saveBegin(FileblockRec* fb)
{
    if (!fb->saveMode)
        return;
    SaveJournal& j = fb->jr;
    j = SaveJournal{};
    j.active = true;
    j.headers.assign(size_t(fb->numKeys) + 1, 0);
    j.taken.assign(size_t(fb->numKeys) + 1, {});
    j.data = fb->data;
    j.idx = fb->idx;
    j.numSlots = fb->numSlots;
}

bool IsamEngine::Impl::journalAppend(FileblockRec* fb, const uint8_t* rec, int64_t len)
{
    SaveJournal& j = fb->jr;
    j.touched = true;
    if (!fb->dia.writeAt(j.end, rec, len, st))
        return false;
    j.end += len;
    j.unflushed = true;
    return true;
}

// The header of file k (0: data) as the operation found it, once per operation. The links of
// the slots or pages taken from the free chain go with it, so that a replay hands them back.
bool IsamEngine::Impl::journalHeader(FileblockRec* fb, int k)
{
    SaveJournal& j = fb->jr;
    if (!j.active)
        return true;
    // Every write to the index file passes here first.
    if (k > 0)
        j.indexWritten = true;
    if (j.headers[size_t(k)])
        return true;
    const IndexDesc* x = k == 0 ? nullptr : &j.idx[size_t(k)];
    const int32_t firstFree = k == 0 ? j.data.firstFree : x->firstFree;
    const auto& taken = j.taken[size_t(k)];
    int32_t link = NoLink;
    size_t from = 0;
    if (!taken.empty() && taken[0].first == firstFree) {
        link = taken[0].second;
        from = 1;
    }
    // A second page taken from the chain in one operation gets its link back through an
    // image of its own, ahead of the header's, whose values the replay keeps last. They go
    // in one write, so that the journal never holds the first without the last.
    std::vector<uint8_t> recs((taken.size() - from + 1) * HeaderImageBytes);
    uint8_t* rec = recs.data();
    for (size_t i = taken.size(); i-- > from; rec += HeaderImageBytes)
        putHeaderImage(rec, k, j.data, x, taken[i].first, taken[i].second);
    putHeaderImage(rec, k, j.data, x, firstFree, link);
    if (!journalAppend(fb, recs.data(), int64_t(recs.size())))
        return false;
    j.headers[size_t(k)] = 1;
    return true;
}

bool IsamEngine::Impl::journalTake(FileblockRec* fb, int k, int32_t taken, int32_t link)
{
    SaveJournal& j = fb->jr;
    if (!j.active)
        return true;
    j.pages.insert({k, taken});
    j.taken[size_t(k)].push_back({taken, link});
    if (!j.headers[size_t(k)])
        return true;
    // The header is in the journal already: the link follows, and the header once more.
    const IndexDesc* x = k == 0 ? nullptr : &j.idx[size_t(k)];
    const int32_t firstFree = k == 0 ? j.data.firstFree : x->firstFree;
    uint8_t recs[2 * HeaderImageBytes];
    putHeaderImage(recs, k, j.data, x, taken, link);
    putHeaderImage(recs + HeaderImageBytes, k, j.data, x, firstFree, NoLink);
    return journalAppend(fb, recs, sizeof recs);
}

void IsamEngine::Impl::journalFresh(FileblockRec* fb, int k, int32_t pageNo)
{
    if (fb->jr.active)
        fb->jr.pages.insert({k, pageNo});
}

// A page as it lies on disk, before the operation writes it for the first time. Pages the
// operation took need none: the header's image gives them back.
bool IsamEngine::Impl::journalPage(FileblockRec* fb, int k, int32_t pageNo)
{
    SaveJournal& j = fb->jr;
    if (!j.active || !j.pages.insert({k, pageNo}).second)
        return true;
    const IndexDesc& x = fb->idx[size_t(k)];
    const int64_t place = int64_t(pageNo) * fb->slotBytes + x.areaOffset;
    uint8_t raw[PageHeadBytes + MaxPageSize * (MaxKeyLen + 9) + 8];
    if (!fb->ix.readAt(place, raw, PageHeadBytes, st))
        return false;
    const int count = getU16(raw);
    // An empty or damaged page holds nothing a replay could put back.
    if (count < 1 || count > x.pageSize)
        return true;
    const int64_t packed = PageHeadBytes + int64_t(count) * (x.keyLen + 9);
    if (!fb->ix.readAt(place + PageHeadBytes, raw + PageHeadBytes, packed - PageHeadBytes, st))
        return false;
    const int32_t left = getI32(raw + 2);
    putU16(raw + 2, uint16_t(k));
    putI32(raw + packed, pageNo);
    putI32(raw + packed + 4, left);
    return journalAppend(fb, raw, packed + 8);
}

// Called before every write to the data or index file in an operation: the journal reaches
// the disk before what it guards.
bool IsamEngine::Impl::beforeWrite(FileblockRec* fb)
{
    SaveJournal& j = fb->jr;
    if (!j.active)
        return true;
    j.touched = true;
    if (j.unflushed) {
        if (!fb->dia.flush(!fb->ns.present, st))
            return false;
        j.unflushed = false;
    }
    return true;
}

bool IsamEngine::Impl::emptyJournal(FileblockRec* fb)
{
    fb->jr.end = 1;
    fb->jr.unflushed = false;
    return fb->dia.writeAt(1, nullptr, 0, st) && fb->dia.flush(!fb->ns.present, st);
}

bool IsamEngine::Impl::saveEnd(FileblockRec* fb, bool ok, int32_t failCode)
{
    SaveJournal& j = fb->jr;
    if (!j.active)
        return ok;
    if (ok) {
        // Written through at once: pages, headers, then the files flushed. The first
        // failure ends it: what was written goes back from the journal.
        for (const auto& b : buffers) {
            if (b->owner == fb && b->changed && !writePage(b.get())) {
                ok = false;
                break;
            }
        }
        for (int k = 1; ok && k <= fb->numKeys; ++k) {
            if (fb->idx[size_t(k)].headerChanged)
                ok = writeIndexHeader(fb, k);
        }
        const DataDesc& was = j.data;
        const bool dataChanged = fb->data.firstFree != was.firstFree || fb->data.numberFree != was.numberFree
            || fb->data.numRec != was.numRec;
        if (ok && dataChanged)
            ok = writeDataHeader(fb, 0) && fb->dat.flush(!fb->ns.present, st);
        if (ok && j.indexWritten)
            ok = fb->ix.flush(!fb->ns.present, st);
        if (ok) {
            // Emptying the journal is the point past which the operation stands; a flush
            // that fails after it leaves it standing.
            j.active = false;
            const IsamStatusRec done = st;
            if (fb->dia.writeAt(1, nullptr, 0, st)) {
                j.end = 1;
                j.unflushed = false;
                if (!fb->dia.flush(!fb->ns.present, st))
                    st = done;
                return true;
            }
            ok = false;
        }
    }
    j.active = false;
    const IsamStatusRec failed = st;
    // What the operation changed in memory goes back first, then the journal puts back what
    // reached the files.
    fb->data = j.data;
    for (int k = 1; k <= fb->numKeys; ++k) {
        IndexDesc& x = fb->idx[size_t(k)];
        const IndexDesc& was = j.idx[size_t(k)];
        x.firstFree = was.firstFree;
        x.numberFree = was.numberFree;
        x.numRec = was.numRec;
        x.root = was.root;
        x.usedKeys = was.usedKeys;
        x.headerChanged = false;
    }
    fb->numSlots = j.numSlots;
    bool repaired = true;
    if (j.touched)
        repaired = repairFromJournal(fb);
    else
        dropPages(fb);
    st = failed;
    if (j.touched)
        st.fail(repaired ? failCode : int32_t(ErrRepair));
    return false;
}

// Puts back what the journal holds. At open, when the lock finds a station gone halfway,
// and after a failed operation.
bool IsamEngine::Impl::repairFromJournal(FileblockRec* fb)
{
    if (fb->readOnly)
        return st.fail(ErrNoRepairReadOnly);
    auto bad = [this]() { return st.fail(ErrRepair); };
    dropPages(fb);
    const uint8_t zero = 0;
    int64_t size = 0;
    int64_t datSize = 0;
    int64_t ixSize = 0;
    if (!fb->dia.writeAt(0, &zero, 1, st) || !fb->dia.size(size, st) || !fb->dat.size(datSize, st)
        || (fb->numKeys > 0 && !fb->ix.size(ixSize, st)))
        return bad();

    std::vector<uint8_t> rec(PageHeadBytes + MaxPageSize * (MaxKeyLen + 9) + 8);
    int64_t at = 1;
    // A record cut short at the end was never followed by a write it guards.
    while (at + 2 <= size) {
        if (!fb->dia.readAt(at, rec.data(), 2, st))
            return bad();
        const uint16_t word = getU16(rec.data());
        if (word == JournalEnd)
            break;
        if (word >= 1 && word <= MaxPageSize) {
            if (at + 4 > size)
                break;
            if (!fb->dia.readAt(at + 2, rec.data() + 2, 2, st))
                return bad();
            const int k = getU16(rec.data() + 2);
            if (k < 1 || k > fb->numKeys || word > fb->idx[size_t(k)].pageSize)
                return bad();
            IndexDesc& x = fb->idx[size_t(k)];
            const int64_t packed = PageHeadBytes + int64_t(word) * (x.keyLen + 9);
            if (at + packed + 8 > size)
                break;
            if (!fb->dia.readAt(at + 4, rec.data() + 4, packed + 4, st))
                return bad();
            const int32_t pageNo = getI32(rec.data() + packed);
            const int32_t left = getI32(rec.data() + packed + 4);
            const int64_t place = int64_t(pageNo) * fb->slotBytes + x.areaOffset;
            // Only a page the index file holds was ever written.
            if (pageNo < 1 || place + x.pageBytes > ixSize)
                return bad();
            putI32(rec.data() + 2, left);
            if (!fb->ix.writeAt(place, rec.data(), packed, st))
                return bad();
            at += packed + 8;
        } else if (word == HeaderImage) {
            if (at + HeaderImageBytes > size)
                break;
            if (!fb->dia.readAt(at + 2, rec.data() + 2, HeaderImageBytes - 2, st))
                return bad();
            const int k = getU16(rec.data() + 2);
            if (k > fb->numKeys)
                return bad();
            const uint8_t* h = rec.data() + 4;
            const int32_t link = getI32(rec.data() + 4 + IndexHeaderBytes);
            const int32_t firstFree = getI32(h);
            if (k == 0) {
                DataDesc& dd = fb->data;
                // An image of another file's header is no image of this one.
                if (getI32(h + 12) != dd.recLen)
                    return bad();
                // The slots a header counted were in the file before the operation.
                const int32_t numRec = getI32(h + 8);
                if (numRec < 0 || (int64_t(numRec) + 1) * dd.recLen > datSize)
                    return bad();
                dd.firstFree = firstFree;
                dd.numberFree = getI32(h + 4);
                dd.numRec = numRec;
                if (link != NoLink) {
                    if (firstFree < 1 || firstFree > dd.numRec || (int64_t(firstFree) + 1) * dd.recLen > datSize)
                        return bad();
                    uint8_t l[4];
                    putI32(l, link);
                    if (!fb->dat.writeAt(int64_t(firstFree) * dd.recLen, l, 4, st))
                        return bad();
                }
                if (!writeDataHeader(fb, 0))
                    return bad();
            } else {
                IndexDesc& x = fb->idx[size_t(k)];
                const int pageSize = getU16(h + 25) == 0 ? MaxPageSize : getU16(h + 25);
                if (getI32(h + 12) != x.pageBytes || pageSize != x.pageSize || (h[20] != 0) != x.allowDups)
                    return bad();
                const int32_t numRec = getI32(h + 8);
                if (numRec < 0 || (int64_t(numRec) + 1) * fb->slotBytes > ixSize)
                    return bad();
                x.firstFree = firstFree;
                x.numberFree = getI32(h + 4);
                x.numRec = numRec;
                x.root = getI32(h + 16);
                x.usedKeys = getI32(h + 21);
                x.pathLen = 0;
                x.pathValid = false;
                x.freeChainChecked = false;
                fb->numSlots = std::max(fb->numSlots, x.numRec);
                if (link != NoLink) {
                    const int64_t place = int64_t(firstFree) * fb->slotBytes + x.areaOffset;
                    if (firstFree < 1 || firstFree > x.numRec || place + x.pageBytes > ixSize)
                        return bad();
                    uint8_t l[4];
                    putI32(l, link);
                    if (!fb->ix.writeAt(place, l, 4, st))
                        return bad();
                }
                if (!writeIndexHeader(fb, k))
                    return bad();
            }
            at += HeaderImageBytes;
        } else {
            return bad();
        }
    }
    if (!fb->ns.present) {
        if (!writeDataHeader(fb, 0) || !fb->dat.flush(true, st) || (fb->numKeys > 0 && !fb->ix.flush(true, st)))
            return bad();
    }
    if (!emptyJournal(fb))
        return bad();
    return true;
}

// Bytes 0..2 of the dialog file; a shorter file (a journal emptied by a station that then
// stopped) reads as zeros.
bool IsamEngine::Impl::readDialogHead(FileblockRec* fb, uint8_t head[3])
{
    head[0] = head[1] = head[2] = 0;
    int64_t size = 0;
    if (!fb->dia.size(size, st))
        return false;
    return fb->dia.readAt(0, head, std::min<int64_t>(size, 3), st);
}

}
