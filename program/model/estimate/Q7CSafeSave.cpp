#include "Q7CSafeSave.h"

#include <Oxutil.h>
#include <Q7Leftovers.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file system cannot give a second name to a file.
bool noHardLinks(int error)
{
    return error == EPERM || error == EOPNOTSUPP || error == EXDEV || error == EMLINK || error == ENOSYS;
}

bool writeAll(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// A new file beside target, made with the rights a new file gets (the umask applies); its
// descriptor, -1 with errno set.
int createBeside(const QByteArray& target, QByteArray& name)
{
    static std::atomic<unsigned> counter{0};
    const int slash = target.lastIndexOf('/');
    const QByteArray dir = slash >= 0 ? target.left(slash + 1) : QByteArray();
    const QByteArray base = target.mid(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = q7::LeftoverName(dir + '.' + base, counter++);
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Writes and syncs the whole text into a new file beside target; its name, or an empty one
// with errno set (nothing is left behind).
QByteArray writeBeside(const QByteArray& target, const QByteArray& text, const struct stat* like, int& failedStep)
{
    QByteArray name;
    failedStep = 0;
    const int fd = createBeside(target, name);
    if (fd < 0)
        return {};
    failedStep = 1;
    bool ok = true;
    // The new file keeps the rights of the one it replaces.
    if (like)
        ok = ::fchmod(fd, like->st_mode & 07777) == 0;
    ok = ok && writeAll(fd, text.constData(), text.size()) && ::fsync(fd) == 0;
    int error = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(name.constData());
        errno = error;
        return {};
    }
    return name;
}

void syncFolderOf(const QByteArray& path)
{
    const int slash = path.lastIndexOf('/');
    const QByteArray dir = slash > 0 ? path.left(slash) : (slash == 0 ? QByteArray("/") : QByteArray("."));
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

QString folderOf(const QString& fileName)
{
    const QString dir = QFileInfo(fileName).path();
    return dir.isEmpty() ? QStringLiteral(".") : dir;
}

QByteArray folderPart(const QByteArray& path)
{
    const int slash = path.lastIndexOf('/');
    return slash > 0 ? path.left(slash) : (slash == 0 ? QByteArray("/") : QByteArray("."));
}

QByteArray namePart(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

}

TQ7SafeSave::TQ7SafeSave(QString fileName) : m_fileName(std::move(fileName))
{
    // A link is followed: the file it names gets the new text, the link stays.
    const QFileInfo info(m_fileName);
    const QString real = info.isSymLink() ? info.symLinkTarget() : m_fileName;
    m_path = QFile::encodeName(real.isEmpty() ? m_fileName : real);
    struct stat st;
    m_hadTarget = ::stat(m_path.constData(), &st) == 0;
}

TQ7SafeSave::~TQ7SafeSave()
{
    if (!m_aside.isEmpty())
        ::unlink(m_aside.constData());
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

bool TQ7SafeSave::TargetReadOnly() const
{
    struct stat st;
    if (::stat(m_path.constData(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(m_path.constData(), W_OK) != 0;
}

bool TQ7SafeSave::Lock()
{
    if (m_hadTarget)
        m_lockFd = ::open(m_path.constData(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be read can still be replaced (it just cannot be held meanwhile), and
    // so can one on a file system without locks.
    if (m_lockFd >= 0 && ::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EINTR)) {
        m_failure = QStringLiteral("Nie można zapisać pliku <%1>: %2. Poprzedni plik pozostał bez zmian.")
                        .arg(m_fileName, FileErrorText(EWOULDBLOCK));
        return false;
    }
    // No other save of this file runs now.
    RemoveLeftovers();
    return true;
}

void TQ7SafeSave::RemoveLeftovers() const
{
    // The text written aside beside the target; the backup's new name and its copy beside the backup.
    const QByteArray backup = QFile::encodeName(BackupFileName(m_fileName));
    const QByteArray backupFolder = folderPart(backup), targetFolder = folderPart(m_path);
    const QByteArray backupName = namePart(backup), targetName = namePart(m_path);
    if (backupFolder == targetFolder) {
        q7::RemoveLeftovers(targetFolder, {'.' + targetName, backupName, '.' + backupName});
    } else {
        q7::RemoveLeftovers(targetFolder, {'.' + targetName});
        q7::RemoveLeftovers(backupFolder, {backupName, '.' + backupName});
    }
}

bool TQ7SafeSave::WriteAside(const QByteArray& text)
{
    const QString unchanged = m_hadTarget ? QStringLiteral(" Poprzedni plik pozostał bez zmian.") : QString();
    struct stat like;
    const bool keepRights = m_hadTarget && ::stat(m_path.constData(), &like) == 0;
    int step = 0;
    m_aside = writeBeside(m_path, text, keepRights ? &like : nullptr, step);
    if (!m_aside.isEmpty())
        return true;
    const int error = errno;
    m_failure = step == 0
                    ? QStringLiteral("Nie można utworzyć nowego pliku w folderze <%1>: %2.").arg(folderOf(m_fileName), FileErrorText(error))
                    : QStringLiteral("Nie można zapisać nowej treści pliku <%1>: %2.").arg(m_fileName, FileErrorText(error));
    m_failure += unchanged;
    return false;
}

bool TQ7SafeSave::MakeBackup()
{
    if (!m_hadTarget)
        return true;
    const QString backup = BackupFileName(m_fileName);
    const QByteArray backupPath = QFile::encodeName(backup);
    struct stat st, target;
    const bool hadBackup = ::lstat(backupPath.constData(), &st) == 0;
    // A save cut between the backup and the new text's rename leaves the backup a second name
    // of the target: it already holds the file as it is now (and a rename between two names of
    // one file would change nothing).
    if (hadBackup && S_ISREG(st.st_mode) && ::stat(m_path.constData(), &target) == 0 && st.st_dev == target.st_dev
        && st.st_ino == target.st_ino)
        return true;
    // The copy is made under a name of its own and then takes the backup's name: the previous
    // backup goes only once the new one is whole.
    QByteArray made;
    int error = 0;
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100 && made.isEmpty(); ++attempt) {
        const QByteArray name = q7::LeftoverName(backupPath, counter++);
        // A second name for the same file costs no room on the disk; the new text then takes
        // the first name and the backup keeps the old file.
        if (::link(m_path.constData(), name.constData()) == 0)
            made = name;
        else if ((error = errno) != EEXIST)
            break;
    }
    if (made.isEmpty() && noHardLinks(error)) {
        QFile source(QFile::decodeName(m_path));
        struct stat like;
        if (source.open(QIODevice::ReadOnly) && ::fstat(source.handle(), &like) == 0) {
            int step = 0;
            made = writeBeside(backupPath, source.readAll(), &like, step);
            error = errno;
        } else {
            error = errno ? errno : EIO;
        }
    }
    if (made.isEmpty()) {
        m_backupFailure = QStringLiteral("Niepowodzenie utworzenia kopii zapasowej <%1>: %2.").arg(backup, FileErrorText(error));
        return false;
    }
    if (::rename(made.constData(), backupPath.constData()) == 0) {
        // Should the backup have become the target's second name meanwhile, the rename left
        // both names.
        ::unlink(made.constData());
        return true;
    }
    error = errno;
    ::unlink(made.constData());
    m_backupFailure = (hadBackup ? QStringLiteral("Niepowodzenie usunięcia kopii zapasowej <%1>: %2.")
                                 : QStringLiteral("Niepowodzenie utworzenia kopii zapasowej <%1>: %2."))
                          .arg(backup, FileErrorText(error == ENOTEMPTY || error == EEXIST ? EISDIR : error));
    return false;
}

bool TQ7SafeSave::PutInPlace()
{
    if (::rename(m_aside.constData(), m_path.constData()) != 0) {
        const int error = errno;
        ::unlink(m_aside.constData());
        m_aside.clear();
        m_failure = QStringLiteral("Nie można zastąpić pliku <%1> nowym: %2.").arg(m_fileName, FileErrorText(error))
                    + (m_hadTarget ? QStringLiteral(" Poprzedni plik pozostał bez zmian.") : QString());
        return false;
    }
    m_aside.clear();
    syncFolderOf(m_path);
    return true;
}
