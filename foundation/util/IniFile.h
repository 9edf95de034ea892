#pragma once
// A reader of INI-style text files with the rules of the old system's files: section and key
// names compare without regard to letter case, every section (also one called "General") is
// an ordinary section, ';' starts a comment line, and values are taken as written (trimmed).
// The bytes are read in the code page given by the caller.
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace q7 {

class IniFile {
public:
    enum class Encoding { Cp1250, Utf8 };

    // The parsed file, or nothing when it cannot be read.
    static std::optional<IniFile> load(const QString& path, Encoding encoding = Encoding::Cp1250);
    static IniFile parse(const QString& text);

    bool hasSection(const QString& section) const;
    bool hasKey(const QString& section, const QString& key) const;
    QString value(const QString& section, const QString& key, const QString& def = QString()) const;
    // An integer value; the default when the key is absent or not an integer.
    int intValue(const QString& section, const QString& key, int def) const;
    QStringList sections() const;
    QStringList keys(const QString& section) const;

private:
    struct Section {
        QString name;
        std::vector<std::pair<QString, QString>> entries;
    };
    const Section* find(const QString& section) const;
    const std::pair<QString, QString>* findEntry(const QString& section, const QString& key) const;
    std::vector<Section> m_sections;
    // Each section by its folded name, each key by its section's place and its folded name
    // (FoldedName): a look-up costs the same however many sections and keys there are.
    QHash<QString, size_t> m_index;
    QHash<std::pair<size_t, QString>, size_t> m_keys;

public:
    // The one form of all names that compare equal without regard to letter case
    // (QString::compare with Qt::CaseInsensitive): each character case-folded as that compare
    // folds it.
    static QString FoldedName(QStringView name);
};

// The file in folder `dir` whose name equals `name` without regard to letter case; the exact
// name is preferred. Empty when there is none.
QString findFileNoCase(const QString& dir, const QString& name);

}
