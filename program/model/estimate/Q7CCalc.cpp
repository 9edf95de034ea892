/*
 * Evaluates arithmetic written in a list of text lines and puts each statement's rounded result,
 * or an error number, at the same index of a parallel list. Calculate looks for the first line
 * that begins with the configured mark and runs statements until the text ends. NextChar feeds
 * characters and crosses to continuation lines, ReadToken groups them into tokens, and Statement,
 * Expression, Term, Power and Primary descend through the grammar. They share the current token
 * m_tok, and each hands on the first token it did not use. SetError records an error and throws,
 * Calculate catches, and results already written to earlier lines stay.
 */
#include "Q7CCalc.h"

#include <OxutilWords.h>
#include <Q7CConfig.h>

#include <cmath>
#include <limits>

namespace {

// Slightly below the largest double (about 1.797e308), so a finite result between the two is
// refused as well.
constexpr double OverflowLimit = 1.7e308;
constexpr int MaxNumberText = 20;
constexpr int MaxPatternText = 26;
constexpr char16_t EotMarkChar = 26;

// Thrown by SetError once the error is recorded: unwinds the evaluation.
struct CalcStop {};

// Kind 0 is a value and Kind 1 a function, whose Value is the code CallFunction switches on. A
// Kind 1 name is read as a Function token, so a statement cannot assign to it and overwrite the
// code; PI, of Kind 0, can be assigned.
struct Predefined {
    const char16_t* Name;
    int Kind;
    double Value;
};

constexpr double PiValue = 3.14159265358979;

const Predefined PredefinedTable[TQ7CCalc::PredefinedIdents] = {
    {u"PI", 0, PiValue}, {u"SIN", 1, 1}, {u"COS", 1, 2}, {u"TG", 1, 3},
    {u"LN", 1, 4},       {u"EXP", 1, 5}, {u"SQRT", 1, 6}, {u"INT", 1, 7},
};

bool Overflows(double v) { return !std::isfinite(v) || std::fabs(v) > OverflowLimit; }

// Both cases are listed because NextChar raises only a to z: names that differ in "ą" and "Ą" are
// two variables. ReadToken starts a name only at A to Z, so these letters count from the second
// character on.
const QString PolishLetters = QStringLiteral("ĄĆĘŁŃÓŚŹŻąćęłńóśźż");

}

TQ7CCalc::TQ7CCalc()
    : DecimalSeparator(q7::polishFormat().decimalSeparator),
      ThousandSeparator(q7::polishFormat().thousandSeparator)
{
    ResetIdents();
}

QChar TQ7CCalc::Mark() const
{
    const QString s = ConfigValue(QStringLiteral("Znak obliczeń"));
    return s.isEmpty() ? QChar(u' ') : s.at(0);
}

bool TQ7CCalc::IsCalcLine(const QString& line) const
{
    // The trailing blank lets the blank mark of an empty setting find an empty line.
    return (line.trimmed() + u' ').startsWith(Mark());
}

QStringList TQ7CCalc::LinesOf(const QString& text)
{
    QStringList lines = text.split(u'\n');
    for (QString& line : lines)
        if (line.endsWith(u'\r'))
            line.chop(1);
    // Drops the one empty piece left by a final line break, so "a\n" is one line and an empty text
    // gives no lines. "a\n\n" keeps its empty second line.
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool TQ7CCalc::HasCalcLine() const
{
    if (!Source)
        return false;
    for (const QString& line : *Source) {
        if (IsCalcLine(line))
            return true;
    }
    return false;
}

// The numbers are those passed to SetError. Any other one, such as the -1 of a text without a
// calculation line, gets the default text with its number still shown.
QString TQ7CCalc::GetErrorText(int number)
{
    QString text;
    switch (number) {
    case 20: text = QStringLiteral("Ujemna wartość argumentu funkcji"); break;
    case 21: text = QStringLiteral("Niespodziewany koniec tekstu"); break;
    case 22: text = QStringLiteral("Nadmiarowy nawias zamykający"); break;
    case 23: text = QStringLiteral("Nieznana funkcja"); break;
    case 24: text = QStringLiteral("Nadmiar"); break;
    case 25: text = QStringLiteral("Nadmiar - tangens 90°"); break;
    case 26: text = QStringLiteral("Argument logarytmu =< 0"); break;
    case 27: text = QStringLiteral("Ujemny argument pierwiastka"); break;
    case 28: text = QStringLiteral("Spodziewany \",\""); break;
    case 29: text = QStringLiteral("Spodziewany \"(\""); break;
    case 30: text = QStringLiteral("Spodziewany \";\"    "); break;
    case 31: text = QStringLiteral("Spodziewany \")\"    "); break;
    case 32: text = QStringLiteral("Niespodziewany symbol"); break;
    case 33: text = QStringLiteral("Spodziewany \"+\", \"-\" lub <Znacznik końca>"); break;
    case 34: text = QStringLiteral("Zbyt dużo identyfikatorów"); break;
    case 35: text = QStringLiteral("Ujemna podstawa potęgi"); break;
    case 36: text = QStringLiteral("Zbyt dżuga liczba"); break;
    case 37: text = QStringLiteral("Spodziewane wyrażenie"); break;
    case 38: text = QStringLiteral("Dwie litery \"E\" we wzorcu"); break;
    case 39: text = QStringLiteral("Dwe separatory dziesiętne we wzorcu"); break;
    case 40: text = QStringLiteral("Kropka lub przecinek w wykładniku"); break;
    case 41: text = QStringLiteral("Niepoprawne rozmieszczenie separatorów tysięcy"); break;
    default: text = QStringLiteral("Brak opisu błędu"); break;
    }
    return QStringLiteral("[Obliczenia: błąd #") + QString::number(number) + QStringLiteral(" ] ") + text;
}

// ---- Identifiers ----

void TQ7CCalc::ResetIdents()
{
    // PI included: a value assigned to it in one text never carries over to the next run.
    for (int i = 0; i < PredefinedIdents; ++i) {
        m_idents[size_t(i)].Name = QString::fromUtf16(PredefinedTable[i].Name);
        m_idents[size_t(i)].Kind = PredefinedTable[i].Kind;
        m_idents[size_t(i)].Value = PredefinedTable[i].Value;
    }
    for (int i = PredefinedIdents; i < MaxIdents; ++i)
        m_idents[size_t(i)] = Ident();
    m_identCount = PredefinedIdents;
}

// Returns a place counted from 1, so that 0 can mean "not found"; users of the result subtract 1
// to index m_idents.
int TQ7CCalc::FindIdent(const QString& name) const
{
    for (int i = m_identCount; i >= 1; --i) {
        if (m_idents[size_t(i - 1)].Name == name)
            return i;
    }
    return 0;
}

int TQ7CCalc::AddVariable(const QString& name)
{
    if (m_identCount >= MaxIdents)
        SetError(34);
    // The count is the index of the first free slot: with 8 names held, the new one goes to
    // m_idents[8] and its number is 9.
    Ident& id = m_idents[size_t(m_identCount)];
    id.Name = name;
    id.Kind = 0;
    id.Value = 0;
    return ++m_identCount;
}

// ---- Reading ----

void TQ7CCalc::LoadLine(int index, int start)
{
    m_line = index;
    ErrorLine = index;
    // Trimming puts the mark, or the "." of a continuation, at index 0, so m_pos and ErrorPos
    // count within the trimmed line. The added blank ends a number or name at the end of its line,
    // so neither runs on into the next one.
    m_lineText = Source->at(index).trimmed() + u' ';
    m_comment = false;
    // NextChar steps before it reads: with start 1, m_pos is 0 here and the first character read
    // is at index 1, just past the mark.
    m_pos = start - 1;
    NextChar();
}

void TQ7CCalc::NextChar()
{
    if (m_eof)
        return;
    ++m_pos;
    if (m_pos >= m_lineText.size()) {
        // Continuation lines begin with "."; every other line is plain text.
        int next = m_line + 1;
        while (next < Source->size() && !Source->at(next).trimmed().startsWith(u'.'))
            ++next;
        // m_line stays on the last line read, so an error found at the end of the text, such as a
        // missing ";", is shown there.
        if (next >= Source->size()) {
            m_eof = true;
            m_ch = QChar();
            return;
        }
        m_line = next;
        ErrorLine = next;
        m_lineText = Source->at(next).trimmed() + u' ';
        m_comment = false;
        m_pos = 0;
        m_ch = u' ';   // the "." itself
        return;
    }
    QChar c = m_lineText.at(m_pos);
    if (m_comment) {
        if (c == u']')
            m_comment = false;
        // A comment reads as blanks and therefore separates: "1[x]2" is the two numbers 1 and 2,
        // which Expression refuses, not 12. It ends with its line even without a "]".
        c = u' ';
    } else if (c == u'[') {
        m_comment = true;
        c = u' ';
    }
    if (c >= u'a' && c <= u'z')
        c = QChar(c.unicode() - (u'a' - u'A'));
    m_ch = c;
}

bool TQ7CCalc::IsNameChar(QChar c) const
{
    return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || PolishLetters.contains(c);
}

TQ7CCalc::Token TQ7CCalc::NextToken()
{
    // A token put back by Statement comes first. The reader already stands past it, so ErrorPos
    // needs no change.
    if (m_hasPushed) {
        m_hasPushed = false;
        return m_pushed;
    }
    Token t = ReadToken();
    ErrorPos = m_pos;
    return t;
}

TQ7CCalc::Token TQ7CCalc::ReadToken()
{
    Token t;
    for (;;) {
        while (!m_eof && m_ch == u' ')
            NextChar();
        if (m_eof) {
            t.Kind = Tok::End;
            t.Line = m_line;
            return t;
        }
        // "--" comments out the rest of the line (the trailing blank stays to be read).
        if (m_ch == u'-' && !m_comment && m_pos + 1 < m_lineText.size() && m_lineText.at(m_pos + 1) == u'-') {
            // Jumps to the trailing blank, from where the loop goes on to the next continuation
            // line. Because of this "5--3;" is just 5 with its ";" cut off; subtracting a negative
            // number is written 5-(-3).
            m_pos = int(m_lineText.size()) - 1;
            m_ch = u' ';
            continue;
        }
        break;
    }
    t.Line = m_line;
    const QChar c = m_ch;
    if (c >= u'0' && c <= u'9') {
        ReadNumber(t);
        return t;
    }
    if (c >= u'A' && c <= u'Z') {
        ReadName(t);
        return t;
    }
    if (c == u'#') {
        ScanPattern(t);
        return t;
    }
    switch (c.unicode()) {
    case u';': t.Kind = Tok::Semicolon; break;
    case u'(': t.Kind = Tok::LParen; break;
    case u')': t.Kind = Tok::RParen; break;
    case u'*': t.Kind = Tok::Star; break;
    case u'+': t.Kind = Tok::Plus; break;
    case u'-': t.Kind = Tok::Minus; break;
    case u'/': t.Kind = Tok::Slash; break;
    case u'=': t.Kind = Tok::Equals; break;
    case u'^': t.Kind = Tok::Caret; break;
    case EotMarkChar: t.Kind = Tok::EotMark; break;
    default: t.Kind = Tok::Invalid; break;
    }
    NextChar();
    return t;
}

void TQ7CCalc::ReadNumber(Token& t)
{
    QString text;
    while (!m_eof && m_ch >= u'0' && m_ch <= u'9') {
        text += m_ch;
        NextChar();
    }
    if (!m_eof && m_ch == DecimalSeparator) {
        text += m_ch;
        NextChar();
        while (!m_eof && m_ch >= u'0' && m_ch <= u'9') {
            text += m_ch;
            NextChar();
        }
    }
    t.Text = text;
    static const QString follow = QStringLiteral(" )*+-/;=^");
    // A number must be followed by a blank, an operator, ")" or ";". "2A" and "2(" become Invalid
    // here instead of being split into two tokens, and a pattern needs a blank before its "#".
    if (!m_eof && !follow.contains(m_ch)) {
        t.Kind = Tok::Invalid;
        return;
    }
    if (text.size() > MaxNumberText) {
        t.Kind = Tok::TooLong;
        return;
    }
    q7::FormatSettings fs = q7::fileFormat();
    fs.decimalSeparator = DecimalSeparator;
    fs.thousandSeparator = ThousandSeparator;
    double v = 0;
    if (!q7::tryStrToFloat(text, v, fs)) {
        t.Kind = Tok::Invalid;
        return;
    }
    t.Kind = Tok::Number;
    t.Number = v;
}

void TQ7CCalc::ReadName(Token& t)
{
    QString name;
    while (!m_eof && IsNameChar(m_ch)) {
        // The surplus characters are read but not kept, so names alike in their first
        // MaxNameLength characters are the same variable.
        if (name.size() < MaxNameLength)
            name += m_ch;
        NextChar();
    }
    t.Text = name;
    const int index = FindIdent(name);
    if (index == 0) {
        t.Kind = Tok::NewName;
        return;
    }
    t.Ident = index;
    t.Kind = m_idents[size_t(index - 1)].Kind == 1 ? Tok::Function : Tok::Variable;
}

void TQ7CCalc::ScanPattern(Token& t)
{
    QString pattern;
    bool seenDecimal = false;
    bool seenE = false;
    while (!m_eof && (m_ch == u'#' || m_ch == u'E' || m_ch == DecimalSeparator || m_ch == ThousandSeparator)) {
        if (m_ch == DecimalSeparator) {
            if (seenE)
                SetError(40);
            if (seenDecimal)
                SetError(39);
            seenDecimal = true;
        } else if (m_ch == ThousandSeparator) {
            if (seenE)
                SetError(40);
        } else if (m_ch == u'E') {
            if (seenE)
                SetError(38);
            seenE = true;
        }
        if (pattern.size() < MaxPatternText)
            pattern += m_ch;
        NextChar();
    }
    // Thousands separators stand in groups of three up to the decimal point (or the "E",
    // or the end of the pattern when there is neither).
    if (pattern.contains(ThousandSeparator)) {
        qsizetype point = pattern.indexOf(DecimalSeparator);
        if (point < 0)
            point = pattern.indexOf(u'E');
        if (point < 0)
            point = pattern.size();
        for (qsizetype i = 0; i < point; ++i) {
            if (pattern.at(i) != ThousandSeparator)
                continue;
            qsizetype j = i + 1;
            while (j < point && pattern.at(j) != ThousandSeparator)
                ++j;
            // Counts the characters from this separator to the next one or to the decimal point.
            // Three or six pass, two raise error 41, and none at all passes too; what stands
            // before the first separator is not checked.
            if ((j - i - 1) % 3 != 0)
                SetError(41);
        }
    }
    t.Kind = Tok::Pattern;
    t.Text = pattern;
}

// ---- Evaluation ----

void TQ7CCalc::SetError(int number)
{
    // The number goes to the line the reader is on, which may be past the line where the statement
    // began, and replaces a result already written there. The throw is what lets Expression,
    // Primary and CallFunction end on this call without returning a value.
    ErrorCode = number;
    if (Results && m_line >= 0 && m_line < Results->size())
        (*Results)[m_line] = QStringLiteral("BŁĄD #") + QString::number(number);
    throw CalcStop();
}

int TQ7CCalc::Calculate()
{
    // A run stopped by an error leaves the reader halfway, perhaps with a token put back, so the
    // whole reading state is set anew before each run.
    ErrorCode = 0;
    ErrorLine = 0;
    ErrorPos = 0;
    m_lineText.clear();
    m_line = 0;
    m_pos = 0;
    m_ch = QChar();
    m_eof = false;
    m_comment = false;
    m_hasPushed = false;
    m_depth = 0;
    // Without lines, or without a list for the results, nothing is calculated and the answer is 0,
    // the same as for a run without errors.
    if (!Source || Source->isEmpty())
        return 0;
    if (!Results)
        return 0;
    *Results = QStringList();
    // One entry per source line: Statement and SetError index Results by source line number, and
    // lines without a result stay empty.
    for (qsizetype i = 0; i < Source->size(); ++i)
        Results->append(QString());

    // Only the first marked line opens a calculation. From there NextChar takes just the lines
    // that begin with "." and passes over the others.
    int first = -1;
    for (int i = 0; i < Source->size(); ++i) {
        if (IsCalcLine(Source->at(i))) {
            first = i;
            break;
        }
    }
    if (first < 0) {
        ErrorCode = -1;
        (*Results)[0] = QStringLiteral("BŁĄD #-1");
        return -1;
    }
    ResetIdents();
    try {
        LoadLine(first, 1);
        Advance();
        // The calculation line holds at least one statement: one cut off by a comment before
        // its ";" lacks it as any other does.
        do {
            Statement();
        } while (m_tok.Kind != Tok::End);
    } catch (const CalcStop&) {
    }
    return ErrorCode;
}

// Expects m_tok on the first token of the statement and leaves it on the first token of the next
// one, or on End.
void TQ7CCalc::Statement()
{
    int target = 0;
    if (m_tok.Kind == Tok::Variable) {
        const Token variable = m_tok;
        Advance();
        if (m_tok.Kind == Tok::Equals) {
            target = variable.Ident;
            Advance();
        } else {
            // A variable may open an assignment ("A = 2;") or an expression ("A + 2;"), and only
            // the token after it tells which. For an expression that token is put back and the
            // variable becomes current again.
            m_pushed = m_tok;
            m_hasPushed = true;
            m_tok = variable;
        }
    } else if (m_tok.Kind == Tok::NewName) {
        // The name is entered before its expression is read, with the value 0, so a first "X = X +
        // 1;" finds X and gives 1.
        target = AddVariable(m_tok.Text);
        Advance();
        if (m_tok.Kind != Tok::Equals)
            SetError(30);
        Advance();
    }

    const double value = Expression(Level::Top);
    if (m_tok.Kind == Tok::Pattern) {
        Advance();
        if (m_tok.Kind != Tok::Semicolon)
            SetError(33);
    }
    // Only the written result is rounded; the variable keeps the full value.
    double shown = RoundFloat(3, value);
    if (shown == 0)
        shown = 0;   // no "-0.000"
    q7::FormatSettings fs = q7::fileFormat();
    fs.decimalSeparator = DecimalSeparator;
    fs.thousandSeparator = ThousandSeparator;
    // m_tok is still the ";" here, so a statement spread over several lines shows its result on
    // the line where it ends. Of two statements ending on one line the later result remains.
    if (m_tok.Line >= 0 && m_tok.Line < Results->size())
        (*Results)[m_tok.Line] = q7::formatFloat(QStringLiteral("#0.000"), shown, fs);
    LastValue = shown;
    // Comes after the result is written, since it replaces m_tok and its line. If reading the next
    // token fails, the assignment below is not made.
    Advance();
    if (target > 0)
        m_idents[size_t(target - 1)].Value = value;
}

// The leading sign applies to the whole first term: -2^2 is -4, and -2*3+5 is -6+5 = -1. A sign is
// accepted only here, so 2*-3 is an error and 2*(-3) is not. Terms are taken from the left: 10-4-3
// is 3.
double TQ7CCalc::Expression(Level level)
{
    double sign = 1;
    if (m_tok.Kind == Tok::Plus) {
        Advance();
    } else if (m_tok.Kind == Tok::Minus) {
        sign = -1;
        Advance();
    }
    double v = Term();
    if (sign < 0)
        v = -v;
    for (;;) {
        if (m_tok.Kind == Tok::Plus) {
            Advance();
            const double r = v + Term();
            if (Overflows(r))
                SetError(24);
            v = r;
        } else if (m_tok.Kind == Tok::Minus) {
            Advance();
            const double r = v - Term();
            if (Overflows(r))
                SetError(24);
            v = r;
        } else {
            break;
        }
    }
    const Tok k = m_tok.Kind;
    switch (level) {
    case Level::Top:
        if (k == Tok::Semicolon || k == Tok::Pattern)
            return v;
        break;
    case Level::Paren:
        if (k == Tok::RParen)
            return v;
        break;
    case Level::Argument:
        // The wider set of ends lets Primary name the missing ")" itself: "SIN(1;" gives error 31,
        // while "(1;" falls through to error 32.
        if (k == Tok::RParen || k == Tok::Semicolon || k == Tok::Pattern)
            return v;
        break;
    }
    if (k == Tok::RParen)
        SetError(22);
    if (k == Tok::TooLong)
        SetError(36);
    if (k == Tok::EotMark)
        SetError(21);
    SetError(32);
}

double TQ7CCalc::Term()
{
    double v = Power();
    for (;;) {
        if (m_tok.Kind == Tok::Star) {
            Advance();
            const double r = v * Power();
            if (Overflows(r))
                SetError(24);
            v = r;
        } else if (m_tok.Kind == Tok::Slash) {
            Advance();
            const double divisor = Power();
            if (divisor == 0)
                SetError(24);
            const double r = v / divisor;
            if (Overflows(r))
                SetError(24);
            v = r;
        } else {
            return v;
        }
    }
}

// Takes at most one exponent: 2^3^2 stops at the second "^" with error 32, while 2^(3^2) gives
// 512. The base must be above 0, so 0^2 and (-2)^2 are refused too.
double TQ7CCalc::Power()
{
    const double base = Primary();
    if (m_tok.Kind != Tok::Caret)
        return base;
    Advance();
    const double exponent = Primary();
    if (!(base > 0))
        SetError(20);
    // pow keeps exact cases exact (2^3 is 8, not 7.999...).
    const double r = std::pow(base, exponent);
    if (Overflows(r))
        SetError(24);
    return r;
}

double TQ7CCalc::Primary()
{
    switch (m_tok.Kind) {
    case Tok::Number: {
        const double v = m_tok.Number;
        Advance();
        return v;
    }
    case Tok::Variable: {
        const double v = m_idents[size_t(m_tok.Ident - 1)].Value;
        Advance();
        return v;
    }
    case Tok::LParen: {
        Advance();
        ++m_depth;
        const double v = Expression(Level::Paren);
        --m_depth;
        // Expression at the Paren level returns only with ")" current, so it is stepped over
        // without a check.
        Advance();
        return v;
    }
    case Tok::Function: {
        const int code = int(m_idents[size_t(m_tok.Ident - 1)].Value);
        Advance();
        if (m_tok.Kind != Tok::LParen)
            SetError(29);
        Advance();
        ++m_depth;
        const double argument = Expression(Level::Argument);
        if (m_tok.Kind != Tok::RParen)
            SetError(31);
        --m_depth;
        Advance();
        return CallFunction(code, argument);
    }
    // A missing operand before ";" counts as 0: "X = ;" sets 0 and "2+;" gives 2. The ";" is not
    // consumed, because Statement still needs it to end on.
    case Tok::Semicolon:
        return 0;
    case Tok::TooLong:
        SetError(36);
    default:
        SetError(32);
    }
}

double TQ7CCalc::CallFunction(int code, double x)
{
    switch (code) {
    case 1: return std::sin(x);
    case 2: return std::cos(x);
    case 3: {
        const double c = std::cos(x);
        if (c == 0)
            SetError(25);
        const double r = std::sin(x) / c;
        if (Overflows(r))
            SetError(25);
        return r;
    }
    case 4:
        if (x <= 0)
            SetError(26);
        return std::log(x);
    case 5:
        // Checked before the call: the limit is about 709.73, so EXP(709) is computed and EXP(710)
        // stops with an overflow.
        if (x > std::log(OverflowLimit))
            SetError(24);
        return std::exp(x);
    case 6:
        if (x < 0)
            SetError(27);
        return std::sqrt(x);
    // Cuts towards zero, so INT(-2.7) is -2, not -3.
    case 7: return std::trunc(x);
    default: SetError(23);
    }
}

// One instance serves all callers and takes no lock. Its error fields, LastValue and variables
// belong to the latest run, so they must be read before the next Calculate.
TQ7CCalc& Calculator()
{
    static TQ7CCalc calculator;
    return calculator;
}
