#pragma once
// What the page view makes of a local page (and the page harness the same way): the page's
// document with its pictures and style sheets read under bounds, its text made such that Qt lays
// it out in time that grows with its length only, and its layout in steps that a deadline ends.
// The limits of OxPageText.h stay a first, cheap look at the page; these hold whatever it lets
// through.
#include "OxPageText.h"

#include <QHash>
#include <QPixmap>
#include <QString>
#include <QTextDocument>
#include <QUrl>

#include <chrono>
#include <functional>
#include <vector>

// The processor time that showing a page may take, from reading it to its layout's end
// (goal: shown or refused within 2 s). A page not laid out whole by then is refused
// (PageRefusal::TooSlow) with a line in its place.
constexpr std::chrono::milliseconds PageTimeLimit{1800};

// A point in the processor time of the thread that makes it.
class TPageDeadline {
public:
    explicit TPageDeadline(std::chrono::milliseconds limit = PageTimeLimit);
    bool Passed() const;
    static std::chrono::nanoseconds ThreadCpu();

private:
    std::chrono::nanoseconds m_end;
};

// What the page's text is made into before Qt lays it out (far above what an ordinary page
// holds; each keeps the cost of laying a page out growing with its length only):
// - a run of more than MaxPageRun characters where no line may end gets a place to end one
//   (U+200B) after each MaxPageRun: Qt's search for the end of a line goes through the whole
//   run on every line;
// - a letter keeps MaxPageMarks combining marks; the rest are dropped;
// - a paragraph longer than MaxPageBlock characters goes on in a paragraph of its own, since a
//   paragraph is laid out in one step that nothing can stop;
// - the text keeps MaxPageFonts fonts: sizes are taken in half points (1 to 100) and whole
//   pixels (1 to 130), weights in hundreds; text in any further font takes the page's own. Each
//   font Qt makes costs milliseconds.
// - every length is taken within what a page can show: margins, paddings, borders, the spacing
//   of cells, indents (also those in steps of the document's indent), the widths and heights
//   of tables, columns, frames and rules within MaxPageLength pixels (percentages within 100),
//   a line's height within MaxLineHeight pixels or MaxLineHeightPercent percent, a picture
//   within MaxPictureSide on either side, its proportions kept. Qt lays out in fixed point,
//   its page without pages 8 388 608 pixels high: a line that crosses that keeps it going for
//   ever (two margins of 17 000 000 pixels did).
constexpr int MaxPageRun = 256;
constexpr int MaxPageMarks = 16;
constexpr int MaxPageBlock = 32768;
constexpr int MaxPageFonts = 32;
constexpr double MaxPageLength = 4096;
constexpr double MaxLineHeight = 1024;
constexpr double MaxLineHeightPercent = 1000;
constexpr double MaxPictureSide = 8192;
// Pictures: read from regular files of at most MaxPictureBytes only (the size looked at before
// a byte is read), each file once however many addresses name it (its canonical path, any
// query ignored), in PNG, JPEG, GIF or BMP; their size read from the header first, at most
// MaxPicturePixels each and MaxPagePicturePixels for all of a page's. The work of decoding is
// bounded too, before Qt's decoder is given the picture (PictureDecodingBounded): a PNG's image
// data may inflate to no more than its rows take, its compressed texts and colour profile to
// MaxPictureTextBytes in all; a JPEG may have MaxPictureScans scans (each scan of a progressive
// one, ten or so, goes over the whole picture again); each image of a GIF may have
// MaxPicturePixels and its codes make no more pixels than it holds. A picture not read shows
// as nothing.
constexpr qint64 MaxPictureBytes = 16 * 1024 * 1024;
constexpr qint64 MaxPicturePixels = 4 * 1024 * 1024;
constexpr qint64 MaxPagePicturePixels = 8 * 1024 * 1024;
constexpr int MaxPictureScans = 32;
constexpr qint64 MaxPictureTextBytes = 1024 * 1024;

// Whether Qt's decoder of the format (as QImageReader names it, in small letters) would decode
// the picture in these bytes within the bounds above, told from the picture's own structure
// without decoding it: in time that grows with its bytes and its pixels.
bool PictureDecodingBounded(const QByteArray& bytes, const QByteArray& format);

// What a page names, read for it under the bounds above; style sheets within what is left of
// the page's work (each rule is matched against every element of the page and those around
// it, and a sheet may keep white space as written anywhere).
class TPageResources {
public:
    // url: the page's own (what it names is found beside it); measure: the page's.
    void Begin(const QUrl& url, const TPageMeasure& measure);
    QVariant Load(int type, const QUrl& name);

    // Pictures read and the pixels they hold.
    int PicturesRead() const { return m_picturesRead; }
    qint64 PixelsRead() const { return MaxPagePicturePixels - m_pixelsLeft; }

private:
    QPixmap Picture(const QUrl& url);
    QPixmap Decode(const QByteArray& bytes);

    QUrl m_pageUrl;
    qint64 m_pageLevels = 0;
    qint64 m_whiteSpaceWork = 0;   // until a sheet takes it
    qint64 m_workLeft = 0;
    qint64 m_fontFamilies = 0;
    qint64 m_pixelsLeft = MaxPagePicturePixels;
    int m_picturesRead = 0;
    QPixmap m_nothing;
    QHash<QString, QPixmap> m_byAddress;
    QHash<QString, QPixmap> m_byFile;
};

// How high Qt may lay out a page, reckoned from the page made and normalised, before its
// layout, at any width: each paragraph and table of the page's own flow at most as high as its
// margins, paddings and borders and its lines, every word on a line of its own (the view breaks
// lines between words only; where lines may end within words, every character), a line of its
// font half as high again or of the paragraph's line height, a picture's height more; each
// table's row as its highest cell. Qt lays out in steps of its own of up to QtLayoutStep
// characters from where it stopped, each on to where it may stop next (a part that begins over
// 2000 pixels below where it last could, with nothing set aside beside it); LayOutPage asks for
// no more than a step at a time and only while what that may lay out, reckoned so, ends above
// MaxPageHeight, half of what Qt lays out without going on for ever (see above). The view's
// first layout, when it is given the page, is a step from the page's beginning.
constexpr qreal MaxPageHeight = 4 * 1024 * 1024;
// Qt's step begins at 1000 characters and doubles each time it is asked for a place further
// down than it laid out: once per 2000 pixels of the view's height as it is given the page.
constexpr int QtLayoutStep = 16384;   // a view up to 6000 pixels high
class TPageHeights {
public:
    // False when the deadline passed first.
    bool Reckon(QTextDocument& doc, const TPageDeadline& deadline);
    // The same with font as the page's own in place of the document's (a font the view is
    // going to give the page, before Qt lays out anything at it).
    bool Reckon(QTextDocument& doc, const QFont& font, const TPageDeadline& deadline);
    // At most how high what Qt lays out may be below the part of the page's flow that ends at
    // the position done (-1: none laid out), when it is asked for the position to: its parts up
    // to a step of Qt's past that, and those Qt may lay out on to where it stops.
    qreal Below(int done, int to) const;

private:
    std::vector<int> m_positions;            // where each part of the page's flow begins
    std::vector<qreal> m_high{0}, m_low{0};  // their heights at most and at least, summed up to each
    std::vector<qreal> m_highestFrom{0};     // the highest part from each on
    qreal m_aside = 0;                       // the highest picture or table set aside
};

// The document of a page: what it names is read through its TPageResources only (never by
// Qt's own reader, which reads a device for ever and a file whole).
class TPageDocument : public QTextDocument {
public:
    explicit TPageDocument(QObject* parent = nullptr) : QTextDocument(parent) {}
    TPageResources& Resources() { return m_resources; }
    // Of the page as MakePage made it.
    const TPageHeights& Heights() const { return m_heights; }
    TPageHeights& Heights() { return m_heights; }

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    TPageResources m_resources;
    TPageHeights m_heights;
};

// Fills doc with the page of these bytes (read up to MaxPageBytes + 1), named fileName in a
// line, found at url: the page as Qt reads it (its anchors' plain names given to Qt as titles
// and made names again, TPageMeasure::Anchors), normalised (NormalisePage), or the line saying
// why it is not shown. The refusal, if any, is given back.
PageRefusal MakePage(TPageDocument& doc, const QByteArray& bytes, const QString& fileName, const QUrl& url,
                     const TPageDeadline& deadline);

// Makes the document's text as said above; false when the deadline passed first (the text is
// then partly done).
bool NormalisePage(QTextDocument& doc, const TPageDeadline& deadline);

// Whether the view's first layout of the page, when the page is given to it, stays within
// MaxPageHeight (TPageHeights).
bool FirstLayoutFits(const TPageDocument& doc);

// Lays the page out to its end in Qt's own steps, asked for a few thousand characters further
// at a time (a paragraph and a table at once), each only while what it may lay out stays within
// MaxPageHeight (TPageHeights); between steps, between() runs and may end the layout by giving
// false. TooSlow when the deadline passed first or between() said so, TooLong when the page
// would be laid out higher than MaxPageHeight.
PageRefusal LayOutPage(TPageDocument& doc, const TPageDeadline& deadline, const std::function<bool()>& between = {});

// The line in the place of a refused page.
void ShowRefusal(QTextDocument& doc, PageRefusal refusal, const QString& fileName);
