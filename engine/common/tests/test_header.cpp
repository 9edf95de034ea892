// The HEADER and CONFIG sections and the file summary.
#include "DocHeader.h"
#include "IOBinBuf.h"
#include "V5Errors.h"
#include "testenv.h"
#include "v5test.h"
#include "q7/codec.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace v5;
using v5test::errorOf;
using v5test::hex;

namespace {

// A small header whose every byte was worked out by hand: 218 bytes in all.
const char* SmallHeaderBytes =
    "DA000000 48454144455200000000000000000000"     // size 218, "HEADER"
    "0D000000 56352D466F726D756C61727A65"           // ProgramName "V5-Formularze"
    "01000000 0D000000"                             // version 1.13
    "01000000 50 01000000 53 01000000 31 00000000"  // package "P", symbol "S", version "1", company ""
    "000000000000E03F 0000000000000000"             // created 0.5, modified 0
    "01000000 41 00000000 00000000 00000000"        // lock keys "A", "", "", ""
    "00000000 00000000 00000000 00000000"           // unlock keys
    "00000000 00000000 00000000"                    // serial numbers
    "01000000 44 00000000 00000000 00000000 00000000"  // description "D", the rest empty
    "07000000"                                      // help index
    "40000000"
    "00000000000000000000000000000000 00000000000000000000000000000000"
    "00000000000000000000000000000000 00000000000000000000000000000000";

// FormCompany and FormModifyDate are left at their defaults, an empty text and 0, which the byte
// table above relies on.
TDocHeader smallHeader()
{
    TDocHeader h;
    h.FormPackage = QStringLiteral("P");
    h.FormSymbol = QStringLiteral("S");
    h.FormVersion = QStringLiteral("1");
    // As a little-endian double 0.5 is 00 00 00 00 00 00 E0 3F, which makes it easy to recognise
    // among the bytes.
    h.FormCreateDate = 0.5;
    h.LockKey0 = QStringLiteral("A");
    // A new header comes with default keys, so they are cleared here; otherwise the section would
    // be longer than the 218 bytes of the table.
    h.LockKey1 = h.LockKey2 = h.LockKey3 = QString();
    h.UnlockKey0 = h.UnlockKey1 = h.UnlockKey2 = h.UnlockKey3 = QString();
    h.Description = QStringLiteral("D");
    h.HelpIndex = 7;
    return h;
}

TEST(V5Header, SmallHeaderHasItsHandComputedBytes)
{
    TIOBinBuf b;
    TDocHeader h = smallHeader();
    h.VerMinor = 2;   // whatever was read, the writer writes 1.13
    // Saving also changes the objects involved: the header's own version is raised to 1.13, and
    // the buffer receives that version and LockKey0 as its KeyText, ready for what is written
    // after the header.
    h.SaveToBuf(b);
    EXPECT_EQ(b.Bytes().toHex(' '), hex(SmallHeaderBytes).toHex(' '));
    EXPECT_EQ(b.KeyText, QStringLiteral("A"));
    EXPECT_EQ(b.VerMajor, 1);
    EXPECT_EQ(b.VerMinor, 13);
    EXPECT_EQ(h.VerMinor, 13);
}

TEST(V5Header, ReadBackSetsVersionAndCoderKey)
{
    TIOBinBuf b;
    b.SetBytes(hex(SmallHeaderBytes));
    TDocHeader h;
    // The header holds its own version, so nothing is set on the buffer beforehand; loading passes
    // version and key on to it. The stored empty LockKey1 replaces the default key.
    h.LoadFromBuf(b);
    EXPECT_EQ(h.FormSymbol, QStringLiteral("S"));
    EXPECT_EQ(h.FormCreateDate, 0.5);
    EXPECT_EQ(h.Description, QStringLiteral("D"));
    EXPECT_EQ(h.HelpIndex, 7);
    EXPECT_EQ(h.LockKey1, QString());
    EXPECT_EQ(b.KeyText, QStringLiteral("A"));
    EXPECT_EQ(b.VerMinor, 13);
}

TEST(V5Header, NewHeaderDefaults)
{
    TDocHeader h;
    EXPECT_EQ(h.ProgramName, ProgramName);
    EXPECT_EQ(h.VerMajor, 1);
    EXPECT_EQ(h.VerMinor, 13);
    EXPECT_EQ(h.LockKey0, DefaultKeyText);
    EXPECT_EQ(h.UnlockKey3, DefaultKeyText);
    EXPECT_EQ(DefaultKeyText.size(), 16);
    TIOBinBuf b;
    // A fresh buffer and a fresh header start with the same key, so they agree even before a
    // header is saved or loaded.
    EXPECT_EQ(b.KeyText, DefaultKeyText);
}

// A HEADER section of any version, written by hand for the readers of older files.
QByteArray headerOf(const QString& program, int major, int minor, bool withDescription)
{
    QByteArray p;
    // The integer is copied as it lies in memory, which matches the file format on a little-endian
    // machine.
    auto i32 = [&](int32_t v) { p += QByteArray(reinterpret_cast<const char*>(&v), 4); };
    // A string is stored as its length and then its Windows-1250 bytes. It is converted first
    // because the length counts those bytes.
    auto str = [&](const QString& s) { QByteArray b = q7::toCp1250(s); i32(int32_t(b.size())); p += b; };
    str(program);
    i32(major);
    i32(minor);
    str(QStringLiteral("Pakiet"));
    str(QStringLiteral("SYM"));
    str(QStringLiteral("2.0"));
    str(QStringLiteral("Firma"));
    // These 16 zero bytes are the two dates, created and modified, at 8 bytes each.
    p += QByteArray(16, '\0');
    str(QStringLiteral("Klucz"));
    // Ten empty strings follow the first lock key: three more lock keys, four unlock keys and
    // three serial numbers.
    for (int k = 0; k < 10; ++k)
        str(QString());
    // Versions from 1.12 on have this block: the description, four more strings and the help
    // index. Leaving it out gives the layout of 1.0, 1.1 and 1.11.
    if (withDescription) {
        str(QStringLiteral("Opis"));
        for (int k = 0; k < 4; ++k)
            str(QString());
        i32(3);
    }
    i32(64);
    p += QByteArray(64, '\0');
    QByteArray head(20, '\0');
    // The stored size includes the 20-byte head itself, made of 4 bytes for the size and 16 for
    // the zero-padded section name.
    int32_t size = int32_t(20 + p.size());
    std::memcpy(head.data(), &size, 4);
    std::memcpy(head.data() + 4, "HEADER", 6);
    return head + p;
}

TEST(V5Header, VersionsOfTheFormat)
{
    struct Case {
        int major, minor;
        bool withDescription;
        QString error;
    };
    // The minor number is an integer and not a decimal fraction: 1.10 is minor ten, which is
    // refused although 1.1 and 1.11 are accepted. An empty error text means that the load must
    // succeed.
    const Case cases[] = {
        {1, 0, false, QString()},
        {1, 1, false, QString()},
        {1, 11, false, QString()},
        {1, 12, true, QString()},
        {1, 13, true, QString()},
        {1, 14, true, QString()},
        {1, 10, true, QStringLiteral("Nieznana wersja pliku: 1.10")},
        {2, 0, true, QStringLiteral("Nieznana wersja pliku: 2.0")},
        {1, 15, true, QStringLiteral("Nieznana wersja pliku: 1.15")},
    };
    for (const auto& c : cases) {
        TIOBinBuf b;
        b.SetBytes(headerOf(ProgramName, c.major, c.minor, c.withDescription));
        TDocHeader h;
        EXPECT_EQ(errorOf([&] { h.LoadFromBuf(b); }), c.error) << c.major << "." << c.minor;
        if (!c.error.isEmpty())
            continue;
        EXPECT_EQ(h.FormCompany, QStringLiteral("Firma"));
        EXPECT_EQ(h.LockKey0, QStringLiteral("Klucz"));
        EXPECT_EQ(b.KeyText, QStringLiteral("Klucz"));
        // Fields that an older version lacks come back as an empty description and a help index of
        // 0.
        EXPECT_EQ(h.Description, c.withDescription ? QStringLiteral("Opis") : QString());
        EXPECT_EQ(h.HelpIndex, c.withDescription ? 3 : 0);
        EXPECT_EQ(b.VerMinor, c.minor);
    }
}

TEST(V5Header, ForeignFilesAreRefused)
{
    // The first name differs from the right one in case alone, so the comparison has to be
    // case-sensitive.
    for (const QString& program : {QStringLiteral("v5-formularze"), QStringLiteral("Inny program")}) {
        TIOBinBuf b;
        b.SetBytes(headerOf(program, 1, 13, true));
        TDocHeader h;
        EXPECT_EQ(errorOf([&] { h.LoadFromBuf(b); }), QStringLiteral("Plik nie jest poprawnym szablonem lub formularzem."));
    }
    // A reserved block of another size is a damaged file.
    QByteArray bytes = headerOf(ProgramName, 1, 13, true);
    // The file ends with a 4-byte length and a 64-byte block, so the low byte of that length sits
    // 68 bytes from the end. Changing it from 64 to 63 leaves the section size intact and spoils
    // just this field.
    bytes[bytes.size() - 68] = 63;
    TIOBinBuf b;
    b.SetBytes(bytes);
    TDocHeader h;
    EXPECT_EQ(errorOf([&] { h.LoadFromBuf(b); }), QStringLiteral("Dane sekcji 'HEADER' są uszkodzone lub niekompletne"));
}

TEST(V5Config, PinnedBytesAndScaleRules)
{
    TDocConfig c;
    EXPECT_EQ(c.LastScale(), 100);
    c.SetLastScale(150);
    TIOBinBuf b;
    c.SaveToBuf(b);
    // The size 0x98 is 152: a 20-byte head, 4 bytes of scale (0x96 is 150), 4 bytes of length and
    // a reserved block of 124.
    QByteArray expected = hex("98000000 434F4E464947 00000000000000000000 96000000 7C000000") + QByteArray(124, '\0');
    EXPECT_EQ(b.Bytes().toHex(' '), expected.toHex(' '));

    // A stored 0 means that no scale was set and gives 100. Other values are limited to 25 through
    // 500, so 10 and -5 become 25 and 900 becomes 500.
    const std::pair<int32_t, int32_t> scales[] = {{0, 100}, {10, 25}, {25, 25}, {900, 500}, {-5, 25}, {500, 500}};
    for (auto [stored, shown] : scales) {
        TIOBinBuf r;
        QByteArray bytes = expected;
        // Offset 20 is the scale, the first value after the section head.
        qToLittleEndian<int32_t>(stored, bytes.data() + 20);
        r.SetBytes(bytes);
        r.VerMajor = 1;
        r.VerMinor = 13;
        TDocConfig back;
        back.LoadFromBuf(r);
        EXPECT_EQ(back.LastScale(), shown) << stored;
    }
}

TEST(V5Config, OldVersionsHoldOnlyTheReservedBlock)
{
    // The old layout has no scale but a block of 128 bytes: 20 + 4 + 128 is again 152, so the
    // section size cannot tell the two layouts apart and the version has to.
    QByteArray old = hex("98000000 434F4E464947 00000000000000000000 80000000") + QByteArray(128, '\0');
    for (int minor : {0, 1, 11}) {
        TIOBinBuf b;
        b.SetBytes(old);
        b.VerMajor = 1;
        b.VerMinor = minor;
        TDocConfig c;
        // The scale is moved off its default first, to show that loading an old section resets it
        // to 100 and does not merely leave it alone.
        c.SetLastScale(300);
        c.LoadFromBuf(b);
        EXPECT_EQ(c.LastScale(), 100) << minor;
    }
    TIOBinBuf b;
    b.SetBytes(old);
    b.VerMajor = 1;
    b.VerMinor = 13;   // the new layout over an old section: a damaged file
    TDocConfig c;
    // Read by the new layout, the old length 128 is taken for the scale and the zeros after it for
    // a block length of 0 where 124 is due.
    EXPECT_FALSE(errorOf([&] { c.LoadFromBuf(b); }).isEmpty());
    b.VerMinor = 10;
    EXPECT_EQ(errorOf([&] { c.LoadFromBuf(b); }), QStringLiteral("Nieznana wersja pliku: 1.10"));
}

TEST(V5FileSummary, FilledFromTheHeaderAndTheFile)
{
    const QString dir = q7test::freshDir(QStringLiteral("summary"));
    const QString longName = QStringLiteral("Formularz o bardzo długiej nazwie.v5t");   // 37 characters
    const QString path = dir + u'/' + longName;
    TIOBinBuf b;
    TDocHeader h;
    h.FormCreateDate = 100.25;
    h.FormModifyDate = 200.5;
    h.FormVersion = QStringLiteral("wersja-12345");   // 12 characters
    h.FormCompany = QStringLiteral("Łódzka Spółka");
    // The file gets a HEADER section and nothing more, which is enough for LoadFileSummary.
    h.SaveToBuf(b);
    b.SaveToFile(path);

    TFileSummary s;
    // The filler makes untouched bytes visible: the zeros checked further down must have been
    // written by the load.
    s.fill(0xEE);
    LoadFileSummary(path, s);
    // Texts in the summary are a length byte followed by the characters. The name field has room
    // for 31, so the 37-character name is cut.
    EXPECT_EQ(s[0], 31);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(s.data()) + 1, 31), q7::toCp1250(longName.left(31)));
    EXPECT_EQ(qFromLittleEndian<double>(s.data() + 56), 100.25);
    EXPECT_EQ(qFromLittleEndian<double>(s.data() + 64), 200.5);
    // File times are compared with a tolerance, in days: 1e-6 of a day is just under a tenth of a
    // second.
    EXPECT_NEAR(qFromLittleEndian<double>(s.data() + 48), q7::fromQDateTime(QFileInfo(path).lastModified()), 1e-6);
    // The version field holds at most 11 characters, so the final "5" is dropped.
    EXPECT_EQ(s[72], 11);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(s.data()) + 73, 11), QByteArray("wersja-1234"));
    EXPECT_EQ(s[86], 13);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(s.data()) + 87, 13), q7::toCp1250(h.FormCompany));
    // These offsets lie in unused space between and after the fields. Offset 100, for example, is
    // the first byte after the company text, 87 + 13, and must be zero as well.
    for (int i : {32, 47, 84, 85, 100, 118, 129})
        EXPECT_EQ(s[size_t(i)], 0) << i;

    // A file that is no template leaves the summary as it was.
    const QString other = dir + QStringLiteral("/inny.v5t");
    QFile f(other);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("to nie jest szablon");
    f.close();
    TFileSummary untouched;
    // A recognisable pattern shows that a failed load writes nothing, so the caller's previous
    // summary stays usable.
    untouched.fill(0x55);
    EXPECT_FALSE(errorOf([&] { LoadFileSummary(other, untouched); }).isEmpty());
    EXPECT_EQ(untouched[0], 0x55);
    EXPECT_EQ(untouched[129], 0x55);
}

}
