/*
 * Builds the text of a Norma estimate in memory from a tree of elements held by value, so a test
 * spells out only what differs from a valid default. The helper functions each return one element,
 * and Doc keeps such elements in separate public parts that a test may change before it calls
 * text(). That call puts the parts under one root in a fixed order and lets write() turn the tree
 * into markup recursively. Values are not checked on the way, so a malformed number or a misplaced
 * element reaches the output as given. The result is still a QString, and the caller encodes it.
 */
#pragma once
// Norma estimate files written by the tests: a small element builder and a complete,
// well-formed document whose parts each test replaces as it needs.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <vector>

namespace normafix {

// One element of a Norma file.
struct E {
    QString name;
    // A list and not a map, so attributes are written in the order they were added.
    QList<QPair<QString, QString>> attrs;
    QString text;
    // Looked at by write() for the text alone; names are written as they stand and attribute
    // values are escaped either way.
    bool rawText = false;   // text written as it stands (for hostile markup)
    // Children are held by value, so copying an element copies its whole subtree and the copies
    // can be changed independently.
    std::vector<E> children;

    explicit E(QString n) : name(std::move(n)) {}
    // Like the other setters it returns the element itself, so calls can be chained on a
    // temporary. The chain must then be copied or passed on within the same expression, because
    // the reference dies with the temporary.
    E& a(const QString& n, const QString& v)
    {
        attrs.append({n, v});
        return *this;
    }
    // Replaces the text and leaves rawText as it is: after raw() a text set here is still written
    // unescaped.
    E& t(const QString& v)
    {
        text = v;
        return *this;
    }
    E& raw(const QString& v)
    {
        text = v;
        rawText = true;
        return *this;
    }
    // Takes its own copy of the child, so later changes to the caller's element do not show in the
    // tree. Pass it with std::move when it is no longer needed.
    E& c(E child)
    {
        children.push_back(std::move(child));
        return *this;
    }
    // A child holding only a text.
    E& ct(const QString& n, const QString& v) { return c(E(n).t(v)); }
};

// Replaces one character at a time in a single pass, so the ampersand of an entity just added is
// not escaped again. An apostrophe can stay, since write() puts attribute values in double quotes.
inline QString esc(const QString& s)
{
    QString o;
    for (QChar ch : s) {
        switch (ch.unicode()) {
        case u'&': o += QLatin1String("&amp;"); break;
        case u'<': o += QLatin1String("&lt;"); break;
        case u'>': o += QLatin1String("&gt;"); break;
        case u'"': o += QLatin1String("&quot;"); break;
        default: o += ch;
        }
    }
    return o;
}

// Appends to out and never clears it. The level only sets the indentation, two spaces each: an
// element at level 2 starts after four spaces.
inline void write(QString& out, const E& e, int level)
{
    out += QString(level * 2, u' ') + u'<' + e.name;
    for (const auto& a : e.attrs)
        out += u' ' + a.first + QLatin1String("=\"") + esc(a.second) + u'"';
    out += u'>';
    // The text follows the start tag with no line break or indentation, so an element without
    // children reads back with exactly the text it was given. An empty one becomes a start tag and
    // an end tag side by side.
    if (!e.text.isEmpty())
        out += e.rawText ? e.text : esc(e.text);
    if (!e.children.empty()) {
        out += u'\n';
        for (const E& c : e.children)
            write(out, c, level + 1);
        out += QString(level * 2, u' ');
    }
    out += QLatin1String("</") + e.name + QLatin1String(">\n");
}

// An input of the register (RMS_KOSZT): Typ 82 labour, 77 materials, 83 equipment.
inline E input(const QString& id, int typ, const QString& name, const QString& eto, const QString& unit,
               const QString& price)
{
    E e(QStringLiteral("RMS_KOSZT"));
    // The id is what row() refers to; a row with an id that has no input here makes the import
    // fail.
    e.a(QStringLiteral("id"), id).a(QStringLiteral("Typ"), QString::number(typ));
    // Price and unit stay texts, so a test can hand in any spelling and compare digits: 410.00
    // comes back as 410.00.
    e.ct(QStringLiteral("Nazwa"), name)
        .ct(QStringLiteral("idxETO"), eto)
        .ct(QStringLiteral("jMiary"), unit)
        .ct(QStringLiteral("CenaJedn"), price);
    return e;
}

// A percent overhead (type 1) with the usual attributes.
inline E overhead1(const QString& name, const QString& value, const QString& robo, const QString& mat,
                   const QString& sprz)
{
    // The value and the three selectors are written as passed in; LiczRazem is fixed at 0, where
    // vat() has 1.
    E e(QStringLiteral("NARZUTY"));
    e.a(QStringLiteral("Typ"), QStringLiteral("1"))
        .a(QStringLiteral("Procentowo"), QStringLiteral("1"))
        .a(QStringLiteral("WRach100"), QStringLiteral("0"))
        .a(QStringLiteral("WcenieJedn"), QStringLiteral("1"));
    e.ct(QStringLiteral("Nazwa"), name)
        .ct(QStringLiteral("Wartosc"), value)
        .ct(QStringLiteral("LiczRazem"), QStringLiteral("0"))
        .ct(QStringLiteral("LiczRobo"), robo)
        .ct(QStringLiteral("LiczMat"), mat)
        .ct(QStringLiteral("LiczSprz"), sprz)
        .ct(QStringLiteral("KosztyOgolne"), QStringLiteral("0"))
        .ct(QStringLiteral("NumerOkresuRozl"), QStringLiteral("-1"));
    return e;
}

// The VAT overhead (type 0).
inline E vat(const QString& value)
{
    E e(QStringLiteral("NARZUTY"));
    e.a(QStringLiteral("Typ"), QStringLiteral("0"))
        .a(QStringLiteral("Liczba"), QStringLiteral("1"))
        .a(QStringLiteral("Procentowo"), QStringLiteral("1"))
        .a(QStringLiteral("WRach100"), QStringLiteral("0"))
        .a(QStringLiteral("WcenieJedn"), QStringLiteral("0"));
    e.ct(QStringLiteral("Nazwa"), QStringLiteral("VAT"))
        .ct(QStringLiteral("Wartosc"), value)
        .ct(QStringLiteral("LiczRazem"), QStringLiteral("1"))
        .ct(QStringLiteral("LiczRobo"), QStringLiteral("87"))
        .ct(QStringLiteral("LiczMat"), QStringLiteral("87"))
        .ct(QStringLiteral("LiczSprz"), QStringLiteral("87"))
        .ct(QStringLiteral("KosztyOgolne"), QStringLiteral("0"))
        .ct(QStringLiteral("NumerOkresuRozl"), QStringLiteral("-1"));
    return e;
}

// A position: catalogue name, description, Norma unit number, quantity, multiplicity.
inline E position(const QString& catalogue, const QString& description, const QString& unit,
                  const QString& quantity, const QString& multiplicity = QStringLiteral("1"))
{
    // The rows of a position are not its children. They follow it as siblings inside the chapter,
    // so the caller adds them to the chapter after this element.
    E p(QStringLiteral("POZYCJA"));
    p.c(E(QStringLiteral("Opisy"))
            .ct(QStringLiteral("NazwaKatalogu"), catalogue)
            .ct(QStringLiteral("Opis"), description)
            .ct(QStringLiteral("IndeksJednObmiaru"), unit));
    p.c(E(QStringLiteral("WartosciPoz"))
            .ct(QStringLiteral("WartObmiaru"), quantity)
            .ct(QStringLiteral("Krotnosc"), multiplicity));
    return p;
}

// An input row of a position.
inline E row(const QString& id, const QString& norm, const QString& calosc = QStringLiteral("0"),
             const QString& wlicz = QStringLiteral("1"), const QString& pomLiczOd = QStringLiteral("0"))
{
    // A row belongs to the position before it in the same chapter. With the default arguments it
    // is imported with the flags value 16 and without a sign.
    E r(QStringLiteral("RMS_POZ"));
    r.a(QStringLiteral("id"), id);
    r.ct(QStringLiteral("NormaZuzycia"), norm)
        .ct(QStringLiteral("CaloscInw"), calosc)
        .ct(QStringLiteral("WliczDoPomocn"), wlicz)
        .ct(QStringLiteral("PomLiczOd"), pomLiczOd);
    return r;
}

// Coefficients of a position: R, M, S values with reasons (an empty value leaves the child out).
inline E coefs(const QString& r, const QString& m, const QString& s, const QString& reason = QString(),
               const QString& dlaDzialu = QStringLiteral("0"))
{
    E w(QStringLiteral("WSP_RMS"));
    w.ct(QStringLiteral("DlaDzialu"), dlaDzialu);
    // Adds one coefficient element to w, with the same reason for each of the three. An empty
    // reason leaves out its child, just as an empty value leaves out the whole element.
    auto one = [&](const char* name, const QString& v) {
        if (v.isEmpty())
            return;
        E k{QString::fromLatin1(name)};
        k.ct(QStringLiteral("Wspolczynnik"), v);
        if (!reason.isEmpty())
            k.ct(QStringLiteral("Uzasadnienie"), reason);
        w.c(std::move(k));
    };
    one("Robocizna", r);
    one("Materialy", m);
    one("Sprzet", s);
    return w;
}

// A complete small estimate: three inputs, two percent overheads and VAT, one chapter with
// one position using all three inputs.
struct Doc {
    E naglowek{QStringLiteral("NAGLOWEK")};
    E tytul{QStringLiteral("STR_TYTUL")};
    // A fixed text, not worked out from positions and prices, so it stays the same when a test
    // changes a quantity.
    QString value = QStringLiteral("12345.67");
    std::vector<E> inputs;
    std::vector<E> overheads;
    std::vector<E> chapters;
    // A switch set to false leaves the element out altogether, which is a different input from an
    // element that is present but empty. The input register and the overheads have no switch: with
    // empty lists they are still written, without children.
    bool withNaglowek = true, withTytul = true, withValue = true, withChapters = true;

    Doc()
    {
        naglowek.ct(QStringLiteral("OpisKosztorysu"), QStringLiteral("Remont szkoły"));
        // The contractor's name is empty on purpose of the data set: its element is written
        // without content, not left out.
        tytul.ct(QStringLiteral("NazwaKosztorysu"), QStringLiteral("Kosztorys ofertowy"))
            .ct(QStringLiteral("NazwaFirmy"), QStringLiteral("Firma"))
            .ct(QStringLiteral("AdresFirmy"), QStringLiteral("Adres firmy"))
            .ct(QStringLiteral("NazwaInwestycji"), QStringLiteral("Szkoła nr 5"))
            .ct(QStringLiteral("AdresInwestycji"), QStringLiteral("ul. Długa 1"))
            .ct(QStringLiteral("NazwaInwestora"), QStringLiteral("Gmina Łódź"))
            .ct(QStringLiteral("AdresInwestora"), QStringLiteral("pl. Wolności 1"))
            .ct(QStringLiteral("NazwaWykonawcyRob"), QString())
            .ct(QStringLiteral("AdresWykonawcyRob"), QStringLiteral("ul. Krótka 2"))
            .ct(QStringLiteral("BranzaInwestycji"), QStringLiteral("budowlana"))
            .ct(QStringLiteral("DataSporz"), QStringLiteral("2024-03-01"));
        // The ids 1, 2 and 3 are the ones used by the rows below. A test that replaces the inputs
        // must keep those ids or replace the chapters too.
        inputs.push_back(input(QStringLiteral("1"), 82, QStringLiteral("robotnicy"), QString(), QStringLiteral("r-g"),
                               QStringLiteral("25.5")));
        inputs.push_back(input(QStringLiteral("2"), 77, QStringLiteral("cement portlandzki"), QStringLiteral("1911-01"),
                               QStringLiteral("t"), QStringLiteral("410.00")));
        inputs.push_back(input(QStringLiteral("3"), 83, QStringLiteral("betoniarka"), QStringLiteral("0399-01"),
                               QStringLiteral("m-g"), QStringLiteral("12.3")));
        overheads.push_back(overhead1(QStringLiteral("Koszty pośrednie"), QStringLiteral("65"), QStringLiteral("87"),
                                      QStringLiteral("0"), QStringLiteral("87")));
        overheads.push_back(overhead1(QStringLiteral("Zysk"), QStringLiteral("12.5"), QStringLiteral("87"),
                                      QStringLiteral("66"), QStringLiteral("87")));
        overheads.push_back(vat(QStringLiteral("23")));
        // Order matters here: the title, then the position, then its rows, because a row is tied
        // to the position in front of it.
        E d(QStringLiteral("DZIAL"));
        d.ct(QStringLiteral("NazwaDzialu"), QStringLiteral("Roboty ziemne"));
        d.c(position(QStringLiteral("KNR 2-02 0101-01"), QStringLiteral("Wykop"), QStringLiteral("60"),
                     QStringLiteral("10.5")));
        d.c(row(QStringLiteral("1"), QStringLiteral("2.5")));
        d.c(row(QStringLiteral("2"), QStringLiteral("0.125")));
        d.c(row(QStringLiteral("3"), QStringLiteral("0.3")));
        chapters.push_back(std::move(d));
    }

    QString text(const QString& encoding = QStringLiteral("windows-1250")) const
    {
        // Works on copies of the parts, so the document is unchanged and text() can be called
        // again after further edits.
        E root(QStringLiteral("KOSZTORYS_NORMA"));
        if (withNaglowek)
            root.c(naglowek);
        if (withTytul)
            root.c(tytul);
        if (withValue)
            root.c(E(QStringLiteral("WartoscKosztorysu")).t(value));
        E rms(QStringLiteral("RMS"));
        for (const E& i : inputs)
            rms.c(i);
        root.c(std::move(rms));
        E nar(QStringLiteral("NARZUTY_KOSZTORYSU"));
        for (const E& o : overheads)
            nar.c(o);
        root.c(std::move(nar));
        if (withChapters) {
            E dp(QStringLiteral("DzialyPozycje"));
            for (const E& c : chapters)
                dp.c(c);
            root.c(std::move(dp));
        }
        QString out;
        // The encoding is only named in the declaration; the caller has to encode the text to
        // match. An empty name drops the declaration, and without a byte-order mark the bytes are
        // then read as UTF-8.
        if (!encoding.isEmpty())
            out = QStringLiteral("<?xml version=\"1.0\" encoding=\"") + encoding + QStringLiteral("\"?>\n");
        write(out, root, 0);
        return out;
    }
};

}
