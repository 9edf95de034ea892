// How the Norma file is read: its encoding, and files that are broken or hostile.
#include "stxharness.h"

#include <QStringEncoder>

using namespace stxtest;
using normafix::Doc;
using normafix::E;

namespace {

const QString Polish = QStringLiteral("Zażółć gęślą jaźń ŻÓŁĆ");

Doc polishDoc()
{
    Doc d;
    d.inputs[1] = normafix::input(QStringLiteral("2"), 77, Polish, QStringLiteral("1911-01"), QStringLiteral("t"),
                                  QStringLiteral("1"));
    return d;
}

void expectPolishName(const Result& r, const char* what)
{
    ASSERT_TRUE(r.ok) << what << ": " << r.error.toStdString();
    EXPECT_EQ(at(kid(kid(r.root(), "TRMS"), "RMS", 1), "nazwa"), Polish) << what;
    EXPECT_TRUE(r.xml.contains(q7::toCp1250(Polish))) << what;
}

TEST(StxSource, EncodingFromTheDeclarationOrTheByteOrderMark)
{
    auto encoded = [](const char* name, const QString& text) {
        QStringEncoder enc(name);
        return QByteArray(enc(text));
    };
    const Doc d = polishDoc();
    expectPolishName(importBytes(q7::toCp1250(d.text(QStringLiteral("windows-1250")))), "windows-1250");
    expectPolishName(importBytes(q7::toCp1250(d.text(QStringLiteral("WINDOWS-1250")))), "upper case name");
    expectPolishName(importBytes(q7::toCp1250(d.text(QString()))), "no declaration");
    expectPolishName(importBytes(d.text(QStringLiteral("UTF-8")).toUtf8()), "utf-8");
    expectPolishName(importBytes(QByteArray("\xEF\xBB\xBF") + d.text(QString()).toUtf8()), "utf-8 mark");
    expectPolishName(importBytes(encoded("ISO-8859-2", d.text(QStringLiteral("ISO-8859-2")))), "iso-8859-2");
    QStringEncoder le(QStringConverter::Utf16LE, QStringEncoder::Flag::WriteBom);
    expectPolishName(importBytes(QByteArray(le(d.text(QStringLiteral("UTF-16"))))), "utf-16 mark");
    QStringEncoder be(QStringConverter::Utf16BE);
    expectPolishName(importBytes(QByteArray(be(d.text(QStringLiteral("UTF-16"))))), "utf-16 without mark");
}

TEST(StxSource, CharactersOutsideTheCodePageBecomeQuestionMarks)
{
    Doc d;
    d.inputs[1] = normafix::input(QStringLiteral("2"), 77, QStringLiteral("Stal €→✓"), QStringLiteral("1"),
                                  QStringLiteral("t"), QStringLiteral("1"));
    Result r = importBytes(d.text(QStringLiteral("UTF-8")).toUtf8());
    ASSERT_TRUE(r.ok) << r.error;
    // The euro sign is in Windows-1250; the arrow and the tick are not.
    EXPECT_EQ(at(kid(kid(r.root(), "TRMS"), "RMS", 1), "nazwa"), QStringLiteral("Stal €??"));
}

TEST(StxSource, UnknownEncodingIsRefused)
{
    const QString dir = testDir();
    Result r = importBytes(Doc().text(QStringLiteral("x-klingon")).toLatin1(), QStringLiteral("obcy.xml"));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, QStringLiteral("Nieobsługiwane kodowanie <x-klingon> pliku <") + dir
                           + QStringLiteral("/obcy.xml>"));
}

TEST(StxSource, BrokenFilesGiveAReason)
{
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const QByteArray good = q7::toCp1250(Doc().text());
    const Case cases[] = {
        {"empty", QByteArray()},
        {"cut short", good.left(good.size() / 2)},
        {"not xml", QByteArray("To nie jest plik XML")},
        {"binary", QByteArray("\x00\x01\x02\xFF\xFE\x00<\x00", 8)},
        {"mismatched tags", QByteArray("<?xml version=\"1.0\"?><A><B></A></B>")},
    };
    for (const Case& c : cases) {
        Result r = importBytes(c.bytes);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_TRUE(r.error.startsWith(QStringLiteral("Niepoprawny plik XML <"))) << c.what << ": " << r.error.toStdString();
        EXPECT_TRUE(r.error.contains(QStringLiteral("(wiersz "))) << c.what;
    }
}

TEST(StxSource, DeepNestingOutsideTheChaptersIsHarmless)
{
    // Two hundred thousand levels inside the header: nothing the conversion reads.
    QString text = Doc().text();
    QString deep;
    const int levels = 200000;
    deep.reserve(levels * 8);
    for (int i = 0; i < levels; ++i)
        deep += QLatin1String("<a>");
    for (int i = 0; i < levels; ++i)
        deep += QLatin1String("</a>");
    text.replace(QStringLiteral("<NAGLOWEK>"), QStringLiteral("<NAGLOWEK>") + deep);
    Result r = importBytes(q7::toCp1250(text));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(kids(kid(r.root(), "TRMS")).size(), 3u);
}

TEST(StxSource, EntitiesAreNotExpanded)
{
    QString text = Doc().text();
    const QString dtd = QStringLiteral(
        "<!DOCTYPE KOSZTORYS_NORMA [\n"
        "<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">\n"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
        "<!ENTITY file SYSTEM \"file:///etc/passwd\">\n"
        "]>\n");
    text.insert(text.indexOf(QStringLiteral("<KOSZTORYS_NORMA>")), dtd);
    text.replace(QStringLiteral("<Nazwa>robotnicy</Nazwa>"), QStringLiteral("<Nazwa>&c;&file;</Nazwa>"));
    Result r = importBytes(q7::toCp1250(text));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(at(kid(kid(r.root(), "TRMS"), "RMS", 0), "nazwa"), QStringLiteral("&c;&file;"));
}

TEST(StxSource, CharacterReferencesIncludingNul)
{
    Doc d;
    d.inputs[0] = normafix::input(QStringLiteral("1"), 82, QString(), QString(), QStringLiteral("r-g"),
                                  QStringLiteral("1"));
    d.inputs[0].children[0].raw(QStringLiteral("A&#0;B &#x142;&#243;d&#378;"));
    Result r = import(d);
    ASSERT_TRUE(r.ok) << r.error;
    // A reference to NUL is no character: it stays text, and nothing cuts the
    // zero-terminated answer short.
    EXPECT_TRUE(r.xml.endsWith("</KOSZTORYS>\r"));
    EXPECT_EQ(at(kid(kid(r.root(), "TRMS"), "RMS", 0), "nazwa"), QStringLiteral("A&#0;B łódź"));
}

TEST(StxSource, LongTextsAndManyInputs)
{
    Doc d;
    const QString longName(100000, u'ż');
    d.inputs[1] = normafix::input(QStringLiteral("2"), 77, longName, QStringLiteral("1"), QStringLiteral("t"),
                                  QStringLiteral("1"));
    for (int i = 10; i < 3010; ++i)
        d.inputs.push_back(normafix::input(QString::number(i), 77, QStringLiteral("m%1").arg(i), QStringLiteral("5"),
                                           QStringLiteral("kg"), QStringLiteral("1")));
    Result r = import(d);
    ASSERT_TRUE(r.ok) << r.error;
    const auto lines = kids(kid(r.root(), "TRMS"));
    ASSERT_EQ(lines.size(), 3003u);
    EXPECT_EQ(at(lines[1], "nazwa"), longName);
    EXPECT_EQ(at(lines.back(), "kod"), QStringLiteral("5-2999"));
}

}
