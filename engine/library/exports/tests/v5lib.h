#pragma once
// V5.so loaded once by file name for every test file; entries are bound by name on use, so a
// missing export fails the test that needs it.
#include "V5.h"

#include <q7/codec.h>

#include <QLibrary>
#include <gtest/gtest.h>

namespace v5test {

inline QLibrary& v5lib()
{
    static QLibrary* lib = [] {
        auto* l = new QLibrary(QStringLiteral(V5_FILE));
        if (l->load())
            if (auto start = reinterpret_cast<decltype(&::V5LibraryStart)>(l->resolve("V5LibraryStart")))
                start();
        return l;
    }();
    return *lib;
}

// The entry of that name, typed as the header declares it; null when it is not exported.
template <typename F>
F entry(const char* name)
{
    return reinterpret_cast<F>(v5lib().resolve(name));
}

// A text handed out by the library, decoded and released through the library.
inline QString takeText(char* text)
{
    const QString s = text ? q7::fromCp1250(QByteArray(text)) : QString();
    if (auto release = entry<decltype(&::V5FreeText)>("V5FreeText"))
        release(text);
    return s;
}

}

// Binds entry `name` into a local of the same name, failing the test when it is missing.
#define V5_BIND_ENTRY(name)                                                                                   \
    const auto name = v5test::entry<decltype(&::name)>(#name);                                                \
    ASSERT_NE(name, nullptr) << "V5.so does not export " #name
