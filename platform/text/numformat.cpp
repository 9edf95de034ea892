// printf-like formatting with the old rules.
#include "numtext_p.h"
#include "q7/exception.h"

#include <algorithm>
#include <cmath>

namespace q7 {

namespace {

// Quotes the whole format string, not just the failing specifier. Being noreturn, it can end a
// switch case or a lambda that must return a value.
[[noreturn]] void invalid(const QString& fmt)
{
    throw EConvertError(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(fmt));
}

[[noreturn]] void missing(const QString& fmt)
{
    throw EConvertError(QStringLiteral("No argument for format '%1'").arg(fmt));
}

// Unsigned view of an integer argument: values of the 32-bit range keep their 32-bit pattern.
quint64 unsignedOf(qint64 v)
{
    // For example -1 becomes 4294967295, so %x prints FFFFFFFF, while -2147483649 lies below the
    // 32-bit range and keeps all 64 bits.
    if (v < 0 && v >= INT32_MIN)
        return quint64(quint32(qint32(v)));
    return quint64(v);
}

// Precision is a minimum digit count: with 3, "5" becomes "005" and "1234" stays whole.
QString padDigits(QString digits, int precision)
{
    if (precision > digits.size())
        digits.prepend(QString(precision - digits.size(), u'0'));
    return digits;
}

} // namespace

QString format(const QString& fmt, std::initializer_list<FormatArg> args, const FormatSettings& fs)
{
    return format(fmt, args.begin(), qsizetype(args.size()), fs);
}

QString format(const QString& fmt, const QList<FormatArg>& args, const FormatSettings& fs)
{
    return format(fmt, args.constData(), args.size(), fs);
}

// Both other overloads end here. Specifiers are handled strictly left to right, because each one
// may move the shared argument position. Arguments left over at the end are ignored, and a throw
// discards the text built so far.
QString format(const QString& fmt, const FormatArg* argv, qsizetype argc, const FormatSettings& fs)
{
    qsizetype next = 0;
    auto take = [&]() -> const FormatArg& {
        // An index prefix can put next anywhere, even below zero through "*", so the range is
        // checked on each read and not where next is set.
        if (next < 0 || next >= argc)
            missing(fmt);
        return argv[next++];
    };
    auto takeInt = [&]() -> qint64 {
        const FormatArg& a = take();
        if (const qint64* v = std::get_if<qint64>(&a))
            return *v;
        invalid(fmt);
    };

    QString out;
    const qsizetype n = fmt.size();
    qsizetype i = 0;
    while (i < n) {
        if (fmt[i] != u'%') {
            // The text up to the next specifier at once.
            qsizetype end = fmt.indexOf(u'%', i);
            if (end < 0)
                end = n;
            out += QStringView(fmt).sliced(i, end - i);
            i = end;
            continue;
        }
        // A lone % at the end is an error: "100%" throws, "100%%" gives "100%".
        ++i;
        if (i >= n)
            invalid(fmt);
        if (fmt[i] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        // A number or "*" at the place of the index, width or precision.
        auto readNumber = [&](qint64& value) -> bool {
            if (i < n && fmt[i] == u'*') {
                ++i;
                value = takeInt();
                return true;
            }
            bool any = false;
            value = 0;
            while (i < n && fmt[i] >= u'0' && fmt[i] <= u'9') {
                // Stops accumulating once the value has six digits, so it cannot overflow. The
                // remaining digits are still consumed, otherwise they would be taken for the type
                // letter.
                if (value < 100000)
                    value = value * 10 + (fmt[i].unicode() - u'0');
                ++i;
                any = true;
            }
            return any;
        };
        // "%index:" sets the argument for this and the following specifiers.
        {
            // Digits here may turn out to be the width: in "%5d" no colon follows the 5, so the
            // position is rewound and the 5 is read again below. For "*" the argument it took must
            // be given back too, hence saveNext.
            const qsizetype save = i;
            const qsizetype saveNext = next;
            qint64 index;
            if (i < n && fmt[i] >= u'0' && fmt[i] <= u'9' && readNumber(index) && i < n && fmt[i] == u':') {
                ++i;
                // Indexes count from zero: "%1:s %0:s" with a and b gives "b a". A plain specifier
                // after "%1:s" takes argument 2.
                next = qsizetype(index);
            } else if (i < n && fmt[i] == u'*' && readNumber(index) && i < n && fmt[i] == u':') {
                ++i;
                next = qsizetype(index);
            } else {
                i = save;
                next = saveNext;
            }
        }
        bool left = false;
        if (i < n && fmt[i] == u'-') {
            left = true;
            ++i;
        }
        qint64 width = -1;
        // readNumber sets the value to 0 even when it finds nothing, so the "not given" mark has
        // to be restored.
        if (!readNumber(width))
            width = -1;
        qint64 precision = -1;
        if (i < n && fmt[i] == u'.') {
            ++i;
            // A point without digits means precision 0, which differs from no precision at all
            // (-1).
            if (!readNumber(precision))
                precision = 0;
        }
        if (i >= n)
            invalid(fmt);
        const char16_t type = fmt[i++].toLower().unicode();
        // The value is taken after any "*" arguments: "%*.*f" reads width, precision, then number.
        // This also precedes the type check, so an unknown letter with no argument left reports a
        // missing argument.
        const FormatArg& arg = take();
        QString text;
        switch (type) {
        case u'd':
        case u'u':
        case u'x': {
            const qint64* v = std::get_if<qint64>(&arg);
            if (!v)
                invalid(fmt);
            const int prec = int(std::clamp<qint64>(precision, 0, 64));
            if (type == u'd') {
                // Negating in unsigned arithmetic also works for the lowest 64-bit value, which
                // has no positive signed counterpart.
                const quint64 mag = *v < 0 ? quint64(0) - quint64(*v) : quint64(*v);
                text = padDigits(QString::number(mag), prec);
                // The sign goes on after the zeros and does not count as a digit: -5 with "%.3d"
                // gives "-005".
                if (*v < 0)
                    text.prepend(u'-');
            } else if (type == u'u') {
                text = padDigits(QString::number(unsignedOf(*v)), prec);
            } else {
                text = padDigits(QString::number(unsignedOf(*v), 16).toUpper(), prec);
            }
            break;
        }
        case u'e':
        case u'f':
        case u'g':
        case u'n':
        case u'm': {
            detail::Decimal d;
            // Only double and Currency are accepted; an integer argument is not converted and
            // throws.
            if (const double* v = std::get_if<double>(&arg)) {
                if (!std::isfinite(*v)) {
                    text = detail::specialText(*v);
                    // Leaves the outer switch, so precision is ignored but the width below still
                    // applies.
                    break;
                }
                d = detail::decimalOf15(*v);
            } else if (const Currency* v = std::get_if<Currency>(&arg)) {
                d = detail::decimalOf(*v);
            } else {
                invalid(fmt);
            }
            const int prec = int(std::clamp<qint64>(precision, 0, 18));
            switch (type) {
            case u'e':
                // An explicit precision of 0 is raised to 1 here and for 'g'; without one, 15 is
                // used.
                text = detail::exponentText(std::move(d), precision < 0 ? 15 : std::max(prec, 1), 3, fs);
                break;
            case u'f':
                text = detail::fixedText(std::move(d), 18, precision < 0 ? 2 : prec, false, fs);
                break;
            case u'g':
                text = detail::generalText(std::move(d), precision < 0 ? 15 : std::max(prec, 1), 3, fs);
                break;
            case u'n':
                text = detail::fixedText(std::move(d), 18, precision < 0 ? 2 : prec, true, fs);
                break;
            default:
                text = detail::currencyText(std::move(d), 18, precision < 0 ? fs.currencyDecimals : prec, fs);
                break;
            }
            break;
        }
        case u's': {
            const QString* v = std::get_if<QString>(&arg);
            if (!v)
                invalid(fmt);
            // Here precision is a maximum length: "%.3s" cuts "abcdef" to "abc".
            text = precision >= 0 ? v->left(qsizetype(precision)) : *v;
            break;
        }
        default:
            invalid(fmt);
        }
        // Width only pads and never cuts. A negative width from "*" adds nothing; it does not
        // switch to left alignment.
        if (width > text.size()) {
            const QString pad(qsizetype(width) - text.size(), u' ');
            text = left ? text + pad : pad + text;
        }
        out += text;
    }
    return out;
}

}
