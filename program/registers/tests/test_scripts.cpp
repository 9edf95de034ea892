// The script reader, database names and the version mark: no database needed.
#include <Q7CDataSql.h>
#include <Q7CMacs.h>

#include <Q7CReg.h>
#include <testenv.h>

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>

namespace {

// Runs small inputs through the program's database helpers that need no connection and compares
// the results with fixed expectations. Script text goes into the reader in memory, and ReadAll
// drains it into one list of lines per statement, which the parameterised cases compare whole. The
// remaining tests cover a script file that cannot be found, the joining of server and folder into
// a database name, the decoding of a version number, and the login settings.
QList<QStringList> ReadAll(const QString& text)
{
    TFQ7CMacs macs;
    macs.SetScriptText(text);
    QList<QStringList> out;
    QStringList st;
    // The list is reused between calls, so the cases with two statements also show that a call
    // replaces the former lines.
    while (macs.ReadStatement(st))
        out << st;
    return out;
}

struct ReaderCase {
    const char* name;
    const char* script;
    QList<QStringList> expected;
};

// A case prints as its name: the default would print the object's bytes, pointers included,
// and test names would then differ from build to build.
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

// GoogleTest accepts only letters, digits and underscores here and refuses duplicates, so two case
// names must differ in more than punctuation: "empty script" becomes "empty_script".
std::string CaseName(const ::testing::TestParamInfo<ReaderCase>& info)
{
    std::string name;
    // The cast matters because isalnum is undefined for negative char values.
    for (const char* p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

class ScriptReader : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ScriptReader, SplitsStatementsAtLineEndMarks)
{
    const ReaderCase& c = GetParam();
    EXPECT_EQ(ReadAll(QString::fromUtf8(c.script)), c.expected) << c.name;
}

// A line ending in ";;" closes a statement and keeps one semicolon; "^;" closes it and keeps none.
// A single semicolon closes nothing, so procedure bodies stay whole: "A", ";", "B;;" give one
// statement of three lines.
INSTANTIATE_TEST_SUITE_P(
    Marks, ScriptReader,
    ::testing::Values(
        ReaderCase{"double semicolon keeps one", "CREATE TABLE A (X INTEGER);;\r\n",
                   {{"CREATE TABLE A (X INTEGER);"}}},
        ReaderCase{"caret mark after END drops both and the blank",
                   "CREATE PROCEDURE P AS\r\nBEGIN\r\n  X = 1;\r\nEND ^;\r\nSELECT 1 FROM R;;",
                   {{"CREATE PROCEDURE P AS", "BEGIN", "X = 1;", "END"}, {"SELECT 1 FROM R;"}}},
        ReaderCase{"lone semicolon does not end", "A\n;\nB;;\n", {{"A", ";", "B;"}}},
        ReaderCase{"mark inside a line is no mark", "A ;; B\nC;;\n", {{"A ;; B", "C;"}}},
        ReaderCase{"blank lines and control characters skipped", "\n\t\n  A;;  \r\n\n", {{"A;"}}},
        ReaderCase{"last statement without mark still runs", "A;;\nB\nC", {{"A;"}, {"B", "C"}}},
        ReaderCase{"trailing comment lines are no statement", "A;;\n-- end of script\n", {{"A;"}}},
        ReaderCase{"empty script", "", {}},
        ReaderCase{"a mark alone on its line ends no statement", "A;;\n^;\nB;;\n", {{"A;"}, {"B;"}}}),
    CaseName);

TEST(ScriptReaderFile, MissingScriptIsReported)
{
    TFQ7CMacs macs;
    macs.ScriptFolder = QStringLiteral("/nonexistent-folder-q7");
    try {
        macs.OpenScript(QStringLiteral("Q7CTRL.SQL"));
        FAIL() << "no exception";
    } catch (const q7::Exception& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Brak pliku skryptu bazy danych <"))) << e.what();
    }
}

TEST(DatabaseName, ServerFolderAndDefaults)
{
    struct Case {
        QString server, folder, expected;
    };
    // A server of blanks counts as none, so no colon is written, and a folder's closing slash is
    // not doubled.
    const Case cases[] = {
        {"srv", "/data/q7", "srv:/data/q7/Q7CTRL.Q7B"},
        {" 127.0.0.1/3050 ", "/data/q7/", "127.0.0.1/3050:/data/q7/Q7CTRL.Q7B"},
        {"srv", "", "srv:/Q7CTRL.Q7B"},
        {"", "/data/q7", "/data/q7/Q7CTRL.Q7B"},
        {"  ", "", "Q7CTRL.Q7B"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TFQ7CDataSql::BuildDatabaseName(c.server, c.folder), c.expected) << c.server.toStdString();
}

TEST(VersionMark, ValueIsTheLittleEndianIntegerAfterTheHeader)
{
    // version 5, literal, long, scale 0, value, end of expression
    EXPECT_EQ(TFQ7CDataSql::VersionFromDefault(QByteArray::fromHex("0515080047000000" "4c")), 71);
    EXPECT_EQ(TFQ7CDataSql::VersionFromDefault(QByteArray::fromHex("051508000f000000")), 15);
    // The second value byte weighs 256; read in the opposite order these bytes would give 65536.
    EXPECT_EQ(TFQ7CDataSql::VersionFromDefault(QByteArray::fromHex("0515080000010000")), 256);
    // The header alone, without its four value bytes, must throw rather than yield a number.
    EXPECT_THROW(TFQ7CDataSql::VersionFromDefault(QByteArray::fromHex("05150800")), q7::Exception);
    EXPECT_EQ(TFQ7CDataSql::VersionText(15), QStringLiteral("1.5"));
}

TEST(Credentials, PasswordIsASettingWithTheFixedDefault)
{
    q7test::ScopedRegistryDir registry;
    EXPECT_EQ(TFQ7CDataSql::SqlUser(), QStringLiteral("sysdba"));
    EXPECT_EQ(TFQ7CDataSql::SqlPassword(), QStringLiteral("quillbern"));
    // Written only after the default was checked; the next call must already see it, with the
    // outer blanks cut.
    SettingsStore.WriteMachineString(QStringLiteral("SqlPassword"), QStringLiteral(" inne "));
    EXPECT_EQ(TFQ7CDataSql::SqlPassword(), QStringLiteral("inne"));
}

}
