#pragma once
// The text of a local page the page view shows: pages saved by the program are Windows-1250
// without a declaration, so bytes that are not UTF-8 are read as Windows-1250.
#include <QByteArray>
#include <QString>
#include <QStringView>

QString LocalPageText(const QByteArray& bytes);

// The deepest nesting of elements and the largest page the page view is given. Qt's HTML
// reader takes time that grows with the page's elements times their depth: a page of 220 KB
// nested 50 000 deep takes half a minute, one of a megabyte does not end; a page a megabyte
// long takes a second or two. The program's own pages nest a few levels.
constexpr int MaxPageDepth = 64;
constexpr qsizetype MaxPageBytes = 4 * 1024 * 1024;

// How deep the page's elements nest as Qt's HTML reader opens them, counted until it passes
// stopAt: every "<" opens a tag; an element without content (br, img …) or written "<x/>"
// opens no level, an end tag closes the open element it names and all opened inside it (none
// when none is open), a p, li, dt, dd, tr, td, th or option closes the open one of its kind
// within the same list or table; comments and declarations hold no elements.
int HtmlNestingDepth(QStringView html, int stopAt = MaxPageDepth);

// What the view is given for a local page's bytes: LocalPageText, or for a page larger than
// MaxPageBytes or nested deeper than MaxPageDepth one Polish line saying why it is not shown.
QString LocalPageForView(const QByteArray& bytes, const QString& fileName);
