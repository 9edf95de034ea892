/*
 * Overloads GoogleTest finds by argument-dependent lookup when it prints a compared value.
 */
#pragma once
// Readable QString and QByteArray values in test failure messages.
#include <QByteArray>
#include <QString>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

inline void PrintTo(const QByteArray& b, std::ostream* os)
{
    static const char hex[] = "0123456789ABCDEF";
    *os << '[';
    for (qsizetype i = 0; i < b.size(); ++i) {
        // Unsigned first: a negative char shifted right would index hex below zero.
        const auto c = static_cast<unsigned char>(b[i]);
        if (i) *os << ' ';
        *os << hex[c >> 4] << hex[c & 15];
    }
    *os << ']';
}
