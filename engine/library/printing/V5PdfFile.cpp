#include "V5PdfFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace v5 {

namespace {

QByteArray local(const QString& path) { return QFile::encodeName(path); }

// A name beside the target that no file has yet: hidden, with the target's name in it.
QString hiddenName(const QString& target)
{
    const QFileInfo fi(target);
    return fi.absoluteDir().filePath(QStringLiteral(".%1.%2.tmp")
                                         .arg(fi.fileName())
                                         .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0')));
}

}

TPdfFile::TPdfFile(const QString& FileName) : m_final(QFileInfo(FileName).absoluteFilePath())
{
    const QByteArray folder = local(QFileInfo(m_final).absolutePath());
#ifdef O_TMPFILE
    m_fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (m_fd >= 0) {
        // The printer opens the file by name; the process's own link to it is that name.
        m_path = QStringLiteral("/proc/self/fd/%1").arg(m_fd);
        return;
    }
#endif
    // A file system without unnamed files: a hidden name of its own.
    for (int attempt = 0; attempt < 16 && m_path.isEmpty(); ++attempt) {
        const QString name = hiddenName(m_final);
        const int fd = ::open(local(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            m_path = name;
            m_named = true;
        } else if (errno != EEXIST) {
            break;
        }
    }
}

TPdfFile::~TPdfFile() { Discard(); }

bool TPdfFile::Commit()
{
    m_error.clear();
    if (m_path.isEmpty()) {
        m_error = QStringLiteral("Nie można utworzyć pliku w folderze <%1>").arg(QFileInfo(m_final).absolutePath());
        return false;
    }
    const QByteArray target = local(m_final);
    if (m_named) {
        if (::rename(local(m_path).constData(), target.constData()) != 0) {
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            Discard();
            return false;
        }
        m_path.clear();
        m_named = false;
        return true;
    }
    // The unnamed file gets a hidden name first, then takes the target's place in one step.
    ::fsync(m_fd);
    QString name;
    bool linked = false;
    for (int attempt = 0; attempt < 16 && !linked; ++attempt) {
        name = hiddenName(m_final);
        linked = ::linkat(AT_FDCWD, local(m_path).constData(), AT_FDCWD, local(name).constData(), AT_SYMLINK_FOLLOW) == 0;
        if (!linked && errno != EEXIST)
            break;
    }
    if (!linked || ::rename(local(name).constData(), target.constData()) != 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        if (linked)
            ::unlink(local(name).constData());
        Discard();
        return false;
    }
    ::close(m_fd);
    m_fd = -1;
    m_path.clear();
    return true;
}

void TPdfFile::Discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_named && !m_path.isEmpty())
        ::unlink(local(m_path).constData());
    m_named = false;
    m_path.clear();
}

}
