// The sectioned file container: value encodings, section look-up, the section coder, the
// file stream and saving.
#include "IOBinBuf.h"
#include "V5Consts.h"
#include "V5Errors.h"
#include "refusedwrite.h"
#include "testenv.h"
#include "v5test.h"
#include "q7/codec.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <cstring>

#include <gtest/gtest.h>

using namespace v5;
using v5test::errorOf;
using v5test::hex;

namespace {

// Runs one write action on a fresh buffer and hands back its bytes, so that each row of a table is
// judged alone and nothing written by an earlier row can shift the result.
QByteArray written(const std::function<void(TIOBinBuf&)>& write)
{
    TIOBinBuf b;
    write(b);
    return b.Bytes();
}

TEST(V5ValueEncoding, EachKindHasItsBytes)
{
    // Every writer takes a name, but the name leaves no trace in the bytes: WriteByte("x", 0xAB)
    // gives AB and nothing more. A reader therefore depends on order and type alone.
    const QString n = QStringLiteral("x");
    struct Case {
        const char* what;
        std::function<void(TIOBinBuf&)> write;
        const char* bytes;
    };
    // Numbers are little-endian: 0x1234 becomes 34 12 and -2 becomes FE FF FF FF. Strings and
    // buffers start with a 32-bit count, which for a string counts Windows-1250 bytes ("Ać" is 2:
    // 41 E6), while a single character has no count. The font row is a string, a 16-bit size (09
    // 00), a 32-bit colour (FF 00 00 00) and two single bytes (03, and 238 as EE).
    const Case cases[] = {
        {"string", [&](TIOBinBuf& b) { b.WriteString(n, QStringLiteral("Ać")); }, "02000000 41 E6"},
        {"empty string", [&](TIOBinBuf& b) { b.WriteString(n, QString()); }, "00000000"},
        {"integer", [&](TIOBinBuf& b) { b.WriteInteger(n, -2); }, "FEFFFFFF"},
        {"byte", [&](TIOBinBuf& b) { b.WriteByte(n, 0xAB); }, "AB"},
        {"word", [&](TIOBinBuf& b) { b.WriteWord(n, 0x1234); }, "3412"},
        {"buffer", [&](TIOBinBuf& b) { b.WriteBuffer(n, "\x01\x02", 2); }, "02000000 0102"},
        {"Boolean", [&](TIOBinBuf& b) { b.WriteBoolean(n, true); }, "01"},
        {"date-time", [&](TIOBinBuf& b) { b.WriteDateTime(n, 0.5); }, "000000000000E03F"},
        {"widths", [&](TIOBinBuf& b) { b.WriteWidths(n, TWidths{1, 2, 3, 4}); }, "01000000 02000000 03000000 04000000"},
        {"rectangle", [&](TIOBinBuf& b) { b.WriteRect(n, TRect{-1, 0, 0, 1}); }, "FFFFFFFF 00000000 00000000 01000000"},
        {"colours", [&](TIOBinBuf& b) { b.WriteColors(n, TColors{1, 2, 3, 4, 5, 6}); },
         "01000000 02000000 03000000 04000000 05000000 06000000"},
        {"char", [&](TIOBinBuf& b) { b.WriteChar(n, QChar(u'ł')); }, "B3"},
        {"font", [&](TIOBinBuf& b) { b.WriteFont(n, TFontSpec{QStringLiteral("Ab"), 9, 0x0000FF, 3, 238}); },
         "02000000 4162 0900 FF000000 03 EE"},
        {"set", [&](TIOBinBuf& b) { b.WriteSet(n, 0x81); }, "81"},
    };
    // Both sides are printed again with the same separator, so the spaces in the table are free to
    // group fields and a mismatch shows as readable bytes.
    for (const auto& c : cases)
        EXPECT_EQ(written(c.write).toHex(' '), hex(c.bytes).toHex(' ')) << c.what;
}

TEST(V5ValueEncoding, ValuesReadBackAsWritten)
{
    // Different kinds share one buffer with nothing between them, so a read that takes one byte
    // too many or too few spoils every value after it. The reads below must keep the order of the
    // writes.
    TIOBinBuf b;
    const QString n = QStringLiteral("x");
    b.WriteString(n, QStringLiteral("Zażółć gęślą jaźń"));
    b.WriteInteger(n, INT32_MIN);
    b.WriteWord(n, 65535);
    // A quarter of a day is exact in a double, so the value can be compared with plain equality
    // after the round trip.
    b.WriteDateTime(n, 45000.25);
    b.WriteChar(n, QChar(u'Ś'));
    TFontSpec font{QStringLiteral("Times"), 12, 0x123456, 9, 1};
    b.WriteFont(n, font);
    // Writing leaves the position behind the last value; without going back to the start the first
    // read would find no data.
    b.Rewind();
    EXPECT_EQ(b.ReadString(n), QStringLiteral("Zażółć gęślą jaźń"));
    EXPECT_EQ(b.ReadInteger(n), INT32_MIN);
    EXPECT_EQ(b.ReadWord(n), 65535);
    EXPECT_EQ(b.ReadDateTime(n), 45000.25);
    EXPECT_EQ(b.ReadChar(n), QChar(u'Ś'));
    TFontSpec back;
    b.ReadFont(n, back);
    EXPECT_EQ(back, font);
}

// Texts read back are the texts written, whether short ones repeat, differ in one letter or
// outnumber the texts a reader keeps decoded; an empty text reads back empty.
TEST(V5ValueEncoding, ManyTextsReadBackAsWritten)
{
    // The neighbours differ by a trailing space, by case or by one character of length (64 and 65
    // letters), and "Lp" comes twice. A look-up of decoded texts that compared only a length or a
    // part of the bytes would mix them up.
    QStringList texts = {QString(), QStringLiteral("Lp"), QStringLiteral("Lp "), QStringLiteral("lp"),
                         QStringLiteral("Arial"), QStringLiteral("Łódź"), QString(64, QLatin1Char('a')),
                         QString(65, QLatin1Char('a')), QStringLiteral("Lp")};
    // With the nine texts above this makes 10009 entries. "Lp" returns after each new "Pole" text,
    // so a repeated text has to survive a steady stream of different ones.
    for (int i = 0; i < 5000; ++i)
        texts << QStringLiteral("Pole%1").arg(i) << QStringLiteral("Lp");
    // The second round reads the same texts from a new buffer, so anything kept from the first
    // round beyond the life of its buffer is met again here.
    for (int round = 0; round < 2; ++round) {
        TIOBinBuf b;
        const QString n = QStringLiteral("x");
        for (const QString& t : texts)
            b.WriteString(n, t);
        b.Rewind();
        for (int i = 0; i < texts.size(); ++i) {
            const QString back = b.ReadString(n);
            // An assertion that stops the test: the texts follow one another, so after one wrong
            // length the later reads would start at wrong places and fail by the thousand.
            ASSERT_EQ(back, texts[i]) << round << " " << i;
            ASSERT_TRUE(back.isEmpty() == texts[i].isEmpty()) << round << " " << i;
        }
    }
}

TEST(V5VariantEncoding, EveryStoredTypeKeepsItsTypeAndValue)
{
    struct Case {
        Variant value;
        const char* bytes;
    };
    // A 16-bit type code comes first, then the value in the size of its type. Empty and null are
    // the code alone. A Boolean is code 0B 00 and one byte, currency is its raw 64-bit integer
    // (12345 is 0x3039, so 39 30 and six zeros), and a string is code 00 01 followed by a count
    // and Windows-1250 bytes.
    const Case cases[] = {
        {Variant(), "0000"},
        {Variant::null(), "0100"},
        {Variant::fromInt16(-2), "0200 FEFF"},
        {Variant::fromInt32(7), "0300 07000000"},
        {Variant::fromSingle(1.0f), "0400 0000803F"},
        {Variant::fromDouble(-2.0), "0500 00000000000000C0"},
        {Variant::fromCurrency(q7::Currency::fromRaw(12345)), "0600 3930000000000000"},
        {Variant::fromDate(1.0), "0700 000000000000F03F"},
        {Variant::fromBool(true), "0B00 01"},
        {Variant::fromByte(0xFE), "1100 FE"},
        {Variant::fromString(QStringLiteral("ó")), "0001 01000000 F3"},
    };
    for (const auto& c : cases) {
        TIOBinBuf b;
        b.WriteVariant(QStringLiteral("v"), c.value);
        EXPECT_EQ(b.Bytes().toHex(' '), hex(c.bytes).toHex(' ')) << c.bytes;
        b.Rewind();
        Variant back = b.ReadVariant(QStringLiteral("v"));
        // The type is compared on its own, so the test does not depend on whether the equality of
        // variants looks at it.
        EXPECT_EQ(back.varType(), c.value.varType());
        EXPECT_TRUE(back == c.value) << c.bytes;
    }
}

TEST(V5VariantEncoding, TypesOutsideTheTableAreRefused)
{
    // The number in the message is the type code in decimal. A 64-bit integer is 20; an array of
    // variants is 8204, the array flag 8192 plus 12 for the variant element.
    TIOBinBuf b;
    EXPECT_EQ(errorOf([&] { b.WriteVariant(QString(), Variant::fromInt64(1)); }),
              QStringLiteral("Błąd konwersji (VarType = 20)"));
    EXPECT_EQ(errorOf([&] { b.WriteVariant(QString(), Variant::fromArray({})); }),
              QStringLiteral("Błąd konwersji (VarType = 8204)"));
    // The refusal comes before the type code is written. A code left behind without its value
    // would make a reader take the next bytes for that value.
    EXPECT_TRUE(b.Bytes().isEmpty());
    b.SetBytes(hex("0800 00000000"));   // a wide OLE string
    EXPECT_EQ(errorOf([&] { b.ReadVariant(QString()); }), QStringLiteral("Błąd konwersji (VarType = 8)"));
}

// A section made by hand: total size, 16-byte name, payload.
QByteArray section(const char* name, const QByteArray& payload)
{
    // Filling with zeros first pads the name, so only its letters are copied below. The name must
    // fit the 16 bytes after the size; its length is not checked here.
    QByteArray out(20, '\0');
    // The size counts the head too: a payload of one byte gives 21, and a section without payload
    // gives 20.
    int32_t size = int32_t(20 + payload.size());
    // The integer is copied in the byte order of the machine, which matches the file's order on a
    // little-endian one.
    std::memcpy(out.data(), &size, 4);
    std::memcpy(out.data() + 4, name, std::strlen(name));
    return out + payload;
}

TEST(V5Sections, HeadIsSizeAndZeroPaddedName)
{
    TIOBinBuf b;
    // The start returned here has to be handed to EndSection, because the size is known only once
    // the payload is written: 20 for the head and 4 for the integer make 24, hence 18 00 00 00.
    int64_t start = b.BeginSection(QStringLiteral("GRAPHICS"));
    b.WriteInteger(QString(), 5);
    b.EndSection(QStringLiteral("GRAPHICS"), start);
    EXPECT_EQ(b.Bytes().toHex(' '), hex("18000000 4752415048494353 0000000000000000 05000000").toHex(' '));
    // Names are cut to 15 characters so that a zero always follows them.
    TIOBinBuf c;
    // Seventeen letters go in; A to O (41 to 4F) stay and the sixteenth byte is zero. The section
    // is not ended, so the comparison leaves out the four size bytes.
    c.BeginSection(QStringLiteral("ABCDEFGHIJKLMNOPQ"));
    EXPECT_EQ(c.Bytes().mid(4).toHex(' '), hex("4142434445464748494A4B4C4D4E4F00").toHex(' '));
}

TEST(V5Sections, FoundByNameInAnyCaseAtTheFirstOccurrence)
{
    // Each section is 21 bytes long, so they start at 0, 21 and 42. The payloads 02 and 03 tell
    // which of the two GRAPHICS sections was found.
    QByteArray file = section("HEADER", hex("01")) + section("GRAPHICS", hex("02")) + section("GRAPHICS", hex("03"));
    TIOBinBuf b;
    b.SetBytes(file);
    // The search stops at the head of the section, not at its payload. ReadSectionBegin then takes
    // the head and returns the name as it is stored, not as it was asked for.
    b.FindSection(QStringLiteral("graphics"));
    EXPECT_EQ(b.ReadSectionBegin(), QStringLiteral("GRAPHICS"));
    EXPECT_EQ(b.ReadByte(QString()), 2);
    b.ReadSectionEnd();
    // The position is at 42 by now, yet a section at the very start is found and passed. The
    // look-up starts at the beginning of the buffer wherever reading had stopped.
    b.SkipSection(QStringLiteral("Header"));
    EXPECT_EQ(b.Position(), 21);
    EXPECT_EQ(errorOf([&] { b.FindSection(QStringLiteral("DATA")); }),
              QStringLiteral("Sekcja 'DATA' nie została znaleziona"));
}

TEST(V5Sections, DamagedSizesFailEveryLookUp)
{
    // As numbers these are 0, -1, 255 and 19. The last is one less than a head needs, 255 runs
    // past the 25 bytes of the file, and a walk that steps by the size would stand still on 0 and
    // go backwards on -1.
    const char* heads[] = {"00000000", "FFFFFFFF", "FF000000", "13000000"};
    for (const char* size : heads) {
        QByteArray file = section("HEADER", hex("0102030405"));
        QByteArray s = hex(size);
        std::memcpy(file.data(), s.constData(), 4);
        TIOBinBuf b;
        b.SetBytes(file);
        // The message names the section that was asked for, although the damaged size belongs to
        // HEADER.
        EXPECT_EQ(errorOf([&] { b.FindSection(QStringLiteral("CONFIG")); }),
                  QStringLiteral("Rozmiar sekcji 'CONFIG' jest uszkodzony"))
            << size;
    }
    // A file cut inside a section head.
    TIOBinBuf b;
    // Ten bytes hold the whole size and all six letters of HEADER, so the name would match. The
    // look-up must still refuse it, since the head is not complete.
    b.SetBytes(section("HEADER", QByteArray()).left(10));
    EXPECT_EQ(errorOf([&] { b.FindSection(QStringLiteral("HEADER")); }),
              QStringLiteral("Rozmiar sekcji 'HEADER' jest uszkodzony"));
}

TEST(V5Sections, ReadsNeverPassTheEndOfTheSection)
{
    // Section A is 26 bytes and B follows at once, so the three missing bytes do exist in the
    // buffer. Only the limit of the section can stop the read.
    QByteArray file = section("A", hex("05000000 6162")) + section("B", hex("FFFFFFFF"));
    TIOBinBuf b;
    b.SetBytes(file);
    b.FindSection(QStringLiteral("A"));
    b.ReadSectionBegin();
    // The string claims 5 bytes but its section holds 2: the next section is not read.
    EXPECT_EQ(errorOf([&] { b.ReadString(QString()); }),
              QStringLiteral("Dane sekcji 'A' są uszkodzone lub niekompletne"));

    struct Case {
        const char* what;
        const char* payload;
        std::function<void(TIOBinBuf&)> read;
    };
    // FFFFFF7F is the largest 32-bit count, which would overflow if it were added to a position in
    // 32 bits. The block of another size is well formed, 3 bytes announced and 3 present, but a
    // caller asking for 4 is refused: the stored count must equal the wanted one. The font has one
    // of the two bytes of its size, and the variant two of the eight of its double.
    const Case cases[] = {
        {"negative string count", "FFFFFFFF", [](TIOBinBuf& x) { x.ReadString(QString()); }},
        {"integer cut short", "0102", [](TIOBinBuf& x) { x.ReadInteger(QString()); }},
        {"picture count too large", "FFFFFF7F", [](TIOBinBuf& x) { TPicture p; x.ReadPicture(QString(), p, 1); }},
        {"block of another size", "03000000 000000", [](TIOBinBuf& x) { char buf[4]; x.ReadBuffer(QString(), buf, 4); }},
        {"font cut in its size", "01000000 41 08", [](TIOBinBuf& x) { TFontSpec f; x.ReadFont(QString(), f); }},
        {"variant cut in its value", "0500 0000", [](TIOBinBuf& x) { x.ReadVariant(QString()); }},
    };
    for (const auto& c : cases) {
        TIOBinBuf x;
        // The 64 bytes after the section give a read that passes its end something to take, so
        // such a read would succeed and show up here as a missing error.
        x.SetBytes(section("S", hex(c.payload)) + QByteArray(64, '\x7F'));
        x.FindSection(QStringLiteral("S"));
        x.ReadSectionBegin();
        EXPECT_EQ(errorOf([&] { c.read(x); }), QStringLiteral("Dane sekcji 'S' są uszkodzone lub niekompletne"))
            << c.what;
    }
    // Outside a section the end of the buffer is the limit.
    TIOBinBuf loose;
    // Two bytes are too few for a 32-bit integer. No section has been entered, so the message has
    // no name to give.
    loose.SetBytes(hex("0100"));
    EXPECT_EQ(errorOf([&] { loose.ReadInteger(QString()); }), QStringLiteral("Dane są uszkodzone lub niekompletne"));
}

TEST(V5Coder, PinnedBytesOfASmallPayload)
{
    // Key "AB", payload 10 20 30 40 50 60 at file offset 20: hand-computed with Distance 3,
    // Shift 3: b[p] - (b[p+3] << 3) - key[p mod 2], all modulo 256.
    ASSERT_EQ(CoderDistance, 3);
    ASSERT_EQ(CoderShift, 3);
    QByteArray data = QByteArray(20, '\0') + hex("0A141E28323C");
    TCoder coder;
    coder.SetKey(QStringLiteral("AB"));
    // For the first byte: 10 - (40 << 3) - 65 = -375, which is 137 or 89 in hexadecimal, modulo
    // 256. The second takes the other key letter: 20 - (50 << 3) - 66 = -446, giving 66 or 42. The
    // last three bytes have no byte three places on and stay plain.
    coder.Encode(data, 20, 6);
    EXPECT_EQ(data.mid(20).toHex(' '), hex("8942FD28323C").toHex(' '));
    // Decoding adds the same two terms back, 137 + 64 + 65 = 266, which is 10 modulo 256. It needs
    // the same key and the same offset as the encoding.
    coder.Decode(data, 20, 6);
    EXPECT_EQ(data.mid(20).toHex(' '), hex("0A141E28323C").toHex(' '));
}

TEST(V5Coder, DecodingUndoesEncodingForEveryByteValue)
{
    // Every byte value at every place of the key and beside every neighbour value.
    QByteArray plain;
    // The inner loop takes 16 values, 0, 17 and so on up to 255, so the text is 256 × 16 × 2 =
    // 8192 bytes long.
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 256; j += 17)
            plain += char(i), plain += char(j);
    // The single letter gives a key of one byte, the same at every offset; the empty text stands
    // for the fallback key.
    for (const QString& key : {DefaultKeyText, QStringLiteral("ż"), QString()}) {
        // Seven bytes in front let the payload start at an odd offset, so the key need not begin
        // with its first byte.
        QByteArray data = QByteArray(7, 'x') + plain;
        TCoder coder;
        coder.SetKey(key);
        coder.Encode(data, 7, plain.size());
        // Without this check a coder that changed nothing would pass the round trip.
        EXPECT_NE(data.mid(7), plain);
        // The last CoderDistance bytes have no partner further on and are left as they are.
        EXPECT_EQ(data.right(CoderDistance), plain.right(CoderDistance));
        coder.Decode(data, 7, plain.size());
        EXPECT_EQ(data.mid(7), plain);
    }
}

TEST(V5Coder, ShortPayloadsStayPlainAndOffsetsMatter)
{
    TCoder coder;
    coder.SetKey(QStringLiteral("KLUCZ"));
    QByteArray shortOne = hex("010203");
    // With three bytes no byte has a partner three places on, so a payload this short is stored
    // readable whatever the key.
    coder.Encode(shortOne, 0, 3);
    EXPECT_EQ(shortOne, hex("010203"));

    QByteArray a = QByteArray(8, '\0') + QByteArray("pattern bytes!");
    QByteArray b = a;
    coder.Encode(a, 8, 14);
    coder.Encode(b, 8, 14);
    // The key has five letters and is chosen by the file offset: offset 8 takes the fourth, offset
    // 9 the fifth. Moving coded bytes by one place therefore pairs them with the wrong letters. A
    // coded section must be decoded where it stands before anything in front of it changes length.
    QByteArray moved = QByteArray(9, '\0') + a.mid(8);
    coder.Decode(moved, 9, 14);
    EXPECT_NE(moved.mid(9), QByteArray("pattern bytes!"));   // decoded at another offset
    coder.Decode(b, 8, 14);
    EXPECT_EQ(b.mid(8), QByteArray("pattern bytes!"));
}

TEST(V5Coder, KeysAreWindows1250BytesAndEmptyMeansTheFallback)
{
    TCoder coder;
    coder.SetKey(QStringLiteral("ąś"));
    // One byte for each letter; in UTF-8 the two letters would take four bytes and turn the key
    // differently.
    EXPECT_EQ(coder.Key(), hex("B99C"));
    coder.SetKey(QString());
    // The key letter is picked by the remainder of a division by the key's length, so a key of no
    // bytes cannot be used and a fallback of one byte takes its place.
    EXPECT_EQ(coder.Key(), q7::toCp1250(FallbackKeyText));
    EXPECT_EQ(coder.Key().size(), 1);
}

TEST(V5Coder, SectionCodingUsesTheBufferKeyAndLeavesTheHeadPlain)
{
    QByteArray payload = QByteArray("0123456789");
    TIOBinBuf b;
    // HEADER takes 21 bytes, so the head of GRAPHICS covers 21 to 40 and its payload starts at 41.
    b.SetBytes(section("HEADER", "h") + section("GRAPHICS", payload));
    b.KeyText = QStringLiteral("ZZ");
    b.EncodeSection(QStringLiteral("GRAPHICS"));
    QByteArray expected = section("GRAPHICS", payload);
    QByteArray coded = b.Bytes().mid(21);
    EXPECT_EQ(coded.left(20), expected.left(20));
    QByteArray manual = b.Bytes();
    // The copy comes from the coded buffer with only the plain payload put back, so the comparison
    // below judges the payload. The head is compared on its own above.
    manual.replace(21 + 20, 10, payload);
    TCoder c;
    c.SetKey(QStringLiteral("ZZ"));
    // The offset is counted from the start of the whole buffer, 41, not from the start of the
    // section.
    c.Encode(manual, 41, 10);
    EXPECT_EQ(b.Bytes(), manual);
    // The section can be found again because its name was never coded, and its case does not
    // matter here either.
    b.DecodeSection(QStringLiteral("graphics"));
    EXPECT_EQ(b.Bytes().mid(41), payload);
}

TEST(V5Pictures, KindsOutsideOneToFourAreRefused)
{
    TIOBinBuf b;
    TPicture p;
    EXPECT_EQ(errorOf([&] { b.WritePicture(QString(), p, 5); }), QStringLiteral("Nieznany format pliku graficznego"));
    // A count of zero is readable data, so this refusal comes from the kind and not from missing
    // bytes.
    b.SetBytes(hex("00000000"));
    EXPECT_EQ(errorOf([&] { b.ReadPicture(QString(), p, 0); }), QStringLiteral("Nieznany format pliku graficznego"));
}

TEST(V5Pictures, BitmapsIconsAndMetafiles)
{
    // The one red pixel sits in the last column of the last row, so a picture that comes back
    // upside down or mirrored is not equal to the original.
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(qRgb(10, 200, 30));
    image.setPixel(2, 1, qRgb(255, 0, 0));

    TPicture bmp;
    bmp.SetImage(image, pkBitmap);
    EXPECT_TRUE(bmp.Data().startsWith("BM"));
    // QImage compares formats as well as pixels, and a decoded file may come in another format, so
    // it is converted first.
    EXPECT_EQ(bmp.Image().convertToFormat(QImage::Format_RGB32), image);

    // Forced to an icon, the same pixels come back from the icon file.
    TIOBinBuf b;
    b.WritePicture(QString(), bmp, pkIcon);
    b.Rewind();
    TPicture ico;
    b.ReadPicture(QString(), ico, pkIcon);
    EXPECT_EQ(ico.Kind(), pkIcon);
    EXPECT_EQ(ico.Data().left(4), hex("00000100"));
    EXPECT_EQ(ico.Image().convertToFormat(QImage::Format_RGB32), image);

    // Metafile bytes are kept as they are, also when asked for as the other metafile kind.
    TPicture wmf;
    // These are ten bytes, and the stored form is their count, 0A 00 00 00, with the same bytes
    // after it. They are not checked for being a drawable metafile.
    wmf.SetData(pkMetafile, hex("D7CDC69A 0000 01020304"));
    TIOBinBuf m;
    m.WritePicture(QString(), wmf, pkEnhMetafile);
    EXPECT_EQ(m.Bytes(), hex("0A000000 D7CDC69A 0000 01020304"));
    // Metafile bytes give no picture in pixels, so there is nothing to make a bitmap from, and the
    // request below fails with the message of an unknown kind.
    EXPECT_TRUE(wmf.Image().isNull());
    EXPECT_EQ(errorOf([&] { m.WritePicture(QString(), wmf, pkBitmap); }),
              QStringLiteral("Nieznany format pliku graficznego"));
}

TEST(V5Clipboard, HexadecimalTextBothWays)
{
    EXPECT_EQ(TIOBinBuf::ToHexText(hex("00AB7F")), QStringLiteral("00AB7F"));
    // Eight characters, two of them separators, come back as four bytes: three decoded and a zero
    // at the end. With separators in the text, the length of the result is not the number of digit
    // pairs.
    EXPECT_EQ(TIOBinBuf::FromHexText(QStringLiteral("00 ab-7F")), hex("00AB7F") + QByteArray(1, '\0'));
    EXPECT_EQ(TIOBinBuf::FromHexText(QStringLiteral("0a0B")), hex("0A0B"));
}

TEST(V5FileStream, OperationsWithoutAFileAreRefused)
{
    TFileStream s;
    char c;
    // The three messages differ only in the operation named in brackets, and their lines are
    // divided by a carriage return alone.
    EXPECT_EQ(errorOf([&] { s.Read(&c, 1); }),
              QStringLiteral("Żaden plik nie został otwarty.\rNiedozwolona operacja.\r[TFileStream.Read]"));
    EXPECT_EQ(errorOf([&] { s.Seek(0, TStream::soBeginning); }),
              QStringLiteral("Żaden plik nie został otwarty.\rNiedozwolona operacja.\r[TFileStream.Seek]"));
    EXPECT_EQ(errorOf([&] { s.SetSize(0); }),
              QStringLiteral("Żaden plik nie został otwarty.\rNiedozwolona operacja.\r[TFileStream.SetSize]"));
}

TEST(V5FileStream, CreateWriteReopenRead)
{
    const QString dir = q7test::freshDir(QStringLiteral("filestream"));
    const QString name = dir + QStringLiteral("/a.v5t");
    TFileStream s;
    s.Open(name, TFileStream::fmCreate);
    EXPECT_EQ(s.Write("abcdef", 6), 6);
    // Cuts the six written bytes to "abcd"; the new length is what the reopened file shows.
    s.SetSize(4);
    EXPECT_EQ(s.Size(), 4);
    s.Close();
    EXPECT_FALSE(s.IsOpen());
    EXPECT_TRUE(s.FileName().isEmpty());
    s.Open(name, TFileStream::fmOpenRead | TFileStream::fmShareDenyNone);
    char buf[8] = {};
    // Eight bytes are asked for and four exist. A short read returns the number it got and is not
    // an error.
    EXPECT_EQ(s.Read(buf, 8), 4);
    EXPECT_EQ(QByteArray(buf, 4), QByteArray("abcd"));

    const QString missing = dir + QStringLiteral("/brak.v5t");
    EXPECT_EQ(errorOf([&] { s.Open(missing, TFileStream::fmOpenRead); }),
              QStringLiteral("Wystąpił błąd podczas otwierania pliku\r<%1>\r\rNie można odnaleźć określonego pliku.")
                  .arg(missing));
    // The stream still had a.v5t open when this Open failed. It ends up closed, with no name and
    // no mode, so a failed Open also gives up the file held before.
    EXPECT_FALSE(s.IsOpen());
    EXPECT_TRUE(s.FileName().isEmpty());
    EXPECT_EQ(s.Mode(), 0);
    // Creating a file does not create its folder. The message speaks of creating instead of
    // opening, and of a missing path instead of a missing file.
    const QString noFolder = dir + QStringLiteral("/brak/x.v5t");
    EXPECT_EQ(errorOf([&] { s.Open(noFolder, TFileStream::fmCreate); }),
              QStringLiteral("Wystąpił błąd podczas tworzenia pliku\r<%1>\r\rNie można odnaleźć określonej ścieżki.")
                  .arg(noFolder));
    // A template saved there: in the words of every file the program writes.
    TIOBinBuf b;
    EXPECT_EQ(errorOf([&] { b.SaveToFile(noFolder); }),
              QStringLiteral("Nie można utworzyć nowego pliku w folderze <%1/brak>: brak takiego pliku lub folderu.").arg(dir));
}

TEST(V5SaveToFile, ReplacesTheFileInOneStepAndKeepsItOnFailure)
{
    const QString dir = q7test::freshDir(QStringLiteral("atomic"));
    const QString name = dir + QStringLiteral("/szablon.v5t");
    TIOBinBuf b;
    b.SetBytes(QByteArray("first"));
    b.SaveToFile(name);
    b.SetBytes(QByteArray("second version"));
    // This second save is the one that replaces a file. It is read back through another buffer, so
    // the check sees the disk and not the memory of the first.
    b.SaveToFile(name);
    TIOBinBuf r;
    r.LoadFromFile(name);
    EXPECT_EQ(r.Bytes(), QByteArray("second version"));

    // The rename over a folder fails: the folder stays and no temporary file is left.
    const QString blocked = dir + QStringLiteral("/folder.v5t");
    // The folder has something inside it, so its loss or replacement could be noticed afterwards.
    QDir().mkpath(blocked + QStringLiteral("/inside"));
    QString message = errorOf([&] { b.SaveToFile(blocked); });
    EXPECT_EQ(message, q7test::FolderAtTheNameText(blocked));
    EXPECT_TRUE(QDir(blocked + QStringLiteral("/inside")).exists());
    // Hidden files are listed as well, because a temporary file may carry a hidden name. The
    // folder itself does not appear, as only files are asked for.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("szablon.v5t")});
    EXPECT_EQ(r.Bytes(), QByteArray("second version"));
}

// The fixture adds nothing of its own; it ties the tests to a parameter, the way in which the disk
// refuses the save.
class RefusedTemplateSave : public ::testing::TestWithParam<q7test::Refusal> {};

// A template saved over an earlier one on a disk that takes no byte of it, or a part, or with
// the rename refused: the earlier file stays byte for byte with nothing beside it, and the error
// names the step, the file and the reason in the words of every file the program writes.
TEST_P(RefusedTemplateSave, KeepsTheEarlierFileAndTellsWhy)
{
    const q7test::Refusal refusal = GetParam();
    const QString dir = q7test::freshDir(QStringLiteral("template-refused"));
    const QString name = dir + QStringLiteral("/Q7-Kosztorys.v5t");
    TIOBinBuf earlier;
    earlier.SetBytes(QByteArray("earlier template"));
    // This save must succeed, so it comes before the refusal is set up.
    earlier.SaveToFile(name);
    TIOBinBuf b;
    // 3000 bytes are more than the 1000 given to the guard below, so a save can also be stopped
    // part of the way.
    b.SetBytes(QByteArray(3000, 'T'));
    QString message;
    {
        // The guard needs a name: an unnamed object would be gone at the end of its own line. The
        // block ends its life right after the save, before the file is read back, and the message
        // is declared outside to outlive it.
        const q7test::RefusedWrite refused(refusal, name, 1000);
        message = errorOf([&] { b.SaveToFile(name); });
    }
    EXPECT_EQ(message, q7test::RefusedText(refusal, name));
    TIOBinBuf r;
    r.LoadFromFile(name);
    EXPECT_EQ(r.Bytes(), QByteArray("earlier template"));
    // All kinds of entries are listed, hidden and system ones included, so a leftover of any sort
    // fails the test.
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Q7-Kosztorys.v5t")});
}

// Runs the test once for each refusal and takes the test's name from it. The names must be unique
// and made of letters, digits and underscores, as the test library requires.
INSTANTIATE_TEST_SUITE_P(Refusals, RefusedTemplateSave, ::testing::ValuesIn(q7test::kRefusals),
                         [](const auto& info) { return std::string(q7test::RefusalName(info.param)); });

TEST(V5LoadFromStream, CopiesTheWholeStreamFromItsBeginning)
{
    TMemoryStream m(QByteArray("0123456789"));
    // A load that started at the current position would give only "6789".
    m.SetPosition(6);
    TIOBinBuf b;
    b.LoadFromStream(m);
    EXPECT_EQ(b.Bytes(), QByteArray("0123456789"));
    // The buffer is ready for reading at once; no Rewind is needed after a load.
    EXPECT_EQ(b.Position(), 0);
    TMemoryStream out;
    out.Write("ab", 2);
    // Saving does not go back to the start of the stream: the bytes land at its current position,
    // after "ab". Loading and saving differ in this.
    b.SaveToStream(out);
    EXPECT_EQ(out.Bytes(), QByteArray("ab0123456789"));
}

}
