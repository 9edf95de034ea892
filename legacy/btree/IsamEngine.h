#pragma once
// The B-tree record-file engine of the DOS-era data: fileblocks (a data file of fixed-length
// slots with up to 25 B-tree indexes in one index file), keys, fixed and variable-length
// records. The engine never throws: every call leaves its outcome in the engine status
// (IsamStatusOK, IsamErrorNo, IsamOSError, IsamOSFunc), which callers read after each call.
//
// All engine state (status, page pool, open fileblocks, section buffer) lives in one
// IsamEngine object; each module that links the engine uses its own isamEngine().
#include "IsamErrors.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace isam {

// Limits of the file format.
constexpr int MaxKeys = 25;
constexpr int MaxKeyLen = 60;
constexpr int MaxPageSize = 62;
constexpr int MaxHeight = 8;
constexpr int MinPages = 8;
constexpr int32_t MinRecLen = 21;
constexpr int32_t MaxVarRecLen = 65520;

// The handle of an open fileblock. Handles are never reused by an engine, so a stale handle
// is refused (10445) rather than reaching another fileblock.
enum class Fileblock : uint32_t { None = 0 };

// A key: a byte string of at most 60 bytes in the code page of the program that wrote the
// file. Longer keys are cut to 60 before use.
using IsamKeyStr = QByteArray;

struct IsamIndDescrEntry {
    uint8_t KeyLen = 0;
    bool AllowDups = false;
};
// Entry k - 1 describes index k.
using IsamIndDescr = std::array<IsamIndDescrEntry, MaxKeys>;

// The extensions forced on the parts of a fileblock name. Each open carries its own: work
// lists use LRO/LRX/DIA, price files CEN/CX/CIA.
struct FileExtensions {
    QString data = QStringLiteral("DAT");
    QString index = QStringLiteral("IX");
    QString dialog = QStringLiteral("DIA");
};

// The caller's part in a rebuild.
struct RebuildCallbacks {
    // The key of a record (len bytes) in index keyNr; false when it cannot be built (10470).
    std::function<bool(const uint8_t* rec, uint16_t len, int keyNr, IsamKeyStr& key)> key;
    // Whether a record read from the old data stays, and its new bytes; false when the record
    // cannot be converted (10475). Unset: a record stays, unchanged, when its first LongInt is 0.
    std::function<bool(const uint8_t* rec, uint16_t len, std::vector<uint8_t>& out, bool& keep)> filter;
    // After every record: keyNr 0 while the data file is reorganised, K during the pass for
    // index K, with the records read and the records written (or keys added). Returning
    // false stops the work (10460).
    std::function<bool(int keyNr, int32_t read, int32_t written, const uint8_t* rec, uint16_t len)> status;
};

// What a reindex did about colliding keys.
struct RebuildReport {
    int32_t removedRecords = 0;
    bool reportWritten = false;
    QString reportFile; // the .MSG file, when written
};

class IsamEngine {
public:
    IsamEngine();
    // Closes whatever is still open, as the program's end does.
    ~IsamEngine();
    IsamEngine(const IsamEngine&) = delete;
    IsamEngine& operator=(const IsamEngine&) = delete;

    // Engine status of the last call.
    bool IsamStatusOK() const;
    int32_t IsamErrorNo() const;
    int32_t IsamOSError() const;
    uint16_t IsamOSFunc() const;
    void ResetIsamStatus();

    // NetType 0: no network; 2: network locking. Returns the number of page buffers.
    int32_t StartIsamEngine(uint8_t netType, int32_t pages);
    void StopIsamEngine();
    bool IsamEngineStarted() const;
    bool IsNetEngine() const;

    // Fileblock names: "data" or "data;index", each part with or without a folder; the
    // extensions (DAT, IX and DIA unless given) are forced. Files are found without regard to
    // letter case.
    void CreateFileblock(const QString& name, int32_t recLen, uint16_t numKeys, const IsamIndDescr& iid,
                         const FileExtensions& ext = {});
    // In save mode every change is journaled in the dialog file first and written through at
    // once; a change that fails is undone from the journal and reports 10001 (add record),
    // 10002 (delete record), 10003 (add key) or 10004 (delete key). A journal that a stopped
    // program left behind is replayed by the next writable open (10180 when it cannot be).
    void OpenFileblock(Fileblock& fb, const QString& name, bool readOnly, bool allReadOnly,
                       bool saveMode, bool net, const FileExtensions& ext = {});
    void CloseFileblock(Fileblock& fb);
    void FlushFileblock(Fileblock fb);
    void EraseFileblock(const QString& name, const FileExtensions& ext = {});
    bool IsFileblockOpen(Fileblock fb) const;
    QString FileblockName(Fileblock fb) const;

    // The write lock of a fileblock shared between stations (opened with Net under network
    // type 2); without network state these do nothing. Changing calls on a shared
    // fileblock need the lock; reading calls without one take a read lock for the call.
    void LockFileblock(Fileblock fb);
    void UnlockFileblock(Fileblock fb);
    // No call of the engine takes record locks, so this is false for every record.
    bool IsRecordLocked(Fileblock fb, int32_t ref);
    // The clock of lock waits (milliseconds, and a pause); unset, the system's steady clock.
    void SetLockClock(std::function<int64_t()> nowMs, std::function<void(int ms)> sleepMs);

    // Rebuilds of closed fileblocks. The name may carry a third part after a second ";", the
    // file that holds the old data meanwhile (extension SAV; else named after the data part).
    // Keys that collide are written to a report named after the data part (extension MSG).
    void RestructureFileblock(const QString& name, int32_t newLen, int32_t oldLen, bool variable,
                              const RebuildCallbacks& cb, const FileExtensions& ext = {});
    void ReindexFileblock(const QString& name, uint16_t numKeys, const IsamIndDescr& iid,
                          const RebuildCallbacks& cb, bool removeColliding, bool variable,
                          RebuildReport& report, const FileExtensions& ext = {});
    void RebuildFileblock(const QString& name, int32_t recLen, uint16_t numKeys, const IsamIndDescr& iid,
                          const RebuildCallbacks& cb, RebuildReport* report = nullptr,
                          const FileExtensions& ext = {});
    void RebuildVarFileblock(const QString& name, int32_t sectionLen, uint16_t numKeys,
                             const IsamIndDescr& iid, const RebuildCallbacks& cb,
                             RebuildReport* report = nullptr, const FileExtensions& ext = {});
    // Copies the data file into `folder` and rebuilds the copy there, so that records removed
    // for colliding keys stay in the source, which is left as it was. Returns the copy's
    // fileblock name (empty on failure).
    QString RebuildCopy(const QString& name, const QString& folder, int32_t recLen, bool variable,
                        uint16_t numKeys, const IsamIndDescr& iid, const RebuildCallbacks& cb,
                        RebuildReport* report = nullptr, const FileExtensions& ext = {});

    // Keys (KeyNr 1..NumKeys).
    void FindExactKey(Fileblock fb, int keyNr, int32_t& ref, const IsamKeyStr& key);
    void FindKeyAtLeast(Fileblock fb, int keyNr, int32_t& ref, IsamKeyStr& key);
    void FindKeyWithRef(Fileblock fb, int keyNr, int32_t& ref, int direction, IsamKeyStr& key);
    void NextKeyOf(Fileblock fb, int keyNr, int32_t& ref, IsamKeyStr& key);
    void PrevKeyOf(Fileblock fb, int keyNr, int32_t& ref, IsamKeyStr& key);
    void ResetKeyPath(Fileblock fb, int keyNr);
    void InsertKey(Fileblock fb, int keyNr, int32_t ref, const IsamKeyStr& key);
    void RemoveKey(Fileblock fb, int keyNr, int32_t ref, const IsamKeyStr& key);
    int32_t KeyEntryCount(Fileblock fb, int keyNr);
    void ApproxKeyPosition(Fileblock fb, int keyNr, uint16_t& relPos, int32_t ref,
                           const IsamKeyStr& key, uint16_t scale);
    void KeyAtApproxPosition(Fileblock fb, int keyNr, uint16_t relPos, uint16_t scale,
                             int32_t& ref, IsamKeyStr& key);

    // Fixed-length records: Source and Dest hold RecordLength bytes.
    void AddRecord(Fileblock fb, int32_t& ref, const void* source);
    void DeleteRecord(Fileblock fb, int32_t ref);
    void ReadRecord(Fileblock fb, int32_t ref, void* dest, bool noTempLock = false);
    void WriteRecord(Fileblock fb, int32_t ref, const void* source, bool noLockCheck = false);
    int32_t FileSlotCount(Fileblock fb);
    int32_t RecordLength(Fileblock fb);

    // Variable-length records in sections of RecordLength bytes. ReadVarRec's Dest holds
    // 65520 bytes; ReadVarRecLimited's holds the capacity given in Len.
    bool CreateVarBuffer(int32_t size);
    void ReleaseVarBuffer();
    bool EnsureVarBuffer(int32_t size);
    void AddVarRecord(Fileblock fb, int32_t& ref, const void* source, uint16_t len);
    void ReadVarRec(Fileblock fb, int32_t ref, void* dest, uint16_t& len);
    void ReadVarRecLimited(Fileblock fb, int32_t ref, void* dest, uint16_t& len);
    void WriteVarRecord(Fileblock fb, int32_t ref, const void* source, uint16_t len);
    void DeleteVarRecord(Fileblock fb, int32_t ref);
    void VarRecordLength(Fileblock fb, int32_t ref, uint16_t& len);

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

// The engine of this module.
IsamEngine& isamEngine();

}
