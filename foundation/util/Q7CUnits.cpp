/*
 * Turns unit codes into symbols and back, and TRmsCode values into text and back. Both unit
 * directions share one table indexed by code. Parsing by letter or as an ETO code ends in
 * ParseNakCodeOfKind, which splits the text at its dashes; the writers differ in zero padding and
 * in whether the number is shown. CompareNakCode orders by the fields SameNakCode tests: kind,
 * code text, then number.
 */
#include "Q7CUnits.h"

#include "Oxutil.h"

#include <q7/codec.h>
#include <q7/exception.h>

#include <algorithm>
#include <charconv>
#include <array>

namespace {

struct NamedUnit {
    int code;
    const char16_t* symbol;
};

// Every code not listed here is empty; 0 is empty and means "no unit".
constexpr NamedUnit NamedUnits[] = {
    {20, u"szt."},  {23, u"tys.szt."}, {30, u"g"},     {33, u"kg"},      {34, u"t"},
    {39, u"100kg"}, {40, u"m"},        {43, u"km"},    {46, u"cm"},      {47, u"mm"},
    {48, u"dm2"},   {49, u"cm2"},      {50, u"m2"},    {51, u"tys.m2"},  {53, u"ha"},
    {56, u"cm2"},   {59, u"cm3"},      {60, u"m3"},    {66, u"dm3"},     {70, u"kW"},
    {78, u"KM"},    {90, u"kpl."},     {116, u"ark."}, {125, u"elem."},  {129, u"100szt."},
    {133, u"100m"}, {147, u"%"},       {148, u"m-g"},  {149, u"r-g"},    {150, u"godz."},
    {151, u"r-d"},  {162, u"pole"},    {163, u"pola"}, {164, u"mp"},     {165, u"--------"},
    {172, u"balot"}, {174, u"--------"},
};

const std::array<QString, UnitCount>& unitTable()
{
    // Built once, on the first call; C++ makes the initialisation of a local static thread-safe.
    // Codes without an entry keep an empty string.
    static const std::array<QString, UnitCount> table = [] {
        std::array<QString, UnitCount> t;
        // The array index is not checked, so a code added to NamedUnits must be below UnitCount.
        for (const NamedUnit& u : NamedUnits)
            t[size_t(u.code)] = QString::fromUtf16(u.symbol);
        return t;
    }();
    return table;
}

// Scans upward from 0, so the lowest code wins where a symbol occurs twice: "cm2" gives 49, not
// 56. Case counts: "km" is 43, "KM" is 78. An empty name matches the empty entry 0 and so counts
// as found; -1 means no match.
int findUnit(QStringView name)
{
    const auto& table = unitTable();
    for (int i = 0; i < UnitCount; ++i)
        if (table[size_t(i)] == name)
            return i;
    return -1;
}

QString numberText(int32_t n)
{
    return QString::number(n);
}

// A number with at least digits digits, zeros in front (a minus sign before them).
QString zeroPadded(qint64 n, int digits)
{
    const QString d = QString::number(n < 0 ? -n : n).rightJustified(digits, u'0');
    return n < 0 ? u'-' + d : d;
}

// The number of the rest of a code: decimal digits with an optional sign, 0 otherwise.
int32_t restNumber(const QString& rest)
{
    // A rest that is not wholly a number, such as "12a" or "3-4", or one beyond the int range,
    // also gives 0, with no error raised.
    const QString t = TrimCtrl(rest);
    if (t.isEmpty())
        return 0;
    bool ok = false;
    const int v = t.toInt(&ok, 10);
    return ok ? v : 0;
}

}

QString UnitName(int code)
{
    if (code < 0 || code >= UnitCount)
        return {};
    return unitTable()[size_t(code)];
}

QString UnitNameShort(int code, bool pad)
{
    const QString s = UnitName(code).left(8);
    return pad ? PadRightTo(s, 8) : s;
}

bool IsUnitCode(int code)
{
    return !UnitName(code).isEmpty();
}

// Compares the whole name, without the cut to 8 characters that UnitCode makes. On false, code
// keeps its previous value.
bool FindUnitCode(const QString& name, uint8_t& code)
{
    const int i = findUnit(name);
    if (i < 0)
        return false;
    code = uint8_t(i);
    return true;
}

// Only the first 8 characters are looked up, so "tys.szt.x" still gives 23. An empty name returns
// 0 instead of throwing.
uint8_t UnitCode(const QString& name)
{
    const int i = findUnit(QStringView(name).left(8));
    if (i < 0)
        throw q7::Exception(QStringLiteral("Nieznana jednostka <") + name + u'>');
    return uint8_t(i);
}

// A result of 0 can mean an empty name or an unknown one; callers that must tell them apart need
// FindUnitCode or UnitCode.
uint8_t UnitCodeDef(const QString& name)
{
    const int i = findUnit(QStringView(name).left(8));
    return i < 0 ? 0 : uint8_t(i);
}

QString PadRightTo(const QString& text, int width)
{
    return text.size() >= width ? text : text.leftJustified(width, u' ');
}

int EtoCodeWidth(int kind)
{
    // Kinds that differ by a multiple of 100 share a width; KindMark and OldNakCodeToStr reduce
    // the kind in the same way.
    switch (kind % 100) {
    case nkLabour: return 3;
    case nkMaterial: return 7;
    case nkEquipment: return 5;
    }
    return 0;
}

QString KindMark(int kind)
{
    switch (kind % 100) {
    case nkLabour: return QStringLiteral("*");
    case nkMaterial: return QStringLiteral("****");
    case nkEquipment: return QStringLiteral("**");
    }
    return QStringLiteral("-");
}

void NakCodeChars(const TRmsCode& code, TNakCodeChars& out)
{
    // TrimCtrl of the code text.
    QStringView trimmed(code.Code);
    while (!trimmed.isEmpty() && trimmed.front().unicode() <= 0x20)
        trimmed = trimmed.mid(1);
    while (!trimmed.isEmpty() && trimmed.back().unicode() <= 0x20)
        trimmed.chop(1);
    // "-0": no code at all.
    if (trimmed.isEmpty() && code.Number == 0) {
        out.clear();
        return;
    }
    // A code that begins with "-" is read whole with number 0: with "-0" added it would read
    // back as another code.
    const bool numbered = !(code.Number == 0 && trimmed.startsWith(u'-'));
    // 16 characters hold any 32-bit number, which takes at most 11 with its sign.
    char digits[16];
    const qsizetype digitCount =
        numbered ? qsizetype(std::to_chars(digits, digits + sizeof digits, code.Number).ptr - digits) : 0;
    // Sized once and filled in place.
    out.resize(trimmed.size() + (numbered ? 1 + digitCount : 0));
    // Taken after the resize, which may move the buffer.
    char16_t* p = out.data();
    std::copy(trimmed.utf16(), trimmed.utf16() + trimmed.size(), p);
    p += trimmed.size();
    if (numbered) {
        *p++ = u'-';
        for (qsizetype i = 0; i < digitCount; ++i)
            *p++ = char16_t(digits[i]);
    }
}

QString NakCodeToStr(const TRmsCode& code)
{
    TNakCodeChars chars;
    NakCodeChars(code, chars);
    if (chars.isEmpty())
        return QString();
    // This constructor copies the characters, so the result outlives the local buffer.
    return QString(reinterpret_cast<const QChar*>(chars.constData()), chars.size());
}

QString FormatNakCode(const TRmsCode& code)
{
    return NakCodeToStr(code);
}

QString NakCodeToStrR(const TRmsCode& code)
{
    return TrimCtrl(code.Code);
}

// The number is always written, so an empty code with number 0 gives "-0" here, where NakCodeToStr
// gives an empty text.
QString NakCodeToStrM(const TRmsCode& code)
{
    return TrimCtrl(code.Code) + u'-' + numberText(code.Number);
}

QString NakCodeToStrS(const TRmsCode& code)
{
    return NakCodeToStrM(code);
}

// Form 0 is the bare code, form 3 the zero-padded code, any other form the padded code with its
// number. A material code "123" with number 4 gives "123", "0000123" and "0000123-4".
QString NakCodeForm(const TRmsCode& code, int form)
{
    const QString trimmed = TrimCtrl(code.Code);
    if (form == 0)
        return trimmed;
    const QString filled = PadLeftChar(trimmed, EtoCodeWidth(code.Kind), u'0');
    if (form == 3)
        return filled;
    const QString s = filled + u'-' + numberText(code.Number);
    // Padding turns an empty code of a kind with a width into zeros ("000-0" for labour), so this
    // test can only match for kinds whose width is 0.
    return s == QLatin1String("-0") ? QString() : s;
}

QString NakCodeWithKindMark(const TRmsCode& code, int form)
{
    return KindMark(code.Kind) + NakCodeForm(code, form);
}

// The sign of the number selects the layout: a negative one is written as its absolute value
// behind stars, and zero gives a blank field. For equipment, 12 with postfix 3 gives "00012-3" and
// -5 gives "**005-***".
QString OldNakCodeToStr(const TOldNakCode& code)
{
    // 64 bits: the absolute value of the smallest 32-bit number does not fit in 32.
    const qint64 n = code.Number;
    const qint64 a = n < 0 ? -n : n;
    const QString postfix = QString::number(code.Postfix);
    switch (code.Kind % 100) {
    case nkLabour:
        if (n == 0)
            return QStringLiteral("   ");
        return n < 0 ? u'*' + zeroPadded(a, 2) : zeroPadded(n, 3);
    case nkMaterial:
        if (n == 0)
            return QStringLiteral("       -   ");
        return n < 0 ? QStringLiteral("****") + zeroPadded(a, 3) + QStringLiteral("-***")
                     : zeroPadded(n, 7) + u'-' + postfix;
    case nkEquipment:
        if (n == 0)
            return QStringLiteral("     -   ");
        return n < 0 ? QStringLiteral("**") + zeroPadded(a, 3) + QStringLiteral("-***")
                     : zeroPadded(n, 5) + u'-' + postfix;
    // The number packs three parts as 4, 2 and 2 digits: 1234567 gives "0123-45-67".
    case nkUnitPrice:
        // Quotient and remainder truncate toward zero, as the old system's arithmetic did.
        return zeroPadded(n / 10000, 4) + u'-' + zeroPadded((n % 10000) / 100, 2) + u'-'
               + zeroPadded(n % 100, 2);
    }
    return {};
}

void ParseNakCodeOfKind(int kind, const QString& text, TRmsCode& code)
{
    // Blanks, tabs and line breaks around a code are layout and trimmed. Any other control
    // character cannot be told from its neighbours (the files trim it or turn it into a blank):
    // kept, two codes would become one at the next reading; trimmed, at this one.
    QStringView trimmed(text);
    const auto layout = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    while (!trimmed.isEmpty() && layout(trimmed.front()))
        trimmed = trimmed.mid(1);
    while (!trimmed.isEmpty() && layout(trimmed.back()))
        trimmed.chop(1);
    if (std::any_of(trimmed.cbegin(), trimmed.cend(), [](QChar c) { return c.unicode() < 0x20; })) {
        QString shown = trimmed.toString();
        for (QChar& c : shown)
            if (c.unicode() < 0x20)
                c = u'?';
        throw q7::Exception(QStringLiteral("Niedozwolony znak sterujący w kodzie nakładu <") + shown + u'>');
    }
    // Assigned only after the control character check, so that exception leaves code untouched.
    code.Kind = uint8_t(kind);
    const qsizetype p = text.indexOf(u'-');
    // Without a dash, or with one at the very start, the whole text is the code and the number is
    // 0. NakCodeChars relies on this when it leaves "-0" off a code that begins with "-".
    if (p <= 0) {
        code.Code = TrimCtrl(text).left(EtoCodeLength);
        code.Number = 0;
        return;
    }
    QString eto = TrimCtrl(text.left(p)).left(EtoCodeLength);
    QString rest = text.mid(p + 1);
    // A unit price code may contain a dash itself, so the number follows the second one: "12-34-5"
    // gives code "12-34" and number 5. With a single dash, "12-34" gives code "12" and number 34.
    if (kind == nkUnitPrice) {
        const qsizetype q = rest.indexOf(u'-');
        if (q >= 0) {
            eto = (eto + u'-' + rest.left(q)).left(EtoCodeLength);
            rest = rest.mid(q + 1);
        }
    }
    code.Code = eto;
    code.Number = restNumber(rest);
}

void ParseNakCode(QChar letter, const QString& text, TRmsCode& code)
{
    int kind = 0;
    // Only capital letters are accepted; a small "r" throws like any unknown letter.
    switch (letter.unicode()) {
    case u'R': kind = nkLabour; break;
    case u'M': kind = nkMaterial; break;
    case u'S': kind = nkEquipment; break;
    case u'J': kind = nkUnitPrice; break;
    default: throw q7::Exception(QStringLiteral("Brak lub niepoprawny kod nakładu"));
    }
    ParseNakCodeOfKind(kind, text, code);
}

void ParseEtoCode(int kind, const QString& text, TRmsCode& code)
{
    // The kind is compared as it stands, not modulo 100, so a kind raised by 100 is refused.
    if (kind != nkLabour && kind != nkMaterial && kind != nkEquipment)
        throw q7::Exception(QStringLiteral("Typ <%1> nakładów bez obsługi").arg(kind));
    // Parsed into a local value, so code stays unchanged when the text is refused or the code is
    // too long.
    TRmsCode parsed;
    ParseNakCodeOfKind(kind, text, parsed);
    const int width = EtoCodeWidth(kind);
    // Zeros go in front up to the kind's width, but not past EtoCodeLength: labour "12" becomes
    // "012".
    while (parsed.Code.size() < width && parsed.Code.size() < EtoCodeLength)
        parsed.Code.prepend(u'0');
    if (parsed.Code.size() > width)
        throw q7::Exception(
            QStringLiteral("Zbyt długi kod ETO dla tego typu nakładów, należy skrócić kod do %1 znaków")
                .arg(width));
    code = parsed;
}

// Gives back the letter ParseNakCode reads for these three kinds; nkUnitPrice, read there from
// "J", throws here.
QChar KindLetter(int kind)
{
    switch (kind) {
    case nkLabour: return u'R';
    case nkMaterial: return u'M';
    case nkEquipment: return u'S';
    }
    throw q7::Exception(QStringLiteral("Wariant <%1> nakładów bez obsługi").arg(kind));
}

bool SameNakCode(const TRmsCode& a, const TRmsCode& b)
{
    return a.Kind == b.Kind && a.Code == b.Code && a.Number == b.Number;
}

// The sign gives the order and the size tells which field decided: 1 kind, 2 code text, 3 number.
// Code "12" against "123" of the same kind gives -2, because a code that is the beginning of
// another sorts first.
int CompareNakCode(const TRmsCode& item, const TRmsCode& key)
{
    if (item.Kind != key.Kind)
        return item.Kind > key.Kind ? 1 : -1;
    // Codes compare as the bytes they are stored as. Equal characters are equal bytes, and
    // ASCII is itself in Windows-1250: only other characters that differ are converted.
    const qsizetype n = std::min(item.Code.size(), key.Code.size());
    const auto* pa = reinterpret_cast<const char16_t*>(item.Code.constData());
    const auto* pb = reinterpret_cast<const char16_t*>(key.Code.constData());
    for (qsizetype i = 0; i < n; ++i) {
        if (pa[i] == pb[i])
            continue;
        if (pa[i] < 0x80 && pb[i] < 0x80)
            return pa[i] > pb[i] ? 2 : -2;
        // Compared unsigned, so bytes from 0x80 up sort after ASCII. Different characters that map
        // to one byte count as equal here, although SameNakCode would tell them apart.
        const unsigned char a = q7::unicodeToCp1250(pa[i]);
        const unsigned char b = q7::unicodeToCp1250(pb[i]);
        if (a != b)
            return a > b ? 2 : -2;
    }
    if (item.Code.size() != key.Code.size())
        return item.Code.size() > key.Code.size() ? 2 : -2;
    if (item.Number != key.Number)
        return item.Number > key.Number ? 3 : -3;
    return 0;
}
