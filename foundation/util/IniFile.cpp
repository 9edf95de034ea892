/*
 * Parses INI text into a list of sections with their entries in file order, and beside it two hash
 * tables that map folded names to places in that list. Parsing fills both together, so a place in
 * a table must stay true to the list. Look-ups fold the asked name the same way and go through the
 * tables, while the listings walk the sections and give names in file order. A separate function
 * finds a file on disk without regard to letter case.
 */
#include "IniFile.h"

#include <q7/codec.h>
#include <q7/numtext.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace q7 {

std::optional<IniFile> IniFile::load(const QString& path, Encoding encoding)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = f.readAll();
    return parse(encoding == Encoding::Utf8 ? QString::fromUtf8(bytes) : fromCp1250(bytes));
}

// U+10400 arrives as D801 DC00: the high half goes out as it is, then the low half as FFFF 0001
// 0428, since the pair folds to U+10428. A folded value of U+FFFF itself also takes the three-unit
// form, so that unit always announces two more.
QString IniFile::FoldedName(QStringView name)
{
    // QString::compare folds unit by unit; a low surrogate after a high one stands for the
    // folded character of the pair. Each folded value is kept: one unit when it fits below
    // U+FFFF, else U+FFFF and its two halves.
    QString out;
    out.reserve(name.size());
    const char16_t* units = name.utf16();
    char16_t last = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = units[i];
        char32_t c = unit;
        if (QChar::isLowSurrogate(unit) && QChar::isHighSurrogate(last))
            c = QChar::surrogateToUcs4(last, unit);
        last = unit;
        const char32_t folded = QChar::toCaseFolded(c);
        if (folded < 0xFFFF) {
            out += QChar(char16_t(folded));
        } else {
            out += QChar(char16_t(0xFFFF));
            out += QChar(char16_t(folded >> 16));
            out += QChar(char16_t(folded & 0xFFFF));
        }
    }
    return out;
}

IniFile IniFile::parse(const QString& text)
{
    IniFile ini;
    // The section lines go to, by its place (the list grows as sections come).
    std::optional<size_t> current;
    // The lines are looked at in place: only names and values kept become strings.
    for (const QStringView raw : QStringView(text).tokenize(u'\n')) {
        const QStringView line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            // Without a closing bracket the rest of the line is the name: "[Main" and "[ Main ] x"
            // both give "Main".
            const QStringView name = line.mid(1, close < 0 ? -1 : close - 1).trimmed();
            // A section that appears twice continues the first one.
            QString folded = FoldedName(name);
            const auto it = ini.m_index.constFind(folded);
            if (it != ini.m_index.cend()) {
                current = it.value();
            } else {
                // The size before the push is the place the new section will have.
                current = ini.m_sections.size();
                ini.m_index.insert(std::move(folded), *current);
                ini.m_sections.push_back({name.toString(), {}});
            }
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // Drops lines without '=', lines with nothing before it, and entries ahead of the first
        // section. As the line is trimmed, eq > 0 also means the key is not empty.
        if (eq <= 0 || !current)
            continue;
        Section& section = ini.m_sections[*current];
        const QStringView key = line.left(eq).trimmed();
        // Only the first '=' splits: "a=b=c" gives key "a" and value "b=c". A ';' further along
        // the line stays in the value.
        QString value = line.mid(eq + 1).trimmed().toString();
        // A key given again takes the new value in the old place.
        std::pair<size_t, QString> place(*current, FoldedName(key));
        const auto it = ini.m_keys.constFind(place);
        if (it != ini.m_keys.cend()) {
            // Only the value changes; the key keeps its first spelling.
            section.entries[it.value()].second = std::move(value);
        } else {
            ini.m_keys.insert(std::move(place), section.entries.size());
            section.entries.emplace_back(key.toString(), std::move(value));
        }
    }
    return ini;
}

const IniFile::Section* IniFile::find(const QString& section) const
{
    const auto it = m_index.constFind(FoldedName(section));
    return it == m_index.cend() ? nullptr : &m_sections[it.value()];
}

const std::pair<QString, QString>* IniFile::findEntry(const QString& section, const QString& key) const
{
    const auto s = m_index.constFind(FoldedName(section));
    if (s == m_index.cend())
        return nullptr;
    const auto it = m_keys.constFind(std::pair<size_t, QString>(s.value(), FoldedName(key)));
    return it == m_keys.cend() ? nullptr : &m_sections[s.value()].entries[it.value()];
}

bool IniFile::hasSection(const QString& section) const
{
    return find(section) != nullptr;
}

bool IniFile::hasKey(const QString& section, const QString& key) const
{
    return findEntry(section, key) != nullptr;
}

QString IniFile::value(const QString& section, const QString& key, const QString& def) const
{
    const auto* entry = findEntry(section, key);
    // A key written as "a=" is present and gives its empty value, not def.
    return entry ? entry->second : def;
}

int IniFile::intValue(const QString& section, const QString& key, int def) const
{
    return strToIntDef(value(section, key, QString()), def);
}

QStringList IniFile::sections() const
{
    QStringList out;
    for (const Section& s : m_sections)
        out << s.name;
    return out;
}

QStringList IniFile::keys(const QString& section) const
{
    QStringList out;
    if (const Section* s = find(section)) {
        for (const auto& [k, v] : s->entries)
            out << k;
    }
    return out;
}

QString findFileNoCase(const QString& dir, const QString& name)
{
    const QDir d(dir.isEmpty() ? QStringLiteral(".") : dir);
    if (QFileInfo::exists(d.filePath(name)))
        return d.filePath(name);
    // Hidden is needed for names that start with a dot, which the listing would otherwise leave
    // out.
    const QStringList entries = d.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& e : entries) {
        if (e.compare(name, Qt::CaseInsensitive) == 0)
            return d.filePath(e);
    }
    return QString();
}

}
