// Seeds of the readers that live beside windows: estimates to merge and nodes to paste, the
// hand-over message of a second start, local catalogue pages, description files, catalogue
// answers of the table window and the position editor, and the global registers' loader and
// price files; with the inputs of past findings as regression inputs.
#include <Q7CData.h>
#include <Q7CNaks.h>
#include <Q7CNodes.h>
#include <Q7CXml.h>
#include <RmsCache.h>
#include <RmsNakList.h>
#include <RmsNode.h>
#include <SkCharge.h>

#include <q7/codec.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QMutexLocker>

#include <cstdio>

namespace {

QString g_dir;

void put(const char* harness, const QString& name, const QByteArray& bytes)
{
    const QString dir = g_dir + u'/' + QLatin1String(harness);
    QDir().mkpath(dir);
    QFile f(dir + u'/' + name);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
        exit(1);
    }
}

// A literal with its NUL bytes.
template <size_t N>
QByteArray raw(const char (&s)[N])
{
    return QByteArray(s, qsizetype(N - 1));
}

QByteArray mode(int m)
{
    return QByteArray(1, char(uint8_t(m)));
}

// ---- Estimates ----

struct Estimate {
    TQ7Data data;
    TQ7TopNode* root = nullptr;

    explicit Estimate(const char* symbol)
    {
        data.Symbol = QString::fromLatin1(symbol);
        root = static_cast<TQ7TopNode*>(CreateNodeOfKind(&data, NodeKindChapter));
        data.Nodes->AddChild(nullptr, root);
        auto* set = new TChgsRec();
        InitCharges(*set);
        root->SetOwnCharges(true);
        root->SetCharges(set);
        root->Title = QStringLiteral("Kosztorys");
    }
    TQ7TopNode* chapter(const char* title)
    {
        auto* node = static_cast<TQ7TopNode*>(CreateNodeOfKind(&data, NodeKindChapter));
        data.Nodes->AddChild(root, node);
        node->SetCharges(root->Charges);
        node->Title = QString::fromUtf8(title);
        return node;
    }
    TQ7DatNode* position(TQ7Node* parent, const char* title)
    {
        auto* pos = static_cast<TQ7DatNode*>(CreateNodeOfKind(&data, NodeKindPosition));
        data.Nodes->AddChild(parent, pos);
        pos->SetCharges(parent->Charges);
        pos->Title = QString::fromUtf8(title);
        pos->Catalogue = QStringLiteral("KNR 2-02");
        pos->Table = QStringLiteral("0101-01");
        auto* line = new TQ7Survay();
        line->Node = pos;
        line->QuestionCode = 1;
        line->Question = QStringLiteral("Długość");
        line->UnitCode = 33;
        line->Normative = 1;
        line->SetMeasured(3);
        pos->Survays->Add(line);
        return pos;
    }
    // A row of its own price (fixed) or priced by its input, whose cached input holds inputPrice.
    void row(TQ7DatNode* pos, int kind, const char* code, int local, double rowPrice, bool fixed, double inputPrice,
             const char* name)
    {
        TRmsCode key;
        ParseNakCodeOfKind(kind, QString::fromLatin1(code), key);
        auto* r = new TQ7NakEx(&data);
        r->Code = key;
        r->OldCode = key;
        r->Node = pos;
        r->Norm = 1.5;
        r->OldNorm = 1.5;
        r->Flags = NakFlagActive | (fixed ? NakFlagPriceFixed | NakFlagPriceFixedToo : 0);
        r->Group = 1;
        r->Mark = u' ';
        r->Price = q7::Currency::fromDouble(rowPrice);
        QMutexLocker locker(&data.Lock);
        TRmsNode* cached =
            data.RmsCache->FindOrAdd(key, u' ', 0, true, fixed, local, q7::Currency::fromDouble(inputPrice));
        data.RmsCache->SetNameAndUnit(key, uint8_t(kind == 10 ? 149 : 33), QString::fromUtf8(name));
        r->SetRmsNode(cached);
        cached->Users->Add(r);
        pos->Naks->InsertSorted(r);
    }
    QByteArray bytes()
    {
        root->AssignIds();
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        data.SaveToStream(buffer);
        return out;
    }
    // The clipboard text of a copied node: the declaration, then the node.
    static QByteArray clip(TQ7Node* node)
    {
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        SetXmlIndent(true, 2);
        WriteXmlHeader(buffer);
        node->SaveToStream(buffer);
        return out;
    }
};

void merges()
{
    // The estimate to merge: the local inputs the harness's own estimate holds, at other prices,
    // a row-priced one, and a chapter with its own description.
    Estimate other("dolaczany");
    TQ7TopNode* c = other.chapter("C");
    TQ7DatNode* c1 = other.position(c, "c1");
    other.row(c1, 20, "9000001-0", 2, 25, false, 25, "cegła");
    other.row(c1, 20, "9000002-0", 2, 30, true, 0, "zaprawa");
    other.row(c1, 10, "090-0", 3, 30, true, 0, "murarz");
    TQ7DatNode* c2 = other.position(c, "c2");
    other.row(c2, 20, "1200000-0", 0, 12.5, false, 12.5, "Cement");
    other.row(c2, 40, "10101-0", 1, 50, true, 50, "Betoniarka");
    other.data.Description = {QStringLiteral("Opis dołączanego")};
    const QByteArray merged = other.bytes();
    put("merge", QStringLiteral("estimate"), mode(0) + '\0' + merged);
    put("merge", QStringLiteral("estimate-at-position"), mode(2) + '\0' + merged);
    put("merge", QStringLiteral("paste-position"), mode(1) + '\0' + Estimate::clip(c1));
    put("merge", QStringLiteral("paste-chapter-at-position"), mode(3) + '\0' + Estimate::clip(c));

    // The estimate merged into itself: an input of the input dialog, cached at the estimate
    // price of 0 beside its row's own 30, once came in twice.
    Estimate own("wlasny");
    TQ7DatNode* a1 = own.position(own.chapter("A"), "a1");
    own.row(a1, 10, "090-0", 3, 30, true, 0, "murarz");
    const QByteArray self = own.bytes();
    put("merge", QStringLiteral("regression-input-dialog-merged-into-itself"), mode(0) + self + '\0' + self);
    put("merge", QStringLiteral("regression-input-dialog-pasted-into-itself"), mode(3) + self + '\0' + Estimate::clip(a1));
}

// ---- The hand-over of a second start ----

void handOvers()
{
    put("instguard", QStringLiteral("message"), mode(0) + "Q7CAppActivate\n/home/jan/Kosztorysy/dom.q7x\n/tmp/a b.q7k\n\n");
    put("instguard", QStringLiteral("no-files"), mode(0) + "Q7CAppActivate\n\n");
    put("instguard", QStringLiteral("names"), mode(1) + raw("/d/Kosztorys \xC5\xBC\xC3\xB3\xC5\x82w.q7x\0wzgl\xC4\x99" "dny.q7r"));
    // A name with a line break broke the message, and the running copy opened nothing.
    put("instguard", QStringLiteral("regression-name-with-line-break"), mode(1) + raw("/d/dwa\nwiersze.q7x\0/d/100%0A.q7x"));
    // The running copy's answer: whole, cut short, followed by more, and a message instead.
    put("instguard", QStringLiteral("answer-taken"), mode(2) + "Q7CAppTaken\n");
    put("instguard", QStringLiteral("answer-cut"), mode(2) + "Q7CAppTa");
    put("instguard", QStringLiteral("answer-and-more"), mode(2) + "Q7CAppTaken\nQ7CAppTaken\n");
    put("instguard", QStringLiteral("answer-message"), mode(2) + "Q7CAppActivate\n\n");
}

// ---- Local pages ----

void pages()
{
    const QString page = QStringLiteral(
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n\r<html lang=\"pl\"><head><title>Katalog K</title>"
        "</head>\n\r<body background=\"index.gif\"><font><h3>Katalog K</h3>\n\r<ul>\n\r<li><a href=\"#T5\">Roboty ziemne</a></li>"
        "\n\r</ul>\n\r<pre>\n\r<b><a name=\"T5\">Wykopy ręczne &amp; nasypy</a></b>\n\r┼──┼</pre>\n\r"
        "<table><tr><td>Żwir</td></tr></table></font></body></html>");
    put("browserpage", QStringLiteral("catalogue-cp1250"), q7::toCp1250(page));
    put("browserpage", QStringLiteral("catalogue-utf8"), page.toUtf8());
    // 20 000 nested elements once kept the view reading for many seconds (more: minutes).
    put("browserpage", QStringLiteral("regression-deep-nesting"), "<html><body>" + QByteArray("<b>x").repeated(20000));
    // Past the old count of nesting: a quote inside a value, elements the view nests though
    // they hold nothing elsewhere; and pages flat but too much for the view: images, cells, and
    // a few tables nested in each other.
    put("browserpage", QStringLiteral("regression-quote-in-a-value"), "<b x=a'>" + QByteArray("<div>").repeated(20000));
    put("browserpage", QStringLiteral("regression-nested-embed"), QByteArray("<embed>").repeated(20000));
    put("browserpage", QStringLiteral("regression-images"), QByteArray("<img src=\"a.gif\">").repeated(20000));
    put("browserpage", QStringLiteral("regression-cells"), "<table><tr>" + QByteArray("<td>x</td>").repeated(100000));
    put("browserpage", QStringLiteral("regression-nested-tables"), QByteArray("<table><tr><td>").repeated(21));
    // Line breaks kept as written after a list item: paragraphs of the list.
    put("browserpage", QStringLiteral("regression-line-breaks-in-a-list"), "<pre><ul><li>x</li>\n\n\n<li>y</ul>\n\n<b>z");
    // A page over 4 MB is a line in its place, whatever it holds.
    put("browserpage", QStringLiteral("regression-over-4-MB"), QByteArray(4 * 1024 * 1024 + 1, 'x'));
    // Pages under every limit that cost Qt's layout and picture reading minutes and gigabytes,
    // in small forms: a run with nowhere to end a line, of letters and of non-breaking spaces;
    // many sizes and families of fonts; many anchors (Qt tells their formats apart by comparing
    // each with all before it); a letter with many marks; a large picture (the harness's
    // "big.png", 4000 x 4000) named by 40 addresses, a large file ("large.png") and a device.
    put("browserpage", QStringLiteral("regression-long-word"), QByteArray(64 * 1024, 'x'));
    put("browserpage", QStringLiteral("regression-non-breaking-spaces"), QByteArray("&nbsp;").repeated(20000));
    QByteArray sizes, faces, anchors, addresses;
    for (int i = 0; i < 2000; ++i)
        sizes += "<span style=\"font-size:" + QByteArray::number(8 + i * 0.001, 'f', 3) + "pt\">x</span>";
    for (int i = 0; i < 2000; ++i) {
        faces += "<font face=\"f" + QByteArray::number(i) + "\">x</font> ";
        anchors += "<a name=\"T" + QByteArray::number(i) + "\">x</a> ";
    }
    for (int i = 0; i < 40; ++i)
        addresses += "<img src=\"big.png?" + QByteArray::number(i) + "\">";
    put("browserpage", QStringLiteral("regression-font-sizes"), sizes);
    put("browserpage", QStringLiteral("regression-font-faces"), faces);
    put("browserpage", QStringLiteral("regression-anchors"), anchors);
    put("browserpage", QStringLiteral("regression-marks"), "a" + QString(100000, QChar(0x301)).toUtf8());
    put("browserpage", QStringLiteral("regression-picture-addresses"), addresses);
    put("browserpage", QStringLiteral("regression-large-picture"),
        "<body background=\"large.png\"><img src=\"large.png\"><img src=\"large.png?1\">");
    put("browserpage", QStringLiteral("regression-device-picture"),
        "<body background=\"/dev/zero\"><p>Przed<img src=\"/dev/zero\"><img src=\"file:///dev/urandom\">po</p>");
    // Lengths of many pages: Qt's layout, in fixed point, went on for ever once a line crossed
    // 8 388 608 pixels (the page of 76 bytes; margins, paddings, indents, line heights, widths
    // and heights of tables, cells and pictures, "tall.png" of 1 x 4096 named with its width);
    // a page laid out higher than that from lines of a large font.
    put("browserpage", QStringLiteral("regression-page-of-76-bytes"),
        "<p style=\"margin-top:17000000px\">x</p><p style=\"margin-top:17000000px\">y</p>");
    put("browserpage", QStringLiteral("regression-lengths"),
        "<p style=\"margin-bottom:17000000px; text-indent:17000000px\">x</p><p style=\"line-height:100000000%\">y<br>z</p>"
        "<div style=\"margin-top:17000000px; -qt-block-indent:100000000\">a</div><hr width=17000000>"
        "<table border=17000000 cellpadding=17000000 cellspacing=17000000 width=17000000 height=17000000 "
        "style=\"margin-top:17000000px\"><tr><td width=17000000 style=\"padding:17000000px; border:17000000px solid\">b</td></tr></table>"
        "<p>c<img src=\"tall.png\" width=3000>d<img src=\"big.png\" width=17000000 height=17000000></p>");
    put("browserpage", QStringLiteral("regression-margins-past-the-layout"),
        QByteArray("<p style=\"margin-top:17000000px\">x</p>").repeated(3000));
    put("browserpage", QStringLiteral("regression-large-font-lines"),
        "<pre style=\"font-size:100pt\">" + QByteArray("x\n").repeated(70000) + "</pre>");
    // Pictures of few bytes and pixels whose decoding took Qt seconds to minutes.
    put("browserpage", QStringLiteral("regression-picture-decoding"),
        "<p>a<img src=\"scans.jpg\">b<img src=\"zeros.png\">c<img src=\"texts.png\">d<img src=\"codes.gif\">e</p>");
    // Ordinary tables once refused as too complex: laid out in pieces of rows.
    QByteArray rows;
    for (int r = 0; r < 2000; ++r)
        rows += "<tr><td>" + QByteArray::number(r + 1) + "</td><td>Wykop</td><td>m3</td><td>2,50</td><td>kat. II</td></tr>\n";
    put("browserpage", QStringLiteral("regression-table-of-2000-rows"), "<table border=\"1\">\n" + rows + "</table>");
    // Pictures as inputs, named by a page: of each kind, and small forms of those whose decoding
    // took Qt long.
    auto picture = [](const char* format, const QImage& image) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, format);
        writer.setProgressiveScanWrite(true);
        writer.write(image);
        return bytes;
    };
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    put("browserpage", QStringLiteral("picture-png"), picture("png", image));
    put("browserpage", QStringLiteral("picture-jpeg"), picture("jpeg", image));
    put("browserpage", QStringLiteral("picture-bmp"), picture("bmp", image));
    put("browserpage", QStringLiteral("picture-gif"),
        QByteArray("GIF89a\x02\x00\x02\x00\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF,\x00\x00\x00\x00\x02\x00\x02\x00\x00\x02\x03\x04\x08\x14\x00;",
                   36));
    // Data going on past the code that ends a GIF's image (the decoder stops there).
    put("browserpage", QStringLiteral("regression-gif-data-past-its-end"),
        QByteArray("GIF89a\x02\x00\x02\x00\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF,\x00\x00\x00\x00\x02\x00\x02\x00\x00\x02\x03\x04\x08\x14", 34)
            + "\x10" + QByteArray(16, '\xFF') + QByteArray("\x00;", 2));
    const QByteArray jpeg = picture("jpeg", image);
    const qsizetype scan = jpeg.lastIndexOf("\xFF\xDA");
    put("browserpage", QStringLiteral("picture-jpeg-scans"),
        jpeg.left(jpeg.size() - 2) + jpeg.mid(scan, jpeg.size() - 2 - scan).repeated(100) + jpeg.right(2));
    // Lines kept as written, each a paragraph of Qt's.
    put("browserpage", QStringLiteral("regression-lines-kept-as-written"), "<pre>" + QByteArray("x\n").repeated(2000000) + "</pre>");
}

// ---- Description files ----

void descriptions()
{
    put("description", QStringLiteral("lines"), q7::toCp1250(QStringLiteral("Opis robót:\r\n  wykopy  \r\n\r\nŻwir ]]> piasek\n\rkoniec")));
    // NUL bytes (a file saved as UTF-16) once left an estimate that did not open again.
    put("description", QStringLiteral("regression-utf16"), raw("O\0p\0i\0s\0\r\0\n\0"));
    put("description", QStringLiteral("regression-nul"), raw(";\x01\0*"));
    // Files of other programs: UTF-8 with and without a mark, UTF-16 with one.
    const QString polish = QStringLiteral("Opis robót:\r\nŻwir i piasek\r\n");
    put("description", QStringLiteral("utf8"), polish.toUtf8());
    put("description", QStringLiteral("utf8-mark"), "\xEF\xBB\xBF" + polish.toUtf8());
    QByteArray utf16("\xFF\xFE");
    for (const QChar c : polish)
        utf16 += char(c.unicode() & 0xFF) + QByteArray(1, char(c.unicode() >> 8));
    put("description", QStringLiteral("utf16-mark"), utf16);
    // NULs inside the bytes of a UTF-8 mark: the text read begins with the mark's letters, and
    // what it was saved as, read as UTF-8, held characters the estimate saves as "?".
    put("description", QStringLiteral("regression-mark-made-of-nuls"),
        raw("\xEF\xBB\0\0\0\0\0\0\xBFOpis\0 \0ro\xA4" "b\0\0\0\0\0\0\xB3t:\r\n\0\xC5\xBBw)r i piasek\r\n"));
}

// ---- Catalogue answers ----

void answers()
{
    const QString head = QStringLiteral("<?xml version=\"1.0\" encoding=\"Windows-1250\" standalone=\"yes\"?>\n\r");
    const QString level = head + QStringLiteral(
        "<POZIOM>\n\r<ELEMENT id=\"1\" typ=\"SPIS\" dzieci=\"3\">\n\r<TYTUL>Tynki</TYTUL>\n\r"
        "<PODSTAWA katalog=\"KNR 9-99\" tabela=\"02\"></PODSTAWA>\n\r</ELEMENT>\n\r"
        "<ELEMENT id=\"21\" typ=\"POZYCJA\" dzieci=\"0\">\n\r<TYTUL>Tynk kat. III</TYTUL>\n\r"
        "<PODSTAWA katalog=\"KNR 9-99\" tabela=\"0203\"></PODSTAWA>\n\r<TOBM>\n\r<OBM pytanie_kod=\"1\" grupa=\"1\" "
        "pytanie=\"Powierzchnia\" jm_kod=\"31\" normatyw=\"100\"></OBM>\n\r</TOBM>\n\r</ELEMENT>\n\r</POZIOM>");
    const QString position = head + QStringLiteral(
        "<POZYCJA>\n\r<TYTUL>Wykopy &amp; nasypy</TYTUL>\n\r"
        "<PODSTAWA katalog=\"KNR 2-01\" symbol=\"K201\" tabela=\"010203\" typ=\"pozycja\"></PODSTAWA>\n\r"
        "<TOBM>\n\r<OBM pytanie_kod=\"0\" pytanie=\"Ile m3?\" jm_kod=\"60\" normatyw=\"100.5\" grupa=\"1\"></OBM>\n\r</TOBM>\n\r"
        "<TNAK>\n\r"
        "<NAK grupa=\"1\" typ=\"40\" kod=\"00042-0\" norma=\"0.123456\" jm=\"148\" flagi=\"4096\" znak=\" \"></NAK>\n\r"
        "<NAK grupa=\"1\" typ=\"10\" kod=\"005-0\" norma=\"12\" jm=\"149\" flagi=\"0\" znak=\" \"></NAK>\n\r"
        "<NAK grupa=\"1\" typ=\"70\" kod=\"2201-05-12\" norma=\"1\" jm=\"20\" flagi=\"1056768\" znak=\" \"></NAK>\n\r"
        "<NAK grupa=\"1\" typ=\"20\" kod=\"0000123-2\" norma=\"3.5\" jm=\"34\" flagi=\"1056768\" znak=\" \"></NAK>\n\r"
        "</TNAK>\n\r"
        "<NAKSEL lista=\"1\" dodatek=\"\" pytanie=\"wybór\"></NAKSEL>\n\r"
        "<NAKVAR lista=\" 1 , 2,99,x\" dodatek=\"z koparką\" pytanie=\"wariant A\"></NAKVAR>\n\r"
        "<NAKGRP lista=\"4\" dodatek=\"\" pytanie=\"grupa\"></NAKGRP>\n\r"
        "</POZYCJA>");
    put("knranswers", QStringLiteral("level"), mode(0) + q7::toCp1250(level));
    put("knranswers", QStringLiteral("position"), mode(0) + q7::toCp1250(position));
    put("knranswers", QStringLiteral("position-looked-up"), mode(2) + q7::toCp1250(position));
    put("knranswers", QStringLiteral("position-flag"), mode(3) + q7::toCp1250(position));
}

// ---- Loader and price files ----

void loaderFiles()
{
    // Mode: register (0 ZUS, 1 KST, 2 CPV, 3 CPVE, 4 tax offices, 5 countries, 6 prices), 8
    // removal, 16 semicolons, 32 decimal comma, the top two bits the lines passed over or the
    // price file's kind; then the price file's code page.
    put("glbload", QStringLiteral("zus"), mode(0 | 16) + '\0' + "2024;3;19.52;8;2.45;1.67;9;0;4694.4;3300\r\n");
    put("glbload", QStringLiteral("kst-comma"), mode(1 | 16 | 32) + '\0' + "101;Budynki mieszkalne;1,5\r\n102;'Budynki; inne';2\r\n");
    put("glbload", QStringLiteral("cpv-removal"), mode(2 | 8) + '\0' + "45000000-7\r\n");
    put("glbload", QStringLiteral("countries"), mode(5 | 16 | 64) + '\0' + "KR_SYMBOL;KR_NAME;KR_UE\r\nPL;Polska;T\r\nDE;;N\r\n");
    put("glbload", QStringLiteral("tax-offices"), mode(4 | 64) + '\0' + q7::toCp1250(QStringLiteral("US_CITY\tUS_NAME\r\nWarszawa\tUrząd Skarbowy\r\n")));
    put("glbload", QStringLiteral("prices-labour"), mode(6) + '\3'
        + "1234   r-gRobotnicy grupa I                      12.50     \r\n");
    put("glbload", QStringLiteral("prices-materials"), mode(6 | 64) + '\1'
        + "1000003 31 Piasek                                    12.5      \r\n");
    // Lines without the code of their record once went to the database as rows without a key.
    put("glbload", QStringLiteral("regression-loader-line-without-code"), mode(2) + '\0' + "\tbez kodu\r\n");
    // A header that named a parameter twice let the later column overwrite the earlier.
    put("glbload", QStringLiteral("regression-header-names-a-parameter-twice"), mode(5 | 16 | 64) + '\0'
        + "KR_SYMBOL;KR_SYMBOL;KR_NAME\r\nPL;DE;Polska\r\n");
    put("glbload", QStringLiteral("regression-price-line-without-code"), mode(6) + '\3'
        + "       r-gRobotnicy bez kodu                     9.00      \r\n");
}

}

void readerSeeds(const QString& out)
{
    g_dir = out;
    merges();
    handOvers();
    pages();
    descriptions();
    answers();
    loaderFiles();
}
