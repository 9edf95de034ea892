#pragma once
// The estimate total in Polish words, and rounding of money, quantities and norms
// with halves away from zero.

#include <q7/currency.h>

#include <QString>
#include <QVariant>

// Words of a whole number from 1 to 999 ("" for 0); ERangeError outside 0..999.
QString ThreeDigitWords(int n);

// The whole złoty of an amount in words ("zero" for none). Unless drop is set a fraction
// of more than one half first adds one. ERangeError for a negative amount or one of
// 10^12 or more: there are no words for it.
QString AmountInWords(bool drop, q7::Currency amount);

// "złoty" (exactly one), "złote" (2-4, 22-24, ... but not 12-14) or "złotych",
// for the whole złoty of the amount.
QString ZlotyWord(q7::Currency amount);
// The same forms of "grosz" for the grosze of the amount, rounded to whole grosze with an
// exact half going to the even neighbour (0.005 is 0 grosze, 0.015 is 2).
QString GroszWord(q7::Currency amount);

// The printed total: words, złoty word, grosze in words, grosz word, rounded once to whole
// grosze first so that the parts agree. An amount without words gives the error text.
QString TotalInWords(q7::Currency amount);

// Every run of blanks becomes one blank.
QString CollapseBlanks(const QString& text);

// Rounding, halves away from zero. A double is rounded as the decimal of its 15 significant
// digits, so 2.675 rounds to 2.68 although its binary value lies just below; a rounding
// position past those digits rounds on the value's full digits (1000000000000000.5 to
// whole units gives 1000000000000001).
double RoundTo2(double x);                          // 0 when the arithmetic fails
double RoundFloat(int decimals, double x);          // EMathError when the arithmetic fails
// The decimals come first; a call with the value first must not compile.
double RoundFloat(double x, int decimals) = delete;
// Exact on the fixed-point value; the value comes back unchanged when the arithmetic fails.
q7::Currency RoundCurr(int decimals, q7::Currency amount);
// The number held by value rounded as RoundFloat; result holds a double. A money value is
// rounded exactly on its fixed-point amount. An empty variant counts as 0; a text that is
// not a number gives EConvertError.
void RoundVariant(const QVariant& value, int decimals, QVariant& result);
