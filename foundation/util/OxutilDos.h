#pragma once
// Text stored by the old DOS programs (Mazovia or Latin 2 bytes) into program text.
// Routines taking DOS bytes give QString; WinToMazovia gives Mazovia bytes back.

#include <QByteArray>
#include <QString>

// Code page of old data: 0 Mazovia, 1 Latin 2. Set from the settings at start-up.
extern int OldDataCodePage;

// Mazovia bytes through the 18-letter table (byte FD, a superscript two, becomes "2").
QString MazoviaToWin(const QByteArray& text);
QString MazoviaToWinAll(const QByteArray& text);
// Same, for an old short string: only its first 255 bytes count.
QString MazoviaToWinShort(const QByteArray& shortText);
// Mazovia with the single-line box-drawing bytes turned into | - + (catalogue descriptions).
QString MazoviaFrameToWin(const QByteArray& text);
// Code page 852 (Latin 2) bytes, the 18 Polish letters.
QString Cp852ToWin(const QByteArray& text);
// Text to Mazovia bytes: the 18 Polish letters mapped back, "?" for what Windows-1250 lacks.
QByteArray WinToMazovia(const QString& text);
// Mazovia bytes in capitals (a-z and the Mazovia lower-case letters); at most 255 bytes.
QByteArray MazoviaUpper(const QByteArray& shortText);
// Old data by OldDataCodePage: 0 Mazovia, 1 Latin 2, anything else taken as Windows-1250.
QString DosToWin(const QByteArray& text);
// Two characters of the old registers, as they arrive after DosToWin: byte 237 (U+00ED)
// becomes "fi" and byte 248 (U+0159) becomes the degree sign.
QString ExpandOldChars(const QString& text);
