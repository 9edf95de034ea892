/*
 * Small free functions for text, file names and paths, and a few conversions for dates, money and
 * system errors. The text helpers share one notion of blank, any character up to U+0020, and the
 * path helpers trim their parts by it as well. File names are split by two position finders that
 * know only '/', and the extension functions build on them. Apart from the registered money type
 * nothing is kept between calls.
 */
#include "Oxutil.h"

#include <q7/exception.h>
#include <q7/numtext.h>
#include <q7/replacefile.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace {

bool isCtrl(QChar c)
{
    return c.unicode() <= 0x20;
}

// Money travels in variants under its own type (queued calls and the like find it by name).
const int currencyTypeId = qRegisterMetaType<q7::Currency>("q7::Currency");

int nameStart(const QString& fileName)
{
    // Without a slash lastIndexOf gives -1, so the name starts at 0.
    return int(fileName.lastIndexOf(u'/')) + 1;
}

// Position of the extension's "." within fileName, or -1.
int extStart(const QString& fileName)
{
    const int dot = int(fileName.lastIndexOf(u'.'));
    // A dot in a folder name does not count: in "/a.b/c" the dot is at 2 and the name starts at 5,
    // so the result is -1. In ".profile" the whole name is the extension.
    return dot >= nameStart(fileName) ? dot : -1;
}

// Strips separators from both ends of each part and puts one between parts, skipping empty ones:
// "/usr/", "/lib/", "", "x" give "/usr/lib/x". With keepLeading false the separators at the front
// go too.
template <typename Parts>
QString joinParts(const Parts& parts, QChar sep, bool keepLeading)
{
    QString result;
    for (const QString& raw : parts) {
        const QString part = TrimCtrl(raw);
        int b = 0;
        while (b < part.size() && part[b] == sep)
            ++b;
        int e = int(part.size());
        while (e > b && part[e - 1] == sep)
            --e;
        // Trimmed again, because blanks may lie behind the separators just removed: "a /" gives
        // "a".
        const QString core = TrimCtrl(part.mid(b, e - b));
        if (result.isEmpty() && keepLeading && b > 0) {
            // The part that starts an absolute (or network) path keeps its root.
            result = part.left(b) + core;
            continue;
        }
        if (core.isEmpty())
            continue;
        // The result already ends in a separator when the first part was only a root: "/" and "a"
        // give "/a".
        if (!result.isEmpty() && !result.endsWith(sep))
            result += sep;
        result += core;
    }
    return result;
}

// Unlike joinParts, this only adds a missing slash and removes none: "a/" and "/b" give "a//b",
// and a slash at the end stays.
template <typename Parts>
QString concatParts(const Parts& parts)
{
    QString result;
    for (const QString& raw : parts) {
        const QString part = TrimCtrl(raw);
        if (!result.isEmpty() && !part.isEmpty() && !result.endsWith(u'/'))
            result += u'/';
        result += part;
    }
    return result;
}

}

QString TrimCtrl(const QString& text)
{
    const QStringView trimmed = TrimCtrlView(text);
    // With nothing to cut the string itself is returned, which shares its data instead of copying
    // it.
    return trimmed.size() == text.size() ? text : trimmed.toString();
}

// The result points into the caller's text and is valid only as long as that is. Text of blanks
// alone gives an empty view, as the second loop stops at b.
QStringView TrimCtrlView(QStringView text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && isCtrl(text[b]))
        ++b;
    while (e > b && isCtrl(text[e - 1]))
        --e;
    return text.sliced(b, e - b);
}

// The set is a plain list of characters without ranges: "0-9" keeps '0', '-' and '9'.
QString KeepChars(const QString& text, const QString& set)
{
    QString result;
    result.reserve(text.size());
    for (QChar c : text)
        if (set.contains(c))
            result += c;
    return result;
}

QString RemoveChars(const QString& text, const QString& set)
{
    QString result;
    result.reserve(text.size());
    for (QChar c : text)
        if (!set.contains(c))
            result += c;
    return result;
}

QString ReplaceChar(const QString& text, QChar oldChar, QChar newChar)
{
    QString result = text;
    result.replace(oldChar, newChar);
    return result;
}

void SetCharAt(QString& text, const QString& chars, int position)
{
    if (position < 1)
        return;
    // Positions count from 1, and short text is filled with spaces up to the position: "ab" with
    // "x" at 5 becomes "ab  x".
    if (text.size() < position)
        text = text.leftJustified(position, u' ');
    text[position - 1] = chars.isEmpty() ? QChar(u' ') : chars[0];
}

bool SameTrimText(const QString& a, const QString& b)
{
    return TrimCtrl(a).toUpper() == TrimCtrl(b).toUpper();
}

QString PadRightChar(const QString& text, int width, QChar ch)
{
    if (width <= 0)
        return {};
    // The last argument cuts longer text, so the result is exactly width characters.
    return text.leftJustified(width, ch, true);
}

QString PadRight(const QString& text, int width)
{
    return PadRightChar(text, width, u' ');
}

QString PadLeftChar(const QString& text, int width, QChar ch)
{
    if (width <= 0)
        return {};
    // Text that is too long loses its end, not its front: "12345" in width 3 gives "123", while
    // "7" gives "  7".
    if (text.size() >= width)
        return text.left(width);
    return QString(width - text.size(), ch) + text;
}

QString PadLeft(const QString& text, int width)
{
    return PadLeftChar(text, width, u' ');
}

QString ReplicateChar(QChar ch, int count)
{
    // Zero throws as well, whereas the padding functions answer a width of zero with empty text.
    if (count < 1)
        throw q7::ERangeError(QStringLiteral("Niepoprawna liczba powtórzeń znaku (%1)").arg(count));
    return QString(count, ch);
}

QString ExtractFileName(const QString& fileName)
{
    return fileName.mid(nameStart(fileName));
}

QString ExtractFileExt(const QString& fileName)
{
    const int dot = extStart(fileName);
    return dot < 0 ? QString() : fileName.mid(dot);
}

QString ChangeFileExt(const QString& fileName, const QString& ext)
{
    // ext must bring its own dot; an empty ext removes the old one: "a/b.txt" becomes "a/b".
    // SetFileExt is the variant that adds the dot.
    const int dot = extStart(fileName);
    return (dot < 0 ? fileName : fileName.left(dot)) + ext;
}

QString AddDefaultExt(const QString& fileName, const QString& ext)
{
    // A path that ends in '/' has no name to extend, and "file." already counts as having an
    // extension.
    if (ExtractFileName(fileName).isEmpty() || extStart(fileName) >= 0)
        return fileName;
    return fileName + ext;
}

QString SetFileExt(const QString& fileName, const QString& ext)
{
    return ChangeFileExt(fileName, u'.' + ext);
}

QString AddDefaultDir(const QString& fileName, const QString& folder)
{
    // Any slash keeps the name as given, also in a relative one such as "sub/x".
    if (fileName.contains(u'/'))
        return fileName;
    return JoinPath({folder, fileName});
}

bool ForceFileFolder(const QString& fileName)
{
    const QString folder = QFileInfo(fileName).absolutePath();
    // An existing folder is enough; otherwise mkpath makes it together with its missing parents.
    return QFileInfo(folder).isDir() || QDir().mkpath(folder);
}

QString BackupFileName(const QString& fileName)
{
    // "plan.xml" becomes "plan.~xml", and "plan" becomes "plan.~".
    return ChangeFileExt(fileName, QStringLiteral(".~") + ExtractFileExt(fileName).mid(1));
}

QString FindFileInDirs(const QString& fileName, const QStringList& folders)
{
    const QString name = ExtractFileName(fileName);
    if (name.isEmpty())
        return {};
    // The folder order outranks the exact spelling: a match in other letter case in the first
    // folder wins over an exact one in the second. Any folder within fileName was dropped above.
    for (const QString& folder : folders) {
        const QString path = JoinPath({folder, name});
        if (QFileInfo(path).isFile())
            return path;
        const QString dirPath = JoinPath({folder});
        const QStringList entries = QDir(dirPath.isEmpty() ? QStringLiteral(".") : dirPath)
                                        .entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& entry : entries)
            if (entry.compare(name, Qt::CaseInsensitive) == 0)
                return JoinPath({folder, entry});
    }
    return {};
}

QString StripTrailingBackslash(const QString& path)
{
    // The size test keeps the root "/" whole; only one slash is removed.
    if (path.size() > 1 && path.endsWith(u'/'))
        return path.left(path.size() - 1);
    return path;
}

QString ConcatPath(std::initializer_list<QString> parts) { return concatParts(parts); }
QString ConcatPath(const QStringList& parts) { return concatParts(parts); }
QString JoinPath(std::initializer_list<QString> parts) { return joinParts(parts, u'/', true); }
QString JoinPath(const QStringList& parts) { return joinParts(parts, u'/', true); }
QString JoinKeyPath(std::initializer_list<QString> parts) { return joinParts(parts, u'\\', false); }
QString JoinKeyPath(const QStringList& parts) { return joinParts(parts, u'\\', false); }

QString BareFileName(const QString& path)
{
    const QString name = ExtractFileName(path);
    // Cuts at the first dot, not the last as ChangeFileExt does: "a.tar.gz" gives "a".
    const int dot = int(name.indexOf(u'.'));
    return dot < 0 ? name : name.left(dot);
}

q7::TDateTime FileDateOf(const QString& fileName)
{
    QFile f(fileName);
    if (fileName.isEmpty() || !f.open(QIODevice::ReadOnly))
        return 0;
    // The milliseconds become days by dividing by 86400000, so midnight UTC on 2 January 1970
    // gives 25570.0. The result 0 stands for a file that cannot be opened or has no valid time.
    const QDateTime written = f.fileTime(QFileDevice::FileModificationTime);
    if (!written.isValid())
        return 0;
    // Days since 30 December 1899, UTC: 25569 days lie between it and 1 January 1970.
    return 25569.0 + double(written.toMSecsSinceEpoch()) / 86400000.0;
}

QString GetErrorString(int code)
{
    // The caller's errno is put back before returning. In between it is cleared, so that
    // lookupError shows only what the look-up itself set.
    const int saved = errno;
    char buffer[512];
    buffer[0] = 0;
    errno = 0;
    // The GNU strerror_r may answer with its own static text instead of the buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    const int lookupError = errno;
    errno = saved;
    if (!text || !*text)
        return QStringLiteral("Error in GetErrorString(%1) : %2").arg(code).arg(lookupError);
    return QString::fromLocal8Bit(text);
}

QString FileErrorText(int error)
{
    // The words of the one routine every file is written through.
    return q7::fileErrorText(error);
}

QChar FirstChar(const QString& text)
{
    return text.isEmpty() ? QChar(u' ') : text[0];
}

q7::Currency VariantCurr(const QVariant& value)
{
    // The type must match exactly: an integer or a text in the variant is not converted and gives
    // the default amount.
    const QMetaType type = value.metaType();
    if (type == QMetaType::fromType<q7::Currency>())
        return value.value<q7::Currency>();
    if (type == QMetaType::fromType<double>())
        return q7::Currency::fromDouble(value.toDouble());
    (void)currencyTypeId;
    return {};
}

q7::TDateTime StrToDateWithFormat(const QString& text, const QString& dateFormat, QChar separator,
                                  q7::TDateTime def)
{
    // A local copy, so the changed date format and separator do not reach other users of the file
    // settings.
    q7::FormatSettings fs = q7::fileFormat();
    fs.shortDateFormat = dateFormat;
    fs.dateSeparator = separator;
    // Parsed into its own variable, so a failed attempt returns def untouched.
    q7::TDateTime result = 0;
    return q7::tryStrToDate(text, result, fs) ? result : def;
}
