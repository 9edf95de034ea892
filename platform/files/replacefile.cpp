#include "q7/replacefile.h"

#include "Q7EndHold.h"
#include "Q7Leftovers.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace q7 {

namespace {

std::atomic<TReplaceFile::PutInPlaceHook> s_hook{nullptr};
std::atomic<bool> s_unnamed{true};
std::atomic<TReplaceFile::CallHook> s_calls{nullptr};

// The errno a test makes the call fail with; 0 to let it run.
int fault(TReplaceFile::Call call)
{
    const TReplaceFile::CallHook hook = s_calls.load();
    return hook ? hook(call) : 0;
}

// The hidden name of a new file beside the target: ".<name>.<pid>.<n>".
QByteArray hiddenName(const QByteArray& folder, const QByteArray& name)
{
    static std::atomic<unsigned> counter{0};
    return folder + '/' + LeftoverName('.' + name, counter++);
}

QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash > 0 ? path.left(slash) : (slash == 0 ? QByteArray("/") : QByteArray("."));
}

// 0 when the folder's entries are on the disk, else why not. A folder this user may not read
// cannot be synced by it, and a file system that does not sync folders keeps them its own way.
int syncFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    int error = fault(TReplaceFile::Call::SyncFolder);
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    ::close(fd);
    return error == EINVAL || error == EOPNOTSUPP ? 0 : error;
}

// The process may pass over the sticky bit (CAP_FOWNER).
bool ownsAnyFile()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    return ::syscall(SYS_capget, &header, data) == 0 && (data[0].effective & (1u << CAP_FOWNER)) != 0;
}

// Whether this process may take a name of file away in folder: in a folder with the sticky bit
// only the file's owner and the folder's may (rename and unlink are refused to others).
bool mayTakeName(const struct stat& folder, const struct stat& file)
{
    if (!(folder.st_mode & S_ISVTX))
        return true;
    const uid_t self = ::geteuid();
    return file.st_uid == self || folder.st_uid == self || ownsAnyFile();
}

bool mayTakeName(const QByteArray& folder, const struct stat& file)
{
    struct stat st;
    return ::stat(folder.constData(), &st) != 0 || mayTakeName(st, file);
}

// Where a file's extended attributes are read from: its name, or an open file.
struct AttributesOf {
    const char* path = nullptr;
    int fd = -1;
};

// Reads into bytes what read answers, its size asked first (which may grow meanwhile); false
// where it fails (a file system without extended attributes).
template <class Read>
bool readSized(QByteArray& bytes, Read read)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = read(nullptr, 0);
        if (size < 0)
            return false;
        bytes.resize(size);
        const ssize_t n = size == 0 ? 0 : read(bytes.data(), size_t(size));
        if (n >= 0) {
            bytes.truncate(n);
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
    return false;
}

// The names of the file's extended attributes, each ended by a zero.
bool attributeNames(const AttributesOf& from, QByteArray& names)
{
    return readSized(names, [&from](char* into, size_t size) {
        return from.path ? ::listxattr(from.path, into, size) : ::flistxattr(from.fd, into, size);
    });
}

bool attributeValue(const AttributesOf& from, const char* name, QByteArray& value)
{
    return readSized(value, [&from, name](char* into, size_t size) {
        return from.path ? ::getxattr(from.path, name, into, size) : ::fgetxattr(from.fd, name, into, size);
    });
}

constexpr char kAccessAcl[] = "system.posix_acl_access";

// The new file at fd takes the access ACL and the user.* attributes of the file it replaces:
// those its user may give (others, security.* and trusted.*, belong to the system). One the
// system refuses (a file system without them, another user's attribute) is left out. An ACL
// the folder's default gave the new file goes where the earlier file had none.
void keepAttributes(int fd, const AttributesOf& from)
{
    QByteArray names;
    if (!attributeNames(from, names))
        return;
    bool acl = false;
    QByteArray value;
    for (qsizetype at = 0; at < names.size();) {
        const char* name = names.constData() + at;
        at += qsizetype(std::strlen(name)) + 1;
        const bool isAcl = std::strcmp(name, kAccessAcl) == 0;
        if (!isAcl && std::strncmp(name, "user.", 5) != 0)
            continue;
        acl = acl || isAcl;
        if (attributeValue(from, name, value))
            (void)::fsetxattr(fd, name, value.constData(), size_t(value.size()), 0);
    }
    if (!acl)
        (void)::fremovexattr(fd, kAccessAcl);
}

// The new file at fd takes the owner and group of the one it replaces as far as this user may
// give them: another owner only the superuser, a group of its own any user. Then its extended
// attributes, and last its rights, which a change of owner may have cut and an ACL set (its
// mask is the group's bits): the rights are the earlier file's, and so the ACL's mask.
void keepOwnerAndRights(int fd, qint64 owner, qint64 group, int mode, const AttributesOf* from)
{
    struct stat now;
    if (owner >= 0 && ::fstat(fd, &now) == 0 && (now.st_uid != uid_t(owner) || now.st_gid != gid_t(group))
        && ::fchown(fd, uid_t(owner), gid_t(group)) != 0 && now.st_gid != gid_t(group))
        (void)::fchown(fd, uid_t(-1), gid_t(group));
    if (from)
        keepAttributes(fd, *from);
    // Where the disk cannot keep the rights (vfat) the file is still written.
    if (mode >= 0)
        (void)::fchmod(fd, mode_t(mode));
}

// Whether the system follows, for an open, the link of status link in folder: in a folder all
// may write with the sticky bit, only a link of the user's own or of the folder's owner (the
// rule of fs.protected_symlinks, which binds the superuser too), so that no other user can aim
// a write at a file of this one's.
bool mayFollow(const QByteArray& folder, const struct stat& link)
{
    struct stat st;
    if (::stat(folder.constData(), &st) != 0 || (st.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH))
        return true;
    return link.st_uid == ::geteuid() || link.st_uid == st.st_uid;
}

// The folder by the path the system takes to it, without links or "..": for the names told.
QByteArray physicalFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return folder;
    char path[PATH_MAX];
    const ssize_t n = ::readlink(("/proc/self/fd/" + QByteArray::number(fd)).constData(), path, sizeof path);
    ::close(fd);
    return n > 0 && size_t(n) < sizeof path && path[0] == '/' ? QByteArray(path, n) : folder;
}

// The file system cannot give a second name to a file.
bool noHardLinks(int error)
{
    return error == EPERM || error == EOPNOTSUPP || error == EXDEV || error == EMLINK || error == ENOSYS;
}

QString systemWords(int error)
{
    char buffer[512];
    buffer[0] = 0;
    // The GNU strerror_r may answer with its own static text instead of the buffer.
    const char* text = ::strerror_r(error, buffer, sizeof buffer);
    return QString::fromLocal8Bit(text && *text ? text : "?");
}

}

QString fileErrorText(int error)
{
    switch (error) {
    case ENOSPC: return QStringLiteral("brak miejsca na dysku");
    case EDQUOT: return QStringLiteral("wyczerpany przydział miejsca na dysku dla użytkownika");
    // A file size limit (of the file system or set for the program) counts as no room for it.
    case EFBIG: return QStringLiteral("brak miejsca na plik tej wielkości (przekroczony największy dozwolony rozmiar pliku)");
    case EACCES:
    case EPERM: return QStringLiteral("brak uprawnień");
    case EROFS: return QStringLiteral("dysk jest tylko do odczytu");
    case EWOULDBLOCK:
    case EBUSY:
    case ETXTBSY: return QStringLiteral("plik jest używany przez inny program");
    case ENOENT: return QStringLiteral("brak takiego pliku lub folderu");
    case ENOTDIR: return QStringLiteral("część ścieżki nie jest folderem");
    case EISDIR: return QStringLiteral("pod tą nazwą jest folder");
    case ENAMETOOLONG: return QStringLiteral("zbyt długa nazwa pliku");
    case ELOOP: return QStringLiteral("zbyt wiele dowiązań symbolicznych w ścieżce");
    case EIO: return QStringLiteral("błąd odczytu lub zapisu dysku");
    case EMFILE:
    case ENFILE: return QStringLiteral("zbyt wiele otwartych plików");
    case ENOMEM: return QStringLiteral("brak pamięci");
    case EEXIST: return QStringLiteral("plik o tej nazwie już istnieje");
    default: return QStringLiteral("błąd systemu nr %1 (%2)").arg(error).arg(systemWords(error));
    }
}

// ---- The device ----

class TReplaceFile::TDevice : public QIODevice {
public:
    explicit TDevice(TReplaceFile& file) : m_file(file) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        if (m_file.Write(data, size))
            return size;
        setErrorString(m_file.ErrorString());
        return -1;
    }

private:
    TReplaceFile& m_file;
};

// ---- The file ----

TReplaceFile::TReplaceFile(const QString& fileName) : m_fileName(fileName)
{
    // A link is followed as the system follows it: the file it names gets the new bytes, the
    // link stays. Each link of a chain is read here, so each passes the system's rule here.
    const QByteArray given = QFile::encodeName(QFileInfo(fileName).absoluteFilePath());
    QByteArray path = given;
    struct stat st;
    int links = 0;
    for (; links < 40 && ::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode); ++links) {
        const QByteArray folder = folderOf(path);
        if (!mayFollow(folder, st)) {
            m_folder = physicalFolder(folder);
            m_link = links == 0 ? path : (m_folder == "/" ? m_folder : m_folder + '/') + path.mid(path.lastIndexOf('/') + 1);
            m_hadTarget = true;
            return;
        }
        QByteArray text(PATH_MAX, Qt::Uninitialized);
        const ssize_t n = ::readlink(path.constData(), text.data(), size_t(text.size()));
        if (n <= 0 || n >= text.size())
            break;
        text.truncate(n);
        path = text.startsWith('/') ? text : (folder == "/" ? folder : folder + '/') + text;
    }
    if (links == 40 && ::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // A loop of links: the name itself.
        path = given;
        links = 0;
    }
    m_target = path;
    m_folder = folderOf(path);
    if (links > 0) {
        // The folder a link led to by its own name, as the failures tell it.
        const QByteArray folder = physicalFolder(m_folder);
        if (folder != m_folder) {
            m_target = (folder == "/" ? folder : folder + '/') + path.mid(path.lastIndexOf('/') + 1);
            m_folder = folder;
        }
    }
    m_hadTarget = ::lstat(m_target.constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

TReplaceFile::~TReplaceFile() { Discard(); }

void TReplaceFile::SetMode(unsigned mode) { m_mode = int(mode & 07777); }

TReplaceFile::PutInPlaceHook TReplaceFile::SetPutInPlaceHook(PutInPlaceHook hook) { return s_hook.exchange(hook); }

TReplaceFile::CallHook TReplaceFile::SetCallHook(CallHook hook) { return s_calls.exchange(hook); }

void TReplaceFile::SetUnnamedFiles(bool use) { s_unnamed = use; }

QString TReplaceFile::Target() const { return QFile::decodeName(m_target); }

bool TReplaceFile::Fail(Step step, int error, bool readOnly)
{
    if (m_step == Step::None) {
        m_step = step;
        m_error = error;
        m_readOnly = readOnly;
    }
    // A file that failed is of no use: nothing of it stays beside the target meanwhile.
    Discard();
    return false;
}

bool TReplaceFile::Open()
{
    Discard();
    m_step = Step::None;
    m_error = 0;
    m_readOnly = false;
    m_written = 0;
    m_finished = m_placed = false;
    // A link not followed: nothing is made, nor removed, anywhere.
    if (!m_link.isEmpty())
        return Fail(Step::Follow, EACCES);
    const QByteArray name = m_target.mid(m_target.lastIndexOf('/') + 1);
    // What earlier writes of this file left under a hidden name, their process gone.
    RemoveLeftovers(m_folder, {'.' + name});
    struct stat st;
    const bool exists = ::stat(m_target.constData(), &st) == 0;
    // A folder under the name would refuse the new file only once it is written: told now, so
    // that a writer that changes things on the way (a printout's totals) changes nothing.
    if (exists && S_ISDIR(st.st_mode))
        return Fail(Step::Replace, EISDIR);
    // Nor could it take the name of another user's file in a folder with the sticky bit (and a
    // name of that file made for its backup could not be taken away again).
    if (exists && !mayTakeName(m_folder, st))
        return Fail(Step::Replace, EPERM);
    // A file this user may not write is not replaced by a new one (which the folder would let
    // take its name). One with no write bit at all is marked read-only, for the superuser too.
    if (exists && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return Fail(Step::Replace, EACCES, true);
    if (exists && ::faccessat(AT_FDCWD, m_target.constData(), W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EPERM))
        return Fail(Step::Replace, errno);
    // The new file keeps the owner, group and rights of the one it replaces.
    int mode = m_mode;
    qint64 owner = -1, group = -1;
    if (exists && S_ISREG(st.st_mode)) {
        if (mode < 0)
            mode = int(st.st_mode & 07777);
        owner = st.st_uid;
        group = st.st_gid;
    }
    const mode_t created = m_mode >= 0 ? mode_t(m_mode) : 0666;
    int error = 0;
#ifdef O_TMPFILE
    // An unnamed file: a write cut short leaves nothing behind. Read back as well, for a check.
    // It takes its name through the process's own link to it, which needs /proc.
    static const bool ownLinks = ::access("/proc/self/fd", F_OK) == 0;
    if (s_unnamed && ownLinks)
        m_fd = ::open(m_folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, created);
    error = errno;
#endif
    // A file system without unnamed files: a hidden name of its own.
    for (int attempt = 0; m_fd < 0 && attempt < 100; ++attempt) {
        const QByteArray hidden = hiddenName(m_folder, name);
        m_fd = ::open(hidden.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, created);
        if (m_fd >= 0)
            m_named = hidden;
        else if ((error = errno) != EEXIST)
            break;
    }
    if (m_fd < 0)
        return Fail(Step::Create, error ? error : EEXIST);
    AttributesOf earlier;
    earlier.path = m_target.constData();
    keepOwnerAndRights(m_fd, owner, group, mode, owner >= 0 ? &earlier : nullptr);
    return true;
}

bool TReplaceFile::Write(const char* data, qsizetype size)
{
    if (m_fd < 0 || m_step != Step::None || m_finished)
        return Fail(Step::Write, EBADF);
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Fail(Step::Write, n == 0 ? ENOSPC : errno);
        data += n;
        size -= n;
        m_written += n;
    }
    return true;
}

QIODevice& TReplaceFile::Device()
{
    if (!m_device)
        m_device = std::make_unique<TDevice>(*this);
    return *m_device;
}

QString TReplaceFile::WritePath() const
{
    if (m_fd < 0)
        return {};
    // The process's own link to an unnamed file is its name.
    return m_named.isEmpty() ? QStringLiteral("/proc/self/fd/%1").arg(m_fd) : QFile::decodeName(m_named);
}

bool TReplaceFile::Finish(const Check& check)
{
    // An end of the program that begins meanwhile waits for the file to be in place or gone.
    const TEndHold hold;
    if (m_finished)
        return true;
    if (m_fd < 0 || m_step != Step::None)
        return Fail(Step::Write, EBADF);
    struct stat st;
    if (::fsync(m_fd) != 0 || ::fstat(m_fd, &st) != 0)
        return Fail(Step::Write, errno);
    // Every byte written is there.
    if (m_written > 0 && st.st_size != m_written)
        return Fail(Step::Verify, -1);
    if (check)
        if (const int verdict = check(m_fd, st.st_size); verdict != 0)
            return Fail(Step::Verify, verdict < 0 ? -1 : verdict);
    m_finished = true;
    return true;
}

int TReplaceFile::KeepPrevious(const QString& backupName, Step* step) const
{
    if (step)
        *step = Step::None;
    if (!m_link.isEmpty()) {
        if (step)
            *step = Step::Create;
        return EACCES;
    }
    const QByteArray backup = QFile::encodeName(backupName);
    struct stat target, st;
    if (::stat(m_target.constData(), &target) != 0)
        return 0;
    // A save cut between the backup and the new file's rename leaves the backup a second name
    // of the target: it already holds the file as it is now (and a rename between two names of
    // one file would change nothing).
    if (::lstat(backup.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == target.st_dev && st.st_ino == target.st_ino)
        return 0;
    // A second name made under a name of its own, then taking the backup's name: the previous
    // backup goes only once the new one stands. It costs no room on the disk; the new file then
    // takes the first name and the backup keeps the old file. None is made where it could not be
    // taken away again should it not take the backup's name (another user's file in a folder
    // with the sticky bit): a copy then.
    static std::atomic<unsigned> counter{0};
    int error = 0;
    const bool linkable = mayTakeName(folderOf(backup), target);
    for (int attempt = 0; linkable && attempt < 100; ++attempt) {
        const QByteArray made = LeftoverName(backup, counter++);
        if (::link(m_target.constData(), made.constData()) == 0) {
            if (::rename(made.constData(), backup.constData()) == 0) {
                // Should the backup have become the target's second name meanwhile, the rename
                // left both names.
                ::unlink(made.constData());
                (void)syncFolder(folderOf(backup));
                return 0;
            }
            error = errno;
            ::unlink(made.constData());
            if (step)
                *step = Step::Replace;
            return error;
        }
        if ((error = errno) != EEXIST)
            break;
    }
    if (linkable && !noHardLinks(error)) {
        if (step)
            *step = Step::Create;
        return error;
    }
    // A file system without second names, or such a folder: a copy, written as every file is.
    QFile source(QFile::decodeName(m_target));
    if (!source.open(QIODevice::ReadOnly)) {
        if (step)
            *step = Step::Create;
        return errno ? errno : EIO;
    }
    const QByteArray bytes = source.readAll();
    if (source.error() != QFileDevice::NoError) {
        if (step)
            *step = Step::Create;
        return EIO;
    }
    TReplaceFile copy(backupName);
    copy.SetMode(target.st_mode & 07777);
    if (copy.Replace(bytes))
        return 0;
    if (step)
        *step = copy.FailedStep() == Step::Replace ? Step::Replace : Step::Create;
    return copy.Error() > 0 ? copy.Error() : EIO;
}

bool TReplaceFile::PutInPlace()
{
    const TEndHold hold;
    if (m_placed)
        return m_step == Step::None;
    if (!m_finished && !Finish())
        return false;
    if (const PutInPlaceHook hook = s_hook.load())
        hook(m_fileName);
    if (m_named.isEmpty()) {
        // The unnamed file gets a hidden name first, then takes the target's place in one step.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
        const QByteArray name = m_target.mid(m_target.lastIndexOf('/') + 1);
        int error = 0;
        for (int attempt = 0; attempt < 100 && m_named.isEmpty(); ++attempt) {
            const QByteArray hidden = hiddenName(m_folder, name);
            if ((error = fault(Call::Link)) == 0
                && ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, hidden.constData(), AT_SYMLINK_FOLLOW) == 0)
                m_named = hidden;
            else if ((error = error ? error : errno) != EEXIST)
                break;
        }
        // Where it cannot be named, its bytes take the way of a file system without unnamed
        // files: a file of a hidden name.
        if (m_named.isEmpty() && !NameByCopy())
            return false;
    }
    // A file system may tell of a failed write only when the file is closed; a close cut short
    // by a signal closed the file all the same.
    const int fd = m_fd;
    m_fd = -1;
    int closed = ::close(fd);
    if (const int error = fault(Call::Close)) {
        closed = -1;
        errno = error;
    }
    if (closed != 0 && errno != EINTR)
        return Fail(Step::Write, errno);
    if (::rename(m_named.constData(), m_target.constData()) != 0)
        return Fail(Step::Replace, errno);
    m_named.clear();
    m_placed = true;
    // Until the folder is on the disk, a power loss may take the new name back.
    if (const int error = syncFolder(m_folder))
        return Fail(Step::Sync, error);
    return true;
}

bool TReplaceFile::NameByCopy()
{
    const QByteArray name = m_target.mid(m_target.lastIndexOf('/') + 1);
    struct stat st;
    if (::fstat(m_fd, &st) != 0)
        return Fail(Step::Write, errno);
    int fd = -1, error = 0;
    QByteArray hidden;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        hidden = hiddenName(m_folder, name);
        fd = ::open(hidden.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && (error = errno) != EEXIST)
            break;
    }
    // No file can be named in the folder: the new one cannot take the name.
    if (fd < 0)
        return Fail(Step::Replace, error ? error : EEXIST);
    const auto give = [&](int why) {
        ::close(fd);
        ::unlink(hidden.constData());
        return Fail(Step::Write, why);
    };
    char buffer[65536];
    for (off_t at = 0; at < st.st_size;) {
        const ssize_t n = ::pread(m_fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return give(n == 0 ? EIO : errno);
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(fd, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return give(w == 0 ? ENOSPC : errno);
            done += w;
        }
        at += n;
    }
    struct stat copied;
    if (::fsync(fd) != 0 || ::fstat(fd, &copied) != 0)
        return give(errno);
    if (copied.st_size != st.st_size)
        return give(EIO);
    AttributesOf written;
    written.fd = m_fd;
    keepOwnerAndRights(fd, st.st_uid, st.st_gid, int(st.st_mode & 07777), &written);
    ::close(m_fd);
    m_fd = fd;
    m_named = hidden;
    return true;
}

void TReplaceFile::Discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_named.isEmpty()) {
        ::unlink(m_named.constData());
        m_named.clear();
    }
    m_finished = false;
}

QString TReplaceFile::Reason() const
{
    if (m_step == Step::None)
        return {};
    if (m_step == Step::Follow)
        return QStringLiteral("dowiązanie w folderze, w którym każdy może tworzyć pliki, należy do innego użytkownika");
    if (m_readOnly)
        return QStringLiteral("plik jest tylko do odczytu");
    return m_error > 0 ? fileErrorText(m_error) : QStringLiteral("plik nie został zapisany w całości");
}

namespace {

// folder: where the new file is made; link: the link not followed, where it is not the file's
// name itself.
QString failureText(const QString& fileName, const QString& folder, const QString& link, TReplaceFile::Step step,
                    const QString& reason, bool hadTarget)
{
    QString text;
    switch (step) {
    case TReplaceFile::Step::None: return {};
    case TReplaceFile::Step::Follow:
        text = link.isEmpty()
                   ? QStringLiteral("Nie można zapisać pliku przez dowiązanie symboliczne <%1>: ").arg(fileName)
                   : QStringLiteral("Nie można zapisać pliku <%1> przez dowiązanie symboliczne <%2>: ").arg(fileName, link);
        break;
    case TReplaceFile::Step::Create:
        text = QStringLiteral("Nie można utworzyć nowego pliku w folderze <%1>: ").arg(folder);
        break;
    case TReplaceFile::Step::Write:
    case TReplaceFile::Step::Verify: text = QStringLiteral("Nie można zapisać nowej treści pliku <%1>: ").arg(fileName); break;
    case TReplaceFile::Step::Replace: text = QStringLiteral("Nie można zastąpić pliku <%1> nowym: ").arg(fileName); break;
    case TReplaceFile::Step::Sync:
        // The earlier file is gone: the new one has its name, which the disk may not keep.
        return QStringLiteral("Nie można utrwalić na dysku nowej nazwy pliku <%1>: %2. Nowy plik może nie przetrwać awarii zasilania.")
            .arg(fileName, reason);
    }
    return text + reason + u'.' + (hadTarget ? QStringLiteral(" Poprzedni plik pozostał bez zmian.") : QString());
}

}

QString TReplaceFile::ErrorString() const
{
    const bool ownName = m_link == QFile::encodeName(QFileInfo(m_fileName).absoluteFilePath());
    return failureText(m_fileName, QFile::decodeName(m_folder), ownName ? QString() : QFile::decodeName(m_link), m_step, Reason(),
                       m_hadTarget);
}

QString TReplaceFile::RefusalText(const QString& fileName, Step step, int error)
{
    struct stat st;
    const bool hadTarget = ::stat(QFile::encodeName(fileName).constData(), &st) == 0 && !S_ISDIR(st.st_mode);
    return failureText(fileName, QFileInfo(fileName).absolutePath(), {}, step, fileErrorText(error), hadTarget);
}

}
