// Sharing a fileblock between stations: byte-range locks on the dialog file and the change
// bits through which a station that changed the fileblock tells the others which headers to
// read again.
#include "IsamInternal.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace isam {

namespace {

// With an exact clock, a wait of 768 ms tries at 0, 64, ... 704 ms, twelve times, and then gives
// up. The fileblock wait of 3072 ms allows 48 tries.
constexpr int RetryMs = 64;
constexpr int RecordWaitMs = 768;
constexpr int FileblockWaitMs = 768 * 4;
constexpr int MaxStations = 50;
constexpr size_t MaxHeldRanges = 4000;
constexpr uint16_t SlotMarker = 2000;
// Station s claims the byte at this offset minus s, far above the slots, so these locks do not
// collide with the slot locks that start at offset 3.
constexpr int64_t StationByteTop = 0x7FFFFFFF;

// Bits count from the low end of each byte: i = 10 is bit 2 of byte 1. An index past the end reads
// as not set, and setBit ignores it.
bool testBit(const std::vector<uint8_t>& bits, int i)
{
    return size_t(i / 8) < bits.size() && (bits[size_t(i / 8)] >> (i % 8)) & 1;
}

void setBit(std::vector<uint8_t>& bits, int i)
{
    if (size_t(i / 8) < bits.size())
        bits[size_t(i / 8)] |= uint8_t(1 << (i % 8));
}

}

// ---------------------------------------------------------------- lock list

bool IsamEngine::Impl::lockCounted(IsamFile& f, int64_t pos, int64_t len, int waitMs)
{
    // The list is kept sorted by start, which lower_bound relies on. A held range that overlaps
    // but starts elsewhere is not noticed here, so callers must drop a slot lock before they take
    // the whole area.
    std::vector<HeldRange>& list = held[f.handle()];
    auto it = std::lower_bound(list.begin(), list.end(), pos,
                               [](const HeldRange& r, int64_t p) { return r.start < p; });
    if (it != list.end() && it->start == pos) {
        // One descriptor's locks merge, so a repeated lock only counts.
        if (it->len != len)
            return st.fail(ErrLockFileblock);
        ++it->count;
        return true;
    }
    // Checked before the system lock is requested, so a full list leaves nothing to release.
    if (list.size() >= MaxHeldRanges)
        return st.fail(ErrNoMemory);
    auto now = clockNow ? clockNow : [] {
        return int64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch()).count());
    };
    auto sleep = clockSleep ? clockSleep : [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    const int64_t start = now();
    for (;;) {
        // Failed tries go into a probe, so st stays untouched while there is still time. The
        // system error of the last try is copied over only when the wait runs out.
        IsamStatusRec probe;
        if (f.lockRange(pos, len, probe))
            break;
        // The next pause is counted in advance: at 704 of 768 ms another 64 would reach the limit,
        // so the wait ends without sleeping again.
        if (now() - start + RetryMs >= waitMs) {
            st.recordOs(probe.osFunc, probe.osError);
            return st.fail(ErrLockFileblock);
        }
        sleep(RetryMs);
    }
    list.insert(it, HeldRange{pos, len, 1});
    return true;
}

// Start and length must both match a range taken by lockCounted. Earlier releases of a repeated
// lock just lower the count, and the last one frees the bytes.
bool IsamEngine::Impl::unlockCounted(IsamFile& f, int64_t pos, int64_t len)
{
    auto found = held.find(f.handle());
    if (found == held.end())
        return st.fail(ErrUnlockFileblock);
    std::vector<HeldRange>& list = found->second;
    auto it = std::find_if(list.begin(), list.end(), [&](const HeldRange& r) { return r.start == pos && r.len == len; });
    if (it == list.end())
        return st.fail(ErrUnlockFileblock);
    if (--it->count > 0)
        return true;
    // The entry goes before the system unlock, so a failed unlock still leaves the range out of
    // the list. Erasing the map entry ends the life of list, which must not be used after that.
    list.erase(it);
    if (list.empty())
        held.erase(found);
    IsamStatusRec probe;
    if (!f.unlockRange(pos, len, probe))
        return st.fail(ErrUnlockFileblock);
    return true;
}

// Ignores the counts and drops unlock errors, leaving st as it was. Locks taken directly with
// lockRange, such as the station byte, are not in held and are not touched.
void IsamEngine::Impl::releaseAllLocks(IsamFile& f)
{
    auto found = held.find(f.handle());
    if (found == held.end())
        return;
    for (const HeldRange& r : found->second) {
        IsamStatusRec probe;
        f.unlockRange(r.start, r.len, probe);
    }
    held.erase(found);
}

// ---------------------------------------------------------------- headers

bool IsamEngine::Impl::readDataHeaderInto(FileblockRec* fb)
{
    uint8_t h[DataHeaderBytes];
    if (!fb->dat.readAt(0, h, DataHeaderBytes, st))
        return false;
    fb->data.firstFree = getI32(h);
    fb->data.numberFree = getI32(h + 4);
    fb->data.numRec = getI32(h + 8);
    return true;
}

// Replaces the header values in memory with those on disk, so headerChanged is cleared and the
// path and free chain state kept from the earlier header is reset. Nothing is assigned if the read
// fails. numSlots can grow here but does not shrink.
bool IsamEngine::Impl::readIndexHeaderInto(FileblockRec* fb, int k)
{
    IndexDesc& x = fb->idx[size_t(k)];
    uint8_t h[IndexHeaderBytes];
    if (!fb->ix.readAt(x.areaOffset, h, IndexHeaderBytes, st))
        return false;
    x.firstFree = getI32(h);
    x.numberFree = getI32(h + 4);
    x.numRec = getI32(h + 8);
    x.root = getI32(h + 16);
    x.usedKeys = getI32(h + 21);
    x.headerChanged = false;
    x.pathLen = 0;
    x.pathValid = false;
    x.freeChainChecked = false;
    fb->numSlots = std::max(fb->numSlots, x.numRec);
    return true;
}

void IsamEngine::Impl::dropIndexPages(FileblockRec* fb, int k)
{
    // detach runs while this loop walks buffers, so it must not remove elements from that
    // container.
    for (const auto& b : buffers) {
        if (b->owner == fb && b->keyNr == k)
            detach(b.get());
    }
}

// Reads again every header whose bit is set (bit 0 the data file, bit k index k).
bool IsamEngine::Impl::reloadChanged(FileblockRec* fb, const std::vector<uint8_t>& bits)
{
    if (testBit(bits, 0) && !readDataHeaderInto(fb))
        return false;
    for (int k = 1; k <= fb->numKeys; ++k) {
        if (!testBit(bits, k))
            continue;
        // Pages go before the header is read, so a failed read does not leave old pages of this
        // index in the buffers.
        dropIndexPages(fb, k);
        if (!readIndexHeaderInto(fb, k))
            return false;
    }
    return true;
}

// Writes the marker and ORs the change set into every other station's slot; the own slot
// is cleared. With allBits every slot gets every bit.
bool IsamEngine::Impl::publish(FileblockRec* fb, const std::vector<uint8_t>& changeSet, bool allBits)
{
    // Unless allBits is set, changeSet needs at least slotBytes entries. Callers that share the
    // file hold the slot area lock while reading and rewriting it, or bits set by two stations at
    // once could be lost.
    NetState& n = fb->ns;
    std::vector<uint8_t> area(size_t(n.slotArea), 0);
    if (!allBits) {
        int64_t size = 0;
        if (!fb->dia.size(size, st))
            return false;
        // A file too short for all slots leaves the remainder at zero: with size 2 the clamp turns
        // -1 into 0 and nothing is read.
        const int64_t have = std::clamp<int64_t>(size - 3, 0, n.slotArea);
        if (have > 0 && !fb->dia.readAt(3, area.data(), have, st))
            return false;
    }
    for (int s = 0; s <= n.maxStation; ++s) {
        uint8_t* slot = area.data() + size_t(s) * size_t(n.slotBytes);
        // ORing keeps bits that a station has not picked up yet: a slot of 0x02 with a change set
        // of 0x05 becomes 0x07. The own slot becomes 0 even with allBits.
        for (int b = 0; b < n.slotBytes; ++b)
            slot[b] = s == n.station ? 0 : uint8_t(slot[b] | (allBits ? 0xFF : changeSet[size_t(b)]));
    }
    uint8_t marker[2];
    putU16(marker, SlotMarker);
    return fb->dia.writeAt(1, marker, 2, st) && fb->dia.writeAt(3, area.data(), n.slotArea, st);
}

// ---------------------------------------------------------------- open and close

bool IsamEngine::Impl::netOpen(FileblockRec* fb, bool dialogExisted)
{
    NetState& n = fb->ns;
    n.maxStation = MaxStations;
    // A slot needs bits 0 to numKeys + 1, the last one meaning that something changed. Six indexes
    // use bits 0 to 7 and fit in one byte; seven need bit 8 and so two bytes.
    n.slotBytes = (fb->numKeys + 1) / 8 + 1;
    // One slot more than maxStation, because station 0 is the number of a fileblock opened without
    // stations.
    n.slotArea = int64_t(n.maxStation + 1) * n.slotBytes;

    int64_t size = 0;
    if (!fb->dia.size(size, st))
        return false;
    enum class Kind { Fresh, Slots, Journal } kind = Kind::Fresh;
    if (dialogExisted && size != 1) {
        uint8_t head[3] = {};
        const bool marked = size >= 3 && fb->dia.readAt(0, head, 3, st) && getU16(head + 1) == SlotMarker;
        // The size must match exactly: with 3 indexes the area is 51 bytes and the file 54. Any
        // other size or a missing marker makes the content count as a journal.
        kind = marked && size == 3 + n.slotArea ? Kind::Slots : Kind::Journal;
    }
    // The other two kinds require writing to the dialog file, which a read-only fileblock cannot
    // do.
    if (fb->readOnly && kind != Kind::Slots)
        return st.fail(ErrNoDialogReadOnly);
    if (n.stations && kind != Kind::Slots) {
        // Mending the dialog file needs every other station away.
        IsamStatusRec probe;
        // The range runs from 0x7FFF0001 to 0x7FFFFFFF and so covers the bytes of stations 1 to
        // 50. The lock fails while another station holds its byte.
        if (!fb->dia.lockRange(StationByteTop - 0xFFFE, 0xFFFF, probe))
            return st.fail(ErrNoRepairShared);
        fb->dia.unlockRange(StationByteTop - 0xFFFE, 0xFFFF, probe);
    }
    if (n.stations) {
        std::uniform_int_distribution<int> pick(1, n.maxStation);
        // The search starts at a random number and walks down, wrapping from 1 to 50, so each
        // number is tried at most once. The byte lock that succeeds is what reserves the number.
        const int first = pick(rng);
        int s = first;
        for (int tries = 0; tries < n.maxStation; ++tries) {
            IsamStatusRec probe;
            if (fb->dia.lockRange(StationByteTop - s, 1, probe)) {
                n.station = s;
                break;
            }
            s = s == 1 ? n.maxStation : s - 1;
        }
        if (n.station == 0)
            return st.fail(ErrTooManyAccesses);
    }
    if (kind != Kind::Slots) {
        // An operation left unfinished is undone first; then every station reads every
        // header again.
        if (kind == Kind::Journal && !repairFromJournal(fb))
            return false;
        std::vector<uint8_t> all(size_t(n.slotBytes), 0xFF);
        if (!publish(fb, all, true))
            return false;
    }
    return true;
}

void IsamEngine::Impl::netClose(FileblockRec* fb)
{
    NetState& n = fb->ns;
    if (!n.present)
        return;
    // Must come before releaseAllLocks, since netUnlock still writes pages, headers and change
    // bits under the area lock.
    if (n.locked)
        netUnlock(fb);
    if (fb->dia.isOpen())
        releaseAllLocks(fb->dia);
    n = NetState{};
}

// ---------------------------------------------------------------- write lock

bool IsamEngine::Impl::netLock(FileblockRec* fb)
{
    NetState& n = fb->ns;
    // The own slot lies inside the area about to be locked. Releasing it afterwards would open a
    // gap in the larger lock.
    if (n.readLocked) {
        if (!unlockCounted(fb->dia, 3 + int64_t(n.station) * n.slotBytes, n.slotBytes))
            return st.fail(ErrUnlockFileblock);
        n.readLocked = false;
    }
    if (!lockCounted(fb->dia, 3, n.slotArea, FileblockWaitMs))
        return st.fail(ErrLockFileblock);
    // Releases the area but keeps the first error, which a failing unlock would otherwise replace.
    auto undo = [&]() {
        const IsamStatusRec failed = st;
        unlockCounted(fb->dia, 3, n.slotArea);
        st = failed;
        return false;
    };
    uint8_t head[3] = {};
    std::vector<uint8_t> own(size_t(n.slotBytes), 0);
    if (!readDialogHead(fb, head))
        return undo();
    if (getU16(head + 1) == SlotMarker) {
        if (!fb->dia.readAt(3 + int64_t(n.station) * n.slotBytes, own.data(), n.slotBytes, st))
            return undo();
        // markAll stands for a slot with all bits set, so each header is read again once.
        if (n.markAll) {
            std::fill(own.begin(), own.end(), 0xFF);
            n.markAll = false;
        }
        // This one bit tells whether the slot holds news. With 3 indexes, a change to index 2
        // arrives as bits 2 and 4, 0x14: index 2 is reloaded, the data header is not. A read-only
        // station cannot clear its slot and so reloads at each lock.
        if (testBit(own, fb->numKeys + 1)) {
            if (!fb->readOnly) {
                const std::vector<uint8_t> zero(size_t(n.slotBytes), 0);
                if (!fb->dia.writeAt(3 + int64_t(n.station) * n.slotBytes, zero.data(), n.slotBytes, st))
                    return undo();
            }
            if (!reloadChanged(fb, own))
                return undo();
        }
    } else {
        // A station stopped between its writes: what its journal holds is put back, every
        // header is read again and published (in save mode by the unlock, which publishes
        // every bit).
        std::vector<uint8_t> all(size_t(n.slotBytes), 0xFF);
        if (!repairFromJournal(fb) || !reloadChanged(fb, all) || (!fb->saveMode && !publish(fb, all, true)))
            return undo();
    }
    // In save mode the dialog file holds the journal while the lock is held.
    if (fb->saveMode && !emptyJournal(fb))
        return undo();
    n.locked = true;
    // Copied after the reload, so the comparison in netUnlock finds just the changes made under
    // this lock.
    n.dataAtLock = fb->data;
    n.idxAtLock = fb->idx;
    return true;
}

// Writes pages first, then index headers, the data header and last the change bits, all before the
// area lock is released. Another station therefore cannot see a bit before the data it announces.
// After a failed write nothing is published and modified stays set, but the lock is still given
// up.
bool IsamEngine::Impl::netUnlock(FileblockRec* fb)
{
    NetState& n = fb->ns;
    if (n.readLocked) {
        n.readLocked = false;
        if (!unlockCounted(fb->dia, 3 + int64_t(n.station) * n.slotBytes, n.slotBytes))
            return st.fail(ErrUnlockFileblock);
        return true;
    }
    if (!n.locked)
        return true;
    bool good = true;
    // In save mode the journal took the place of the slots: they are written anew.
    if (!fb->readOnly && (fb->modified || fb->saveMode)) {
        good = writeChangedPages(fb, false);
        std::vector<uint8_t> changes(size_t(n.slotBytes), 0);
        for (int k = 1; good && k <= fb->numKeys; ++k) {
            IndexDesc& x = fb->idx[size_t(k)];
            const IndexDesc& was = n.idxAtLock[size_t(k)];
            if (x.headerChanged && !writeIndexHeader(fb, k))
                good = false;
            // Compared by value with the copy from netLock, so a header that was written but ended
            // with the same values sets no bit.
            if (x.firstFree != was.firstFree || x.numberFree != was.numberFree || x.numRec != was.numRec
                || x.root != was.root || x.usedKeys != was.usedKeys)
                setBit(changes, k);
        }
        const DataDesc& wasData = n.dataAtLock;
        const bool dataChanged = fb->data.firstFree != wasData.firstFree
            || fb->data.numberFree != wasData.numberFree || fb->data.numRec != wasData.numRec;
        if (dataChanged)
            setBit(changes, 0);
        setBit(changes, fb->numKeys + 1);
        // Bits that other stations had not read yet were lost with the old slots, so all of them
        // are told to read everything.
        if (fb->saveMode)
            std::fill(changes.begin(), changes.end(), 0xFF);
        if (good) {
            if (dataChanged) {
                good = writeDataHeader(fb, 0);
            } else {
                const uint8_t zero = 0;
                good = fb->dat.writeAt(20, &zero, 1, st);
            }
        }
        if (good)
            good = publish(fb, changes, fb->saveMode);
        if (good)
            fb->modified = false;
    }
    n.locked = false;
    // A failed unlock is reported in place of an earlier write error; otherwise the write error is
    // put back.
    const IsamStatusRec before = st;
    if (!unlockCounted(fb->dia, 3, n.slotArea))
        return st.fail(ErrUnlockFileblock);
    if (!good) {
        st = before;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- read lock for one call

bool IsamEngine::Impl::netReadLock(FileblockRec* fb)
{
    NetState& n = fb->ns;
    const int64_t at = 3 + int64_t(n.station) * n.slotBytes;
    if (!lockCounted(fb->dia, at, n.slotBytes, RecordWaitMs))
        return st.fail(ErrReadLockWait);
    uint8_t head[3] = {};
    std::vector<uint8_t> own(size_t(n.slotBytes), 0);
    if (!readDialogHead(fb, head) || (getU16(head + 1) == SlotMarker && !fb->dia.readAt(at, own.data(), n.slotBytes, st))) {
        const IsamStatusRec failed = st;
        unlockCounted(fb->dia, at, n.slotBytes);
        st = failed;
        return false;
    }
    if (getU16(head + 1) == SlotMarker && (n.markAll || testBit(own, fb->numKeys + 1))) {
        if (n.markAll)
            std::fill(own.begin(), own.end(), 0xFF);
        n.markAll = false;
        // Clearing the slot after reading it loses no bit, because a station that publishes from
        // netUnlock needs the area lock, which this slot lock holds off.
        const std::vector<uint8_t> zero(size_t(n.slotBytes), 0);
        if ((!fb->readOnly && !fb->dia.writeAt(at, zero.data(), n.slotBytes, st)) || !reloadChanged(fb, own)) {
            const IsamStatusRec failed = st;
            unlockCounted(fb->dia, at, n.slotBytes);
            st = failed;
            return false;
        }
    }
    return true;
}

void IsamEngine::Impl::netReadUnlock(FileblockRec* fb)
{
    NetState& n = fb->ns;
    // An error from the call itself takes precedence; a failed unlock is reported only if the call
    // had succeeded so far.
    const IsamStatusRec before = st;
    if (!unlockCounted(fb->dia, 3 + int64_t(n.station) * n.slotBytes, n.slotBytes)) {
        st = before;
        if (st.ok)
            st.fail(ErrUnlockSlot);
    }
}

// Guards one call on a shared fileblock. Write demands a lock from LockFileblock, while the other
// kind takes a slot lock for the call unless one is already held. On failure the caller's fb is
// set to null, so callers must test it after construction.
NetScope::NetScope(IsamEngine::Impl& d, FileblockRec*& fb, Kind kind) : m_d(d)
{
    if (!fb || !fb->ns.stations)
        return;
    // Set before the checks, so the destructor translates the access error even when no temporary
    // lock was taken.
    m_fb = fb;
    NetState& n = fb->ns;
    if (kind == Write) {
        if (!n.locked) {
            d.st.fail(ErrMustLock);
            fb = nullptr;
        }
        return;
    }
    if (n.locked || n.readLocked)
        return;
    if (!d.netReadLock(fb)) {
        fb = nullptr;
        return;
    }
    m_temp = true;
}

NetScope::~NetScope()
{
    if (!m_fb)
        return;
    if (m_temp)
        m_d.netReadUnlock(m_fb);
    if (!m_d.st.ok && m_d.st.errorNo == ErrAccess)
        m_d.st.errorNo = ErrLockPreventsAccess;
}

// ---------------------------------------------------------------- public

void IsamEngine::LockFileblock(Fileblock handle)
{
    FileblockRec* fb = d->enterFb(handle);
    // A second call while locked does nothing and is not counted, so a single UnlockFileblock ends
    // the lock.
    if (!fb || !fb->ns.stations || fb->ns.locked)
        return;
    d->netLock(fb);
}

void IsamEngine::UnlockFileblock(Fileblock handle)
{
    FileblockRec* fb = d->enterFb(handle);
    if (!fb || !fb->ns.stations)
        return;
    d->netUnlock(fb);
}

bool IsamEngine::IsRecordLocked(Fileblock handle, int32_t)
{
    d->enterFb(handle);
    return false;
}

// Empty functions bring back the steady clock and the real sleep. A replacement sleep must let the
// replacement time advance, since lockCounted ends its wait by elapsed time and not by number of
// tries.
void IsamEngine::SetLockClock(std::function<int64_t()> nowMs, std::function<void(int)> sleepMs)
{
    d->clockNow = std::move(nowMs);
    d->clockSleep = std::move(sleepMs);
}

}
