#pragma once
// The binary section buffer: the whole file in memory, values stored by position, the
// payload of the GRAPHICS section coded in place by the section coder.
#include "IOBuffer.h"

#include <QByteArray>

namespace v5 {

// The section coder: each byte is mixed with the byte Distance places further on and with
// the key character of its absolute file offset, so a section decodes only at the offset it
// was encoded at. The last Distance bytes of a payload stay plain.
class TCoder {
public:
    TCoder();
    // An empty key selects the fallback key. Key characters are taken as Windows-1250 bytes.
    void SetKey(const QString& Key);
    const QByteArray& Key() const { return m_key; }
    // In place over Count bytes of Data starting at the absolute position Start.
    void Encode(QByteArray& Data, int64_t Start, int64_t Count) const;
    void Decode(QByteArray& Data, int64_t Start, int64_t Count) const;

private:
    QByteArray m_key;
};

class TIOBinBuf : public TIOBuffer {
public:
    TIOBinBuf() = default;

    // The whole buffer (for tests and tools).
    const QByteArray& Bytes() const { return m_data; }
    // The buffer's storage handed over and taken back, so that a caller making many small
    // buffers one after another reuses one allocation.
    void AdoptStorage(QByteArray&& Storage)
    {
        m_data = std::move(Storage);
        m_data.resize(0);
    }
    QByteArray TakeStorage() { return std::move(m_data); }
    void SetBytes(const QByteArray& bytes);
    int64_t Position() const { return m_pos; }

    int64_t Rewind() override;
    void FindSection(const QString& Name) override;
    void SkipSection(const QString& Name) override;
    void EncodeSection(const QString& Name) override;
    void DecodeSection(const QString& Name) override;
    int64_t BeginSection(const QString& Name) override;
    void EndSection(const QString& Name, int64_t Start) override;
    void BeginGroup(const QString& Name) override;
    void EndGroup(const QString& Name) override;

    void WriteString(const QString& Name, const QString& Value) override;
    void WriteInteger(const QString& Name, int32_t Value) override;
    void WriteByte(const QString& Name, uint8_t Value) override;
    void WriteWord(const QString& Name, uint16_t Value) override;
    void WriteBuffer(const QString& Name, const void* Buffer, int32_t Count) override;
    void WriteBoolean(const QString& Name, bool Value) override;
    void WriteDateTime(const QString& Name, double Value) override;
    void WriteWidths(const QString& Name, const TWidths& Value) override;
    void WriteRect(const QString& Name, const TRect& Value) override;
    void WriteColors(const QString& Name, const TColors& Value) override;
    void WriteChar(const QString& Name, QChar Value) override;
    void WriteFont(const QString& Name, const TFontSpec& Font) override;
    void WriteSet(const QString& Name, uint8_t Value) override;
    void WriteVariant(const QString& Name, const Variant& Value) override;
    void WritePicture(const QString& Name, const TPicture& Picture, int Kind) override;

    QString ReadSectionBegin() override;
    QString ReadSectionEnd() override;
    QString ReadGroupBegin() override;
    QString ReadGroupEnd() override;

    QString ReadString(const QString& Name) override;
    int32_t ReadInteger(const QString& Name) override;
    uint8_t ReadByte(const QString& Name) override;
    uint16_t ReadWord(const QString& Name) override;
    void ReadBuffer(const QString& Name, void* Buffer, int32_t Count) override;
    double ReadDateTime(const QString& Name) override;
    bool ReadBoolean(const QString& Name) override;
    TWidths ReadWidths(const QString& Name) override;
    TRect ReadRect(const QString& Name) override;
    TColors ReadColors(const QString& Name) override;
    QChar ReadChar(const QString& Name) override;
    void ReadFont(const QString& Name, TFontSpec& Font) override;
    uint8_t ReadSet(const QString& Name) override;
    Variant ReadVariant(const QString& Name) override;
    void ReadPicture(const QString& Name, TPicture& Picture, int Kind) override;

    void Refresh() override;
    bool LoadFromClipboard() override;
    void SaveToClipboard() override;
    void LoadFromStream(TStream& Stream) override;
    void SaveToStream(TStream& Stream) override;
    void LoadFromFile(const QString& FileName) override;
    // Writes a temporary file and renames it over FileName: a failed save keeps the old file.
    void SaveToFile(const QString& FileName) override;

    // The clipboard form of the buffer: two upper-case hexadecimal digits per byte.
    static QString ToHexText(const QByteArray& bytes);
    // Back from hexadecimal digit pairs; other characters are skipped. The result has half
    // the text's length in bytes.
    static QByteArray FromHexText(const QString& text);

private:
    struct Head {
        int64_t start;
        int32_t size;
        QString name;
    };
    Head readHead(int64_t at, const QString& wanted) const;
    void codeSection(const QString& Name, bool encode);
    [[noreturn]] void damaged() const;
    void need(int64_t count) const;
    void put(const void* p, int64_t n);
    void get(void* p, int64_t n);
    template <typename T> void putLE(T v);
    template <typename T> T getLE();
    QByteArray readCounted(int64_t count);

    QByteArray m_data;
    int64_t m_pos = 0;
    // Reads stop at the end of the section being read (or of the buffer outside sections).
    int64_t m_limit = -1;
    QString m_section;
    QString m_found;   // the name last looked for, for the messages of a damaged head
    TCoder m_coder;
};

}
