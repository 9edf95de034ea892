/*
 * Reads and writes bytes at a moving position, either in a memory buffer or through a POSIX file
 * descriptor. TStream's own methods are built on Seek and Write. A file stream must be opened
 * first: its transfers, seeks and resizing go through CheckOpen, and a failed system call becomes
 * an EFileStreamError whose Polish text is put together by fileMessage and systemErrorText.
 * SaveFileAtomically stands apart from the streams and hands the whole content to
 * q7::TReplaceFile.
 */
#include "V5Stream.h"

#include "V5Errors.h"
#include "q7/codec.h"
#include "q7/replacefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace v5 {

// Measures by seeking to the end, then puts the position back: at 10 in a stream of 100 bytes the
// seeks give 10, 100 and 10.
int64_t TStream::Size()
{
    int64_t pos = Seek(0, soCurrent);
    int64_t size = Seek(0, soEnd);
    Seek(pos, soBeginning);
    return size;
}

void TStream::WriteBytes(const QByteArray& bytes)
{
    Write(bytes.constData(), bytes.size());
}

void TStream::WriteText(const QString& text)
{
    WriteBytes(q7::toCp1250(text));
}

int64_t TMemoryStream::Read(void* buffer, int64_t count)
{
    // Seek may leave the position past the end; that reads as the end of the data and keeps n
    // below from going negative.
    if (count <= 0 || m_pos >= m_data.size())
        return 0;
    int64_t n = std::min<int64_t>(count, m_data.size() - m_pos);
    std::memcpy(buffer, m_data.constData() + m_pos, size_t(n));
    m_pos += n;
    return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    // Grows only when the write passes the end: with 10 bytes held, 5 written at 8 make 13, while
    // 5 written at 2 leave the size at 10.
    if (m_pos + count > m_data.size())
        m_data.resize(m_pos + count);
    std::memcpy(m_data.data() + m_pos, buffer, size_t(count));
    m_pos += count;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, Origin origin)
{
    int64_t base = origin == soBeginning ? 0 : (origin == soCurrent ? m_pos : m_data.size());
    // A target before the start is clamped to 0 rather than refused, unlike in a file stream,
    // where lseek fails and raises. There is no upper limit.
    m_pos = std::max<int64_t>(0, base + offset);
    return m_pos;
}

void TMemoryStream::SetSize(int64_t size)
{
    m_data.resize(std::max<int64_t>(0, size));
    if (m_pos > m_data.size())
        m_pos = m_data.size();
}

QString systemErrorText(int error)
{
    QString text;
    switch (error) {
    case ENOENT: text = QStringLiteral("Nie można odnaleźć określonego pliku"); break;
    case ENOTDIR: text = QStringLiteral("Nie można odnaleźć określonej ścieżki"); break;
    case EACCES: case EPERM: case EISDIR: text = QStringLiteral("Odmowa dostępu"); break;
    case EROFS: text = QStringLiteral("Nośnik jest chroniony przed zapisem"); break;
    case ENOSPC: text = QStringLiteral("Za mało miejsca na dysku"); break;
    case EMFILE: case ENFILE: text = QStringLiteral("System nie może otworzyć pliku"); break;
    case EBADF: text = QStringLiteral("Dojście jest nieprawidłowe"); break;
    case EINVAL: text = QStringLiteral("Parametr jest niepoprawny"); break;
    case EIO: text = QStringLiteral("Błąd wejścia/wyjścia urządzenia"); break;
    default: {
        // The program's own words for the rest (a file size limit, a quota), never the system's
        // English.
        text = q7::fileErrorText(error);
        if (!text.isEmpty())
            text[0] = text[0].toUpper();
        break;
    }
    }
    // The full stop is added here, so the texts above carry none.
    return text + QLatin1Char('.');
}

namespace {

QString fileMessage(const char* what, const QString& fileName, int error)
{
    // The three-argument arg fills all places in one pass, so a file name that itself contains %3
    // is left as it is.
    return QStringLiteral("Wystąpił błąd %1\r<%2>\r\r%3")
        .arg(QString::fromUtf8(what), fileName, systemErrorText(error));
}

}

TFileStream::~TFileStream()
{
    Close();
}

void TFileStream::Open(const QString& fileName, uint16_t mode)
{
    // An object can be reused: the file open before is closed first, even if the new one then
    // fails to open.
    Close();
    m_fileName = fileName;
    m_mode = mode;
    QByteArray path = QFile::encodeName(fileName);
    int fd;
    if (mode == fmCreate) {
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } else {
        // Only the two lowest bits choose the access; higher bits of mode do not reach open, and a
        // value that is neither write nor read-write opens for reading.
        int access = mode & 0x3;
        int flags = access == fmOpenWrite ? O_WRONLY : (access == fmOpenReadWrite ? O_RDWR : O_RDONLY);
        fd = ::open(path.constData(), flags | O_CLOEXEC);
        // A folder opens on this platform; as a file it cannot be read.
        struct stat st;
        if (fd != -1 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(fd);
            fd = -1;
            // Set after close, which may change errno itself; the common failure branch below then
            // reports the folder as access denied.
            errno = EISDIR;
        }
    }
    if (fd == -1) {
        // Saved at once, because the calls that build the message may overwrite errno.
        int error = errno;
        if (mode == fmCreate && error == ENOENT)
            error = ENOTDIR;   // creating: what is missing is the folder
        m_fileName.clear();
        m_mode = 0;
        throw EFileStreamError(fileMessage(mode == fmCreate ? "podczas tworzenia pliku" : "podczas otwierania pliku",
                                           fileName, error));
    }
    m_handle = fd;
}

void TFileStream::Close()
{
    if (m_handle != -1)
        ::close(m_handle);
    // Resetting the handle makes a second Close, such as the destructor's, do nothing.
    m_handle = -1;
    m_fileName.clear();
    m_mode = 0;
}

void TFileStream::CheckOpen(const char* operation) const
{
    if (!IsOpen())
        throw EFileStreamError(QStringLiteral("Żaden plik nie został otwarty.\rNiedozwolona operacja.\r[%1]")
                                   .arg(QLatin1String(operation)));
}

int64_t TFileStream::Read(void* buffer, int64_t count)
{
    CheckOpen("TFileStream.Read");
    int64_t done = 0;
    char* p = static_cast<char*>(buffer);
    // read may deliver less than asked, so it is repeated until count is reached or it returns 0
    // at the end of the file. A result below count therefore means the file ended; an interrupted
    // call is simply retried.
    while (done < count) {
        ssize_t n = ::read(m_handle, p + done, size_t(count - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EFileStreamError(fileMessage("podczas odczytu z pliku", m_fileName, errno));
        }
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count)
{
    CheckOpen("TFileStream.Write");
    int64_t done = 0;
    const char* p = static_cast<const char*>(buffer);
    // Continues after a partial write. If a later call fails, the bytes already written stay in
    // the file and the exception does not tell how many there were.
    while (done < count) {
        ssize_t n = ::write(m_handle, p + done, size_t(count - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EFileStreamError(fileMessage("podczas zapisu do pliku", m_fileName, errno));
        }
        done += n;
    }
    return done;
}

int64_t TFileStream::Seek(int64_t offset, Origin origin)
{
    CheckOpen("TFileStream.Seek");
    int whence = origin == soBeginning ? SEEK_SET : (origin == soCurrent ? SEEK_CUR : SEEK_END);
    off_t r = ::lseek(m_handle, off_t(offset), whence);
    if (r < 0)
        throw EFileStreamError(fileMessage("operacji na pliku", m_fileName, errno));
    return int64_t(r);
}

void TFileStream::SetSize(int64_t size)
{
    CheckOpen("TFileStream.SetSize");
    // The position ends at the new size, while TMemoryStream keeps its own unless it lies past the
    // end. A negative size already raises in this Seek, before the file is touched.
    Seek(size, soBeginning);
    if (::ftruncate(m_handle, off_t(size)) != 0)
        throw EFileStreamError(fileMessage("operacji na pliku", m_fileName, errno));
}

void SaveFileAtomically(const QString& fileName, const QByteArray& bytes)
{
    q7::TReplaceFile file(fileName);
    // The error text comes from the replacing object, not from fileMessage.
    if (!file.Replace(bytes))
        throw EFileStreamError(file.ErrorString());
}

}
