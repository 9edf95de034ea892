// The formula language: numbers, strings, operators and their precedence, comparisons,
// variables and table rows, lazy IF, comments and line breaks, and every numbered error.
#include "test_eval_fixture.h"

#include "q7/exception.h"

using namespace evaltest;
using v5::Variant;

namespace {

class EvalGrammar : public EvalDoc {};

TEST_F(EvalGrammar, PrecedenceAndAssociativity)
{
    expectValues({
        {"2+3*4", I(14)},
        {"2*3+4*5", I(26)},
        {"(2+3)*4", I(20)},
        {"10-4-3", I(3)},            // left to right
        {"100/10/5", D(2)},
        {"7/2", D(3.5)},             // "/" always divides as reals
        {"6/3", D(2)},
        {"2^3", D(8)},               // exact, not 7.999...
        {"INT(2^3)", D(8)},
        {"5^2", D(25)},
        {"2^0,5*2^0,5", D(std::pow(2, 0.5) * std::pow(2, 0.5))},
        {"2*3^2", D(18)},            // power binds tighter than product
        {"-2^2", D(-4)},             // the sign applies to the first term
        {"1+1=2", B(true)},          // one level: (1+1)=2
        {"1=1+1", I(0)},             // (1=1)+1: true counts as -1
        {"3<>4", B(true)},
        {"3<=3", B(true)},
        {"4>=5", B(false)},
        {"2<1", B(false)},
        {"2>1", B(true)},
    });
}

TEST_F(EvalGrammar, UnaryOperatorsOpenAnExpressionOnly)
{
    scalar(QStringLiteral("A"), B(false));
    scalar(QStringLiteral("BB"), B(false));
    scalar(QStringLiteral("T"), B(true));
    expectValues({
        {"+5", I(5)},
        {"-(2+3)", I(-5)},
        {"2 * (-3)", I(-6)},
        {"NOT TRUE", B(false)},
        {"NOT 0", I(-1)},
        {"-'3'", D(-3)},
        {"NOT A AND BB", B(true)},    // NOT (A AND BB)
        {"NOT T OR T", B(true)},      // (NOT T) OR T
        {"A AND (NOT BB)", B(false)},
        {"T XOR T", B(false)},
        {"T OR A", B(true)},
        {"6 AND 3", I(2)},            // integers: bitwise
        {"6 OR 3", I(7)},
        {"6 XOR 3", I(5)},
    });
    for (const char* bad : {"2 * -3", "1 + -2", "A AND NOT BB", "2^3^2"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(errorNumber(QString::fromLatin1(bad)), 32);
    }
}

TEST_F(EvalGrammar, StringsAndComparisons)
{
    expectValues({
        {"'ab''c'", S(QStringLiteral("ab'c"))},
        {"'a'+'b'", S(QStringLiteral("ab"))},
        {"'Mała' + 'Łąka'", S(QStringLiteral("MałaŁąka"))},   // no upper-casing inside strings
        {"'5'+1", D(6)},
        {"5 = '5'", B(true)},
        {"0 = ''", B(true)},                 // the empty text counts as 0 beside a number
        {"'2,5' = 2,5", B(true)},
        {"'abc' = 'abc'", B(true)},
        {"'a' <> 'A'", B(true)},             // texts compare with their letter case
        {"'abc' < 'abd'", B(true)},
        {"''", S(QString())},
        {"CRLF", S(QStringLiteral("\r\n"))},
        {"'a'+CRLF", S(QStringLiteral("a\r\n"))},
    });
    EXPECT_EQ(errorNumber(QStringLiteral("5 > '-5'")), 46);   // "0-5" is no number
    EXPECT_EQ(errorNumber(QStringLiteral("'x'+1")), 46);
    EXPECT_EQ(errorNumber(QStringLiteral("'abc'*2")), 32);    // "*" may not follow a text
    EXPECT_EQ(errorNumber(QStringLiteral("'abc'")), 0);
}

TEST_F(EvalGrammar, NumbersFollowTheDecimalSeparatorOfTheSettings)
{
    expectValues({
        {"1,5", D(1.5)},
        {"0,25+1", D(1.25)},
        {"007", I(7)},
        {"2147483647", I(2147483647)},
        {"MAXINT", I(2147483647)},
        {"PI", D(3.14159265358979)},
        {"pi", D(3.14159265358979)},   // names are read in upper case
        {"true", B(true)},
    });
    // A point is no decimal separator here: the number may not be followed by it.
    EXPECT_EQ(errorNumber(QStringLiteral("1.5")), 32);
    EXPECT_EQ(errorNumber(QStringLiteral("12abc")), 32);
    // Too large for a whole number: the conversion error passes out as it is.
    EXPECT_THROW(eval(QStringLiteral("99999999999")), q7::EConvertError);

    q7::FormatSettings point = ev.FormatSettings();
    point.decimalSeparator = u'.';
    ev.SetFormatSettings(point);
    EXPECT_EQ(eval(QStringLiteral("1.5")), D(1.5));
    EXPECT_EQ(errorNumber(QStringLiteral("1,5")), 32);   // the comma may not follow a number
}

TEST_F(EvalGrammar, ArrayLiteralsKeepElementZeroUnassigned)
{
    const Variant a = eval(QStringLiteral("[1; 'b'; 2+1]"));
    ASSERT_TRUE(a.isArray());
    EXPECT_EQ(a.arrayLow(), 0);
    EXPECT_EQ(a.arrayHigh(), 3);
    EXPECT_TRUE(a.arrayItem(0).isEmpty());
    EXPECT_EQ(a.arrayItem(1), I(1));
    EXPECT_EQ(a.arrayItem(2), S(QStringLiteral("b")));
    EXPECT_EQ(a.arrayItem(3), I(3));
    EXPECT_EQ(errorNumber(QStringLiteral("[]")), 32);
}

TEST_F(EvalGrammar, CommentsLineBreaksAndEndOfText)
{
    expectValues({
        {"5 -- a comment", I(5)},
        {"5--3", I(5)},                           // "--" opens a comment
        {"2 -- first\n+ 3", I(5)},
        {"10+\n25", I(35)},                       // the line after a line feed keeps its first character
        {"10+\r\n25", I(35)},
        {"'a\nb'", S(QStringLiteral("a b"))},     // a line break inside a text reads as a blank
        {"5\x1a+ garbage", I(5)},                 // nothing after the end-of-text character is read
    });
}

TEST_F(EvalGrammar, VariableLookupAndRows)
{
    table(QStringLiteral("CENA"), {I(10), I(20), I(30)});
    scalar(QStringLiteral("$RABAT"), I(2));
    scalar(QStringLiteral("łąka"), I(7));

    EXPECT_EQ(eval(QStringLiteral("CENA"), 2), I(20));
    EXPECT_EQ(eval(QStringLiteral("CENA[-1]"), 2), I(10));
    EXPECT_EQ(eval(QStringLiteral("cena[1]"), 2), I(30));
    EXPECT_EQ(eval(QStringLiteral("CENA * $RABAT"), 3), I(60));
    EXPECT_EQ(eval(QStringLiteral("ŁĄKA + 1")), I(8));
    EXPECT_EQ(eval(QStringLiteral("ŁĄka")), I(7));   // Polish letters of either case continue a name

    // Row offsets are rounded half to even and added to the current row.
    reads.clear();
    for (const char* e : {"CENA[0,5]", "CENA[1,5]", "CENA[-1]"})
        eval(QString::fromLatin1(e), 1);
    ASSERT_EQ(reads.size(), 3);
    EXPECT_EQ(reads[0].index, 1);
    EXPECT_EQ(reads[1].index, 3);
    EXPECT_EQ(reads[2].index, 0);   // the row above the first: the data side decides
    EXPECT_FALSE(reads[0].raw);
    EXPECT_TRUE(reads[0].form.isEmpty());

    // Without a row (a scalar formula) a table variable gives the whole column.
    const Variant column = eval(QStringLiteral("CENA"));
    ASSERT_TRUE(column.isArray());
    EXPECT_EQ(column.arrayHigh(), 2);

    // A lower-case Polish letter cannot begin a name; unknown names are error 47.
    EXPECT_EQ(errorNumber(QStringLiteral("łąka")), 32);
    EXPECT_EQ(evalError(QStringLiteral("_X + 1")),
              QStringLiteral("Błąd (47): nieznany identyfikator _X\r\nPole: POLE; Indeks: 0"));
    EXPECT_EQ(evalError(QStringLiteral("nosuch")),
              QStringLiteral("Błąd (47): nieznany identyfikator NOSUCH\r\nPole: POLE; Indeks: 0"));

    // Variables are removed again; constants and functions stay.
    ev.ClearVariables();
    EXPECT_EQ(errorNumber(QStringLiteral("CENA")), 47);
    EXPECT_EQ(eval(QStringLiteral("MAXINT")), I(2147483647));
    EXPECT_NE(ev.FindSymbol(QStringLiteral("sin")), nullptr);
}

TEST_F(EvalGrammar, AddingANamePresentKeepsTheFirstSymbol)
{
    ev.AddVariable(QStringLiteral("PI"), false);   // a constant of that name is kept
    EXPECT_EQ(eval(QStringLiteral("PI")), D(3.14159265358979));
    ev.AddVariable(QStringLiteral("X"), true);
    ev.AddVariable(QStringLiteral("x"), false);
    ASSERT_NE(ev.FindSymbol(QStringLiteral("X")), nullptr);
    EXPECT_EQ(ev.FindSymbol(QStringLiteral("X"))->Kind, v5::TDefSymbol::TableVariable);
}

TEST_F(EvalGrammar, IfComputesOnlyTheChosenBranch)
{
    table(QStringLiteral("T"), {I(1), I(2)});
    expectValues({
        {"IF(1=1; 5; NOSUCHNAME)", I(5)},
        {"IF(1=2; NOSUCHNAME; 5)", I(5)},
        {"IF(1=1; 'a'; (1;2) ? $)", S(QStringLiteral("a"))},   // passed over, never computed
        {"IF(0; [1;2]; 3)", I(3)},
        {"IF(1; 1; IF(0; 2; 3))", I(1)},
        {"IF(0; (1;2); 7)", I(7)},
    });
    // Nothing of the passed-over branch is read from the document.
    reads.clear();
    eval(QStringLiteral("IF(TRUE; 1; T[1] + T[2])"), 1);
    EXPECT_TRUE(reads.isEmpty());
    // A branch that runs past the end of the text, a stray bracket and an open text fail.
    EXPECT_EQ(errorNumber(QStringLiteral("IF(1=2; 5")), 21);
    EXPECT_EQ(errorNumber(QStringLiteral("IF(1=2; 5 ) ; 6)")), 31);
    EXPECT_EQ(errorNumber(QStringLiteral("IF(1=1; 5; 6 ] )")), 31);
    EXPECT_EQ(errorNumber(QStringLiteral("IF(1=2; 'open ; 6)")), 44);
    EXPECT_EQ(errorNumber(QStringLiteral("IF('x'; 1; 2)")), 46);
}

TEST_F(EvalGrammar, FunctionCallSyntax)
{
    EXPECT_EQ(errorNumber(QStringLiteral("DATE()")), 32);
    EXPECT_EQ(errorNumber(QStringLiteral("SUM")), 29);
    EXPECT_EQ(errorNumber(QStringLiteral("SIN 1")), 29);
    EXPECT_EQ(errorNumber(QStringLiteral("SIN(1; 2)")), 31);
    EXPECT_EQ(errorNumber(QStringLiteral("MAX(1)")), 22);
    EXPECT_EQ(errorNumber(QStringLiteral("MAX(1 2; 3)")), 28);
    EXPECT_EQ(errorNumber(QStringLiteral("MAX(1; 2 3)")), 31);
    EXPECT_EQ(errorNumber(QStringLiteral("INVOICECEX('N'; 1; 1)")), 23);
    EXPECT_EQ(errorNumber(QStringLiteral("GETBRVALUE('x')")), 23);
    EXPECT_EQ(eval(QStringLiteral("MAX(1; 2) + MIN(4; 3)")), I(5));
}

struct ErrorCase {
    const char* expr;
    const char* message;   // full message for the field POLE at row 0
};

TEST_F(EvalGrammar, EveryReachableErrorHasItsNumberAndText)
{
    const ErrorCase cases[] = {
        {"0^2", "Błąd (20): ujemna wartość argumentu funkcji"},
        {"(-8)^(1/3)", "Błąd (20): ujemna wartość argumentu funkcji"},
        {"IF(0; (1", "Błąd (21): niespodziewany koniec tekstu"},
        {"(1))", "Błąd (22): nadmiarowy nawias zamykający"},
        {"INVOICECEX", "Błąd (23): nieznana funkcja"},
        {"EXP(710)", "Błąd (24): zbyt duży rezultat operacji matematycznej"},
        {"EXP(709,5)+EXP(709,5)", "Błąd (24): zbyt duży rezultat operacji matematycznej"},
        {"EXP(709,5)*10", "Błąd (24): zbyt duży rezultat operacji matematycznej"},
        {"2147483647*2147483647*2147483647", "Błąd (24): zbyt duży rezultat operacji matematycznej"},
        {"LN(0)", "Błąd (26): argument logarytmu =< 0"},
        {"SQRT(-1)", "Błąd (27): ujemny argument pierwiastka"},
        {"MAX(1 2; 3)", "Błąd (28): spodziewany \";\""},
        {"SIN", "Błąd (29): spodziewany \"(\""},
        {"SIN(1;2)", "Błąd (31): spodziewany \")\"    "},
        {"1 2", "Błąd (32): niespodziewany symbol"},
        {"?", "Błąd (32): niespodziewany symbol"},
        {"GET(''; 'BRAK'; 1)", "Błąd (43): nieokreślona wartość funkcji GET"},
        {"'abc", "Błąd (44): brak zakończenia stałej tekstowej"},
        {"10/0", "Błąd (45): dzielenia przez zero"},
        {"1/(2-2)", "Błąd (45): dzielenia przez zero"},
        {"'a' - 1", "Błąd (46): konwersji typu argumentu obliczeń"},
        {"[1;2] + 1", "Błąd (46): konwersji typu argumentu obliczeń"},
        {"FOO", "Błąd (47): nieznany identyfikator FOO"},
        {"FORMAT('%d'; TRUE)", "Błąd (48): wartość parametru nr 1 bez obsługi w funkcji Format"},
        {"NTOT(1000000000000,0)", "Błąd (49): wartość parametru funkcji N3ToT poza zakresem 0..999"},
        {"MODINTSTR('A-5'; 3; 1; -6)", "Błąd (50): ujemny rezultat funkcji MODINTSTR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expr);
        EXPECT_EQ(evalError(QString::fromUtf8(c.expr), 3),
                  QString::fromUtf8(c.message) + QStringLiteral("\r\nPole: POLE; Indeks: 3"));
    }
}

TEST_F(EvalGrammar, OverflowIsJudgedByTheResult)
{
    // Each operand is finite, so their difference is no overflow.
    EXPECT_EQ(eval(QStringLiteral("EXP(709,5)-EXP(709,5)")), D(0));
    EXPECT_EQ(eval(QStringLiteral("2147483647+1")), Variant::fromInt64(2147483648LL));
}

TEST(EvalErrorTexts, MessagesNoPathRaises)
{
    const struct { int number; const char* text; } cases[] = {
        {21, "niespodziewany koniec tekstu"},
        {25, "nadmiar - tangens 90°"},
        {30, "spodziewany \";\"    "},
        {33, "spodziewany \"+\", \"-\" lub koniec tekstu"},
        {34, "zbyt dużo identyfikatorów"},
        {35, "ujemna podstawa potęgi"},
        {36, "zbyt duża liczba"},
        {37, "spodziewane wyrażenie"},
        {38, "dwie litery \"E\" we wzorcu"},
        {39, "dwie kropki dziesiętne we wzorcu"},
        {40, "kropka lub przecinek w wykładniku"},
        {41, "niepoprawne rozmieszczenie przecinków"},
        {42, "spodziewany \",\" lub koniec tekstu"},
        {19, "nieznany"},
        {51, "nieznany"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(v5::TEval::ErrorMessage(c.number), QString::fromUtf8(c.text)) << c.number;

    const v5::EEvalError e = v5::EEvalError::numbered(43, QStringLiteral("F"), 7, QStringLiteral("SUM"));
    EXPECT_EQ(e.Text(), QStringLiteral("Błąd (43): nieokreślona wartość funkcji SUM"));
    EXPECT_EQ(e.FieldName(), QStringLiteral("F"));
    EXPECT_EQ(e.Index(), 7);
    EXPECT_EQ(e.Number(), 43);
    const v5::EEvalError plain(QStringLiteral("tekst"));
    EXPECT_EQ(plain.message(), QStringLiteral("tekst\r\nPole: ; Indeks: 0"));
    EXPECT_EQ(plain.Number(), 0);
}

TEST_F(EvalGrammar, AFailedFormulaLeavesTheResultAlone)
{
    Variant r = S(QStringLiteral("before"));
    EXPECT_THROW(ev.Evaluate(QStringLiteral("F"), QStringLiteral("1+"), r, 0), v5::EEvalError);
    EXPECT_EQ(r, S(QStringLiteral("before")));
}

TEST_F(EvalGrammar, DeepNestingFailsCleanly)
{
    const QString deep = QString(5000, u'(') + u'1' + QString(5000, u')');
    EXPECT_THROW(eval(deep), v5::EEvalError);
    const QString fine = QString(50, u'(') + u'1' + QString(50, u')');
    EXPECT_EQ(eval(fine), I(1));
}

}
