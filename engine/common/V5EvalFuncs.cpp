// Built-in functions of the evaluator: calls, arguments, the lazy IF and the general functions.
#include "V5EvalParser.h"
#include "V5Utils.h"

#include "Oxutil.h"
#include "OxutilWords.h"
#include "q7/datetime.h"

#include <algorithm>
#include <cmath>

namespace v5 {

namespace {

// Number of arguments of each function written with parentheses; -1: no function.
int arity(int code)
{
    // ROW, DATE, TIME and NOW are missing here because call() runs them without parentheses before
    // it asks for a count. A new function with arguments needs an entry here and a case in
    // apply(); with only one of the two it ends in error 23.
    switch (code) {
    case fnSin: case fnCos: case fnTg: case fnLn: case fnExp: case fnSqrt: case fnInt:
    case fnGetVal: case fnDateToStr: case fnYear: case fnMonth: case fnFrac: case fnAbs: case fnSgn:
    case fnNtoT: case fnTrim: case fnSum: case fnGetBrValue: case fnStrToInt: case fnEndMonthDay:
    case fnPrevName:
        return 1;
    case fnFormatDateTime: case fnFormat: case fnRound: case fnTax: case fnMax: case fnMin:
    case fnCtoT: case fnDelChars: case fnFormatFloat: case fnRunDll: case fnLeftPad: case fnPad:
    case fnRunDll2: case fnSetParam: case fnMsg: case fnSetTableSize:
        return 2;
    case fnGet: case fnEncodeDate: case fnIf: case fnSet: case fnCopy: case fnBrowse: case fnTaxEx:
    case fnInvoice: case fnPadCh: case fnLeftPadCh: case fnChgChars: case fnInvoiceC: case fnInvoiceEx:
        return 3;
    case fnEncodeTime: case fnGetEx: case fnModIntStr:
        return 4;
    case fnSplit2:
        return 12;
    default:
        return -1;
    }
}

// PADCH, LEFTPADCH and CHGCHARS use just the first character of their character arguments. An
// empty text has no s[0], so it becomes a range error instead of a read past the end.
QChar firstCharOrRangeError(const QString& s)
{
    if (s.isEmpty())
        throwRangeError();
    return s[0];
}

}

// Starts with the function name as the current token and leaves the reader on the token after the
// call. IF and SET read their own arguments, because IF must leave one branch uncomputed and SET
// must change how variables are read; the other functions get a finished argument list.
Variant TEval::Parser::call()
{
    // Code and name are copied first, since next() overwrites m_tok and both are needed after the
    // arguments have been read.
    const int code = m_tok.code;
    const QString name = m_tok.name;
    // INVOICECEX has no function behind it; GETBRVALUE belongs to the program's form documents.
    if (code == fnInvoiceCEx || (code == fnGetBrValue && !m_eval.m_browseValues))
        fail(23);
    Variant r;
    switch (code) {
    case fnRow: case fnDate: case fnTime: case fnNow:
        next();
        r = apply(code, name, {});
        break;
    case fnIf:
        next();
        r = callIf();
        break;
    case fnSet:
        next();
        r = callSet();
        break;
    default: {
        const int n = arity(code);
        if (n < 0)
            fail(23);
        next();
        const QList<Variant> args = arguments(n);
        r = apply(code, name, args);
        break;
    }
    }
    // An unassigned result must not reach the arithmetic, so it is reported here under the
    // function's name. GETBRVALUE relies on this: it returns an unassigned variant when no name
    // matches.
    if (r.isEmpty())
        fail(43, name);
    return r;
}

// Evaluates exactly count arguments from left to right. Expects "(" as the current token and ends
// on the token after ")".
QList<Variant> TEval::Parser::arguments(int count)
{
    if (m_tok.kind != tLParen)
        fail(29);
    next();
    QList<Variant> args;
    for (int i = 0; i < count; ++i) {
        // Only the last argument may end at ")", the earlier ones at ";". For count 3 the stops
        // are ";", ";" and ")".
        args.append(expression(i < count - 1 ? sSemi : sRParen));
        next();
    }
    return args;
}

// Computes the condition and then only the chosen branch; the other is passed over as tokens. In
// IF(x=0;0;1/x) with x equal to 0 the division is never carried out, so it raises no error.
Variant TEval::Parser::callIf()
{
    if (m_tok.kind != tLParen)
        fail(29);
    next();
    const Variant condition = expression(sSemi);
    next();
    if (condition.toBool(fs())) {
        Variant a = expression(sSemi);
        next();
        skipBranch(tRParen);
        next();
        return a;
    }
    // The unwanted second argument ends at its own ";", which next() must step over before the
    // third can be computed.
    skipBranch(tSemi);
    next();
    Variant b = expression(sRParen);
    next();
    return b;
}

// Moves forward until target is the current token outside any nested brackets, and leaves it there
// for the caller to step over. While skipping MAX(a;b);2 towards ";", the one inside the
// parentheses is at depth 1 and is passed; the one after ")" is at depth 0 and stops the loop.
void TEval::Parser::skipBranch(Kind target)
{
    // Read as tokens, computed never: unknown names and bad symbols pass unnoticed.
    int depth = 0;
    for (;;) {
        const Kind k = m_tok.kind;
        if (k == tEnd)
            fail(21);
        if (depth == 0 && k == target)
            return;
        if (k == tLParen || k == tLBracket) {
            ++depth;
        } else if (k == tRParen || k == tRBracket) {
            // A closing bracket at depth 0 that is not the target means the branch ended too
            // early, for example IF(x;1) with a false condition, which has no third argument.
            if (depth == 0)
                fail(31);
            --depth;
        }
        next();
    }
}

Variant TEval::Parser::callSet()
{
    // Reads inside the arguments and the store itself take values without computing formulas.
    struct RawGuard {
        bool& flag;
        // The former value is restored rather than false, so a SET nested in an argument of
        // another SET leaves the outer one in raw mode. The destructor also does this when an
        // argument throws.
        bool old;
        explicit RawGuard(bool& f) : flag(f), old(f) { flag = true; }
        ~RawGuard() { flag = old; }
    } guard(m_eval.m_rawRead);
    const QList<Variant> a = arguments(3);
    storeVariable(a[0].toString(fs()), a[1].toInt32(fs()), a[2]);
    // A byte 0 counts as a value; an unassigned result would make call() raise error 43.
    return Variant::fromByte(0);
}

// Runs one function on arguments that are already computed. The list has the length given by
// arity(), so a case may only use indexes below that number.
Variant TEval::Parser::apply(int code, const QString& name, const QList<Variant>& a)
{
    Q_UNUSED(name);
    const q7::FormatSettings& f = fs();
    // These helpers convert an argument only when a case asks for it, using the evaluator's own
    // format settings, so a conversion error comes up at the point of use.
    auto num = [&](int i) { return a[i].toDouble(f); };
    auto integer = [&](int i) { return a[i].toInt32(f); };
    auto text = [&](int i) { return a[i].toString(f); };
    switch (code) {
    case fnSin:
        return evalops::real(std::sin(num(0)));
    case fnCos:
        return evalops::real(std::cos(num(0)));
    case fnTg: {
        const double x = num(0);
        const double s = std::sin(x), c = std::cos(x);
        // Finds out whether |s / c| would exceed 1.7e308 before dividing. Comparing square roots
        // keeps the test itself within range, as the limit becomes about 1.3e154.
        if (c == 0 || std::sqrt(std::fabs(s)) / std::sqrt(std::fabs(c)) > std::sqrt(1.7e308))
            fail(25);
        return evalops::real(s / c);
    }
    case fnLn: {
        const double x = num(0);
        // Written as a negated comparison so that a NaN is refused together with zero and negative
        // numbers.
        if (!(x > 0))
            fail(26);
        return evalops::real(std::log(x));
    }
    case fnExp:
        // A result too large for a double is infinite, and evalops::real turns that into the
        // overflow error.
        return evalops::real(std::exp(num(0)));
    case fnSqrt: {
        const double x = num(0);
        if (x < 0)
            fail(27);
        return evalops::real(std::sqrt(x));
    }
    case fnInt:
        // Cuts towards zero: -2,7 gives -2, not -3. FRAC is the matching remainder and keeps the
        // sign, here -0,7.
        return evalops::real(std::trunc(num(0)));
    case fnRow:
        return Variant::fromInt32(m_index);
    case fnGet:
    case fnGetEx:
        return readVariable(text(0), text(1), integer(2));
    case fnGetVal: {
        // Starts as null, not unassigned, so that without a callback the function still has a
        // result that call() can tell from a missing one.
        Variant v = Variant::null();
        if (m_eval.OnGetVal)
            m_eval.OnGetVal(text(0), v);
        return v;
    }
    case fnDateToStr:
        return Variant::fromString(q7::formatDateTime(QStringLiteral("ddddd"), num(0), f));
    case fnFormatDateTime:
        return Variant::fromString(q7::formatDateTime(text(0), num(1), f));
    case fnEncodeTime:
        return Variant::fromDate(q7::encodeTime(integer(0), integer(1), integer(2), integer(3)));
    case fnEncodeDate:
        return Variant::fromDate(q7::encodeDate(integer(0), integer(1), integer(2)));
    case fnDate:
        return Variant::fromDate(q7::today());
    case fnTime: {
        // The clock is read once, so the whole and the fractional part belong to the same moment.
        // The fraction of a day that remains is the time, 0.75 being 18:00.
        const double now = q7::now();
        return Variant::fromDate(now - std::trunc(now));
    }
    case fnNow:
        return Variant::fromDate(q7::now());
    case fnYear:
    case fnMonth: {
        int y = 0, m = 0, d = 0;
        q7::decodeDate(num(0), y, m, d);
        return Variant::fromWord(uint16_t(code == fnYear ? y : m));
    }
    case fnFormat:
        return format(a[0], a[1]);
    case fnRound:
        // RoundFloat takes the number of digits first, the reverse of the order in the formula.
        return evalops::real(RoundFloat(integer(1), num(0)));
    case fnFrac: {
        const double x = num(0);
        return evalops::real(x - std::trunc(x));
    }
    case fnAbs:
        return evalops::real(std::fabs(num(0)));
    case fnSgn: {
        const double x = num(0);
        return Variant::fromInt32(x > 0 ? 1 : x < 0 ? -1 : 0);
    }
    case fnTax:
        return tax(text(0), QString(), a[1]);
    case fnTaxEx:
        // The suffix is added to the three TAX_ field names, so a suffix A reads TAX_LEVELA,
        // TAX_RATEA and TAX_FREEA. TAX passes an empty one.
        return tax(text(0), text(1), a[2]);
    case fnMax:
        return VarMax(a[0], a[1]);
    case fnMin:
        return VarMin(a[0], a[1]);
    case fnNtoT:
        return Variant::fromString(ntot(num(0)));
    case fnCtoT:
        return Variant::fromString(ctot(a[0], integer(1)));
    case fnTrim:
        return Variant::fromString(TrimCtrl(text(0)));
    case fnCopy: {
        const QString s = text(0);
        // Positions count from 1 and anything lower is read as 1. For the text FAKTURA, start 3
        // and count 2 give KT; a count below 1 takes the whole rest, KTURA.
        const int from = std::max(integer(1), 1);
        const int count = integer(2);
        if (from > s.size())
            return Variant::fromString(QString());
        return Variant::fromString(count < 1 ? s.mid(from - 1) : s.mid(from - 1, count));
    }
    case fnDelChars:
        return Variant::fromString(RemoveChars(text(0), text(1)));
    case fnFormatFloat:
        return Variant::fromString(q7::formatFloat(text(0), num(1), f));
    case fnModIntStr:
        return modIntStr(a);
    case fnRunDll:
    case fnRunDll2: {
        const RunDllEvent& run = code == fnRunDll ? m_eval.OnRunDll : m_eval.OnRunDll2;
        // Both texts are converted before the callback is checked, so a bad argument fails even
        // when no callback is set.
        const QString lib = text(0), proc = text(1).toUpper();
        return Variant::fromBool(run ? run(lib, proc) : false);
    }
    case fnSum:
        return sum(a[0]);
    case fnBrowse: {
        const QString x = text(0), y = text(1), z = text(2).toUpper();
        return Variant::fromBool(m_eval.OnBrowse ? m_eval.OnBrowse(x, y, z) : false);
    }
    case fnGetBrValue:
        return getBrValue(a[0]);
    case fnStrToInt:
        // A text that is not a number gives 0 here, while MODINTSTR raises the conversion error.
        return Variant::fromInt32(q7::strToIntDef(text(0), 0));
    case fnLeftPad:
        return Variant::fromString(PadLeft(text(0), integer(1)));
    case fnPad:
        return Variant::fromString(PadRight(text(0), integer(1)));
    case fnInvoice:
    case fnInvoiceC:
    case fnInvoiceEx:
        return invoice(code, a);
    case fnPadCh:
        return Variant::fromString(PadRightChar(text(0), integer(1), firstCharOrRangeError(text(2))));
    case fnLeftPadCh:
        return Variant::fromString(PadLeftChar(text(0), integer(1), firstCharOrRangeError(text(2))));
    case fnChgChars: {
        const QChar from = firstCharOrRangeError(text(1));
        const QChar to = firstCharOrRangeError(text(2));
        return Variant::fromString(ReplaceChar(text(0), from, to));
    }
    case fnEndMonthDay: {
        int y = 0, m = 0, d = 0;
        q7::decodeDate(num(0), y, m, d);
        // Goes to the first day of the next month and takes one day off, which needs no table of
        // month lengths. 15 February 2024 becomes 1 March less a day, 29 February; in December the
        // month wraps to January of the next year.
        if (++m > 12) {
            m = 1;
            ++y;
        }
        return Variant::fromDate(q7::encodeDate(y, m, 1) - 1);
    }
    case fnSetParam: {
        const QString n = text(0);
        if (m_eval.OnSetParam)
            m_eval.OnSetParam(n, a[1]);
        return Variant::null();
    }
    case fnMsg:
        ShowMessageByCode(integer(0), text(1));
        return Variant::fromInt32(0);
    case fnSplit2:
        return split2(a);
    case fnSetTableSize: {
        const QString t = text(0);
        const int n = integer(1);
        if (m_eval.OnSetTableSize)
            m_eval.OnSetTableSize(t, n);
        return Variant::fromBool(true);
    }
    case fnPrevName:
        return Variant::fromString(QString());
    default:
        fail(23);
    }
}

// Accepts one value or an array of values and turns each into a typed argument of the pattern.
Variant TEval::Parser::format(const Variant& pattern, const Variant& values)
{
    QList<Variant> items;
    if (values.isArray()) {
        for (int i = values.arrayLow(); i <= values.arrayHigh(); ++i)
            items.append(values.arrayItem(i));
        // A list written in brackets leaves its element 0 unassigned; a table column read
        // whole begins with its first row, which is formatted too.
        if (!items.isEmpty() && items.first().isEmpty())
            items.removeFirst();
        if (items.isEmpty())
            fail(48, QStringLiteral("1"));
    } else {
        items.append(values);
    }
    QList<q7::FormatArg> args;
    // Numbering starts after the unassigned element 0 has been dropped, so i + 1 in error 48 is
    // the position of the value as written in the brackets.
    for (qsizetype i = 0; i < items.size(); ++i) {
        const Variant& v = items[i];
        switch (v.varType()) {
        case varSmallint: case varInteger: case varShortInt: case varByte: case varWord:
        case varLongWord: case varInt64:
            args.append(q7::FormatArg(qint64(v.toInt64(fs()))));
            break;
        case varDate:
            // A date goes in as a whole number, so the pattern sees an integer and not a date
            // text.
            args.append(q7::FormatArg(qint64(v.toInt64(fs()))));
            break;
        case varSingle: case varDouble:
            args.append(q7::FormatArg(v.toDouble(fs())));
            break;
        case varCurrency:
            args.append(q7::FormatArg(v.toCurrency(fs())));
            break;
        case varString: case varOleStr:
            args.append(q7::FormatArg(v.toString(fs())));
            break;
        default:
            // Booleans, null, unassigned and nested arrays have no form in a pattern.
            fail(48, QString::number(i + 1));
        }
    }
    return Variant::fromString(q7::format(pattern.toString(fs()), args, fs()));
}

// Adds to a number embedded in a text and puts it back at the same width. FV/009/24 with position
// 4, width 3 and increment 1 reads 009 and gives FV/010/24. The width is a minimum: 999 becomes
// 1000 and the text grows by one character.
Variant TEval::Parser::modIntStr(const QList<Variant>& a)
{
    const QString s = a[0].toString(fs());
    const int from = std::max(a[1].toInt32(fs()), 1);
    // A width beyond any text of a form only asks for memory.
    const int count = std::clamp(a[2].toInt32(fs()), 0, 4096);
    const int64_t increment = a[3].toInt32(fs());
    // A position past the end is pulled back to the end, which leaves an empty piece for strToInt
    // to refuse.
    const qsizetype start = std::min<qsizetype>(from - 1, s.size());
    const int64_t n = q7::strToInt(s.mid(start, count));   // not a number: the conversion error
    const int64_t v = n + increment;
    if (v < 0)
        fail(50);
    const QString digits = QString::number(v).rightJustified(count, u'0');
    return Variant::fromString(s.left(start) + digits + s.mid(start + count));
}

// Asks OnGetValue directly instead of readVariable(), so the column's formulas are computed even
// inside SET. Index 0 requests the whole column.
Variant TEval::Parser::sum(const Variant& name)
{
    Variant column;
    if (m_eval.OnGetValue)
        m_eval.OnGetValue(QString(), name.toString(fs()), column, 0);
    if (!column.isArray())
        throw EVariantError(QStringLiteral("Wartość pola %1 nie jest kolumną").arg(name.toString(fs())));
    // An integer 0 is the result for an empty column; otherwise the variant rules of add() settle
    // the type of the total.
    Variant total = Variant::fromInt32(0);
    for (int i = column.arrayLow(); i <= column.arrayHigh(); ++i)
        total = evalops::add(total, column.arrayItem(i), fs());
    return total;
}

// Looks the name up in $BRNAMES and reads the same row of $BRVALUES, so the two columns must run
// in parallel. The first match wins.
Variant TEval::Parser::getBrValue(const Variant& name)
{
    const QString wanted = name.toString(fs());
    const Variant names = readVariable(QString(), QStringLiteral("$BRNAMES"), 0);
    if (!names.isArray())
        throw EVariantError(QStringLiteral("Wartość pola $BRNAMES nie jest kolumną"));
    for (int i = names.arrayLow(); i <= names.arrayHigh(); ++i) {
        // Rows count from 1 whatever the array's lower bound: with bound 0, a match at i = 2 reads
        // row 3.
        if (SameTrimText(names.arrayItem(i).toString(fs()), wanted))
            return readVariable(QString(), QStringLiteral("$BRVALUES"), i - names.arrayLow() + 1);
    }
    return Variant();
}

// Arguments 0 to 3 name the two targets and their rows, 4 to 11 control the split. The split is
// finished before the first store, so a failure in it changes neither target.
Variant TEval::Parser::split2(const QList<Variant>& a)
{
    const q7::FormatSettings& f = fs();
    QString first, rest;
    SplitAtWidth(a[4].toString(f), a[5].toInt32(f), a[6].toString(f), a[7].toInt32(f), a[8].toBool(f),
                 a[9].toBool(f), a[10].toBool(f), a[11].toBool(f), first, rest);
    storeVariable(a[0].toString(f), a[1].toInt32(f), Variant::fromString(first));
    storeVariable(a[2].toString(f), a[3].toInt32(f), Variant::fromString(rest));
    return Variant::fromBool(true);
}

}
