// Writes the seed inputs of every harness, made in code by the tests' own fixture builders,
// and the hostile files of past findings as regression inputs: fuzz_seeds <folder> writes
// <folder>/<harness>/<name>. scripts/fuzz runs it before each campaign.
#include "estimateseeds.h"
#include "fixture.h"
#include "normafixture.h"

#include "StxConvert.h"
#include "TemplateBuilder.h"
#include "DataStruct.h"
#include "GrField.h"
#include "OxutilDos.h"

#include <Q7CData.h>
#include <Q7CFile.h>
#include <Q7CXml.h>

#include <q7/codec.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>

// The old-catalogue, charge-set and journal seeds (seeds_answers.cpp).
void answerSeeds(const QString& out);
// The title-page seeds (seeds_titlepage.cpp).
void titlePageSeeds(const QString& out);
// The old-estimate seeds (seeds_oldestimate.cpp).
void oldEstimateSeeds(const QString& out);
// The old-register seeds (seeds_oldregisters.cpp).
void oldRegisterSeeds(const QString& out);
// The seeds of the readers beside windows (seeds_readers.cpp).
void readerSeeds(const QString& out);

namespace {

QString g_out;

void put(const char* harness, const QString& name, const QByteArray& bytes)
{
    const QString dir = g_out + u'/' + QLatin1String(harness);
    QDir().mkpath(dir);
    QFile f(dir + u'/' + name);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
        exit(1);
    }
}

QByteArray bytesOf(const fx::Bytes& b)
{
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

// The records harnesses' input: the data file's length, the data file, the index file.
QByteArray fileblock(const fx::Bytes& data, const fx::Bytes& index)
{
    QByteArray out(4, '\0');
    const auto n = uint32_t(data.size());
    for (int i = 0; i < 4; ++i)
        out[i] = char((n >> (8 * i)) & 0xff);
    return out + bytesOf(data) + bytesOf(index);
}

void records()
{
    const auto keyOf = [](int i) { return "k" + std::to_string(1000 + i * 3); };
    fx::FileblockFixture f;
    f.data.recLen = 24;
    for (int i = 0; i < 40; ++i)
        f.data.records.push_back(fx::liveRecord(24, keyOf(i)));
    f.data.deleted = {38, 12};
    fx::IndexFixture one;
    one.keyLen = 6;
    one.pageSize = 4;
    one.freePages = 2;
    one.scramblePages = true;
    fx::IndexFixture two;
    two.keyLen = 3;
    two.pageSize = 5;
    two.allowDups = true;
    for (int i = 0; i < 40; ++i) {
        one.entries.push_back({keyOf(i), i + 1});
        two.entries.push_back({std::to_string(i % 7), i + 1});
    }
    f.indexes = {one, two};
    const fx::Bytes data = fx::buildDataFile(f.data, 2);
    std::vector<fx::IndexLayout> layouts;
    const fx::Bytes index = fx::buildIndexFile(f.indexes, &layouts);
    for (const char* h : {"records_read", "records_write"})
        put(h, QStringLiteral("two-indexes"), fileblock(data, index));

    // One deep index of pages of two entries.
    fx::FileblockFixture deep;
    deep.data.recLen = 24;
    fx::IndexFixture d;
    d.keyLen = 5;
    d.pageSize = 2;
    for (int i = 0; i < 80; ++i) {
        deep.data.records.push_back(fx::liveRecord(24, std::to_string(i)));
        d.entries.push_back({keyOf(i).substr(0, 5), i + 1});
    }
    deep.indexes = {d};
    const fx::Bytes deepData = fx::buildDataFile(deep.data, 1);
    for (const char* h : {"records_read", "records_write"})
        put(h, QStringLiteral("deep-index"), fileblock(deepData, fx::buildIndexFile(deep.indexes)));

    // Variable-length records without an index.
    std::vector<fx::Bytes> recs;
    for (int i = 0; i < 12; ++i)
        recs.push_back(fx::pattern(size_t(i * 29 % 150), uint8_t(i)));
    for (auto order : {fx::VarOrder::Reorganised, fx::VarOrder::Added}) {
        const fx::VarLayout layout = fx::varSections(40, recs, order);
        fx::DataFixture var;
        var.recLen = 40;
        var.records = layout.records;
        const QString name = order == fx::VarOrder::Added ? QStringLiteral("var-added") : QStringLiteral("var-reorganised");
        for (const char* h : {"records_read", "records_write"})
            put(h, name, fileblock(fx::buildDataFile(var, 0), {}));
    }

    // Found before: FirstFree naming a live leaf page; inserts emptied it and lost keys.
    fx::Bytes hostile = index;
    const int32_t slot = int32_t(hostile.size() / size_t(std::max(layouts[0].pages, layouts[1].pages) + 1));
    int32_t page = layouts[0].root;
    for (;;) {
        const int32_t left = fx::le32(hostile.data() + size_t(page) * size_t(slot) + 2);
        if (left == 0)
            break;
        page = left;
    }
    fx::put32(hostile.data(), page);
    put("records_write", QStringLiteral("regression-free-link-at-live-page"), fileblock(data, hostile));
}

void registry()
{
    const QByteArray sound = "Windows Registry Editor Version 5.00\r\n\r\n"
                             "[HKEY_LOCAL_MACHINE\\Software\\Tarvio\\R7Iduvada]\r\n"
                             "@=\"domyślna\"\r\n"
                             "\"TRACEOUT\"=dword:0000001f\r\n"
                             "\"Cytat\"=\"a\\\"b\\\\c\"\r\n"
                             "\"Lista\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
                             "\"Dlugi\"=hex:01,02,03,\\\r\n  04,05\r\n\r\n"
                             "[HKEY_LOCAL_MACHINE\\Software\\Tarvio\\R7Iduvada\\Links\\Q7Old]\r\n"
                             "\"No\"=dword:00000001\r\n\"Library\"=\"Q7Old.so\"\r\n\r\n"
                             "[HKEY_CURRENT_USER\\Software\\Tarvio\\R7Iduvada\\Colors]\r\n"
                             "\"0\"=dword:00c0dcc0\r\n";
    put("registry", QStringLiteral("export"), sound);
    put("registry", QStringLiteral("regedit4"), "REGEDIT4\n\n[HKEY_CURRENT_USER\\A]\n\"x\"=\"y\"\n; uwaga\n");
    const QString wide = QString::fromUtf8(sound);
    QByteArray utf16("\xff\xfe", 2);
    utf16.append(reinterpret_cast<const char*>(wide.utf16()), wide.size() * 2);
    put("registry", QStringLiteral("utf16"), utf16);
    // Found before: a value before any key hid every key and moved into another on save.
    put("registry", QStringLiteral("regression-line-before-any-key"),
        "Windows Registry Editor Version 5.00\r\n\r\n\"Haslo\"=\"tajne\"\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\A]\r\n\"a\"=\"1\"\r\n[HKEY_CURRENT_USER\\Software\\B]\r\n\"b\"=\"2\"\r\n");
    // Found before: a UTF-8 mark and a damaged first line of bytes FF FE; a save wrote FF FE
    // first and the next start read the file as UTF-16, every setting lost.
    put("registry", QStringLiteral("regression-mark-then-utf16-mark"),
        QByteArray("\xef\xbb\xbf\xff\xfe\r\nWindows Registry Editor Version 5.00\r\n\r\n"
                   "[HKEY_CURRENT_USER\\k]\r\n\"v\"=\"1\"\r\n\r\n[HKEY_LOCAL_MACHINE\\k]\r\n\"v\"=\"1\"\r\n"));
    // Found before: a path of 100 000 levels crashed the writer; 20 000 took minutes.
    QByteArray deep = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE";
    for (int i = 0; i < 100000; ++i)
        deep += "\\k";
    put("registry", QStringLiteral("regression-deep-path"), deep + "]\r\n\"v\"=\"1\"\r\n");
}

void codepages()
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    put("codepage", QStringLiteral("all-bytes"), all);
    put("codepage", QStringLiteral("polish"), q7::toCp1250(QStringLiteral("Zażółć gęślą jaźń ĄĆĘŁŃÓŚŹŻ")));
    put("codepage", QStringLiteral("entities"), "a &amp; b &lt;c&gt; &#261; &#x17C; &quot;&apos; &bogus; &#;");
}

void scripts()
{
    QFile f(QStringLiteral(Q7_SOURCE_DIR "/sql/Q7CTRL.SQL"));
    if (f.open(QIODevice::ReadOnly))
        put("sqlscript", QStringLiteral("q7ctrl"), f.readAll());
    put("sqlscript", QStringLiteral("small"),
        "-- komentarz\r\nCREATE TABLE A (X INTEGER);;\r\nSET TERM ^ ;\r\n"
        "CREATE PROCEDURE P AS BEGIN\r\n  EXIT;\r\nEND^;\r\nINSERT INTO A VALUES (1)\r\n");
    // An end mark alone on its line once came back as an empty statement (odd length: read
    // through the file).
    put("sqlscript", QStringLiteral("regression-lone-end-mark"), QByteArray("A;;\r\n^;\r\nB;;\r\n\n"));
}

void templates()
{
    using namespace v5;
    TTemplateBuilder b;
    TGrPage& page = TTemplateBuilder::AddPage(b.Form(), QStringLiteral("Strona"));
    TGrCont& head = TTemplateBuilder::AddCont(page, QStringLiteral("Naglowek"), 1, 1000, 0);
    TTemplateBuilder::AddField(head, QStringLiteral("Tytul"), QStringLiteral("Tytul"), 1000, 100);
    TGrTable& table = TTemplateBuilder::AddTable(page, QStringLiteral("T"));
    table.SetDividesPages(true);
    TTemplateBuilder::AddField(*table.FirstRow(), QStringLiteral("Poz"), QStringLiteral("Poz"), 500, 100);
    for (const char* name : {"$PAGE", "$PAGES", "$V5RIGHT"})
        TTemplateBuilder::AddField(page, QString::fromLatin1(name), QString::fromLatin1(name), 200, 50);
    b.ExtraSections = [](TIOBuffer& buf) { TDataStruct().SaveToBuf(buf); };
    put("template", QStringLiteral("report"), b.Build());
    TTemplateBuilder empty;
    TTemplateBuilder::AddPage(empty.Form(), QStringLiteral("Pusta"));
    put("template", QStringLiteral("one-page"), empty.Build());
}

void norma()
{
    normafix::Doc doc;
    const QByteArray sound = q7::toCp1250(doc.text());
    put("norma", QStringLiteral("small"), sound);
    put("norma", QStringLiteral("utf8"), normafix::Doc().text(QStringLiteral("utf-8")).toUtf8());
    // Found before: an input without a real id collided with a later id on opening.
    normafix::Doc zero;
    zero.inputs.insert(zero.inputs.begin(), normafix::input(QStringLiteral("0"), 77, QStringLiteral("bez numeru"), QString(),
                                          QStringLiteral("t"), QStringLiteral("1.00")));
    put("norma", QStringLiteral("regression-input-id-0"), q7::toCp1250(zero.text()));
    // Found before: a control character inside an input's code gave an estimate that did not open.
    normafix::Doc ctrl;
    ctrl.inputs.insert(ctrl.inputs.begin(), normafix::input(QStringLiteral("7"), 77, QStringLiteral("ze znakiem"),
                                          QStringLiteral("0") + QChar(1) + QStringLiteral("399-00"),
                                          QStringLiteral("t"), QStringLiteral("1.00")));
    put("norma", QStringLiteral("regression-control-in-code"), q7::toCp1250(ctrl.text()));
    QString deep = doc.text();
    deep.insert(deep.lastIndexOf(QStringLiteral("</KOSZTORYS_NORMA>")),
                QStringLiteral("<A>").repeated(100000) + QStringLiteral("</A>").repeated(100000));
    put("norma", QStringLiteral("regression-deep-nesting"), q7::toCp1250(deep));

    // The estimates the plug-in makes, saved by the program, and the hostile ones made of them.
    QString failure;
    for (const TEstimateSeed& seed : EstimateSeeds(failure)) {
        if (seed.Reading)
            put("estimate", seed.Name, seed.Bytes);
        if (seed.RoundTrip)
            put("estimate_roundtrip", seed.Name, seed.Bytes);
    }
    if (!failure.isEmpty())
        fprintf(stderr, "%s\n", qPrintable(failure));
}

// Templates for a report run through the engine's entries: the road byte (0 stream read in
// one piece, 6 in reads of 292 bytes, 1 resource file) before the template's bytes.
void templateRuns()
{
    using namespace v5;
    TTemplateBuilder b;
    b.Header.FormSymbol = QStringLiteral("KOSZ-T");
    TGrPage& page = TTemplateBuilder::AddPage(b.Form(), QStringLiteral("Strona"), 2100, 600);
    TGrCont& head = TTemplateBuilder::AddCont(page, QStringLiteral("Naglowek"), 1, 1000, 0);
    TTemplateBuilder::AddField(head, QStringLiteral("Tytul"), QStringLiteral("Tytul"), 1000, 100);
    TTemplateBuilder::AddField(page, QStringLiteral("Data"), QStringLiteral("Data"), 400, 50);
    TGrTable& table = TTemplateBuilder::AddTable(page, QStringLiteral("T"));
    table.SetDividesPages(true);
    TTemplateBuilder::AddField(*table.FirstRow(), QStringLiteral("Poz"), QStringLiteral("Poz"), 500, 254);
    TTemplateBuilder::AddField(*table.FirstRow(), QStringLiteral("Kwota"), QStringLiteral("Kwota"), 300, 254);
    TTemplateBuilder::AddField(page, QStringLiteral("$PAGE"), QStringLiteral("$PAGE"), 200, 50);
    b.ExtraSections = [](TIOBuffer& buf) { TDataStruct().SaveToBuf(buf); };
    const QByteArray report = b.Build();
    TTemplateBuilder empty;
    TTemplateBuilder::AddPage(empty.Form(), QStringLiteral("Pusta"));
    const QByteArray onePage = empty.Build();
    for (const char road : {'\0', '\6', '\1'}) {
        const QByteArray prefix(1, road);
        put("template_run", QStringLiteral("report-%1").arg(int(road)), prefix + report);
        put("template_run", QStringLiteral("one-page-%1").arg(int(road)), prefix + onePage);
    }
}

// Catalogue description texts: the designation's length and the designation, then the text.
void knrTexts()
{
    const QString text = QStringLiteral(
        "!WIDTH 80\r\n!INDEX\r\n!TOPIC 5 Roboty ziemne\r\n\r\nRozdział pierwszy: wykopy & nasypy <ręczne>\r\n"
        "!TOPIC 105 Wykopy ręczne\r\n┌──────┬─────┐\r\n│ Lp. │ kat.│\r\n└──────┴─────┘\r\n"
        "Patrz \x04" "0205\x05tablica obok\x05 oraz \x04x\x05zła\x05 i \x04" "350\x05" "bez końca\r\n"
        "!TOPIC 205 Nasypy\r\n!TOPIC 350 Zagęszczanie\r\n!SCROLL\r\nŻwir, piasek, glina.\r\n!TOPIC\r\n");
    put("knrtext", QStringLiteral("topics"), QByteArray(1, 8) + "K-01.q7k" + WinToMazovia(text));
    put("knrtext", QStringLiteral("plain"), QByteArray(1, 3) + "KNR" + WinToMazovia(QStringLiteral("Opis bez tematów\r\n")));
}

void glbTexts()
{
    // First byte: separator, decimal point, code page and kind of the price file.
    put("glbtext", QStringLiteral("countries"), QByteArray(1, 1) + "KR_SYMBOL;KR_NAME;KR_UE\r\nPL;;T\r\n'a;b';c\r\n");
    put("glbtext", QStringLiteral("labour"),
        QByteArray(1, 0) + "1234   r-gRobotnicy grupa I                      12.50     \r\n\r\n");
    put("glbtext", QStringLiteral("unclosed"), QByteArray(1, 3) + "\"a;b\r\n1,5;x\r\n");
    // A line of no-break spaces once came through as a price line.
    put("glbtext", QStringLiteral("regression-nbsp-line"), QByteArray(1, 0) + "1234\n\xA0\xA0\n");
}

void rmsFiles()
{
    const QString head = QStringLiteral("<?xml version=\"1.0\" encoding=\"Windows-1250\" standalone=\"yes\"?>\r");
    put("rmsfile", QStringLiteral("links"),
        q7::toCp1250(head + QStringLiteral(
            "<REJESTR symbol=\"RMS\" czas=\"2026-03-04 07:08:09.05\">\r  <CENNIKI>\r    <CENNIK symbol=\"CEN1\" nazwa=\"Cennik\">\r"
            "    </CENNIK>\r  </CENNIKI>\r  <DANE>\r    <RMS typ=\"20\" kod=\"0000123-1\" jm=\"kg\" nazwa=\"portlandzki &amp; szary\" grupa=\"Cement\">\r"
            "      <CENY>\r        <CENA cennik=\"CEN1\" cena=\"12.35\">\r        </CENA>\r      </CENY>\r      <POWIAZANIA>\r"
            "        <POWIAZANIE baza=\"SEKOCENBUD\" symbol=\"S-1\" jm=\"33\" nazwa=\"Żwir\" cena=\"10.50\">\r        </POWIAZANIE>\r"
            "      </POWIAZANIA>\r    </RMS>\r    <RMS typ=\"10\" kod=\"999-0\" jm=\"r-g\" nazwa=\"Robotnik\" grupa=\"*R\">\r    </RMS>\r"
            "  </DANE>\r</REJESTR>\r")));
    put("rmsfile", QStringLiteral("bare"), QByteArray("<REJESTR><DANE><RMS typ=\"40\" kod=\"12-3\"/></DANE></REJESTR>"));
    // A register of another program, in UTF-8: its names outside the code page become references.
    put("rmsfile", QStringLiteral("utf8"), QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<REJESTR><CENNIKI><CENNIK symbol=\"C\" nazwa=\"Cennik m² → 2024\"/>"
        "</CENNIKI><DANE><RMS typ=\"20\" kod=\"1-0\" nazwa=\"Żwir\"/></DANE></REJESTR>").toUtf8());
    put("rmsfile", QStringLiteral("regression-deep-nesting"),
        "<REJESTR><DANE>" + QByteArray("<A>").repeated(100000) + QByteArray("</A>").repeated(100000) + "</DANE></REJESTR>");
}

}

// Catalogue files: chapters, a table with questions, norms and variants, the inputs and a
// description.
void knrFiles()
{
    put("knrfile", QStringLiteral("catalogue"), QByteArray(
        "<?xml version=\"1.0\" encoding=\"Windows-1250\" standalone=\"yes\"?>\r"
        "<KATALOG symbol=\"KNR 2-02\" oznaczenie=\"KNR 2-02\" opis=\"Budowle\" wydawca=\"W\">\r"
        "  <ELEMENT symbol=\"01\" tytul=\"Roboty\">\r"
        "    <POZYCJA>\r      <TYTUL>Beton</TYTUL>\r      <PODSTAWA tabela=\"0101\"/>\r"
        "      <TOBM><OBM pytanie=\"Ile\" jm_kod=\"31\" grupa=\"1\" normatyw=\"1.5\"></OBM></TOBM>\r"
        "      <TNAK><NAK grupa=\"0\" typ=\"20\" kod=\"1234567-0\" norma=\"1.02\" flagi=\"4\"></NAK>"
        "<NAK typ=\"20\" kod=\"-0\" norma=\"2\"></NAK></TNAK>\r"
        "      <NAKVAR pytanie=\"Grubo\x9c\x9c\" dodatek=\"10\" lista=\"1,2\"/>\r"
        "    </POZYCJA>\r  </ELEMENT>\r"
        "  <NAKLADY><RMS typ=\"20\" kod=\"1234567-0\" jm=\"m3\" nazwa=\"Beton\" grupa=\"Betony\"></RMS></NAKLADY>\r"
        "  <OPIS><![CDATA[<p>a]]]]><![CDATA[>b</p>]]></OPIS>\r</KATALOG>\r"));
    put("knrfile", QStringLiteral("two-heads"), QByteArray("<A><KATALOG/><KATALOG/></A>"));
    // Chapters nested about the depth any XML is read to: the fuzzer's inputs grow to this size.
    auto nested = [](int depth) {
        return "<KATALOG symbol=\"K\">" + QByteArray("<ELEMENT symbol=\"1\">").repeated(depth)
               + "<POZYCJA><PODSTAWA tabela=\"1\"/></POZYCJA>" + QByteArray("</ELEMENT>").repeated(depth) + "</KATALOG>";
    };
    put("knrfile", QStringLiteral("deep-chapters"), nested(XmlMaxDepth));
    put("knrfile", QStringLiteral("utf16"), QByteArray("\xFF\xFE") + QByteArray(
        "<\0K\0A\0T\0A\0L\0O\0G\0 \0o\0p\0i\0s\0=\0\"\0B\0\x42\x01\"\0/\0>\0", 38));
    // 20 000 levels once read into a stack overflow.
    put("knrfile", QStringLiteral("regression-deep-chapters"), nested(20000));
    // Chapters and a table whose elements reach the deepest level read, taken by the reader.
    put("knrfile", QStringLiteral("regression-chapters-at-the-deepest-level"),
        "<KATALOG symbol=\"K\">" + QByteArray("<ELEMENT symbol=\"1\">").repeated(XmlMaxDepth - 1)
            + QByteArray("</ELEMENT>").repeated(XmlMaxDepth - 1) + "</KATALOG>");
    put("knrfile", QStringLiteral("regression-table-at-the-deepest-level"), nested(XmlMaxDepth - 3));
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: fuzz_seeds <folder>\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    g_out = QString::fromLocal8Bit(argv[1]);
    records();
    registry();
    codepages();
    scripts();
    templates();
    norma();
    answerSeeds(g_out);
    templateRuns();
    knrTexts();
    titlePageSeeds(g_out);
    glbTexts();
    rmsFiles();
    knrFiles();
    oldEstimateSeeds(g_out);
    oldRegisterSeeds(g_out);
    readerSeeds(g_out);
    return 0;
}
