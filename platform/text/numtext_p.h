#pragma once
// Pieces of the number and date texts that the routines of numtext.h share.
#include "q7/numtext.h"

#include "decimal.h"

namespace q7::detail {

// "NAN", "INF", "-INF" for a value that is not finite; empty otherwise.
QString specialText(double v);

// Number texts of a decimal (already the value's meaningful digits, not yet rounded).
QString generalText(Decimal d, int precision, int expDigits, const FormatSettings& fs);
QString exponentText(Decimal d, int precision, int expDigits, const FormatSettings& fs);
QString fixedText(Decimal d, int precision, int decimals, bool thousands, const FormatSettings& fs);
QString currencyText(Decimal d, int precision, int decimals, const FormatSettings& fs);
QString patternText(const QString& pattern, const Decimal& d, const FormatSettings& fs);

// Date scanning with a given current year (the two-digit-year window depends on it).
bool scanDateText(QStringView text, qsizetype& pos, const FormatSettings& fs, int currentYear, TDateTime& out);

}
