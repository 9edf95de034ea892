// ISO-8859-2 through its table: the Polish letters and the other letters the two code pages
// place differently come out as Windows-1250 gives them; plain ASCII stays.
#include <q7/codec.h>

#include <gtest/gtest.h>

using namespace q7;

TEST(Iso88592Table, LettersReachTheirCharacters)
{
    // ą ć ę ł ń ó ś ź ż Ą Ć Ę Ł Ń Ó Ś Ź Ż, then Š š Ž ž Ť ť Ľ ľ in ISO-8859-2.
    const QByteArray iso("\xB1\xE6\xEA\xB3\xF1\xF3\xB6\xBC\xBF\xA1\xC6\xCA\xA3\xD1\xD3\xA6\xAC\xAF"
                         "\xA9\xB9\xAE\xBE\xAB\xBB\xA5\xB5");
    EXPECT_EQ(fromCp1250(translateBytes(iso, DosTable::Iso88592ToWin)),
              QString::fromUtf8("ąćęłńóśźżĄĆĘŁŃÓŚŹŻŠšŽžŤťĽľ"));
    for (int b = 0; b < 0x80; ++b)
        EXPECT_EQ(translateByte(static_cast<unsigned char>(b), DosTable::Iso88592ToWin), b);
}
