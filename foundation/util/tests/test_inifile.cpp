/*
 * Checks the INI reader in two ways: short fixed texts with answers written down, and a comparison
 * with PlainIni, a slow reader that walks plain vectors. For the comparison one generated text
 * goes to both readers; section names, key names and values must then agree, the names also in
 * their order. A last test ties IniFile::FoldedName to the case-insensitive comparison of QString,
 * the same comparison PlainIni uses for its lookups.
 */
#include "IniFile.h"

#include <gtest/gtest.h>

using q7::IniFile;

TEST(IniFile, NamesCompareWithoutCaseAndGeneralIsAnOrdinarySection)
{
    // The last two lines must leave no entry: "broken line" has no "=", and "=novalue" has an
    // empty key, so asking for the key "" in Field1 gives the default. The blanks around "3" must
    // go as well.
    const IniFile ini = IniFile::parse(QStringLiteral(
        "; leading comment\r\n[General]\r\nFields = 3 \r\nname=x\r\n[field1]\r\nNAME=Cena\r\nType=REAL\r\n"
        "[Field1]\r\nType=DOUBLE\r\nbroken line\r\n=novalue\r\n"));
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"general", "FIELDS", "3"}, {"GENERAL", "Name", "x"}, {"Field1", "name", "Cena"},
        // A repeated section continues the first and a later value wins.
        {"FIELD1", "type", "DOUBLE"}, {"Field2", "Name", "<none>"}, {"Field1", "", "<none>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ini.value(QLatin1String(c.section), QLatin1String(c.key), QStringLiteral("<none>")),
                  QLatin1String(c.value)) << c.section << "/" << c.key;
    EXPECT_EQ(ini.intValue(QStringLiteral("general"), QStringLiteral("fields"), 0), 3);
    // "Cena" is text, so the reader must hand back the default -1 and not 0.
    EXPECT_EQ(ini.intValue(QStringLiteral("field1"), QStringLiteral("name"), -1), -1) << "not a number";
    // A section is listed once, under the spelling met first: "[field1]" comes before "[Field1]",
    // so the later spelling does not appear.
    EXPECT_EQ(ini.sections(), (QStringList{QStringLiteral("General"), QStringLiteral("field1")}));
    EXPECT_TRUE(ini.hasKey(QStringLiteral("FIELD1"), QStringLiteral("TYPE")));
    EXPECT_FALSE(ini.hasSection(QStringLiteral("Field2")));
}

TEST(IniFile, MissingFileIsNothing)
{
    // A file that cannot be opened gives an empty optional, which a caller can tell from a file
    // that was read but holds no sections.
    EXPECT_FALSE(IniFile::load(QStringLiteral("/nonexistent/dir/x.ini")).has_value());
}

namespace {

// The reader as it was written first: every section and key found by a walk comparing names
// without regard to case. Its results are the ones the reader must give.
struct PlainIni {
    // Entries stay in the order of first appearance, so they can be compared as a list with the
    // result of IniFile::keys.
    struct Section {
        QString name;
        std::vector<std::pair<QString, QString>> entries;
    };
    std::vector<Section> sections;

    // The pointer leads into the vector and holds only until a section is added, because push_back
    // may move the elements.
    Section* find(const QString& name)
    {
        for (Section& s : sections)
            if (s.name.compare(name, Qt::CaseInsensitive) == 0)
                return &s;
        return nullptr;
    }
    // Null means that the section or the key is missing; an entry with an empty value still gives
    // a pointer. The comparison test relies on this when it checks hasKey.
    std::pair<QString, QString>* entry(const QString& section, const QString& key)
    {
        if (Section* s = find(section))
            for (auto& e : s->entries)
                if (e.first.compare(key, Qt::CaseInsensitive) == 0)
                    return &e;
        return nullptr;
    }

    explicit PlainIni(const QString& text)
    {
        Section* current = nullptr;
        // Splitting at "\n" leaves the "\r" of a CRLF line at its end; trimmed() takes it off, so
        // both line endings read alike.
        for (const QString& raw : text.split(QLatin1Char('\n'))) {
            const QString line = raw.trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
                continue;
            if (line.startsWith(QLatin1Char('['))) {
                const int close = line.indexOf(QLatin1Char(']'));
                // For "[ab]" close is 3 and mid(1, 2) gives "ab"; text after the bracket is
                // ignored. Without a closing bracket the length is -1, which takes the rest of the
                // line as the name.
                const QString name = line.mid(1, close < 0 ? -1 : close - 1).trimmed();
                current = find(name);
                if (!current) {
                    sections.push_back({name, {}});
                    // Taken afresh from the vector, since the push_back just made may have moved
                    // the sections and left older pointers invalid.
                    current = &sections.back();
                }
                continue;
            }
            const int eq = line.indexOf(QLatin1Char('='));
            // Drops lines without "=" (-1), lines with an empty key (0) and entries that stand
            // before the first section header.
            if (eq <= 0 || !current)
                continue;
            const QString key = line.left(eq).trimmed();
            // Only the first "=" divides the line: "a=b=c" gives the key "a" and the value "b=c".
            const QString value = line.mid(eq + 1).trimmed();
            bool replaced = false;
            for (auto& [k, v] : current->entries)
                if (k.compare(key, Qt::CaseInsensitive) == 0) {
                    // Only the value changes; the key keeps its first spelling and its place in
                    // the list.
                    v = value;
                    replaced = true;
                    break;
                }
            if (!replaced)
                current->entries.emplace_back(key, value);
        }
    }
};

}

TEST(IniFile, GivesWhatAWalkOverEveryNameGives)
{
    // Names that compare equal without regard to case in every way Unicode has: Polish
    // letters, letters folded to others (long s, the Kelvin sign, final sigma), letters that
    // fold to none or to several (sharp s, dotted and dotless i), pairs of surrogates with
    // their own case, lone halves of pairs, and plain ASCII.
    const QStringList stems = {
        QStringLiteral("Pole"), QStringLiteral("pole"), QStringLiteral("POLE"), QStringLiteral("Łąka"),
        QStringLiteral("łĄKA"), QStringLiteral("ſtal"), QStringLiteral("Stal"), QStringLiteral("\u212Aod"),
        QStringLiteral("kod"), QStringLiteral("ΣΟΣ"), QStringLiteral("σος"), QStringLiteral("straße"),
        QStringLiteral("STRASSE"), QStringLiteral("STRA\u1E9EE"), QStringLiteral("İlk"), QStringLiteral("ilk"),
        QStringLiteral("ılk"), QStringLiteral("\U00010400x"), QStringLiteral("\U00010428X"),
        QString(QChar(0xD800)) + u'a', QString(QChar(0xDC00)) + u'A', QStringLiteral("General"),
        QStringLiteral("\uFFFF"), QStringLiteral("a\uFFFF")};
    // A fixed sequence of lines: sections, keys and values drawn from the names, with
    // comments, broken lines and repeated names.
    quint32 seed = 20240611;
    // A linear congruential generator: the multiplication wraps at 32 bits, and the low 8 bits are
    // dropped because they repeat after short periods. The result lies in 0 to n - 1.
    auto next = [&seed](int n) {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 8) % quint32(n));
    };
    QString text;
    for (int i = 0; i < 3000; ++i) {
        // 24 stems with a digit 0 to 3 give 96 spellings, so 3000 lines repeat sections and keys
        // often, in differing letter case.
        const QString name = stems[next(int(stems.size()))] + QString::number(next(4));
        // Of eight draws one makes a section, one a comment, one a line without "=" and five an
        // entry. The value carries the line's index i, so a reader that keeps the wrong one of
        // several repeated keys is caught. The lines of case 2 end in "\n" alone, which mixes both
        // line endings in one text.
        switch (next(8)) {
        case 0: text += u'[' + name + QStringLiteral("]\r\n"); break;
        case 1: text += QStringLiteral("; ") + name + QStringLiteral("\r\n"); break;
        case 2: text += name + QStringLiteral(" bez znaku\n"); break;
        default: text += QStringLiteral("  ") + name + QStringLiteral(" = w") + QString::number(i) + QStringLiteral("\r\n");
        }
    }
    const IniFile ini = IniFile::parse(text);
    PlainIni plain(text);

    QStringList sectionNames;
    for (const auto& s : plain.sections)
        sectionNames << s.name;
    // Stops the test on a difference, since the checks below ask by these names and would only
    // repeat the same failure many times.
    ASSERT_EQ(ini.sections(), sectionNames);
    for (auto& s : plain.sections) {
        QStringList keys;
        for (const auto& e : s.entries)
            keys << e.first;
        EXPECT_EQ(ini.keys(s.name), keys) << s.name.toStdString();
    }
    // Every name asked in every section, in the spelling of each stem.
    for (const QString& stem : stems) {
        // Section and key share the digit n, which makes 4 * 24 * 24 = 2304 lookups instead of the
        // 9216 that all pairs of spellings would need.
        for (int n = 0; n < 4; ++n) {
            const QString section = stem + QString::number(n);
            EXPECT_EQ(ini.hasSection(section), plain.find(section) != nullptr) << section.toStdString();
            for (const QString& keyStem : stems) {
                const QString key = keyStem + QString::number(n);
                const auto* e = plain.entry(section, key);
                EXPECT_EQ(ini.hasKey(section, key), e != nullptr);
                // The stored values begin with "w", so "<brak>" cannot be mistaken for one of
                // them.
                EXPECT_EQ(ini.value(section, key, QStringLiteral("<brak>")), e ? e->second : QStringLiteral("<brak>"))
                    << section.toStdString() << "/" << key.toStdString();
            }
        }
    }
}

TEST(IniFile, FoldedNamesAreEqualExactlyWhenTheNamesCompareEqual)
{
    // Among the names are lone surrogate halves and a zero character between two U+FFFF, so
    // folding must neither stop at a zero nor confuse U+FFFF with a mark of its own.
    const QStringList names = {QStringLiteral("ß"), QStringLiteral("ẞ"), QStringLiteral("ss"), QStringLiteral("ſ"),
                               QStringLiteral("S"), QStringLiteral("\u212A"), QStringLiteral("k"), QStringLiteral("ς"),
                               QStringLiteral("Σ"), QStringLiteral("İ"), QStringLiteral("i"), QStringLiteral("ı"),
                               QStringLiteral("\U00010400"), QStringLiteral("\U00010428"),
                               QString(QChar(0xD801)), QString(QChar(0xDC00)), QStringLiteral("\uFFFF"),
                               QString(QChar(0xFFFF)) + QChar(0) + QChar(0xFFFF), QStringLiteral("Ą"), QStringLiteral("ą")};
    // The 400 ordered pairs test both directions: names that compare equal must fold to the same
    // text, and names that differ must stay apart. The expected side comes from QString::compare,
    // so the test states a relation and not particular folded forms.
    for (const QString& a : names)
        for (const QString& b : names)
            EXPECT_EQ(IniFile::FoldedName(a) == IniFile::FoldedName(b), a.compare(b, Qt::CaseInsensitive) == 0)
                << a.toStdString() << " / " << b.toStdString();
}
