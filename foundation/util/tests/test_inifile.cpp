#include "IniFile.h"

#include <gtest/gtest.h>

using q7::IniFile;

TEST(IniFile, NamesCompareWithoutCaseAndGeneralIsAnOrdinarySection)
{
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
    EXPECT_EQ(ini.intValue(QStringLiteral("field1"), QStringLiteral("name"), -1), -1) << "not a number";
    EXPECT_EQ(ini.sections(), (QStringList{QStringLiteral("General"), QStringLiteral("field1")}));
    EXPECT_TRUE(ini.hasKey(QStringLiteral("FIELD1"), QStringLiteral("TYPE")));
    EXPECT_FALSE(ini.hasSection(QStringLiteral("Field2")));
}

TEST(IniFile, MissingFileIsNothing)
{
    EXPECT_FALSE(IniFile::load(QStringLiteral("/nonexistent/dir/x.ini")).has_value());
}
