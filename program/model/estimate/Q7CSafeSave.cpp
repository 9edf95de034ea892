#include "Q7CSafeSave.h"

#include <Oxutil.h>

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

QString FileErrorText(int error)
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
    default: return QStringLiteral("błąd systemu nr %1 (%2)").arg(error).arg(GetErrorString(error));
    }
}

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
        name = dir + '.' + base + '.' + QByteArray::number(::getpid()) + '.' + QByteArray::number(counter++);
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
    if (!m_hadTarget)
        return true;
    m_lockFd = ::open(m_path.constData(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be read can still be replaced; it just cannot be held meanwhile.
    if (m_lockFd < 0)
        return true;
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) == 0)
        return true;
    const int error = errno;
    if (error != EWOULDBLOCK && error != EINTR)
        return true;   // a file system without locks: saved unheld
    m_failure = QStringLiteral("Nie można zapisać pliku <%1>: %2. Poprzedni plik pozostał bez zmian.")
                    .arg(m_fileName, FileErrorText(EWOULDBLOCK));
    return false;
}

bool TQ7SafeSave::MakeBackup()
{
    if (!m_hadTarget)
        return true;
    const QString backup = BackupFileName(m_fileName);
    const QByteArray backupPath = QFile::encodeName(backup);
    struct stat st;
    const bool hadBackup = ::lstat(backupPath.constData(), &st) == 0;
    // The copy is made under a name of its own and then takes the backup's name: the previous
    // backup goes only once the new one is whole.
    QByteArray made;
    int error = 0;
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100 && made.isEmpty(); ++attempt) {
        const QByteArray name = backupPath + '.' + QByteArray::number(::getpid()) + '.' + QByteArray::number(counter++);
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
    if (::rename(made.constData(), backupPath.constData()) == 0)
        return true;
    error = errno;
    ::unlink(made.constData());
    m_backupFailure = (hadBackup ? QStringLiteral("Niepowodzenie usunięcia kopii zapasowej <%1>: %2.")
                                 : QStringLiteral("Niepowodzenie utworzenia kopii zapasowej <%1>: %2."))
                          .arg(backup, FileErrorText(error == ENOTEMPTY || error == EEXIST ? EISDIR : error));
    return false;
}

bool TQ7SafeSave::Replace(const QByteArray& text)
{
    const QString unchanged = m_hadTarget ? QStringLiteral(" Poprzedni plik pozostał bez zmian.") : QString();
    struct stat like;
    const bool keepRights = m_hadTarget && ::stat(m_path.constData(), &like) == 0;
    int step = 0;
    const QByteArray written = writeBeside(m_path, text, keepRights ? &like : nullptr, step);
    if (written.isEmpty()) {
        const int error = errno;
        m_failure = step == 0
                        ? QStringLiteral("Nie można utworzyć nowego pliku w folderze <%1>: %2.").arg(folderOf(m_fileName), FileErrorText(error))
                        : QStringLiteral("Nie można zapisać nowej treści pliku <%1>: %2.").arg(m_fileName, FileErrorText(error));
        m_failure += unchanged;
        return false;
    }
    if (::rename(written.constData(), m_path.constData()) != 0) {
        const int error = errno;
        ::unlink(written.constData());
        m_failure = QStringLiteral("Nie można zastąpić pliku <%1> nowym: %2.").arg(m_fileName, FileErrorText(error)) + unchanged;
        return false;
    }
    syncFolderOf(m_path);
    return true;
}
