#pragma once
// The engine's file layer: plain POSIX files with the DOS-era failure model. Every failed
// call records a DOS-style function code and a Windows-numbered operating-system error, and
// the engine operations turn the failure into one of the engine's error numbers.
#include <QString>
#include <cstdint>
#include <functional>

namespace isam {

// DOS-style function codes recorded with a failure.
enum IsamOsFunc : uint16_t {
    FuncOpen = 0x6C00,
    FuncClose = 0x3E00,
    FuncRead = 0x3F00,
    FuncWrite = 0x4000,
    FuncSeek = 0x4200,
    FuncPosition = 0x4201,
    FuncSize = 0x4202,
    FuncDelete = 0x4100,
    FuncRename = 0x5600,
    FuncFlush = 0x6800,
    FuncLock = 0x5C00,
    FuncUnlock = 0x5C01,
    FuncExists = 0x4300,
};

// Operating-system errors in the numbering the engine's mapping speaks of.
enum IsamOsError : int32_t {
    OsFileNotFound = 2,
    OsPathNotFound = 3,
    OsTooManyOpenFiles = 4,
    OsAccessDenied = 5,
    OsInvalidHandle = 6,
    OsNotEnoughMemory = 8,
    OsInvalidAccess = 12,
    OsWriteProtect = 19,
    OsNotReady = 21,
    OsGeneralFailure = 31,
    OsSharingViolation = 32,
    OsLockViolation = 33,
    OsFileExists = 80,
    OsInvalidParameter = 87,
    OsDiskFull = 112,
    OsNameTooLong = 206,
    OsIoDevice = 1117,
};

// The outcome of the last engine operation (the engine status) with the first
// operating-system failure since the last reset.
struct IsamStatusRec {
    bool ok = true;
    int32_t errorNo = 0;
    int32_t osError = 0;
    uint16_t osFunc = 0;

    void reset() { *this = IsamStatusRec(); }
    // Leaves the operation failed with err; returns false for use in returns.
    bool fail(int32_t err)
    {
        ok = false;
        errorNo = err;
        return false;
    }
    // A later failure never overwrites the first one.
    void recordOs(uint16_t func, int32_t os)
    {
        if (osError == 0) {
            osError = os;
            osFunc = func;
        }
    }
};

// Translates errno to the operating-system error numbering above. ENOENT becomes "path not
// found" when the folder of path does not exist.
int32_t isamOsErrorFromErrno(int err, const QString& path = QString());

// The name of an existing file or folder whose path matches name without regard to letter
// case, component by component; the part that matches nothing is kept as given.
// Backslashes are taken as folder separators.
QString isamResolvePath(const QString& name);

// A test seam: the hook sees every write (a truncation has length 0) and every flush (length
// -1) with the file's name and answers whether it fails, as on a full disk. Unset in use.
using IsamFaultHook = std::function<bool(const QString& name, int64_t pos, int64_t len)>;
void isamSetFaultHook(IsamFaultHook hook);

class IsamFile {
public:
    IsamFile() = default;
    ~IsamFile();
    IsamFile(const IsamFile&) = delete;
    IsamFile& operator=(const IsamFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int handle() const { return m_fd; }
    const QString& name() const { return m_name; }
    bool exclusive() const { return m_exclusive; }

    // Opens an existing file. Exclusive use refuses any other open of the file, shared use
    // refuses only an exclusive one (as the Windows sharing modes do).
    bool openExisting(const QString& name, bool readOnly, bool shared, IsamStatusRec& st);
    // Creates or truncates the file for exclusive read-write use.
    bool create(const QString& name, IsamStatusRec& st);
    bool close(IsamStatusRec& st);
    // Closes without reporting (on the way out of a failed operation).
    void closeQuietly();

    bool readAt(int64_t pos, void* buf, int64_t len, IsamStatusRec& st);
    // A write of length 0 truncates the file at pos.
    bool writeAt(int64_t pos, const void* buf, int64_t len, IsamStatusRec& st);
    bool writeZeros(int64_t pos, int64_t len, IsamStatusRec& st);
    bool size(int64_t& out, IsamStatusRec& st);
    // When the system cannot flush for lack of handles the file is closed and opened again,
    // unless mayReopen is false (10150).
    bool flush(bool mayReopen, IsamStatusRec& st);
    // Byte-range locks held by this open file; another open of the same file (in this or any
    // process) is refused an overlapping range.
    bool lockRange(int64_t pos, int64_t len, IsamStatusRec& st);
    bool unlockRange(int64_t pos, int64_t len, IsamStatusRec& st);

    static bool remove(const QString& name, IsamStatusRec& st);
    static bool rename(const QString& from, const QString& to, IsamStatusRec& st);
    // Copies to a file that must not exist yet; optionally deletes the source afterwards.
    static bool copy(const QString& from, const QString& to, bool deleteSource, IsamStatusRec& st);
    static bool exists(const QString& name, IsamStatusRec& st);

private:
    bool failIo(uint16_t func, int err, IsamStatusRec& st);

    int m_fd = -1;
    QString m_name;
    bool m_exclusive = false;
    bool m_readOnly = false;
};

}
