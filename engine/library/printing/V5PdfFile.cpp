#include "V5PdfFile.h"

#include <Q7EndHold.h>
#include <q7/replacefile.h>

#include <QByteArray>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace v5 {

namespace {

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

TPdfFile::TPdfFile(const QString& FileName)
    : m_final(QFileInfo(FileName).absoluteFilePath()), m_file(std::make_unique<q7::TReplaceFile>(m_final))
{
    // Read back as well: the file is checked before it takes its place.
    if (m_file->Open())
        m_path = m_file->WritePath();
}

TPdfFile::~TPdfFile() { Discard(); }

bool TPdfFile::Commit()
{
    // An end of the program that begins meanwhile waits for the file to be in place or gone.
    const q7::TEndHold hold;
    m_error.clear();
    if (m_path.isEmpty()) {
        m_error = m_file->ErrorString();
        return false;
    }
    // Whole on the disk, and as its writer made it: the printer does not report the writes
    // that failed (a full disk leaves a file cut short).
    const bool finished = m_file->Finish([](int fd, qint64 size) {
        if (PdfComplete(fd, size))
            return 0;
        const int reason = reasonAtEnd(fd, size);
        return reason != 0 ? reason : -1;
    });
    if (!finished) {
        m_error = m_file->ErrorString();
        Discard();
        return false;
    }
    const bool placed = m_file->PutInPlace();
    if (!placed)
        m_error = m_file->ErrorString();
    m_path.clear();
    return placed;
}

void TPdfFile::Discard()
{
    m_file->Discard();
    m_path.clear();
}

}
