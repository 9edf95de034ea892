#pragma once
// Streams of the engine: an in-memory stream and the engine's own file stream, which reports
// its failures with the engine's Polish messages.
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace v5 {

class TStream {
public:
    enum Origin { soBeginning, soCurrent, soEnd };

    virtual ~TStream() = default;
    // Read and Write return the byte count moved; Seek the new position.
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    virtual int64_t Seek(int64_t offset, Origin origin) = 0;
    virtual void SetSize(int64_t size) = 0;

    int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(int64_t pos) { Seek(pos, soBeginning); }
    int64_t Size();
    // Writes all bytes (a short write is the stream's failure).
    void WriteBytes(const QByteArray& bytes);
    // Text as Windows-1250 bytes.
    void WriteText(const QString& text);
};

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(QByteArray bytes) : m_data(std::move(bytes)) {}

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, Origin origin) override;
    void SetSize(int64_t size) override;

    const QByteArray& Bytes() const { return m_data; }

private:
    QByteArray m_data;
    int64_t m_pos = 0;
};

// A thin stream over an operating-system file descriptor.
class TFileStream : public TStream {
public:
    // Open modes: fmCreate creates the file (an existing one is truncated) for reading and
    // writing; the others open an existing file. Sharing flags are accepted and have no
    // effect on this platform.
    static constexpr uint16_t fmCreate = 0xFFFF;
    static constexpr uint16_t fmOpenRead = 0x0000;
    static constexpr uint16_t fmOpenWrite = 0x0001;
    static constexpr uint16_t fmOpenReadWrite = 0x0002;
    static constexpr uint16_t fmShareDenyNone = 0x0040;

    TFileStream() = default;
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    // Closes an open file first; on failure the name and mode are cleared and
    // EFileStreamError is raised.
    void Open(const QString& fileName, uint16_t mode);
    void Close();
    bool IsOpen() const { return m_handle != -1; }
    const QString& FileName() const { return m_fileName; }
    uint16_t Mode() const { return m_mode; }

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, Origin origin) override;
    void SetSize(int64_t size) override;

private:
    void CheckOpen(const char* operation) const;

    int m_handle = -1;
    QString m_fileName;
    uint16_t m_mode = 0;
};

// The system's text for an error number, in Polish for the common ones, with a full stop.
QString systemErrorText(int error);

// Writes the bytes through the routine every file is written by (q7::TReplaceFile): a file of
// its own beside fileName that takes its name only when whole, so a failed save leaves the old
// file as it was. Raises EFileStreamError with the routine's words (the step, the file and the
// reason).
void SaveFileAtomically(const QString& fileName, const QByteArray& bytes);

}
