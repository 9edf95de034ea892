/*
 * Carries the engine's file work on POSIX calls while keeping the sharing rules and error numbers
 * of DOS and Windows. Names are first matched to the disk without regard to letter case, then
 * opened under a whole-file lock; reads and writes afterwards give absolute positions, so no file
 * position is shared between calls. A failing system call has its errno turned into a DOS-style
 * code, which is recorded in the status record together with the function that failed, and then
 * into an engine error chosen per operation. An object owns at most one descriptor, and -1 means
 * that none is open. One process-wide hook can make writes and flushes fail on purpose.
 */
#include "IsamFile.h"
#include "IsamErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace isam {

namespace {

// Being a function-local static, the hook is built on first use, whatever the order in which other
// static objects start. All file objects share it.
IsamFaultHook& faultHook()
{
    static IsamFaultHook hook;
    return hook;
}

// Without a hook nothing is injected. A flush asks with position 0 and length -1, which tells it
// apart from a write, whose length is 0 or more.
bool injectedFault(const QString& name, int64_t pos, int64_t len)
{
    const IsamFaultHook& hook = faultHook();
    return hook && hook(name, pos, len);
}

// The result is a temporary: a pointer taken from constData() holds only until the end of the full
// expression that uses it.
QByteArray osName(const QString& name)
{
    return QFile::encodeName(name);
}

// A name without a slash lies in the current folder, which counts as present. For "/a.dat" the
// slash is at 0 and the folder is the root, since cutting there would leave an empty path.
bool folderExists(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return true;
    const QString folder = slash == 0 ? QStringLiteral("/") : path.left(slash);
    return QFileInfo(folder).isDir();
}

// The mappings differ per operation; these helpers keep each one in one place.
int32_t openError(int32_t os)
{
    switch (os) {
    case OsFileNotFound: return ErrFileNotFound;
    case OsPathNotFound: return ErrInvalidPath;
    case OsTooManyOpenFiles: return ErrTooManyFiles;
    case OsInvalidAccess: return ErrInvalidAccess;
    // Sharing violations and the like all become 10140 here; the exact code is still to be had
    // from the recorded OS error.
    default: return ErrAccess;
    }
}

// Unlike an open, a create has no "file not found" outcome of its own; that code ends up as 10140.
int32_t createError(int32_t os)
{
    switch (os) {
    case OsPathNotFound: return ErrInvalidPath;
    case OsTooManyOpenFiles: return ErrTooManyFiles;
    default: return ErrAccess;
    }
}

// Used for work on a file already open, where the name no longer matters and only a bad handle is
// told apart.
int32_t handleError(int32_t os)
{
    return os == OsInvalidHandle ? ErrInvalidHandle : ErrAccess;
}

// Used by delete and rename, which work on names and hold no handle that could be invalid.
int32_t nameError(int32_t os)
{
    switch (os) {
    case OsFileNotFound: return ErrFileNotFound;
    case OsPathNotFound: return ErrInvalidPath;
    default: return ErrAccess;
    }
}

// Opens with the Windows sharing rules: exclusive use takes an exclusive whole-file lock,
// shared use a shared one, so an exclusive open and any other open exclude each other.
int openShared(const QString& name, int flags, bool shared, int& err)
{
    // O_CLOEXEC matters for the lock too: a started program that inherited the descriptor would
    // keep the flock alive after this one closes its copy.
    const int fd = ::open(osName(name).constData(), flags | O_CLOEXEC, 0666);
    if (fd < 0) {
        err = errno;
        return -1;
    }
    // LOCK_NB makes a conflict fail at once instead of waiting. The lock belongs to this
    // particular open, so two opens within the same process also exclude each other.
    if (::flock(fd, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        // EWOULDBLOCK has the value of EAGAIN on Linux, which would be reported as a lock
        // violation; EBUSY turns it into a sharing violation. The value is taken before close()
        // can change errno.
        err = (errno == EWOULDBLOCK) ? EBUSY : errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

}

// Replaces the previous hook; an empty one switches injection off.
void isamSetFaultHook(IsamFaultHook hook)
{
    faultHook() = std::move(hook);
}

// The path serves only ENOENT, which POSIX uses for both a missing file and a missing folder.
// Without a path it is taken as a missing file.
int32_t isamOsErrorFromErrno(int err, const QString& path)
{
    switch (err) {
    case ENOENT:
        return (!path.isEmpty() && !folderExists(path)) ? OsPathNotFound : OsFileNotFound;
    case ENOTDIR: return OsPathNotFound;
    case EMFILE:
    case ENFILE: return OsTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR: return OsAccessDenied;
    case EBADF: return OsInvalidHandle;
    case ENOMEM: return OsNotEnoughMemory;
    case EROFS: return OsWriteProtect;
    case ENXIO:
    case ENODEV: return OsNotReady;
    case EBUSY:
    case ETXTBSY: return OsSharingViolation;
    case EAGAIN: return OsLockViolation;
    case EEXIST: return OsFileExists;
    case EINVAL:
    case EOVERFLOW: return OsInvalidParameter;
    case ENOSPC:
    case EDQUOT: return OsDiskFull;
    case ENAMETOOLONG: return OsNameTooLong;
    case EIO: return OsIoDevice;
    default: return OsGeneralFailure;
    }
}

// Backslashes become slashes, then each part is matched on its own. If the disk holds
// "data/Kunde.dat", the name "DATA\KUNDE.DAT" first finds "data" and then "Kunde.dat" inside it.
QString isamResolvePath(const QString& name)
{
    QString path = name;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.isEmpty() || QFileInfo::exists(path))
        return path;

    const QStringList parts = path.split(QLatin1Char('/'));
    QString done = path.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString();
    for (int i = 0; i < parts.size(); ++i) {
        const QString& part = parts.at(i);
        // Empty parts come from a leading, doubled or trailing slash; the leading one is already
        // kept in the starting value.
        if (part.isEmpty())
            continue;
        const QString exact = done.isEmpty() ? part
            : done.endsWith(QLatin1Char('/')) ? done + part : done + QLatin1Char('/') + part;
        // The exact spelling wins over one that differs only in case, and spares listing the
        // folder.
        if (part == QLatin1String(".") || part == QLatin1String("..") || QFileInfo::exists(exact)) {
            done = exact;
            continue;
        }
        const QDir dir(done.isEmpty() ? QStringLiteral(".") : done);
        // Sorting by name settles which entry is taken when several differ only in case.
        const QStringList entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                      | QDir::NoDotAndDotDot,
                                                  QDir::Name);
        QString match;
        for (const QString& entry : entries) {
            if (entry.compare(part, Qt::CaseInsensitive) == 0) {
                match = entry;
                break;
            }
        }
        if (match.isEmpty()) {
            // Nothing matches: keep the rest as given (a file about to be created).
            QStringList rest = parts.mid(i);
            return done.isEmpty() ? rest.join(QLatin1Char('/'))
                : done.endsWith(QLatin1Char('/')) ? done + rest.join(QLatin1Char('/'))
                                                  : done + QLatin1Char('/') + rest.join(QLatin1Char('/'));
        }
        done = done.isEmpty() ? match
            : done.endsWith(QLatin1Char('/')) ? done + match : done + QLatin1Char('/') + match;
    }
    return done;
}

IsamFile::~IsamFile()
{
    closeQuietly();
}

// Shared ending for failed calls on an open file: records the OS code first, then sets the engine
// error and hands back the result of fail(), so callers can return it directly.
bool IsamFile::failIo(uint16_t func, int err, IsamStatusRec& st)
{
    const int32_t os = isamOsErrorFromErrno(err);
    st.recordOs(func, os);
    return st.fail(handleError(os));
}

// Any file held before is closed first, even if the new open then fails. The members are set only
// on success, so after a failure the object is simply closed.
bool IsamFile::openExisting(const QString& name, bool readOnly, bool shared, IsamStatusRec& st)
{
    closeQuietly();
    const QString real = isamResolvePath(name);
    int err = 0;
    const int fd = openShared(real, readOnly ? O_RDONLY : O_RDWR, shared, err);
    if (fd < 0) {
        const int32_t os = isamOsErrorFromErrno(err, real);
        st.recordOs(FuncOpen, os);
        return st.fail(openError(os));
    }
    struct stat sb;
    // A read-only open of a folder succeeds on POSIX, so it has to be refused here. A writable one
    // already fails with EISDIR and ends in the same error.
    if (::fstat(fd, &sb) == 0 && S_ISDIR(sb.st_mode)) {
        ::close(fd);
        st.recordOs(FuncOpen, OsAccessDenied);
        return st.fail(ErrAccess);
    }
    m_fd = fd;
    // The name is kept as given, not as resolved; the fault hook sees this spelling and a reopen
    // resolves it again.
    m_name = name;
    m_exclusive = !shared;
    m_readOnly = readOnly;
    return true;
}

// A created file is always held exclusively and writable; sharing it takes a close and a new open.
bool IsamFile::create(const QString& name, IsamStatusRec& st)
{
    closeQuietly();
    const QString real = isamResolvePath(name);
    int err = 0;
    // Truncate only once the file is ours: another holder keeps its bytes.
    const int fd = openShared(real, O_RDWR | O_CREAT, false, err);
    if (fd < 0) {
        const int32_t os = isamOsErrorFromErrno(err, real);
        st.recordOs(FuncOpen, os);
        return st.fail(createError(os));
    }
    if (::ftruncate(fd, 0) != 0) {
        const int32_t os = isamOsErrorFromErrno(errno, real);
        ::close(fd);
        st.recordOs(FuncOpen, os);
        return st.fail(createError(os));
    }
    m_fd = fd;
    m_name = name;
    m_exclusive = true;
    m_readOnly = false;
    return true;
}

bool IsamFile::close(IsamStatusRec& st)
{
    if (m_fd < 0) {
        st.recordOs(FuncClose, OsInvalidHandle);
        return st.fail(ErrInvalidHandle);
    }
    // Closing the descriptor also releases every byte-range lock it holds.
    const int rc = ::close(m_fd);
    const int err = errno;
    // The descriptor is forgotten even when close() fails, because Linux has released the number
    // by then and a second close could hit another file. For the same reason EINTR counts as
    // success.
    m_fd = -1;
    if (rc != 0 && err != EINTR)
        return failIo(FuncClose, err, st);
    return true;
}

void IsamFile::closeQuietly()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

// Delivers all bytes or fails; after a failure the buffer may hold part of the data. Short reads
// are continued where they stopped.
bool IsamFile::readAt(int64_t pos, void* buf, int64_t len, IsamStatusRec& st)
{
    if (m_fd < 0)
        return failIo(FuncRead, EBADF, st);
    if (pos < 0)
        return failIo(FuncSeek, EINVAL, st);
    auto* p = static_cast<char*>(buf);
    int64_t done = 0;
    while (done < len) {
        const ssize_t n = ::pread(m_fd, p + done, size_t(len - done), off_t(pos + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failIo(FuncRead, errno, st);
        }
        // End of file before the request is filled: reading 62 bytes at 100 from a file of 130
        // gets 30, then 0, and reports 10070 with no OS code recorded.
        if (n == 0)
            return st.fail(ErrRead);
        done += n;
    }
    return true;
}

bool IsamFile::writeAt(int64_t pos, const void* buf, int64_t len, IsamStatusRec& st)
{
    if (m_fd < 0)
        return failIo(FuncWrite, EBADF, st);
    if (pos < 0)
        return failIo(FuncSeek, EINVAL, st);
    // Asked before any byte is written, so an injected fault leaves the file unchanged and looks
    // like a full disk.
    if (injectedFault(m_name, pos, len))
        return failIo(FuncWrite, ENOSPC, st);
    // A write of no bytes sets the file's length to pos, cutting or extending it, as the DOS write
    // call does.
    if (len == 0) {
        if (::ftruncate(m_fd, off_t(pos)) != 0)
            return failIo(FuncWrite, errno, st);
        return true;
    }
    const auto* p = static_cast<const char*>(buf);
    int64_t done = 0;
    while (done < len) {
        const ssize_t n = ::pwrite(m_fd, p + done, size_t(len - done), off_t(pos + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Some bytes are already in the file and stay there; this case reports 10075, whereas
            // a failure on the first piece reports the OS error.
            if (done > 0)
                return st.fail(ErrWrite);
            return failIo(FuncWrite, errno, st);
        }
        if (n == 0)
            return st.fail(ErrWrite);
        done += n;
    }
    return true;
}

// Tries a single write first, so a large area reaches the fault hook as one request; only without
// memory for it is it split.
bool IsamFile::writeZeros(int64_t pos, int64_t len, IsamStatusRec& st)
{
    static const char zeros[1024] = {};
    if (len > int64_t(sizeof zeros)) {
        try {
            const std::vector<char> block(size_t(len), 0);
            return writeAt(pos, block.data(), len, st);
        } catch (const std::bad_alloc&) {
            // Too large for one buffer: write it in pieces.
        }
    }
    // For 2500 bytes the pieces are 1024, 1024 and 452. The loop stops before a length of 0, which
    // writeAt would take as an order to cut the file.
    while (len > 0) {
        const int64_t n = std::min<int64_t>(len, sizeof zeros);
        if (!writeAt(pos, zeros, n, st))
            return false;
        pos += n;
        len -= n;
    }
    return true;
}

bool IsamFile::size(int64_t& out, IsamStatusRec& st)
{
    struct stat sb;
    if (m_fd < 0 || ::fstat(m_fd, &sb) != 0)
        return failIo(FuncSize, m_fd < 0 ? EBADF : errno, st);
    out = sb.st_size;
    return true;
}

// Returns once fsync has succeeded. Only a shortage of handles leads to the reopen, and only if
// the caller allows it; the file is then reopened writable and exclusive.
bool IsamFile::flush(bool mayReopen, IsamStatusRec& st)
{
    if (m_fd >= 0 && injectedFault(m_name, 0, -1))
        return failIo(FuncFlush, EIO, st);
    if (m_fd >= 0 && ::fsync(m_fd) == 0)
        return true;
    const int err = m_fd < 0 ? EBADF : errno;
    const int32_t os = isamOsErrorFromErrno(err);
    if (os == OsTooManyOpenFiles) {
        st.recordOs(FuncFlush, os);
        if (!mayReopen)
            return st.fail(ErrFlushHandles);
        const QString name = m_name;
        closeQuietly();
        return openExisting(name, false, false, st);
    }
    st.recordOs(FuncFlush, os);
    return st.fail(handleError(os));
}

// Does not wait: a range held elsewhere fails at once. The lock belongs to the open file
// description, not the process, so it also works between two opens in one program.
bool IsamFile::lockRange(int64_t pos, int64_t len, IsamStatusRec& st)
{
    struct flock fl = {};
    // A write lock needs a descriptor open for writing, so a read-only file can take only a read
    // lock.
    fl.l_type = m_readOnly ? F_RDLCK : F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(pos);
    fl.l_len = off_t(len);
    if (m_fd < 0 || ::fcntl(m_fd, F_OFD_SETLK, &fl) != 0) {
        // Either errno may mean that another holder has the range; making them one gives a lock
        // violation in both cases instead of access denied.
        const int err = m_fd < 0 ? EBADF : (errno == EACCES ? EAGAIN : errno);
        const int32_t os = isamOsErrorFromErrno(err);
        st.recordOs(FuncLock, os);
        return st.fail(handleError(os));
    }
    return true;
}

bool IsamFile::unlockRange(int64_t pos, int64_t len, IsamStatusRec& st)
{
    struct flock fl = {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(pos);
    fl.l_len = off_t(len);
    if (m_fd < 0 || ::fcntl(m_fd, F_OFD_SETLK, &fl) != 0) {
        const int32_t os = isamOsErrorFromErrno(m_fd < 0 ? EBADF : errno);
        st.recordOs(FuncUnlock, os);
        return st.fail(handleError(os));
    }
    return true;
}

bool IsamFile::remove(const QString& name, IsamStatusRec& st)
{
    const QString real = isamResolvePath(name);
    // A file that is open elsewhere is not deleted, as on the system the files come from.
    int err = 0;
    // The exclusive open is only a probe for other users. Its other failures, such as a missing
    // file, are left for unlink to report, and the lock is held until the name is gone.
    const int fd = openShared(real, O_RDONLY, false, err);
    if (fd < 0 && err == EBUSY) {
        st.recordOs(FuncDelete, OsSharingViolation);
        return st.fail(ErrAccess);
    }
    const int rc = ::unlink(osName(real).constData());
    const int uerr = errno;
    if (fd >= 0)
        ::close(fd);
    if (rc != 0) {
        const int32_t os = isamOsErrorFromErrno(uerr, real);
        st.recordOs(FuncDelete, os);
        return st.fail(nameError(os));
    }
    return true;
}

bool IsamFile::rename(const QString& from, const QString& to, IsamStatusRec& st)
{
    const QString realFrom = isamResolvePath(from);
    const QString realTo = isamResolvePath(to);
    // The target must not exist, as with MoveFile.
    struct stat sb;
    // POSIX rename would silently replace the target. lstat also sees a symbolic link whose own
    // target is missing.
    if (::lstat(osName(realTo).constData(), &sb) == 0) {
        st.recordOs(FuncRename, OsFileExists);
        return st.fail(ErrAccess);
    }
    if (::rename(osName(realFrom).constData(), osName(realTo).constData()) != 0) {
        const int32_t os = isamOsErrorFromErrno(errno, realFrom);
        st.recordOs(FuncRename, os);
        return st.fail(nameError(os));
    }
    return true;
}

// Every failure of the copying itself reports 10075; the recorded function and OS code tell which
// step it was.
bool IsamFile::copy(const QString& from, const QString& to, bool deleteSource, IsamStatusRec& st)
{
    const QString realFrom = isamResolvePath(from);
    const QString realTo = isamResolvePath(to);
    const int in = ::open(osName(realFrom).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        st.recordOs(FuncOpen, isamOsErrorFromErrno(errno, realFrom));
        return st.fail(ErrWrite);
    }
    // O_EXCL refuses an existing target, so the clean-up below removes only a file that this call
    // created.
    const int out = ::open(osName(realTo).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0) {
        st.recordOs(FuncOpen, isamOsErrorFromErrno(errno, realTo));
        ::close(in);
        return st.fail(ErrWrite);
    }
    std::vector<char> buf(65536);
    bool good = true;
    for (;;) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            st.recordOs(FuncRead, isamOsErrorFromErrno(errno));
            good = false;
            break;
        }
        if (n == 0)
            break;
        ssize_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(out, buf.data() + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                st.recordOs(FuncWrite, isamOsErrorFromErrno(w < 0 ? errno : ENOSPC));
                good = false;
                break;
            }
            done += w;
        }
        if (!good)
            break;
    }
    ::close(in);
    // Delayed write errors can surface at close, so this has to be checked before the source may
    // go.
    if (::close(out) != 0)
        good = false;
    if (!good) {
        ::unlink(osName(realTo).constData());
        return st.fail(ErrWrite);
    }
    // Reached only with a complete copy. If the source is in use elsewhere, the delete fails and
    // both files remain.
    if (deleteSource)
        return remove(realFrom, st);
    return true;
}

// A missing file is an answer, not an engine error: the OS code is recorded but fail() is not
// called. Folders count as existing too.
bool IsamFile::exists(const QString& name, IsamStatusRec& st)
{
    const QString real = isamResolvePath(name);
    struct stat sb;
    if (::stat(osName(real).constData(), &sb) == 0)
        return true;
    st.recordOs(FuncExists, isamOsErrorFromErrno(errno, real));
    return false;
}

}
