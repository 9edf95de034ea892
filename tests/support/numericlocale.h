#pragma once
// The C library's numeric locale in tests. Qt sets the user's locale at its start, so inside a
// test process, as inside the program, printf, strtod and their kin follow the user's
// LC_NUMERIC: on the users' Polish desktops the decimal comma.
#include <locale.h>

#include <string>

namespace q7test {

// While it lives, the process's numeric locale is the users' Polish one; the earlier one is put
// back afterwards. ok() is false when the machine lacks it (scripts/install-deps --rest makes
// it).
class PolishNumbers {
public:
    PolishNumbers()
    {
        const char* before = setlocale(LC_NUMERIC, nullptr);
        m_before = before ? before : "C";
        m_ok = setlocale(LC_NUMERIC, "pl_PL.UTF-8") != nullptr;
    }
    ~PolishNumbers() { setlocale(LC_NUMERIC, m_before.c_str()); }
    PolishNumbers(const PolishNumbers&) = delete;
    PolishNumbers& operator=(const PolishNumbers&) = delete;
    bool ok() const { return m_ok; }

private:
    std::string m_before;
    bool m_ok = false;
};

// While it lives, the C library's number functions of this thread read and write the point,
// whatever the process's locale: for the tests' own reference computations.
class PointNumbers {
public:
    PointNumbers()
    {
        m_point = newlocale(LC_NUMERIC_MASK, "C", duplocale(uselocale(locale_t(nullptr))));
        if (m_point)
            m_before = uselocale(m_point);
    }
    ~PointNumbers()
    {
        if (m_point) {
            uselocale(m_before);
            freelocale(m_point);
        }
    }
    PointNumbers(const PointNumbers&) = delete;
    PointNumbers& operator=(const PointNumbers&) = delete;

private:
    locale_t m_point = nullptr;
    locale_t m_before = nullptr;
};

}
