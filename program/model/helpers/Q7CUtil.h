#pragma once
// The program's helper unit: number formats of the printouts, the trace log "Out.txt",
// and small routines on catalogue symbols and register names.

#include <q7/numtext.h>

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstring>

// x with 5 decimals in a field of width + 3, then shortened to width: trailing zeros first,
// then leading blanks, then characters from the right. Integer digits are never dropped:
// a number whose integer part is wider than the field is written whole without its fraction.
QString FloatToWidth(int width, double x);

// x by the pattern of the setting "Wzorzec druku stawek" / "Wzorzec druku cen", taken as the
// money amount it is (four decimals); an empty pattern gives that amount's general format.
QString FormatRate(double x, const q7::FormatSettings& fs = q7::fileFormat());
QString FormatPrice(double x, const q7::FormatSettings& fs = q7::fileFormat());
// An amount by the pattern of "Wzorzec druku cen", every grosz as it stands (a double holds none
// from some 10^13 zł).
QString FormatPrice(q7::Currency x, const q7::FormatSettings& fs = q7::fileFormat());
// The patterns those two read from the settings.
QString RatePattern();
QString PricePattern();

// The byte forms for the HTML export: the same texts appended to a page's Windows-1250 bytes,
// without a string of their own per figure. AppendFixed is QString::number(x, 'f', decimals)
// right-justified to width; AppendMoney is FormatRate or FormatPrice with the pattern read
// once by the caller.
void AppendFloatToWidth(QByteArray& out, int width, double x);
// n bytes at the end of out, copied in place (QByteArray::append of a pointer takes the long
// way of insert, which a writer of many short pieces feels).
inline void AppendBytes(QByteArray& out, const char* data, qsizetype n)
{
    const qsizetype at = out.size();
    out.resize(at + n);
    std::memcpy(out.data() + at, data, size_t(n));
}
void AppendFixed(QByteArray& out, double x, int width, int decimals);
void AppendMoney(QByteArray& out, const QString& pattern, double x, const q7::FormatSettings& fs = q7::fileFormat());
// q7::formatFloat with the pattern "#0." and decimals zeros ("#0.000": the input summaries'
// quantities).
void AppendPointPattern(QByteArray& out, double x, int decimals);
// The first two written at out, which has room for width + kFigureRoom bytes: the end of what
// was written, or nullptr for a figure only the string form writes (not finite, 10^15 or more).
constexpr int kFigureRoom = 48;
char* WriteFloatToWidth(char* out, int width, double x);
char* WriteFixed(char* out, double x, int width, int decimals);
// AppendMoney's text into out (room for q7::NumberChars units): its length, or -1 where only
// the string form writes it (beyond the money range, or a pattern of more than one section).
qsizetype MoneyChars(const QString& pattern, double x, char16_t* out, const q7::FormatSettings& fs = q7::fileFormat());
// AppendMoney's text by the empty pattern in the file format (the usual setting) written at
// out, which has room for kFigureRoom bytes: the end, or nullptr for any other pattern or an
// amount beyond the money range.
char* WriteMoney(char* out, const QString& pattern, double x);
// AppendPointPattern's text at out (room for kFigureRoom bytes): the end, or nullptr where
// only formatFloat tells it (a negative x, 10^10 or more, or one near a half in its last place).
char* WritePointPattern(char* out, double x, int decimals);

// x by "#0.00" followed by "%".
QString FormatPercent(double x, const q7::FormatSettings& fs = q7::fileFormat());

// True when the machine branch holds a value "TRACEOUT" of the product key that is not 0.
bool ReadTraceSwitch();
// The trace switch, read once by ReadTraceSwitch when the application object is created.
extern bool TraceEnabled;
// While the trace is on, adds "hh:mm:ss.ss <- message" as one line at the end of "Out.txt"
// in the current folder. A trace file that cannot be written is passed over in silence.
void TraceOut(const QString& message);

// The text before its first "."; the whole text when it has none.
QString TextBeforeDot(const QString& text);
// A catalogue symbol typed as digits gets its prefix: "202" gives "KNNR202",
// "2-02" gives "KNR2-02"; anything else stays as typed (trimmed).
QString ExpandKnrSymbol(const QString& text);
// A register name as an estimate keeps it: trimmed, without the leading stars that mark it,
// and cut at a run of two stars, behind which the register keeps its own notes.
QString TrimStars(const QString& name);
// The letters "A" to "Z" of the bits set in mask (bit 0 "A"), in alphabetical order.
QString VariantLetters(uint32_t mask);
