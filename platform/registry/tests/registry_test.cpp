#include "q7/registry.h"

#include "refusedwrite.h"
#include "testenv.h"

#include <functional>
#include <optional>
#include <utility>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>

#include <cstring>

#include <cerrno>

#include <sys/mount.h>
#include <sys/stat.h>

using q7::ERegistryException;
using q7::machineHive;
using q7::userHive;

namespace {

const QString kProduct = QStringLiteral("\\Software\\Tarvio\\R7Iduvada");

// Every test gets its own hive folder.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_registry.emplace();
        m_dir = m_registry->path();
    }
    void TearDown() override
    {
        m_registry.reset();
    }

    QByteArray fileBytes(const QString& name = QStringLiteral("machine.reg")) const
    {
        QFile f(m_dir + u'/' + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeFile(const QByteArray& bytes, const QString& name = QStringLiteral("machine.reg")) const
    {
        QFile f(m_dir + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    QString m_dir;
    std::optional<q7test::ScopedRegistryDir> m_registry;
};

QByteArray doubleBytes(double d)
{
    QByteArray b(sizeof d, '\0');
    std::memcpy(b.data(), &d, sizeof d);
    return b;
}

// ---- file format ----

TEST_F(RegistryTest, WritesTheExportFormatAndReadsItBack)
{
    auto hive = machineHive();
    const QString colors = kProduct + QStringLiteral("\\Colors");
    hive.writeString(kProduct, QStringLiteral("Skrót"), QStringLiteral("Zażółć gęślą jaźń"));
    hive.writeString(kProduct, QStringLiteral("Kosztorysy"), QStringLiteral("C:\\Dane\\\"Moje\""));
    hive.writeInteger(colors, QStringLiteral("3"), 10);
    hive.writeInteger(colors, QStringLiteral("4"), -1);
    hive.writeBinary(colors, QStringLiteral("b"), QByteArray("\x01\x02", 2));
    hive.writeString(colors, QString(), QStringLiteral("domyślna"));

    const QByteArray text = fileBytes();
    EXPECT_TRUE(text.startsWith("Windows Registry Editor Version 5.00\r\n")) << text.constData();
    for (const char* line : {
             "[HKEY_LOCAL_MACHINE\\Software\\Tarvio\\R7Iduvada]\r\n",
             "\"Skrót\"=\"Zażółć gęślą jaźń\"\r\n",
             "\"Kosztorysy\"=\"C:\\\\Dane\\\\\\\"Moje\\\"\"\r\n",
             "[HKEY_LOCAL_MACHINE\\Software\\Tarvio\\R7Iduvada\\Colors]\r\n",
             "\"3\"=dword:0000000a\r\n",
             "\"4\"=dword:ffffffff\r\n",
             "\"b\"=hex:01,02\r\n",
             "@=\"domyślna\"\r\n",
         })
        EXPECT_TRUE(text.contains(line)) << line << "\n--- file:\n" << text.constData();

    EXPECT_EQ(hive.readString(kProduct, QStringLiteral("Skrót")), QStringLiteral("Zażółć gęślą jaźń"));
    EXPECT_EQ(hive.readString(kProduct, QStringLiteral("Kosztorysy")), QStringLiteral("C:\\Dane\\\"Moje\""));
    EXPECT_EQ(hive.readInteger(colors, QStringLiteral("3")), 10);
    EXPECT_EQ(hive.readInteger(colors, QStringLiteral("4")), -1);
    EXPECT_EQ(hive.readBinary(colors, QStringLiteral("b")), QByteArray("\x01\x02", 2));
    EXPECT_EQ(hive.readString(colors, QString()), QStringLiteral("domyślna"));
    EXPECT_EQ(hive.valueNames(colors), (QStringList{"3", "4", "b", ""}));
    // The other hive is a file of its own.
    EXPECT_FALSE(userHive().keyExists(colors));
    EXPECT_FALSE(QFile::exists(m_dir + "/user.reg"));
}

TEST_F(RegistryTest, TextsWithLineBreaksAndLongBinariesSurviveAndKeepTheFileSound)
{
    auto hive = machineHive();
    const QString memo = QStringLiteral("Firma \"Budex\"\r\nul. Długa 5\r\n\tŁódź");
    QByteArray big;
    for (int i = 0; i < 300; ++i)
        big.append(char(i));
    hive.writeString(kProduct, QStringLiteral("$FORMATNAME"), memo);
    hive.writeBinary(kProduct, QStringLiteral("Big"), big);
    hive.writeString(kProduct, QStringLiteral("After"), QStringLiteral("ok"));

    // Every line of the file is either a key, a value, a continuation or blank.
    for (const QByteArray& line : fileBytes().split('\n'))
        EXPECT_FALSE(line.startsWith("ul.") || line.startsWith("\t")) << line.constData();
    EXPECT_EQ(hive.readString(kProduct, QStringLiteral("$FORMATNAME")), memo);
    EXPECT_EQ(hive.readBinary(kProduct, QStringLiteral("Big")), big);
    EXPECT_EQ(hive.readString(kProduct, QStringLiteral("After")), QStringLiteral("ok"));
}

TEST_F(RegistryTest, FloatsAsEightByteBinariesRoundTripExactly)
{
    auto hive = userHive();
    for (double d : {0.0, 1.5, -2.25e10, 45291.5123456789, 1e-300}) {
        hive.writeBinary(QStringLiteral("Links\\Q7Old"), QStringLiteral("Updated"), doubleBytes(d));
        auto b = hive.readBinary(QStringLiteral("links\\q7old"), QStringLiteral("UPDATED"));
        ASSERT_TRUE(b.has_value());
        ASSERT_EQ(b->size(), 8);
        double back;
        std::memcpy(&back, b->constData(), 8);
        EXPECT_EQ(back, d);
    }
}

// ---- names ----

TEST_F(RegistryTest, NamesIgnoreLetterCaseAndKeepTheFirstSpelling)
{
    auto hive = machineHive();
    hive.writeString(QStringLiteral("Software\\Tarvio"), QStringLiteral("Skrót"), QStringLiteral("a"));
    hive.writeString(QStringLiteral("SOFTWARE\\tarvio"), QStringLiteral("SKRÓT"), QStringLiteral("b"));
    hive.writeString(QStringLiteral("software\\TARVIO\\Żuraw"), QStringLiteral("x"), QStringLiteral("c"));

    struct Case { const char* key; const char* name; const char* expected; };
    for (const Case& c : {Case{"Software\\Tarvio", "skrót", "b"}, Case{"sOfTwArE\\TaRvIo", "SkRóT", "b"},
                          Case{"Software\\Tarvio\\ŻURAW", "X", "c"}, Case{"software\\tarvio\\żuraw", "x", "c"}})
        EXPECT_EQ(hive.readString(QString::fromUtf8(c.key), QString::fromUtf8(c.name)), QString::fromUtf8(c.expected))
            << c.key << " " << c.name;

    EXPECT_EQ(hive.valueNames(QStringLiteral("software\\tarvio")), QStringList{"Skrót"});
    EXPECT_EQ(hive.subkeyNames(QStringLiteral("SOFTWARE")), QStringList{"Tarvio"});
    EXPECT_EQ(hive.subkeyNames(QStringLiteral("Software\\Tarvio")), QStringList{"Żuraw"});
}

TEST_F(RegistryTest, EmptyPathComponentsCollapse)
{
    auto hive = userHive();
    const QString doubled = kProduct + QStringLiteral("\\\\Software\\Tarvio\\V5-Formularze\\Templates\\T1");
    hive.writeString(doubled, QStringLiteral("Symbol"), QStringLiteral("T"));
    for (const char* key : {"Software\\Tarvio\\R7Iduvada\\Software\\Tarvio\\V5-Formularze\\Templates\\T1",
                            "\\\\Software\\Tarvio\\R7Iduvada\\Software\\\\Tarvio\\V5-Formularze\\Templates\\T1\\"})
        EXPECT_EQ(hive.readString(QString::fromUtf8(key), QStringLiteral("Symbol")), QStringLiteral("T")) << key;
    EXPECT_TRUE(fileBytes("user.reg").contains(
        "[HKEY_CURRENT_USER\\Software\\Tarvio\\R7Iduvada\\Software\\Tarvio\\V5-Formularze\\Templates\\T1]"));
}

// ---- types ----

TEST_F(RegistryTest, ReadersOfAnotherTypeAnswerNothingAndTheStringReaderRaises)
{
    auto hive = machineHive();
    hive.writeInteger(kProduct, QStringLiteral("n"), 7);
    hive.writeString(kProduct, QStringLiteral("s"), QStringLiteral("7"));
    hive.writeBinary(kProduct, QStringLiteral("b"), doubleBytes(7));

    EXPECT_FALSE(hive.readInteger(kProduct, QStringLiteral("s")).has_value());
    EXPECT_FALSE(hive.readInteger(kProduct, QStringLiteral("b")).has_value());
    EXPECT_FALSE(hive.readBinary(kProduct, QStringLiteral("n")).has_value());
    EXPECT_FALSE(hive.readString(kProduct, QStringLiteral("missing")).has_value());
    EXPECT_FALSE(hive.readString(QStringLiteral("No\\Such\\Key"), QStringLiteral("s")).has_value());
    try {
        (void)hive.readString(kProduct, QStringLiteral("n"));
        FAIL() << "a string read of an integer must raise";
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Ustawienie <n> w pliku <%1/machine.reg> ma wartość innego typu niż tekst.").arg(m_dir));
    }
    EXPECT_EQ(hive.valueType(kProduct, QStringLiteral("b")), q7::RegBinary);
    EXPECT_EQ(hive.valueType(kProduct, QStringLiteral("missing")), q7::RegNone);
}

// ---- deletion ----

TEST_F(RegistryTest, DeletingAKeyRemovesAllItHolds)
{
    auto hive = userHive();
    const QString closed = kProduct + QStringLiteral("\\Closed Files");
    for (int i = 0; i < 3; ++i)
        hive.writeString(closed, QStringLiteral("F_%1").arg(i), QStringLiteral("/tmp/k%1.q7x").arg(i));
    hive.writeInteger(closed + QStringLiteral("\\Deeper"), QStringLiteral("x"), 1);
    hive.writeInteger(kProduct, QStringLiteral("LastIAccess"), 45000);

    EXPECT_TRUE(hive.deleteKey(kProduct + QStringLiteral("\\closed files")));
    EXPECT_FALSE(hive.keyExists(closed));
    EXPECT_FALSE(hive.keyExists(closed + QStringLiteral("\\Deeper")));
    EXPECT_TRUE(hive.valueNames(closed).isEmpty());
    EXPECT_FALSE(fileBytes("user.reg").contains("F_1"));
    EXPECT_EQ(hive.readInteger(kProduct, QStringLiteral("LastIAccess")), 45000);

    EXPECT_FALSE(hive.deleteKey(closed));
    EXPECT_FALSE(hive.deleteKey(QString()));
    EXPECT_TRUE(hive.deleteValue(kProduct, QStringLiteral("lastiaccess")));
    EXPECT_FALSE(hive.deleteValue(kProduct, QStringLiteral("LastIAccess")));
}

// ---- failures ----

TEST_F(RegistryTest, ReadOnlyHiveFileOrFolderMakesWritesFail)
{
    auto hive = machineHive();
    hive.writeString(kProduct, QStringLiteral("Firma"), QStringLiteral("Budex"));
    const QByteArray before = fileBytes();

    struct Case { const char* what; const char* path; mode_t mode; };
    for (const Case& c : {Case{"file", "/machine.reg", 0444}, Case{"folder", "", 0555}}) {
        SCOPED_TRACE(c.what);
        const QByteArray path = QFile::encodeName(m_dir + QString::fromUtf8(c.path));
        ASSERT_EQ(::chmod(path.constData(), c.mode), 0);
        EXPECT_FALSE(hive.writable());
        try {
            hive.writeString(kProduct, QStringLiteral("Miasto"), QStringLiteral("Kraków"));
            ADD_FAILURE() << "the write must fail";
        } catch (const ERegistryException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Nie można zapisać ustawienia <Miasto> w pliku <%1/machine.reg>: brak uprawnień.").arg(m_dir));
        }
        EXPECT_THROW(hive.writeInteger(QStringLiteral("New\\Key"), QStringLiteral("n"), 1), ERegistryException);
        EXPECT_FALSE(hive.createKey(QStringLiteral("New\\Key")));
        EXPECT_FALSE(hive.deleteKey(kProduct));
        EXPECT_FALSE(hive.readString(kProduct, QStringLiteral("Miasto")).has_value());
        EXPECT_EQ(hive.readString(kProduct, QStringLiteral("Firma")), QStringLiteral("Budex"));
        EXPECT_EQ(fileBytes(), before);
        ASSERT_EQ(::chmod(path.constData(), c.path[0] ? 0644 : 0755), 0);
    }
    hive.writeString(kProduct, QStringLiteral("Miasto"), QStringLiteral("Kraków"));
    EXPECT_EQ(hive.readString(kProduct, QStringLiteral("Miasto")), QStringLiteral("Kraków"));
}

// A write that fails names the setting, the file and the reason in the user's words, never the
// system's English text ("Not a directory" reached the user for a settings folder under a file).
TEST_F(RegistryTest, AFailedWriteNamesSettingFileAndReasonInPolish)
{
    struct Case {
        const char* what;
        const char* folder;   // under the test's folder
        std::function<void(const QString& folder)> spoil;
        long long sizeLimit;  // -1: none
        const char* reason;
    };
    const Case cases[] = {
        {"folder under a file", "plik/ustawienia",
         [](const QString& folder) {
             QFile f(QFileInfo(folder).path());
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         },
         -1, "część ścieżki nie jest folderem"},
        {"folder in the file's place", "folder-w-miejscu", [](const QString& folder) { ASSERT_TRUE(QDir().mkpath(folder + "/machine.reg")); },
         -1, "pod tą nazwą jest folder"},
        {"read-only folder", "tylko-odczyt",
         [](const QString& folder) {
             ASSERT_TRUE(QDir().mkpath(folder));
             ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
         },
         -1, "brak uprawnień"},
        {"no room for the file", "pelny", [](const QString& folder) { ASSERT_TRUE(QDir().mkpath(folder)); }, 0,
         "brak miejsca na plik tej wielkości (przekroczony największy dozwolony rozmiar pliku)"},
    };
    const auto previous = q7::setWriteFailureHook([](const q7::WriteFailure&) {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = m_dir + u'/' + QString::fromUtf8(c.folder);
        c.spoil(folder);
        qputenv("Q7_REGISTRY_DIR", QFile::encodeName(folder));
        QString message;
        bool told = false;
        {
            std::optional<q7test::FileSizeLimit> limit;
            if (c.sizeLimit >= 0)
                limit.emplace(c.sizeLimit);
            try {
                machineHive().writeString(kProduct, QStringLiteral("Miasto"), QStringLiteral("Kraków"));
                ADD_FAILURE() << "the write must fail";
            } catch (const ERegistryException& e) {
                message = e.message();
                told = e.told();
            }
        }
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        EXPECT_EQ(message, QStringLiteral("Nie można zapisać ustawienia <Miasto> w pliku <%1/machine.reg>: %2.").arg(folder, QString::fromUtf8(c.reason)))
            << message.toStdString();
        EXPECT_TRUE(told);
    }
    qputenv("Q7_REGISTRY_DIR", QFile::encodeName(m_dir));
    q7::setWriteFailureHook(previous);
}

TEST_F(RegistryTest, AHiveThatCannotBeReadIsNeverOverwritten)
{
    // A folder in place of the file: it exists, but cannot be read as a file.
    ASSERT_TRUE(QDir(m_dir).mkdir("machine.reg"));
    auto hive = machineHive();
    EXPECT_FALSE(hive.readString(kProduct, QStringLiteral("x")).has_value());
    EXPECT_THROW(hive.writeString(kProduct, QStringLiteral("x"), QStringLiteral("1")), ERegistryException);
    EXPECT_TRUE(QFileInfo(m_dir + "/machine.reg").isDir());
}

// Collects the trace lines of the hive layer while it lives.
class TraceLines {
public:
    TraceLines() { s_lines.clear(); m_previous = qInstallMessageHandler(&TraceLines::handle); }
    ~TraceLines() { qInstallMessageHandler(m_previous); }
    const QStringList& lines() const { return s_lines; }

private:
    static void handle(QtMsgType, const QMessageLogContext& ctx, const QString& msg)
    {
        if (ctx.category && QByteArray(ctx.category) == "q7.registry")
            s_lines << msg;
    }
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

// A line that cannot be understood is skipped; the lines after it, and every later key
// section, are read as usual, and the line is written back where it stood.
TEST_F(RegistryTest, DamagedLineIsSkippedAndKeptInItsSection)
{
    const QByteArray damaged = "Windows Registry Editor Version 5.00\r\n\r\n"
                               "[HKEY_LOCAL_MACHINE\\Software\\Tarvio\\R7Iduvada]\r\n"
                               "\"Firma\"=\"Budex\"\r\n"
                               "\"Zepsute\"=dword:zzzz\r\n"
                               "\"Miasto\"=\"Kraków\"\r\n"
                               "[HKEY_LOCAL_MACHINE\\Software\\Inne]\r\n"
                               "\"x\"=\"y\"\r\n";
    writeFile(damaged);
    TraceLines trace;
    auto hive = machineHive();
    EXPECT_EQ(hive.readString(kProduct, QStringLiteral("Firma")), QStringLiteral("Budex"));
    EXPECT_EQ(hive.readString(kProduct, QStringLiteral("Miasto")), QStringLiteral("Kraków"));
    EXPECT_FALSE(hive.valueExists(kProduct, QStringLiteral("Zepsute")));
    EXPECT_EQ(hive.readString(QStringLiteral("Software\\Inne"), QStringLiteral("x")), QStringLiteral("y"));
    ASSERT_EQ(trace.lines().size(), 1);
    EXPECT_TRUE(trace.lines()[0].contains(QStringLiteral("wiersz 5"))) << trace.lines()[0].toStdString();

    hive.writeString(kProduct, QStringLiteral("Nowa"), QStringLiteral("wartość"));
    hive.writeString(kProduct, QStringLiteral("Firma"), QStringLiteral("Budex S.A."));
    const QByteArray after = fileBytes();
    EXPECT_TRUE(after.contains("\"Nowa\"=\"wartość\"\r\n\"Zepsute\"=dword:zzzz\r\n\r\n"
                               "[HKEY_LOCAL_MACHINE\\Software\\Inne]"))
        << after.constData();
    EXPECT_EQ(hive.readString(kProduct, QStringLiteral("Nowa")), QStringLiteral("wartość"));
    EXPECT_EQ(hive.readString(kProduct, QStringLiteral("Firma")), QStringLiteral("Budex S.A."));
    EXPECT_EQ(hive.readString(kProduct, QStringLiteral("Miasto")), QStringLiteral("Kraków"));
    EXPECT_EQ(hive.readString(QStringLiteral("Software\\Inne"), QStringLiteral("x")), QStringLiteral("y"));
}

// A binary value whose continuation never comes (the file ends, a blank line follows) is cut:
// it used to read as nothing at first and, once any write had added a line break after it, as
// a shorter value (a 0-byte binary for a bare "hex:\") at the next start.
TEST_F(RegistryTest, CutBinaryValueStaysUnreadAfterWriting)
{
    const QByteArray head = "Windows Registry Editor Version 5.00\r\n\r\n"
                            "[HKEY_LOCAL_MACHINE\\Software\\Tarvio\\R7Iduvada]\r\n"
                            "\"Firma\"=\"Budex\"\r\n";
    struct Case { const char* what; QByteArray tail; QByteArray cut; };
    const Case cases[] = {
        {"bare, no line break", "\"x\"=hex:\\", "\"x\"=hex:\\"},
        {"bare, line break", "\"x\"=hex:\\\r\n", "\"x\"=hex:\\"},
        {"bytes, file ends", "\"x\"=hex:01,02,\\\n", "\"x\"=hex:01,02,\\"},
        {"bytes, blank line", "\"x\"=hex:01,\\\r\n\r\n\"y\"=\"1\"\r\n", "\"x\"=hex:01,\\"},
        {"next value", "\"x\"=hex:01,\\\r\n\"y\"=\"1\"\r\n", "\"x\"=hex:01,\\"},
        {"a kept line of bytes after it", "\"x\"=hex:01,\\\r\n\"y\"=\"1\"\r\n  02\r\n", "\"x\"=hex:01,\\"},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round is a start of the program on a file of its own.
        const auto start = [&] {
            m_dir = q7test::freshDir(QStringLiteral("cut_%1").arg(round++));
            qputenv("Q7_REGISTRY_DIR", QFile::encodeName(m_dir));
        };
        start();
        writeFile(head + c.tail);
        auto hive = machineHive();
        EXPECT_FALSE(hive.valueExists(kProduct, QStringLiteral("x")));
        EXPECT_EQ(hive.readString(kProduct, QStringLiteral("Firma")), QStringLiteral("Budex"));

        hive.writeString(kProduct, QStringLiteral("Miasto"), QStringLiteral("Kraków"));
        const QByteArray written = fileBytes();
        EXPECT_TRUE(written.contains(c.cut + "\r\n")) << written.constData();
        EXPECT_FALSE(hive.valueExists(kProduct, QStringLiteral("x")));

        start();
        writeFile(written);
        EXPECT_FALSE(hive.valueExists(kProduct, QStringLiteral("x"))) << written.constData();
        EXPECT_EQ(hive.readString(kProduct, QStringLiteral("Miasto")), QStringLiteral("Kraków"));
        if (c.tail.contains("\"y\"")) {
            EXPECT_EQ(hive.readString(kProduct, QStringLiteral("y")), QStringLiteral("1"));
        }
        // And it stays so over another write and start.
        hive.writeString(kProduct, QStringLiteral("Miasto"), QStringLiteral("Łódź"));
        const QByteArray again = fileBytes();
        start();
        writeFile(again);
        EXPECT_FALSE(hive.valueExists(kProduct, QStringLiteral("x"))) << again.constData();
        EXPECT_EQ(again.count(c.cut), 1);
    }
}

// Byte lists as a hand-edited file may hold them: blanks are ignored anywhere, even inside a
// byte; a byte of no digits or of more than two, or a character that is no hex digit, leaves
// the value unread. Over continuation lines the same.
TEST_F(RegistryTest, HexByteListsAreReadOrRefusedWhole)
{
    struct Case { const char* list; std::optional<QByteArray> bytes; };
    const Case cases[] = {
        {"", QByteArray()},
        {"  \t ", QByteArray()},
        {"01,02", QByteArray("\x01\x02", 2)},
        {"1,a,FF", QByteArray("\x01\x0a\xff", 3)},
        {" 0 1 ,\t2 ", QByteArray("\x01\x02", 2)},
        {"00", QByteArray(1, '\0')},
        {"01,\\\n  0 2,\\\n  ff", QByteArray("\x01\x02\xff", 3)},
        {"01\\\n  ,02", QByteArray("\x01\x02", 2)},
        {"01,,02", std::nullopt},
        {"01,02,", std::nullopt},
        {",01", std::nullopt},
        {",", std::nullopt},
        {"001", std::nullopt},
        {"0g", std::nullopt},
        {"01;02", std::nullopt},
        {"01,\\\n  02,\\\n  ,", std::nullopt},
    };
    QByteArray file = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Tarvio\\R7Iduvada]\n";
    for (size_t i = 0; i < std::size(cases); ++i)
        file += "\"v" + QByteArray::number(qulonglong(i)) + "\"=hex:" + cases[i].list + "\n";
    writeFile(file);
    auto hive = machineHive();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].list);
        EXPECT_EQ(hive.readBinary(kProduct, QStringLiteral("v%1").arg(i)), cases[i].bytes);
    }

    // The head line gives the type; a line of digits goes on any value whose head names "=hex".
    writeFile("Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Tarvio\\R7Iduvada]\n"
              "\"Lista\"=hex(7):61,00,\\\n  62,00,00,00\n"
              "\"=hex\"=dword:1\\\n  2\n");
    EXPECT_EQ(hive.valueType(kProduct, QStringLiteral("Lista")), 7);
    EXPECT_EQ(hive.readInteger(kProduct, QStringLiteral("=hex")), 0x12);
}

// A hive of any bytes is told in one readable line, once: never its bytes, never a line per
// damaged line, not again on the next reads.
TEST_F(RegistryTest, DamagedHiveIsToldInOneReadableLine)
{
    QByteArray garbage;
    for (int i = 0; i < 4000; ++i)
        garbage.append(char((i * 7919) % 256));
    TraceLines trace;
    writeFile(garbage, "user.reg");
    auto hive = userHive();
    EXPECT_FALSE(hive.keyExists(kProduct));
    EXPECT_FALSE(hive.valueExists(kProduct, QStringLiteral("x")));
    hive.writeString(kProduct, QStringLiteral("x"), QStringLiteral("1"));
    EXPECT_EQ(hive.readString(kProduct, QStringLiteral("x")), QStringLiteral("1"));
    EXPECT_TRUE(fileBytes("user.reg").contains(garbage.left(100)));
    ASSERT_EQ(trace.lines().size(), 1) << trace.lines().join(u'\n').toStdString();
    const QString line = trace.lines()[0];
    EXPECT_TRUE(line.contains(m_dir + QStringLiteral("/user.reg"))) << line.toStdString();
    for (QChar c : line)
        EXPECT_TRUE(c.isPrint()) << int(c.unicode());
    EXPECT_LT(line.size(), 400);

    // A hive that cannot be read at all (a folder in its place): one line too.
    ASSERT_TRUE(QDir(m_dir).mkdir("machine.reg"));
    EXPECT_FALSE(machineHive().keyExists(kProduct));
    EXPECT_FALSE(machineHive().valueExists(kProduct, QStringLiteral("x")));
    ASSERT_EQ(trace.lines().size(), 2) << trace.lines().join(u'\n').toStdString();
    EXPECT_TRUE(trace.lines()[1].contains(m_dir + QStringLiteral("/machine.reg")));
}

// A value line before any key used to stop the reading there (every key of the file was
// lost to the reader), and the next save wrote the unread lines after the last key, where
// the stray value became a value of that key.
TEST_F(RegistryTest, LineBeforeAnyKeyBelongsToNoKey)
{
    writeFile("Windows Registry Editor Version 5.00\r\n\r\n"
              "\"Haslo\"=\"tajne\"\r\n"
              "[HKEY_LOCAL_MACHINE\\Software\\A]\r\n"
              "\"a\"=\"1\"\r\n"
              "[HKEY_CURRENT_USER\\Software\\Obcy]\r\n"
              "\"o\"=\"2\"\r\n"
              "[HKEY_LOCAL_MACHINE\\Software\\B]\r\n"
              "\"b\"=\"3\"\r\n");
    TraceLines trace;
    auto hive = machineHive();
    const auto check = [&](const QStringList& inB) {
        EXPECT_EQ(hive.subkeyNames(QStringLiteral("Software")), (QStringList{"A", "B"}));
        EXPECT_EQ(hive.valueNames(QStringLiteral("Software\\A")), QStringList{"a"});
        EXPECT_EQ(hive.valueNames(QStringLiteral("Software\\B")), inB);
        EXPECT_EQ(hive.valueNames(QString()), QStringList());
        EXPECT_EQ(hive.readString(QStringLiteral("Software\\B"), QStringLiteral("b")), QStringLiteral("3"));
    };
    check({"b"});
    // The stray value, the header of the other root and the value under it: one line tells them.
    ASSERT_EQ(trace.lines().size(), 1) << trace.lines().join(u'\n').toStdString();
    EXPECT_TRUE(trace.lines()[0].contains(QStringLiteral("nieodczytane wiersze: 3 (pierwszy: wiersz 3")))
        << trace.lines()[0].toStdString();

    for (int round = 0; round < 2; ++round) {
        hive.writeString(QStringLiteral("Software\\B"), QStringLiteral("n"), QString::number(round));
        check({"b", "n"});
        const QByteArray after = fileBytes();
        EXPECT_TRUE(after.startsWith("Windows Registry Editor Version 5.00\r\n\r\n"
                                     "\"Haslo\"=\"tajne\"\r\n"
                                     "[HKEY_CURRENT_USER\\Software\\Obcy]\r\n"
                                     "\"o\"=\"2\"\r\n"))
            << after.constData();
        EXPECT_EQ(after.count("Haslo"), 1);
    }
}

// A 20 000-level path took minutes and gigabytes to write, a header per level each naming
// the whole path; 100 000 levels overflowed the stack.
TEST_F(RegistryTest, DeepKeyPathsAreRefusedAndWritingStaysLinear)
{
    const auto path = [](int levels) {
        QByteArray p = "HKEY_LOCAL_MACHINE";
        for (int i = 0; i < levels; ++i)
            p += "\\k";
        return p;
    };
    const QByteArray deepest = path(512);
    const QByteArray tooDeep = path(513);
    const QByteArray huge = path(100000);
    writeFile("Windows Registry Editor Version 5.00\r\n\r\n[" + deepest + "]\r\n\"v\"=dword:00000001\r\n\r\n["
              + tooDeep + "]\r\n\"w\"=dword:00000002\r\n\r\n[" + huge + "]\r\n");
    TraceLines trace;
    auto hive = machineHive();
    const QString key512 = QString::fromLatin1(deepest.mid(int(std::strlen("HKEY_LOCAL_MACHINE"))));
    const QString key513 = QString::fromLatin1(tooDeep.mid(int(std::strlen("HKEY_LOCAL_MACHINE"))));
    EXPECT_EQ(hive.readInteger(key512, QStringLiteral("v")), 1);
    EXPECT_FALSE(hive.keyExists(key513));
    EXPECT_EQ(hive.subkeyNames(key512), QStringList());

    // 512 levels are written in one section, not one per level (which would be ~260 000 bytes).
    hive.writeInteger(key512, QStringLiteral("x"), 2);
    const QByteArray after = fileBytes();
    EXPECT_EQ(after.count(deepest + "]"), 1);
    EXPECT_LT(after.size(), 2 * (tooDeep.size() + huge.size()) + 4000);
    // The refused sections are kept as they were.
    EXPECT_TRUE(after.contains("[" + tooDeep + "]\r\n\"w\"=dword:00000002\r\n"));
    EXPECT_TRUE(after.contains("[" + huge + "]\r\n"));
    EXPECT_EQ(hive.readInteger(key512, QStringLiteral("x")), 2);

    // Nothing deeper is written either.
    EXPECT_FALSE(hive.createKey(key513));
    EXPECT_THROW(hive.writeInteger(key513, QStringLiteral("w"), 1), ERegistryException);
    EXPECT_FALSE(hive.keyExists(key513));
}

// The hive holds the database password.
TEST_F(RegistryTest, HiveFilesAreReadableByTheOwnerOnly)
{
    const mode_t saved = ::umask(022);
    auto mode = [&](const char* name) {
        struct stat st;
        return ::stat(QFile::encodeName(m_dir + u'/' + QLatin1String(name)).constData(), &st) == 0
            ? st.st_mode & 0777 : mode_t(0);
    };
    userHive().writeString(kProduct, QStringLiteral("Haslo"), QStringLiteral("x"));
    EXPECT_EQ(mode("user.reg"), mode_t(0600));
    // A file made earlier with wider rights is narrowed at the next write.
    writeFile("Windows Registry Editor Version 5.00\r\n", "machine.reg");
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir + "/machine.reg").constData(), 0644), 0);
    machineHive().writeString(kProduct, QStringLiteral("Haslo"), QStringLiteral("x"));
    EXPECT_EQ(mode("machine.reg"), mode_t(0600));
    ::umask(saved);
}

// ---- a hand-written export ----

TEST_F(RegistryTest, HandWrittenExportIsUnderstood)
{
    writeFile("\xef\xbb\xbfWindows Registry Editor Version 5.00\n"
              "\n"
              "; ustawienia wpisane ręcznie\n"
              "[hkey_local_machine\\SOFTWARE\\Tarvio\\R7Iduvada]\n"
              "@=\"domyślna\"\n"
              "\"TRACEOUT\"=dword:0000001F\n"
              "  \"Mathchar\" = \"#\"  \n"
              "\"Cytat\"=\"a\\\"b\\\\c\"\n"
              "\"Rozwinięty\"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,00,00\n"
              "\"Lista\"=hex(7):61,00,00,00,62,00,00,00,00,00\n"
              "\"Dlugi\"=hex:01,02,03,\\\n"
              "  04,05\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvio\\R7Iduvada\\Links\\Q7Old]\n"
              "\"No\"=dword:1\n"
              "\"Library\"=\"Q7Old.so\"\n");
    auto hive = machineHive();
    EXPECT_EQ(hive.readString(kProduct, QString()), QStringLiteral("domyślna"));
    EXPECT_EQ(hive.readInteger(kProduct, QStringLiteral("traceout")), 31);
    EXPECT_EQ(hive.readString(kProduct, QStringLiteral("Mathchar")), QStringLiteral("#"));
    EXPECT_EQ(hive.readString(kProduct, QStringLiteral("Cytat")), QStringLiteral("a\"b\\c"));
    EXPECT_EQ(hive.readString(kProduct, QStringLiteral("Rozwinięty")), QStringLiteral("%HOME%"));
    EXPECT_EQ(hive.readBinary(kProduct, QStringLiteral("Dlugi")), QByteArray("\x01\x02\x03\x04\x05", 5));
    EXPECT_EQ(hive.valueType(kProduct, QStringLiteral("Lista")), 7);
    EXPECT_EQ(hive.subkeyNames(kProduct + "\\Links"), QStringList{"Q7Old"});
    EXPECT_EQ(hive.readInteger(kProduct + "\\Links\\Q7Old", QStringLiteral("No")), 1);

    // Types this layer does not write itself survive a rewrite.
    hive.writeInteger(kProduct, QStringLiteral("TRACEOUT"), 0);
    EXPECT_TRUE(fileBytes().contains("\"Lista\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"));
    EXPECT_TRUE(fileBytes().contains("\"Rozwinięty\"=hex(2):25,00,48,00"));
    EXPECT_EQ(hive.readInteger(kProduct, QStringLiteral("TRACEOUT")), 0);
}

TEST_F(RegistryTest, ExportSavedAsUtf16IsUnderstood)
{
    const QString text = QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n"
                                        "[HKEY_CURRENT_USER\\Software\\Tarvio\\R7Iduvada\\Colors]\r\n"
                                        "\"0\"=dword:00c0dcc0\r\n\"Źródło\"=\"żółw\"\r\n");
    QByteArray bytes("\xff\xfe", 2);
    bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    writeFile(bytes, "user.reg");
    auto hive = userHive();
    EXPECT_EQ(hive.readInteger(kProduct + "\\Colors", QStringLiteral("0")), 0xC0DCC0);
    EXPECT_EQ(hive.readString(kProduct + "\\Colors", QStringLiteral("źródło")), QStringLiteral("żółw"));
}

// A file keeps the way it is read over a save: a damaged first line after a UTF-8 mark that
// looks like a UTF-16 mark (bytes FF FE) was once written first, and the next start read the
// whole file as UTF-16 with every setting lost.
TEST_F(RegistryTest, SaveKeepsTheByteOrderMarkTheFileIsReadWith)
{
    const auto utf16 = [](const QString& text) {
        QByteArray bytes("\xff\xfe", 2);
        bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        return bytes;
    };
    const QString body = QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n"
                                        "[HKEY_CURRENT_USER\\k]\r\n\"v\"=\"1\"\r\n\"Źródło\"=\"żółw\"\r\n");
    struct Case {
        const char* what;
        QByteArray bytes;
        QByteArray mark;   // what the file begins with, before and after the save
    };
    const Case cases[] = {
        {"UTF-8 mark, a line of bytes FF FE", QByteArray("\xef\xbb\xbf\xff\xfe\r\n") + body.toUtf8(), "\xef\xbb\xbf\xff\xfe"},
        {"UTF-8 mark, a line of another mark and a byte", QByteArray("\xef\xbb\xbf\xef\xbb\xbf\xff\r\n") + body.toUtf8(), "\xef\xbb\xbf\xef\xbb\xbf\xff"},
        {"UTF-8 mark", QByteArray("\xef\xbb\xbf") + body.toUtf8(), "\xef\xbb\xbfWindows"},
        {"UTF-16, a line that begins with two marks", utf16(QString(2, QChar(0xFEFF)) + QStringLiteral("x\r\n") + body), "\xff\xfe\xff\xfe"},
        {"UTF-16", utf16(body), QByteArray("\xff\xfeW\0", 4)},
        {"no mark, a line of bytes FE FF", QByteArray("\xfe\xff\r\n") + body.toUtf8(), "\xfe\xff\r\n"},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each read is a start of the program on a file of its own.
        const auto start = [&](const QByteArray& bytes) {
            m_dir = q7test::freshDir(QStringLiteral("mark_%1").arg(round++));
            qputenv("Q7_REGISTRY_DIR", QFile::encodeName(m_dir));
            writeFile(bytes, QStringLiteral("user.reg"));
        };
        start(c.bytes);
        auto hive = userHive();
        ASSERT_EQ(hive.readString(QStringLiteral("k"), QStringLiteral("v")), QStringLiteral("1"));
        hive.writeString(QStringLiteral("k"), QStringLiteral("w"), QStringLiteral("2"));
        const QByteArray saved = fileBytes(QStringLiteral("user.reg"));
        EXPECT_TRUE(saved.startsWith(c.mark)) << saved.left(16).toHex().constData();

        start(saved);
        EXPECT_EQ(hive.readString(QStringLiteral("k"), QStringLiteral("v")), QStringLiteral("1")) << saved.toHex().constData();
        EXPECT_EQ(hive.readString(QStringLiteral("k"), QStringLiteral("Źródło")), QStringLiteral("żółw"));
        EXPECT_EQ(hive.readString(QStringLiteral("k"), QStringLiteral("w")), QStringLiteral("2"));
        // A second save gives the same bytes.
        hive.writeString(QStringLiteral("k"), QStringLiteral("w"), QStringLiteral("2"));
        hive.writeString(QStringLiteral("k"), QStringLiteral("x"), QStringLiteral("3"));
        hive.deleteValue(QStringLiteral("k"), QStringLiteral("x"));
        EXPECT_EQ(fileBytes(QStringLiteral("user.reg")), saved);
    }
}

// ---- several modules in one process ----

TEST_F(RegistryTest, ModulesWithTheirOwnCopySeeEachOthersWrites)
{
    using WriteFn = int (*)(const char*, const char*, const char*);
    using ReadFn = int (*)(const char*, const char*, char*, int);
    QLibrary a(QStringLiteral(Q7_REGMOD_A)), b(QStringLiteral(Q7_REGMOD_B));
    ASSERT_TRUE(a.load()) << a.errorString().toStdString();
    ASSERT_TRUE(b.load()) << b.errorString().toStdString();
    auto writeA = reinterpret_cast<WriteFn>(a.resolve("regmodWrite"));
    auto writeB = reinterpret_cast<WriteFn>(b.resolve("regmodWrite"));
    auto readA = reinterpret_cast<ReadFn>(a.resolve("regmodRead"));
    auto readB = reinterpret_cast<ReadFn>(b.resolve("regmodRead"));
    ASSERT_TRUE(writeA && writeB && readA && readB);

    const char* key = "Software\\Tarvio\\R7Iduvada";
    char buf[64];
    auto read = [&](ReadFn f, const char* name) {
        return f(key, name, buf, sizeof buf) ? std::string(buf) : std::string("<brak>");
    };
    // Each module reads first, so that each holds what it has seen.
    EXPECT_EQ(read(readA, "Firma"), "<brak>");
    EXPECT_EQ(read(readB, "Firma"), "<brak>");
    // Writes of the same length one right after another must not be missed.
    for (const char* v : {"aaaa", "bbbb", "cccc", "dddd"}) {
        ASSERT_EQ(writeA(key, "Firma", v), 1);
        EXPECT_EQ(read(readB, "Firma"), v);
        EXPECT_EQ(machineHive().readString(QString::fromUtf8(key), QStringLiteral("Firma")), QString::fromUtf8(v));
    }
    ASSERT_EQ(writeB(key, "Miasto", "Łódź"), 1);
    ASSERT_EQ(writeB(key, "Firma", "eeee"), 1);
    EXPECT_EQ(read(readA, "Miasto"), "Łódź");
    EXPECT_EQ(read(readA, "Firma"), "eeee");
    machineHive().writeString(QString::fromUtf8(key), QStringLiteral("Firma"), QStringLiteral("ffff"));
    EXPECT_EQ(read(readA, "Firma"), "ffff");
    EXPECT_EQ(read(readB, "Firma"), "ffff");
}

TEST_F(RegistryTest, ADamagedHiveIsToldOnceWhateverModuleReadsIt)
{
    using ReadFn = int (*)(const char*, const char*, char*, int);
    QLibrary a(QStringLiteral(Q7_REGMOD_A)), b(QStringLiteral(Q7_REGMOD_B));
    ASSERT_TRUE(a.load()) << a.errorString().toStdString();
    ASSERT_TRUE(b.load()) << b.errorString().toStdString();
    auto readA = reinterpret_cast<ReadFn>(a.resolve("regmodRead"));
    auto readB = reinterpret_cast<ReadFn>(b.resolve("regmodRead"));
    ASSERT_TRUE(readA && readB);
    writeFile("Windows Registry Editor Version 5.00\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Tarvio\\R7Iduvada]\r\n"
              "\"Firma\"=\"Budex\"\r\n"
              "\x01\x02zepsute\r\n");
    TraceLines trace;
    char buf[64];
    EXPECT_EQ(readA("Software\\Tarvio\\R7Iduvada", "Firma", buf, sizeof buf), 1);
    EXPECT_EQ(readB("Software\\Tarvio\\R7Iduvada", "Firma", buf, sizeof buf), 1);
    EXPECT_EQ(machineHive().readString(kProduct, QStringLiteral("Firma")), QStringLiteral("Budex"));
    EXPECT_EQ(trace.lines().size(), 1) << trace.lines().join(u'\n').toStdString();
}

// A write that fails is heard by the hook before the writer raises or answers false, with the
// reason; a failure after failures of the same file with no save between is marked repeated.
TEST_F(RegistryTest, FailedWritesReachTheHook)
{
    static QList<q7::WriteFailure> heard;
    heard.clear();
    const auto previous = q7::setWriteFailureHook([](const q7::WriteFailure& failure) {
        // The hook may read the hives (a box's event loop does).
        EXPECT_FALSE(userHive().valueExists(kProduct, QStringLiteral("nigdy")));
        heard << failure;
    });
    const auto files = [] {
        QStringList out;
        for (const q7::WriteFailure& f : heard)
            out << f.file;
        return out;
    };
    const auto repeats = [] {
        QList<bool> out;
        for (const q7::WriteFailure& f : heard)
            out << f.repeated;
        return out;
    };
    const QString file = m_dir + QStringLiteral("/user.reg");
    auto hive = userHive();
    hive.writeString(kProduct, QStringLiteral("Firma"), QStringLiteral("Budex"));
    EXPECT_TRUE(heard.isEmpty());

    // The writer's exception: whether it was told (by the hook), and its text.
    const auto raised = [](const std::function<void()>& write) -> std::pair<bool, QString> {
        try {
            write();
        } catch (const ERegistryException& e) {
            return {e.told(), e.message()};
        }
        ADD_FAILURE() << "the write must fail";
        return {};
    };
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir(m_dir).mkdir("user.reg"));
    const QString isFolder = QStringLiteral("Nie można zapisać ustawienia <x> w pliku <%1>: pod tą nazwą jest folder.").arg(file);
    EXPECT_EQ(raised([&] { hive.writeString(kProduct, QStringLiteral("x"), QStringLiteral("1")); }), std::make_pair(true, isFolder));
    // A later failure was told by the first one's box: told too.
    EXPECT_EQ(raised([&] { hive.writeInteger(kProduct, QStringLiteral("x"), 1); }), std::make_pair(true, isFolder));
    EXPECT_FALSE(hive.deleteKey(kProduct));
    EXPECT_EQ(files(), (QStringList{file, file, file}));
    EXPECT_EQ(repeats(), (QList<bool>{false, true, true}));
    ASSERT_FALSE(heard.isEmpty());
    EXPECT_EQ(heard[0].error, EISDIR);
    // In the words every write of a file is told with: the step, the file and the reason.
    EXPECT_EQ(heard[0].text, QStringLiteral("Nie można zastąpić pliku <%1> nowym: pod tą nazwą jest folder.").arg(file));
    // Refused names are no trouble of the file: nobody told, the name shown as it can be.
    EXPECT_EQ(raised([&] { hive.writeString(kProduct, QStringLiteral("a\nb"), QStringLiteral("1")); }),
              std::make_pair(false, QStringLiteral("Nie można zapisać ustawienia <a?b>: niedozwolona nazwa klucza lub wartości.")));
    EXPECT_EQ(heard.size(), 3);
    // Without a hook nobody told the user: the caller does, with the same text.
    q7::setWriteFailureHook(nullptr);
    EXPECT_EQ(raised([&] { hive.writeBinary(kProduct + QStringLiteral("\\Colors"), QString(), QByteArray(4, '\0')); }),
              std::make_pair(false, QStringLiteral("Nie można zapisać ustawienia <Colors> w pliku <%1>: pod tą nazwą jest folder.").arg(file)));
    q7::setWriteFailureHook([](const q7::WriteFailure& failure) { heard << failure; });
    EXPECT_EQ(heard.size(), 3);

    ASSERT_TRUE(QDir(m_dir).rmdir("user.reg"));
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir).constData(), 0555), 0);
    EXPECT_THROW(hive.writeString(kProduct, QStringLiteral("x"), QStringLiteral("1")), ERegistryException);
    ASSERT_EQ(heard.size(), 4);
    EXPECT_TRUE(heard[3].repeated);
    EXPECT_EQ(heard[3].error, EACCES);
    EXPECT_EQ(heard[3].text, QStringLiteral("Nie można utworzyć nowego pliku w folderze <%1>: brak uprawnień.").arg(m_dir));
    // The other hive's trouble is its own.
    EXPECT_THROW(machineHive().writeString(kProduct, QStringLiteral("x"), QStringLiteral("1")), ERegistryException);
    ASSERT_EQ(heard.size(), 5);
    EXPECT_EQ(heard[4].file, m_dir + QStringLiteral("/machine.reg"));
    EXPECT_FALSE(heard[4].repeated);
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir).constData(), 0755), 0);
    hive.writeString(kProduct, QStringLiteral("x"), QStringLiteral("1"));
    EXPECT_EQ(heard.size(), 5);
    // Once a save succeeded, the next failure is a first one again.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0444), 0);
    EXPECT_THROW(hive.writeString(kProduct, QStringLiteral("x"), QStringLiteral("2")), ERegistryException);
    ASSERT_EQ(heard.size(), 6);
    EXPECT_FALSE(heard[5].repeated);
    // Both files saved again: a later run of the test in this process starts afresh.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    hive.writeString(kProduct, QStringLiteral("x"), QStringLiteral("2"));
    machineHive().writeString(kProduct, QStringLiteral("x"), QStringLiteral("2"));
    EXPECT_EQ(heard.size(), 6);
    q7::setWriteFailureHook(previous);
}

// The names in the hive folder, hidden ones too: a failed save leaves nothing beside the hive.
QStringList folderNames(const QString& dir)
{
    QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// A hive of a few keys, as a day's work leaves it; the file's bytes.
QByteArray writeEarlierHive(q7::RegistryHive hive)
{
    hive.writeString(kProduct, QStringLiteral("Serwer"), QStringLiteral("biuro"));
    hive.writeString(kProduct, QStringLiteral("Haslo"), QStringLiteral("tajne"));
    for (int i = 0; i < 12; ++i)
        hive.writeString(kProduct + QStringLiteral("\\Closed Files"), QString::number(i),
                         QStringLiteral("/home/kosztorysant/kosztorysy/budowa-%1.q7x").arg(i));
    QFile f(hive.filePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A disk that takes no more (here a limit on the size of the process's files) used to leave
// the hive cut short or empty: the buffered bytes failed to reach the file as it was put in
// place, and the save went on. Every limit below the new file's size keeps the earlier hive as
// it was, for either hive; the save is refused and heard, and succeeds once there is room.
TEST_F(RegistryTest, ASaveThatDoesNotFitKeepsTheEarlierHive)
{
    static QList<q7::WriteFailure> heard;
    heard.clear();
    const auto previous = q7::setWriteFailureHook([](const q7::WriteFailure& failure) { heard << failure; });
    for (const q7::RegHive which : {q7::RegHive::Machine, q7::RegHive::User}) {
        q7::RegistryHive hive(which);
        SCOPED_TRACE(hive.filePath().toStdString());
        const QByteArray before = writeEarlierHive(hive);
        ASSERT_GT(before.size(), 600);
        const QStringList names = folderNames(m_dir);
        const QString longer = QStringLiteral("/home/kosztorysant/kosztorysy/nowa-budowa-z-dlugą-nazwą.q7x");
        const long long newSize = before.size() + longer.toUtf8().size()
                                  - hive.readString(kProduct + QStringLiteral("\\Closed Files"), QStringLiteral("0"))->toUtf8().size();
        // None, one byte, a part, all but the last byte of the new file.
        for (const long long limit : {0LL, 1LL, 300LL, newSize - 1}) {
            SCOPED_TRACE(limit);
            heard.clear();
            {
                q7test::FileSizeLimit small(limit);
                EXPECT_THROW(q7::RegistryHive(which).writeString(kProduct + QStringLiteral("\\Closed Files"),
                                                                 QStringLiteral("0"), longer),
                             ERegistryException);
            }
            EXPECT_EQ(QFileInfo(hive.filePath()).size(), before.size());
            EXPECT_EQ(fileBytes(QFileInfo(hive.filePath()).fileName()), before);
            EXPECT_EQ(folderNames(m_dir), names);
            ASSERT_EQ(heard.size(), 1);
            EXPECT_EQ(heard[0].error, EFBIG);
            EXPECT_EQ(heard[0].file, hive.filePath());
            EXPECT_EQ(heard[0].text, q7test::RefusedText(q7test::Refusal::RoomForPart, hive.filePath()));
            EXPECT_EQ(hive.readString(kProduct, QStringLiteral("Haslo")), QStringLiteral("tajne"));
        }
        hive.writeString(kProduct + QStringLiteral("\\Closed Files"), QStringLiteral("0"), longer);
        EXPECT_EQ(hive.readString(kProduct + QStringLiteral("\\Closed Files"), QStringLiteral("0")), longer);
        EXPECT_EQ(hive.readString(kProduct, QStringLiteral("Serwer")), QStringLiteral("biuro"));
        EXPECT_EQ(folderNames(m_dir), names);
    }
    q7::setWriteFailureHook(previous);
}

// A hive whose new file may not take the earlier one's name (the earlier file cannot be
// replaced, or its folder takes no new name): the earlier hive stays byte for byte with nothing
// beside it, the save is refused and heard with the reason, for either hive.
TEST_F(RegistryTest, ARenameThatFailsKeepsTheEarlierHive)
{
    static QList<q7::WriteFailure> heard;
    heard.clear();
    const auto previous = q7::setWriteFailureHook([](const q7::WriteFailure& failure) { heard << failure; });
    for (const q7::RegHive which : {q7::RegHive::Machine, q7::RegHive::User}) {
        q7::RegistryHive hive(which);
        SCOPED_TRACE(hive.filePath().toStdString());
        const QByteArray before = writeEarlierHive(hive);
        const QStringList names = folderNames(m_dir);
        heard.clear();
        {
            const q7test::RefusedPlace refused(hive.filePath());
            EXPECT_THROW(q7::RegistryHive(which).writeString(kProduct, QStringLiteral("Serwer"), QStringLiteral("inny")),
                         ERegistryException);
        }
        EXPECT_EQ(fileBytes(QFileInfo(hive.filePath()).fileName()), before);
        EXPECT_EQ(folderNames(m_dir), names);
        ASSERT_EQ(heard.size(), 1);
        EXPECT_TRUE(heard[0].error == EPERM || heard[0].error == EACCES) << heard[0].error;
        EXPECT_EQ(heard[0].text, q7test::RefusedText(q7test::Refusal::PlaceRefused, hive.filePath()));
        EXPECT_EQ(hive.readString(kProduct, QStringLiteral("Serwer")), QStringLiteral("biuro"));
        hive.writeString(kProduct, QStringLiteral("Serwer"), QStringLiteral("inny"));
        EXPECT_EQ(hive.readString(kProduct, QStringLiteral("Serwer")), QStringLiteral("inny"));
    }
    q7::setWriteFailureHook(previous);
}

// A small file system of the test's own (tmpfs), filled to the last byte; mounting needs root.
class FullDisk {
public:
    explicit FullDisk(const QString& path) : m_path(QFile::encodeName(path))
    {
        if (::mount("tmpfs", m_path.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0700,size=256k") != 0) {
            error = QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        mounted = true;
    }
    ~FullDisk()
    {
        if (mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
    }
    // Fills what is left with a file of its own; false when the disk still takes bytes.
    bool fill() const
    {
        QFile filler(QFile::decodeName(m_path) + QStringLiteral("/.filler"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        const QByteArray page(4096, '\1');
        while (filler.write(page) == page.size()) {
        }
        return filler.write("x", 1) != 1;
    }
    QString error;
    bool mounted = false;

private:
    QByteArray m_path;
};

// The home on a full disk: the earlier hive stays byte for byte, for either hive; without a
// hook the failure is told on the error output once, in Polish, and again only after a save
// of the file succeeded meanwhile.
TEST_F(RegistryTest, AFullDiskKeepsTheEarlierHiveAndIsToldOnce)
{
    FullDisk disk(m_dir);
    if (!disk.mounted)
        GTEST_SKIP() << "no file system of the test's own: mounting tmpfs needs root: " << disk.error.toStdString();
    const auto previous = q7::setWriteFailureHook(nullptr);
    const QByteArray machine = writeEarlierHive(machineHive());
    const QByteArray user = writeEarlierHive(userHive());
    ASSERT_TRUE(disk.fill());
    const QStringList names = folderNames(m_dir);
    TraceLines trace;
    for (int round = 0; round < 3; ++round)
        for (const q7::RegHive which : {q7::RegHive::Machine, q7::RegHive::User}) {
            SCOPED_TRACE(round);
            EXPECT_THROW(q7::RegistryHive(which).writeString(kProduct, QStringLiteral("Folder"), QStringLiteral("/home/k/kosztorysy")),
                         ERegistryException);
            EXPECT_FALSE(q7::RegistryHive(which).deleteKey(kProduct + QStringLiteral("\\Closed Files")));
        }
    EXPECT_EQ(fileBytes("machine.reg"), machine);
    EXPECT_EQ(fileBytes("user.reg"), user);
    EXPECT_EQ(folderNames(m_dir), names);
    EXPECT_EQ(machineHive().readString(kProduct, QStringLiteral("Serwer")), QStringLiteral("biuro"));
    EXPECT_EQ(userHive().subkeyNames(kProduct), QStringList{QStringLiteral("Closed Files")});
    ASSERT_EQ(trace.lines().size(), 2) << trace.lines().join(u'\n').toStdString();
    EXPECT_EQ(trace.lines()[0], QStringLiteral("Nie można zapisać pliku ustawień %1/machine.reg: brak miejsca na dysku; "
                                               "plik pozostał bez zmian, zmiany ustawień nie zostaną zachowane")
                                    .arg(m_dir));
    EXPECT_TRUE(trace.lines()[1].startsWith(QStringLiteral("Nie można zapisać pliku ustawień %1/user.reg: brak miejsca").arg(m_dir)));

    // Room again: the saves succeed; the next full disk is told anew.
    ASSERT_TRUE(QFile::remove(m_dir + QStringLiteral("/.filler")));
    userHive().writeString(kProduct, QStringLiteral("Folder"), QStringLiteral("/home/k/kosztorysy"));
    ASSERT_TRUE(disk.fill());
    EXPECT_THROW(userHive().writeString(kProduct, QStringLiteral("Folder"), QStringLiteral("/home/k/inne-kosztorysy")),
                 ERegistryException);
    EXPECT_THROW(machineHive().writeString(kProduct, QStringLiteral("Folder"), QStringLiteral("/home/k/inne-kosztorysy")),
                 ERegistryException);
    EXPECT_EQ(trace.lines().size(), 3) << trace.lines().join(u'\n').toStdString();
    EXPECT_EQ(userHive().readString(kProduct, QStringLiteral("Folder")), QStringLiteral("/home/k/kosztorysy"));
    ASSERT_TRUE(QFile::remove(m_dir + QStringLiteral("/.filler")));
    userHive().writeString(kProduct, QStringLiteral("Folder"), QStringLiteral("/home/k/inne-kosztorysy"));
    machineHive().writeString(kProduct, QStringLiteral("Folder"), QStringLiteral("/home/k/inne-kosztorysy"));
    EXPECT_EQ(trace.lines().size(), 3);
    q7::setWriteFailureHook(previous);
}

TEST(RegistryFolder, TheEnvironmentNamesTheFolder)
{
    const QByteArray saved = qgetenv("Q7_REGISTRY_DIR");
    qputenv("Q7_REGISTRY_DIR", "/some/where");
    EXPECT_EQ(machineHive().filePath(), QStringLiteral("/some/where/machine.reg"));
    EXPECT_EQ(userHive().filePath(), QStringLiteral("/some/where/user.reg"));
    qunsetenv("Q7_REGISTRY_DIR");
    EXPECT_TRUE(q7::RegistryHive::folder().endsWith(QStringLiteral("/Q7Ctrl")));
    qputenv("Q7_REGISTRY_DIR", saved);
}

}
