#include "IsamInternal.h"

#include <algorithm>
#include <limits>

namespace isam {

// ---------------------------------------------------------------- fixed-length records

bool IsamEngine::Impl::takeDataSlot(FileblockRec* fb, int32_t& ref)
{
    DataDesc& dd = fb->data;
    if (dd.firstFree == -1) {
        if (dd.numRec < 0 || dd.numRec == std::numeric_limits<int32_t>::max())
            return st.fail(ErrConsistency);
        ref = dd.numRec + 1;
        ++dd.numRec;
        return true;
    }
    const int32_t ff = dd.firstFree;
    if (ff < 1 || ff > dd.numRec)
        return st.fail(ErrConsistency);
    uint8_t link[4];
    if (!fb->dat.readAt(int64_t(ff) * dd.recLen, link, 4, st))
        return false;
    const int32_t next = getI32(link);
    if (next == 0 || next > dd.numRec || next < -1 || next == ff)
        return st.fail(ErrConsistency);
    if (!journalTake(fb, 0, ff, next))
        return false;
    dd.firstFree = next;
    --dd.numberFree;
    ref = ff;
    return true;
}

bool IsamEngine::Impl::addRecord(FileblockRec* fb, int32_t& ref, const void* source)
{
    saveBegin(fb);
    bool ok = markChanged(fb);
    DataDesc& dd = fb->data;
    const DataDesc before = dd;
    int32_t slot = 0;
    ok = ok && takeDataSlot(fb, slot);
    // In save mode the header goes into the journal, with the link of a slot taken from the
    // chain, before the slot is overwritten.
    ok = ok && journalHeader(fb, 0) && beforeWrite(fb);
    if (ok && !fb->dat.writeAt(int64_t(slot) * dd.recLen, source, dd.recLen, st)) {
        // The slot goes back where it came from.
        dd = before;
        ok = false;
    }
    if (!saveEnd(fb, ok, ErrSaveModeAddRec))
        return false;
    ref = slot;
    return true;
}

bool IsamEngine::Impl::deleteRecord(FileblockRec* fb, int32_t ref)
{
    DataDesc& dd = fb->data;
    if (ref < 1 || ref > dd.numRec)
        return st.fail(ErrRecordZeroDelete);
    saveBegin(fb);
    bool ok = markChanged(fb);
    uint8_t link[4];
    putI32(link, dd.firstFree);
    if (ok && fb->saveMode) {
        // The slot's first LongInt goes into the journal as if the slot had been taken from
        // the chain, so that a replay makes the record whole again.
        uint8_t old[4];
        ok = fb->dat.readAt(int64_t(ref) * dd.recLen, old, 4, st) && journalTake(fb, 0, ref, getI32(old));
        dd.firstFree = ref;
        ++dd.numberFree;
        ok = ok && writeDataHeader(fb, 0) && fb->dat.writeAt(int64_t(ref) * dd.recLen, link, 4, st);
        return saveEnd(fb, ok, ErrSaveModeDelRec);
    }
    if (!ok || !fb->dat.writeAt(int64_t(ref) * dd.recLen, link, 4, st))
        return false;
    dd.firstFree = ref;
    ++dd.numberFree;
    return true;
}

bool IsamEngine::Impl::writeRecord(FileblockRec* fb, int32_t ref, const void* source)
{
    if (ref < 1)
        return st.fail(ErrRecordZeroWrite);
    if (!fb->dat.writeAt(int64_t(ref) * fb->data.recLen, source, fb->data.recLen, st))
        return false;
    // Save mode writes through; under network locking the unlock publishes and flushes.
    if (fb->saveMode && !fb->ns.present)
        return fb->dat.flush(true, st);
    return true;
}

bool IsamEngine::Impl::readRecord(FileblockRec* fb, int32_t ref, void* dest)
{
    return fb->dat.readAt(int64_t(ref) * fb->data.recLen, dest, fb->data.recLen, st);
}

void IsamEngine::AddRecord(Fileblock h, int32_t& ref, const void* source)
{
    FileblockRec* fb = d->enterFb(h);
    NetScope ns(*d, fb, NetScope::Write);
    if (fb && d->checkWritable(fb))
        d->addRecord(fb, ref, source);
}

void IsamEngine::DeleteRecord(Fileblock h, int32_t ref)
{
    FileblockRec* fb = d->enterFb(h);
    NetScope ns(*d, fb, NetScope::Write);
    if (fb && d->checkWritable(fb))
        d->deleteRecord(fb, ref);
}

void IsamEngine::ReadRecord(Fileblock h, int32_t ref, void* dest, bool)
{
    FileblockRec* fb = d->enterFb(h);
    NetScope ns(*d, fb, NetScope::Read);
    if (fb)
        d->readRecord(fb, ref, dest);
}

void IsamEngine::WriteRecord(Fileblock h, int32_t ref, const void* source, bool)
{
    FileblockRec* fb = d->enterFb(h);
    NetScope ns(*d, fb, NetScope::Write);
    if (fb && d->checkWritable(fb))
        d->writeRecord(fb, ref, source);
}

int32_t IsamEngine::FileSlotCount(Fileblock h)
{
    FileblockRec* fb = d->enterFb(h);
    return fb ? fb->data.numRec + 1 : 0;
}

int32_t IsamEngine::RecordLength(Fileblock h)
{
    FileblockRec* fb = d->enterFb(h);
    return fb ? fb->data.recLen : 0;
}

// ---------------------------------------------------------------- variable-length records
//
// A record is a chain of sections of S bytes (S = the slot length): a head holding up to
// S - 6 bytes from offset 0, then continuation sections marked by a first byte of 1 holding
// up to S - 7 bytes from offset 1. Every section ends with Count (Word) and Next (LongInt).

namespace {

int maxSections(int32_t s)
{
    // The head and as many continuation sections as a record of 65520 bytes can need.
    return 1 + (MaxVarRecLen + (s - 7) - 1) / (s - 7);
}

}

bool IsamEngine::Impl::ensureVarBuffer(int32_t size)
{
    if (size < 0)
        return false;
    if (int64_t(varBuf.size()) >= size)
        return true;
    try {
        std::vector<uint8_t>().swap(varBuf);
        varBuf.resize(size_t(size));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Reads section ref into the section buffer and checks it against the slot: Count within
// the section, a continuation marked as such and holding data, Next within the file.
bool IsamEngine::Impl::readSection(FileblockRec* fb, int32_t ref, bool head, int& count, int32_t& next)
{
    const int32_t s = fb->data.recLen;
    if (!head && (ref < 1 || ref > fb->data.numRec))
        return st.fail(ErrFileDefect);
    if (!readRecord(fb, ref, varBuf.data()))
        return false;
    count = getU16(varBuf.data() + s - 6);
    next = getI32(varBuf.data() + s - 4);
    if (head ? count > s - 6 : (varBuf[0] != 1 || count < 1 || count > s - 7))
        return st.fail(ErrFileDefect);
    if (next < 0 || next > fb->data.numRec)
        return st.fail(ErrFileDefect);
    return true;
}

// The sections of the record at ref, head first, each checked; length receives the sum of
// their Counts. A chain longer than any record can be gives 10415.
bool IsamEngine::Impl::collectChain(FileblockRec* fb, int32_t ref, std::vector<int32_t>& sections, int64_t* length)
{
    const int limit = maxSections(fb->data.recLen);
    sections.clear();
    int64_t total = 0;
    int count = 0;
    int32_t next = 0;
    if (!readSection(fb, ref, true, count, next))
        return false;
    sections.push_back(ref);
    total += count;
    while (next != 0) {
        if (int(sections.size()) >= limit || total > MaxVarRecLen)
            return st.fail(ErrTooMuchRecords);
        const int32_t at = next;
        if (!readSection(fb, at, false, count, next))
            return false;
        sections.push_back(at);
        total += count;
    }
    if (total > MaxVarRecLen)
        return st.fail(ErrTooMuchRecords);
    if (length)
        *length = total;
    return true;
}

// Writes n bytes as continuation sections, the last one first; first receives the
// reference of the first section.
bool IsamEngine::Impl::writeChain(FileblockRec* fb, const uint8_t* data, int64_t n, int32_t& first)
{
    const int32_t s = fb->data.recLen;
    const int64_t chunk = s - 7;
    const int64_t sections = (n + chunk - 1) / chunk;
    int32_t next = 0;
    for (int64_t i = sections - 1; i >= 0; --i) {
        const int64_t len = (i == sections - 1) ? n - (sections - 1) * chunk : chunk;
        std::fill(varBuf.begin(), varBuf.begin() + s, 0);
        varBuf[0] = 1;
        std::memcpy(varBuf.data() + 1, data + i * chunk, size_t(len));
        putU16(varBuf.data() + s - 6, uint16_t(len));
        putI32(varBuf.data() + s - 4, next);
        if (!addRecord(fb, next, varBuf.data()))
            return false;
    }
    first = next;
    return true;
}

bool IsamEngine::CreateVarBuffer(int32_t size)
{
    std::vector<uint8_t>().swap(d->varBuf);
    return d->ensureVarBuffer(size);
}

void IsamEngine::ReleaseVarBuffer()
{
    std::vector<uint8_t>().swap(d->varBuf);
}

bool IsamEngine::EnsureVarBuffer(int32_t size)
{
    return d->ensureVarBuffer(size);
}

void IsamEngine::AddVarRecord(Fileblock h, int32_t& ref, const void* source, uint16_t len)
{
    FileblockRec* fb = d->enterFb(h);
    NetScope ns(*d, fb, NetScope::Write);
    if (!fb || !d->checkWritable(fb))
        return;
    if (!d->ensureVarBuffer(fb->data.recLen)) {
        d->st.fail(ErrNoMemoryVar);
        return;
    }
    // Longer records could not be read back whole.
    if (len > MaxVarRecLen) {
        d->st.fail(ErrTooMuchRecords);
        return;
    }
    const int32_t s = fb->data.recLen;
    const auto* src = static_cast<const uint8_t*>(source);
    const int headBytes = std::min<int>(len, s - 6);
    std::vector<uint8_t>& buf = d->varBuf;
    std::fill(buf.begin(), buf.begin() + s, 0);
    if (headBytes > 0)
        std::memcpy(buf.data(), src, size_t(headBytes));
    putU16(buf.data() + s - 6, uint16_t(headBytes));
    putI32(buf.data() + s - 4, 0);
    int32_t head = 0;
    if (!d->addRecord(fb, head, buf.data()))
        return;
    ref = head;
    if (len <= s - 6)
        return;
    int32_t chain = 0;
    if (!d->writeChain(fb, src + (s - 6), len - (s - 6), chain))
        return;
    std::fill(buf.begin(), buf.begin() + s, 0);
    std::memcpy(buf.data(), src, size_t(s - 6));
    putU16(buf.data() + s - 6, uint16_t(s - 6));
    putI32(buf.data() + s - 4, chain);
    d->writeRecord(fb, head, buf.data());
}

void IsamEngine::Impl::readVar(Fileblock h, int32_t ref, void* dest, uint16_t& len, int capacity)
{
    FileblockRec* fb = enterFb(h);
    NetScope ns(*this, fb, NetScope::Read);
    if (!fb)
        return;
    if (!ensureVarBuffer(fb->data.recLen)) {
        st.fail(ErrNoMemoryVar);
        return;
    }
    const int32_t s = fb->data.recLen;
    const int limit = maxSections(s);
    auto* out = static_cast<uint8_t*>(dest);
    int count = 0;
    int32_t next = 0;
    if (!readSection(fb, ref, true, count, next))
        return;
    int copied = std::min(count, capacity);
    std::memcpy(out, varBuf.data(), size_t(copied));
    int sections = 1;
    while (next != 0 && copied < capacity) {
        if (++sections > limit) {
            st.fail(ErrTooMuchRecords);
            return;
        }
        if (!readSection(fb, next, false, count, next))
            return;
        const int n = std::min(count, capacity - copied);
        std::memcpy(out + copied, varBuf.data() + 1, size_t(n));
        copied += n;
    }
    len = uint16_t(copied);
}

void IsamEngine::ReadVarRec(Fileblock h, int32_t ref, void* dest, uint16_t& len)
{
    d->readVar(h, ref, dest, len, MaxVarRecLen);
}

void IsamEngine::ReadVarRecLimited(Fileblock h, int32_t ref, void* dest, uint16_t& len)
{
    d->readVar(h, ref, dest, len, std::min<int>(len, MaxVarRecLen));
}

void IsamEngine::WriteVarRecord(Fileblock h, int32_t ref, const void* source, uint16_t len)
{
    FileblockRec* fb = d->enterFb(h);
    NetScope ns(*d, fb, NetScope::Write);
    if (!fb || !d->checkWritable(fb))
        return;
    if (!d->ensureVarBuffer(fb->data.recLen)) {
        d->st.fail(ErrNoMemoryVar);
        return;
    }
    if (ref < 1) {
        d->st.fail(ErrRecordZeroWrite);
        return;
    }
    if (len > MaxVarRecLen) {
        d->st.fail(ErrTooMuchRecords);
        return;
    }
    // The old chain is checked before anything is written, so that a damaged one is
    // reported instead of being half freed.
    std::vector<int32_t> old;
    if (!d->collectChain(fb, ref, old, nullptr))
        return;
    const int32_t s = fb->data.recLen;
    const auto* src = static_cast<const uint8_t*>(source);
    int32_t chain = 0;
    if (len > s - 6 && !d->writeChain(fb, src + (s - 6), len - (s - 6), chain))
        return;
    for (size_t i = 1; i < old.size(); ++i) {
        if (!d->deleteRecord(fb, old[i]))
            return;
    }
    const int headBytes = std::min<int>(len, s - 6);
    std::vector<uint8_t>& buf = d->varBuf;
    std::fill(buf.begin(), buf.begin() + s, 0);
    std::memcpy(buf.data(), src, size_t(headBytes));
    putU16(buf.data() + s - 6, uint16_t(headBytes));
    putI32(buf.data() + s - 4, chain);
    d->writeRecord(fb, ref, buf.data());
}

void IsamEngine::DeleteVarRecord(Fileblock h, int32_t ref)
{
    FileblockRec* fb = d->enterFb(h);
    NetScope ns(*d, fb, NetScope::Write);
    if (!fb || !d->checkWritable(fb))
        return;
    if (!d->ensureVarBuffer(fb->data.recLen)) {
        d->st.fail(ErrNoMemoryVar);
        return;
    }
    if (ref < 1 || ref > fb->data.numRec) {
        d->st.fail(ErrRecordZeroDelete);
        return;
    }
    std::vector<int32_t> sections;
    if (!d->collectChain(fb, ref, sections, nullptr))
        return;
    for (const int32_t section : sections) {
        if (!d->deleteRecord(fb, section))
            return;
    }
}

void IsamEngine::VarRecordLength(Fileblock h, int32_t ref, uint16_t& len)
{
    FileblockRec* fb = d->enterFb(h);
    NetScope ns(*d, fb, NetScope::Read);
    if (!fb)
        return;
    if (!d->ensureVarBuffer(fb->data.recLen)) {
        d->st.fail(ErrNoMemoryVar);
        return;
    }
    std::vector<int32_t> sections;
    int64_t total = 0;
    if (d->collectChain(fb, ref, sections, &total))
        len = uint16_t(total);
}

}
