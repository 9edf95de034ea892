// Seeds of the title-page harness: the definitions the program ships, definitions written by
// the editor with every optional attribute and hostile values, and a defaults file.
#include <Q7CTitleDefs.h>

#include <QBuffer>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace {
// Writes one seed to out/titlepage/name and replaces an earlier file of that name. A seed that
// can't be written ends the program, so a run never goes on with an incomplete set.
void putTitle(const QString& out, const QString& name, const QByteArray& bytes)
{
    const QString dir = out + QStringLiteral("/titlepage");
    QDir().mkpath(dir);
    QFile f(dir + u'/' + name);
    // A short write counts as a failure too: write() returns the number of bytes taken, or -1 on
    // error, and neither then equals the size.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
        exit(1);
    }
}
}

void titlePageSeeds(const QString& out)
{
    // The path is fixed at build time through Q7_SOURCE_DIR. If the file can't be opened, this
    // seed is left out and the others are still written.
    QFile shipped(QStringLiteral(Q7_SOURCE_DIR "/resources/Strona.xml"));
    if (shipped.open(QIODevice::ReadOnly))
        putTitle(out, QStringLiteral("shipped"), shipped.readAll());
    TQ7CTitleFieldDef f;
    // Holds the five characters that XML has predefined entities for, so the writer has to escape
    // them inside an attribute.
    f.Symbol = QStringLiteral("A&<>\"'");
    f.Type = QStringLiteral("T");
    // A line break and Polish letters in one value: the break needs a character reference to
    // survive attribute reading, the letters depend on the encoding.
    f.Description = QStringLiteral("Opis\r\nŁódź");
    f.Dictionary = QStringLiteral("RK");
    f.Width = QStringLiteral("40");
    f.Height = QStringLiteral("3");
    // The copy keeps the symbol of f, so the written file holds two fields with the same symbol,
    // one active and one not.
    TQ7CTitleFieldDef g = f;
    g.Active = false;
    g.Type = QStringLiteral("L");
    g.Dictionary = QStringLiteral("TU");
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    WriteTitleFieldDefs(buffer, {f, g});
    putTitle(out, QStringLiteral("editor"), buffer.data());
    // Symbols that are no names of the estimate file (an earlier version wrote them), or another
    // field's: left out when read, so that the page saves values that read back.
    putTitle(out, QStringLiteral("regression-symbols-no-field-can-have"),
             "<?xml version=\"1.0\" encoding=\"Windows-1250\" standalone=\"yes\"?>\r<STRONA>\r"
             "  <POLE symbol=\"KOSZTORYS_SYMBOL\" aktywne=\"T\" typ=\"T\" opis=\"Symbol\"/>\r"
             "  <POLE symbol=\"Nazwa firmy\" aktywne=\"T\" typ=\"T\" opis=\"Firma\"/>\r"
             "  <POLE symbol=\"A&amp;B\" aktywne=\"T\" typ=\"T\" opis=\"Znaki\" wysokosc=\"3\"/>\r"
             "  <POLE symbol=\"&lt;x&gt;\" aktywne=\"T\" typ=\"L\" opis=\"Lista\"/>\r"
             "  <POLE symbol=\"1rok\" aktywne=\"T\" typ=\"D\" opis=\"Rok\"/>\r"
             "  <POLE symbol=\"pole&#128512;\" aktywne=\"T\" typ=\"K\" opis=\"Kwota\"/>\r"
             "  <POLE symbol=\"\" aktywne=\"T\" typ=\"T\" opis=\"Pusty\"/>\r"
             "  <POLE symbol=\"a:b\" aktywne=\"T\" typ=\"T\" opis=\"Dwukropek\"/>\r"
             "  <POLE symbol=\"KOSZTORYS\" aktywne=\"T\" typ=\"T\" opis=\"Kosztorys\"/>\r"
             "  <POLE symbol=\"kosztorys_symbol\" aktywne=\"T\" typ=\"D\" opis=\"Drugi raz\"/>\r"
             "  <POLE symbol=\"DATA_\xA3\xA5KI\" aktywne=\"T\" typ=\"D\" opis=\"Odbi\xF3r\"/>\r"
             "</STRONA>\r");
    // In KOSZTORYS_TYTUL the break is written as references, because an XML parser turns a literal
    // line break in an attribute into a space.
    putTitle(out, QStringLiteral("defaults"),
             "<?xml version=\"1.0\" encoding=\"Windows-1250\" standalone=\"yes\"?>\r<WARTOSCI>\r"
             "  <KOSZTORYS_SYMBOL wartosc=\"K&amp;1\">\r  </KOSZTORYS_SYMBOL>\r"
             "  <KOSZTORYS_TYTUL wartosc=\"a&#13;&#10;b\">\r  </KOSZTORYS_TYTUL>\r"
             "  <KOSZTORYS_DATA wartosc=\"2024-03-01\">\r  </KOSZTORYS_DATA>\r"
             "  <KOSZTORYS_WARTOSC wartosc=\"12.5\">\r  </KOSZTORYS_WARTOSC>\r</WARTOSCI>\r");
}
