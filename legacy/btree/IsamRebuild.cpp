// Rebuilding a fileblock from its data file: the reorganisation copies every live record into
// a fresh data file, the reindex builds a new index file from the records.
#include "IsamInternal.h"

#include <algorithm>

namespace isam {

namespace {

// A target, not a ceiling. SlotReader and SlotWriter divide it by the record length but hold at
// least two slots, so 100-byte records give a window of 327 slots, while 65000-byte records still
// get two slots and a 130000-byte buffer.
constexpr int64_t WindowBytes = 32768;

// Whole slots of a plain data file read through a window of about 32 KB.
class SlotReader {
public:
    SlotReader(IsamFile& f, int32_t recLen, IsamStatusRec& st) : m_f(f), m_len(recLen), m_st(st)
    {
        m_slots = int32_t(std::max<int64_t>(2, WindowBytes / std::max(recLen, 1)));
    }
    bool init()
    {
        int64_t size = 0;
        if (!m_f.size(size, m_st))
            return false;
        // A partial slot at the end is not a record.
        m_count = int32_t(std::min<int64_t>(size / m_len - 1, INT32_MAX));
        try {
            m_buf.resize(size_t(m_slots) * size_t(m_len));
        } catch (const std::bad_alloc&) {
            return m_st.fail(ErrWorkBuffers);
        }
        return true;
    }
    int32_t count() const { return m_count; }
    // Slot i (1..count) or nullptr on a read failure.
    const uint8_t* slot(int32_t i)
    {
        if (i < 1 || i > m_count) {
            m_st.fail(ErrRead);
            return nullptr;
        }
        if (i < m_first || i >= m_first + m_have) {
            m_first = i;
            m_have = std::min(m_slots, m_count - i + 1);
            if (!m_f.readAt(int64_t(i) * m_len, m_buf.data(), int64_t(m_have) * m_len, m_st)) {
                // The buffer contents are unknown after a failed read, so the window is marked
                // empty and the next call reads again.
                m_have = 0;
                return nullptr;
            }
        }
        return m_buf.data() + size_t(i - m_first) * size_t(m_len);
    }
    // Needed after the file has been changed through another path, because the window would go on
    // serving the earlier bytes.
    void forget() { m_have = 0; }

private:
    IsamFile& m_f;
    int32_t m_len;
    IsamStatusRec& m_st;
    int32_t m_slots = 2;
    int32_t m_count = 0;
    int32_t m_first = 0;
    int32_t m_have = 0;
    std::vector<uint8_t> m_buf;
};

// Appends slots to a new data file, written a window at a time.
class SlotWriter {
public:
    SlotWriter(IsamFile& f, int32_t recLen, IsamStatusRec& st) : m_f(f), m_len(recLen), m_st(st)
    {
        m_slots = int32_t(std::max<int64_t>(2, WindowBytes / std::max(recLen, 1)));
        m_buf.reserve(size_t(m_slots) * size_t(m_len));
    }
    // Counts buffered slots as well as written ones, so numRec() + 1 is the number the next
    // append() will get.
    int32_t numRec() const { return m_written + m_pending; }
    // Hands out the next slot zeroed, for the caller to fill in place. The pointer must not be
    // used after the next append() or flush(), since either may empty the buffer. The null result
    // means that writing the full window failed, with the reason in the status.
    uint8_t* append()
    {
        if (m_pending == m_slots && !flush())
            return nullptr;
        m_buf.resize(size_t(m_pending + 1) * size_t(m_len), 0);
        uint8_t* p = m_buf.data() + size_t(m_pending) * size_t(m_len);
        std::fill(p, p + m_len, 0);
        ++m_pending;
        return p;
    }
    bool flush()
    {
        if (m_pending == 0)
            return true;
        // The plus one steps over the header slot. With 3 slots written, 2 pending and a length of
        // 100, this writes 200 bytes at offset 400, which are slots 4 and 5.
        if (!m_f.writeAt(int64_t(m_written + 1) * m_len, m_buf.data(), int64_t(m_pending) * m_len, m_st))
            return false;
        m_written += m_pending;
        m_pending = 0;
        m_buf.clear();
        return true;
    }

private:
    IsamFile& m_f;
    int32_t m_len;
    IsamStatusRec& m_st;
    int32_t m_slots = 2;
    int32_t m_written = 0;
    int32_t m_pending = 0;
    std::vector<uint8_t> m_buf;
};

int maxChainSections(int32_t s)
{
    return (65519 - (s - 6)) / (s - 6) + 2;
}

// The variable-length record whose head is slot i, gathered from its sections; false (and
// the status untouched) when the chain is damaged, too long or empty: such a record is skipped.
bool gatherChain(SlotReader& in, int32_t s, int32_t i, std::vector<uint8_t>& out, bool& ioFailed,
                 IsamStatusRec& st)
{
    out.clear();
    ioFailed = false;
    const int limit = maxChainSections(s);
    int32_t at = i;
    for (int n = 0; at != 0; ++n) {
        // The bound also ends a chain whose links run in a circle.
        if (n >= limit)
            return false;
        const uint8_t* p = in.slot(at);
        if (!p) {
            // A link beyond the file is damage, not a failure of the file.
            if (at > in.count() || at < 1) {
                st.reset();
                return false;
            }
            // Tells the caller that the status holds a real read error and the run must stop,
            // whereas a plain false lets it pass over this one record.
            ioFailed = true;
            return false;
        }
        const int count = getU16(p + s - 6);
        const int32_t next = getI32(p + s - 4);
        const bool head = n == 0;
        // With 128-byte slots a head holds up to 122 bytes, and a continuation 1 to 121 because
        // its first byte is the marker. A head with a count of zero passes here; emptiness is
        // judged on the whole record at the end.
        if (head ? count > s - 6 : (p[0] != 1 || count < 1 || count > s - 7))
            return false;
        if (next < 0 || next > in.count())
            return false;
        out.insert(out.end(), p + (head ? 0 : 1), p + (head ? 0 : 1) + count);
        if (out.size() > size_t(MaxVarRecLen))
            return false;
        at = next;
    }
    return !out.empty();
}

struct RebuildNames {
    FileNames n;
    QString save;
    QString report;
    bool separateSave = false;
    QString fileblock; // data;index
};

// The name has the form data;index;save, with the later parts optional. The save file takes the
// third part when it is there and not empty, otherwise the data part, in both cases with the
// extension SAV. The report is placed by the data part alone.
RebuildNames rebuildNames(const QString& name, const FileExtensions& ext)
{
    RebuildNames r;
    r.n = fileNames(name, ext);
    const QStringList parts = name.split(QLatin1Char(';'));
    const QString dataPart = parts.value(0);
    r.separateSave = parts.size() > 2 && !parts.at(2).isEmpty();
    r.save = forceExtension(r.separateSave ? parts.at(2) : dataPart, QStringLiteral("SAV"));
    r.report = forceExtension(dataPart, QStringLiteral("MSG"));
    r.fileblock = r.n.data + QLatin1Char(';') + r.n.index;
    return r;
}

}

// Moves the data file aside as the save file, streams its records into a new data file in slot
// order, and writes the header last. Dropped slots leave no gaps, so records change their numbers
// and every index over them becomes useless; the index file is therefore deleted and the caller
// has to run ReindexFileblock. The lengths are slot lengths, which for variable records means
// section lengths.
void IsamEngine::RestructureFileblock(const QString& name, int32_t newLen, int32_t oldLen, bool variable,
                                      const RebuildCallbacks& cb, const FileExtensions& ext)
{
    if (!d->enter())
        return;
    IsamStatusRec& st = d->st;
    const int32_t limit = variable ? MaxVarRecLen : 65535;
    if (newLen > limit || oldLen > limit) {
        st.fail(ErrSectionTooLong);
        return;
    }
    if (oldLen < MinRecLen || newLen < MinRecLen) {
        st.fail(ErrRecLen);
        return;
    }
    const RebuildNames r = rebuildNames(name, ext);
    // Existence checks report into a status of their own, so that they do not disturb the
    // engine's.
    IsamStatusRec probe;
    const bool dataExists = IsamFile::exists(r.n.data, probe);
    const bool saveExists = IsamFile::exists(r.save, probe);
    // With both files present, moving the data file aside would put the save file of an earlier
    // run at risk, so the run stops before touching either.
    if (dataExists && saveExists) {
        st.fail(ErrSaveExists);
        return;
    }
    std::vector<uint8_t> record;
    try {
        // Reserved before any file is moved, so that running out of memory here leaves the
        // fileblock untouched.
        record.reserve(size_t(variable ? MaxVarRecLen : oldLen));
    } catch (const std::bad_alloc&) {
        st.fail(ErrWorkBuffers);
        return;
    }

    // The old data goes aside as the save file; a save file alone is an earlier run's.
    if (!dataExists || !IsamFile::rename(r.n.data, r.save, st)) {
        // When the data file is missing the rename is not even tried, so the status holds no error
        // and one is supplied here.
        const int32_t err = dataExists ? st.errorNo : ErrFileNotFound;
        st.reset();
        if (err == ErrAccess) {
            st.fail(ErrReadLockWait);
            return;
        }
        if (IsamFile::exists(r.save, probe)) {
            // Resume from it.
        } else if (r.separateSave && dataExists) {
            IsamFile::remove(r.n.index, st);
            st.reset();
            // A rename may be impossible between volumes, which a separately named save file can
            // require; copying is the second attempt.
            if (!IsamFile::copy(r.n.data, r.save, true, st))
                return;
        } else {
            st.fail(ErrDataNotFound);
            return;
        }
    }

    // The save file goes back as the data file when anything fails from here on; the index
    // file is only replaced once the new data file is complete, so a failed run leaves the
    // fileblock as it was.
    IsamFile sav;
    IsamFile out;
    // The failure status is taken first and put back last, because closing, removing and renaming
    // all report into the same status. Both files are closed and the unfinished data file is
    // removed before the rename, which needs the name free. If the rename fails, a copy brings the
    // data back and the save file stays.
    auto restore = [&]() {
        const IsamStatusRec failed = st;
        sav.closeQuietly();
        out.closeQuietly();
        IsamFile::remove(r.n.data, st);
        st.reset();
        if (!IsamFile::rename(r.save, r.n.data, st)) {
            st.reset();
            IsamFile::copy(r.save, r.n.data, true, st);
        }
        st = failed;
    };

    // Slot 0 is reserved with zeros and gets its real header after the last record. Until then the
    // record length in it reads as zero, which ReindexFileblock rejects as inconsistent.
    if (!out.create(r.n.data, st) || !out.writeZeros(0, newLen, st))
        return restore();
    if (!sav.openExisting(r.save, true, false, st))
        return restore();

    SlotReader in(sav, oldLen, st);
    SlotWriter w(out, newLen, st);
    if (!in.init())
        return restore();
    int32_t read = 0;
    std::vector<uint8_t> converted;
    for (int32_t i = 1; i <= in.count(); ++i) {
        const uint8_t* p = in.slot(i);
        if (!p)
            return restore();
        if (variable) {
            // Only heads start records; continuations and deleted slots are passed over.
            if (getI32(p) != 0)
                continue;
            bool ioFailed = false;
            if (!gatherChain(in, oldLen, i, record, ioFailed, st)) {
                if (ioFailed)
                    return restore();
                continue;
            }
        } else {
            // Deleted slots of a fixed-length file get this far too and are passed to the filter,
            // which must decide about them itself.
            record.assign(p, p + oldLen);
        }
        ++read;
        // Stays false unless the filter sets it, so a filter that forgets to do so drops the
        // record.
        bool keep = false;
        const uint8_t* result = record.data();
        size_t resultLen = record.size();
        if (cb.filter) {
            converted.clear();
            if (!cb.filter(record.data(), uint16_t(record.size()), converted, keep)) {
                st.fail(ErrRestructRecord);
                return restore();
            }
            // The filter's output replaces the record entirely. A filter that wants the record
            // unchanged has to copy it into converted.
            result = converted.data();
            resultLen = converted.size();
        } else {
            // Deleting a fixed-length record overwrites its first LongInt with the next free slot
            // or -1, neither of which is zero, so a live record must begin with four zero bytes.
            keep = getI32(record.data()) == 0;
        }
        if (keep && variable) {
            // A head and its continuations in consecutive slots.
            size_t done = 0;
            // For a 400-byte record and a newLen of 128, the head takes 122 bytes and 278 remain;
            // at 121 per continuation that makes three, holding 121, 121 and 36 bytes.
            const size_t headBytes = std::min<size_t>(resultLen, size_t(newLen - 6));
            const size_t rest = resultLen - headBytes;
            const size_t contBytes = size_t(newLen - 7);
            const int32_t conts = int32_t((rest + contBytes - 1) / contBytes);
            // The number is known before the slot is appended, and nothing else appends in
            // between, so each section can be linked to a successor that does not exist yet. A
            // head in slot 11 with three continuations gets the links 12, 13, 14 and 0.
            int32_t slot = w.numRec() + 1;
            uint8_t* h = w.append();
            if (!h)
                return restore();
            // The head is completed before the next append(), which may write out the window and
            // reuse its memory.
            std::memcpy(h, result, headBytes);
            putU16(h + newLen - 6, uint16_t(headBytes));
            putI32(h + newLen - 4, conts > 0 ? slot + 1 : 0);
            done = headBytes;
            for (int32_t c = 0; c < conts; ++c) {
                ++slot;
                uint8_t* q = w.append();
                if (!q)
                    return restore();
                const size_t len = std::min(contBytes, resultLen - done);
                q[0] = 1;
                std::memcpy(q + 1, result + done, len);
                putU16(q + newLen - 6, uint16_t(len));
                putI32(q + newLen - 4, c + 1 < conts ? slot + 1 : 0);
                done += len;
            }
        } else if (keep) {
            uint8_t* q = w.append();
            if (!q)
                return restore();
            // A longer result is cut at newLen; a shorter one keeps the zeros append() put behind
            // it.
            std::memcpy(q, result, std::min<size_t>(resultLen, size_t(newLen)));
        }
        // Phase 0 stands for the reorganisation, while ReindexFileblock passes the key number
        // here. The callback also runs for records that were dropped, and returning false undoes
        // the whole run.
        if (cb.status && !cb.status(0, read, w.numRec(), record.data(), uint16_t(std::min<size_t>(record.size(), 65535)))) {
            st.fail(ErrReorgAborted);
            return restore();
        }
    }
    if (!w.flush())
        return restore();
    uint8_t h[DataHeaderBytes] = {};
    // -1 means that there is no free chain, which holds because the new file contains no deleted
    // slots.
    putI32(h, -1);
    putI32(h + 8, w.numRec());
    putI32(h + 12, newLen);
    if (!out.writeAt(0, h, DataHeaderBytes, st) || !out.close(st))
        return restore();
    sav.closeQuietly();
    // The old index and dialog files describe the old slot numbers.
    IsamFile::remove(r.n.index, st);
    st.reset();
    IsamFile::remove(r.n.dialog, st);
    st.reset();
    // Unlike the two removals above, a failure here stays in the status: a save file left beside
    // the data file would make the next run stop with ErrSaveExists.
    IsamFile::remove(r.save, st);
}

// Checks the data file, creates an empty index file, then goes through all records once per key,
// asking the key callback for each key and inserting it. A duplicate does not stop the run: it is
// written to the report, and with removeColliding the record is deleted as well. Unlike the
// reorganisation this works on the data file in place, so a failure or an abort leaves a partly
// filled index.
void IsamEngine::ReindexFileblock(const QString& name, uint16_t numKeys, const IsamIndDescr& iid,
                                  const RebuildCallbacks& cb, bool removeColliding, bool variable,
                                  RebuildReport& report, const FileExtensions& ext)
{
    report = RebuildReport{};
    if (!d->enter())
        return;
    IsamStatusRec& st = d->st;
    const RebuildNames r = rebuildNames(name, ext);

    // The data file must be whole before indexes are built over it.
    int32_t recLen = 0;
    {
        IsamFile dat;
        if (!dat.openExisting(r.n.data, false, false, st))
            return;
        int64_t size = 0;
        uint8_t h[DataHeaderBytes];
        if (!dat.size(size, st) || !dat.readAt(0, h, DataHeaderBytes, st)) {
            dat.closeQuietly();
            if (st.errorNo == ErrRead)
                st.errorNo = ErrReindexInconsistent;
            return;
        }
        recLen = getI32(h + 12);
        const int32_t numRec = getI32(h + 8);
        const int32_t firstFree = getI32(h);
        // The test for a positive length comes first because the others divide by it. A file of
        // 1000 bytes with 100-byte slots must state 9 records, and its free chain must be empty or
        // start in slots 1 to 9.
        bool consistent = recLen > 0 && size % recLen == 0 && int64_t(numRec) == size / recLen - 1
            && (firstFree == -1 || (firstFree > 0 && firstFree <= numRec));
        if (consistent && firstFree > 0) {
            uint8_t link[4];
            // A free slot holds a nonzero link, so a zero here would mean that the chain starts at
            // a live record.
            consistent = dat.readAt(int64_t(firstFree) * recLen, link, 4, st) && getI32(link) != 0;
            // A failed read of the link counts as inconsistency, so its own error is cleared
            // before the common one is set.
            st.reset();
        }
        if (!consistent) {
            dat.closeQuietly();
            st.fail(ErrReindexInconsistent);
            return;
        }
        if (recLen > (variable ? MaxVarRecLen : 65535)) {
            dat.closeQuietly();
            st.fail(ErrSectionTooLong);
            return;
        }
        // The key count is stored even when it is zero; in that case updating the header is all
        // that happens to the fileblock.
        putI32(h + 16, numKeys);
        h[20] = 0;
        if (!dat.writeAt(0, h, DataHeaderBytes, st) || !dat.close(st)) {
            dat.closeQuietly();
            return;
        }
    }
    // ReadVarRec and DeleteVarRecord read sections through this buffer. Getting it now lets a
    // memory shortage show before the index file is replaced.
    if (variable && !d->ensureVarBuffer(recLen)) {
        st.fail(ErrWorkBuffers);
        return;
    }
    if (numKeys == 0)
        return;

    // A fresh index file: made by creating a throw-away fileblock whose data part is the report name.
    {
        FileExtensions throwAway = ext;
        // With this extension CreateFileblock puts its empty data file where the report will go,
        // while the index part names the real index file. The existing data file is thus not
        // involved, and removing the throw-away one frees the report name.
        throwAway.data = QStringLiteral("MSG");
        const QString dataPart = name.split(QLatin1Char(';')).value(0);
        CreateFileblock(dataPart + QLatin1Char(';') + r.n.index, recLen, numKeys, iid, throwAway);
        if (!st.ok)
            return;
        IsamFile::remove(r.report, st);
        st.reset();
    }

    Fileblock handle;
    OpenFileblock(handle, r.fileblock, false, false, false, false, ext);
    if (!st.ok)
        return;
    FileblockRec* fb = d->find(handle);
    IsamFile msg;
    // On a failure: close what is open and keep the failure's status.
    auto finish = [&]() {
        const IsamStatusRec failed = st;
        if (msg.isOpen())
            msg.closeQuietly();
        CloseFileblock(handle);
        st = failed;
    };

    // Reads through the file of the open fileblock, so deletions made by way of the handle reach
    // the same file. The slot count is taken once, which suffices because deleting does not
    // shorten the file.
    SlotReader in(fb->dat, recLen, st);
    if (!in.init())
        return finish();
    std::vector<bool> removed(size_t(in.count()) + 1, false);
    std::vector<uint8_t> record(size_t(variable ? MaxVarRecLen : recLen));
    int64_t msgPos = 0;
    // The report file is created with the first line written to it, so a run without duplicates
    // leaves none and reportWritten stays false.
    auto writeReport = [&](const QByteArray& bytes) {
        if (!msg.isOpen()) {
            if (!msg.create(r.report, st))
                return false;
            report.reportWritten = true;
            report.reportFile = r.report;
        }
        if (!msg.writeAt(msgPos, bytes.constData(), bytes.size(), st))
            return false;
        msgPos += bytes.size();
        return true;
    };
    auto reportFailed = [&]() {
        // A failure to write the report is the system's I/O error.
        const int32_t os = st.osError;
        st.reset();
        st.fail(ErrDosBase + std::min(os, 399));
    };

    // Each key is finished for all records before the next begins. When a record collides at key
    // k, it can therefore have entries under keys 1 to k - 1 but none under later ones.
    for (int k = 1; k <= int(numKeys); ++k) {
        int32_t read = 0;
        int32_t added = 0;
        for (int32_t i = 1; i <= in.count(); ++i) {
            if (removed[size_t(i)])
                continue;
            const uint8_t* p = in.slot(i);
            if (!p)
                return finish();
            // Passes over deleted slots and, in variable files, continuation sections, whose
            // marker byte makes this value nonzero.
            if (getI32(p) != 0)
                continue;
            uint16_t len = 0;
            if (variable) {
                ReadVarRec(handle, i, record.data(), len);
                if (!st.ok)
                    return finish();
            } else {
                std::memcpy(record.data(), p, size_t(recLen));
                len = uint16_t(std::min<int32_t>(recLen, 65535));
            }
            ++read;
            IsamKeyStr key;
            // A missing key callback is noticed at the first live record, not at the start.
            if (!cb.key || !cb.key(record.data(), len, k, key)) {
                st.fail(ErrBuildKey);
                return finish();
            }
            InsertKey(handle, k, i, key);
            if (st.ok) {
                ++added;
            } else if (st.errorNo == ErrDuplicate) {
                // From here the duplicate is handled as a finding. Without removeColliding the
                // record stays in the data file and merely lacks an entry under this key.
                st.reset();
                QByteArray line = "Key:<" + key.left(MaxKeyLen) + "> KeyNr: " + QByteArray::number(k)
                    + " Ref: " + QByteArray::number(i) + " not added\r\n";
                if (removeColliding) {
                    line += "Data record deleted - Dump follows\r\n";
                    // The dump ends at one slot length, so a 400-byte variable record in 128-byte
                    // sections shows its first 128 bytes.
                    line += QByteArray(reinterpret_cast<const char*>(record.data()), std::min<int>(len, recLen));
                    line += "\r\n\r\n";
                }
                // Written before the deletion, so that a record is not removed when its dump could
                // not be stored.
                if (!writeReport(line)) {
                    reportFailed();
                    return finish();
                }
                if (removeColliding) {
                    // Takes back the entries made in earlier passes, which would otherwise point
                    // to a freed slot. The keys are built anew from the record, so the callback
                    // has to return the same key for the same data every time. An entry that is
                    // not found is no error.
                    for (int j = 1; j < k; ++j) {
                        IsamKeyStr old;
                        if (!cb.key(record.data(), len, j, old)) {
                            st.fail(ErrBuildKey);
                            return finish();
                        }
                        RemoveKey(handle, j, i, old);
                        if (!st.ok && st.errorNo != ErrKeyToDelete)
                            return finish();
                        st.reset();
                    }
                    if (variable)
                        DeleteVarRecord(handle, i);
                    else
                        DeleteRecord(handle, i);
                    if (!st.ok)
                        return finish();
                    removed[size_t(i)] = true;
                    // The deletion has rewritten slots that the window may still hold in their old
                    // state.
                    in.forget();
                    ++report.removedRecords;
                }
            } else {
                return finish();
            }
            if (cb.status && !cb.status(k, read, added, record.data(), len)) {
                st.fail(ErrReorgAborted);
                return finish();
            }
        }
    }
    // Buffered report data can fail as late as the close, so this counts as a failed report write
    // too.
    if (msg.isOpen() && !msg.close(st)) {
        reportFailed();
        return finish();
    }
    CloseFileblock(handle);
}

// Reorganises with equal old and new lengths, then reindexes with colliding records removed. The
// filter is dropped, so records keep their contents and just deleted slots disappear. With no keys
// the work ends after the first step, which has already deleted the old index file. The report may
// be null; if the first step fails it comes back empty.
void IsamEngine::RebuildFileblock(const QString& name, int32_t recLen, uint16_t numKeys, const IsamIndDescr& iid,
                                  const RebuildCallbacks& cb, RebuildReport* report, const FileExtensions& ext)
{
    RebuildReport local;
    RebuildCallbacks restructure = cb;
    restructure.filter = nullptr;
    RestructureFileblock(name, recLen, recLen, false, restructure, ext);
    if (IsamStatusOK() && numKeys > 0)
        ReindexFileblock(name, numKeys, iid, cb, true, false, local, ext);
    if (report)
        *report = local;
}

// The same sequence as RebuildFileblock for chained records, where sectionLen is the length of one
// slot and not of a record.
void IsamEngine::RebuildVarFileblock(const QString& name, int32_t sectionLen, uint16_t numKeys,
                                     const IsamIndDescr& iid, const RebuildCallbacks& cb,
                                     RebuildReport* report, const FileExtensions& ext)
{
    RebuildReport local;
    RebuildCallbacks restructure = cb;
    restructure.filter = nullptr;
    RestructureFileblock(name, sectionLen, sectionLen, true, restructure, ext);
    if (IsamStatusOK() && numKeys > 0)
        ReindexFileblock(name, numKeys, iid, cb, true, true, local, ext);
    if (report)
        *report = local;
}

// Copies the data file into the folder under its base name and rebuilds it there; the index is not
// copied, since it is built from the records. Returns the name of the copy without an extension,
// or an empty string on failure with the reason in the status.
QString IsamEngine::RebuildCopy(const QString& name, const QString& folder, int32_t recLen, bool variable,
                                uint16_t numKeys, const IsamIndDescr& iid, const RebuildCallbacks& cb,
                                RebuildReport* report, const FileExtensions& ext)
{
    if (!d->enter())
        return QString();
    IsamStatusRec& st = d->st;
    const FileNames n = fileNames(name, ext);
    // Strips the folder first and the extension second, so a dot in a folder name does no harm:
    // data.old/ORDERS.DAT gives ORDERS. Both kinds of slash count as separators.
    auto baseOf = [](const QString& path) {
        const int sep = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
        QString b = path.mid(sep + 1);
        const int dot = b.lastIndexOf(QLatin1Char('.'));
        return dot >= 0 ? b.left(dot) : b;
    };
    QString dir = folder;
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    const QString copyName = dir + baseOf(n.data);
    const RebuildNames c = rebuildNames(copyName, ext);
    // Whatever an earlier copy left there goes first.
    for (const QString& f : {c.n.data, c.n.index, c.n.dialog, c.save, c.report}) {
        IsamFile::remove(f, st);
        st.reset();
    }
    if (!IsamFile::copy(n.data, c.n.data, false, st))
        return QString();
    if (variable)
        RebuildVarFileblock(copyName, recLen, numKeys, iid, cb, report, ext);
    else
        RebuildFileblock(copyName, recLen, numKeys, iid, cb, report, ext);
    return IsamStatusOK() ? copyName : QString();
}

}
