#include "Q7CUtil.h"

#include "Q7CConfig.h"
#include "Q7CPage.h"
#include "Q7CReg.h"
#include "testenv.h"

#include <q7/codec.h>
#include <q7/registry.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cmath>
#include <limits>

// Readable texts in failure messages.
static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

static void PrintTo(const QByteArray& b, std::ostream* os)
{
    *os << '[' << b.toHex(' ').toStdString() << ']';
}

namespace {

TEST(NumberFormats, FloatToWidth)
{
    struct Case { int width; double x; const char* text; };
    const Case cases[] = {
        {8, 12.5, "   12.50"},
        {8, 1, "    1.00"},
        {8, -3.25, "   -3.25"},
        {8, 123456.789, "123456.7"},
        {8, 1234567.5, "1234567."},
        {8, 99999999, "99999999"},
        {8, 0, "    0.00"},
        {8, -0.000001, "    0.00"},     // no sign on a value that shows as zero
        {8, 0.123456, " 0.12346"},
        {3, 1.5, "1.5"},
        {12, 2.25, "        2.25"},
        // Wider than the field: every integer digit stays, the fraction goes.
        {8, 123456789.5, "123456789"},
        {8, -123456789.5, "-123456789"},
        {8, -12345678.5, "-12345678"},
        {8, 99999999.999999, "100000000"},
        {0, 42.75, "42"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FloatToWidth(c.width, c.x), QString::fromLatin1(c.text)) << c.width << ", " << c.x;
}

TEST(NumberFormats, FormatPercent)
{
    struct Case { double x; const char* point; const char* comma; };
    const Case cases[] = {
        {12.5, "12.50%", "12,50%"},
        {0, "0.00%", "0,00%"},
        {-3.456, "-3.46%", "-3,46%"},
        {1234.5, "1234.50%", "1234,50%"},
        {0.005, "0.01%", "0,01%"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatPercent(c.x), QString::fromLatin1(c.point)) << c.x;
        EXPECT_EQ(FormatPercent(c.x, q7::polishFormat()), QString::fromLatin1(c.comma)) << c.x;
    }
}

TEST(CatalogueSymbols, TextBeforeDot)
{
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"KNR 2-02.V", "KNR 2-02"}, {"KNNR 5", "KNNR 5"}, {"a.b.c", "a"}, {".x", ""}, {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextBeforeDot(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}

TEST(CatalogueSymbols, ExpandKnrSymbol)
{
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"", ""},
        {"   ", ""},
        {"202", "KNNR202"},
        {" 7 ", "KNNR7"},
        {"2-02", "KNR2-02"},
        {"2-02A", "KNR2-02A"},     // the first "-" decides; nothing after it is checked
        {"12A", "12A"},
        {"1 2", "1 2"},
        {"KNR 2-02", "KNR 2-02"},
        {"-2", "-2"},
        {" 4-01 ", "KNR4-01"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpandKnrSymbol(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
    // Only the ASCII digits count as digits.
    EXPECT_EQ(ExpandKnrSymbol(QStringLiteral("٢٠٢")), QStringLiteral("٢٠٢"));
}

TEST(CatalogueSymbols, TrimStars)
{
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"  Cement portlandzki  ", "Cement portlandzki"},
        {"*Cement portlandzki", "Cement portlandzki"},
        {"** Piasek", "Piasek"},
        {"Beton B20 ** nieaktualny", "Beton B20"},
        {"***** BRAK NAKŁADU O TAKIM KODZIE *****", "BRAK NAKŁADU O TAKIM KODZIE"},
        {"Pręt 2*12 mm", "Pręt 2*12 mm"},       // a single star inside is part of the name
        {"Deska 25 mm*", "Deska 25 mm*"},
        {"*****", "*****"},                     // nothing but marks: kept rather than lost
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TrimStars(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(CatalogueSymbols, VariantLetters)
{
    struct Case { uint32_t mask; const char* letters; };
    const Case cases[] = {
        {0, ""}, {1, "A"}, {5, "AC"}, {1u << 25, "Z"}, {(1u << 26) - 1, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
        {0xFC000000u, ""},     // bits above Z name no variant
        {0x80000002u, "B"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VariantLetters(c.mask), QString::fromLatin1(c.letters)) << c.mask;
}

}

namespace {

// The settings object the print formats read their patterns from.
class PrintPatterns : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = FQ7CConfig;
        FQ7CConfig = &config;
    }
    void TearDown() override { FQ7CConfig = saved; }
    void setPattern(const char* caption, const QString& pattern)
    {
        const int index = config.IndexOf(QString::fromUtf8(caption));
        ASSERT_GE(index, 0) << caption;
        config.StoreValue(index, pattern);
    }

    TQ7CConfig config;
    TQ7CConfig* saved = nullptr;
};

TEST_F(PrintPatterns, RateAndPriceFollowTheirOwnSetting)
{
    setPattern("Wzorzec druku cen", QStringLiteral("#,##0.00"));
    setPattern("Wzorzec druku stawek", QStringLiteral("0.000"));
    EXPECT_EQ(FormatPrice(1234.5), QStringLiteral("1 234.50"));
    EXPECT_EQ(FormatRate(1234.5), QStringLiteral("1234.500"));
    EXPECT_EQ(FormatPrice(-0.125), QStringLiteral("-0.13"));
    // The Polish desktop separates thousands with a no-break space.
    EXPECT_EQ(FormatPrice(1234.5, q7::polishFormat()), QStringLiteral("1\u00A0234,50"));

    // The settings read back after a restart give the same patterns.
    TQ7CConfig reloaded;
    reloaded.LoadValues();
    FQ7CConfig = &reloaded;
    EXPECT_EQ(FormatPrice(2), QStringLiteral("2.00"));
    EXPECT_EQ(FormatRate(2), QStringLiteral("2.000"));
}

TEST_F(PrintPatterns, EmptyPatternGivesGeneralFormat)
{
    setPattern("Wzorzec druku cen", QString());
    setPattern("Wzorzec druku stawek", QString());
    EXPECT_EQ(FormatPrice(1234.5), QStringLiteral("1234.5"));
    EXPECT_EQ(FormatRate(0.1 + 0.2), QStringLiteral("0.3"));    // fifteen digits
    EXPECT_EQ(FormatPrice(7), QStringLiteral("7"));
}

// Amounts as the calculation makes them in doubles: sums of many rows, quantities times
// prices, single-precision percentages. Each is printed as the four-decimal amount it stands
// for, with an empty pattern as with a set one.
TEST_F(PrintPatterns, MoneyIsPrintedAsItsFourDecimalAmount)
{
    double hundredRows = 0;
    for (int i = 0; i < 1000; ++i)
        hundredRows += 0.01;
    const float kp = 65.3f;     // a rate as the charges hold it
    const float share = 0.3f;   // a quantity as a norm holds it
    const struct {
        const char* what;
        double value;
        const char* general;   // empty patterns
        const char* fixed;     // "#0.00" and "0.0000"
    } cases[] = {
        {"sum of rows", hundredRows, "10", "10.00"},
        {"percentage of a base", 100 * double(kp) / 100, "65.3", "65.30"},
        {"quantity times price", double(share) * 1435.37, "430.611", "430.61"},
        {"price of four decimals", 12.3456, "12.3456", "12.35"},
        {"below the fourth decimal", 1.23456, "1.2346", "1.23"},
        {"negative noise", -(100 * double(kp) / 100), "-65.3", "-65.30"},
        {"zero after noise", 0.1 + 0.2 - 0.3, "0", "0.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setPattern("Wzorzec druku cen", QString());
        setPattern("Wzorzec druku stawek", QString());
        EXPECT_EQ(FormatPrice(c.value), QString::fromLatin1(c.general));
        EXPECT_EQ(FormatRate(c.value), QString::fromLatin1(c.general));
        setPattern("Wzorzec druku cen", QStringLiteral("#0.00"));
        setPattern("Wzorzec druku stawek", QStringLiteral("0.0000"));
        EXPECT_EQ(FormatPrice(c.value), QString::fromLatin1(c.fixed));
        const QString rate = FormatRate(c.value);
        EXPECT_EQ(rate, q7::formatCurr(QStringLiteral("0.0000"), q7::Currency::fromDouble(c.value)));
        EXPECT_EQ(rate.size() - rate.indexOf(u'.') - 1, 4) << rate.toStdString();
    }
}

// The byte forms of the HTML export give the string forms' texts, over values that round at
// an exact half (x/64 at five decimals), negatives that show as zero, wide integers, and
// money beyond the fixed-point range; and over the kinds of pattern a price setting holds.
TEST_F(PrintPatterns, ByteFormsMatchTheStringForms)
{
    const double values[] = {0, -0.0, 1, -1, 0.5, -0.5, 2.5, 0.015625, -0.015625, 1.015625, 0.140625, 3.0 / 64,
                             123456789.015625, 0.1 + 0.2, 12.3456, 1.23456, -0.000004, 0.000005, 9.999995, -9.999995,
                             99999.999995, 1234567.5, 99999999, 123456789012.25, 999999999999999.0, 1e15, -1e15, 1e20,
                             922337203685477.0, 1e300, 0.125, 0.375, -2.675, 1e-7, 430.611, 65.3, -65.3};
    // FloatToWidth at the widths the export uses and at the edges.
    for (const double x : values) {
        for (const int width : {0, 3, 9, 11, 20}) {
            QByteArray bytes("<");
            AppendFloatToWidth(bytes, width, x);
            EXPECT_EQ(bytes, "<" + FloatToWidth(width, x).toLatin1()) << x << " in " << width;
        }
        for (const int decimals : {0, 2, 3, 5}) {
            QByteArray bytes;
            AppendFixed(bytes, x, 9, decimals);
            EXPECT_EQ(bytes, QString::number(x, 'f', decimals).rightJustified(9, u' ').toLatin1()) << x << " to "
                                                                                                  << decimals;
        }
    }
    // Random values of every magnitude, ties included by their 1/64 steps.
    uint64_t seed = 12345;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        const double scale = std::pow(10.0, int(seed >> 60) - 6);
        double x = (i % 2 ? double(int64_t(seed >> 20) % 100000) / 64 : double(int64_t(seed >> 11)) / double(1ULL << 53))
            * scale * (i % 3 ? 1 : -1);
        if (i % 4 == 0)   // close to a half in the fifth decimal, on either side
            x = (double(seed >> 44) + 0.5 + (double((seed >> 20) & 0xFFF) - 2048) * 1e-5) / 1e5;
        QByteArray bytes;
        AppendFloatToWidth(bytes, 11, x);
        ASSERT_EQ(bytes, FloatToWidth(11, x).toLatin1()) << x;
        bytes.clear();
        AppendFixed(bytes, x, 9, 3);
        ASSERT_EQ(bytes, QString::number(x, 'f', 3).rightJustified(9, u' ').toLatin1()) << x;
    }
    // Money: each pattern with each value, as FormatPrice gives it (literal and sectioned
    // patterns take the string form's own way).
    const QString patterns[] = {QString(), QStringLiteral("#0.00"), QStringLiteral("0.000"), QStringLiteral("#,##0.00"),
                                QStringLiteral("0.0000"), QStringLiteral("#"), QStringLiteral("#.##"),
                                QStringLiteral("000000.0#"), QStringLiteral(".00"), QStringLiteral("#,##0.00;(#,##0.00)"),
                                QStringLiteral("#0.00 \"zł\""), QStringLiteral("0.00E+00"), QStringLiteral("#0.00;;-")};
    for (const QString& pattern : patterns) {
        setPattern("Wzorzec druku cen", pattern);
        for (const double x : values) {
            QByteArray bytes;
            AppendMoney(bytes, PricePattern(), x);
            EXPECT_EQ(bytes, q7::toCp1250(FormatPrice(x))) << x << " by " << pattern.toStdString();
        }
        QByteArray polish;
        AppendMoney(polish, pattern, -1234567.125, q7::polishFormat());
        EXPECT_EQ(q7::fromCp1250(polish), FormatPrice(-1234567.125, q7::polishFormat())) << pattern.toStdString();
    }
}

// The input summaries' quantities in bytes give formatFloat's text by "#0.000" (and its one
// and two decimal kin): halves of the last place both ways, values just beside a half, ones
// that round up into a new integer digit, the limits of the byte form, and a sweep of
// quantities as rows make them.
TEST(HtmlBytes, PointPatternMatchesFormatFloat)
{
    const double values[] = {0, -0.0, 0.0004, 0.0005, 0.0015, 0.0025, 1.0005, 2.675, 0.1 + 0.2, 9.9995, 9.99949,
                             999.9996, 12.3456, 1234567.8905, 9999999999.9994, 1e10, 1e15, -0.0004, -1.5,
                             1.0 / 3, 2.0 / 3, 0.125, 0.375, 41.99951, 41.99949, 1e-9, 123456789.0125,
                             std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    for (const int decimals : {1, 2, 3}) {
        const QString pattern = QStringLiteral("#0.") + QString(decimals, u'0');
        for (const double x : values) {
            QByteArray bytes("<");
            AppendPointPattern(bytes, x, decimals);
            EXPECT_EQ(bytes, "<" + q7::toCp1250(q7::formatFloat(pattern, x))) << x << " by " << pattern.toStdString();
        }
        int written = 0;
        for (int i = 0; i < 40000; ++i) {
            // Quantities of rows: a norm times an amount, with the noise of the product.
            const double x = double(i % 997) * 0.013 * (1 + i / 997) + double(i) / 8000;
            char room[kFigureRoom];
            if (const char* end = WritePointPattern(room, x, decimals)) {
                ++written;
                ASSERT_EQ(QByteArray(room, end - room), q7::toCp1250(q7::formatFloat(pattern, x)))
                    << x << " by " << pattern.toStdString();
            }
        }
        // Every quantity but the exact halves (i / 8000 lands on one every eighth step) takes
        // the byte form's own way.
        EXPECT_GE(written, 34000) << pattern.toStdString();
    }
}

// Escaped text straight into a page's bytes: what encoding HtmlEscape's text gives, with the
// characters that need care before, inside and after a block of eight plain ones.
TEST(HtmlBytes, EscapedTextMatchesEscapeThenEncode)
{
    const QString plain = QStringLiteral("Beton B-20 (C16/20) w ścianach 12.5 m3 'x'");
    const QString odd[] = {QStringLiteral("&"), QStringLiteral("<"), QStringLiteral(">"), QStringLiteral("\""),
                           QStringLiteral("ł"), QStringLiteral("\u20AC"), QStringLiteral("\t"), QString(QChar(0x7F)),
                           QString(QChar(0x01)), QString(QChar(0xD800)), QString::fromUtf8("\xF0\x9F\x98\x80"),
                           QStringLiteral("\r\n"), QString(QChar(0x9F)), QString(QChar(0xFFFF)), QStringLiteral("~")};
    for (const QString& c : odd) {
        for (int at = 0; at <= 17; ++at) {
            const QString text = plain.left(at) + c + plain.mid(at);
            QByteArray bytes("head:");
            AppendHtmlEscaped(bytes, text);
            QByteArray expected("head:");
            q7::appendCp1250Refs(expected, HtmlEscape(text));
            EXPECT_EQ(bytes, expected) << text.toStdString();
        }
    }
    QByteArray none("x");
    AppendHtmlEscaped(none, QString());
    EXPECT_EQ(none, "x");
}

// Trace log: a temporary current folder and a controlled switch for each test.
class Trace : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedDir = QDir::currentPath();
        savedSwitch = TraceEnabled;
        dir = q7test::freshDir(QStringLiteral("trace"));
        ASSERT_TRUE(QDir::setCurrent(dir));
    }
    void TearDown() override
    {
        QDir::setCurrent(savedDir);
        TraceEnabled = savedSwitch;
        q7::machineHive().deleteValue(TQ7CReg::ProductKey(), QStringLiteral("TRACEOUT"));
    }
    QByteArray traceFile() const
    {
        QFile f(QDir(dir).filePath(QStringLiteral("Out.txt")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QString dir, savedDir;
    bool savedSwitch = false;
};

TEST_F(Trace, SwitchFromMachineBranch)
{
    q7::RegistryHive machine = q7::machineHive();
    machine.deleteKey(TQ7CReg::ProductKey());
    EXPECT_FALSE(ReadTraceSwitch());                 // no product key at all

    machine.writeString(TQ7CReg::ProductKey(), QStringLiteral("Q7CDATA"), QStringLiteral("/x"));
    EXPECT_FALSE(ReadTraceSwitch());                 // key without the value

    struct Case { int value; bool on; };
    for (Case c : {Case{1, true}, Case{0, false}, Case{-1, true}, Case{7, true}}) {
        machine.writeInteger(TQ7CReg::ProductKey(), QStringLiteral("TRACEOUT"), c.value);
        EXPECT_EQ(ReadTraceSwitch(), c.on) << c.value;
    }
    // Value names ignore letter case, as in the registry.
    machine.deleteValue(TQ7CReg::ProductKey(), QStringLiteral("TRACEOUT"));
    machine.writeInteger(TQ7CReg::ProductKey(), QStringLiteral("TraceOut"), 1);
    EXPECT_TRUE(ReadTraceSwitch());
    // A text value is not an integer switch.
    machine.deleteValue(TQ7CReg::ProductKey(), QStringLiteral("TRACEOUT"));
    machine.writeString(TQ7CReg::ProductKey(), QStringLiteral("TRACEOUT"), QStringLiteral("1"));
    EXPECT_FALSE(ReadTraceSwitch());
}

TEST_F(Trace, OffWritesNothing)
{
    TraceEnabled = false;
    TraceOut(QStringLiteral("nic"));
    EXPECT_FALSE(QFile::exists(QDir(dir).filePath(QStringLiteral("Out.txt"))));
}

TEST_F(Trace, LinesAppendedWithTimeAndCrLf)
{
    q7::machineHive().writeInteger(TQ7CReg::ProductKey(), QStringLiteral("TRACEOUT"), 1);
    TraceEnabled = ReadTraceSwitch();
    ASSERT_TRUE(TraceEnabled);

    TraceOut(QStringLiteral("Start"));
    TraceOut(QStringLiteral("Otwarcie pliku <Kosztorys żółty.q7x>"));
    TraceOut(QString());

    const QByteArray bytes = traceFile();
    const QList<QByteArray> lines = bytes.split('\n');
    ASSERT_EQ(lines.size(), 4) << bytes.toStdString();
    EXPECT_TRUE(lines[3].isEmpty());     // the file ends with a line end
    // The seconds appear twice: 14:03:27 is written "14:03:27.27".
    const QRegularExpression head(QStringLiteral("^([01]\\d|2[0-3]):[0-5]\\d:([0-5]\\d)\\.\\2 <- "));
    const QByteArray messages[] = {"Start", "Otwarcie pliku <Kosztorys \xBF\xF3\xB3ty.q7x>", ""};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(lines[i].endsWith('\r')) << i;
        const QByteArray line = lines[i].chopped(1);
        EXPECT_TRUE(head.match(QString::fromLatin1(line)).hasMatch()) << line.toStdString();
        EXPECT_EQ(line.mid(15), messages[i]) << i;     // Windows-1250 text after the time
    }
}

TEST_F(Trace, ExistingFileKeptAndUnfinishedLineClosed)
{
    {
        QFile f(QDir(dir).filePath(QStringLiteral("Out.txt")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("poprzedni wpis\r\nbez ko\xF1" "ca");
    }
    TraceEnabled = true;
    TraceOut(QStringLiteral("nowy"));
    const QByteArray bytes = traceFile();
    EXPECT_TRUE(bytes.startsWith("poprzedni wpis\r\nbez ko\xF1" "ca\r\n")) << bytes.toStdString();
    EXPECT_TRUE(bytes.endsWith(" <- nowy\r\n")) << bytes.toStdString();
    EXPECT_EQ(bytes.count('\n'), 3);
}

TEST_F(Trace, UnwritableTraceFileIsPassedOver)
{
    TraceEnabled = true;
    // A folder where the file should be: no user, not even root, can write it.
    ASSERT_TRUE(QDir(dir).mkdir(QStringLiteral("Out.txt")));
    EXPECT_NO_THROW(TraceOut(QStringLiteral("nie da się zapisać")));
    EXPECT_TRUE(QFileInfo(QDir(dir).filePath(QStringLiteral("Out.txt"))).isDir());

    // A read-only current folder.
    const QString ro = q7test::freshDir(QStringLiteral("trace-ro"));
    QFile::setPermissions(ro, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    ASSERT_TRUE(QDir::setCurrent(ro));
    EXPECT_NO_THROW(TraceOut(QStringLiteral("tylko do odczytu")));
    QFile::setPermissions(ro, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

}
