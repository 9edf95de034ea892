#pragma once
// What the engine's units share: the machine-wide switches in the registry, the trace file,
// XML escaping, the screen's resolution, text at an angle, splitting a text at a printed
// width and a message box by a kind code.
#include <QString>

class QPainter;

namespace v5 {

// The engine's key in the machine branch of the registry.
inline const QString V5RegistryKey = QStringLiteral("\\Software\\Tarvio\\V5-Formularze");
// The trace file, in the current folder of the process.
inline const QString TraceFileName = QStringLiteral("Out1.txt");

// The switches NOFILLBACKGROUND, NORESETPAGES and SEPARATEPAGES, read now: a 32-bit value
// that is not 0 means on; a missing key or value means off.
bool NoFillBackgroundSwitch();
bool NoResetPagesSwitch();
bool SeparatePagesSwitch();
// TRACEOUT1, read once when first asked (the engine is loaded once per process).
bool TraceSwitch();
// Reads TRACEOUT1 again (for tests and for a host that changes it while running).
void ReloadTraceSwitch();

// When tracing is on, appends "hh:mm:ss.ss <- " and the text as a line to "Out1.txt" (the
// last two digits are the seconds again, as the engine always wrote them).
void Trace(const QString& Text);
// The line Trace writes for a moment of the day (without the line break).
QString TraceLine(int Hour, int Minute, int Second, const QString& Text);

// Double quote, "&", apostrophe, "<" and ">" as their entities; everything else unchanged.
QString XmlEscape(const QString& Text);

// Pixels per inch of the screen (96 when the process has no screen).
int ScreenPixelsPerInchX();
int ScreenPixelsPerInchY();

// Text alignment of TextOutAngle: where the point (X, Y) lies on the text.
enum TextAlign : int { taLeft = 0, taRight = 2, taCenter = 6, taTop = 0, taBottom = 8, taBaseline = 24 };

// Writes the text at (X, Y) with the painter's font; a non-zero Angle (tenths of a degree,
// counter-clockwise) turns the text about that point.
void TextOutAngle(QPainter& Canvas, int X, int Y, const QString& Text, int Angle, int Align = taLeft | taTop);

// Splits Text at a printed Width (tenths of a millimetre) in the given font on the screen:
// First is the longest part that fits, ended at the last blank or tab of the first prefix
// that does not fit (the blank stays in First); a first word wider than the width is cut
// one character past it. When the whole text fits, Rest is empty.
void SplitAtWidth(const QString& Text, int Width, const QString& FontName, int Size, bool Bold, bool Italic,
                  bool Underline, bool StrikeOut, QString& First, QString& Rest);

// Code 0 shows the text in an information box, 1 in a warning box, 3 in an error box (OK,
// no sound); other codes show nothing. The result is always an empty text.
QString ShowMessageByCode(int Code, const QString& Text);

}
