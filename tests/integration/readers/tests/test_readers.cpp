// Every reader of files from elsewhere, side by side: a file nested deeper than any reader
// takes is refused in Polish, never read into a stack overflow; a file is read in the encoding
// it declares (or its byte-order mark tells), its Polish letters coming through.
#include <Q7CData.h>
#include <Q7CFile.h>
#include <Q7CInfo.h>
#include <Q7CKnrParse.h>
#include <Q7CNodes.h>
#include <Q7CRmsFileData.h>
#include <Q7CSelTableXml.h>
#include <Q7CTitleDefs.h>
#include <Q7CXml.h>
#include <SkCharge.h>
#include <StxConvert.h>
#include <normafixture.h>
#include <q7/codec.h>
#include <q7/exception.h>
#include <q7/prompts.h>

#include "testenv.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QStringEncoder>

#include <functional>

namespace {

// Cuts the text to 300 characters, so that a failed check on a very long message or document still
// prints something readable.
std::string s(const QString& text)
{
    return text.left(300).toStdString();
}

// Returns void because the ASSERT macros leave the function with a bare return. A failure here
// marks the test failed but doesn't stop the caller, which goes on to read whatever is there.
// WriteOnly truncates, so a test can write the same path again and again, and the file is closed
// on return, before a reader opens it.
void writeFile(const QString& file, const QByteArray& bytes)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// What a reader made of a file: the message it refused it with (empty when it read it) and
// the text it read where the file holds "Remont szkoły".
struct Outcome {
    QString refusal;
    QString polish;
};

// One reader: the file's text around what varies (an XML declaration, elements nested inside
// it) and how the reader reads a file.
struct Reader {
    const char* name;
    const char* fileName;
    // The document with the declaration given (empty: none) and the nested elements inside.
    std::function<QString(const QString& declaration, const QString& nested)> text;
    // The start tag's text of the element nested (its name first).
    const char* nestedName;
    // Gets the same content twice, as a path and as the bytes already written there, because some
    // readers open the file themselves and others parse bytes. Each entry turns its reader's way
    // of failing (an exception, a message box, a result) into an Outcome, so the tests can treat
    // them alike.
    std::function<Outcome(const QString& file, const QByteArray& bytes)> read;
};

Outcome refusedWith(const std::exception& e)
{
    // The program's own exceptions carry their message as a QString; for others what() is taken as
    // UTF-8. Either way the Polish letters must survive, since the tests compare the wording.
    const auto* own = dynamic_cast<const q7::Exception*>(&e);
    return {own ? own->message() : QString::fromUtf8(e.what()), {}};
}

// The ł is the one letter here outside ASCII: a single byte B3 in Windows-1250, the two bytes C5
// 82 in UTF-8. A wrong guess at the encoding therefore shows up in the comparison.
const QString Polish = QStringLiteral("Remont szkoły");

// An entry added here runs through every test that loops over the table. The estimate must stay
// first, because the saving test takes its text from Readers[0].
const Reader Readers[] = {
    {"estimate (.q7x)", "kosztorys.q7x",
     [](const QString& decl, const QString& nested) {
         // The phrase stands both in the symbol and in the root's title; the saving test checks
         // the two separately.
         return decl + "<KOSZTORYS symbol=\"" + Polish + "\"><ELEMENT id=\"1\" typ=\"ROZDZIAL\"><TYTUL>" + Polish
                + "</TYTUL>" + nested + "</ELEMENT></KOSZTORYS>";
     },
     "ELEMENT typ=\"ROZDZIAL\"",
     [](const QString& file, const QByteArray&) -> Outcome {
         try {
             TQ7Data data;
             LoadEstimateFile(data, file);
             return {{}, data.Nodes->Root ? data.Nodes->Root->Title : QString()};
         } catch (const std::exception& e) {
             return refusedWith(e);
         }
     }},
    {"catalogue (.q7k)", "katalog.q7k",
     [](const QString& decl, const QString& nested) {
         return decl + "<KATALOG symbol=\"K\" opis=\"" + Polish + "\"><ELEMENT symbol=\"1\" tytul=\"t\">" + nested
                + "</ELEMENT></KATALOG>";
     },
     "ELEMENT",
     [](const QString& file, const QByteArray& bytes) -> Outcome {
         try {
             return {{}, ParseKnrFile(bytes, file).Name};
         } catch (const std::exception& e) {
             return refusedWith(e);
         }
     }},
    {"register (.q7r)", "rejestr.q7r",
     [](const QString& decl, const QString& nested) {
         return decl + "<REJESTR><CENNIKI><CENNIK symbol=\"C1\" nazwa=\"" + Polish + "\"/></CENNIKI><DANE>" + nested
                + "</DANE></REJESTR>";
     },
     "GRUPA",
     [](const QString& file, const QByteArray&) -> Outcome {
         try {
             const TQ7CRmsFileData data = ReadRmsRegisterFile(file);
             return {{}, data.PriceLists.isEmpty() ? QString() : data.PriceLists.front().Name};
         } catch (const std::exception& e) {
             return refusedWith(e);
         }
     }},
    {"title-page fields (Strona.xml)", "Strona.xml",
     [](const QString& decl, const QString& nested) {
         return decl + "<STRONA><POLE symbol=\"KOSZTORYS_NAZWA\" aktywne=\"T\" typ=\"T\" opis=\"" + Polish + "\"/>" + nested
                + "</STRONA>";
     },
     "POLE",
     [](const QString& file, const QByteArray&) -> Outcome {
         try {
             // The loader takes the folder, not the file, so this entry's fileName has to be the
             // one the loader looks for.
             const TQ7CTitleFieldDefs fields = LoadTitleFieldDefs(QFileInfo(file).path());
             return {{}, fields.isEmpty() ? QString() : fields.front().Description};
         } catch (const std::exception& e) {
             return refusedWith(e);
         }
     }},
    {"overheads (Narzuty.xml)", "Narzuty.xml",
     [](const QString& decl, const QString& nested) {
         return decl + "<NARZUTY flagi=\"0\" flagi2=\"0\" vat=\"8\"><NARZUT symbol=\"ŁZ\" flagi=\"0\" stawka=\"12.5\" "
                       "utrudnienia=\"0\" koszty=\"0\" zaopatrzenie=\"0\" zysk=\"0\"/>" + nested + "</NARZUTY>";
     },
     "GRUPA",
     [](const QString& file, const QByteArray&) -> Outcome {
         // Catches message boxes while the defaults load: this reader may report a problem in a
         // box instead of throwing, and both ways are turned into a refusal below.
         q7::ScriptedPromptsGuard prompts;
         TChgsRec charges;
         InitCharges(charges);
         try {
             LoadDefaultChargesFile(charges, file);
         } catch (const std::exception& e) {
             return refusedWith(e);
         }
         if (!prompts->boxes.isEmpty())
             return {prompts->boxes.front().text, {}};
         // The set's symbol in place of the text: the overheads hold no other.
         int index = -1;
         // The lookup succeeds only if the Ł of the symbol was decoded properly. 12.5 is exact in
         // binary, so comparing the float with != is sound.
         if (!FindCharge(charges, QStringLiteral("ŁZ"), index) || charges.Item(index).Rate != 12.5f)
             return {{}, QStringLiteral("(brak narzutu ŁZ)")};
         return {{}, Polish};
     }},
    {"Norma import", "norma.xml",
     [](const QString& decl, const QString& nested) {
         // A whole Norma estimate (its description is "Remont szkoły"), the nesting at its end.
         QString text = normafix::Doc().text(QString());
         // Put before the last closing tag, so the nested elements land inside the root and the
         // document stays well formed.
         text.insert(text.lastIndexOf(QStringLiteral("</KOSZTORYS_NORMA>")), nested);
         return decl + text;
     },
     "Opis",
     [](const QString& file, const QByteArray& bytes) -> Outcome {
         const stx::TImportResult r = stx::ImportNormaBytes(bytes, file);
         if (!r.Ok)
             return {r.ErrorText, {}};
         // The converted document is bytes in Windows-1250, so the phrase is sought in that
         // encoding. When it is missing, the first 200 bytes come back instead and appear in the
         // failed comparison.
         return {{}, r.Xml.contains(q7::toCp1250(Polish)) ? Polish : QString::fromLatin1(r.Xml.left(200))};
     }},
    {"catalogue answers", "poziom.xml",
     [](const QString& decl, const QString& nested) {
         return decl + "<POZIOM><ELEMENT id=\"101\" typ=\"spis\" dzieci=\"0\"><TYTUL>" + Polish + "</TYTUL>" + nested
                + "</ELEMENT></POZIOM>";
     },
     "ELEMENT",
     [](const QString&, const QByteArray& bytes) -> Outcome {
         // An answer crosses as text: whatever its declaration, it is decoded already.
         try {
             const std::vector<TQ7CKnrLevelItem> items = ParseKnrLevel(XmlDecodeText(bytes,
                 XmlEncodingOf(bytes, QString(), TXmlCharset::Cp1250), QString()), false);
             return {{}, items.empty() ? QString() : items.front().Title};
         } catch (const std::exception& e) {
             return refusedWith(e);
         }
     }},
    {"news", "news.xml",
     [](const QString& decl, const QString& nested) {
         return decl + "<NEWS><INFO day=\"0\" url=\"https://example.invalid/\" text=\"" + Polish + "\"/>" + nested
                + "</NEWS>";
     },
     "GROUP",
     [](const QString&, const QByteArray& bytes) -> Outcome {
         QList<TQ7CNewsItem> items;
         QString reason;
         // An empty refusal means the file was read, so a failure without a reason gets a
         // placeholder text; otherwise it would pass for success.
         if (!ParseNews(bytes, 0, items, reason))
             return {reason.isEmpty() ? QStringLiteral("(bez powodu)") : reason, {}};
         return {{}, items.isEmpty() ? QString() : items.front().Text};
     }},
};

QString nestedElements(const char* tag, int depth)
{
    const QString open = QStringLiteral("<%1>").arg(QLatin1String(tag));
    // A closing tag can't carry attributes, so only the first word is kept: from ELEMENT
    // typ="ROZDZIAL" the closing tag gets ELEMENT. Otherwise the document would be refused as
    // malformed, not for its depth.
    const QString close = QStringLiteral("</%1>").arg(QString::fromLatin1(tag).section(u' ', 0, 0));
    return open.repeated(depth) + close.repeated(depth);
}

// Only names the encoding; the caller must encode the whole text to match.
QString declaration(const char* encoding)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\" standalone=\"yes\"?>\n").arg(QLatin1String(encoding));
}

QByteArray encoded(const char* encoding, const QString& text, bool mark)
{
    // WriteBom puts the byte-order mark in front, FF FE for UTF-16LE. The encoder's call gives a
    // lazy result, and the conversion to QByteArray does the work while the encoder still exists.
    QStringEncoder encoder(encoding, mark ? QStringEncoder::Flag::WriteBom : QStringEncoder::Flag::Default);
    return QByteArray(encoder(text));
}

}

// A reader that recursed without a limit would bring down the whole test process here, not merely
// fail a check.
TEST(OutsideReaders, NestingOfAHundredThousandLevelsIsRefusedInPolish)
{
    const QString dir = q7test::freshDir("readers-deep");
    for (const Reader& reader : Readers) {
        SCOPED_TRACE(reader.name);
        const QString file = dir + u'/' + QLatin1String(reader.fileName);
        const QByteArray bytes = q7::toCp1250(
            reader.text(declaration("Windows-1250"), nestedElements(reader.nestedName, 100000)));
        writeFile(file, bytes);
        const Outcome out = reader.read(file, bytes);
        EXPECT_TRUE(out.refusal.contains(QStringLiteral("Zbyt głębokie zagnieżdżenie węzłów <"))) << s(out.refusal);
        // Short enough to read in a box: no path of a thousand nodes.
        EXPECT_LT(out.refusal.size(), 400) << s(out.refusal);
    }
}

TEST(OutsideReaders, NestingAsDeepAsTheProgramWritesIsRead)
{
    // The readers that read what they hold this deep: the limit leaves room for it.
    const QString dir = q7test::freshDir("readers-nested");
    for (const Reader& reader : Readers) {
        SCOPED_TRACE(reader.name);
        const QString file = dir + u'/' + QLatin1String(reader.fileName);
        const QByteArray bytes = q7::toCp1250(reader.text(declaration("Windows-1250"), nestedElements(reader.nestedName, 200)));
        writeFile(file, bytes);
        const Outcome out = reader.read(file, bytes);
        // Only a refusal over depth fails here; a reader that refuses the bare nested elements on
        // other grounds still passes.
        EXPECT_FALSE(out.refusal.contains(QStringLiteral("Zbyt głębokie"))) << s(out.refusal);
    }
}

TEST(OutsideReaders, AFileIsReadInTheEncodingItDeclares)
{
    const QString dir = q7test::freshDir("readers-encodings");
    // The third case has no declaration, so the mark alone tells the encoding. The fourth declares
    // UTF-16 without a byte order, which the mark supplies.
    const struct {
        const char* name;
        std::function<QByteArray(const Reader&)> bytes;
    } encodings[] = {
        {"Windows-1250 declared",
         [](const Reader& r) { return q7::toCp1250(r.text(declaration("Windows-1250"), QString())); }},
        {"UTF-8 declared", [](const Reader& r) { return r.text(declaration("UTF-8"), QString()).toUtf8(); }},
        {"UTF-8 mark", [](const Reader& r) { return "\xEF\xBB\xBF" + r.text(QString(), QString()).toUtf8(); }},
        {"UTF-16 mark", [](const Reader& r) { return encoded("UTF-16LE", r.text(declaration("UTF-16"), QString()), true); }},
    };
    for (const Reader& reader : Readers) {
        for (const auto& encoding : encodings) {
            SCOPED_TRACE(std::string(reader.name) + ", " + encoding.name);
            const QString file = dir + u'/' + QLatin1String(reader.fileName);
            const QByteArray bytes = encoding.bytes(reader);
            writeFile(file, bytes);
            const Outcome out = reader.read(file, bytes);
            // Both checks are needed: a reader may accept the file and still garble its letters.
            EXPECT_EQ(out.refusal, QString());
            EXPECT_EQ(out.polish, Polish);
        }
    }
}

TEST(OutsideReaders, AnEstimateReadFromUtf8IsSavedInWindows1250WithItsLetters)
{
    const QString dir = q7test::freshDir("readers-save");
    const QString file = dir + QStringLiteral("/kosztorys.q7x");
    writeFile(file, "\xEF\xBB\xBF" + Readers[0].text(declaration("UTF-8"), QString()).toUtf8());
    TQ7Data data;
    LoadEstimateFile(data, file);
    ASSERT_NE(data.Nodes->Root, nullptr);
    EXPECT_EQ(data.Symbol, Polish);
    QByteArray saved;
    {
        // The block closes the buffer before the saved bytes are examined.
        QBuffer buffer(&saved);
        buffer.open(QIODevice::WriteOnly);
        data.SaveToStream(buffer);
    }
    EXPECT_TRUE(saved.startsWith("<?xml version=\"1.0\" encoding=\"Windows-1250\""));
    // The escape ends at B3 because y is no hexadecimal digit; a letter from a to f there would be
    // swallowed into it.
    EXPECT_TRUE(saved.contains("Remont szko\xB3y")) << saved.left(300).toStdString();
    EXPECT_FALSE(saved.contains(QStringLiteral("ł").toUtf8()));
    TQ7Data again;
    // Reads the saved bytes back, which works only if the declaration written agrees with the
    // bytes that follow it.
    LoadEstimateBytes(again, saved);
    EXPECT_EQ(again.Symbol, Polish);
    ASSERT_NE(again.Nodes->Root, nullptr);
    EXPECT_EQ(again.Nodes->Root->Title, Polish);
}
