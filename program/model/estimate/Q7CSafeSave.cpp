#include "Q7CSafeSave.h"

#include <Oxutil.h>
#include <Q7Leftovers.h>

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

TQ7SafeSave::TQ7SafeSave(QString fileName) : m_fileName(std::move(fileName)), m_file(m_fileName)
{
    // A link is followed as the routine follows it: the file it names gets the new text, the
    // link stays. None where the routine refuses the link.
    m_path = QFile::encodeName(m_file.Target());
}

TQ7SafeSave::~TQ7SafeSave()
{
    m_file.Discard();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

bool TQ7SafeSave::Lock()
{
    // A link the routine does not follow: nothing of the file it names is touched, and the
    // routine tells why.
    if (m_path.isEmpty())
        return true;
    if (HadTarget())
        m_lockFd = ::open(m_path.constData(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be read can still be replaced (it just cannot be held meanwhile), and
    // so can one on a file system without locks.
    if (m_lockFd >= 0 && ::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EINTR)) {
        m_failure = q7::TReplaceFile::RefusalText(m_fileName, q7::TReplaceFile::Step::Replace, EWOULDBLOCK);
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
    if (m_file.Open() && m_file.Write(text) && m_file.Finish())
        return true;
    m_failure = m_file.ErrorString();
    return false;
}

bool TQ7SafeSave::MakeBackup()
{
    if (!HadTarget())
        return true;
    const QString backup = BackupFileName(m_fileName);
    struct stat st;
    const bool hadBackup = ::lstat(QFile::encodeName(backup).constData(), &st) == 0;
    q7::TReplaceFile::Step step = q7::TReplaceFile::Step::None;
    const int error = m_file.KeepPrevious(backup, &step);
    if (error == 0)
        return true;
    // A backup that cannot take its name: the earlier one could not be removed (or a folder
    // holds the name).
    if (step == q7::TReplaceFile::Step::Replace && hadBackup)
        m_backupFailure = QStringLiteral("Niepowodzenie usunięcia kopii zapasowej <%1>: %2.")
                              .arg(backup, FileErrorText(error == ENOTEMPTY || error == EEXIST ? EISDIR : error));
    else
        m_backupFailure = QStringLiteral("Niepowodzenie utworzenia kopii zapasowej <%1>: %2.")
                              .arg(backup, FileErrorText(error == ENOTEMPTY || error == EEXIST ? EISDIR : error));
    return false;
}

bool TQ7SafeSave::PutInPlace()
{
    if (m_file.PutInPlace())
        return true;
    m_failure = m_file.ErrorString();
    return false;
}
