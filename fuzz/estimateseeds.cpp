#include "estimateseeds.h"

#include "StxConvert.h"
#include "normafixture.h"

#include <Q7CData.h>
#include <Q7CFile.h>

#include <q7/codec.h>

#include <QBuffer>

#include <cstring>
#include <utility>

namespace {

std::vector<TEstimateSeed>* g_seeds = nullptr;

// A seed of a harness; one of the same name and bytes for the other harness is the same seed.
// asks: it holds a damaged value, which the opening asks about.
void put(const char* harness, const QString& name, const QByteArray& bytes, bool asks = false)
{
    const bool roundTrip = std::strcmp(harness, "estimate_roundtrip") == 0;
    TEstimateSeed* seed = nullptr;
    for (TEstimateSeed& s : *g_seeds) {
        if (s.Name == name && s.Bytes == bytes)
            seed = &s;
    }
    if (!seed) {
        g_seeds->push_back(TEstimateSeed{name, bytes});
        seed = &g_seeds->back();
    }
    (roundTrip ? seed->RoundTrip : seed->Reading) = true;
    seed->Asks = seed->Asks || asks;
}

// Found before, made from a file the program saved: a position holding a stray ELEMENT with
// a NARZUTY element (use after free), 50 000 nested chapters (stack overflow), and the others
// told below.
void hostileEstimates(const QByteArray& saved, QString& failure)
{
    const qsizetype pos = saved.indexOf("<ELEMENT id=\"6\" typ=\"POZYCJA\"");
    const qsizetype charges = saved.indexOf("<NARZUTY ");
    const qsizetype chargesEnd = saved.indexOf("</NARZUTY>");
    if (pos < 0 || charges < 0 || chargesEnd < 0) {
        failure = QStringLiteral("the saved estimate has not the expected shape");
        return;
    }
    const QByteArray set = saved.mid(charges, chargesEnd + 10 - charges);
    const qsizetype inPos = saved.indexOf("<TNAK>", pos);
    QByteArray stray = saved;
    stray.insert(inPos, "<ELEMENT id=\"900\" typ=\"ROZDZIAL\" warianty=\"A\"><TYTUL>obcy</TYTUL>" + set + "</ELEMENT>");
    put("estimate", QStringLiteral("regression-stray-element-charges"), stray);

    QByteArray open, close;
    for (int i = 0; i < 50000; ++i) {
        open += "<ELEMENT id=\"" + QByteArray::number(1000 + i) + "\" typ=\"ROZDZIAL\"><TYTUL>r</TYTUL>";
        close += "</ELEMENT>";
    }
    QByteArray deep = saved;
    const qsizetype posEnd = deep.indexOf("</ELEMENT>", pos) + 10;
    deep.insert(posEnd, close);
    deep.insert(pos, open);
    put("estimate", QStringLiteral("regression-deep-chapters"), deep);

    // A variant letter without its description: once read as empty, so that the next save
    // dropped it and the one after brought the default back.
    QByteArray noText = saved;
    const qsizetype letter = noText.indexOf("<WARIANT symbol=\"A\" opis=");
    if (letter >= 0) {
        const qsizetype attr = noText.indexOf(" opis=", letter);
        noText.replace(attr, 5, " ozis");
        put("estimate_roundtrip", QStringLiteral("regression-variant-without-text"), noText);
    }

    // Rows priced apart from their inputs, one before the row of its input's price, and a price
    // that is no amount: once the first row re-priced the input and the second lost it, and the
    // unreadable price priced its input at 0.
    const QByteArray apart =
        "<?xml version=\"1.0\" encoding=\"Windows-1250\" standalone=\"yes\"?>\r<KOSZTORYS id=\"q7.0\" symbol=\"S\" "
        "struktura=\"1.0\"><TRMS>"
        "<RMS typ=\"10\" int=\"1\" kod=\"101-0\" lokalny=\"1\" nazwa=\"Murarz\" jm=\"r-g\" znak=\"\" flagi=\"0\" "
        "cena=\"24.75\" ilosc=\"0\"></RMS>"
        "<RMS typ=\"20\" int=\"2\" kod=\"0000006-0\" lokalny=\"3\" nazwa=\"Zwir\" jm=\"t\" znak=\"\" flagi=\"0\" "
        "cena=\"9.00\" ilosc=\"0\"></RMS></TRMS>"
        "<ELEMENT id=\"1\" typ=\"ROZDZIAL\"><TYTUL>Mury</TYTUL><ELEMENT id=\"2\" typ=\"POZYCJA\"><TYTUL>Mur</TYTUL><TNAK>"
        "<NAK typ=\"10\" kod=\"101-0\" lokalny=\"1\" stary_kod=\"\" norma=\"1\" stara_norma=\"1\" stara_jm=\"0\" "
        "flagi=\"16\" znak=\"\" grupa=\"1\" cena=\"26.5\"></NAK>"
        "<NAK typ=\"20\" kod=\"0000006-0\" lokalny=\"3\" stary_kod=\"\" norma=\"2\" stara_norma=\"2\" stara_jm=\"0\" "
        "flagi=\"16\" znak=\"M\" grupa=\"1\" cena=\"1e30\"></NAK>"
        "<NAK typ=\"10\" kod=\"101-0\" lokalny=\"1\" stary_kod=\"\" norma=\"1\" stara_norma=\"1\" stara_jm=\"0\" "
        "flagi=\"16\" znak=\"\" grupa=\"1\" cena=\"24.75\"></NAK>"
        "<NAK typ=\"20\" kod=\"0000006-0\" lokalny=\"3\" stary_kod=\"\" norma=\"1\" stara_norma=\"1\" stara_jm=\"0\" "
        "flagi=\"16\" znak=\"\" grupa=\"1\" cena=\"11\"></NAK>"
        "</TNAK></ELEMENT></ELEMENT></KOSZTORYS>\r";
    put("estimate", QStringLiteral("regression-rows-apart-from-inputs"), apart, true);
    put("estimate_roundtrip", QStringLiteral("rows-apart-from-inputs"), apart, true);

    // Text in markup inside a title, 100 000 levels deep: once opened (the title lost) and
    // walked by the harness into a stack overflow; now refused. Shallow, it is kept.
    const qsizetype title = saved.indexOf("<TYTUL>");
    if (title >= 0) {
        QByteArray deepTitle = saved;
        deepTitle.insert(title + 7, QByteArray("<B>").repeated(100000) + "pogrubiony" + QByteArray("</B>").repeated(100000));
        put("estimate", QStringLiteral("regression-deep-markup-in-title"), deepTitle);
        put("estimate_roundtrip", QStringLiteral("regression-deep-markup-in-title"), deepTitle);
        QByteArray markup = saved;
        markup.insert(title + 7, "<B>pogrubiony <I>i pochylony</I></B><!-- uwaga -->");
        put("estimate", QStringLiteral("markup-in-title"), markup);
        put("estimate_roundtrip", QStringLiteral("markup-in-title"), markup);
        // Control characters in a title, raw and as references: once saved so, which made a
        // file no other program reads.
        QByteArray controls = saved;
        controls.insert(title + 7, "a\x01" "b&#2;c&#x1F;d");
        put("estimate_roundtrip", QStringLiteral("regression-controls-in-title"), controls);
    }

    // A row whose price is no number beside a row of its input at a price, the input missing
    // from the list: once an input of its own at 0.00 beside the other's.
    const QByteArray withoutInput =
        "<KOSZTORYS><ELEMENT id=\"1\" typ=\"ROZDZIAL\"><TYTUL>Mury</TYTUL><ELEMENT id=\"2\" typ=\"POZYCJA\">"
        "<TYTUL>Mur</TYTUL><TNAK>"
        "<NAK typ=\"20\" kod=\"0000007-0\" lokalny=\"1\" norma=\"1\" flagi=\"16\" znak=\"\" grupa=\"1\" cena=\"x\"/>"
        "<NAK typ=\"20\" kod=\"0000007-0\" lokalny=\"1\" norma=\"1\" flagi=\"16\" znak=\"\" grupa=\"1\" cena=\"7\"/>"
        "</TNAK></ELEMENT></ELEMENT></KOSZTORYS>";
    put("estimate", QStringLiteral("price-left-out-input-missing"), withoutInput, true);

    // A file of another encoding whose document type holds a comment with an apostrophe: the
    // characters outside the code page after it once became "?" without a word.
    const QByteArray doctype =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE KOSZTORYS [<!-- it's -->]><KOSZTORYS>"
        "<ELEMENT id=\"1\" typ=\"ROZDZIAL\"><TYTUL>m\xC2\xB2 \xE2\x86\x92</TYTUL></ELEMENT></KOSZTORYS>";
    put("estimate", QStringLiteral("doctype-comment"), doctype);
    put("estimate_roundtrip", QStringLiteral("doctype-comment"), doctype);

    // A labour rate beyond any amount (1e15): once opened without a word, and the calculation
    // priced every labour row and its input past the range of an amount, which the save wrote
    // and the next opening refused.
    const auto small = [](const QByteArray& charges, const QByteArray& price) {
        return "<?xml version=\"1.0\" encoding=\"Windows-1250\" standalone=\"yes\"?>\r<KOSZTORYS id=\"q7.0\" "
               "symbol=\"S\" struktura=\"1.0\"><FLAGI flagi=\"20\"></FLAGI><TRMS><RMS typ=\"10\" int=\"1\" kod=\"101-0\" "
               "lokalny=\"1\" nazwa=\"Murarz\" jm=\"r-g\" znak=\"\" flagi=\"0\" cena=\"" + price + "\" ilosc=\"0\"></RMS>"
               "</TRMS><ELEMENT id=\"1\" typ=\"ROZDZIAL\"><TYTUL>Mury</TYTUL>" + charges + "<ELEMENT id=\"2\" "
               "typ=\"POZYCJA\"><TYTUL>Mur</TYTUL><TOBM><OBM pytanie_kod=\"0\" pytanie=\"\" jm_kod=\"0\" normatyw=\"1\" "
               "obmiar=\"2\"></OBM></TOBM><TNAK><NAK typ=\"10\" kod=\"101-0\" lokalny=\"1\" stary_kod=\"\" norma=\"1\" "
               "stara_norma=\"1\" stara_jm=\"0\" flagi=\"16\" znak=\"\" grupa=\"1\" cena=\"" + price + "\"></NAK></TNAK>"
               "</ELEMENT></ELEMENT></KOSZTORYS>\r";
    };
    const auto chargeSet = [](const char* flags, const char* vat, const char* rate) {
        QByteArray set = QByteArray("<NARZUTY flagi=\"") + flags + "\" flagi2=\"2\" vat=\"" + vat + "\">";
        for (const char* symbol : {"R", "M", "S"})
            set += QByteArray("<NARZUT symbol=\"") + symbol + "\" flagi=\"1\" stawka=\""
                   + (std::strcmp(symbol, "R") == 0 ? rate : "0") + "\" utrudnienia=\"0\" koszty=\"65\" "
                   "zaopatrzenie=\"0\" zysk=\"10\"></NARZUT>";
        return set + "</NARZUTY>";
    };
    const QByteArray rateBeyond = small(chargeSet("133", "0.00", "1e15"), "24.75");
    put("estimate", QStringLiteral("regression-rate-beyond-any-amount"), rateBeyond, true);
    put("estimate_roundtrip", QStringLiteral("regression-rate-beyond-any-amount"), rateBeyond, true);
    // An input's price at the largest amount: once read back through a double, which rounded
    // it past the range, so that the file the program saved asked about a damaged value.
    const QByteArray largest = small(chargeSet("132", "0.00", "25.5"), "922337203685477.5807");
    put("estimate_roundtrip", QStringLiteral("regression-input-price-at-the-largest-amount"), largest);
    // A VAT rate and the estimate's flags that are no numbers: told, and read as 0 when agreed.
    const QByteArray badVat = small(chargeSet("149", "abc", "25.5"), "24.75");
    put("estimate", QStringLiteral("vat-that-is-no-number"), badVat, true);
    put("estimate_roundtrip", QStringLiteral("vat-that-is-no-number"), badVat, true);
    // A VAT rate whose VAT no amount holds: once opened without a word, with a gross total past
    // the range of an amount.
    const QByteArray vatBeyond = small(chargeSet("149", "1e20", "25.5"), "24.75");
    put("estimate", QStringLiteral("regression-vat-beyond-any-amount"), vatBeyond, true);
    put("estimate_roundtrip", QStringLiteral("regression-vat-beyond-any-amount"), vatBeyond, true);
    // A set's flags that are text, each of its three: once read as 0 without a word, which
    // switched VAT and the set's other options off.
    QByteArray textFlags = small(chargeSet("x149", "23.00", "25.5"), "24.75");
    textFlags.replace("flagi2=\"2\"", "flagi2=\"1,5\"");
    textFlags.replace("<NARZUT symbol=\"R\" flagi=\"1\"", "<NARZUT symbol=\"R\" flagi=\"149.5\"");
    put("estimate", QStringLiteral("regression-charge-flags-that-are-text"), textFlags, true);
    put("estimate_roundtrip", QStringLiteral("regression-charge-flags-that-are-text"), textFlags, true);
    QByteArray badFlags = small(chargeSet("133", "23.00", "25.5"), "24.75");
    badFlags.replace("<FLAGI flagi=\"20\">", "<FLAGI flagi=\"20.0\">");
    put("estimate", QStringLiteral("flags-that-do-not-convert"), badFlags, true);
    put("estimate_roundtrip", QStringLiteral("flags-that-do-not-convert"), badFlags, true);

    // The largest values the file keeps, as the window lets them in where they are typed: a
    // measured quantity and norms at the largest quantity either way, a price at the largest
    // amount, a coefficient, a normative unit and a scaffolding's coefficient at the largest
    // real the file gives back. Calculated, saved and opened again, they stay as they are.
    const QByteArray limits =
        "<?xml version=\"1.0\" encoding=\"Windows-1250\" standalone=\"yes\"?>\r<KOSZTORYS id=\"q7.0\" symbol=\"G\" "
        "struktura=\"1.0\"><TRMS><RMS typ=\"10\" int=\"1\" kod=\"101-0\" lokalny=\"1\" nazwa=\"Murarz\" jm=\"r-g\" "
        "znak=\"\" flagi=\"0\" cena=\"0\" ilosc=\"0\"></RMS><RMS typ=\"20\" int=\"2\" kod=\"0000006-0\" lokalny=\"3\" "
        "nazwa=\"Zwir\" jm=\"t\" znak=\"\" flagi=\"0\" cena=\"922337203685477\" ilosc=\"0\"></RMS></TRMS>"
        "<RUSZTOWANIA><RUSZTOWANIE symbol=\"R1\" pracownicy=\"2\" wspolczynnik=\"1.79769313486231E308\"></RUSZTOWANIE>"
        "</RUSZTOWANIA><ELEMENT id=\"1\" typ=\"ROZDZIAL\"><TYTUL>Granice</TYTUL><WSPOLCZYNNIKI><WSPOLCZYNNIK opis=\"w\" "
        "tabela=\"\" opcje=\"RMS\" wartosc=\"-1.79769313486231E308\"></WSPOLCZYNNIK></WSPOLCZYNNIKI>"
        "<ELEMENT id=\"2\" typ=\"POZYCJA\"><TYTUL>Obmiar</TYTUL><RUSZTOWANIE numer=\"R1\"></RUSZTOWANIE><TOBM>"
        "<OBM pytanie_kod=\"0\" pytanie=\"\" jm_kod=\"0\" normatyw=\"1\" obmiar=\"922337203685477\"></OBM></TOBM><TNAK>"
        "<NAK typ=\"10\" kod=\"101-0\" lokalny=\"1\" stary_kod=\"\" norma=\"-922337203685477\" "
        "stara_norma=\"922337203685477\" stara_jm=\"0\" flagi=\"16\" znak=\"\" grupa=\"1\" cena=\"0\"></NAK></TNAK>"
        "</ELEMENT><ELEMENT id=\"3\" typ=\"POZYCJA\"><TYTUL>Cena</TYTUL><TOBM><OBM pytanie_kod=\"0\" pytanie=\"\" "
        "jm_kod=\"0\" normatyw=\"1E308\" obmiar=\"-922337203685477\"></OBM></TOBM><TNAK><NAK typ=\"20\" "
        "kod=\"0000006-0\" lokalny=\"3\" stary_kod=\"\" norma=\"1\" stara_norma=\"1\" stara_jm=\"0\" flagi=\"16\" "
        "znak=\"\" grupa=\"1\" cena=\"922337203685477\"></NAK></TNAK></ELEMENT></ELEMENT></KOSZTORYS>\r";
    put("estimate", QStringLiteral("values-at-the-limits"), limits);
    put("estimate_roundtrip", QStringLiteral("values-at-the-limits"), limits);

    // Every number the file rounds, with more decimals (or digits) than it keeps: once held as
    // read, so that the estimate held one value while open and another once saved and opened
    // again. Now read as the save writes it.
    const QByteArray decimals =
        "<?xml version=\"1.0\" encoding=\"Windows-1250\" standalone=\"yes\"?>\r<KOSZTORYS id=\"q7.0\" symbol=\"D\" "
        "struktura=\"1.0\"><TRMS><RMS typ=\"10\" int=\"1\" kod=\"101-0\" lokalny=\"1\" nazwa=\"Murarz\" jm=\"r-g\" "
        "znak=\"\" flagi=\"0\" cena=\"24.75005\" ilosc=\"0\"></RMS></TRMS>"
        "<RUSZTOWANIA><RUSZTOWANIE symbol=\"R1\" pracownicy=\"2\" wspolczynnik=\"0.843333333333333333\"></RUSZTOWANIE>"
        "</RUSZTOWANIA><KOSZTY_JEDNORAZOWE_SPRZETU><KJS kod=\"101-0\" ilosc=\"2\" dystans=\"12.3456789012345678\" "
        "cena5=\"100.12345\" cena1=\"3.55555\"></KJS></KOSZTY_JEDNORAZOWE_SPRZETU>"
        "<ELEMENT id=\"1\" typ=\"ROZDZIAL\"><TYTUL>Ulamki</TYTUL>"
        + chargeSet("149", "23.456", "25.123456") +
        "<WSPOLCZYNNIKI><WSPOLCZYNNIK opis=\"w\" tabela=\"\" opcje=\"RMS\" wartosc=\"1.123456\"></WSPOLCZYNNIK>"
        "</WSPOLCZYNNIKI><ELEMENT id=\"2\" typ=\"POZYCJA\"><TYTUL>Mur</TYTUL><RUSZTOWANIE numer=\"R1\"></RUSZTOWANIE>"
        "<TOBM><OBM pytanie_kod=\"0\" pytanie=\"\" jm_kod=\"0\" normatyw=\"1.23456\" obmiar=\"2.1234567\"></OBM>"
        "</TOBM><TNAK><NAK typ=\"10\" kod=\"101-0\" lokalny=\"1\" stary_kod=\"\" norma=\"12345678901.123456\" "
        "stara_norma=\"1.2345678\" stara_jm=\"0\" flagi=\"16\" znak=\"\" grupa=\"1\" cena=\"24.75005\"></NAK></TNAK>"
        "</ELEMENT></ELEMENT></KOSZTORYS>\r";
    put("estimate", QStringLiteral("more-decimals-than-the-file-keeps"), decimals);
    put("estimate_roundtrip", QStringLiteral("more-decimals-than-the-file-keeps"), decimals);

    // One-off equipment prices with more decimals than the file keeps, and from 10^12 zł, where
    // a double tells no fourth decimal: once held in a double, which the save rounded and each
    // opening read back as another price until it settled. At the largest amounts either way
    // (refused before, as a double rounded them past the range).
    const auto oneOff = [&small, &chargeSet](const QByteArray& rows) {
        QByteArray bytes = small(chargeSet("133", "23.00", "25.5"), "24.75");
        bytes.replace("<ELEMENT id=\"1\"", "<KOSZTY_JEDNORAZOWE_SPRZETU>" + rows + "</KOSZTY_JEDNORAZOWE_SPRZETU><ELEMENT id=\"1\"");
        return bytes;
    };
    const QByteArray drifting = oneOff(
        "<KJS kod=\"101-0\" ilosc=\"1\" dystans=\"1000\" cena5=\"10\" cena1=\"1.123456\"></KJS>"
        "<KJS kod=\"101-0\" ilosc=\"2\" dystans=\"12\" cena5=\"4528611873604.8217\" cena1=\"922337203685.47755\"></KJS>");
    put("estimate", QStringLiteral("regression-one-off-prices-that-drifted"), drifting);
    put("estimate_roundtrip", QStringLiteral("regression-one-off-prices-that-drifted"), drifting);
    const QByteArray largestPrices = oneOff(
        "<KJS kod=\"101-0\" ilosc=\"1\" dystans=\"5\" cena5=\"922337203685477.5807\" "
        "cena1=\"-922337203685477.5808\"></KJS>");
    put("estimate", QStringLiteral("one-off-prices-at-the-largest-amounts"), largestPrices);
    put("estimate_roundtrip", QStringLiteral("one-off-prices-at-the-largest-amounts"), largestPrices);
    // A one-off price beyond the largest amount: once refused the whole file; asked about now,
    // as an input's price beyond it is.
    const QByteArray oneOffBeyond = oneOff(
        "<KJS kod=\"101-0\" ilosc=\"1\" dystans=\"12.5\" cena5=\"922337203685477.5808\" cena1=\"-1e300\"></KJS>");
    put("estimate", QStringLiteral("regression-one-off-price-beyond-any-amount"), oneOffBeyond, true);
    put("estimate_roundtrip", QStringLiteral("regression-one-off-price-beyond-any-amount"), oneOffBeyond, true);

    // An input's flags that are text: once read as 0 without a word (its flags switched off).
    QByteArray inputFlags = small(chargeSet("133", "23.00", "25.5"), "24.75");
    inputFlags.replace("znak=\"\" flagi=\"0\" cena=", "znak=\"\" flagi=\"x5\" cena=");
    put("estimate", QStringLiteral("regression-input-flags-that-are-text"), inputFlags, true);
    put("estimate_roundtrip", QStringLiteral("regression-input-flags-that-are-text"), inputFlags, true);
    // Every other whole number and switch the file keeps, each holding text or a number beyond
    // its range: once read as 0 (off) without a word.
    QByteArray numbers = small(chargeSet("133", "23.00", "25.5"), "24.75");
    for (const auto& [from, to] : std::initializer_list<std::pair<const char*, const char*>>{
             {"int=\"1\"", "int=\"jeden\""},
             {"lokalny=\"1\" nazwa", "lokalny=\"L\" nazwa"},
             {"<ELEMENT id=\"2\"", "<ELEMENT id=\"dwa\""},
             {"pytanie_kod=\"0\"", "pytanie_kod=\"1a\""},
             {"jm_kod=\"0\"", "jm_kod=\"175\""},
             {"stara_jm=\"0\"", "stara_jm=\"m2\""},
         })
        numbers.replace(from, to);
    numbers.replace("<NAK typ=\"10\" kod=\"101-0\" lokalny=\"1\"", "<NAK typ=\"10\" kod=\"101-0\" lokalny=\"jeden\"");
    numbers.replace("<TRMS>", "<WARIANT_OBLICZEN aktywne=\"A\" skreslone=\"tak\" tryb=\"wszystkie\"></WARIANT_OBLICZEN>"
                              "<WARIANTY_ANALIZA><WARIANT_ANALIZA opis=\"Inny\" aktywny=\"nie\"><WARIANT_OBLICZEN "
                              "aktywne=\"B\" skreslone=\"0\" tryb=\"1,5\"></WARIANT_OBLICZEN></WARIANT_ANALIZA>"
                              "</WARIANTY_ANALIZA><RUSZTOWANIA><RUSZTOWANIE symbol=\"R1\" pracownicy=\"trzech\" "
                              "wspolczynnik=\"0.84\"></RUSZTOWANIE></RUSZTOWANIA><TRMS>");
    put("estimate", QStringLiteral("regression-whole-numbers-and-switches-that-are-text"), numbers, true);
    put("estimate_roundtrip", QStringLiteral("regression-whole-numbers-and-switches-that-are-text"), numbers, true);

    // Words the program does not know, each read as its default without a word: a position's
    // kind (a standard position), whether it is one's own and works on the scaffolding's time
    // (only "TAK" said yes), variant letters ("1" was letter Q, a blank a bit no save writes
    // back), a letter's description under a symbol that is no letter (lost), and a coefficient's
    // kinds (a small letter was none). Asked about now.
    QByteArray words = small(chargeSet("133", "23.00", "25.5"), "24.75");
    words.replace("<ELEMENT id=\"2\" typ=\"POZYCJA\">",
                  "<ELEMENT id=\"2\" typ=\"POZYCJA\" rodzaj=\"SPECJALNA\" warianty=\"A1\"><WSPOLCZYNNIKI><WSPOLCZYNNIK "
                  "opis=\"zima\" tabela=\"\" opcje=\"rM\" wartosc=\"1.1\"></WSPOLCZYNNIK></WSPOLCZYNNIKI><PODSTAWA "
                  "katalog=\"KNR 2-02\" tabela=\"0101-01\" wlasna=\"tak\"></PODSTAWA><RUSZTOWANIE numer=\"R1\" czas=\"T\">"
                  "</RUSZTOWANIE>");
    words.replace("<TRMS>", "<WARIANT_OBLICZEN aktywne=\"A 1\" skreslone=\"0\" tryb=\"0\"><WARIANT symbol=\"ab\" "
                            "opis=\"Dach\"></WARIANT></WARIANT_OBLICZEN><RUSZTOWANIA><RUSZTOWANIE symbol=\"R1\" "
                            "pracownicy=\"2\" wspolczynnik=\"0.843\"></RUSZTOWANIE></RUSZTOWANIA><TRMS>");
    put("estimate", QStringLiteral("regression-words-the-program-does-not-know"), words, true);
    put("estimate_roundtrip", QStringLiteral("regression-words-the-program-does-not-know"), words, true);
    // The same words as the writer writes them, and as earlier files hold them (in another letter
    // case where the reader always took it so, blanks around them): no question.
    QByteArray known = small(chargeSet("133", "23.00", "25.5"), "24.75");
    known.replace("<ELEMENT id=\"2\" typ=\"POZYCJA\">",
                  "<ELEMENT id=\"2\" typ=\"POZYCJA\" rodzaj=\" standardowa \" warianty=\" ab \"><WSPOLCZYNNIKI><WSPOLCZYNNIK "
                  "opis=\"zima\" tabela=\"\" opcje=\" RS \" wartosc=\"1.1\"></WSPOLCZYNNIK></WSPOLCZYNNIKI><PODSTAWA "
                  "katalog=\"KNR 2-02\" tabela=\"0101-01\" wlasna=\"NIE\"></PODSTAWA><RUSZTOWANIE numer=\"R1\" czas=\" TAK\">"
                  "</RUSZTOWANIE>");
    known.replace("<TRMS>", "<WARIANT_OBLICZEN aktywne=\"ac\" skreslone=\"0\" tryb=\"0\"><WARIANT symbol=\" C \" "
                            "opis=\"Dach\"></WARIANT></WARIANT_OBLICZEN><TRMS>");
    known.replace("</ELEMENT></ELEMENT></KOSZTORYS>",
                  "</ELEMENT><ELEMENT id=\"3\" typ=\"POZYCJA\" rodzaj=\"NIC\" warianty=\"\"><TYTUL>Nic</TYTUL><PODSTAWA "
                  "katalog=\"\" tabela=\"\" wlasna=\"TAK\"></PODSTAWA></ELEMENT></ELEMENT></KOSZTORYS>");
    put("estimate", QStringLiteral("words-as-the-writer-writes-them"), known);
    put("estimate_roundtrip", QStringLiteral("words-as-the-writer-writes-them"), known);
    // An input of a kind the list holds none of (70, an aggregated 120, a letter): once left out
    // after a box, and the estimate opened without the question.
    QByteArray inputKinds = small(chargeSet("133", "23.00", "25.5"), "24.75");
    inputKinds.replace("</TRMS>", "<RMS typ=\"70\" int=\"5\" kod=\"0000009-0\" lokalny=\"3\" nazwa=\"Cena\" jm=\"szt\" "
                                  "znak=\"\" flagi=\"0\" cena=\"1\" ilosc=\"0\"></RMS><RMS typ=\"120\" int=\"6\" "
                                  "kod=\"0000006-0\" lokalny=\"3\" nazwa=\"Zwir\" jm=\"t\" znak=\"\" flagi=\"0\" cena=\"9\" "
                                  "ilosc=\"0\"></RMS><RMS typ=\"M\" int=\"7\" kod=\"0000007-0\" lokalny=\"3\" nazwa=\"Piach\" "
                                  "jm=\"t\" znak=\"\" flagi=\"0\" cena=\"9\" ilosc=\"0\"></RMS></TRMS>");
    put("estimate", QStringLiteral("regression-inputs-of-unknown-kinds"), inputKinds, true);
    put("estimate_roundtrip", QStringLiteral("regression-inputs-of-unknown-kinds"), inputKinds, true);
    // One-off equipment values that are text or beyond their limit (a quantity past 16 bits, a
    // distance past any real the file gives back): once refused the whole file.
    const QByteArray oneOffText = oneOff(
        "<KJS kod=\"101-0\" ilosc=\"dwa\" dystans=\"1e400\" cena5=\"sto\" cena1=\"1\"></KJS>"
        "<KJS kod=\"101-0\" ilosc=\"70000\" dystans=\"daleko\" cena5=\"10\" cena1=\"1.5\"></KJS>");
    put("estimate", QStringLiteral("regression-one-off-values-that-are-text"), oneOffText, true);
    put("estimate_roundtrip", QStringLiteral("regression-one-off-values-that-are-text"), oneOffText, true);

    // A rate past the range of its field: once saved as infinity, which did not open again.
    QByteArray hugeRate = saved;
    const qsizetype rate = hugeRate.indexOf("utrudnienia=\"0\"");
    if (rate >= 0) {
        hugeRate.replace(rate + 13, 1, "2e79");
        put("estimate_roundtrip", QStringLiteral("regression-rate-beyond-range"), hugeRate);
    }
}

// The title page's values and texts of every kind holding characters outside Windows-1250.
void titleAndCharacterSeeds(QString& failure)
{
    const auto estimate = [](const QByteArray& values) {
        return "<?xml version=\"1.0\" encoding=\"Windows-1250\" standalone=\"yes\"?>\r<KOSZTORYS id=\"q7.0\" symbol=\"T\" "
               "struktura=\"1.0\"><STRONA_TYTULOWA><WARTOSCI>" + values + "</WARTOSCI></STRONA_TYTULOWA>"
               "<ELEMENT id=\"1\" typ=\"ROZDZIAL\"><TYTUL>Mury</TYTUL></ELEMENT></KOSZTORYS>\r";
    };
    // The shipped example's empty "Data umowy" and values as the page keeps them.
    const QByteArray kept = estimate(
        "<KOSZTORYS_SYMBOL wartosc=\"K-1\"/><KOSZTORYS_TYTUL wartosc=\"Remont&#13;&#10;pokoju\"/>"
        "<KOSZTORYS_UMOWA_DATA wartosc=\"\"/><KOSZTORYS_DATA wartosc=\"2024-05-06\"/>"
        "<KOSZTORYS_WARTOSC wartosc=\"1234.5\"/>");
    put("estimate", QStringLiteral("regression-title-page-empty-date"), kept);
    put("estimate_roundtrip", QStringLiteral("regression-title-page-empty-date"), kept);
    // Dates and amounts the page does not keep: once today's date, 1e12 and 0 at the next save
    // without a word.
    const QByteArray beyond = estimate(
        "<KOSZTORYS_UMOWA_DATA wartosc=\"2024-02-30\"/><KOSZTORYS_DATA wartosc=\"06.05.2024\"/>"
        "<KOSZTORYS_WARTOSC wartosc=\"1e15\"/>");
    put("estimate", QStringLiteral("regression-title-page-values-the-page-does-not-keep"), beyond, true);
    put("estimate_roundtrip", QStringLiteral("regression-title-page-values-the-page-does-not-keep"), beyond, true);
    const QByteArray text = estimate(
        "<KOSZTORYS_UMOWA_DATA wartosc=\"99999-01-01\"/><KOSZTORYS_DATA wartosc=\"2024-05-06 12:00\"/>"
        "<KOSZTORYS_WARTOSC wartosc=\"abc\"/>");
    put("estimate", QStringLiteral("regression-title-page-values-that-are-text"), text, true);
    put("estimate_roundtrip", QStringLiteral("regression-title-page-values-that-are-text"), text, true);

    // A date and an amount given twice: once the last taken and the first dropped without a word.
    const QByteArray twice = estimate(
        "<KOSZTORYS_DATA wartosc=\"2024-05-06\"/><KOSZTORYS_WARTOSC wartosc=\"12.5\"/>"
        "<KOSZTORYS_DATA wartosc=\"2024-06-07\"/><KOSZTORYS_WARTOSC wartosc=\"99\"/>");
    put("estimate", QStringLiteral("regression-title-page-values-given-twice"), twice, true);
    put("estimate_roundtrip", QStringLiteral("regression-title-page-values-given-twice"), twice, true);

    // Text of sections that reads like references to characters XML refuses ("&#0;" and the
    // like, which a section holds as it stands): the round trip's check once took them for
    // references and stopped on a valid save.
    const QByteArray sectionText =
        "<?xml version=\"1.0\" encoding=\"Windows-1250\" standalone=\"yes\"?>\r<KOSZTORYS id=\"q7.0\" symbol=\"C\" "
        "struktura=\"1.0\"><TEKST><![CDATA[Kod &#0; i &#x1F; w opisie\r]]></TEKST>"
        "<ELEMENT id=\"1\" typ=\"ROZDZIAL\"><TYTUL>Znaki &amp;#0;</TYTUL><OBLICZENIA><![CDATA[&#0;&#2;]]></OBLICZENIA>"
        "<ELEMENT id=\"2\" typ=\"POZYCJA\"><TYTUL>Mur</TYTUL><OBLICZENIA><![CDATA[2*3 &#x0;\r]]></OBLICZENIA>"
        "</ELEMENT></ELEMENT></KOSZTORYS>\r";
    put("estimate", QStringLiteral("regression-reference-text-in-sections"), sectionText);
    put("estimate_roundtrip", QStringLiteral("regression-reference-text-in-sections"), sectionText);

    // Bytes Windows-1250 leaves undefined in texts of a file that says it is Windows-1250: once
    // opened without a word as U+FFFD; refused now, as bytes that are not UTF-8 in a file that
    // says it is.
    QByteArray undefined = estimate("<KOSZTORYS_SYMBOL wartosc=\"K\x81\"/>");
    undefined.replace("<TYTUL>Mury</TYTUL>", "<TYTUL>Mury \x83\x88</TYTUL><OBLICZENIA><![CDATA[\x90\x98]]></OBLICZENIA>");
    put("estimate", QStringLiteral("regression-bytes-the-code-page-leaves-undefined"), undefined);
    put("estimate_roundtrip", QStringLiteral("regression-bytes-the-code-page-leaves-undefined"), undefined);

    // "m²", "m³", an emoji and other scripts in every kind of text, from a file in UTF-8: once
    // saved as "?" without a word.
    const QByteArray characters = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KOSZTORYS id=\"q7.0\" symbol=\"Dom 😀\" struktura=\"1.0\">"
        "<STRONA_TYTULOWA><WARTOSCI><KOSZTORYS_SYMBOL wartosc=\"Ж-1\"/>"
        "<KOSZTORYS_TYTUL wartosc=\"Ściany 12 m² – Стена&#13;&#10;τοίχος 壁\"/></WARTOSCI>"
        "<TEKST><![CDATA[Opis: 12 m² i 3 m³ 😀\nдругая строка]]></TEKST></STRONA_TYTULOWA>"
        "<TEKST><![CDATA[Opis: 12 m² i 3 m³ 😀\nдругая строка]]></TEKST>"
        "<WARIANT_OBLICZEN aktywne=\"A\" skreslone=\"0\" tryb=\"0\"><WARIANT symbol=\"A\" opis=\"Wariant ②\"/></WARIANT_OBLICZEN>"
        "<TRMS><RMS typ=\"20\" int=\"1\" kod=\"0000006-0\" lokalny=\"3\" nazwa=\"Cement m³ Ω\" jm=\"t\" znak=\"\" flagi=\"0\" "
        "cena=\"9\" ilosc=\"0\"></RMS></TRMS>"
        "<ELEMENT id=\"1\" typ=\"ROZDZIAL\"><TYTUL>Ściany – Стена 壁 😀</TYTUL>"
        "<ELEMENT id=\"2\" typ=\"POZYCJA\"><TYTUL>Tynk 12 m²</TYTUL><OBLICZENIA><![CDATA[Ściana północna m²\n\n. 4*2,5;"
        "]]></OBLICZENIA><CPV symbol=\"45410000-4\" opis=\"Tynkowanie – m²\"/><PODSTAWA katalog=\"KNR ②\" tabela=\"0101-01\"/>"
        "<TOBM><OBM pytanie_kod=\"0\" pytanie=\"Powierzchnia [m²]\" jm_kod=\"50\" normatyw=\"1\" obmiar=\"10\"></OBM></TOBM>"
        "<TNAK><NAK typ=\"20\" kod=\"0000006-0\" lokalny=\"3\" stary_kod=\"\" norma=\"1\" stara_norma=\"1\" stara_jm=\"0\" "
        "flagi=\"16\" znak=\"\" grupa=\"1\" cena=\"9\"></NAK></TNAK></ELEMENT></ELEMENT></KOSZTORYS>\n").toUtf8();
    put("estimate", QStringLiteral("regression-characters-outside-the-code-page"), characters);
    put("estimate_roundtrip", QStringLiteral("regression-characters-outside-the-code-page"), characters);
    // The same as the program saves it: in Windows-1250 with references.
    TQ7Data data;
    try {
        LoadEstimateBytes(data, characters);
        QByteArray saved;
        QBuffer buffer(&saved);
        buffer.open(QIODevice::WriteOnly);
        data.SaveToStream(buffer);
        put("estimate", QStringLiteral("characters-outside-the-code-page-saved"), saved);
        put("estimate_roundtrip", QStringLiteral("characters-outside-the-code-page-saved"), saved);
    } catch (...) {
        failure = QStringLiteral("the seed of characters outside the code page does not open");
    }
}

}

std::vector<TEstimateSeed> EstimateSeeds(QString& failure)
{
    std::vector<TEstimateSeed> seeds;
    g_seeds = &seeds;
    normafix::Doc doc;
    const stx::TImportResult r = stx::ImportNormaBytes(q7::toCp1250(doc.text()), QStringLiteral("seed.xml"));
    if (r.Ok) {
        put("estimate", QStringLiteral("from-norma"), r.Xml);
        put("estimate_roundtrip", QStringLiteral("from-norma"), r.Xml);
        // Saved by the program itself.
        TQ7Data data;
        try {
            LoadEstimateBytes(data, r.Xml);
            QByteArray saved;
            QBuffer buffer(&saved);
            buffer.open(QIODevice::WriteOnly);
            data.SaveToStream(buffer);
            put("estimate", QStringLiteral("saved"), saved);
            put("estimate_roundtrip", QStringLiteral("saved"), saved);
            hostileEstimates(saved, failure);
        } catch (...) {
            failure = QStringLiteral("the converted seed does not open");
        }
    } else {
        failure = QStringLiteral("the Norma seed does not convert: ") + r.ErrorText;
    }
    titleAndCharacterSeeds(failure);
    g_seeds = nullptr;
    return seeds;
}
