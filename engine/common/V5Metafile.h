#pragma once
// Metafile pictures of templates (placeable and enhanced metafiles), drawn through their SVG
// form: libwmf turns a placeable metafile into SVG, libemf2svg an enhanced one, Qt SVG draws
// it. A metafile that neither turns into a picture is drawn as a visible frame.
#include <QByteArray>
#include <QRect>
#include <QSize>

class QPainter;

namespace v5 {

enum class TMetafileKind { None, Placeable, Enhanced };

// What the bytes hold, by their headers (the stored kind 2 or 3 is not relied on).
TMetafileKind MetafileKindOf(const QByteArray& Data);
// The picture's own size in screen pixels (96 per inch); empty when the header tells none.
QSize MetafileSize(const QByteArray& Data);
// The SVG form of the metafile, its numbers written with the point whatever the process's
// locale; empty when it cannot be made.
QByteArray MetafileToSvg(const QByteArray& Data);
// Whether every single length of the SVG (x, width, stroke-width, ...) is a number Qt's reader
// takes, and the XML is whole.
bool SvgNumbersReadable(const QByteArray& Svg);
// Draws the metafile stretched into Target. A metafile that cannot be drawn is shown as a
// framed, crossed-out box in its place; false then.
bool DrawMetafile(QPainter& Canvas, const QRect& Target, const QByteArray& Data);
// The same for the metafile's SVG form: one Qt does not read, or whose numbers it would pass
// over, is drawn as the frame.
bool DrawMetafileSvg(QPainter& Canvas, const QRect& Target, const QByteArray& Svg);

}
