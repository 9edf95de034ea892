/*
 * Evaluates formula text directly, without building a tree: TEval keeps the symbol table and the
 * value events, and a Parser made for each Evaluate call reads tokens and computes while it reads.
 * Control goes from run() down through expression(), term(), power() and factor(); each starts on
 * the current token m_tok and leaves it on the first token it did not use. The evalops functions
 * do the arithmetic on variants, and Evaluate turns their failures into numbered errors with field
 * and index. Names are looked up during reading, so variables must be added before the evaluation
 * starts.
 */
#include "V5Eval.h"

#include "V5EvalParser.h"

#include <cmath>
#include <limits>

namespace v5 {

// ---------------------------------------------------------------------------------------------
// Errors

namespace {

QString fullMessage(const QString& text, const QString& field, int index)
{
    return text + QStringLiteral("\r\nPole: ") + field + QStringLiteral("; Indeks: ") + QString::number(index);
}

}

// The exception message gets the field and index appended, while m_text keeps the text without
// them.
EEvalError::EEvalError(const QString& text, const QString& fieldName, int index)
    : q7::Exception(fullMessage(text, fieldName, index)), m_text(text), m_fieldName(fieldName), m_index(index)
{
}

EEvalError::EEvalError(const QString& text)
    : EEvalError(text, QString(), 0)
{
}

// Messages 43 and 47 contain %s and message 48 contains %d; numbered() fills them in. A number
// without a case gives the default text, so a new error code needs its own line here.
QString TEval::ErrorMessage(int number)
{
    switch (number) {
    case 20: return QStringLiteral("ujemna wartość argumentu funkcji");
    case 21: return QStringLiteral("niespodziewany koniec tekstu");
    case 22: return QStringLiteral("nadmiarowy nawias zamykający");
    case 23: return QStringLiteral("nieznana funkcja");
    case 24: return QStringLiteral("zbyt duży rezultat operacji matematycznej");
    case 25: return QStringLiteral("nadmiar - tangens 90°");
    case 26: return QStringLiteral("argument logarytmu =< 0");
    case 27: return QStringLiteral("ujemny argument pierwiastka");
    case 28: return QStringLiteral("spodziewany \";\"");
    case 29: return QStringLiteral("spodziewany \"(\"");
    case 30: return QStringLiteral("spodziewany \";\"    ");
    case 31: return QStringLiteral("spodziewany \")\"    ");
    case 32: return QStringLiteral("niespodziewany symbol");
    case 33: return QStringLiteral("spodziewany \"+\", \"-\" lub koniec tekstu");
    case 34: return QStringLiteral("zbyt dużo identyfikatorów");
    case 35: return QStringLiteral("ujemna podstawa potęgi");
    case 36: return QStringLiteral("zbyt duża liczba");
    case 37: return QStringLiteral("spodziewane wyrażenie");
    case 38: return QStringLiteral("dwie litery \"E\" we wzorcu");
    case 39: return QStringLiteral("dwie kropki dziesiętne we wzorcu");
    case 40: return QStringLiteral("kropka lub przecinek w wykładniku");
    case 41: return QStringLiteral("niepoprawne rozmieszczenie przecinków");
    case 42: return QStringLiteral("spodziewany \",\" lub koniec tekstu");
    case 43: return QStringLiteral("nieokreślona wartość funkcji %s");
    case 44: return QStringLiteral("brak zakończenia stałej tekstowej");
    case 45: return QStringLiteral("dzielenia przez zero");
    case 46: return QStringLiteral("konwersji typu argumentu obliczeń");
    case 47: return QStringLiteral("nieznany identyfikator %s");
    case 48: return QStringLiteral("wartość parametru nr %d bez obsługi w funkcji Format");
    case 49: return QStringLiteral("wartość parametru funkcji N3ToT poza zakresem 0..999");
    case 50: return QStringLiteral("ujemny rezultat funkcji MODINTSTR");
    default: return QStringLiteral("nieznany");
    }
}

// Number 47 with argument X, field A and index 2 gives "Błąd (47): nieznany identyfikator X",
// followed on a new line by "Pole: A; Indeks: 2".
EEvalError EEvalError::numbered(int number, const QString& fieldName, int index, const QString& arg)
{
    QString msg = TEval::ErrorMessage(number);
    // The messages take at most one argument, a name (%s) or an argument number (%d).
    if (msg.contains(QLatin1String("%s")))
        msg.replace(QLatin1String("%s"), arg);
    else if (msg.contains(QLatin1String("%d")))
        msg.replace(QLatin1String("%d"), arg);
    // arg() runs on the prefix alone, before msg is joined, so a percent sign inside a name is not
    // taken for a place marker.
    EEvalError e(QStringLiteral("Błąd (%1): ").arg(number) + msg, fieldName, index);
    e.m_number = number;
    return e;
}

// ---------------------------------------------------------------------------------------------
// Variant operations

namespace evalops {

namespace {

// Operand classes that decide the result type of an operation; integer widths and both real types
// are merged.
enum class Cat { Null, Int, Real, Curr, Date, Bool, Str };

[[noreturn]] void badOperand()
{
    throw EVariantError(QStringLiteral("Niedozwolona operacja na wartości wariantowej"));
}

// Arrays and types without a class are refused here, so an operation that classifies its operands
// first never computes with them. An unassigned value counts as Int, which makes it 0 in
// arithmetic, while Null has its own class because it passes through to the result.
Cat catOf(const Variant& v)
{
    if (v.isArray())
        badOperand();
    if (v.isNull())
        return Cat::Null;
    if (v.isEmpty() || v.isInteger())
        return Cat::Int;
    switch (v.varType()) {
    case varSingle: case varDouble: return Cat::Real;
    case varCurrency: return Cat::Curr;
    case varDate: return Cat::Date;
    case varBoolean: return Cat::Bool;
    case varString: return Cat::Str;
    default: badOperand();
    }
}

// Gives the narrower type when the value fits: 2147483647 + 1 becomes a 64-bit 2147483648, and
// subtracting 1 again returns to 32 bits.
Variant integer(int64_t v)
{
    if (v >= INT32_MIN && v <= INT32_MAX)
        return Variant::fromInt32(int32_t(v));
    return Variant::fromInt64(v);
}

// A text or Boolean operand of arithmetic as a number (a text as a real, true as -1).
Variant numeric(const Variant& v, const q7::FormatSettings& fs)
{
    if (v.isEmpty())
        return Variant::fromInt32(0);
    if (v.isString())
        return Variant::fromDouble(v.toDouble(fs));
    if (v.isBool())
        return Variant::fromInt32(v.toBool(fs) ? -1 : 0);
    return v;
}

enum class Arith { Add, Sub, Mul };

// Tries the cases from narrow to wide: Null, joining of texts, integers, currency, then double.
// The order matters, because numeric() turns texts into reals and the joining cases must be
// recognised before that.
Variant arith(Arith op, const Variant& a0, const Variant& b0, const q7::FormatSettings& fs)
{
    const Cat ca0 = catOf(a0), cb0 = catOf(b0);
    if (ca0 == Cat::Null || cb0 == Cat::Null)
        return Variant::null();
    // Texts are joined only with a text or an unassigned value: '2' + '3' is '23', but '2' + 3
    // goes on to numeric() and gives the real 5.
    if (op == Arith::Add && ca0 == Cat::Str && (cb0 == Cat::Str || b0.isEmpty()))
        return Variant::fromString(a0.toString(fs) + b0.toString(fs));
    if (op == Arith::Add && cb0 == Cat::Str && a0.isEmpty())
        return b0;
    const Variant a = numeric(a0, fs), b = numeric(b0, fs);
    const Cat ca = catOf(a), cb = catOf(b);
    if (ca == Cat::Int && cb == Cat::Int) {
        const int64_t x = a.toInt64(fs), y = b.toInt64(fs);
        int64_t r = 0;
        // The sum is computed in 64 bits with an overflow check; plain signed overflow would be
        // undefined behaviour.
        bool over = op == Arith::Add ? __builtin_add_overflow(x, y, &r)
                  : op == Arith::Sub ? __builtin_sub_overflow(x, y, &r)
                                     : __builtin_mul_overflow(x, y, &r);
        if (over)
            throw EEvalOverflow();
        return integer(r);
    }
    // Currency survives only beside another currency or an integer. With a real, a date or a text
    // (already a real by now) the result is computed as double.
    if ((ca == Cat::Curr || cb == Cat::Curr) && (ca == Cat::Int || ca == Cat::Curr)
        && (cb == Cat::Int || cb == Cat::Curr)) {
        try {
            const q7::Currency x = a.toCurrency(fs), y = b.toCurrency(fs);
            switch (op) {
            case Arith::Add: return Variant::fromCurrency(x + y);
            case Arith::Sub: return Variant::fromCurrency(x - y);
            case Arith::Mul: return Variant::fromCurrency(x * y);
            }
        } catch (const q7::EMathError&) {
            throw EEvalOverflow();
        }
    }
    const double x = a.toDouble(fs), y = b.toDouble(fs);
    double r = op == Arith::Add ? x + y : op == Arith::Sub ? x - y : x * y;
    // Catches infinity and NaN alike, so neither reaches a later operation.
    if (!std::isfinite(r))
        throw EEvalOverflow();
    // A date moved by a number stays a date; the distance of two dates is a number.
    if (op != Arith::Mul && (ca == Cat::Date) != (cb == Cat::Date))
        return Variant::fromDate(r);
    // The sum of two dates is still a date; their difference falls through to the plain real
    // below.
    if (op == Arith::Add && ca == Cat::Date && cb == Cat::Date)
        return Variant::fromDate(r);
    return Variant::fromDouble(r);
}

// Gives the bit pattern for AND, OR and XOR. True is -1, all bits set, so true AND x leaves x
// unchanged; the texts "true" and "false" count as Booleans, other texts must convert to an
// integer.
int64_t bitsOf(const Variant& v, const q7::FormatSettings& fs)
{
    if (v.isBool())
        return v.toBool(fs) ? -1 : 0;
    if (v.isString()) {
        const QString t = v.toString(fs).trimmed();
        if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return -1;
        if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return 0;
    }
    return v.toInt64(fs);
}

}

// Common exit for computed reals: a result that is not finite becomes an overflow error.
Variant real(double v)
{
    if (!std::isfinite(v))
        throw EEvalOverflow();
    return Variant::fromDouble(v);
}

Variant add(const Variant& a, const Variant& b, const q7::FormatSettings& fs) { return arith(Arith::Add, a, b, fs); }
Variant sub(const Variant& a, const Variant& b, const q7::FormatSettings& fs) { return arith(Arith::Sub, a, b, fs); }
Variant mul(const Variant& a, const Variant& b, const q7::FormatSettings& fs) { return arith(Arith::Mul, a, b, fs); }

// The result is a real even when the division comes out even: 6 / 3 is 2 as a double. Null is
// checked before the divisor, so Null / 0 is Null and not an error.
Variant divide(const Variant& a, const Variant& b, const q7::FormatSettings& fs)
{
    const Cat ca = catOf(a), cb = catOf(b);
    if (ca == Cat::Null || cb == Cat::Null)
        return Variant::null();
    const double x = numeric(a, fs).toDouble(fs), y = numeric(b, fs).toDouble(fs);
    // An unassigned divisor was turned into 0 by numeric() and ends here too.
    if (y == 0)
        throw EEvalDivByZero();
    return real(x / y);
}

// Keeps integer, currency and date types; a text becomes a real and a Boolean an integer, so
// negating true gives 1.
Variant negate(const Variant& a0, const q7::FormatSettings& fs)
{
    const Cat c0 = catOf(a0);
    if (c0 == Cat::Null)
        return a0;
    const Variant a = numeric(a0, fs);
    switch (catOf(a)) {
    case Cat::Int: {
        const int64_t x = a.toInt64(fs);
        // The smallest 64-bit integer has no positive counterpart, so -x would overflow.
        if (x == INT64_MIN)
            throw EEvalOverflow();
        return integer(-x);
    }
    case Cat::Curr:
        return Variant::fromCurrency(-a.toCurrency(fs));
    case Cat::Date:
        return Variant::fromDate(-a.toDouble(fs));
    default:
        return Variant::fromDouble(-a.toDouble(fs));
    }
}

// Logical for Booleans and for the texts "true" and "false", bitwise for the rest: NOT 5 is -6.
Variant logicalNot(const Variant& a, const q7::FormatSettings& fs)
{
    const Cat c = catOf(a);
    if (c == Cat::Null)
        return a;
    if (c == Cat::Bool)
        return Variant::fromBool(!a.toBool(fs));
    if (c == Cat::Str) {
        const QString t = a.toString(fs).trimmed();
        if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return Variant::fromBool(false);
        if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return Variant::fromBool(true);
    }
    return integer(~a.toInt64(fs));
}

// Works on the bits from bitsOf() and then chooses the result type. 6 AND 3 is the integer 2; true
// AND 'true' is a Boolean.
Variant logical(int op, const Variant& a, const Variant& b, const q7::FormatSettings& fs)
{
    const Cat ca = catOf(a), cb = catOf(b);
    if (ca == Cat::Null || cb == Cat::Null)
        return Variant::null();
    // A Boolean result needs a Boolean on one side and a Boolean or text on the other. Beside a
    // number the result stays an integer: true AND 6 is -1 & 6, which is 6.
    const bool boolean = (ca == Cat::Bool && (cb == Cat::Bool || cb == Cat::Str))
                      || (cb == Cat::Bool && ca == Cat::Str);
    const int64_t x = bitsOf(a, fs), y = bitsOf(b, fs);
    int64_t r = op == owAnd ? (x & y) : op == owOr ? (x | y) : (x ^ y);
    if (boolean)
        return Variant::fromBool(r != 0);
    return integer(r);
}

// Returns a value below, equal to or above 0. With a number on one side, '12' is read as "012" and
// so as 12, and '' as "0"; two texts reach compareVariants unconverted.
int compare(const Variant& a0, const Variant& b0, const q7::FormatSettings& fs)
{
    Variant a = a0, b = b0;
    // A text beside a number is read as that number's type; the "0" in front lets an empty
    // text count as 0.
    if (a.isNumeric() && b.isString())
        b = Variant::fromString(QStringLiteral("0") + b.toString(fs)).convertTo(a.varType(), fs);
    else if (b.isNumeric() && a.isString())
        a = Variant::fromString(QStringLiteral("0") + a.toString(fs)).convertTo(b.varType(), fs);
    return compareVariants(a, b, fs);
}

}

// ---------------------------------------------------------------------------------------------
// Symbol table

TEval::TEval()
    : m_fs(engineFormat())
{
    // The built-in names go in first. As addSymbol() keeps the first entry of a name, variables
    // added later cannot replace them.
    addSymbol(QStringLiteral("FALSE"), Variant::fromBool(false), TDefSymbol::Constant);
    addSymbol(QStringLiteral("TRUE"), Variant::fromBool(true), TDefSymbol::Constant);
    addSymbol(QStringLiteral("CRLF"), Variant::fromString(QStringLiteral("\r\n")), TDefSymbol::Constant);
    // Fifteen significant digits, as the table always held it.
    addSymbol(QStringLiteral("PI"), Variant::fromDouble(3.14159265358979), TDefSymbol::Constant);
    addSymbol(QStringLiteral("MAXINT"), Variant::fromInt32(2147483647), TDefSymbol::Constant);
    addSymbol(QStringLiteral("NOT"), Variant::fromInt32(owNot), TDefSymbol::Operator);
    addSymbol(QStringLiteral("AND"), Variant::fromInt32(owAnd), TDefSymbol::Operator);
    addSymbol(QStringLiteral("OR"), Variant::fromInt32(owOr), TDefSymbol::Operator);
    addSymbol(QStringLiteral("XOR"), Variant::fromInt32(owXor), TDefSymbol::Operator);
    // Several names may share a code, such as PODATEK and TAX or INVOICE and FAKTURA; the parser
    // sees only the code, so such names behave alike.
    static const struct { const char* name; int code; } functions[] = {
        {"SIN", fnSin}, {"COS", fnCos}, {"TG", fnTg}, {"LN", fnLn}, {"EXP", fnExp}, {"SQRT", fnSqrt},
        {"INT", fnInt}, {"ROW", fnRow}, {"GET", fnGet}, {"GETVAL", fnGetVal}, {"DATETOSTR", fnDateToStr},
        {"FORMATDATETIME", fnFormatDateTime}, {"ENCODETIME", fnEncodeTime}, {"ENCODEDATE", fnEncodeDate},
        {"DATE", fnDate}, {"TIME", fnTime}, {"NOW", fnNow}, {"YEAR", fnYear}, {"MONTH", fnMonth},
        {"FORMAT", fnFormat}, {"ROUND", fnRound}, {"FRAC", fnFrac}, {"ABS", fnAbs}, {"SGN", fnSgn},
        {"IF", fnIf}, {"PODATEK", fnTax}, {"TAX", fnTax}, {"SET", fnSet}, {"MAX", fnMax}, {"MIN", fnMin},
        {"NTOT", fnNtoT}, {"CTOT", fnCtoT}, {"TRIM", fnTrim}, {"COPY", fnCopy}, {"DELCHARS", fnDelChars},
        {"FORMATFLOAT", fnFormatFloat}, {"GETEX", fnGetEx}, {"MODINTSTR", fnModIntStr},
        {"RUNDLL", fnRunDll}, {"SUM", fnSum}, {"BROWSE", fnBrowse}, {"GETBRVALUE", fnGetBrValue},
        {"STRTOINT", fnStrToInt}, {"LEFTPAD", fnLeftPad}, {"PAD", fnPad}, {"PODATEKEX", fnTaxEx},
        {"TAXEX", fnTaxEx}, {"INVOICE", fnInvoice}, {"FAKTURA", fnInvoice}, {"PADCH", fnPadCh},
        {"LEFTPADCH", fnLeftPadCh}, {"CHGCHARS", fnChgChars}, {"ENDMONTHDAY", fnEndMonthDay},
        {"RUNDLL2", fnRunDll2}, {"SETPARAM", fnSetParam}, {"MSG", fnMsg}, {"SPLIT2", fnSplit2},
        {"SETTABLESIZE", fnSetTableSize}, {"PREVNAME", fnPrevName}, {"INVOICEC", fnInvoiceC},
        {"FAKTURAK", fnInvoiceC}, {"INVOICEEX", fnInvoiceEx}, {"INVOICECEX", fnInvoiceCEx},
    };
    for (const auto& f : functions)
        addSymbol(QString::fromLatin1(f.name), Variant::fromInt32(f.code), TDefSymbol::Function);
}

TEval::~TEval() = default;

// The key is upper case, which makes names independent of letter case, while the entry keeps the
// spelling given. A name already present is left as it is, with its old kind and value.
void TEval::addSymbol(const QString& name, const Variant& value, int32_t kind)
{
    const QString key = name.toUpper();
    if (m_symbols.contains(key))
        return;
    m_symbols.insert(key, TDefSymbol{name, value, kind});
}

// The parser does not read the 0 stored here: factor() asks the value event each time the variable
// occurs. Adding an existing name again does not switch it between plain and table variable.
void TEval::AddVariable(const QString& Name, bool IsTable)
{
    addSymbol(Name, Variant::fromInt32(0), IsTable ? TDefSymbol::TableVariable : TDefSymbol::Variable);
}

void TEval::ClearVariables()
{
    for (auto it = m_symbols.begin(); it != m_symbols.end();) {
        // Only variables go; constants, operators and functions stay. erase() returns the next
        // entry, so the iterator is advanced only when nothing was removed.
        if (it->Kind == TDefSymbol::Variable || it->Kind == TDefSymbol::TableVariable)
            it = m_symbols.erase(it);
        else
            ++it;
    }
}

// Returns a pointer into the table, or null for an unknown name; use it before the table changes.
const TDefSymbol* TEval::FindSymbol(const QString& Name) const
{
    auto it = m_symbols.constFind(Name.toUpper());
    return it == m_symbols.constEnd() ? nullptr : &*it;
}

// Index is the row that variables are read from and also the index reported in errors.
void TEval::Evaluate(const QString& FieldName, const QString& Expression, Variant& Result, int Index)
{
    Parser parser(*this, FieldName, Expression, Index);
    Variant value;
    try {
        // An EEvalError already carries its number and place and passes unchanged; the other
        // failures know neither field nor index and get them here.
        value = parser.run();
    } catch (const EEvalError&) {
        throw;
    } catch (const EEvalDivByZero&) {
        throw EEvalError::numbered(45, FieldName, Index);
    } catch (const q7::EMathError&) {
        throw EEvalError::numbered(24, FieldName, Index);
    } catch (const EVariantError&) {
        throw EEvalError::numbered(46, FieldName, Index);
    }
    // Assigned only after a complete run, so a failed evaluation leaves the caller's Result
    // untouched.
    Result = value;
}

// ---------------------------------------------------------------------------------------------
// Reader and grammar

namespace {

// Also what at() returns outside the text, so the readers need no bounds checks of their own.
constexpr char16_t EndOfText = 26;
// Deeper nesting than this would only exhaust the stack.
constexpr int MaxDepth = 200;

bool isPolishUpper(QChar c)
{
    return QStringView(u"ĄĆĘŁŃÓŚŹŻ").contains(c);
}

bool isPolishLower(QChar c)
{
    return QStringView(u"ąćęłńóśźż").contains(c);
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

}

TEval::Parser::Parser(TEval& eval, const QString& fieldName, const QString& text, int index)
    : m_eval(eval), m_field(fieldName), m_text(text), m_index(index)
{
    // Nothing after an end-of-text character is read.
    m_len = m_text.indexOf(QChar(EndOfText));
    if (m_len < 0)
        m_len = m_text.size();
}

void TEval::Parser::fail(int number, const QString& arg) const
{
    throw EEvalError::numbered(number, m_field, m_index, arg);
}

void TEval::Parser::failText(const QString& text) const
{
    throw EEvalError(text, m_field, m_index);
}

// Reads one character without moving. Positions outside the text give EndOfText, which lets
// callers look one character ahead. The line-break rule holds inside strings too, so a CR LF pair
// there becomes two blanks.
QChar TEval::Parser::at(qsizetype p, bool inString) const
{
    if (p < 0 || p >= m_len)
        return QChar(EndOfText);
    const QChar c = m_text[p];
    // Line breaks read as blanks; the character after one is read as itself.
    if (c == u'\r' || c == u'\n')
        return QChar(u' ');
    // Only a to z are raised here, and not inside strings, whose letters must stay as written;
    // Polish letters pass unchanged.
    if (!inString && c >= u'a' && c <= u'z')
        return QChar(c.unicode() - 32);
    return c;
}

// Loads the first token, which the grammar methods expect to find in m_tok. With sEnd as the only
// stop, leftover text after the expression is an error.
Variant TEval::Parser::run()
{
    next();
    return expression(sEnd);
}

// Replaces m_tok with the next token and leaves m_pos behind it. Callers must copy what they need
// from the old token first.
void TEval::Parser::next()
{
    // Blanks and comments ("--" to the end of the line).
    for (;;) {
        while (isBlank(at(m_pos, false)))
            ++m_pos;
        // Two minus signs in a row start a comment even between operands: 5--3 is read as 5, while
        // 5-(-3) gives 8.
        if (at(m_pos, false) == u'-' && at(m_pos + 1, false) == u'-') {
            m_pos += 2;
            // Looks at the raw text, because at() reports line breaks as blanks and the end of the
            // comment would be missed.
            while (m_pos < m_len && m_text[m_pos] != u'\n' && m_text[m_pos] != u'\r')
                ++m_pos;
            continue;
        }
        break;
    }
    m_tok = Token();
    const QChar c = at(m_pos, false);
    // m_pos stays put, so further calls keep returning tEnd.
    if (c == EndOfText) {
        m_tok.kind = tEnd;
        return;
    }
    if (isDigit(c)) {
        readNumber();
        return;
    }
    if (c == u'\'') {
        readString();
        return;
    }
    if (c == u'$' || c == u'_' || (c >= u'A' && c <= u'Z') || isPolishUpper(c)) {
        readIdentifier();
        return;
    }
    ++m_pos;
    switch (c.unicode()) {
    case u'<':
        if (at(m_pos, false) == u'=') {
            ++m_pos;
            m_tok.kind = tLe;
        } else if (at(m_pos, false) == u'>') {
            ++m_pos;
            m_tok.kind = tNe;
        } else {
            m_tok.kind = tLt;
        }
        return;
    case u'>':
        if (at(m_pos, false) == u'=') {
            ++m_pos;
            m_tok.kind = tGe;
        } else {
            m_tok.kind = tGt;
        }
        return;
    case u'(': m_tok.kind = tLParen; return;
    case u')': m_tok.kind = tRParen; return;
    case u'[': m_tok.kind = tLBracket; return;
    case u']': m_tok.kind = tRBracket; return;
    case u'+': m_tok.kind = tPlus; return;
    case u'-': m_tok.kind = tMinus; return;
    case u'*': m_tok.kind = tMul; return;
    case u'/': m_tok.kind = tDiv; return;
    case u'^': m_tok.kind = tPow; return;
    case u';': m_tok.kind = tSemi; return;
    case u'=': m_tok.kind = tEq; return;
    // No grammar rule accepts this token, so a stray comma or point fails with error 32.
    case u',': case u'.': m_tok.kind = tPunct; return;
    default:
        m_tok.kind = c == fs().decimalSeparator ? tPunct : tBad;
        return;
    }
}

// Reads digits, then optionally the decimal separator of the format settings and more digits. With
// a separator the value is a real, without one a 32-bit integer: with a point as separator, 2.5 is
// real and 25 is an integer.
void TEval::Parser::readNumber()
{
    const qsizetype start = m_pos;
    while (isDigit(at(m_pos, false)))
        ++m_pos;
    bool isReal = false;
    if (at(m_pos, false) == fs().decimalSeparator) {
        isReal = true;
        ++m_pos;
        while (isDigit(at(m_pos, false)))
            ++m_pos;
    }
    const QString text = m_text.mid(start, m_pos - start);
    if (isReal)
        m_tok.value = Variant::fromDouble(q7::strToFloat(text, fs()));
    else
        m_tok.value = Variant::fromInt32(q7::strToInt(text));   // too large: the conversion error
    // A number must be followed by a blank, an operator or a closing sign. Otherwise, as in 12AB,
    // the token becomes tBad and the grammar reports error 32.
    static const QStringView follow = u" \t)*+-/;<=>]^";
    const QChar n = at(m_pos, false);
    m_tok.kind = (n == EndOfText || follow.contains(n)) ? tLiteral : tBad;
}

// Two quotes in a row stand for one: 'a''b' gives a'b. Reaching the end of the text before the
// closing quote is error 44.
void TEval::Parser::readString()
{
    ++m_pos;
    QString text;
    for (;;) {
        const QChar c = at(m_pos, true);
        if (c == EndOfText)
            fail(44);
        ++m_pos;
        if (c == u'\'') {
            if (at(m_pos, true) == u'\'') {
                text += u'\'';
                ++m_pos;
                continue;
            }
            break;
        }
        text += c;
    }
    m_tok.value = Variant::fromString(text);
    // Unlike after a number, *, / and ^ are not allowed directly after the quote; with a blank in
    // between they are.
    static const QStringView follow = u" \t)+-;<=>]";
    const QChar n = at(m_pos, false);
    m_tok.kind = (n == EndOfText || follow.contains(n)) ? tLiteral : tBad;
}

// Reads a name and classifies it through the symbol table, so the grammar sees functions, word
// operators, variables and constants as different tokens.
void TEval::Parser::readIdentifier()
{
    QString name(at(m_pos, false));
    ++m_pos;
    for (;;) {
        const QChar c = at(m_pos, false);
        // The dollar sign can only open a name, and lower-case Polish letters can only continue
        // one; toUpper() below then brings the whole name to the form of the table keys.
        if (isDigit(c) || (c >= u'A' && c <= u'Z') || c == u'_' || isPolishUpper(c) || isPolishLower(c)) {
            name += c;
            ++m_pos;
        } else {
            break;
        }
    }
    name = name.toUpper();
    m_tok.name = name;
    const TDefSymbol* s = m_eval.FindSymbol(name);
    // No error yet: factor() reports 47 with the name when a value was expected, while
    // expression() reports 32 where an operator was expected.
    if (!s) {
        m_tok.kind = tUnknown;
        return;
    }
    switch (s->Kind) {
    case TDefSymbol::Function:
        m_tok.kind = tFunc;
        m_tok.code = s->Value.toInt32();
        break;
    case TDefSymbol::Operator:
        m_tok.kind = tOpWord;
        m_tok.code = s->Value.toInt32();
        break;
    case TDefSymbol::Variable:
        m_tok.kind = tVar;
        break;
    case TDefSymbol::TableVariable:
        m_tok.kind = tTableVar;
        break;
    default:
        m_tok.kind = tConst;
        m_tok.value = s->Value;
        break;
    }
}

// Tests the current token against the set of stop flags without consuming it; moving past the stop
// is up to the caller.
bool TEval::Parser::isStop(unsigned stops) const
{
    switch (m_tok.kind) {
    case tEnd: return stops & sEnd;
    case tSemi: return stops & sSemi;
    case tRParen: return stops & sRParen;
    case tRBracket: return stops & sRBracket;
    default: return false;
    }
}

// Handles signs, comparisons, OR and XOR on one level, strictly from left to right. 1 = 1 + 1 is
// therefore (1 = 1) + 1, that is -1 + 1 = 0, and A = 1 OR B = 2 needs brackets around both
// comparisons.
Variant TEval::Parser::expression(unsigned stops)
{
    // Brackets, lists and row offsets each come back here, so this counter bounds the recursion. A
    // throw leaves it raised, which does no harm as the parser ends with the evaluation.
    if (++m_depth > MaxDepth)
        failText(QStringLiteral("Zbyt głębokie zagnieżdżenie wyrażenia"));
    enum { None, Neg, Not } unary = None;
    if (m_tok.kind == tPlus) {
        next();
    } else if (m_tok.kind == tMinus) {
        unary = Neg;
        next();
    } else if (m_tok.kind == tOpWord && m_tok.code == owNot) {
        unary = Not;
        next();
    }
    // The leading sign or NOT applies to the whole first term: -2^2 is -4, and NOT A AND B is NOT
    // (A AND B). A sign is accepted only at the start of an expression, so 2 * -3 must be written
    // 2 * (-3).
    Variant v = term();
    if (unary == Neg)
        v = evalops::negate(v, fs());
    else if (unary == Not)
        v = evalops::logicalNot(v, fs());
    for (;;) {
        if (isStop(stops))
            break;
        // Copied because next() overwrites the token before the operator is applied.
        const Kind k = m_tok.kind;
        const int code = m_tok.code;
        const bool op = k == tPlus || k == tMinus || k == tEq || k == tNe || k == tLt || k == tLe
                     || k == tGt || k == tGe || (k == tOpWord && (code == owOr || code == owXor));
        // The message depends on what the caller was waiting for. These tests compare the whole
        // stop set, so a list, which stops on two signs, gets the general error 32.
        if (!op) {
            if (k == tRParen)
                fail(22);
            if (stops == sSemi)
                fail(28);
            if (stops == sRParen)
                fail(31);
            fail(32);
        }
        next();
        const Variant t = term();
        switch (k) {
        case tPlus: v = evalops::add(v, t, fs()); break;
        case tMinus: v = evalops::sub(v, t, fs()); break;
        case tEq: v = Variant::fromBool(evalops::compare(v, t, fs()) == 0); break;
        case tNe: v = Variant::fromBool(evalops::compare(v, t, fs()) != 0); break;
        case tLt: v = Variant::fromBool(evalops::compare(v, t, fs()) < 0); break;
        case tLe: v = Variant::fromBool(evalops::compare(v, t, fs()) <= 0); break;
        case tGt: v = Variant::fromBool(evalops::compare(v, t, fs()) > 0); break;
        case tGe: v = Variant::fromBool(evalops::compare(v, t, fs()) >= 0); break;
        default: v = evalops::logical(code, v, t, fs()); break;
        }
    }
    --m_depth;
    return v;
}

// *, / and AND share one level and go from left to right: 8 / 4 * 2 is 4, and 6 AND 3 * 2 is (6
// AND 3) * 2 = 4. As AND binds tighter than comparisons, X > 1 AND Y means X > (1 AND Y).
Variant TEval::Parser::term()
{
    Variant v = power();
    for (;;) {
        const Kind k = m_tok.kind;
        if (k == tMul) {
            next();
            v = evalops::mul(v, power(), fs());
        } else if (k == tDiv) {
            next();
            v = evalops::divide(v, power(), fs());
        } else if (k == tOpWord && m_tok.code == owAnd) {
            next();
            v = evalops::logical(owAnd, v, power(), fs());
        } else {
            return v;
        }
    }
}

// Takes a single power with plain factors on both sides, and the result is a real. 2^(-1) gives
// 0.5, while 2^-1 and 2^3^2 end in error 32.
Variant TEval::Parser::power()
{
    const Variant base = factor();
    if (m_tok.kind != tPow)
        return base;
    next();
    const Variant exponent = factor();
    const double b = evalops::numeric(base, fs()).toDouble(fs());
    // Zero is refused as well as negative bases; written as a negation, the test also stops NaN.
    if (!(b > 0))
        fail(20);
    const double e = evalops::numeric(exponent, fs()).toDouble(fs());
    // pow keeps exact powers exact (2^3 is 8, not 7.999...).
    return evalops::real(std::pow(b, e));
}

// m_rawRead selects which of the two events supplies the value. Without a handler the variant
// stays unassigned, which counts as 0 in arithmetic and as an empty text when joined to one.
Variant TEval::Parser::readVariable(const QString& form, const QString& name, int index)
{
    Variant v;
    const GetValueEvent& get = m_eval.m_rawRead ? m_eval.OnGetValueRaw : m_eval.OnGetValue;
    if (get)
        get(form, name, v, index);
    return v;
}

// Without a handler the value is dropped silently.
void TEval::Parser::storeVariable(const QString& name, int index, const Variant& value)
{
    if (m_eval.OnSetValue)
        m_eval.OnSetValue(name, index, value);
}

// Reads one operand and leaves m_tok on the token after it. fail() throws, so the cases that end
// with it do not run on.
Variant TEval::Parser::factor()
{
    switch (m_tok.kind) {
    case tLiteral:
    case tConst: {
        Variant v = m_tok.value;
        next();
        return v;
    }
    case tLParen: {
        next();
        Variant v = expression(sRParen);
        // expression() returned with the closing bracket still in m_tok; this steps over it.
        next();
        return v;
    }
    case tLBracket: {
        next();
        QList<Variant> items{Variant()};   // element 0 stays unassigned
        for (;;) {
            items.append(expression(sSemi | sRBracket));
            // Must be tested before next() replaces the token. Items thus count from 1: in [5;7]
            // element 1 is 5 and element 2 is 7. An empty list is refused, because an item is read
            // first.
            const bool last = m_tok.kind == tRBracket;
            next();
            if (last)
                break;
        }
        return Variant::fromArray(items, 0);
    }
    case tVar:
    case tTableVar: {
        // The name is saved because reading the optional offset replaces m_tok.
        const QString name = m_tok.name;
        next();
        int offset = 0;
        if (m_tok.kind == tLBracket) {
            next();
            const Variant k = expression(sRBracket);
            next();
            offset = k.toInt32(fs());   // halves to the even neighbour
        }
        // The offset is relative to the row being evaluated: at index 5, X[-1] reads row 4. Adding
        // in 64 bits keeps the sum from wrapping before the range check.
        const int64_t row = int64_t(m_index) + offset;
        if (row < INT32_MIN || row > INT32_MAX)
            throw EEvalOverflow();
        return readVariable(QString(), name, int(row));
    }
    case tFunc:
        return call();
    case tUnknown:
        fail(47, m_tok.name);
    default:
        fail(32);
    }
}

}
