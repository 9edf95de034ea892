// Built-in functions of formulas: mathematics, dates, texts, FORMAT, document access through
// the callbacks (GET, SET, SUM, GETVAL, SETPARAM, RUNDLL, BROWSE, SETTABLESIZE) and messages.
#include "test_eval_fixture.h"

#include "V5Errors.h"
#include "V5Utils.h"
#include "q7/datetime.h"
#include "q7/exception.h"
#include "q7/prompts.h"

#include <cmath>

using namespace evaltest;
using v5::Variant;

namespace {

// Evaluates short formula texts through the fixture and compares the result, or the error, with an
// expected value. Tests that need document data first register columns with table and single
// values with scalar, then look at what the formula did through reads, the recorded read requests,
// and rowsOf, the rows as they stand afterwards. Since reads keeps growing, a test clears it right
// before the formula it examines. Two kinds of failure are kept apart: evaluator errors, checked
// by errorNumber or evalError, and q7 exceptions that leave the evaluator unchanged, checked with
// EXPECT_THROW.
class EvalFuncs : public EvalDoc {};

Variant date(int y, int m, int d)
{
    return Variant::fromDate(q7::encodeDate(y, m, d));
}

TEST_F(EvalFuncs, Mathematics)
{
    // Semicolons separate arguments because the comma is the decimal separator, so INT(-2,7) has
    // one argument. ROUND(2,675; 2) gives 2.68 although the nearest double lies just below 2.675.
    // A negative digit count rounds left of the decimal separator: with -2, 1234,5 becomes 1200.
    expectValues({
        {"SIN(0)", D(0)},
        {"COS(0)", D(1)},
        {"TG(0)", D(0)},
        {"TG(1)", D(std::sin(1.0) / std::cos(1.0))},
        {"LN(1)", D(0)},
        {"EXP(0)", D(1)},
        {"SQRT(16)", D(4)},
        {"SQRT(0)", D(0)},
        {"INT(-2,7)", D(-2)},            // cut towards zero
        {"INT(2,7)", D(2)},
        {"FRAC(2,25)", D(0.25)},
        {"FRAC(-2,25)", D(-0.25)},
        {"ABS(-3)", D(3)},
        {"SGN(-0,5)", I(-1)},
        {"SGN(0)", I(0)},
        {"SGN(7)", I(1)},
        {"ROUND(2,675; 2)", D(2.68)},    // halves away from zero, on the decimal value
        {"ROUND(-2,5; 0)", D(-3)},
        {"ROUND(1234,5; -2)", D(1200)},
        {"MAX(3; 5)", I(5)},
        {"MAX(5; 3)", I(5)},
        {"MIN('b'; 'a')", S(QStringLiteral("a"))},
        {"MAX(2; 2,5)", D(2.5)},
    });
    // The numbers tell causes apart: 26 is a logarithm of zero or less, 27 the root of a negative
    // number, and 46 an argument of an unusable type, here a text that is no number and an array.
    EXPECT_EQ(errorNumber(QStringLiteral("LN(-1)")), 26);
    EXPECT_EQ(errorNumber(QStringLiteral("SQRT(-0,01)")), 27);
    EXPECT_EQ(errorNumber(QStringLiteral("SIN('x')")), 46);
    EXPECT_EQ(errorNumber(QStringLiteral("MAX([1]; 2)")), 46);
}

TEST_F(EvalFuncs, DatesAndTimes)
{
    // ENDMONTHDAY depends on the leap year: February ends on the 29th in 2024 and on the 28th in
    // 2023. Subtracting two dates gives a plain number of days, 29 from 1 February to 1 March
    // 2024.
    expectValues({
        {"ENCODEDATE(2024; 2; 15)", date(2024, 2, 15)},
        {"ENCODETIME(12; 30; 0; 0)", Variant::fromDate(q7::encodeTime(12, 30, 0, 0))},
        {"YEAR(ENCODEDATE(2024; 2; 15))", Variant::fromWord(2024)},
        {"MONTH(ENCODEDATE(2024; 2; 15))", Variant::fromWord(2)},
        {"ENDMONTHDAY(ENCODEDATE(2024; 2; 15))", date(2024, 2, 29)},
        {"ENDMONTHDAY(ENCODEDATE(2023; 12; 3))", date(2023, 12, 31)},
        {"ENDMONTHDAY(ENCODEDATE(2023; 2; 1))", date(2023, 2, 28)},
        {"DATETOSTR(ENCODEDATE(2024; 2; 5))", S(QStringLiteral("2024-02-05"))},
        {"FORMATDATETIME('dd.mm.yyyy'; ENCODEDATE(2024; 2; 15))", S(QStringLiteral("15.02.2024"))},
        {"FORMATDATETIME('d mmmm yyyy'; ENCODEDATE(2024; 3; 1))", S(QStringLiteral("1 marzec 2024"))},
        {"ENCODEDATE(2024; 1; 31) + 1", date(2024, 2, 1)},   // a date moved by days stays a date
        {"ENCODEDATE(2024; 3; 1) - ENCODEDATE(2024; 2; 1)", D(29)},
    });
    // The date format follows the evaluator's settings.
    q7::FormatSettings f = ev.FormatSettings();
    // The slash in the pattern stands for dateSeparator, so with a point as separator 5 February
    // 2024 prints as 05.02.2024, without slashes.
    f.shortDateFormat = QStringLiteral("dd/mm/yyyy");
    f.dateSeparator = u'.';
    // The settings were changed in a copy, so they take effect only once they are handed back
    // here.
    ev.SetFormatSettings(f);
    EXPECT_EQ(eval(QStringLiteral("DATETOSTR(ENCODEDATE(2024; 2; 5))")), S(QStringLiteral("05.02.2024")));

    // An impossible date or time passes the platform's conversion error out.
    EXPECT_THROW(eval(QStringLiteral("ENCODEDATE(2023; 2; 29)")), q7::EConvertError);
    EXPECT_THROW(eval(QStringLiteral("ENCODETIME(25; 0; 0; 0)")), q7::EConvertError);
    // A text that is no date is an error, not today's date.
    EXPECT_EQ(errorNumber(QStringLiteral("YEAR('jutro')")), 46);
}

TEST_F(EvalFuncs, DateTimeAndNowTakeNoArgumentList)
{
    // Today is read before and after the formulas because midnight may pass in between; DATE then
    // has to equal one of the two.
    const double before = q7::today();
    const Variant today = eval(QStringLiteral("DATE"));
    const Variant time = eval(QStringLiteral("TIME"));
    const Variant now = eval(QStringLiteral("NOW"));
    const double after = q7::today();
    ASSERT_EQ(today.varType(), v5::varDate);
    EXPECT_TRUE(today.toDouble() == before || today.toDouble() == after);
    ASSERT_EQ(time.varType(), v5::varDate);
    // A time alone is a fraction of a day, so it starts at 0 and stays below 1.
    EXPECT_GE(time.toDouble(), 0);
    EXPECT_LT(time.toDouble(), 1);
    ASSERT_EQ(now.varType(), v5::varDate);
    // NOW carries the time of day on top of the date, so the start of the day serves as a lower
    // bound and not as an equal value.
    EXPECT_GE(now.toDouble(), before);
    EXPECT_EQ(eval(QStringLiteral("ROW"), 7), I(7));
    // The name is complete without brackets, which makes the opening bracket the unexpected symbol
    // of error 32.
    EXPECT_EQ(errorNumber(QStringLiteral("NOW()")), 32);
}

TEST_F(EvalFuncs, Texts)
{
    // COPY with start and count both 0 gives the whole text, and a start past the end gives an
    // empty one. PAD and LEFTPAD also shorten: both keep the first characters of a text that is
    // too long. PADCH and CHGCHARS use only the first character of the fill text, so '0x' fills
    // with 0. STRTOINT answers 0 for a text that is no whole number. MODINTSTR takes start, length
    // and step, and keeps leading zeros: 0099 plus 1 is 0100.
    expectValues({
        {"TRIM('  ab c \t')", S(QStringLiteral("ab c"))},
        {"COPY('abcdef'; 0; 0)", S(QStringLiteral("abcdef"))},
        {"COPY('abcdef'; 3; 2)", S(QStringLiteral("cd"))},
        {"COPY('abcdef'; 5; 10)", S(QStringLiteral("ef"))},
        {"COPY('abc'; 9; 1)", S(QString())},
        {"DELCHARS('a-b.c-'; '-.')", S(QStringLiteral("abc"))},
        {"PAD('abc'; 5)", S(QStringLiteral("abc  "))},
        {"LEFTPAD('abc'; 5)", S(QStringLiteral("  abc"))},
        {"PAD('abcdef'; 3)", S(QStringLiteral("abc"))},
        {"LEFTPAD('abcdef'; 3)", S(QStringLiteral("abc"))},
        {"PADCH('7'; 3; '0x')", S(QStringLiteral("700"))},
        {"LEFTPADCH('7'; 3; '0')", S(QStringLiteral("007"))},
        {"CHGCHARS('a.b.c'; '.'; ',;')", S(QStringLiteral("a,b,c"))},
        {"STRTOINT('12')", I(12)},
        {"STRTOINT(' -7')", I(-7)},
        {"STRTOINT('1,5')", I(0)},
        {"STRTOINT('x')", I(0)},
        {"PREVNAME(1)", S(QString())},
        {"MODINTSTR('FV/0099/2024'; 4; 4; 1)", S(QStringLiteral("FV/0100/2024"))},
        {"MODINTSTR('N9'; 2; 1; 1)", S(QStringLiteral("N10"))},       // a longer number widens the text
        {"MODINTSTR('A-05'; 3; 2; -5)", S(QStringLiteral("A-00"))},
        {"FORMATFLOAT('#0.00'; 3,14159)", S(QStringLiteral("3,14"))},
        {"FORMATFLOAT('#,##0.00'; 1234,5)", S(QString::fromUtf16(u"1\u00A0234,50"))},
    });
    // An empty character argument is a range error that passes out as it is.
    for (const char* e : {"PADCH('7'; 3; '')", "LEFTPADCH('7'; 3; '')", "CHGCHARS('a'; ''; 'b')",
                          "CHGCHARS('a'; 'a'; '')"}) {
        SCOPED_TRACE(e);
        EXPECT_THROW(eval(QString::fromLatin1(e)), q7::ERangeError);
    }
    // 5 - 6 would be -1, which is refused; the A-05 case above ends at exactly 0 and is still
    // accepted.
    EXPECT_EQ(errorNumber(QStringLiteral("MODINTSTR('A-5'; 3; 1; -6)")), 50);
    EXPECT_THROW(eval(QStringLiteral("MODINTSTR('AB'; 1; 2; 1)")), q7::EConvertError);
}

TEST_F(EvalFuncs, FormatTakesNumbersTextsAndWholeColumns)
{
    table(QStringLiteral("KOL"), {S(QStringLiteral("a")), S(QStringLiteral("b"))});
    table(QStringLiteral("ILE"), {I(4), I(5), I(6)});
    // Row 0 makes KOL and ILE stand for their whole columns; for a higher row the same name gives
    // a single cell. A column holds its first row in element 0, while an array literal leaves
    // element 0 unassigned and starts at 1, so FORMAT has to begin at a different element for
    // each. A date under %d prints its day number, where 30 December 1899 is 0 and 1 January 1900
    // therefore 2.
    expectValues({
        {"FORMAT('%d/%d'; [1; 2])", S(QStringLiteral("1/2"))},
        {"FORMAT('%d'; 42)", S(QStringLiteral("42"))},
        {"FORMAT('%.2f'; 1,5)", S(QStringLiteral("1,50"))},   // the settings' decimal comma
        {"FORMAT('%s'; 'abc')", S(QStringLiteral("abc"))},
        {"FORMAT('%s=%d'; ['x'; 3])", S(QStringLiteral("x=3"))},
        {"FORMAT('%d'; YEAR(ENCODEDATE(2024; 1; 1)))", S(QStringLiteral("2024"))},
        {"FORMAT('%d'; ENCODEDATE(1900; 1; 1))", S(QStringLiteral("2"))},
        {"FORMAT('%s-%s'; KOL)", S(QStringLiteral("a-b"))},    // every row, the first included
        {"FORMAT('%d+%d+%d'; ILE)", S(QStringLiteral("4+5+6"))},
        {"FORMAT('%5.1f|'; 2,0)", S(QStringLiteral("  2,0|"))},
    }, 0);
    EXPECT_EQ(eval(QStringLiteral("FORMAT('%d'; ROW)"), 7), S(QStringLiteral("7")));
    // The message gives the position of the value FORMAT cannot use: the 1 is accepted, so TRUE is
    // number 2.
    EXPECT_EQ(evalError(QStringLiteral("FORMAT('%d %d'; [1; TRUE])")),
              QStringLiteral("Błąd (48): wartość parametru nr 2 bez obsługi w funkcji Format\r\nPole: POLE; Indeks: 0"));
    EXPECT_EQ(errorNumber(QStringLiteral("FORMAT('%d'; GETVAL('x'))")), 48);   // null
    EXPECT_EQ(errorNumber(QStringLiteral("FORMAT('%d'; [[1]; 2])")), 48);       // nested array
    // The pattern's own failures pass out as they are.
    EXPECT_THROW(eval(QStringLiteral("FORMAT('%d'; 'x')")), q7::EConvertError);
    EXPECT_THROW(eval(QStringLiteral("FORMAT('%d %d'; 5)")), q7::EConvertError);
}

TEST_F(EvalFuncs, GetAndSumReadTheDocument)
{
    table(QStringLiteral("CENA"), {I(10), I(20), I(30)});
    table(QStringLiteral("KWOTA"), {C("1.25"), C("2.5")});
    scalar(QStringLiteral("X"), I(5));
    // Field names are found in either letter case, and the fourth argument of GETEX does not
    // change the value read.
    expectValues({
        {"GET(''; 'CENA'; 2)", I(20)},
        {"GET(''; 'cena'; 3) + 1", I(31)},
        {"GETEX(''; 'CENA'; 1; 'unused')", I(10)},
        {"SUM('CENA')", I(60)},
        {"SUM('KWOTA')", C("3.75")},
    });
    reads.clear();
    // The request is recorded even though it finds nothing, which lets the checks below confirm
    // that form, name and row arrive in the right places.
    EXPECT_EQ(errorNumber(QStringLiteral("GET('inny'; 'POLE'; 4)")), 43);
    ASSERT_EQ(reads.size(), 1);
    EXPECT_EQ(reads[0].form, QStringLiteral("inny"));
    EXPECT_EQ(reads[0].name, QStringLiteral("POLE"));
    EXPECT_EQ(reads[0].index, 4);
    EXPECT_EQ(errorNumber(QStringLiteral("SUM('X')")), 46);   // a scalar is no column
}

TEST_F(EvalFuncs, SetStoresAndReadsWithoutComputing)
{
    table(QStringLiteral("X"), {I(0), I(0)});
    scalar(QStringLiteral("Y"), I(9));
    scalar(QStringLiteral("NAZWA"), S(QStringLiteral("Z")));
    scalar(QStringLiteral("Z"), I(0));

    // SET is itself an expression with the value 0, so it can stand inside a larger formula, as in
    // the sum below.
    EXPECT_EQ(eval(QStringLiteral("SET('X'; 1; 5)")), Variant::fromByte(0));
    EXPECT_EQ(rowsOf(QStringLiteral("X")), (QList<Variant>{I(5), I(0)}));

    reads.clear();
    // Y is read twice, once for the value to store (9 + 1 = 10) and once after SET has ended. The
    // raw flag must be on for the first read only.
    eval(QStringLiteral("SET('X'; 2; Y + 1) + Y"));
    EXPECT_EQ(rowsOf(QStringLiteral("X")), (QList<Variant>{I(5), I(10)}));
    ASSERT_EQ(reads.size(), 2);
    EXPECT_TRUE(reads[0].raw);    // inside SET
    EXPECT_FALSE(reads[1].raw);   // after it

    // Without apostrophes the current value of NAZWA names the field to store into.
    eval(QStringLiteral("SET(NAZWA; 1; 3)"));
    EXPECT_EQ(rowsOf(QStringLiteral("Z")), (QList<Variant>{I(3)}));

    // A failure inside SET does not leave later reads without their formulas.
    EXPECT_EQ(errorNumber(QStringLiteral("SET('X'; 1; 1/0)")), 45);
    reads.clear();
    eval(QStringLiteral("Y"));
    ASSERT_EQ(reads.size(), 1);
    EXPECT_FALSE(reads[0].raw);
}

TEST_F(EvalFuncs, CallbacksThatAreNotSetDoNothing)
{
    // A new evaluator with no handlers assigned; each function must then fall back to a fixed
    // answer instead of failing.
    v5::TEval bare;
    Variant r;
    bare.Evaluate(QStringLiteral("F"), QStringLiteral("GETVAL('a')"), r, 0);
    EXPECT_TRUE(r.isNull());
    for (const char* e : {"RUNDLL('lib'; 'proc')", "RUNDLL2('lib'; 'proc')", "BROWSE('a'; 'b'; 'c')"}) {
        bare.Evaluate(QStringLiteral("F"), QString::fromLatin1(e), r, 0);
        EXPECT_EQ(r, B(false)) << e;
    }
    bare.Evaluate(QStringLiteral("F"), QStringLiteral("SETPARAM('a'; 1)"), r, 0);
    EXPECT_TRUE(r.isNull());
    // The answer is true even with no handler to resize anything, so true does not prove that a
    // table was resized.
    bare.Evaluate(QStringLiteral("F"), QStringLiteral("SETTABLESIZE('T'; 3)"), r, 0);
    EXPECT_EQ(r, B(true));
    bare.Evaluate(QStringLiteral("F"), QStringLiteral("SET('X'; 1; 2)"), r, 0);
    EXPECT_EQ(r, Variant::fromByte(0));
}

TEST_F(EvalFuncs, CallbacksReceiveTheirArguments)
{
    // One list collects the calls of all handlers, so the final comparison checks their order as
    // well as their arguments. The handlers hold a reference to it and must not run after this
    // test ends.
    QStringList calls;
    ev.OnGetVal = [&](const QString& n, Variant& v) { calls << "getval " + n; v = I(11); };
    ev.OnSetParam = [&](const QString& n, const Variant& v) { calls << "param " + n + "=" + v.toString(); };
    ev.OnRunDll = [&](const QString& l, const QString& p) { calls << "dll " + l + " " + p; return true; };
    // Returns false, unlike the handler for RUNDLL, to show that the formula's result is the
    // handler's own answer.
    ev.OnRunDll2 = [&](const QString& l, const QString& p) { calls << "dll2 " + l + " " + p; return false; };
    ev.OnBrowse = [&](const QString& a, const QString& b, const QString& c) {
        calls << "browse " + a + " " + b + " " + c;
        return true;
    };
    ev.OnSetTableSize = [&](const QString& t, int n) { calls << "size " + t + " " + QString::number(n); };

    EXPECT_EQ(eval(QStringLiteral("GETVAL('Firma')")), I(11));
    EXPECT_TRUE(eval(QStringLiteral("SETPARAM('p'; 2)")).isNull());
    EXPECT_EQ(eval(QStringLiteral("RUNDLL('Lib.so'; 'Proc')")), B(true));
    EXPECT_EQ(eval(QStringLiteral("RUNDLL2('Lib.so'; 'proc')")), B(false));
    EXPECT_EQ(eval(QStringLiteral("BROWSE('a'; 'b'; 'c')")), B(true));
    EXPECT_EQ(eval(QStringLiteral("SETTABLESIZE('Pozycje'; 4)")), B(true));
    // The procedure name and the last argument of BROWSE arrive in upper case; the library name
    // and the other arguments keep their letters.
    EXPECT_EQ(calls, (QStringList{"getval Firma", "param p=2", "dll Lib.so PROC", "dll2 Lib.so PROC",
                                  "browse a b C", "size Pozycje 4"}));
}

TEST_F(EvalFuncs, MessagesShowByKind)
{
    q7::ScriptedPromptsGuard prompts;
    // Kind 2 shows no box, 1 shows a warning and 3 an error. The result is 0 in each case, so only
    // the recorded boxes tell them apart.
    EXPECT_EQ(eval(QStringLiteral("MSG(2; 'x')")), I(0));
    EXPECT_TRUE(prompts->boxes.isEmpty());
    EXPECT_EQ(eval(QStringLiteral("MSG(1; 'Uwaga')")), I(0));
    EXPECT_EQ(eval(QStringLiteral("MSG(3; 'Źle')")), I(0));
    ASSERT_EQ(prompts->boxes.size(), 2);
    EXPECT_EQ(prompts->boxes[0].text, QStringLiteral("Uwaga"));
    EXPECT_EQ(prompts->boxes[0].caption, QStringLiteral("Ostrzeżenie"));
    EXPECT_EQ(prompts->boxes[1].caption, QStringLiteral("Błąd"));
}

TEST_F(EvalFuncs, BrowseValuesOfTheProgramsForms)
{
    // GETBRVALUE depends on this switch; without it the name counts as an unknown function, error
    // 23.
    ev.SetBrowseValues(true);
    table(QStringLiteral("$BRNAMES"), {S(QStringLiteral("alfa")), S(QStringLiteral("beta"))});
    table(QStringLiteral("$BRVALUES"), {I(100), I(200)});
    // The name is matched without its outer blanks and regardless of case. The row where it is
    // found in $BRNAMES selects the row of $BRVALUES: beta is in row 2, so the value is 200.
    EXPECT_EQ(eval(QStringLiteral("GETBRVALUE(' BETA ')")), I(200));
    EXPECT_EQ(evalError(QStringLiteral("GETBRVALUE('gamma')")),
              QStringLiteral("Błąd (43): nieokreślona wartość funkcji GETBRVALUE\r\nPole: POLE; Indeks: 0"));
}

TEST_F(EvalFuncs, Split2StoresBothParts)
{
    scalar(QStringLiteral("A"), S(QString()));
    table(QStringLiteral("B"), {S(QString()), S(QString())});
    // A metre is wide enough for two words.
    eval(QStringLiteral("SPLIT2('A'; 1; 'B'; 2; 'jeden dwa'; 10000; 'DejaVu Sans'; 10; 0; 0; 0; 0)"));
    EXPECT_EQ(rowsOf(QStringLiteral("A")), (QList<Variant>{S(QStringLiteral("jeden dwa"))}));
    // The second part goes to row 2 of B, element 1 here, and is empty when the whole text fits.
    EXPECT_EQ(rowsOf(QStringLiteral("B"))[1], S(QString()));

    // A narrow width splits at a blank; both parts together are the text.
    QString first, rest;
    // Where the text breaks depends on the font's measurements, so the expected parts come from
    // SplitAtWidth with the same width, font and flags instead of being written out.
    v5::SplitAtWidth(QStringLiteral("jeden dwa trzy"), 60, QStringLiteral("DejaVu Sans"), 10, true, false, false,
                     false, first, rest);
    // If the text fitted in this width, the comparison below would not exercise a split at all.
    ASSERT_FALSE(rest.isEmpty());
    EXPECT_EQ(eval(QStringLiteral("SPLIT2('A'; 1; 'B'; 2; 'jeden dwa trzy'; 60; 'DejaVu Sans'; 10; 1; 0; 0; 0)")),
              B(true));
    EXPECT_EQ(rowsOf(QStringLiteral("A"))[0], S(first));
    EXPECT_EQ(rowsOf(QStringLiteral("B"))[1], S(rest));
    // The blank at the break must stay in one of the parts, or the joined text would come out
    // shorter.
    EXPECT_EQ(first + rest, QStringLiteral("jeden dwa trzy"));
}

}
