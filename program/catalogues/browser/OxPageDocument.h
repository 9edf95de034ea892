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
constexpr int MaxPageRun = 256;
constexpr int MaxPageMarks = 16;
constexpr int MaxPageBlock = 32768;
constexpr int MaxPageFonts = 32;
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

// The document of a page: what it names is read through its TPageResources only (never by
// Qt's own reader, which reads a device for ever and a file whole).
class TPageDocument : public QTextDocument {
public:
    explicit TPageDocument(QObject* parent = nullptr) : QTextDocument(parent) {}
    TPageResources& Resources() { return m_resources; }

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    TPageResources m_resources;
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

// Lays the document out to its end in Qt's own steps (up to 200 000 characters; a paragraph
// and a table at once); between steps, between() runs and may end the layout by giving false.
// False when the deadline passed first or between() said so.
bool LayOutPage(QTextDocument& doc, const TPageDeadline& deadline, const std::function<bool()>& between = {});

// The line in the place of a refused page.
void ShowRefusal(QTextDocument& doc, PageRefusal refusal, const QString& fileName);
