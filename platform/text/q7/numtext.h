#pragma once
// The number and date text rules of the old system: float patterns ("#0.00"), general
// float text with 15 significant digits, date-time patterns and string-to-number rules.
// Every routine takes its settings explicitly; nothing depends on a global locale.
#include "currency.h"
#include "datetime.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <initializer_list>
#include <variant>

namespace q7 {

struct FormatSettings {
    QChar decimalSeparator = u'.';
    QChar thousandSeparator = u' ';
    QChar dateSeparator = u'-';
    QChar timeSeparator = u':';
    QString shortDateFormat = QStringLiteral("yyyy-mm-dd");
    QString longDateFormat = QStringLiteral("d mmmm yyyy");
    QString shortTimeFormat = QStringLiteral("hh:nn");
    QString longTimeFormat = QStringLiteral("hh:nn:ss");
    QString timeAMString, timePMString;
    QStringList shortMonthNames, longMonthNames;   // 12 each
    QStringList shortDayNames, longDayNames;       // 7 each, Sunday first
    QString currencyString = QStringLiteral("zł");
    int currencyDecimals = 2;
};

// Polish names with "." as the decimal separator: the settings of files and XML texts.
const FormatSettings& fileFormat();
// Polish names with "," as the decimal separator: what a Polish desktop shows.
const FormatSettings& polishFormat();

// Float patterns: "0", "#", ".", ",", "E+", "E-", quoted literals and up to three sections
// separated by ";" (positive; negative; zero). An empty pattern gives the general format.
QString formatFloat(const QString& pattern, double value, const FormatSettings& fs = fileFormat());
QString formatCurr(const QString& pattern, Currency value, const FormatSettings& fs = fileFormat());

enum class FloatFormat { General, Exponent, Fixed, Number, Currency };
QString floatToStrF(double value, FloatFormat format, int precision, int digits,
                    const FormatSettings& fs = fileFormat());
// General format with 15 significant digits (exponent form for very small or large values).
QString floatToStr(double value, const FormatSettings& fs = fileFormat());
QString currToStr(Currency value, const FormatSettings& fs = fileFormat());
// The texts of floatToStr and currToStr into out, which has room for NumberChars units; the
// number of units written (writers of many numbers make no temporary strings).
constexpr qsizetype NumberChars = 64;
qsizetype floatToChars(double value, char16_t* out, const FormatSettings& fs = fileFormat());
qsizetype currToChars(Currency value, char16_t* out, const FormatSettings& fs = fileFormat());
// formatCurr into out (room for NumberChars units) for an empty pattern or one of a single
// section of "0", "#", "," and "." alone (what price patterns are); -1 for any other pattern,
// which formatCurr itself has to lay out.
qsizetype formatCurrChars(const QString& pattern, Currency value, char16_t* out, const FormatSettings& fs = fileFormat());
// formatFloat into out (room for NumberChars units) on the same terms as formatCurrChars, for a
// value below 10^15 (or not finite); -1 otherwise, where formatFloat itself has to lay it out.
qsizetype formatFloatChars(const QString& pattern, double value, char16_t* out, const FormatSettings& fs = fileFormat());

// Text to number: blanks around the number are allowed, the decimal separator is the one of
// fs, an exponent is allowed; nothing else. The Try forms never throw; the plain forms throw
// EConvertError with the old system's message ("'x' is not a valid floating point value").
bool tryStrToFloat(const QString& text, double& out, const FormatSettings& fs = fileFormat());
double strToFloat(const QString& text, const FormatSettings& fs = fileFormat());
double strToFloatDef(const QString& text, double def, const FormatSettings& fs = fileFormat());
bool tryStrToCurr(const QString& text, Currency& out, const FormatSettings& fs = fileFormat());
Currency strToCurr(const QString& text, const FormatSettings& fs = fileFormat());
// Integers: optional blanks before, sign, decimal digits or "$"/"0x" hexadecimal; 32-bit range.
bool tryStrToInt(const QString& text, int& out);
int strToInt(const QString& text);           // EConvertError "'x' is not a valid integer value"
int strToIntDef(const QString& text, int def);
bool tryStrToInt64(const QString& text, qint64& out);

// Date-time patterns: d dd ddd dddd m mm mmm mmmm yy yyyy h hh n nn s ss z zzz am/pm a/p
// ampm c t tt / : and quoted literals; "m" after "h"/"hh" means minutes.
QString formatDateTime(const QString& pattern, TDateTime value, const FormatSettings& fs = fileFormat());
bool tryStrToDate(const QString& text, TDateTime& out, const FormatSettings& fs = fileFormat());
bool tryStrToDateTime(const QString& text, TDateTime& out, const FormatSettings& fs = fileFormat());

// printf-like formatting with the old rules: %d %u %x %s %f %e %g %n %m with width, precision,
// "-" and "*" ; an argument of the wrong type throws EConvertError ("Format '%s' invalid or
// incompatible with argument").
using FormatArg = std::variant<qint64, double, QString, Currency>;
QString format(const QString& fmt, std::initializer_list<FormatArg> args,
               const FormatSettings& fs = fileFormat());
// The same with a list built at run time (formula functions).
QString format(const QString& fmt, const QList<FormatArg>& args, const FormatSettings& fs = fileFormat());
QString format(const QString& fmt, const FormatArg* argv, qsizetype argc, const FormatSettings& fs = fileFormat());

}
