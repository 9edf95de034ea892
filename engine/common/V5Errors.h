#pragma once
// Exceptions of the engine. Every message is the engine's own Polish text.
#include "q7/exception.h"

#include <QString>

namespace v5 {

// General failure of the engine: damaged or foreign file, unknown version, bad value kind.
class EV5Error : public q7::Exception { using Exception::Exception; };

// Failures of the engine's file stream (open, create, read, write, seek).
class EFileStreamError : public EV5Error { using EV5Error::EV5Error; };

// A variant that cannot be converted to the type asked for.
class EVariantError : public EV5Error { using EV5Error::EV5Error; };

// A broken precondition of a caller ("Assertion failure (Unit, line N)").
class EAssertionFailed : public EV5Error {
public:
    EAssertionFailed(const char* unit, int line);
    const char* unit() const noexcept { return m_unit; }
    int line() const noexcept { return m_line; }

private:
    const char* m_unit;
    int m_line;
};

// Throws EAssertionFailed naming the unit and line when the condition does not hold.
inline void v5Assert(bool condition, const char* unit, int line)
{
    if (!condition)
        throw EAssertionFailed(unit, line);
}

// Index of a list outside its bounds.
[[noreturn]] void throwListIndexError(qsizetype index);
// Integer arithmetic of the geometry that left the 32-bit range.
[[noreturn]] void throwIntOverflow();
// A level, ring or colour number outside its range.
[[noreturn]] void throwRangeError();
// "Nieznana wersja pliku: %d.%d"
[[noreturn]] void throwUnknownVersion(int major, int minor);

}
