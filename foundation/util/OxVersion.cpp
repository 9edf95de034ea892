/*
 * Finds a version block inside the raw bytes of a file, parses its "path=value" lines and fills
 * the version fields from them. The order is fixed: search and parse first, then the translation,
 * then the ten strings under that translation, then the four numbers. No field changes until a
 * whole block has been parsed, so a failed read leaves the object as it was. The builder writes
 * the same layout that the parser accepts.
 */
#include "OxVersion.h"

#include <q7/exception.h>

#include <QFile>
#include <QStringDecoder>

#include <cstring>
#include <optional>

namespace {

// No block is longer than this; a marker without its end line within it is a broken block.
constexpr qsizetype MaxBlockSize = 64 * 1024;

// The order is the index: InfoName(1) is the first name here, and Info[0] holds its value. The
// spelling must match the last part of the paths in the block, apart from letter case.
const char* const InfoNames[10] = {"CompanyName",      "FileDescription", "FileVersion",
                                   "InternalName",     "LegalCopyright",  "LegalTrademarks",
                                   "OriginalFileName", "ProductName",     "ProductVersion",
                                   "Comments"};

const QByteArray EndLine = QByteArrayLiteral("Q7VEREND");

// The block that starts at data (just past the marker), or nothing when it is broken.
std::optional<TVersionBlock> parseBlock(const char* data, qsizetype size)
{
    size = std::min(size, MaxBlockSize);
    // The marker must end its line, so a longer word that merely begins with it does not open a
    // block.
    if (size < 1 || data[0] != '\n')
        return std::nullopt;
    TVersionBlock block;
    qsizetype pos = 1;
    while (pos < size) {
        const char* nl = static_cast<const char*>(std::memchr(data + pos, '\n', size_t(size - pos)));
        if (!nl)
            return std::nullopt;
        const QByteArray line(data + pos, nl - (data + pos));
        pos = nl - data + 1;
        if (line == EndLine)
            return block;
        const qsizetype eq = line.indexOf('=');
        // A line needs a path before '='; the value may be empty and may hold more '=' signs.
        if (eq <= 0)
            return std::nullopt;
        // Stateless, so a character cut off at the end of the path is an error and does not run on
        // into the value.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString key = utf8(line.left(eq));
        const QString value = utf8(line.mid(eq + 1));
        if (utf8.hasError())
            return std::nullopt;
        block.append({key, value});
    }
    // The size limit was reached without an end line.
    return std::nullopt;
}

std::optional<uint16_t> hexWord(QStringView text)
{
    bool ok = false;
    const uint v = text.toUInt(&ok, 16);
    // The length is tested too, since toUInt would take a shorter number: "4E2" is refused, "04E2"
    // gives 1250.
    if (!ok || text.size() != 4 || v > 0xFFFF)
        return std::nullopt;
    return uint16_t(v);
}

QString translationKey(TTranslation t)
{
    // Padded to four digits each, so 0x0415 and 0x04E2 give "041504E2", the form used in the
    // block's paths.
    return QStringLiteral("%1%2")
        .arg(t.Language, 4, 16, QChar(u'0'))
        .arg(t.CodePage, 4, 16, QChar(u'0'))
        .toUpper();
}

}

QByteArray VersionBlockMarker()
{
    // Each byte one above the marker's; the volatile shift keeps the compiler from folding
    // the marker back into a constant of this file.
    static const char shifted[] = "R8WFSJOGP2";
    static volatile unsigned char shift = 1;
    QByteArray marker;
    // The bound leaves out the literal's closing zero.
    for (size_t i = 0; i + 1 < sizeof shifted; ++i)
        marker.append(char(shifted[i] - shift));
    return marker;
}

QByteArray BuildVersionBlock(const TVersionBlock& entries)
{
    QByteArray out = VersionBlockMarker() + '\n';
    // Nothing is escaped: to read back as given, a path must not be empty or hold '=', and neither
    // part may hold a newline.
    for (const auto& [key, value] : entries)
        out += key.toUtf8() + '=' + value.toUtf8() + '\n';
    out += EndLine + '\n';
    return out;
}

QString TVersion::InfoName(int index)
{
    if (index < 1 || index > 10)
        return {};
    return QString::fromLatin1(InfoNames[index - 1]);
}

void TVersion::LoadFromFile(const QString& fileName)
{
    QString name = fileName;
    if (name.isEmpty()) {
        // The link is resolved so that an error message names the real program file; if that
        // fails, the link itself can still be opened.
        name = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
        if (name.isEmpty())
            name = QStringLiteral("/proc/self/exe");
    }
    ReadVersionInfo(name);
}

void TVersion::ReadVersionInfo(const QString& fileName)
{
    QFile file(fileName);
    if (fileName.isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() == 0)
        return;
    const qsizetype size = qsizetype(file.size());
    uchar* mapped = file.map(0, size);
    // Declared out here because data points into it when the file cannot be mapped.
    QByteArray copy;
    const char* data = reinterpret_cast<const char*>(mapped);
    if (!data) {
        copy = file.readAll();
        data = copy.constData();
    }

    // The first marker followed by a sound block counts; a marker only followed by broken
    // blocks is an error.
    const QByteArray marker = VersionBlockMarker();
    bool markerSeen = false;
    std::optional<TVersionBlock> block;
    const char* from = data;
    const char* end = data + size;
    while (from < end) {
        const void* hit = memmem(from, size_t(end - from), marker.constData(), size_t(marker.size()));
        if (!hit)
            break;
        markerSeen = true;
        const char* after = static_cast<const char*>(hit) + marker.size();
        block = parseBlock(after, end - after);
        if (block)
            break;
        // Goes on one byte after the start of this hit, not after the block, so a later marker
        // inside a broken block's text is still found.
        from = static_cast<const char*>(hit) + 1;
    }
    // The parsed block owns its strings, so the mapping can go now, ahead of the throw below.
    if (mapped)
        file.unmap(mapped);
    if (!markerSeen)
        return;
    if (!block)
        throw q7::Exception(QStringLiteral("Cannot retrieve Version Information for ") + fileName);

    // The translation table: pairs of language and code page, eight hexadecimal digits each.
    Translation = {};
    TranslationCount = 0;
    const QString table = QueryString(*block, QStringLiteral("\\VarFileInfo\\Translation"));
    // Only the first pair is kept, the rest are counted. The first malformed pair ends the table:
    // "041504E2 xyz" gives a count of 1.
    for (QStringView pair : QStringView(table).split(u' ', Qt::SkipEmptyParts)) {
        const auto lang = pair.size() == 8 ? hexWord(pair.left(4)) : std::nullopt;
        const auto cp = pair.size() == 8 ? hexWord(pair.mid(4)) : std::nullopt;
        if (!lang || !cp)
            break;
        if (TranslationCount == 0)
            Translation = {*lang, *cp};
        ++TranslationCount;
    }

    // Without a translation table the first string table of the block answers.
    QString prefix;
    if (TranslationCount > 0) {
        prefix = QStringLiteral("\\StringFileInfo\\") + translationKey(Translation) + u'\\';
    } else {
        const QString tables = QStringLiteral("\\StringFileInfo\\");
        for (const auto& entry : *block) {
            if (entry.first.startsWith(tables, Qt::CaseInsensitive)) {
                const qsizetype sep = entry.first.indexOf(u'\\', tables.size());
                // Cuts just after the table's name: "\StringFileInfo\041504E2\CompanyName" has the
                // separator at 24, so the prefix is "\StringFileInfo\041504E2\".
                if (sep > 0)
                    prefix = entry.first.left(sep + 1);
                break;
            }
        }
    }
    // All ten are written, so a string absent from this block becomes empty and nothing stays from
    // an earlier file.
    for (int i = 1; i <= 10; ++i)
        Info[i - 1] = prefix.isEmpty() ? QString() : QueryString(*block, prefix + InfoName(i));

    ReadFixedInfo(*block);
}

QString TVersion::QueryString(const TVersionBlock& block, const QString& path)
{
    // When a path appears twice, the first one answers.
    for (const auto& [key, value] : block)
        if (key.compare(path, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

void TVersion::ReadFixedInfo(const TVersionBlock& block)
{
    const QStringList parts = QueryString(block, QStringLiteral("\\")).split(u'.');
    if (parts.size() != 4)
        return;
    // Collected here first, so that "1.2.3.70000" changes none of the four fields.
    uint16_t v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const uint n = parts[i].toUInt(&ok, 10);
        if (!ok || n > 0xFFFF)
            return;
        v[i] = uint16_t(n);
    }
    Major = v[0];
    Minor = v[1];
    Release = v[2];
    Build = v[3];
}

QString TVersion::GetInfoString(int index) const
{
    if (index < 1 || index > 10)
        return QStringLiteral("???");
    return Info[index - 1];
}
