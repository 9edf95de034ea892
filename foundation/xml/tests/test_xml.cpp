#include <Q7CXml.h>

#include <q7/clipboard.h>
#include <q7/codec.h>
#include <q7/prompts.h>

#include "testenv.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QStringEncoder>
#include <QXmlStreamReader>

#include <functional>

#include <q7/numtext.h>

namespace {

std::string s(const QString& t)
{
    return t.toStdString();
}

// Everything a writer puts into a fresh buffer.
template <typename F>
QByteArray written(F write)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    SetXmlIndent(true, 2);
    write(buffer);
    return buffer.data();
}

// The same through an output device over the buffer.
template <typename F>
QByteArray writtenThroughOutput(F write)
{
    QBuffer target;
    target.open(QIODevice::WriteOnly);
    {
        TXmlOutput output(target);
        SetXmlIndent(true, 2);
        write(output);
    }
    return target.data();
}

pugi::xml_node load(const QByteArray& bytes)
{
    FQ7CXml().LoadFromXml(bytes);
    return FQ7CXml().DocumentElement();
}

}

TEST(XmlWrite, SixLineExampleByteForByte)
{
    const QByteArray bytes = written([](QIODevice& out) {
        XmlBeginTag(out, "A b=" + XmlQuotedAttr("x & y"));
        XmlTextElement(out, "C", "pierwszy wiersz\r\ndrugi wiersz");
        XmlEndTag(out, "A");
    });
    EXPECT_EQ(bytes,
              "<A b=\"x &amp; y\">\r"
              "  <C>\r"
              "    pierwszy wiersz\r"
              "    drugi wiersz\r"
              "  </C>\r"
              "</A>\r");
}

TEST(XmlWrite, HeaderAndPolishLettersAsWindows1250)
{
    const QByteArray bytes = written([](QIODevice& out) {
        WriteXmlHeader(out);
        XmlBeginTag(out, "KOSZTORYS symbol=" + XmlQuotedAttr("ąćęłńóśźż ĄĆĘŁŃÓŚŹŻ"));
        XmlEndTag(out, "KOSZTORYS");
    });
    EXPECT_EQ(bytes,
              "<?xml version=\"1.0\" encoding=\"Windows-1250\" standalone=\"yes\"?>\r"
              "<KOSZTORYS symbol=\""
              "\xB9\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF \xA5\xC6\xCA\xA3\xD1\xD3\x8C\x8F\xAF"
              "\">\r"
              "</KOSZTORYS>\r");
    // No line feed and no byte-order mark anywhere.
    EXPECT_FALSE(bytes.contains('\n'));
}

TEST(XmlWrite, LinesAreSplitTrimmedAndEmptyOnesLeftOut)
{
    struct Case {
        QString text;
        QByteArray expected;
    };
    const Case cases[] = {
        {"a\r\n\r\nb", "  a\r  b\r"},            // an empty middle line: two lines, not three
        {"a\rb\nc\r\nd", "  a\r  b\r  c\r  d\r"},
        {"  a \t\r\n   \r\n\x01 b", "  a\r  b\r"},
        {"", ""},
        {"   ", ""},
        {"\r\n", ""},
    };
    for (const Case& c : cases) {
        const QByteArray bytes = written([&](QIODevice& out) {
            XmlIndent = "  ";
            WriteXmlLines(out, c.text);
        });
        EXPECT_EQ(bytes, c.expected) << s(c.text);
    }
    EXPECT_EQ(written([](QIODevice& out) {
                  XmlIndent = "    ";
                  WriteTextLines(out, " a \n b ");
              }),
              "a\rb\r");
    EXPECT_EQ(written([](QIODevice& out) { WriteStreamStr(out, " a\n\"ż\" "); }), " a\n\"\xBF\" ");
}

TEST(XmlWrite, IndentFollowsNesting)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    SetXmlIndent(true, 3);
    XmlBeginTag(buffer, "A");
    EXPECT_EQ(XmlIndent, "   ");
    XmlBeginTag(buffer, "B");
    EXPECT_EQ(XmlIndent, "      ");
    XmlEndTag(buffer, "B");
    EXPECT_EQ(XmlIndent, "   ");
    XmlEndTag(buffer, "A");
    EXPECT_EQ(XmlIndent, "");
    EXPECT_EQ(buffer.data(), "<A>\r   <B>\r   </B>\r</A>\r");

    XmlIndent = "xx";
    SetXmlIndent(true, 2);
    EXPECT_EQ(XmlIndent, "");
    EXPECT_EQ(XmlIndentStep, 2);
    // An end tag too many does not leave a broken indent behind.
    XmlEndTag(buffer, "Z");
    EXPECT_EQ(XmlIndent, "");
}

TEST(XmlWrite, CDataKeepsEmptyLinesAndSplitsItsTerminator)
{
    struct Case {
        QString text;
        QByteArray expected;
    };
    const Case cases[] = {
        {"a\r\n\r\nb", "<![CDATA[a\r\rb\r]]>\r"},
        {" wiersz 1 \n  wiersz 2", "<![CDATA[wiersz 1\rwiersz 2\r]]>\r"},
        {"", ""},   // no section: nothing to read back but an empty text
        {"x < y && z", "<![CDATA[x < y && z\r]]>\r"},
        {"a]]>b", "<![CDATA[a]]]]><![CDATA[>b\r]]>\r"},
        {"]]>", "<![CDATA[]]]]><![CDATA[>\r]]>\r"},
        {"żółw", "<![CDATA[\xBF\xF3\xB3w\r]]>\r"},
    };
    for (const Case& c : cases) {
        const QByteArray bytes = written([&](QIODevice& out) {
            XmlIndent = "    ";   // a CDATA section is never indented
            WriteCData(out, c.text);
        });
        EXPECT_EQ(bytes, c.expected) << s(c.text);
    }
}

// A section written exactly keeps every line as it stands and a final break as an empty last
// line; the reader's value less the CR that ends the last line is the text, with CR LF breaks.
TEST(XmlWrite, AnExactSectionGivesItsTextBack)
{
    struct Case {
        QString text;
        QByteArray expected;
        QString back;   // as read again; empty: the text itself
    };
    const Case cases[] = {
        {"abcde", "<![CDATA[abcde\r]]>\r", {}},
        {"abcde\r\n", "<![CDATA[abcde\r\r]]>\r", {}},
        {"a\r\n\r\nb", "<![CDATA[a\r\rb\r]]>\r", {}},
        {"a\r\nb\r\n\r\n", "<![CDATA[a\rb\r\r\r]]>\r", {}},
        {" wiersz 1 \r\n  wiersz 2\t", "<![CDATA[ wiersz 1 \r  wiersz 2\t\r]]>\r", {}},
        {"\r\n", "<![CDATA[\r\r]]>\r", {}},
        {"   ", "<![CDATA[   \r]]>\r", {}},
        {"", "", {}},
        {"a\nb\n", "<![CDATA[a\rb\r\r]]>\r", "a\r\nb\r\n"},
        {"a\rb\r", "<![CDATA[a\rb\r\r]]>\r", "a\r\nb\r\n"},
        {"a\n\rb", "<![CDATA[a\r\rb\r]]>\r", "a\r\n\r\nb"},
        {"x ]]> y\r\n", "<![CDATA[x ]]]]><![CDATA[> y\r\r]]>\r", {}},
        {QString::fromUtf8("a\x01\r\n\x02"), "<![CDATA[a?\r?\r]]>\r", "a?\r\n?"},
        {QString::fromUtf8("ab\0\r\n\0", 6), "<![CDATA[ab\r\r]]>\r", "ab\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(s(c.text));
        const auto write = [&](QIODevice& out) { WriteCData(out, c.text, CDataLines::Exact); };
        const QByteArray bytes = written(write);
        EXPECT_EQ(bytes, c.expected);
        EXPECT_EQ(writtenThroughOutput(write), bytes);
        const QString back = c.back.isEmpty() ? c.text : c.back;
        if (bytes.isEmpty())
            continue;
        const pugi::xml_node root = load("<A>" + bytes + "</A>");
        const QString read = ExactCDataText(GetXmlNodeValue(root));
        EXPECT_EQ(read, back);
        // Written and read again, the same.
        const QByteArray again = written([&](QIODevice& out) { WriteCData(out, read, CDataLines::Exact); });
        EXPECT_EQ(again, bytes);
        EXPECT_EQ(ExactCDataText(GetXmlNodeValue(load("<A>" + again + "</A>"))), back);
    }
}

// A section written by the program before (each line trimmed and ended by CR) or by another
// program (no CR after the last line, lines ended by LF or CR LF) reads as the lines it holds.
TEST(XmlRead, ExactTextOfSectionsWrittenElsewhere)
{
    struct Case {
        QByteArray section;
        QString text;
    };
    const Case cases[] = {
        {"<![CDATA[2*3\r]]>", "2*3"},
        {"<![CDATA[2*3]]>", "2*3"},
        {"<![CDATA[a\rb\r]]>", "a\r\nb"},
        {"<![CDATA[a\r\nb\r\n]]>", "a\r\nb"},
        {"<![CDATA[a\nb]]>", "a\r\nb"},
        {"<![CDATA[a\r\r]]>", "a\r\n"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section.toStdString());
        EXPECT_EQ(ExactCDataText(GetXmlNodeValue(load("<A>" + c.section + "</A>"))), c.text);
    }
}

TEST(XmlWrite, TextsThroughAnOutputDeviceAreTheTextsWrittenDirectly)
{
    // Texts of one line go straight into an output device; the others take the long way.
    // Both come out as written to the target itself.
    const QString texts[] = {
        "", "   ", "a", " a ", "\ta b\t", "x < y && \"z\" 'q'", "żółw ∑ €", QString::fromUtf8("a\0b", 3), QString(1, QChar(0)),
        "a]]>b", "a\r\n\r\nb", "\n\r", "a\r", "wiersz 1\nwiersz 2 ", "\x01a\x02", QString(300, u'ą') + " &",
        "Zasypanie wykopów ziemią z ukopu z zagęszczeniem warstwami co 20 cm",
    };
    for (const QString& text : texts) {
        const auto write = [&](QIODevice& out) {
            XmlBeginTag(out, "E");
            XmlTextElement(out, "TYTUL", text);
            WriteCData(out, text);
            XmlEndTag(out, "E");
        };
        EXPECT_EQ(writtenThroughOutput(write), written(write)) << s(text);
    }
    const QByteArray title = written([](QIODevice& out) {
        QBuffer target;
        target.open(QIODevice::WriteOnly);
        {
            TXmlOutput output(target);
            XmlTextElement(output, "T", " x & <y> ");
            XmlTextElement(output, "T", " ");
            WriteCData(output, " a \r\n\r\n b\r\n");
        }
        out.write(target.data());
    });
    EXPECT_EQ(title, "<T>\r  x &amp; &lt;y&gt;\r</T>\r<T>\r</T>\r<![CDATA[a\r\rb\r]]>\r");
}

TEST(XmlWrite, StreamThatRefusesBytesRaises)
{
    QBuffer readOnly;
    readOnly.open(QIODevice::ReadOnly);
    EXPECT_THROW(WriteXmlLines(readOnly, "a"), EXmlWriteError);
    EXPECT_THROW(WriteCData(readOnly, "a"), EXmlWriteError);
    EXPECT_THROW(WriteStreamStr(readOnly, "a"), EXmlWriteError);
}

TEST(XmlWrite, ATagBuiltInPlaceIsTheTextXmlBeginTagWrites)
{
    // Values the quoting and the line splitting act on: entities, breaks raw or as
    // references, blanks and controls at the ends, letters of the code page and outside it,
    // and one long enough to leave the tag's own room.
    // A letter outside the code page, a pair of surrogates and a lone one.
    const char16_t outside[] = {0x0416, 0xD83D, 0xDE00, 0xD800, 0};
    const QString values[] = {
        "", "zwykły", "\"&'<>", " a b ", "\r\nx\r\n", "a\rb\nc", "\x01x\x1f", "\t", "żółw ĄĘ",
        QString::fromUtf16(outside), QString(300, u'&'), "]]>",
    };
    for (const QString& v : values) {
        for (bool breaks : {false, true}) {
            const QByteArray expected = written([&](QIODevice& out) {
                XmlIndent = "   ";
                XmlBeginTag(out, "T a=" + XmlQuotedAttr(v, breaks) + " n=\"-12\" p=\"" + v + "\" f=\"0.125\" c=\"1.5\"");
                XmlEndTag(out, "T");
            });
            const QByteArray built = written([&](QIODevice& out) {
                XmlIndent = "   ";
                TXmlTag("T").Quoted("a", v, breaks).Number("n", -12).Plain("p", v).Float("f", 0.125)
                    .Curr("c", q7::Currency::fromRaw(15000)).Begin(out);
                EXPECT_EQ(XmlIndent, "     ");
                XmlEndTag(out, "T");
            });
            EXPECT_EQ(built, expected) << s(v) << " " << breaks;
        }
    }
}

TEST(XmlWrite, EveryPlaceInALongValueIsQuotedAsXmlQuotedAttrQuotesIt)
{
    // Plain ASCII is taken several characters at a time: a character that is escaped, encoded
    // or breaks the line, at any place before, inside or after such a block, comes out as the
    // text writers quote it, and so does the ASCII around it.
    const char16_t pair[] = {0xD83D, 0xDE00, 0};
    const QString others[] = {"\"", "&", "'", "<", ">", "\r", "\n", "\t", "\x01", "\x1f", "ż", "Ж",
                              QString::fromUtf16(pair), QString(QChar(0xDC00)), "\x7f", "=", "?", "]"};
    for (const QString& o : others) {
        for (int length = 0; length <= 20; ++length) {
            for (int at = 0; at <= length; ++at) {
                QString v;
                for (int i = 0; i < length; ++i) {
                    if (i == at)
                        v += o;
                    v += QChar(char16_t(u'0' + (i * 7) % 75));   // digits, signs, letters
                }
                if (at == length)
                    v += o;
                for (bool breaks : {false, true}) {
                    const QByteArray expected = written([&](QIODevice& out) {
                        XmlBeginTag(out, "T a=" + XmlQuotedAttr(v, breaks) + " b=" + XmlQuotedAttr(v, breaks));
                    });
                    const QByteArray built = written([&](QIODevice& out) {
                        TXmlTag tag("T");
                        tag.Quoted("a", v, breaks);
                        tag.Repeat("b", tag.LastValue()).Begin(out);
                    });
                    ASSERT_EQ(built, expected) << length << " " << at << " " << s(o) << " " << breaks;
                }
            }
        }
    }
}

TEST(XmlWrite, ThroughAnOutputDeviceTheBytesAreThoseWrittenDirectly)
{
    // The writers add to an output device directly: names of any kind, an indent that is not
    // all blanks, and values of every sort come out as they do on the target itself.
    const auto write = [](QIODevice& out) {
        WriteXmlHeader(out);
        XmlBeginTag(out, "A");
        XmlBeginTag(out, "ŻÓŁW x=\"1\"");
        XmlBeginTag(out, "B\r\nC");
        XmlTextElement(out, "TYTUL", "Wykopy & \"rowy\"\r\n  drugi wiersz ");
        TXmlTag("N").Quoted("kod", u"12-3", true).Float("f", -0.0).Float("g", 1e-5).Curr("c", q7::Currency::fromRaw(-1))
            .Quoted("t", u"a\r\nb").Begin(out);
        XmlEndTag(out, "N");
        // Elements without content: at an indent of blanks, with a break in a value, and
        // (below) at an indent that is not all blanks.
        TXmlTag("E").Number("n", 1).Element(out);
        TXmlTag("E").Quoted("t", u"a\nb").Element(out);
        EXPECT_EQ(XmlIndent, "      ");
        WriteCData(out, "x\r\ny ]]> z");
        XmlEndTag(out, "B\r\nC");
        XmlIndent = "\t" + XmlIndent;
        XmlBeginTag(out, "D");
        XmlEndTag(out, "D");
        TXmlTag("F").Element(out);
        EXPECT_EQ(XmlIndent, "     ");
        XmlEndTag(out, "Ж\t");
        XmlEndTag(out, "A");
        XmlEndTag(out, "Z");   // one too many
    };
    const QByteArray direct = written(write);
    EXPECT_EQ(writtenThroughOutput(write), direct);
    // The lines the fast ways write, as the text ways write them.
    for (const char* line : {"\r      <N kod=\"12-3\" f=\"0\" g=\"1E-5\" c=\"-0.0001\" t=\"a\r      b\">\r      </N>\r",
                             "\r      <E n=\"1\">\r      </E>\r      <E t=\"a\r      b\">\r      </E>\r",
                             "\r    </B\r    C>\r", "\r\t    <D>\r     </D>\r     <F>\r     </F>\r   </?\t>\r </A>\r</Z>\r"})
        EXPECT_TRUE(direct.contains(line)) << line;
}

TEST(XmlWrite, AnOutputDeviceHandsOnEverythingInOrder)
{
    QBuffer target;
    target.open(QIODevice::WriteOnly);
    const QByteArray direct = written([](QIODevice& out) {
        for (int i = 0; i < 5000; ++i) {
            XmlBeginTag(out, "A n=\"" + QString::number(i) + "\"");
            out.write("x\r");   // a writer that writes to the device itself
            WriteCData(out, "c");
            XmlEndTag(out, "A");
        }
    });
    {
        TXmlOutput output(target);
        SetXmlIndent(true, 2);
        for (int i = 0; i < 5000; ++i) {
            TXmlTag("A").Number("n", i).Begin(output);
            output.write("x\r");
            WriteCData(output, "c");
            XmlEndTag(output, "A");
        }
        // Handed on in large pieces as it goes, the rest when flushed.
        EXPECT_GT(target.data().size(), 0);
        EXPECT_LT(target.data().size(), direct.size());
        output.Flush();
        EXPECT_EQ(target.data(), direct);
        WriteXmlLines(output, "reszta");
    }
    // What is left goes when the device goes.
    EXPECT_EQ(target.data(), direct + "reszta\r");
}

TEST(XmlWrite, AnOutputDeviceInFrontOfAByteBufferLeavesWhatAByteBufferWouldHold)
{
    const auto write = [](QIODevice& out, int from, int to) {
        for (int i = from; i < to; ++i) {
            TXmlTag("A").Number("n", i).Quoted("t", u"żółw & <b>").Element(out);
            out.write("x\r");
        }
    };
    const QByteArray direct = written([&](QIODevice& out) { write(out, 0, 8000); });
    // Appended to what the buffer held, in pieces as it goes; a copy of the bytes taken
    // meanwhile keeps what it had, and the buffer's position is at the end.
    QByteArray bytes("początek\r");
    QBuffer target(&bytes);
    target.open(QIODevice::WriteOnly | QIODevice::Append);
    QByteArray copy;
    {
        TXmlOutput output(target);
        SetXmlIndent(true, 2);
        write(output, 0, 4000);
        copy = target.data();   // between two pieces handed on
        write(output, 4000, 8000);
    }
    EXPECT_EQ(bytes, "początek\r" + direct);
    EXPECT_EQ(copy, QByteArray("początek\r" + direct).left(copy.size()));
    EXPECT_GT(copy.size(), 9);
    EXPECT_LT(copy.size(), bytes.size());
    EXPECT_EQ(target.pos(), bytes.size());
    // Written over the start of what a buffer holds, as its own writes would.
    QByteArray held("0123456789");
    QBuffer over(&held);
    over.open(QIODevice::WriteOnly);
    {
        TXmlOutput output(over);
        WriteTextLines(output, "ab");
    }
    EXPECT_EQ(held, "ab\r3456789");
    EXPECT_EQ(over.pos(), 3);
}

namespace {

// What in the bytes XML does not allow: a control character but TAB, LF and CR, raw or as a
// character reference.
std::string refusedByXml(const QByteArray& bytes)
{
    std::string found;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            found += "raw " + std::to_string(c) + "; ";
    }
    for (qsizetype at = 0; (at = bytes.indexOf("&#", at)) >= 0; at += 2) {
        const qsizetype end = bytes.indexOf(';', at);
        const QByteArray digits = bytes.mid(at + 2, end - at - 2);
        bool ok = false;
        const uint code = digits.startsWith('x') ? digits.mid(1).toUInt(&ok, 16) : digits.toUInt(&ok);
        if (ok && code < 0x20 && code != '\t' && code != '\n' && code != '\r')
            found += "reference " + digits.toStdString() + "; ";
    }
    return found;
}

}

// Control characters were written as they came, raw or (in attributes with their line breaks
// as references) as references: XML allows them in neither form, and other programs refused
// the files. Every writer now writes each as "?", once its line is trimmed as before; whatever
// else the text holds comes back.
TEST(XmlWrite, ControlCharactersXmlRefusesAreWrittenAsQuestionMarksByEveryWriter)
{
    const QString oneLine = QStringLiteral("\x02" "a\x01" "b\x1F" "c \"ż&<>\x1B");
    const QString twoLines = QStringLiteral("x\x7F\r\n\x01" "y\x02" "z");
    const struct {
        const char* name;
        QString value;
        std::function<void(QIODevice&, const QString&)> write;
        std::function<QString(const pugi::xml_node&)> read;
        QString expected;
    } cases[] = {
        {"element text", oneLine, [](QIODevice& out, const QString& v) { XmlTextElement(out, "T", v); },
         [](const pugi::xml_node& a) { return GetXmlNodeText(a.child("T")); }, QStringLiteral("a?b?c \"ż&<>")},
        {"element text of two lines", twoLines, [](QIODevice& out, const QString& v) { XmlTextElement(out, "T", v); },
         [](const pugi::xml_node& a) { return GetXmlNodeText(a.child("T")); }, QStringLiteral("x\x7F\ny?z")},
        {"lines", oneLine, [](QIODevice& out, const QString& v) { WriteXmlLines(out, XmlEscape(v)); },
         [](const pugi::xml_node& a) { return GetXmlNodeText(a); }, QStringLiteral("a?b?c \"ż&<>")},
        {"CDATA", twoLines, [](QIODevice& out, const QString& v) { WriteCData(out, v); },
         [](const pugi::xml_node& a) { return GetXmlNodeValue(a); }, QStringLiteral("x\x7F\ny?z\n")},
        {"attribute", oneLine, [](QIODevice& out, const QString& v) { TXmlTag("T").Quoted("a", v).Element(out); },
         [](const pugi::xml_node& a) { return GetXmlAttr(a.child("T"), "a"); }, QStringLiteral("a?b?c \"ż&<>")},
        {"attribute with breaks as references", oneLine,
         [](QIODevice& out, const QString& v) { TXmlTag("T").Quoted("a", v, true).Element(out); },
         [](const pugi::xml_node& a) { return GetXmlAttr(a.child("T"), "a"); }, QStringLiteral("?a?b?c \"ż&<>?")},
        {"quoted attribute with breaks as references", oneLine,
         [](QIODevice& out, const QString& v) {
             XmlBeginTag(out, "T a=" + XmlQuotedAttr(v, true));
             XmlEndTag(out, "T");
         },
         [](const pugi::xml_node& a) { return GetXmlAttr(a.child("T"), "a"); }, QStringLiteral("?a?b?c \"ż&<>?")},
        {"plain attribute", QStringLiteral("1\x01" "2"), [](QIODevice& out, const QString& v) { TXmlTag("T").Plain("a", v).Element(out); },
         [](const pugi::xml_node& a) { return GetXmlAttr(a.child("T"), "a"); }, QStringLiteral("1?2")},
    };
    for (const auto& c : cases) {
        for (const bool output : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (output ? ", through an output device" : ""));
            const auto document = [&](QIODevice& out) {
                WriteXmlHeader(out);
                XmlBeginTag(out, "A");
                c.write(out, c.value);
                XmlEndTag(out, "A");
            };
            const QByteArray bytes = output ? writtenThroughOutput(document) : written(document);
            EXPECT_EQ(refusedByXml(bytes), "") << bytes.toStdString();
            pugi::xml_document dom;
            EXPECT_TRUE(dom.load_buffer(bytes.constData(), size_t(bytes.size())));
            EXPECT_EQ(s(c.read(load(bytes))), s(c.expected));
            FQ7CXml().Detach();
        }
    }
    // A reference to one is no XML either: as an escaped value's, it is "?".
    EXPECT_EQ(XmlEscape(QStringLiteral("a\x01" "b\t"), true), "a?b&#9;");
}

namespace {

// The text of the element named name and its attribute a, as another reader than ours takes the
// bytes (Qt's, which decodes Windows-1250 and expands references itself).
std::pair<QString, QString> readElsewhere(const QByteArray& bytes, const QString& name)
{
    QXmlStreamReader reader(bytes);
    while (reader.readNextStartElement()) {
        if (reader.name() == name) {
            const QString attribute = reader.attributes().value(QStringLiteral("a")).toString();
            return {reader.readElementText(QXmlStreamReader::IncludeChildElements), attribute};
        }
        if (reader.name() != QStringLiteral("A"))
            reader.skipCurrentElement();
    }
    ADD_FAILURE() << "read elsewhere: " << s(reader.errorString());
    return {};
}

}

// Characters outside Windows-1250 ("m²", an emoji, other scripts) were written as "?" by every
// writer. Each is now its character reference, in a CDATA section between two sections, and
// comes back through the readers' decoder and through any other XML reader.
TEST(XmlWrite, CharactersOutsideTheCodePageAreReferencesThatEveryWriterWritesAndEveryReaderTakesBack)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    const QString oneLine = QStringLiteral("m² i m³ – Ściana ") + emoji + QStringLiteral(" Стена 壁 & <\"a\">");
    const QString twoLines = QStringLiteral("²a]]>b³\r\n") + emoji + QStringLiteral("]]>\r\n  Ж  ");
    const QString edges = QStringLiteral("³ ]]") + emoji + QStringLiteral(">x]") + emoji;
    const struct {
        const char* name;
        QString value;
        std::function<void(QIODevice&, const QString&)> write;
        // What our readers give and the text another reader gives (of the element or its a).
        std::function<QString(const pugi::xml_node&)> read;
        QString expected;
        QString elsewhere;
    } cases[] = {
        {"element text", oneLine, [](QIODevice& out, const QString& v) { XmlTextElement(out, "T", v); },
         [](const pugi::xml_node& a) { return GetXmlNodeText(a.child("T")); }, oneLine, oneLine},
        {"element text of lines", twoLines, [](QIODevice& out, const QString& v) { XmlTextElement(out, "T", v); },
         [](const pugi::xml_node& a) { return GetXmlNodeText(a.child("T")); },
         QStringLiteral("²a]]>b³\n") + emoji + QStringLiteral("]]>\nЖ"), {}},
        {"lines", oneLine,
         [](QIODevice& out, const QString& v) {
             XmlBeginTag(out, "T");
             WriteXmlLines(out, XmlEscape(v));
             XmlEndTag(out, "T");
         },
         [](const pugi::xml_node& a) { return GetXmlNodeText(a.child("T")); }, oneLine, oneLine},
        {"CDATA", twoLines,
         [](QIODevice& out, const QString& v) {
             XmlBeginTag(out, "T");
             WriteCData(out, v);
             XmlEndTag(out, "T");
         },
         [](const pugi::xml_node& a) { return GetXmlNodeValue(a.child("T")); },
         QStringLiteral("²a]]>b³\n") + emoji + QStringLiteral("]]>\nЖ\n"), {}},
        {"exact CDATA at its ends", edges,
         [](QIODevice& out, const QString& v) {
             XmlBeginTag(out, "T");
             WriteCData(out, v, CDataLines::Exact);
             XmlEndTag(out, "T");
         },
         [](const pugi::xml_node& a) { return ExactCDataText(GetXmlInnerValue(a.child("T"))); }, edges, edges + u'\n'},
        {"attribute", oneLine, [](QIODevice& out, const QString& v) { TXmlTag("T").Quoted("a", v).Element(out); },
         [](const pugi::xml_node& a) { return GetXmlAttr(a.child("T"), "a"); }, oneLine, oneLine},
        {"attribute with breaks as references", twoLines,
         [](QIODevice& out, const QString& v) { TXmlTag("T").Quoted("a", v, true).Element(out); },
         [](const pugi::xml_node& a) { return TXmlAttrs(a.child("T")).Text("a"); }, twoLines.trimmed(), twoLines.trimmed()},
        {"quoted attribute", oneLine,
         [](QIODevice& out, const QString& v) {
             XmlBeginTag(out, "T a=" + XmlQuotedAttr(v, true));
             XmlEndTag(out, "T");
         },
         [](const pugi::xml_node& a) { return GetXmlAttr(a.child("T"), "a"); }, oneLine, oneLine},
        {"plain attribute", QStringLiteral("12 m²"),
         [](QIODevice& out, const QString& v) { TXmlTag("T").Plain("a", v).Element(out); },
         [](const pugi::xml_node& a) { return GetXmlAttr(a.child("T"), "a"); }, QStringLiteral("12 m²"), QStringLiteral("12 m²")},
        {"text as it is", QStringLiteral("Ж²"),
         [](QIODevice& out, const QString& v) {
             WriteStreamStr(out, "<T>" + v + "</T>\r");
         },
         [](const pugi::xml_node& a) { return GetXmlNodeText(a.child("T")); }, QStringLiteral("Ж²"), QStringLiteral("Ж²")},
    };
    for (const auto& c : cases) {
        for (const bool output : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (output ? ", through an output device" : ""));
            const auto document = [&](QIODevice& out) {
                WriteXmlHeader(out);
                XmlBeginTag(out, "A");
                c.write(out, c.value);
                XmlEndTag(out, "A");
            };
            const QByteArray bytes = output ? writtenThroughOutput(document) : written(document);
            // Nothing after the declaration is a "?".
            EXPECT_FALSE(bytes.mid(bytes.indexOf("?>") + 2).contains('?')) << bytes.toStdString();
            EXPECT_EQ(s(c.read(load(bytes))), s(c.expected)) << bytes.toStdString();
            FQ7CXml().Detach();
            const auto [text, attribute] = readElsewhere(bytes, QStringLiteral("T"));
            if (!c.elsewhere.isNull())
                EXPECT_EQ(s((attribute.isEmpty() ? text : attribute).trimmed()), s(c.elsewhere.trimmed()));
        }
    }
}

TEST(XmlWrite, AnOutputDeviceWhoseTargetRefusesEndsTheWriting)
{
    QBuffer readOnly;
    readOnly.open(QIODevice::ReadOnly);
    TXmlOutput output(readOnly);
    // Nothing reaches the target before a flush or a full piece: the refusal comes then.
    WriteXmlLines(output, "a");
    EXPECT_THROW(output.Flush(), EXmlWriteError);
    EXPECT_THROW(
        {
            for (int i = 0; i < 100000; ++i)
                WriteXmlLines(output, "wiersz");
        },
        EXmlWriteError);
    EXPECT_EQ(output.write("x"), -1);
}

TEST(XmlEscaping, EntitiesQuotingAndLineBreaks)
{
    EXPECT_EQ(XmlEscape("zwykły tekst 12.5"), "zwykły tekst 12.5");
    EXPECT_EQ(XmlEscape("\"&'<>"), "&quot;&amp;&apos;&lt;&gt;");
    EXPECT_EQ(XmlEscape("a\r\n\tb\x01"), "a\r\n\tb\x01");
    EXPECT_EQ(XmlEscape("a\r\n\tb", true), "a&#13;&#10;&#9;b");
    EXPECT_EQ(XmlQuotedAttr(" a\"b "), "\"a&quot;b\"");
    EXPECT_EQ(XmlQuotedAttr(""), "\"\"");
    EXPECT_EQ(XmlQuotedAttr("\r\nx\r\n", true), "\"&#13;&#10;x&#13;&#10;\"");
}

TEST(XmlEscaping, NormalizeLineEnds)
{
    struct Case {
        QString text, expected;
    };
    const Case cases[] = {
        {"a\nb\nc", "a\r\nb\r\nc"},
        {"a\rb", "a\r\nb"},
        {"a\r\nb", "a\r\nb"},
        {"a\n\rb", "a\r\nb"},          // LF CR is one line end too
        {"a\n\nb", "a\r\n\r\nb"},
        {"a\r\n\r\nb", "a\r\n\r\nb"},
        {"a\r\n\rb", "a\r\n\r\nb"},
        {"\n", "\r\n"},
        {"", ""},
        {"bez końca wiersza", "bez końca wiersza"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NormalizeLineEnds(c.text), c.expected) << s(c.text);
}

TEST(XmlRead, AttributeReaders)
{
    const pugi::xml_node e = load("<E i1=\"12\" i2=\"12a\" i3=\" 7\" i4=\"-3\""
                                  " b1=\"true\" b2=\"1\" b3=\"-1\" b4=\"tak\" b5=\"0\" b6=\"False\""
                                  " b7=\"TRUE\" b8=\"0.5\" b9=\"\""
                                  " f1=\"1.5\" f2=\"1,5\" f3=\"1E-5\" f4=\"x\" f5=\"-0.25\"/>");
    ASSERT_TRUE(e);
    const std::pair<const char*, int> ints[] = {{"i1", 12}, {"i2", 0}, {"i3", 7}, {"i4", -3}, {"brak", 0}};
    for (auto [name, v] : ints)
        EXPECT_EQ(GetXmlAttrInt(e, name), v) << name;
    const std::pair<const char*, bool> bools[] = {{"b1", true}, {"b2", true},  {"b3", true},
                                                  {"b4", false}, {"b5", false}, {"b6", false},
                                                  {"b7", true},  {"b8", true},  {"b9", false},
                                                  {"brak", false}};
    for (auto [name, v] : bools)
        EXPECT_EQ(GetXmlAttrBool(e, name), v) << name;
    const std::pair<const char*, double> floats[] = {{"f1", 1.5}, {"f2", 0}, {"f3", 1e-5},
                                                     {"f4", 0},   {"f5", -0.25}, {"brak", 0}};
    for (auto [name, v] : floats)
        EXPECT_DOUBLE_EQ(GetXmlAttrFloat(e, name), v) << name;
    EXPECT_EQ(GetXmlAttr(e, "I1"), "");   // names are case-sensitive
    EXPECT_EQ(GetXmlAttr(pugi::xml_node(), "i1"), "");
}

TEST(XmlRead, AttributesReadByNameInAnyOrderAsTheSingleReaders)
{
    // Plain numbers (read without a text) and others, among them the edges of rounding money.
    const pugi::xml_node e = load("<E a=\"1\" b=\"&#50;2\" c=\"x&amp;y\" d=\"1.5\" a=\"9\" f=\" 7\""
                                  " g=\"&#x31;.25\" h=\"\" z=\"" + QByteArray(100, '7') + "\""
                                  " p1=\"12.34565\" p2=\"-0.00005\" p3=\"123456789012345.5\" p4=\"1.\" p5=\".5\""
                                  " p6=\"-0\" p7=\"0.1234449\" p8=\"-\" p9=\"2147483647\" p10=\"-2147483648\""
                                  " p11=\"0x1F\" p12=\"1e3\" p13=\"99999999999999.99995\" p14=\"0.1000000000000000055511\"/>");
    ASSERT_TRUE(e);
    const char* names[] = {"a", "b", "c", "d", "f", "g", "h", "z", "brak", "p1", "p2", "p3", "p4",
                           "p5", "p6", "p7", "p8", "p9", "p10", "p11", "p12", "p13", "p14"};
    // In the element's order, backwards, and mixed: always the first attribute of the name.
    std::vector<int> inOrder, backwards, mixed;
    for (int i = 0; i < int(std::size(names)); ++i) {
        inOrder.push_back(i);
        backwards.insert(backwards.begin(), i);
        mixed.push_back((i * 7) % int(std::size(names)));
    }
    const std::vector<std::vector<int>> orders = {inOrder, backwards, mixed};
    for (const std::vector<int>& order : orders) {
        TXmlAttrs attrs(e);
        for (int i : order) {
            const char* name = names[i];
            const char* raw = attrs.Raw(name);
            EXPECT_EQ(raw == nullptr, !e.attribute(name)) << name;
            EXPECT_EQ(TXmlAttrs::TextOf(raw), GetXmlAttr(e, name)) << name;
            EXPECT_EQ(TXmlAttrs::IntDefOf(raw, -5), q7::strToIntDef(GetXmlAttr(e, name), -5)) << name;
            int iv = 0, ev = 0;
            EXPECT_EQ(TXmlAttrs::TryIntOf(raw, iv), q7::tryStrToInt(GetXmlAttr(e, name), ev)) << name;
            EXPECT_EQ(iv, ev) << name;
            double fv = 0, fe = 0;
            EXPECT_EQ(TXmlAttrs::TryFloatOf(raw, fv), q7::tryStrToFloat(GetXmlAttr(e, name), fe)) << name;
            EXPECT_EQ(fv, fe) << name;
            q7::Currency cv, ce;
            EXPECT_EQ(TXmlAttrs::TryCurrOf(raw, cv), q7::tryStrToCurr(GetXmlAttr(e, name), ce)) << name;
            EXPECT_EQ(cv, ce) << name;
        }
    }
    EXPECT_EQ(TXmlAttrs(e).Text("a"), "1");
    EXPECT_EQ(TXmlAttrs(e).IntDef("b", 0), 22);
    EXPECT_EQ(TXmlAttrs::FirstCharOf(TXmlAttrs(e).Raw("c"), u'-'), u'x');
    EXPECT_EQ(TXmlAttrs::FirstCharOf(TXmlAttrs(e).Raw("h"), u'-'), u'-');
    EXPECT_EQ(TXmlAttrs::FirstCharOf(nullptr, u'-'), u'-');
}

TEST(XmlRead, AnIntegerOutOfItsRangeIsRefusedOtherTextIsZero)
{
    const QByteArray digits(100000, '9');
    const pugi::xml_node e = load("<NARZUTY a=\"255\" b=\"0\" c=\"abc\" d=\"\" e=\"256\" f=\"-1\" g=\""
                                  + digits + "\" h=\"+\" i=\"-12x\" j=\" 7 \" k=\" +7\"/>");
    ASSERT_TRUE(e);
    // " 7 " is no integer for the reader (a trailing blank): 0, as GetXmlAttrInt gives.
    const std::pair<const char*, int> read[] = {{"a", 255}, {"b", 0}, {"c", 0}, {"d", 0}, {"h", 0},
                                                {"i", 0},   {"j", 0}, {"k", 7}, {"brak", 0}};
    for (auto [name, v] : read)
        EXPECT_EQ(GetXmlAttrIntInRange(e, name, 0, 255), v) << name;
    const std::pair<const char*, const char*> refused[] = {
        {"e", "Niepoprawne e <256> w węźle <NARZUTY>"},
        {"f", "Niepoprawne f <-1> w węźle <NARZUTY>"},
        {"g", "Niepoprawne g <99999999999999999999999999999999…> w węźle <NARZUTY>"},
    };
    for (auto [name, message] : refused) {
        try {
            GetXmlAttrIntInRange(e, name, 0, 255);
            ADD_FAILURE() << name;
        } catch (const q7::Exception& x) {
            EXPECT_EQ(x.message(), QString::fromUtf8(message));
        }
    }
    EXPECT_EQ(ShortValue(QString(32, u'x')), QString(32, u'x'));
}

TEST(XmlRead, ValuesAreDecodedFromWindows1250WithReferences)
{
    const pugi::xml_node e = load("<E a=\"\xB3\xF3\x64\xBE &amp; &#1046;&#x104;&lt;&#13;&#10;\">"
                                  "&lt;tytu\xB3&gt; &amp;amp; &#261;</E>");
    EXPECT_EQ(GetXmlAttr(e, "a"), QString::fromUtf16(u"łódľ & ЖĄ<\r\n"));
    EXPECT_EQ(GetXmlNodeText(e), "<tytuł> &amp; ą");
}

TEST(XmlRead, NodeTextOfOnePieceAsOfSeveral)
{
    const std::pair<QByteArray, QString> cases[] = {
        {"\r      Wykopy &amp; nasypy\r    ", "Wykopy & nasypy"},
        {"a", "a"},
        {"\r\t \r", ""},
        {" x \t\r  y  \r z", "x\ny\nz"},
        {"&#32;a&#9;", "a"},
        {"\r" + QByteArray(300, 'w') + "\r", QString(300, u'w')},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(GetXmlNodeText(load("<T>" + text + "</T>")), expected) << text.toStdString();
        // In two pieces: the same text.
        EXPECT_EQ(GetXmlNodeText(load("<T>" + text + "<![CDATA[]]></T>")), expected) << text.toStdString();
    }
}

TEST(XmlRead, NodeTextAndValue)
{
    const pugi::xml_node root = load("<R>"
                                     "<T>\r  tekst  \r</T>"
                                     "<P/>"
                                     "<Q><X>w</X></Q>"
                                     "<C><![CDATA[a &amp; <b>\r\r]]></C>"
                                     "<M>\r    wiersz 1\r    wiersz 2\r  </M>"
                                     "</R>");
    EXPECT_EQ(GetXmlNodeText(root.child("T")), "tekst");
    EXPECT_EQ(GetXmlNodeValue(root.child("T")), "\n  tekst  \n");
    EXPECT_EQ(GetXmlNodeText(root.child("P")), "");       // no child
    EXPECT_EQ(GetXmlNodeText(root.child("brak")), "");    // no node
    EXPECT_EQ(GetXmlNodeText(root.child("Q")), "");       // the first child is an element
    // CDATA is taken as it stands: no entity expansion, line ends as LF.
    EXPECT_EQ(GetXmlNodeValue(root.child("C")), "a &amp; <b>\n\n");
    // The writer's indentation before each line of a text is taken off again.
    EXPECT_EQ(GetXmlNodeText(root.child("M")), "wiersz 1\nwiersz 2");
    EXPECT_EQ(XmlNodeName(root.child("M")), "M");
}

TEST(XmlRead, ElementsByTagNameInDocumentOrder)
{
    const pugi::xml_node root = load("<A><K id=\"1\"/><B><K id=\"2\"><K id=\"3\"/></K></B><K id=\"4\"/></A>");
    std::vector<int> ids;
    for (const pugi::xml_node& k : XmlElementsByTagName(root, "K"))
        ids.push_back(GetXmlAttrInt(k, "id"));
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(XmlElementsByTagName(root, "k").empty());
    EXPECT_EQ(XmlElementsByTagName(FQ7CXml().XMLDocument, "A").size(), 1u);
}

// Given the parsed bytes, the search of a document finds what the walk finds, from a
// file parsed in place as from bytes parsed in a copy.
TEST(XmlRead, ElementsByTagNameWithTheBytesFindsWhatTheWalkFinds)
{
    struct Case { const char* xml; size_t found; };
    const Case cases[] = {
        {"<K a=\"1\"><B><C/></B></K>", 1},
        {"<K/>", 1},
        {"<K><B><K/></B></K>", 2},                          // nested, after an element
        {"<K>tekst<K/>tekst</K>", 2},                       // nested, after a text
        {"<K><T>KOSZTORYS K</T></K>", 1},                   // the name in a text
        {"<!-- <K> --><K/>", 1},                            // the name in a comment
        {"<A><K/></A>", 1},                                 // not the document element
        {"<A><K/><K></K></A>", 2},
        {"<KK><K/></KK>", 1},
        {"<K><![CDATA[<K>]]><K/></K>", 2},
        {"<K><K_S w=\"K\">K</K_S><X>K</X><X>K</X></K>", 1},   // the name within others' names and texts
        {"<K>\r\n  <T>x</T><K\r\n/></K>", 2},
    };
    const QString dir = q7test::freshDir("xmlnames");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        FQ7CXml().LoadFromXml(QByteArray(c.xml));
        const std::vector<pugi::xml_node> walked = XmlElementsByTagName(FQ7CXml().XMLDocument, "K");
        EXPECT_EQ(walked.size(), c.found);
        EXPECT_EQ(XmlElementsByTagName(FQ7CXml().XMLDocument, "K", FQ7CXml().Text()), walked);

        const QString path = dir + "/k.xml";
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.xml);
        f.close();
        FQ7CXml().LoadFromFile(path);
        EXPECT_EQ(XmlElementsByTagName(FQ7CXml().XMLDocument, "K", FQ7CXml().Text()).size(), c.found);
        FQ7CXml().Detach();
        EXPECT_TRUE(FQ7CXml().Text().isEmpty());
    }
}

TEST(XmlLoad, ErrorsCarryCodeReasonAndPlace)
{
    struct Case {
        QByteArray bytes;
        int code;
        int line;
    };
    const Case cases[] = {
        {"<A>\r<B>\r</A>", pugi::status_end_element_mismatch, 3},
        {"<A b=\"1>\n</A>", pugi::status_bad_attribute, 1},
        {"", pugi::status_no_document_element, 1},
        {"<?xml version=\"1.0\"?>\r\n", pugi::status_no_document_element, 2},
        {"<A><![CDATA[x</A>", pugi::status_bad_cdata, 1},
    };
    for (const Case& c : cases) {
        try {
            FQ7CXml().LoadFromXml(c.bytes);
            ADD_FAILURE() << c.bytes.toStdString() << ": no error";
        } catch (const EXmlError& e) {
            EXPECT_EQ(e.Code, c.code) << c.bytes.toStdString();
            EXPECT_EQ(e.Line, c.line) << c.bytes.toStdString();
            EXPECT_GE(e.Offset, 0);
            EXPECT_FALSE(e.Reason.isEmpty());
            EXPECT_TRUE(e.message().startsWith("Niepoprawny dokument XML: " + e.Reason)) << s(e.message());
        }
        EXPECT_FALSE(FQ7CXml().Active());
    }
}

TEST(XmlLoad, Files)
{
    const QString dir = q7test::freshDir("xmlload");
    try {
        FQ7CXml().LoadFromFile(dir + "/brak.q7x");
        ADD_FAILURE() << "missing file loaded";
    } catch (const EXmlError& e) {
        EXPECT_EQ(e.Code, XmlErrFileNotFound);
        EXPECT_EQ(e.message(), "Nie odnaleziono pliku <" + dir + "/brak.q7x>");
    }

    // The place of a fault counts the lines of the file, also after names and values that end
    // at line breaks (the parse writes into the bytes it reads).
    struct Broken { const char* name; const char* bytes; int line; };
    const Broken broken[] = {
        {"zły.q7x", "<?xml version=\"1.0\" encoding=\"Windows-1250\"?>\r<KOSZTORYS>\r  <TYTUL>\r</KOSZTORYS>\r", 4},
        {"dalej.q7x", "<KOSZTORYS\n symbol=\"A\"\n>\r\n<TYTUL\n>x\r\n</TYTUL\n>\n<NAK\n/>\n</FLAGI>\n", 10},
    };
    for (const Broken& b : broken) {
        SCOPED_TRACE(b.name);
        const QString bad = dir + u'/' + QString::fromUtf8(b.name);
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(b.bytes);
        f.close();
        try {
            FQ7CXml().LoadFromFile(bad);
            ADD_FAILURE() << "broken file loaded";
        } catch (const EXmlError& e) {
            EXPECT_EQ(e.Code, pugi::status_end_element_mismatch);
            EXPECT_EQ(e.Line, b.line);
            EXPECT_TRUE(e.message().startsWith("Niepoprawny plik XML <" + bad + ">: ")) << s(e.message());
        }
    }
    EXPECT_FALSE(FQ7CXml().Active());

    const QString good = dir + "/dobry.q7x";
    QFile g(good);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write("<KOSZTORYS symbol=\"\xA3\xF3\x64\x9F\"/>");
    g.close();
    FQ7CXml().LoadFromFile(good);
    EXPECT_TRUE(FQ7CXml().Active());
    EXPECT_EQ(GetXmlAttr(FQ7CXml().DocumentElement(), "symbol"), "Łódź");
    FQ7CXml().Detach();
    EXPECT_FALSE(FQ7CXml().Active());
}

// ---- Encodings and nesting of what is read ----

namespace {

// The ways a document comes in: bytes, a file of those bytes, and a text (whose declaration
// does not count: it is decoded already).
struct LoadWay {
    const char* name;
    std::function<void(const QByteArray& bytes, const QString& file)> load;
};

QString writeFile(const QString& file, const QByteArray& bytes)
{
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << s(file);
    return file;
}

const LoadWay bytesAndFile[] = {
    {"bytes", [](const QByteArray& bytes, const QString&) { FQ7CXml().LoadFromXml(bytes); }},
    {"named bytes", [](const QByteArray& bytes, const QString& file) { FQ7CXml().LoadFromXml(bytes, file); }},
    {"file", [](const QByteArray& bytes, const QString& file) { FQ7CXml().LoadFromFile(writeFile(file, bytes)); }},
};

QByteArray encoded(const char* encoding, const QString& text, bool mark = false)
{
    QStringEncoder encoder(encoding, mark ? QStringEncoder::Flag::WriteBom : QStringEncoder::Flag::Default);
    return QByteArray(encoder(text));
}

const QString PolishBody = QStringLiteral(
    "<KOSZTORYS symbol=\"Remont szkoły\">\n<TYTUL>Zażółć gęślą jaźń</TYTUL>\n"
    "<TEKST><![CDATA[Opis robót: ŁÓDŹ]]></TEKST>\n</KOSZTORYS>\n");

QString declared(const char* encoding)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\" standalone=\"yes\"?>\n").arg(QLatin1String(encoding));
}

}

TEST(XmlEncoding, AFileIsReadInTheEncodingItDeclares)
{
    // The program's own files (Windows-1250, declared or not) and files from elsewhere: each
    // comes through with its Polish letters in an attribute, a text and a CDATA section.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"Windows-1250 declared", q7::toCp1250(declared("Windows-1250") + PolishBody)},
        {"no declaration", q7::toCp1250(PolishBody)},
        {"UTF-8 declared", (declared("UTF-8") + PolishBody).toUtf8()},
        {"utf-8 in small letters", (declared("utf-8") + PolishBody).toUtf8()},
        {"UTF-8 mark", "\xEF\xBB\xBF" + PolishBody.toUtf8()},
        {"UTF-8 mark over a Windows-1250 declaration", "\xEF\xBB\xBF" + (declared("Windows-1250") + PolishBody).toUtf8()},
        {"UTF-16 mark", encoded("UTF-16LE", declared("UTF-16") + PolishBody, true)},
        {"UTF-16 big-endian mark", encoded("UTF-16BE", declared("UTF-16") + PolishBody, true)},
        {"UTF-16 without a mark", encoded("UTF-16LE", declared("UTF-16") + PolishBody)},
        {"ISO-8859-2 declared", encoded("ISO-8859-2", declared("ISO-8859-2") + PolishBody)},
    };
    const QString dir = q7test::freshDir("xmlencodings");
    for (const auto& c : cases) {
        for (const LoadWay& way : bytesAndFile) {
            SCOPED_TRACE(std::string(c.name) + ", " + way.name);
            try {
                way.load(c.bytes, dir + "/kosztorys.q7x");
            } catch (const q7::Exception& e) {
                ADD_FAILURE() << s(e.message());
                continue;
            }
            const pugi::xml_node root = FQ7CXml().DocumentElement();
            EXPECT_EQ(GetXmlAttr(root, "symbol"), "Remont szkoły");
            EXPECT_EQ(GetXmlNodeText(root.child("TYTUL")), "Zażółć gęślą jaźń");
            EXPECT_EQ(GetXmlNodeValue(root.child("TEKST")), "Opis robót: ŁÓDŹ");
            FQ7CXml().Detach();
        }
    }
    // A text is taken as it is, whatever its declaration says.
    FQ7CXml().LoadFromText(declared("UTF-8") + PolishBody);
    EXPECT_EQ(GetXmlAttr(FQ7CXml().DocumentElement(), "symbol"), "Remont szkoły");
    FQ7CXml().Detach();
}

TEST(XmlEncoding, CharactersOutsideTheCodePageComeThroughAsReferences)
{
    // m², an arrow and a character beyond the 16-bit range, in an attribute, a text and a
    // CDATA section; in a comment and a processing instruction nobody reads them.
    const QString body = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!-- → --><?q7 → ?><A b=\"m² → \U0001F600\" c='²'>x² <B>→</B><C><![CDATA[a²b]]></C>"
        "<D><![CDATA[\n  ²\n]]></D></A>");
    const QString dir = q7test::freshDir("xmlreferences");
    for (const LoadWay& way : bytesAndFile) {
        SCOPED_TRACE(way.name);
        way.load(body.toUtf8(), dir + "/a.xml");
        const pugi::xml_node a = FQ7CXml().DocumentElement();
        EXPECT_EQ(GetXmlAttr(a, "b"), QStringLiteral("m² → \U0001F600"));
        EXPECT_EQ(GetXmlAttr(a, "c"), QStringLiteral("²"));
        EXPECT_EQ(GetXmlNodeValue(a), QStringLiteral("x² "));
        EXPECT_EQ(GetXmlNodeText(a.child("B")), QStringLiteral("→"));
        EXPECT_EQ(GetXmlNodeValue(a.child("C")), QStringLiteral("a²b"));
        EXPECT_EQ(GetXmlNodeValue(a.child("D")), QStringLiteral("\n  ²\n"));
        FQ7CXml().Detach();
    }
    // The bytes the parser is given: the code page's letters as its bytes, the rest as
    // references; a CDATA section is closed around one.
    EXPECT_EQ(XmlTextAsCp1250(QStringLiteral("<a b=\"ł→\">ż\U0001F600<![CDATA[²]]></a>"), QString()),
              QByteArray("<a b=\"\xB3&#8594;\">\xBF&#128512;<![CDATA[]]>&#178;<![CDATA[]]></a>"));
    // One in a name has no reference: refused, named, at its place.
    try {
        FQ7CXml().LoadFromXml(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><A>\n<B→C/>\n</A>").toUtf8(),
                              dir + "/nazwa.xml");
        ADD_FAILURE() << "a name outside the code page was taken";
    } catch (const EXmlError& e) {
        EXPECT_EQ(e.Code, XmlErrBadEncoding);
        EXPECT_EQ(e.message(), "Niepoprawny plik XML <" + dir
                                   + "/nazwa.xml>: znak <→> spoza strony kodowej Windows-1250 w znaczniku (wiersz 2, znak 3)");
    }
    EXPECT_FALSE(FQ7CXml().Active());
}

// A document type's internal subset may hold comments and processing instructions with quotes
// and brackets of their own. An apostrophe in such a comment was taken for the start of a
// quoted value that never ended: the rest of the document counted as the document type, and
// every character outside the code page in it became "?" without an error.
TEST(XmlEncoding, CommentsAndInstructionsOfADocumentTypeEndWhereTheParserEndsThem)
{
    const struct {
        const char* name;
        QString doctype;
    } cases[] = {
        {"an apostrophe in a comment", QStringLiteral("<!DOCTYPE A [<!-- it's → -->]>")},
        {"a quote in a comment", QStringLiteral("<!DOCTYPE A [<!-- \"a → -->]>")},
        {"a closing bracket and > in a comment", QStringLiteral("<!DOCTYPE A [<!-- ]> → --><!ELEMENT A ANY>]>")},
        {"an apostrophe in a processing instruction", QStringLiteral("<!DOCTYPE A [<?q7 don't → ?>]>")},
        {"a comment after a declaration", QStringLiteral("<!DOCTYPE A [<!ELEMENT A ANY><!-- A's --><!ATTLIST A b CDATA #IMPLIED>]>")},
        {"a quoted value holding a comment's start", QStringLiteral("<!DOCTYPE A [<!ENTITY e \"<!-- '\">]>")},
        {"a system identifier and an apostrophe in a comment",
         QStringLiteral("<!DOCTYPE A SYSTEM \"a'b.dtd\" [<!-- x'y -->]>")},
    };
    const QString dir = q7test::freshDir("xmldoctype");
    for (const auto& c : cases) {
        const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + c.doctype
                             + QStringLiteral("<A b=\"m² →\">x² → <B>\U0001F600</B><C><![CDATA[a²]]></C></A>");
        for (const LoadWay& way : bytesAndFile) {
            SCOPED_TRACE(std::string(c.name) + ", " + way.name);
            try {
                way.load(text.toUtf8(), dir + "/a.xml");
            } catch (const q7::Exception& e) {
                ADD_FAILURE() << s(e.message());
                continue;
            }
            const pugi::xml_node a = FQ7CXml().DocumentElement();
            EXPECT_EQ(s(GetXmlAttr(a, "b")), "m² →");
            EXPECT_EQ(s(GetXmlNodeValue(a)), "x² → ");
            EXPECT_EQ(s(GetXmlNodeText(a.child("B"))), "\U0001F600");
            EXPECT_EQ(s(GetXmlNodeValue(a.child("C"))), "a²");
            FQ7CXml().Detach();
        }
    }
}

TEST(XmlEncoding, BytesNotInTheirEncodingAndEncodingsNotKnownAreRefused)
{
    const QString dir = q7test::freshDir("xmlbadencodings");
    const QString file = dir + "/zly.q7k";
    const struct {
        const char* name;
        QByteArray bytes;
        QString message;   // file: the file's name
    } cases[] = {
        {"Windows-1250 bytes declared UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<A b=\"szko\xB3y\"/>",
         "Niepoprawny plik XML <file>: bajty niepoprawne w kodowaniu UTF-8 (wiersz 2, znak 11)"},
        {"Windows-1250 bytes after a UTF-8 mark", "\xEF\xBB\xBF<A>\xB3</A>",
         "Niepoprawny plik XML <file>: bajty niepoprawne w kodowaniu UTF-8 (wiersz 1, znak 4)"},
        {"a lone half of a UTF-16 pair", QByteArray("\xFF\xFE<\0A\0>\0\x00\xD8<\0/\0A\0>\0", 18),
         "Niepoprawny plik XML <file>: bajty niepoprawne w kodowaniu UTF-16 (wiersz 1, znak 4)"},
        {"an encoding no decoder knows", "<?xml version=\"1.0\" encoding=\"x-klingon\"?><A/>",
         "Nieobsługiwane kodowanie <x-klingon> pliku <file>"},
        {"UTF-16 declared in single bytes", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><A/>",
         "Kodowanie <UTF-16> pliku <file> nie odpowiada jego zawartości"},
    };
    for (const auto& c : cases) {
        for (const LoadWay& way : bytesAndFile) {
            if (std::strcmp(way.name, "bytes") == 0)
                continue;
            SCOPED_TRACE(std::string(c.name) + ", " + way.name);
            try {
                way.load(c.bytes, file);
                ADD_FAILURE() << "loaded";
            } catch (const EXmlError& e) {
                EXPECT_EQ(e.Code, XmlErrBadEncoding);
                EXPECT_EQ(e.message(), QString(c.message).replace("<file>", "<" + file + ">")) << s(e.message());
            }
            EXPECT_FALSE(FQ7CXml().Active());
        }
    }
    // Without a name the document is named so.
    try {
        FQ7CXml().LoadFromXml("<?xml version=\"1.0\" encoding=\"x-klingon\"?><A/>");
        ADD_FAILURE() << "loaded";
    } catch (const EXmlError& e) {
        EXPECT_EQ(e.message(), "Nieobsługiwane kodowanie <x-klingon> dokumentu XML");
    }
}

// A file parsed as its own Windows-1250 bytes keeps a byte the code page leaves undefined: every
// reading of a text or a name notes it (q7::takeCp1250XmlUndefined), and the refusal a reader
// then makes names the first such byte as bytes that are no UTF-8 are named, counted in the file
// as it is (a parse in place turns an attribute's line breaks into blanks), else in the bytes.
TEST(XmlEncoding, BytesWindows1250LeavesUndefinedAreNotedAsTheyAreReadAndToldWhereTheyStand)
{
    const QString dir = q7test::freshDir("xmlundefined");
    const QString file = dir + "/kosztorys.q7x";
    const QByteArray text = "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<A b=\"jeden\r\ndwa\"\r\n c=\"ok\">"
                            "\r\n<B d=\"x\x98\"><![CDATA[s\x81]]>t\x90&amp;<C\x83/></B><D>u\x88</D></A>";
    const struct {
        const char* what;
        std::function<QString(const pugi::xml_node&)> read;   // of the document element
    } reads[] = {
        {"an attribute", [](const pugi::xml_node& a) { return GetXmlAttr(a.child("B"), "d"); }},
        {"an attribute by name", [](const pugi::xml_node& a) { return TXmlAttrs(a.child("B")).Text("d"); }},
        {"a section and text", [](const pugi::xml_node& a) { return GetXmlInnerValue(a.child("B")); }},
        {"a section", [](const pugi::xml_node& a) { return GetXmlNodeValue(a.child("B")); }},
        {"a text", [](const pugi::xml_node& a) { return GetXmlNodeText(a.child("D")); }},
        {"a name", [](const pugi::xml_node& a) { return XmlNodeName(a.child("B").last_child()); }},
    };
    for (const LoadWay& way : bytesAndFile) {
        SCOPED_TRACE(way.name);
        way.load(text, file);
        const pugi::xml_node a = FQ7CXml().DocumentElement();
        ASSERT_TRUE(a.child("B"));
        q7::takeCp1250XmlUndefined();
        EXPECT_EQ(GetXmlAttr(a, "c"), "ok");
        EXPECT_FALSE(q7::takeCp1250XmlUndefined());
        for (const auto& r : reads) {
            SCOPED_TRACE(r.what);
            EXPECT_TRUE(r.read(a).contains(QChar(0xFFFD))) << s(r.read(a));
            EXPECT_TRUE(q7::takeCp1250XmlUndefined());
        }
        const bool named = std::strcmp(way.name, "bytes") != 0;
        const EXmlError e = XmlUndefinedCp1250Error(FQ7CXml().Text(), named ? file : QString());
        EXPECT_EQ(e.Code, XmlErrBadEncoding);
        EXPECT_EQ(e.Line, 5);
        EXPECT_EQ(e.Column, 8);
        EXPECT_EQ(e.message(), (named ? "Niepoprawny plik XML <" + file + ">: " : QStringLiteral("Niepoprawny dokument XML: "))
                                   + "bajty niepoprawne w kodowaniu windows-1250 (wiersz 5, znak 8)");
        FQ7CXml().Detach();
    }
    // Undeclared, the code page has its own name; bytes without such a byte give no place.
    const EXmlError undeclared = XmlUndefinedCp1250Error("<A>\n<B>\x88</B></A>", QString());
    EXPECT_EQ(undeclared.message(), "Niepoprawny dokument XML: bajty niepoprawne w kodowaniu Windows-1250 (wiersz 2, znak 4)");
    const EXmlError nowhere = XmlUndefinedCp1250Error("<A>\xB3</A>", file);
    EXPECT_EQ(nowhere.message(), "Niepoprawny plik XML <" + file + ">: bajty niepoprawne w kodowaniu Windows-1250");
    EXPECT_EQ(nowhere.Offset, -1);
}

namespace {

// n elements a nested, after a first line of its own.
QByteArray nested(int n, const char* name = "a")
{
    QByteArray bytes = "<?xml version=\"1.0\" encoding=\"Windows-1250\"?>\n";
    bytes.reserve(bytes.size() + qsizetype(n) * (2 * qsizetype(std::strlen(name)) + 5));
    for (int i = 0; i < n; ++i)
        bytes += QByteArray("<") + name + ">";
    for (int i = 0; i < n; ++i)
        bytes += QByteArray("</") + name + ">";
    return bytes;
}

}

TEST(XmlDepth, NestingDeeperThanTheLimitIsRefusedByFileAndLine)
{
    const QString dir = q7test::freshDir("xmldepth");
    const QString file = dir + "/gleboki.xml";
    const LoadWay ways[] = {
        bytesAndFile[0],
        bytesAndFile[1],
        bytesAndFile[2],
        {"UTF-8 file", [](const QByteArray& bytes, const QString& name) {
             QByteArray utf8 = bytes;
             utf8.replace("Windows-1250", "UTF-8");
             FQ7CXml().LoadFromFile(writeFile(name, utf8));
         }},
        {"text", [](const QByteArray& bytes, const QString&) { FQ7CXml().LoadFromText(QString::fromLatin1(bytes)); }},
    };
    for (const LoadWay& way : ways) {
        SCOPED_TRACE(way.name);
        way.load(nested(XmlMaxDepth), file);
        EXPECT_TRUE(FQ7CXml().Active());
        FQ7CXml().Detach();
        const bool named = std::strcmp(way.name, "bytes") != 0 && std::strcmp(way.name, "text") != 0;
        for (const int depth : {XmlMaxDepth + 1, 100000}) {
            SCOPED_TRACE(depth);
            try {
                way.load(nested(depth), file);
                ADD_FAILURE() << "loaded";
            } catch (const EXmlError& e) {
                EXPECT_EQ(e.Code, XmlErrTooDeep);
                EXPECT_EQ(e.Line, 2);
                EXPECT_EQ(e.message(), QStringLiteral("Zbyt głębokie zagnieżdżenie węzłów <a> (więcej niż 512 poziomów)")
                                           + (named ? " w pliku <" + file + ">" : QString()) + ", wiersz 2");
            }
            EXPECT_FALSE(FQ7CXml().Active());
        }
    }
}

TEST(XmlDepth, OnlyTheLevelsOfOneNameCanBeCounted)
{
    // Three levels of E, each with its own levels of other elements inside.
    const QByteArray bytes = "<R>\n<E><x><y><z/></y></x>\n<E><x><y/></x>\n<E><x><y><z><w/></z></y></x></E></E></E>"
                             "<x><E><E><E><E/></E></E></E></x></R>";
    FQ7CXml().LoadFromXml(bytes);
    const pugi::xml_node root = FQ7CXml().DocumentElement();
    EXPECT_NO_THROW(CheckXmlDepth(root, 3, FQ7CXml().Text(), QString(), "E"));
    EXPECT_NO_THROW(CheckXmlDepth(FQ7CXml().XMLDocument, 8, FQ7CXml().Text(), QString()));
    try {
        CheckXmlDepth(root, 2, FQ7CXml().Text(), QStringLiteral("r.xml"), "E");
        ADD_FAILURE() << "three levels taken as two";
    } catch (const EXmlError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Zbyt głębokie zagnieżdżenie węzłów <E> (więcej niż 2 poziomów) w pliku <r.xml>, wiersz 4"));
    }
    try {
        CheckXmlDepth(FQ7CXml().XMLDocument, 7, FQ7CXml().Text(), QString());
        ADD_FAILURE() << "eight levels taken as seven";
    } catch (const EXmlError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Zbyt głębokie zagnieżdżenie węzłów <w> (więcej niż 7 poziomów), wiersz 4"));
    }
    FQ7CXml().Detach();
}

TEST(XmlRoundTrip, EstimateStyleTextReadsBackUnchanged)
{
    const QString symbol = "Budynek \"A\" & <B> 'ZAŻÓŁĆ GĘŚLĄ JAŹŃ'";
    const QString literalEntity = "tekst z &lt; w środku";
    const QString multiLine = "pierwszy wiersz\r\n  drugi, wcięty\r\n\r\nczwarty";
    const QString title = "Roboty ziemne – wykopy & nasypy <kat. III>";
    const QString description = "Opis kosztorysu:\r\nżółta ściana & <okno>\r\n\r\nkoniec ]]> tekstu";

    const QByteArray bytes = written([&](QIODevice& out) {
        WriteXmlHeader(out);
        XmlBeginTag(out, "KOSZTORYS id=\"q7.0\" symbol=" + XmlQuotedAttr(symbol) + " struktura=\"1.0\"");
        XmlBeginTag(out, "WARTOSCI");
        XmlBeginTag(out, "POLE wartosc=" + XmlQuotedAttr(literalEntity) + " opis="
                             + XmlQuotedAttr(multiLine, true));
        XmlEndTag(out, "POLE");
        XmlEndTag(out, "WARTOSCI");
        XmlBeginTag(out, "TEKST");
        WriteCData(out, description);
        XmlEndTag(out, "TEKST");
        XmlBeginTag(out, "ELEMENT id=\"1\" typ=\"ROZDZIAL\"");
        XmlTextElement(out, "TYTUL", title);
        XmlTextElement(out, "UWAGI", "wiersz 1\r\nwiersz 2 & 3");
        XmlEndTag(out, "ELEMENT");
        XmlEndTag(out, "KOSZTORYS");
    });
    EXPECT_FALSE(bytes.contains('\n'));

    const pugi::xml_node root = load(bytes);
    ASSERT_EQ(XmlNodeName(root), "KOSZTORYS");
    EXPECT_EQ(GetXmlAttr(root, "symbol"), symbol);
    const pugi::xml_node pole = root.child("WARTOSCI").child("POLE");
    EXPECT_EQ(GetXmlAttr(pole, "wartosc"), literalEntity);
    EXPECT_EQ(GetXmlAttr(pole, "opis"), multiLine);
    // Text comes back with LF line ends (the parser's), which the memo turns into CR LF.
    EXPECT_EQ(NormalizeLineEnds(GetXmlNodeValue(root.child("TEKST"))), description + "\r\n");
    const pugi::xml_node element = root.child("ELEMENT");
    EXPECT_EQ(GetXmlNodeText(element.child("TYTUL")), title);
    EXPECT_EQ(NormalizeLineEnds(GetXmlNodeText(element.child("UWAGI"))), "wiersz 1\r\nwiersz 2 & 3");
    FQ7CXml().Detach();
}

// Names the program writes as they are (a title-page field's, whose value the estimate keeps in an
// element of its name): each that the rule takes reads back through the program's reader (pugixml
// over the Windows-1250 bytes) and through a reader that checks XML's rules and namespaces; every
// other one is refused in words that name the character.
TEST(XmlNames, EveryNameTheRuleTakesReadsBackAndIsAnXmlNameElsewhereToo)
{
    const auto readsBack = [](const QString& name) -> std::string {
        const QByteArray bytes = written([&](QIODevice& out) {
            WriteXmlHeader(out);
            XmlBeginTag(out, "WARTOSCI");
            XmlBeginTag(out, name + " wartosc=\"1\"");
            XmlEndTag(out, name);
            XmlEndTag(out, "WARTOSCI");
        });
        std::string fault;
        try {
            const pugi::xml_node value = load(bytes).first_child();
            if (XmlNodeName(value) != name || GetXmlAttr(value, "wartosc") != "1")
                fault = "read back as <" + s(XmlNodeName(value)) + ">";
        } catch (const q7::Exception& e) {
            fault = s(e.message());
        }
        FQ7CXml().Detach();
        QXmlStreamReader strict(q7::fromCp1250(bytes.mid(bytes.indexOf('\r') + 1)));
        QStringList names;
        while (!strict.atEnd())
            if (strict.readNext() == QXmlStreamReader::StartElement)
                names << strict.qualifiedName().toString();
        if (strict.hasError() || names != QStringList({"WARTOSCI", name}))
            fault += " refused by QXmlStreamReader: " + s(strict.errorString());
        return fault;
    };

    // Every character of the code page, first in a name and after its first letter.
    QString starts, others;
    for (int byte = 1; byte < 256; ++byte) {
        const QChar c(q7::cp1250ToUnicode(uchar(byte)));
        for (const bool first : {true, false}) {
            const QString name = first ? c + QString("x") : "x" + QString(c);
            if (!IsXmlName(name))
                continue;
            EXPECT_EQ(readsBack(name), "") << s(name);
            (first ? starts : others) += c;
        }
    }
    // Polish letters are names; digits and the rest only after the first character.
    for (const QChar c : QString("ąćęłńóśźżĄĆĘŁŃÓŚŹŻ_AZaz")) {
        EXPECT_TRUE(starts.contains(c)) << s(c);
        EXPECT_TRUE(others.contains(c)) << s(c);
    }
    for (const QChar c : QString("09-.·")) {
        EXPECT_FALSE(starts.contains(c)) << s(c);
        EXPECT_TRUE(others.contains(c)) << s(c);
    }
    EXPECT_EQ(readsBack("KOSZTORYS_DATA_ODBIORU_ŻÓŁĆ.2-b"), "");

    const struct {
        QString name;
        const char* fault;
    } refused[] = {
        {"", "jest pusty"},
        {"Nazwa firmy", "nazwa nie może zawierać odstępów"},
        {"Nazwa\tfirmy", "nazwa nie może zawierać odstępów"},
        {"Nazwa\u00A0firmy", "nazwa nie może zawierać odstępów"},
        {"A&B", "znak <&> jest niedozwolony w nazwie"},
        {"a<b", "znak <<> jest niedozwolony w nazwie"},
        {"a\"b", "znak <\"> jest niedozwolony w nazwie"},
        {"a:b", "znak <:> jest niedozwolony w nazwie"},
        {"1rok", "nazwa nie może zaczynać się znakiem <1>"},
        {"-a", "nazwa nie może zaczynać się znakiem <->"},
        {"·a", "nazwa nie może zaczynać się znakiem <·>"},
        {"pole\U0001F600", "znaku <\U0001F600> nie ma w stronie kodowej Windows-1250"},
        {"Ærø", "znaku <Æ> nie ma w stronie kodowej Windows-1250"},
        {"cena€", "znak <€> jest niedozwolony w nazwie"},
        {"µm", "znak <µ> jest niedozwolony w nazwie"},
        {"aˇ", "znak <ˇ> jest niedozwolony w nazwie"},
        {"a\u0001", "znak U+0001 jest niedozwolony w nazwie"},
        {"a\u00AD", "znak U+00AD jest niedozwolony w nazwie"},
        {QString(QChar(0xD800)) + "a", "znaku U+D800 nie ma w stronie kodowej Windows-1250"},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(s(XmlNameFault(r.name)), r.fault) << s(r.name);
        EXPECT_FALSE(IsXmlName(r.name)) << s(r.name);
    }
}

TEST(XmlClipboard, FormatIsRegisteredAndAFailureIsReported)
{
    EXPECT_NE(CF_Q7, 0u);
    EXPECT_EQ(CF_Q7, q7::registerClipboardFormat("XQ7P Format"));
    EXPECT_EQ(q7::clipboardFormatName(CF_Q7), "XQ7P Format");

    q7::ScriptedPromptsGuard scripted;
    EXPECT_EQ(RegisterXmlClipboardFormat(QString()), 0u);
    ASSERT_EQ(scripted->boxes.size(), 1);
    EXPECT_EQ(scripted->boxes[0].text, "Niepowodzenie rejestracji formatu CF_Q7CXP");
    EXPECT_EQ(scripted->boxes[0].caption, "Błąd");
}
