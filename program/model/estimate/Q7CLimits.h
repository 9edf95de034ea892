#pragma once
// The numbers of an estimate as its file keeps them: for each kind, the range the file's reader
// takes and the decimals the file keeps. The reader refuses what lies beyond; every other way a
// value enters the model (typed, calculated, read from an old estimate or a catalogue) takes the
// same rule before it takes the value, so that a save never writes what the next opening
// refuses or reads back as another number.
#include <QString>

#include <cstdint>

namespace pugi { class xml_node; }

// The largest amount, in złoty: the range of the fixed-point money.
constexpr double MaxAmount = 922337203685477.0;

// A quantity: a measured quantity (OBM obmiar) and a row's norm and old norm (NAK norma,
// stara_norma). No farther from 0 than the largest amount: a quantity beyond it is worth no
// amount at any price, and a position holding one could not be calculated at all.
constexpr double MaxQuantity = MaxAmount;
bool IsQuantity(double v);
// A real that is no quantity (OBM normatyw, WSPOLCZYNNIK wartosc, RUSZTOWANIE wspolczynnik): one
// the file writes and reads back (IsXmlReal).
bool IsFileReal(double v);
// An amount held in a double (a DOS-era price, a price typed with an exponent): one the money's
// range holds.
bool IsAmount(double v);
// A VAT rate, in percent: from 0 to 100, so that the VAT of any net is no larger than the net,
// an amount. The estimate's own totals hold it; a larger rate is no VAT anybody charges.
constexpr double MaxVatRate = 100.0;
bool IsVatRate(double v);

// A value as the file gives it back: the number its text in the file reads back as, so that what
// the model holds after an opening is what the next save writes. The writers lay a number out on
// its 15 significant digits and then in the decimals they keep: a measured quantity and a norm
// in 5 decimals (the reader of a norm rounds it so too), a normative unit and a coefficient in 4
// (the coefficient at the precision of its field), an overhead rate in 4 and the VAT rate in 2
// (single precision); the scaffolding coefficient and a one-off cost's distance keep their 15
// digits. A value beyond any number is left as it is, to be refused.
double KeptMeasured(double v);
double KeptNorm(double v);
double KeptNormative(double v);
double KeptCoefficient(double v);
float KeptRate(double v);
float KeptVatRate(double v);
// The title page's amount in złoty (its field shows 2 decimals) as its 15 digits in 2 decimals.
double KeptTitleAmount(double v);
double KeptReal(double v);

// A whole number or a flag the file keeps (flagi, lokalny, jm_kod, tryb, pracownicy, skreslone...),
// from the raw text of its attribute (null when absent, as TXmlAttrs::Raw gives it) or from the
// element and its name. None, or blanks, is 0 (false). False for any other text that is none,
// with 0 (false) in value: the reader tells it with the other damaged values, never reads it as
// 0 unseen. A flag is a number (0 being false) or "true" or "false" in any letter case.
bool ReadFileInt(const char* raw, int& value);
bool ReadFileInt(const pugi::xml_node& node, const char* name, int& value);
bool ReadFileFlag(const char* raw, bool& value);
bool ReadFileFlag(const pugi::xml_node& node, const char* name, bool& value);
// A word of the file that says yes (PODSTAWA wlasna, RUSZTOWANIE czas): the writer writes "TAK" or
// leaves it out, and "NIE" says no (blanks around either aside). None, or blanks, is no. False for
// any other text ("tak" too, which the reader always took for no), with no in value: the reader
// tells it with the other damaged values, never reads it as no unseen.
bool ReadFileYes(const char* raw, bool& value);
// The letters of a variant mask (ELEMENT warianty, WARIANT_OBLICZEN aktywne), as
// TQ7Variant::MaskLetters writes them: A to Z in either letter case, blanks around them aside.
// False when the text holds any other character (a "1" was letter Q), with the letters it holds
// in mask: the reader tells the rest with the other damaged values.
bool ReadFileLetters(const QString& text, int32_t& mask);

// Refusals in the program's words, beside an overhead rate's (RateBeyondAmountText), with the
// value as the user typed it or as the number reads:
// "<what> <value> przekracza największą ilość (922 337 203 685 477)";
QString QuantityBeyondText(const QString& what, const QString& value);
// "<what> <value> przekracza największą kwotę (922 337 203 685 477 zł)";
QString AmountBeyondText(const QString& what, const QString& value);
// "<what> <value> poza zakresem liczb".
QString NumberBeyondText(const QString& what, const QString& value);
// "Stawka VAT <value> poza zakresem od 0 do 100%".
QString VatRateBeyondText(const QString& value);
// "'<value>' nie jest poprawną wartością liczbową".
QString NotANumberText(const QString& value);
// "Wartość przekracza największą kwotę": a value worked out (a total, a one-off cost) that no
// amount holds.
QString ValueBeyondText();
// A number as such a refusal names it when no one typed it (a calculation's result, a value of
// an old file): with the Polish decimal comma.
QString LimitNumberText(double v);
