#pragma once
// The text of a local page the page view shows: pages saved by the program are Windows-1250
// without a declaration, so bytes that are not UTF-8 are read as Windows-1250.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

QString LocalPageText(const QByteArray& bytes);

// What the page view is given is bounded first by what Qt's HTML reader makes of it, since
// Qt reads a page whole, in one step that nothing can stop; what Qt then lays out is bounded
// by OxPageDocument.h, whatever passed here. The figures are of the machine of the project,
// where a page is to be shown or refused within 2 s (the ordinary pages take a small part):
// - the page's bytes: Qt reads a megabyte of text in a fifth of a second to a second;
// - how deep its elements nest: Qt takes time that grows with the elements times their depth
//   (a page of 220 KB nested 50 000 deep takes half a minute);
// - its work, in units of about a quarter of a microsecond of Qt's reading: every character
//   of the page (one unit), every element Qt makes and every paragraph a line break kept as
//   written begins (ElementWork: 100 000 lines of a "pre" take Qt as long as 100 000
//   paragraphs of "p"), every cell of a table's
//   grid, its rows times its columns with the spans (CellWork), and each row a cell spans
//   below its own once more for every column, every style rule matched against every element
//   and each element around it (StyleRuleWork), the paragraphs of lists (each as many halves
//   as came before it: Qt marks every paragraph of a list again for each one added, and a
//   line break kept as written in a list's paragraph begins another), and each name of an
//   anchor or family of fonts unlike those before it (ListCollisionWork; but the plain names
//   of anchors, see Anchors);
// - the work of laying out a table (MaxTableWork): Qt lays out a table with all in it at once,
//   which nothing can stop either, the text, elements and cells in it twice over for each
//   table around them, once for its widths and once more in them (21 tables nested in each
//   other, a page of 340 bytes, take three minutes); a unit there is a tenth of a microsecond
//   or less (2000 rows of five cells, 3.4 million units, take 0.2 to 0.4 s). An outermost
//   table over it is given to Qt in pieces of rows within it, each laid out at once in turn
//   (TableCuts); one that cannot be cut so (a row over it, with the rows its cells span) is
//   refused;
// - its images: Qt takes time that grows with the cube of the images of a paragraph (4000
//   take 6 s, 8000 with line breaks a minute).
// The program's own pages nest a few levels and make about ten elements a catalogue table: a
// catalogue of 2000 tables is 1.6 MB and 4.9 million units.
constexpr int MaxPageDepth = 64;
constexpr qsizetype MaxPageBytes = 4 * 1024 * 1024;
constexpr qint64 MaxPageWork = 6'000'000;
constexpr qint64 MaxTableWork = 1'000'000;
constexpr int MaxPageImages = 1000;
constexpr qint64 ElementWork = 40;
constexpr qint64 CellWork = 40;
constexpr qint64 StyleRuleWork = 1;   // per two rules matched against an element (and those around it)

// What Qt's HTML reader makes of a page, counted as it reads it: each "<" opens a tag (also
// in text, as in "< 5 cm"), a word quoted only where it begins with its quote; the elements
// it knows, which hold nothing (img, hr, br, meta), which close their own kind (p, li) and
// where it puts table parts, list items and definitions (a cell outside a row gets a table
// and a row of its own); an end tag closes the open element it names, with all opened inside
// it. Then the paragraphs it makes of them, as far as they can be told without the styles.
// Counting stops once any limit is passed (Stopped).
struct TPageMeasure {
    int Depth = 0;          // the deepest element (one at the top of the page is 1)
    qint64 Work = 0;        // in the units of MaxPageWork
    qint64 TableWork = 0;   // laying out the costliest table, or piece of one, at once (MaxTableWork)
    int Images = 0;
    qint64 ElementLevels = 0;   // the elements and those around each: what a style rule is matched against
    qint64 Cells = 0;           // of the tables' grids
    qint64 ListItems = 0;       // paragraphs that may be a list's
    qint64 AnchorNames = 0;     // names of anchors, each another (but those of Anchors)
    qint64 FontFamilies = 0;    // families of fonts (and styles and mentions in sheets that may name one)
    // More work should a style sheet the page links keep white space as written anywhere (or
    // make any element an empty paragraph).
    qint64 WhiteSpaceWork = 0;
    bool Stopped = false;   // counted up to a limit passed, not to the end
    // Anchors named by a plain "name" of an "a" with text in it and no title of its own, in a
    // page with no style sheet and no title like the name: MakePage has Qt read the name as the
    // anchor's title and makes it the name of the anchor's first character again, as Qt does,
    // which costs Qt's reader nothing (their cost is not in Work).
    struct Anchor {
        qsizetype At = 0;   // of the word "name" in the page
        QString Name;
        int Node = 0;       // the reader's own
    };
    QList<Anchor> Anchors;
    // Where the outermost tables are cut into pieces (see MaxTableWork): before the row whose
    // tag begins at At, the page given to Qt ends the table and begins it again with its own
    // tag (Table).
    struct Cut {
        qsizetype At = 0;
        QString Table;
    };
    QList<Cut> TableCuts;
};
TPageMeasure MeasurePage(QStringView html);

// Why a page is not given to the view: the first limit it passes, in the order above (a page
// over MaxPageBytes is not measured); TooSlow: the view could not lay it out within its time
// (PageTimeLimit, OxPageDocument.h); TooLong: it would be laid out higher than Qt lays out
// (MaxPageHeight, OxPageDocument.h).
enum class PageRefusal { None, TooLarge, TooDeep, TooManyImages, TooComplex, TooSlow, TooLong };
PageRefusal RefusalOf(qsizetype bytes, const TPageMeasure& m);
// The Polish line shown in the place of a page of that name refused so.
QString RefusalLine(PageRefusal refusal, const QString& fileName);

// What the view is given for a local page's bytes: LocalPageText, or for a page over any of
// the limits above one Polish line saying why it is not shown. measure, when given, gets the
// page's measure (style sheets the page links are bounded by it, see TOxWebBrowser).
QString LocalPageForView(const QByteArray& bytes, const QString& fileName, TPageMeasure* measure = nullptr);

// The number of style rules a style sheet's text can hold at most (each "{" and "," may
// begin one), what Qt matches against every element that follows.
qint64 StyleRulesOf(QStringView css);
// The number of places where a style sheet's text may name a font's family: each "font" (but
// "font-size" and the like) and each escape.
qint64 FontMentionsOf(QStringView css);
// The work of added lists of names (of anchors, of font families) to before such lists: Qt
// keeps formats in a table where two formats that differ in such a list alone are told apart
// only by comparing them, so each list costs a look at every one before it (a pair costs
// 1 / ListPairWork units).
constexpr qint64 ListPairWork = 2;
qint64 ListCollisionWork(qint64 before, qint64 added);
