#include "q7/registry.h"
#include "q7/replacefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QSet>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QThread>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <list>
#include <memory>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace q7 {

namespace {

Q_LOGGING_CATEGORY(lcRegistry, "q7.registry")

// Deeper key paths are refused: the registry of Windows holds at most 512 levels, and a
// file with more is damaged or made to hurt.
constexpr qsizetype kMaxKeyDepth = 512;

const char kHeader[] = "Windows Registry Editor Version 5.00";
const char kOldHeader[] = "REGEDIT4";

struct Value {
    QString name;
    int type = RegNone;
    QByteArray data;   // as the registry holds it: strings are UTF-16LE with a closing null
};

// Names are looked up through their case-folded form, so that a hive of many keys or
// values reads in time linear in its size.
QString foldName(QStringView n)
{
    return n.toString().toCaseFolded();
}

struct Key {
    QString name;
    std::list<Value> values;   // in the order first written; the list keeps the index valid
    std::vector<std::unique_ptr<Key>> subkeys;
    QHash<QString, Value*> valueIndex;
    QHash<QString, Key*> subIndex;
    // Lines of this key's section that could not be understood, kept byte for byte and
    // written back in the same section so that a damaged file loses nothing.
    std::vector<QByteArray> stray;

    Key* sub(QStringView n) const { return subIndex.value(foldName(n)); }
    Value* value(QStringView n) const { return valueIndex.value(foldName(n)); }
    Key* addSub(const QString& n)
    {
        subkeys.push_back(std::make_unique<Key>());
        Key* k = subkeys.back().get();
        k->name = n;
        subIndex.insert(foldName(n), k);
        return k;
    }
    bool removeSub(QStringView n)
    {
        Key* k = sub(n);
        if (!k)
            return false;
        subIndex.remove(foldName(n));
        for (auto it = subkeys.begin(); it != subkeys.end(); ++it)
            if (it->get() == k) {
                subkeys.erase(it);
                break;
            }
        return true;
    }
    // folded: foldName(v.name), which the caller has at hand.
    Value* addValue(Value v, const QString& folded)
    {
        values.push_back(std::move(v));
        Value* p = &values.back();
        valueIndex.insert(folded, p);
        return p;
    }
    bool removeValue(QStringView n)
    {
        Value* v = value(n);
        if (!v)
            return false;
        valueIndex.remove(foldName(n));
        for (auto it = values.begin(); it != values.end(); ++it)
            if (&*it == v) {
                values.erase(it);
                break;
            }
        return true;
    }
};

// Lines of a hive that could not be read. The file may be anything (a binary, a damaged
// copy): the trace names the file and the lines, never their bytes.
struct Skipped {
    size_t count = 0;
    size_t firstLine = 0;
    const char* firstWhy = nullptr;

    void add(size_t lineNo, const char* why)
    {
        if (count++ == 0) {
            firstLine = lineNo;
            firstWhy = why;
        }
    }
};

struct HiveData {
    Key root;
    // Lines before the file's header line, and lines after it that belong to no key (before
    // the first key, or under a key header that is refused). They are never read into a key;
    // they are kept byte for byte and written back where they were found, before the keys.
    std::vector<QByteArray> preamble;
    std::vector<QByteArray> orphans;
    bool headerSeen = false;
    // The file exists but could not be read: writing would destroy what it holds.
    bool unreadable = false;
    // How the file was read, and so how it is written: a save never changes it (a kept line
    // that begins as a byte-order mark would otherwise turn the file into another encoding).
    enum class Encoding { Utf8, Utf8Bom, Utf16Le } encoding = Encoding::Utf8;
    Skipped skipped;
};

// What the file system says of a hive file: while it stays the same, so do the bytes (a write
// of this layer replaces the file, and any write in place moves its times). File times are
// coarse, and a freed inode may come back for the next file: a stamp is trusted only when the
// file was last written well before it was taken, so that any later write must show.
struct FileStamp {
    bool trusted = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    timespec mtime{};
    timespec ctime{};
    bool operator==(const FileStamp& o) const
    {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec
            && mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

std::optional<FileStamp> stampOf(const QString& path)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    FileStamp s;
    s.trusted = st.st_mtim.tv_sec + 2 < now.tv_sec && st.st_ctim.tv_sec + 2 < now.tv_sec;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtime = st.st_mtim;
    s.ctime = st.st_ctim;
    return s;
}

struct CacheEntry {
    bool exists = false;
    QByteArray bytes;
    std::optional<FileStamp> stamp;
    std::shared_ptr<HiveData> data;
};

QMutex& cacheMutex()
{
    static QMutex m;
    return m;
}

QHash<QString, CacheEntry>& cache()
{
    static QHash<QString, CacheEntry> c;
    return c;
}

QStringList splitKey(const QString& key)
{
    return key.split(u'\\', Qt::SkipEmptyParts);
}

QByteArray stringData(const QString& text)
{
    QByteArray d(text.size() * 2 + 2, '\0');
    std::memcpy(d.data(), text.utf16(), size_t(text.size()) * 2);
    return d;
}

QString stringFromData(const QByteArray& data)
{
    const qsizetype units = data.size() / 2;
    QString s;
    s.reserve(units);
    for (qsizetype i = 0; i < units; ++i) {
        char16_t c = char16_t(uchar(data[2 * i]) | (uchar(data[2 * i + 1]) << 8));
        if (c == 0)
            break;
        s.append(QChar(c));
    }
    return s;
}

// A name or text that the quoted form can carry on one line.
bool quotable(const QString& s)
{
    for (QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    return true;
}

bool quotableStringData(const QByteArray& data)
{
    if (data.size() < 2 || data.size() % 2 != 0)
        return false;
    QString s = stringFromData(data);
    return stringData(s) == data && quotable(s);
}

QString quote(const QString& s)
{
    QString out;
    out.reserve(s.size() + 2);
    out += u'"';
    for (QChar c : s) {
        if (c == u'\\' || c == u'"')
            out += u'\\';
        out += c;
    }
    out += u'"';
    return out;
}

// ---- reading ----

int hexDigit(QChar c)
{
    ushort u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

bool parseHexNumber(QStringView s, uint32_t& out)
{
    if (s.isEmpty() || s.size() > 8)
        return false;
    uint32_t v = 0;
    for (QChar c : s) {
        int d = hexDigit(c);
        if (d < 0)
            return false;
        v = (v << 4) | uint32_t(d);
    }
    out = v;
    return true;
}

// A quoted text starting at s[pos] == '"'; pos ends after the closing quote.
bool parseQuoted(QStringView s, qsizetype& pos, QString& out)
{
    out.clear();
    // Most texts hold no escape: taken whole, not grown a character at a time.
    const qsizetype close = s.indexOf(u'"', pos + 1);
    if (close >= 0 && !s.sliced(pos + 1, close - pos - 1).contains(u'\\')) {
        if (close > pos + 1)
            out = s.sliced(pos + 1, close - pos - 1).toString();
        pos = close + 1;
        return true;
    }
    qsizetype i = pos + 1;
    while (i < s.size()) {
        QChar c = s[i];
        if (c == u'\\') {
            if (i + 1 >= s.size())
                return false;
            out += s[i + 1];
            i += 2;
            continue;
        }
        if (c == u'"') {
            pos = i + 1;
            return true;
        }
        out += c;
        ++i;
    }
    return false;
}

inline QChar qchar(QChar c) { return c; }
inline QChar qchar(char c) { return QLatin1Char(c); }

// Reads bytes written as two-digit hex numbers between commas, given in one or more parts
// read as if joined (UTF-16 or Latin-1 text); blanks anywhere are ignored. One pass with no
// copy of the list: a long value's list is the size of the file.
class HexBytesReader {
public:
    HexBytesReader(QByteArray& out, qsizetype chars) : m_out(out)
    {
        // A byte takes at least a digit and a comma.
        m_out.resize(chars / 2 + 1);
        m_next = m_out.data();
    }
    ~HexBytesReader()
    {
        m_out.truncate(m_next - m_out.constData());
        m_out.squeeze();
    }
    template <class View>
    bool add(View part)
    {
        for (auto ch : part) {
            const QChar c = qchar(ch);
            if (c.isSpace())
                continue;
            m_any = true;
            if (c == u',') {
                if (m_digits == 0)
                    return false;
                *m_next++ = char(m_byte);
                m_digits = 0;
                m_byte = 0;
                continue;
            }
            const int d = hexDigit(c);
            if (d < 0 || ++m_digits > 2)
                return false;
            m_byte = (m_byte << 4) | uint32_t(d);
        }
        return true;
    }
    bool finish()
    {
        if (!m_any)
            return true;
        if (m_digits == 0)
            return false;
        *m_next++ = char(m_byte);
        return true;
    }

private:
    QByteArray& m_out;
    char* m_next;
    bool m_any = false;   // anything but blanks
    int m_digits = 0;     // of the byte being read
    uint32_t m_byte = 0;
};

bool parseHexBytes(QStringView list, QByteArray& out)
{
    HexBytesReader bytes(out, list.size());
    return bytes.add(list) && bytes.finish();
}

struct Line {
    QByteArrayView raw; // the bytes without the line break, in the text being read
    QString text;       // decoded, unless the line is ASCII
    bool valid;         // sound UTF-8
    bool ascii;
};

// f called with the line's text: a line of ASCII (every line of a long binary value) is read
// from its bytes as they stand, with no string of its own.
template <class F>
auto withText(const Line& line, F f)
{
    return line.ascii ? f(QLatin1StringView(line.raw)) : f(QStringView(line.text));
}

// The lines of bytes[start..]; they point into bytes, which must outlive them.
std::vector<Line> splitLines(const QByteArray& bytes, qsizetype start)
{
    std::vector<Line> lines;
    // Counted first: a hive of a million lines is not moved each time the list grows.
    lines.reserve(size_t(QByteArrayView(bytes).sliced(std::min(start, bytes.size())).count('\n')) + 1);
    qsizetype pos = start;
    while (pos < bytes.size()) {
        qsizetype nl = bytes.indexOf('\n', pos);
        qsizetype end = nl < 0 ? bytes.size() : nl;
        QByteArrayView raw(bytes.constData() + pos, end - pos);
        if (raw.endsWith('\r'))
            raw.chop(1);
        if (std::all_of(raw.begin(), raw.end(), [](char c) { return uchar(c) < 0x80; })) {
            lines.push_back({raw, QString(), true, true});
        } else {
            QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            QString text = dec(raw);
            const bool valid = !dec.hasError();
            lines.push_back({raw, std::move(text), valid, false});
        }
        pos = nl < 0 ? bytes.size() : nl + 1;
    }
    return lines;
}

Key* ensureKey(Key& root, const QStringList& parts)
{
    Key* k = &root;
    for (const QString& p : parts) {
        Key* s = k->sub(p);
        k = s ? s : k->addSub(p);
    }
    return k;
}

void setValue(Key& key, const QString& name, int type, const QByteArray& data)
{
    // Folded once for the look-up and the index: a hive of many values reads each name once.
    const QString folded = foldName(name);
    if (Value* v = key.valueIndex.value(folded)) {
        v->type = type;
        v->data = data;
    } else {
        key.addValue({name, type, data}, folded);
    }
}

// A continuation line of a long binary value: hex bytes, commas and blanks, perhaps a
// backslash at the end; a blank line ends a value.
bool continuesHex(const Line& line)
{
    if (!line.valid)
        return false;
    return withText(line, [](auto t) {
        t = t.trimmed();
        if (t.endsWith(u'\\'))
            t.chop(1);
        if (t.trimmed().isEmpty())
            return false;
        for (auto ch : t) {
            const QChar c = qchar(ch);
            if (hexDigit(c) < 0 && c != u',' && !c.isSpace())
                return false;
        }
        return true;
    });
}

// The name of a value line; pos ends where its data starts, after the "=" and blanks.
bool parseValueName(QStringView t, QString& name, qsizetype& pos)
{
    pos = 0;
    if (t.startsWith(u'@')) {
        name.clear();
        pos = 1;
    } else if (!parseQuoted(t, pos, name)) {
        return false;
    }
    while (pos < t.size() && t[pos].isSpace())
        ++pos;
    if (pos >= t.size() || t[pos] != u'=')
        return false;
    ++pos;
    while (pos < t.size() && t[pos].isSpace())
        ++pos;
    return true;
}

// The type of the data "hex:..." or "hex(n):..."; bytesAt ends where its bytes start.
bool parseHexType(QStringView data, int& type, qsizetype& bytesAt)
{
    if (!data.startsWith(u"hex", Qt::CaseInsensitive))
        return false;
    qsizetype pos = 3;
    type = RegBinary;
    if (data.mid(pos).startsWith(u'(')) {
        qsizetype close = data.indexOf(u')', pos);
        uint32_t n;
        if (close < 0 || !parseHexNumber(data.mid(pos + 1, close - pos - 1), n))
            return false;
        type = int(n);
        pos = close + 1;
    }
    if (!data.mid(pos).startsWith(u':'))
        return false;
    bytesAt = pos + 1;
    return true;
}

// Parses one value line (with its continuation lines already joined).
bool parseValueLine(QStringView t, Value& out)
{
    qsizetype pos = 0;
    if (!parseValueName(t, out.name, pos))
        return false;
    QStringView data = t.mid(pos);
    if (data.startsWith(u'"')) {
        QString text;
        qsizetype p = 0;
        if (!parseQuoted(data, p, text) || !data.mid(p).trimmed().isEmpty())
            return false;
        out.type = RegString;
        out.data = stringData(text);
        return true;
    }
    if (data.startsWith(u"dword:", Qt::CaseInsensitive)) {
        uint32_t v;
        if (!parseHexNumber(data.mid(6).trimmed(), v))
            return false;
        out.type = RegInteger;
        out.data = QByteArray(4, '\0');
        for (int i = 0; i < 4; ++i)
            out.data[i] = char((v >> (8 * i)) & 0xff);
        return true;
    }
    int type = RegBinary;
    qsizetype bytesAt = 0;
    if (parseHexType(data, type, bytesAt)) {
        if (!parseHexBytes(data.mid(bytesAt), out.data))
            return false;
        out.type = type;
        return true;
    }
    return false;
}

// A value whose head line t goes on over lines[first..last], each but the last ending in a
// backslash. Continuation lines hold nothing but hex digits, commas and blanks, so the name and
// type of a hex value are all on its head line: its bytes are read line by line, with no
// copy of the whole list. Any other head is read from the lines joined.
bool parseContinuedValue(QStringView t, const std::vector<Line>& lines, size_t first, size_t last, Value& out)
{
    const QStringView head = t.chopped(1);
    // f called with the text that line j adds to the value.
    const auto part = [&](size_t j, auto f) {
        return withText(lines[j], [&](auto line) {
            line = line.trimmed();
            return f(j < last ? line.chopped(1) : line);
        });
    };
    qsizetype pos = 0;
    int type = RegBinary;
    qsizetype bytesAt = 0;
    if (!parseValueName(head, out.name, pos) || !parseHexType(head.mid(pos), type, bytesAt)) {
        QString joined = head.toString();
        for (size_t j = first; j <= last; ++j)
            part(j, [&](auto p) { joined += p; return true; });
        return parseValueLine(joined, out);
    }
    qsizetype chars = head.size();
    for (size_t j = first; j <= last; ++j)
        chars += part(j, [](auto p) { return p.size(); });
    HexBytesReader bytes(out.data, chars);
    if (!bytes.add(head.mid(pos + bytesAt)))
        return false;
    for (size_t j = first; j <= last; ++j)
        if (!part(j, [&](auto p) { return bytes.add(p); }))
            return false;
    if (!bytes.finish())
        return false;
    out.type = type;
    return true;
}

std::shared_ptr<HiveData> parseHive(const QByteArray& bytes, const QString& rootName)
{
    auto hive = std::make_shared<HiveData>();
    Skipped& skipped = hive->skipped;
    hive->root.name = rootName;

    QByteArray utf8 = bytes;
    qsizetype start = 0;
    if (bytes.startsWith("\xff\xfe")) {
        // An export saved by the Windows tool is UTF-16LE; work on it as UTF-8. Past the
        // file's own mark the text is taken whole, so that it is written back as it was.
        QStringDecoder dec(QStringDecoder::Utf16LE, QStringDecoder::Flag::ConvertInitialBom);
        utf8 = QString(dec(bytes.mid(2))).toUtf8();
        hive->encoding = HiveData::Encoding::Utf16Le;
    } else if (bytes.startsWith("\xef\xbb\xbf")) {
        start = 3;
        hive->encoding = HiveData::Encoding::Utf8Bom;
    }

    // Each key section is read from its own header line; a line that cannot be understood
    // is kept where it stood and never read into another key.
    const std::vector<Line> lines = splitLines(utf8, start);
    Key* current = nullptr;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        const QString t = !line.valid  ? QString()
                          : line.ascii ? QString::fromLatin1(line.raw).trimmed()
                                       : line.text.trimmed();
        if (!hive->headerSeen) {
            if (line.valid && t.isEmpty())
                continue;
            if (line.valid && (t == QLatin1String(kHeader) || t == QLatin1String(kOldHeader))) {
                hive->headerSeen = true;
                continue;
            }
            skipped.add(i + 1, "przed nagłówkiem pliku");
            hive->preamble.push_back(line.raw.toByteArray());
            continue;
        }
        if (line.valid && (t.isEmpty() || t.startsWith(u';')))
            continue;
        if (line.valid && t.startsWith(u'[')) {
            current = nullptr;
            if (t.endsWith(u']') && t.size() > 2) {
                QStringList parts = splitKey(t.mid(1, t.size() - 2));
                if (!parts.isEmpty() && parts.first().compare(rootName, Qt::CaseInsensitive) == 0) {
                    parts.removeFirst();
                    if (parts.size() <= kMaxKeyDepth) {
                        current = ensureKey(hive->root, parts);
                        continue;
                    }
                    skipped.add(i + 1, "zbyt głęboka ścieżka klucza");
                } else {
                    skipped.add(i + 1, "klucz innej gałęzi");
                }
            } else {
                skipped.add(i + 1, "niepoprawny nagłówek klucza");
            }
            hive->orphans.push_back(line.raw.toByteArray());
            continue;
        }
        if (!current) {
            skipped.add(i + 1, "poza kluczem");
            hive->orphans.push_back(line.raw.toByteArray());
            continue;
        }
        if (line.valid && (t.startsWith(u'"') || t.startsWith(u'@'))) {
            // Long binary values continue on the next lines after a trailing backslash. The
            // lines that follow hold no "=": whether the value is hex shows on its head line.
            size_t last = i;
            bool linesSound = true;
            if (t.endsWith(u'\\') && t.contains(u"=hex", Qt::CaseInsensitive)) {
                for (bool more = true; more;) {
                    // A value cut short (the file ends, or a line of no hex bytes follows) is not
                    // read: read short it would be another value, and the next save would make it one.
                    if (last + 1 >= lines.size() || !continuesHex(lines[last + 1])) {
                        linesSound = false;
                        break;
                    }
                    ++last;
                    more = withText(lines[last], [](auto text) { return text.trimmed().endsWith(u'\\'); });
                }
            }
            Value v;
            if (linesSound && (last == i ? parseValueLine(t, v) : parseContinuedValue(t, lines, i + 1, last, v))) {
                setValue(*current, v.name, v.type, v.data);
                i = last;
                continue;
            }
        }
        skipped.add(i + 1, "niezrozumiały");
        current->stray.push_back(line.raw.toByteArray());
    }
    return hive;
}

// ---- writing ----

void appendHex(QString& out, const QByteArray& data, qsizetype column)
{
    for (qsizetype i = 0; i < data.size(); ++i) {
        if (i > 0) {
            out += u',';
            ++column;
            if (column > 76) {
                out += QStringLiteral("\\\r\n  ");
                column = 2;
            }
        }
        out += QString::asprintf("%02x", uchar(data[i]));
        column += 2;
    }
}

void appendLine(QByteArray& out, const QString& line)
{
    out += line.toUtf8();
    out += "\r\n";
}

// path holds the key's full name in UTF-8 on entry and again on return. A key gets a
// section of its own only when it holds something or has no subkeys: the sections of its
// subkeys make it otherwise, so that a deep path is written once, not once per level.
void serializeKey(QByteArray& out, QByteArray& path, const Key& key, bool isRoot)
{
    const bool holds = !key.values.empty() || !key.stray.empty();
    if (holds || (!isRoot && key.subkeys.empty())) {
        out += '[';
        out += path;
        out += "]\r\n";
        for (const Value& v : key.values) {
            QString line = v.name.isEmpty() ? QStringLiteral("@") : quote(v.name);
            line += u'=';
            if (v.type == RegString && quotableStringData(v.data)) {
                line += quote(stringFromData(v.data));
            } else if (v.type == RegInteger && v.data.size() == 4) {
                uint32_t n = 0;
                for (int i = 3; i >= 0; --i)
                    n = (n << 8) | uchar(v.data[i]);
                line += QString::asprintf("dword:%08x", n);
            } else {
                line += v.type == RegBinary ? QStringLiteral("hex:")
                                            : QString::asprintf("hex(%x):", v.type);
                appendHex(line, v.data, line.size());
            }
            appendLine(out, line);
        }
        for (const QByteArray& raw : key.stray) {
            out += raw;
            out += "\r\n";
            // A kept line that ends as if a value went on must stay cut when read again.
            if (raw.trimmed().endsWith('\\'))
                out += "\r\n";
        }
        out += "\r\n";
    }
    for (const auto& s : key.subkeys) {
        const qsizetype len = path.size();
        path += '\\';
        path += s->name.toUtf8();
        serializeKey(out, path, *s, false);
        path.truncate(len);
    }
}

QByteArray serializeHive(const HiveData& hive)
{
    QByteArray out;
    // The mark the file was read with comes first, so that the kept lines after it are read
    // as they were (a first line of bytes FF FE after a UTF-8 mark must not become the file's
    // own mark).
    if (hive.encoding == HiveData::Encoding::Utf8Bom)
        out += "\xef\xbb\xbf";
    for (const QByteArray& raw : hive.preamble) {
        out += raw;
        out += "\r\n";
    }
    out += kHeader;
    out += "\r\n\r\n";
    for (const QByteArray& raw : hive.orphans) {
        out += raw;
        out += "\r\n";
    }
    if (!hive.orphans.empty())
        out += "\r\n";
    QByteArray path = hive.root.name.toUtf8();
    serializeKey(out, path, hive.root, true);
    if (hive.encoding == HiveData::Encoding::Utf16Le) {
        // Read as UTF-16 (the text was made valid UTF-8 then): written back the same way, a
        // mark at the start of the text too.
        QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        const QString text = dec(out);
        QByteArray wide("\xff\xfe", 2);
        wide.reserve(2 + text.size() * 2);
        for (const QChar c : text) {
            wide.append(char(c.unicode() & 0xff));
            wide.append(char(c.unicode() >> 8));
        }
        return wide;
    }
    return out;
}

// The read-only attribute holds for every user, as it did for administrators on Windows:
// a file or folder without any write permission bit is not written even by root.
bool pathWritable(const QByteArray& path, bool isDir)
{
    struct stat st;
    if (::stat(path.constData(), &st) != 0)
        return false;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return false;
    return ::access(path.constData(), isDir ? (W_OK | X_OK) : W_OK) == 0;
}

// 0 when the hive file can be written, else the reason (an errno), with the step of the write
// that it stops: the new file in the folder, or its taking the place of the file.
int writeProblem(const QString& file, q7::TReplaceFile::Step* step = nullptr)
{
    const QFileInfo fi(file);
    const QString dir = fi.absolutePath();
    if (step)
        *step = q7::TReplaceFile::Step::Create;
    errno = 0;
    if (!QFileInfo::exists(dir) && !QDir().mkpath(dir))
        return errno ? errno : EACCES;
    errno = 0;
    if (!pathWritable(QFile::encodeName(dir), true))
        return errno ? errno : EACCES;
    if (step)
        *step = q7::TReplaceFile::Step::Replace;
    errno = 0;
    if (fi.exists() && !pathWritable(QFile::encodeName(fi.absoluteFilePath()), false))
        return errno ? errno : EACCES;
    return 0;
}

bool fileWritable(const QString& file)
{
    return writeProblem(file) == 0;
}

// Why a hive file that exists could not be read.
int readProblem(const QString& file)
{
    const QByteArray path = QFile::encodeName(file);
    struct stat st;
    if (::stat(path.constData(), &st) != 0)
        return errno;
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    ::close(fd);
    return EIO;
}

// Puts bytes in the place of the file at path (a link is followed), readable by its owner only
// (the hive holds the database password), through the routine every file is written by. 0, or
// the errno of the step that failed with *failure telling it, the file at path then as it was
// and nothing left beside it.
int putInPlace(const QString& path, const QByteArray& bytes, QString* failure)
{
    q7::TReplaceFile file(path);
    file.SetMode(S_IRUSR | S_IWUSR);
    if (file.Replace(bytes))
        return 0;
    *failure = file.ErrorString();
    return file.Error() > 0 ? file.Error() : EIO;
}

// Whether the trouble of a hive file is told already. Every module of the process has its own
// copy of this layer; on the application's thread they share one list through the application
// object, so that a damaged hive is told once, not once per module.
bool toldBefore(const QString& path)
{
    static QSet<QString> told;
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        static const char kProperty[] = "q7RegistryTold";
        QStringList all = app->property(kProperty).toStringList();
        if (all.contains(path))
            return true;
        all << path;
        app->setProperty(kProperty, all);
        told.insert(path);
        return false;
    }
    if (told.contains(path))
        return true;
    told.insert(path);
    return false;
}

QString printable(const QString& text)
{
    QString out = text;
    for (QChar& c : out)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = u'?';
    return out;
}

// One line for a hive that cannot be read or holds lines that cannot be understood.
void tellDamage(const QString& path, const HiveData& hive)
{
    if (!hive.unreadable && hive.skipped.count == 0)
        return;
    if (toldBefore(path))
        return;
    if (hive.unreadable)
        qCWarning(lcRegistry).noquote()
            << QStringLiteral("Nie można odczytać pliku ustawień %1: program działa na ustawieniach domyślnych")
                   .arg(printable(path));
    else
        qCWarning(lcRegistry).noquote()
            << QStringLiteral("Plik ustawień %1 jest uszkodzony: nieodczytane wiersze: %2 (pierwszy: wiersz %3, %4); "
                              "zostają w pliku bez zmian")
                   .arg(printable(path))
                   .arg(hive.skipped.count)
                   .arg(hive.skipped.firstLine)
                   .arg(QString::fromUtf8(hive.skipped.firstWhy));
}

// The parsed hive as the file holds it now. Called with the cache mutex held.
CacheEntry& load(const QString& path, const QString& rootName)
{
    CacheEntry& entry = cache()[path];
    // A settings read must not cost a read of the whole file: an unchanged file is not read again.
    const std::optional<FileStamp> stamp = stampOf(path);
    if (stamp && entry.data && entry.exists && !entry.data->unreadable && entry.stamp && entry.stamp->trusted
        && entry.stamp == stamp)
        return entry;
    QFile f(path);
    const bool exists = f.exists();
    if (!exists) {
        entry.stamp.reset();
        if (entry.data && !entry.exists && !entry.data->unreadable)
            return entry;
        entry.exists = false;
        entry.bytes.clear();
        entry.data = parseHive(QByteArray(), rootName);
        return entry;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        entry.exists = true;
        entry.stamp.reset();
        entry.bytes.clear();
        entry.data = parseHive(QByteArray(), rootName);
        entry.data->unreadable = true;
        tellDamage(path, *entry.data);
        return entry;
    }
    QByteArray bytes = f.readAll();
    // Stamped before the read: a write during it shows as a change at the next read.
    entry.stamp = stamp;
    if (entry.data && entry.exists && !entry.data->unreadable && entry.bytes == bytes)
        return entry;
    entry.exists = true;
    entry.data = parseHive(bytes, rootName);
    entry.bytes = std::move(bytes);
    tellDamage(path, *entry.data);
    return entry;
}

const Key* findKey(const HiveData& hive, const QString& key)
{
    const Key* k = &hive.root;
    for (const QString& p : splitKey(key)) {
        k = k->sub(p);
        if (!k)
            return nullptr;
    }
    return k;
}

const Value* findValue(const HiveData& hive, const QString& key, const QString& name)
{
    const Key* k = findKey(hive, key);
    return k ? k->value(name) : nullptr;
}

// The setting named in a message: the value's name, the key's for its default value.
QString settingName(const QString& key, const QString& name)
{
    if (!name.isEmpty())
        return printable(name);
    const QStringList parts = key.split(u'\\', Qt::SkipEmptyParts);
    return parts.isEmpty() ? QStringLiteral("@") : printable(parts.last());
}

QString failedToSet(const QString& setting, const QString& file, int error)
{
    return QStringLiteral("Nie można zapisać ustawienia <%1> w pliku <%2>: %3.")
        .arg(setting, QDir::toNativeSeparators(printable(file)), q7::fileErrorText(error));
}

QString refusedName(const QString& setting)
{
    return QStringLiteral("Nie można zapisać ustawienia <%1>: niedozwolona nazwa klucza lub wartości.").arg(setting);
}

bool nameSound(const QString& name)
{
    return quotable(name);
}

bool keySound(const QString& key)
{
    const QStringList parts = splitKey(key);
    if (parts.size() > kMaxKeyDepth)
        return false;
    for (const QString& p : parts)
        if (!quotable(p))
            return false;
    return true;
}

}

QString RegistryHive::folder()
{
    const QString env = qEnvironmentVariable("Q7_REGISTRY_DIR");
    if (!env.isEmpty())
        return env;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/Q7Ctrl");
}

QString RegistryHive::filePath() const
{
    return folder() + (m_hive == RegHive::Machine ? QStringLiteral("/machine.reg")
                                                  : QStringLiteral("/user.reg"));
}

QString RegistryHive::rootName() const
{
    return m_hive == RegHive::Machine ? QStringLiteral("HKEY_LOCAL_MACHINE")
                                      : QStringLiteral("HKEY_CURRENT_USER");
}

namespace {

std::atomic<WriteFailureHook> s_writeFailureHook{nullptr};

// The hive files whose last save failed. Under the cache mutex.
QSet<QString>& failing()
{
    static QSet<QString> files;
    return files;
}

// Runs a change on the current contents and saves the file. change returns false when
// there is nothing to write. Throws ERegistryException naming the setting, the file and the
// reason when the file cannot be written, after the hook has heard of it (outside the lock: the
// hook may show a box, whose event loop may read the hives).
template <class F>
bool modify(const RegistryHive& hive, const QString& setting, F change)
{
    const QString path = hive.filePath();
    WriteFailure failure{path, 0, false, {}};
    {
        QMutexLocker lock(&cacheMutex());
        CacheEntry& entry = load(path, hive.rootName());
        // A file that cannot be read would lose its other settings if replaced.
        q7::TReplaceFile::Step step = q7::TReplaceFile::Step::Replace;
        failure.error = entry.data->unreadable ? readProblem(path) : writeProblem(path, &step);
        if (failure.error != 0)
            failure.text = q7::TReplaceFile::RefusalText(path, step, failure.error);
        if (failure.error == 0) {
            if (!change(*entry.data))
                return false;
            const QByteArray bytes = serializeHive(*entry.data);
            failure.error = putInPlace(path, bytes, &failure.text);
            if (failure.error == 0) {
                entry.exists = true;
                entry.bytes = bytes;
                entry.stamp = stampOf(path);
                failing().remove(path);
                return true;
            }
            // The change lives only in memory: read the file again next time.
            cache().remove(path);
        }
        failure.repeated = failing().contains(path);
        failing().insert(path);
    }
    const WriteFailureHook hook = s_writeFailureHook.load();
    if (hook)
        hook(failure);
    else if (!failure.repeated)
        qCWarning(lcRegistry).noquote()
            << QStringLiteral("Nie można zapisać pliku ustawień %1: %2; plik pozostał bez zmian, zmiany ustawień nie zostaną zachowane")
                   .arg(printable(path), q7::fileErrorText(failure.error));
    throw ERegistryException(failedToSet(setting, path, failure.error), hook != nullptr);
}

template <class R, class F>
R inspect(const RegistryHive& hive, F f)
{
    QMutexLocker lock(&cacheMutex());
    CacheEntry& entry = load(hive.filePath(), hive.rootName());
    std::shared_ptr<HiveData> data = entry.data;
    return f(*data);
}

}

bool RegistryHive::writable() const
{
    QMutexLocker lock(&cacheMutex());
    const QString path = filePath();
    CacheEntry& entry = load(path, rootName());
    return !entry.data->unreadable && fileWritable(path);
}

bool RegistryHive::keyExists(const QString& key) const
{
    return inspect<bool>(*this, [&](const HiveData& h) { return findKey(h, key) != nullptr; });
}

bool RegistryHive::createKey(const QString& key)
{
    if (!keySound(key))
        return false;
    try {
        modify(*this, settingName(key, QString()), [&](HiveData& h) {
            if (findKey(h, key))
                return false;
            ensureKey(h.root, splitKey(key));
            return true;
        });
        return true;
    } catch (const ERegistryException&) {
        return keyExists(key);
    }
}

bool RegistryHive::deleteKey(const QString& key)
{
    const QStringList parts = splitKey(key);
    if (parts.isEmpty())
        return false;
    try {
        return modify(*this, settingName(key, QString()), [&](HiveData& h) {
            Key* parent = &h.root;
            for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
                parent = parent->sub(parts[i]);
                if (!parent)
                    return false;
            }
            return parent->removeSub(parts.last());
        });
    } catch (const ERegistryException&) {
        return false;
    }
}

QStringList RegistryHive::subkeyNames(const QString& key) const
{
    return inspect<QStringList>(*this, [&](const HiveData& h) {
        QStringList names;
        if (const Key* k = findKey(h, key))
            for (const auto& s : k->subkeys)
                names << s->name;
        return names;
    });
}

QStringList RegistryHive::valueNames(const QString& key) const
{
    return inspect<QStringList>(*this, [&](const HiveData& h) {
        QStringList names;
        if (const Key* k = findKey(h, key))
            for (const Value& v : k->values)
                names << v.name;
        return names;
    });
}

bool RegistryHive::valueExists(const QString& key, const QString& name) const
{
    return valueType(key, name) != RegNone;
}

int RegistryHive::valueType(const QString& key, const QString& name) const
{
    return inspect<int>(*this, [&](const HiveData& h) {
        const Value* v = findValue(h, key, name);
        return v ? v->type : int(RegNone);
    });
}

std::optional<QString> RegistryHive::readString(const QString& key, const QString& name) const
{
    auto found = inspect<std::optional<Value>>(*this, [&](const HiveData& h) -> std::optional<Value> {
        if (const Value* v = findValue(h, key, name))
            return *v;
        return std::nullopt;
    });
    if (!found)
        return std::nullopt;
    if (found->type != RegString && found->type != RegExpandString)
        throw ERegistryException(QStringLiteral("Ustawienie <%1> w pliku <%2> ma wartość innego typu niż tekst.")
                                     .arg(settingName(key, name), QDir::toNativeSeparators(printable(filePath()))));
    return stringFromData(found->data);
}

std::optional<int32_t> RegistryHive::readInteger(const QString& key, const QString& name) const
{
    return inspect<std::optional<int32_t>>(*this, [&](const HiveData& h) -> std::optional<int32_t> {
        const Value* v = findValue(h, key, name);
        if (!v || v->type != RegInteger || v->data.size() != 4)
            return std::nullopt;
        uint32_t n = 0;
        for (int i = 3; i >= 0; --i)
            n = (n << 8) | uchar(v->data[i]);
        return int32_t(n);
    });
}

std::optional<QByteArray> RegistryHive::readBinary(const QString& key, const QString& name) const
{
    return inspect<std::optional<QByteArray>>(*this, [&](const HiveData& h) -> std::optional<QByteArray> {
        const Value* v = findValue(h, key, name);
        if (!v || v->type != RegBinary)
            return std::nullopt;
        return v->data;
    });
}

namespace {

void writeValue(const RegistryHive& hive, const QString& key, const QString& name, int type,
                const QByteArray& data)
{
    const QString setting = settingName(key, name);
    if (!keySound(key) || !nameSound(name))
        throw ERegistryException(refusedName(setting));
    modify(hive, setting, [&](HiveData& h) {
        Key* k = ensureKey(h.root, splitKey(key));
        if (const Value* v = k->value(name); v && v->type == type && v->data == data)
            return false;   // already so: spare the disk
        setValue(*k, name, type, data);
        return true;
    });
}

}

void RegistryHive::writeString(const QString& key, const QString& name, const QString& value)
{
    writeValue(*this, key, name, RegString, stringData(value));
}

void RegistryHive::writeInteger(const QString& key, const QString& name, int32_t value)
{
    QByteArray d(4, '\0');
    const uint32_t u = uint32_t(value);
    for (int i = 0; i < 4; ++i)
        d[i] = char((u >> (8 * i)) & 0xff);
    writeValue(*this, key, name, RegInteger, d);
}

void RegistryHive::writeBinary(const QString& key, const QString& name, const QByteArray& value)
{
    writeValue(*this, key, name, RegBinary, value);
}

bool RegistryHive::deleteValue(const QString& key, const QString& name)
{
    try {
        return modify(*this, settingName(key, name), [&](HiveData& h) {
            Key* k = const_cast<Key*>(findKey(h, key));
            return k && k->removeValue(name);
        });
    } catch (const ERegistryException&) {
        return false;
    }
}

WriteFailureHook setWriteFailureHook(WriteFailureHook hook)
{
    return s_writeFailureHook.exchange(hook);
}

RegistryHive machineHive() { return RegistryHive(RegHive::Machine); }
RegistryHive userHive() { return RegistryHive(RegHive::User); }

}
