#include "V5PdfFile.h"

#include <Oxutil.h>
#include <Q7EndHold.h>
#include <Q7Leftovers.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace v5 {

namespace {

QByteArray local(const QString& path) { return QFile::encodeName(path); }

// The hidden names beside the target start so: ".<target's name>".
QByteArray hiddenPrefix(const QString& target)
{
    return '.' + local(QFileInfo(target).fileName());
}

// A name beside the target that no file has yet: hidden, with the target's name and this
// process's number in it, so that a print killed meanwhile leaves a file the next one knows.
QString hiddenName(const QString& target)
{
    static std::atomic<unsigned> counter{0};
    const QFileInfo fi(target);
    return fi.absoluteDir().filePath(QFile::decodeName(q7::LeftoverName(hiddenPrefix(target), counter++)));
}

bool readAt(int fd, qint64 at, qint64 size, QByteArray& out)
{
    out.resize(size);
    qint64 got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, out.data() + got, size_t(size - got), off_t(at + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += n;
    }
    return true;
}

bool isBlank(char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t'; }

// The number at p (digits only), p moved past it; -1 when there is none.
qint64 numberAt(const QByteArray& text, qsizetype& p)
{
    const qsizetype start = p;
    qint64 value = 0;
    while (p < text.size() && text.at(p) >= '0' && text.at(p) <= '9' && p - start < 18)
        value = value * 10 + (text.at(p++) - '0');
    return p > start ? value : -1;
}

// The reason the disk gives for not taking more of the file (a full disk, a file size limit,
// a quota): asked by writing past its end, which is thrown away with it. 0 when it takes them.
int reasonAtEnd(int fd, qint64 size)
{
    static const char zeros[65536] = {};
    qint64 at = size;
    for (int i = 0; i < 4; ++i) {
        const ssize_t n = ::pwrite(fd, zeros, sizeof zeros, off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        at += n;
    }
    return 0;
}

void syncFolderOf(const QString& path)
{
    const int fd = ::open(local(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}

bool PdfComplete(int fd, qint64 Size)
{
    if (Size < 16)
        return false;
    // The trailer's end: "startxref", the table's offset, "%%EOF" and the last line end.
    const qint64 tailSize = std::min<qint64>(Size, 1024);
    QByteArray tail;
    if (!readAt(fd, Size - tailSize, tailSize, tail))
        return false;
    qsizetype end = tail.size();
    while (end > 0 && (tail.at(end - 1) == '\n' || tail.at(end - 1) == '\r'))
        --end;
    if (tail.size() - end > 2 || !QByteArrayView(tail).first(end).endsWith("%%EOF"))
        return false;
    const qsizetype mark = tail.lastIndexOf("startxref", end);
    if (mark < 0)
        return false;
    qsizetype p = mark + 9;
    while (p < end && isBlank(tail.at(p)))
        ++p;
    const qint64 xref = numberAt(tail, p);
    while (p < end && isBlank(tail.at(p)))
        ++p;
    const qint64 trailerEnd = Size - tailSize + mark;
    if (xref <= 0 || xref >= trailerEnd || p != end - 5)
        return false;

    // The table, from its offset to "startxref": sections of "<first> <count>" and 20-byte
    // entries, then the trailer.
    QByteArray table;
    if (!readAt(fd, xref, trailerEnd - xref, table) || !table.startsWith("xref"))
        return false;
    p = 4;
    bool sections = false;
    for (;;) {
        while (p < table.size() && isBlank(table.at(p)))
            ++p;
        if (QByteArrayView(table).sliced(p).startsWith("trailer"))
            return sections;
        const qint64 first = numberAt(table, p);
        if (first < 0 || p >= table.size() || table.at(p) != ' ')
            return false;
        ++p;
        const qint64 count = numberAt(table, p);
        while (p < table.size() && (table.at(p) == '\r' || table.at(p) == '\n' || table.at(p) == ' '))
            ++p;
        if (count < 0 || p + count * 20 > table.size())
            return false;
        sections = true;
        QByteArray object;
        for (qint64 i = 0; i < count; ++i, p += 20) {
            if (table.at(p + 17) != 'n')
                continue;
            qsizetype q = p;
            const qint64 offset = numberAt(table, q);
            if (offset < 0 || offset >= xref)
                return false;
            // The object begins there: "<number> <generation> obj".
            const QByteArray expected = QByteArray::number(first + i) + ' ';
            if (!readAt(fd, offset, std::min<qint64>(expected.size(), xref - offset), object) || object != expected)
                return false;
        }
    }
}

TPdfFile::TPdfFile(const QString& FileName) : m_final(QFileInfo(FileName).absoluteFilePath())
{
    const QByteArray folder = local(QFileInfo(m_final).absolutePath());
    // What earlier prints of this file left under a hidden name, killed before they ended.
    q7::RemoveLeftovers(folder, {hiddenPrefix(m_final)});
    // Read back as well: the file is checked before it takes its place.
#ifdef O_TMPFILE
    m_fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (m_fd >= 0) {
        // The printer opens the file by name; the process's own link to it is that name.
        m_path = QStringLiteral("/proc/self/fd/%1").arg(m_fd);
        return;
    }
#endif
    // A file system without unnamed files: a hidden name of its own.
    m_openError = errno;
    for (int attempt = 0; attempt < 16 && m_path.isEmpty(); ++attempt) {
        const QString name = hiddenName(m_final);
        const int fd = ::open(local(name).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            m_fd = fd;
            m_path = name;
            m_named = true;
        } else if ((m_openError = errno) != EEXIST) {
            break;
        }
    }
}

TPdfFile::~TPdfFile() { Discard(); }

bool TPdfFile::Commit()
{
    // An end of the program that begins meanwhile waits for the file to be in place or gone.
    const q7::TEndHold hold;
    m_error.clear();
    const QString unchanged = QFileInfo::exists(m_final) ? QStringLiteral(" Poprzedni plik pozostał bez zmian.") : QString();
    if (m_path.isEmpty()) {
        m_error = QStringLiteral("Nie można utworzyć nowego pliku w folderze <%1>: %2.")
                      .arg(QFileInfo(m_final).absolutePath(), FileErrorText(m_openError))
                  + unchanged;
        return false;
    }
    // Whole on the disk, and as its writer made it: the printer does not report the writes
    // that failed (a full disk leaves a file cut short).
    int error = 0;
    bool complete = false;
    struct stat st;
    if (::fsync(m_fd) != 0 || ::fstat(m_fd, &st) != 0)
        error = errno;
    else if (!(complete = PdfComplete(m_fd, st.st_size)))
        error = reasonAtEnd(m_fd, st.st_size);
    if (error != 0 || !complete) {
        m_error = QStringLiteral("Nie można zapisać pliku PDF <%1>: %2.")
                      .arg(m_final, error != 0 ? FileErrorText(error) : QStringLiteral("plik nie został zapisany w całości"))
                  + unchanged;
        Discard();
        return false;
    }
    const QByteArray target = local(m_final);
    QString name = m_path;
    bool linked = m_named;
    if (!m_named) {
        // The unnamed file gets a hidden name first, then takes the target's place in one step.
        for (int attempt = 0; attempt < 16 && !linked; ++attempt) {
            name = hiddenName(m_final);
            linked = ::linkat(AT_FDCWD, local(m_path).constData(), AT_FDCWD, local(name).constData(), AT_SYMLINK_FOLLOW) == 0;
            if (!linked && errno != EEXIST)
                break;
        }
    }
    if (!linked || ::rename(local(name).constData(), target.constData()) != 0) {
        const int failed = errno;
        m_error = QStringLiteral("Nie można zastąpić pliku <%1> nowym: %2.").arg(m_final, FileErrorText(failed)) + unchanged;
        if (linked && !m_named)
            ::unlink(local(name).constData());
        Discard();
        return false;
    }
    ::close(m_fd);
    m_fd = -1;
    m_path.clear();
    m_named = false;
    syncFolderOf(m_final);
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
