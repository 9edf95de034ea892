/*
 * Stores values and named sections in one byte array, little-endian, with a single position that
 * reads and writes share. A section is a head with size and name, then its body. Writers put
 * values between BeginSection and EndSection; readers call FindSection, then ReadSectionBegin,
 * which bounds the reads that follow to that section until ReadSectionEnd. Value names are not
 * stored, so reads must repeat the order and types of the writes. An encoded section must go
 * through DecodeSection before its values are read.
 */
#include "IOBinBuf.h"

#include "V5Errors.h"
#include "q7/codec.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>
#include <QtEndian>

#include <cstring>

namespace v5 {

namespace {

constexpr int64_t HeadSize = 20;
constexpr int NameSize = 16;

QString damagedSize(const QString& name)
{
    return QStringLiteral("Rozmiar sekcji '%1' jest uszkodzony").arg(name);
}

}

int FormatVersion(const TIOBuffer& Buffer)
{
    if (Buffer.VerMajor == 1) {
        switch (Buffer.VerMinor) {
        case fv10: case fv11: case fv111: case fv112: case fv113: case fv114:
            return Buffer.VerMinor;
        default:
            break;
        }
    }
    // Does not return, which is why no value follows. The loaders that call this function do so
    // first, so an unknown version is refused before they change anything.
    throwUnknownVersion(Buffer.VerMajor, Buffer.VerMinor);
}

// ---- coder ----

TCoder::TCoder()
{
    SetKey(QString());
}

void TCoder::SetKey(const QString& Key)
{
    // The coder divides by the key length, so an empty Key is replaced rather than used.
    m_key = q7::toCp1250(Key.isEmpty() ? FallbackKeyText : Key);
}

void TCoder::Encode(QByteArray& Data, int64_t Start, int64_t Count) const
{
    const int64_t d = CoderDistance;
    const int64_t l = m_key.size();
    // Data no longer than the distance stays as it is. In a longer range the last CoderDistance
    // bytes are left unchanged, and Decode starts from them.
    if (Count <= d || Start < 0 || Start + Count > Data.size())
        return;
    auto* b = reinterpret_cast<uint8_t*>(Data.data());
    const auto* k = reinterpret_cast<const uint8_t*>(m_key.constData());
    // Runs forwards, so the byte at p + d is still plain when it is mixed in. The key index comes
    // from p, the place in the whole array, so a section must lie at the same offset when it is
    // decoded.
    for (int64_t p = Start; p <= Start + Count - d - 1; ++p)
        b[p] = uint8_t(b[p] - uint8_t(b[p + d] << CoderShift) - k[p % l]);
}

void TCoder::Decode(QByteArray& Data, int64_t Start, int64_t Count) const
{
    const int64_t d = CoderDistance;
    const int64_t l = m_key.size();
    if (Count <= d || Start < 0 || Start + Count > Data.size())
        return;
    auto* b = reinterpret_cast<uint8_t*>(Data.data());
    const auto* k = reinterpret_cast<const uint8_t*>(m_key.constData());
    // Runs backwards, so the byte at p + d has been restored, or was never changed, before it is
    // used. Arithmetic modulo 256 makes the additions cancel the subtractions of Encode exactly.
    for (int64_t p = Start + Count - d - 1; p >= Start; --p)
        b[p] = uint8_t(b[p] + uint8_t(b[p + d] << CoderShift) + k[p % l]);
}

// ---- buffer basics ----

void TIOBinBuf::SetBytes(const QByteArray& bytes)
{
    m_data = bytes;
    Rewind();
}

int64_t TIOBinBuf::Rewind()
{
    m_pos = 0;
    m_limit = -1;
    m_section.clear();
    return m_pos;
}

void TIOBinBuf::damaged() const
{
    if (m_limit >= 0)
        throw EV5Error(QStringLiteral("Dane sekcji '%1' są uszkodzone lub niekompletne").arg(m_section));
    throw EV5Error(QStringLiteral("Dane są uszkodzone lub niekompletne"));
}

void TIOBinBuf::need(int64_t count) const
{
    int64_t limit = m_limit >= 0 ? m_limit : m_data.size();
    // Compares with the room left instead of adding to m_pos, so a huge count cannot overflow.
    // With the limit at 100 and m_pos at 96, a read of 8 raises, as 8 > 4. Negative counts raise
    // too.
    if (count < 0 || m_pos < 0 || count > limit - m_pos)
        damaged();
}

void TIOBinBuf::put(const void* p, int64_t n)
{
    if (n <= 0)
        return;
    // Grows the array only when the write runs past its end; inside it, bytes are overwritten.
    // EndSection relies on this.
    if (m_pos + n > m_data.size())
        m_data.resize(m_pos + n);
    std::memcpy(m_data.data() + m_pos, p, size_t(n));
    m_pos += n;
}

void TIOBinBuf::get(void* p, int64_t n)
{
    need(n);
    if (n > 0)
        std::memcpy(p, m_data.constData() + m_pos, size_t(n));
    m_pos += n;
}

template <typename T> void TIOBinBuf::putLE(T v)
{
    // The stored width is sizeof(T), so where T is deduced from a member, changing that member's
    // type changes the data format.
    T le = qToLittleEndian(v);
    put(&le, sizeof(T));
}

template <typename T> T TIOBinBuf::getLE()
{
    T v;
    get(&v, sizeof(T));
    return qFromLittleEndian(v);
}

QByteArray TIOBinBuf::readCounted(int64_t count)
{
    // Checked before the copy, so a damaged count raises instead of allocating.
    need(count);
    QByteArray bytes(m_data.constData() + m_pos, qsizetype(count));
    m_pos += count;
    return bytes;
}

// ---- sections ----

TIOBinBuf::Head TIOBinBuf::readHead(int64_t at, const QString& wanted) const
{
    const int64_t s = m_data.size();
    if (at < 0 || at + HeadSize > s)
        throw EV5Error(damagedSize(wanted));
    int32_t c = qFromLittleEndian<int32_t>(m_data.constData() + at);
    // The size includes the head, so 100 bytes of body are stored as 120. Refusing less than
    // HeadSize also guarantees that the walk in FindSection moves on.
    if (c < HeadSize || int64_t(c) > s - at)
        throw EV5Error(damagedSize(wanted));
    const char* n = m_data.constData() + at + 4;
    // A name that fills its 16 bytes has no zero at the end, hence the bounded search.
    qsizetype len = qsizetype(strnlen(n, NameSize));
    return Head{at, c, q7::fromCp1250(n, len)};
}

void TIOBinBuf::FindSection(const QString& Name)
{
    const int64_t s = m_data.size();
    if (s > INT32_MAX)
        throw EV5Error(damagedSize(Name));
    const QString wanted = Name.trimmed();
    // Starts at the first section whatever the current position is, so the first of two equal
    // names is the one found. Case and outer blanks do not count.
    int64_t p = 0;
    while (p < s) {
        Head h = readHead(p, Name);
        if (h.name.trimmed().compare(wanted, Qt::CaseInsensitive) == 0) {
            m_pos = p;
            m_found = Name;
            m_limit = -1;
            m_section.clear();
            return;
        }
        p += h.size;
    }
    throw EV5Error(QStringLiteral("Sekcja '%1' nie została znaleziona").arg(Name));
}

void TIOBinBuf::SkipSection(const QString& Name)
{
    FindSection(Name);
    Head h = readHead(m_pos, Name);
    m_pos = h.start + h.size;
}

void TIOBinBuf::codeSection(const QString& Name, bool encode)
{
    FindSection(Name);
    Head h = readHead(m_pos, Name);
    m_coder.SetKey(KeyText);
    // The head stays plain, so an encoded section can still be found and skipped.
    int64_t start = h.start + HeadSize;
    int64_t count = h.size - HeadSize;
    if (encode)
        m_coder.Encode(m_data, start, count);
    else
        m_coder.Decode(m_data, start, count);
    // This is the body, so ReadSectionBegin needs a new FindSection first; it expects a head at
    // the position.
    m_pos = start;
}

void TIOBinBuf::EncodeSection(const QString& Name)
{
    codeSection(Name, true);
}

void TIOBinBuf::DecodeSection(const QString& Name)
{
    codeSection(Name, false);
}

int64_t TIOBinBuf::BeginSection(const QString& Name)
{
    int64_t start = m_pos;
    // Holds the place of the size until EndSection fills it in. The caller must keep the returned
    // start for that.
    putLE<int32_t>(0);
    char name[NameSize] = {};
    // Leaves room for a closing zero. FindSection compares the whole name asked for, so names have
    // to fit into 15 bytes to be found.
    QByteArray bytes = q7::toCp1250(Name).left(NameSize - 1);
    std::memcpy(name, bytes.constData(), size_t(bytes.size()));
    put(name, NameSize);
    return start;
}

void TIOBinBuf::EndSection(const QString& Name, int64_t Start)
{
    int64_t end = m_pos;
    m_pos = Start;
    // A section begun at 40 and ended at 160 stores 120. The position then returns to the end, so
    // writing goes on behind it.
    putLE<int32_t>(int32_t(end - Start));
    m_pos = end;
}

void TIOBinBuf::BeginGroup(const QString&) {}
void TIOBinBuf::EndGroup(const QString&) {}

QString TIOBinBuf::ReadSectionBegin()
{
    Head h = readHead(m_pos, m_found);
    m_pos = h.start + HeadSize;
    m_limit = h.start + h.size;
    m_section = h.name;
    return h.name;
}

QString TIOBinBuf::ReadSectionEnd()
{
    // Lifts the limit but does not move to the section's end; unread bytes stay ahead of the
    // position.
    m_limit = -1;
    m_section.clear();
    return QString();
}

QString TIOBinBuf::ReadGroupBegin() { return QString(); }
QString TIOBinBuf::ReadGroupEnd() { return QString(); }

// ---- values ----

void TIOBinBuf::WriteString(const QString&, const QString& Value)
{
    QByteArray bytes = q7::toCp1250(Value);
    putLE<int32_t>(int32_t(bytes.size()));
    put(bytes.constData(), bytes.size());
}

void TIOBinBuf::WriteInteger(const QString&, int32_t Value) { putLE(Value); }
void TIOBinBuf::WriteByte(const QString&, uint8_t Value) { put(&Value, 1); }
void TIOBinBuf::WriteWord(const QString&, uint16_t Value) { putLE(Value); }

void TIOBinBuf::WriteBuffer(const QString&, const void* Buffer, int32_t Count)
{
    putLE<int32_t>(Count);
    put(Buffer, Count);
}

void TIOBinBuf::WriteBoolean(const QString&, bool Value)
{
    uint8_t b = Value ? 1 : 0;
    put(&b, 1);
}

void TIOBinBuf::WriteDateTime(const QString&, double Value) { putLE(Value); }

void TIOBinBuf::WriteWidths(const QString&, const TWidths& Value)
{
    putLE(Value.Left);
    putLE(Value.Top);
    putLE(Value.Right);
    putLE(Value.Bottom);
}

void TIOBinBuf::WriteRect(const QString&, const TRect& Value)
{
    putLE(Value.Left);
    putLE(Value.Top);
    putLE(Value.Right);
    putLE(Value.Bottom);
}

void TIOBinBuf::WriteColors(const QString&, const TColors& Value)
{
    for (int32_t c : Value)
        putLE(c);
}

void TIOBinBuf::WriteChar(const QString&, QChar Value)
{
    uint8_t b = q7::unicodeToCp1250(Value.unicode());
    put(&b, 1);
}

void TIOBinBuf::WriteFont(const QString& Name, const TFontSpec& Font)
{
    WriteString(Name, Font.Name);
    // Stored as wide as Size is declared, and ReadFont takes two bytes for it, so the two must
    // agree.
    putLE(Font.Size);
    putLE(Font.Color);
    put(&Font.Style, 1);
    put(&Font.Charset, 1);
}

void TIOBinBuf::WriteSet(const QString&, uint8_t Value) { put(&Value, 1); }

void TIOBinBuf::WriteVariant(const QString& Name, const Variant& Value)
{
    const int32_t type = Value.varType();
    // Refuses other types before a byte is written. A type added here needs its case in the switch
    // below and in ReadVariant.
    switch (type) {
    case varEmpty: case varNull: case varSmallint: case varInteger: case varSingle:
    case varDouble: case varCurrency: case varDate: case varBoolean: case varByte: case varString:
        break;
    default:
        throw EV5Error(QStringLiteral("Błąd konwersji (VarType = %1)").arg(type));
    }
    // varEmpty and varNull consist of this two-byte tag alone; a varInteger takes 2 + 4 = 6 bytes.
    putLE<int16_t>(int16_t(type));
    switch (type) {
    case varSmallint: putLE<int16_t>(int16_t(Value.toInt64())); break;
    case varInteger: putLE<int32_t>(Value.toInt32()); break;
    case varSingle: putLE<float>(float(Value.toDouble())); break;
    case varDouble: putLE<double>(Value.toDouble()); break;
    case varCurrency: putLE<int64_t>(Value.toCurrency().raw()); break;
    case varDate: putLE<double>(Value.toDateTime()); break;
    case varBoolean: WriteBoolean(Name, Value.toBool()); break;
    case varByte: WriteByte(Name, uint8_t(Value.toInt64())); break;
    case varString: WriteString(Name, Value.toString()); break;
    default: break;
    }
}

void TIOBinBuf::WritePicture(const QString&, const TPicture& Picture, int Kind)
{
    CheckPictureKind(Kind);
    QByteArray bytes = Picture.DataAs(Kind);
    putLE<int32_t>(int32_t(bytes.size()));
    put(bytes.constData(), bytes.size());
}

namespace {

// Short texts repeat from node to node (names, field ids, fonts): one decoded copy serves them
// all, which spares a copy of a report row its own copies of every text.
QString sharedCp1250(const char* Data, qsizetype Size)
{
    thread_local QHash<QByteArray, QString> known;
    // Wraps the buffer's bytes without copying them, which is enough for a lookup. The insert
    // below makes a real copy, since the buffer may change or go while the table lives on.
    const QByteArray key = QByteArray::fromRawData(Data, Size);
    auto it = known.constFind(key);
    if (it != known.constEnd())
        return it.value();
    // Keeps the table from growing without end. Texts already handed out are unaffected, as each
    // QString holds its own share.
    if (known.size() >= 4096)
        known.clear();
    QString text = q7::fromCp1250(Data, Size);
    known.insert(QByteArray(Data, Size), text);
    return text;
}

}

QString TIOBinBuf::ReadString(const QString&)
{
    int32_t n = getLE<int32_t>();
    // Must come before data is used; a negative length raises here as well.
    need(n);
    const char* data = m_data.constData() + m_pos;
    QString text = n > 0 && n <= 64 ? sharedCp1250(data, n) : q7::fromCp1250(data, n);
    m_pos += n;
    return text;
}

int32_t TIOBinBuf::ReadInteger(const QString&) { return getLE<int32_t>(); }

uint8_t TIOBinBuf::ReadByte(const QString&)
{
    uint8_t b;
    get(&b, 1);
    return b;
}

uint16_t TIOBinBuf::ReadWord(const QString&) { return getLE<uint16_t>(); }

void TIOBinBuf::ReadBuffer(const QString&, void* Buffer, int32_t Count)
{
    int32_t stored = getLE<int32_t>();
    if (stored != Count)
        damaged();   // a block of another size is a damaged file, not a caller's slip
    get(Buffer, Count);
}

double TIOBinBuf::ReadDateTime(const QString&) { return getLE<double>(); }

bool TIOBinBuf::ReadBoolean(const QString& Name) { return ReadByte(Name) != 0; }

TWidths TIOBinBuf::ReadWidths(const QString&)
{
    TWidths w;
    w.Left = getLE<int32_t>();
    w.Top = getLE<int32_t>();
    w.Right = getLE<int32_t>();
    w.Bottom = getLE<int32_t>();
    return w;
}

TRect TIOBinBuf::ReadRect(const QString&)
{
    TRect r;
    r.Left = getLE<int32_t>();
    r.Top = getLE<int32_t>();
    r.Right = getLE<int32_t>();
    r.Bottom = getLE<int32_t>();
    return r;
}

TColors TIOBinBuf::ReadColors(const QString&)
{
    TColors c;
    for (int32_t& v : c)
        v = getLE<int32_t>();
    return c;
}

QChar TIOBinBuf::ReadChar(const QString& Name)
{
    return QChar(q7::cp1250ToUnicode(ReadByte(Name)));
}

void TIOBinBuf::ReadFont(const QString& Name, TFontSpec& Font)
{
    Font.Name = ReadString(Name);
    Font.Size = getLE<int16_t>();
    Font.Color = getLE<int32_t>();
    Font.Style = ReadByte(Name);
    Font.Charset = ReadByte(Name);
}

uint8_t TIOBinBuf::ReadSet(const QString& Name) { return ReadByte(Name); }

Variant TIOBinBuf::ReadVariant(const QString& Name)
{
    int16_t type = getLE<int16_t>();
    switch (type) {
    case varEmpty: return Variant();
    case varNull: return Variant::null();
    case varSmallint: return Variant::fromInt16(getLE<int16_t>());
    case varInteger: return Variant::fromInt32(getLE<int32_t>());
    case varSingle: return Variant::fromSingle(getLE<float>());
    case varDouble: return Variant::fromDouble(getLE<double>());
    case varCurrency: return Variant::fromCurrency(q7::Currency::fromRaw(getLE<int64_t>()));
    case varDate: return Variant::fromDate(getLE<double>());
    case varBoolean: return Variant::fromBool(ReadByte(Name) != 0);
    case varByte: return Variant::fromByte(ReadByte(Name));
    case varString: return Variant::fromString(ReadString(Name));
    default:
        throw EV5Error(QStringLiteral("Błąd konwersji (VarType = %1)").arg(type));
    }
}

void TIOBinBuf::ReadPicture(const QString&, TPicture& Picture, int Kind)
{
    CheckPictureKind(Kind);
    int32_t n = getLE<int32_t>();
    QByteArray bytes = readCounted(n);
    if (bytes.isEmpty())
        Picture.Clear();
    else
        Picture.SetData(Kind, bytes);
}

// ---- whole buffer ----

void TIOBinBuf::Refresh() {}

QString TIOBinBuf::ToHexText(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}

QByteArray TIOBinBuf::FromHexText(const QString& text)
{
    QByteArray out(text.size() / 2, '\0');
    qsizetype n = 0;
    int high = -1;
    for (QChar ch : text) {
        int v = -1;
        char16_t c = ch.unicode();
        if (c >= u'0' && c <= u'9')
            v = c - u'0';
        else if (c >= u'A' && c <= u'F')
            v = c - u'A' + 10;
        else if (c >= u'a' && c <= u'f')
            v = c - u'a' + 10;
        if (v < 0)
            continue;
        // high holds the first digit until the second comes: "4A" gives 4 << 4 | 10 = 0x4A.
        // Characters that are not hex digits are skipped, even between the two, and a lone last
        // digit is dropped.
        if (high < 0) {
            high = v;
        } else {
            if (n < out.size())
                out[n++] = char((high << 4) | v);
            high = -1;
        }
    }
    return out;
}

namespace {
QClipboard* clipboard()
{
    // Only a GUI application has a clipboard.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QGuiApplication::clipboard();
    return nullptr;
}
}

bool TIOBinBuf::LoadFromClipboard()
{
    // Emptied before anything can fail, so a false result leaves no old data behind.
    m_data.clear();
    Rewind();
    QClipboard* cb = clipboard();
    if (!cb)
        return false;
    QString text = cb->text();
    if (text.isEmpty())
        return false;
    m_data = FromHexText(text);
    Rewind();
    return true;
}

void TIOBinBuf::SaveToClipboard()
{
    if (QClipboard* cb = clipboard())
        cb->setText(ToHexText(m_data));
}

void TIOBinBuf::LoadFromStream(TStream& Stream)
{
    m_data.clear();
    Rewind();
    Stream.SetPosition(0);
    QByteArray chunk(64 * 1024, '\0');
    for (;;) {
        // Read may deliver less than a full chunk, so only n bytes are appended; zero or less ends
        // the loop.
        int64_t n = Stream.Read(chunk.data(), chunk.size());
        if (n <= 0)
            break;
        m_data.append(chunk.constData(), qsizetype(n));
    }
    Rewind();
}

void TIOBinBuf::SaveToStream(TStream& Stream)
{
    // Writes the whole array whatever the position. A section must have had its EndSection by now,
    // or its size is still 0.
    Stream.Write(m_data.constData(), m_data.size());
}

void TIOBinBuf::LoadFromFile(const QString& FileName)
{
    // Cleared before Open, so a file that cannot be opened leaves an empty buffer.
    m_data.clear();
    Rewind();
    TFileStream file;
    file.Open(FileName, TFileStream::fmOpenRead | TFileStream::fmShareDenyNone);
    LoadFromStream(file);
}

void TIOBinBuf::SaveToFile(const QString& FileName)
{
    SaveFileAtomically(FileName, m_data);
}

}
