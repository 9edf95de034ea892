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

IniFile IniFile::parse(const QString& text)
{
    IniFile ini;
    Section* current = nullptr;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const int close = line.indexOf(QLatin1Char(']'));
            const QString name = line.mid(1, close < 0 ? -1 : close - 1).trimmed();
            // A section that appears twice continues the first one.
            current = const_cast<Section*>(ini.find(name));
            if (!current) {
                ini.m_sections.push_back({name, {}});
                current = &ini.m_sections.back();
            }
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0 || !current)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        bool replaced = false;
        for (auto& [k, v] : current->entries) {
            if (k.compare(key, Qt::CaseInsensitive) == 0) {
                v = value;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            current->entries.emplace_back(key, value);
    }
    return ini;
}

const IniFile::Section* IniFile::find(const QString& section) const
{
    for (const Section& s : m_sections) {
        if (s.name.compare(section, Qt::CaseInsensitive) == 0)
            return &s;
    }
    return nullptr;
}

bool IniFile::hasSection(const QString& section) const
{
    return find(section) != nullptr;
}

bool IniFile::hasKey(const QString& section, const QString& key) const
{
    const Section* s = find(section);
    if (!s)
        return false;
    for (const auto& [k, v] : s->entries) {
        if (k.compare(key, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString IniFile::value(const QString& section, const QString& key, const QString& def) const
{
    const Section* s = find(section);
    if (!s)
        return def;
    for (const auto& [k, v] : s->entries) {
        if (k.compare(key, Qt::CaseInsensitive) == 0)
            return v;
    }
    return def;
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
    const QStringList entries = d.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& e : entries) {
        if (e.compare(name, Qt::CaseInsensitive) == 0)
            return d.filePath(e);
    }
    return QString();
}

}
