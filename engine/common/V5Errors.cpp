/*
 * Builds the engine's exceptions; the list index, overflow and range helpers throw q7 classes, so
 * a handler for EV5Error does not catch them.
 */
#include "V5Errors.h"

namespace v5 {

// Stores the pointer, not the text, so unit must outlive the exception, as a string literal does.
EAssertionFailed::EAssertionFailed(const char* unit, int line)
    : EV5Error(QStringLiteral("Assertion failure (%1, line %2)").arg(QLatin1String(unit)).arg(line)),
      m_unit(unit), m_line(line)
{
}

void throwListIndexError(qsizetype index)
{
    throw q7::ERangeError(QStringLiteral("Indeks listy poza zakresem (%1)").arg(index));
}

void throwIntOverflow()
{
    throw q7::EMathError(QStringLiteral("Przekroczenie zakresu liczby całkowitej"));
}

void throwRangeError()
{
    throw q7::ERangeError(QStringLiteral("Błąd zakresu"));
}

void throwUnknownVersion(int major, int minor)
{
    throw EV5Error(QStringLiteral("Nieznana wersja pliku: %1.%2").arg(major).arg(minor));
}

}
