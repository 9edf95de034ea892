// The measurement-formula calculator: values beside their lines, the numbered errors with
// their exact texts, continuation and comment rules, variables and the identifier table.
#include "Q7CCalc.h"

#include <Q7CConfig.h>

#include <gtest/gtest.h>

#include <QStringList>

namespace {

class FormulaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (qsizetype i = 0; i < TQ7CConfig::Items().size(); ++i)
            config.Values.append(QString());
        previous = FQ7CConfig;
        FQ7CConfig = &config;
        SetMark(QStringLiteral("="));
        calc.DecimalSeparator = u'.';
        calc.ThousandSeparator = u',';
    }
    void TearDown() override { FQ7CConfig = previous; }

    void SetMark(const QString& mark)
    {
        const int i = config.IndexOf(QStringLiteral("Znak Obliczeń"));
        ASSERT_GE(i, 0);
        config.Values[i] = mark;
    }
    int Run(const QStringList& lines)
    {
        source = lines;
        calc.Source = &source;
        calc.Results = &results;
        return calc.Calculate();
    }

    TQ7CConfig config;
    TQ7CConfig* previous = nullptr;
    TQ7CCalc calc;
    QStringList source;
    QStringList results;
};

struct ValueCase {
    const char* text;
    const char* shown;
};

// One-line statements and the value written beside them ("#0.000", halves away from zero).
TEST_F(FormulaTest, WritesTheValueOfEachStatementBesideItsLine)
{
    const ValueCase cases[] = {
        {"=2+3*4;", "14.000"},            // precedence: 3*4 = 12, + 2
        {"=(1+2)*3;", "9.000"},
        {"=-2^2;", "-4.000"},             // the sign applies to the term: -(2^2)
        {"=10/4;", "2.500"},
        {"=1/3;", "0.333"},
        {"=2/3;", "0.667"},
        {"=0.0005;", "0.001"},            // half away from zero
        {"=-0.0005;", "-0.001"},
        {"=2.0004;", "2.000"},
        {"=-0.0001;", "0.000"},           // no negative zero
        {"=2^3;", "8.000"},
        {"=INT(2^3);", "8.000"},          // the power is exact, so INT keeps 8
        {"=5^2;", "25.000"},
        {"=4^0.5;", "2.000"},
        {"=SQRT(4);", "2.000"},
        {"=TG(0);", "0.000"},
        {"=INT(-2.7);", "-2.000"},        // towards zero
        {"=INT(2.7);", "2.000"},
        {"=SIN(0)+COS(0);", "1.000"},
        {"=LN(EXP(2));", "2.000"},
        {"=PI;", "3.142"},
        {"=sqrt(9);", "3.000"},           // letters are read upper-cased
        {"=;", "0.000"},                  // an empty statement is 0
        {"=[poczatek] 2+3; -- koniec", "5.000"},
        {"=2 [x] + [y] 3;", "5.000"},
        {"=2/3 ##.##;", "0.667"},         // a pattern only has to be well formed
        {"=1 #,###.##;", "1.000"},
        {"=1 #,###,.##;", "1.000"},       // a separator just before the point is allowed
        {"=1 #,###E;", "1.000"},          // the E stands for the point
        {"=EXP(700)/EXP(700);", "1.000"},  // large operands, ordinary result
        {"=EXP(709.4)-EXP(709.4);", "0.000"},
        {"=EXP(709.5)-EXP(709.5);", "0.000"},  // 1.36e308 each: below the limit, so no overflow
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Run({QString::fromUtf8(c.text)}), 0);
        ASSERT_EQ(results.size(), 1);
        EXPECT_EQ(results.at(0), QString::fromLatin1(c.shown));
    }
}

struct ErrorCase {
    QString text;
    int code;
};

TEST_F(FormulaTest, RaisesTheNumberedErrorAndMarksItsLine)
{
    const ErrorCase cases[] = {
        {QStringLiteral("=x=1/0;"), 24},
        {QStringLiteral("=2^3^2;"), 32},
        {QStringLiteral("=(-2)^2;"), 20},
        {QStringLiteral("=0^2;"), 20},
        {QStringLiteral("=LN(0);"), 26},
        {QStringLiteral("=LN(-1);"), 26},
        {QStringLiteral("=SQRT(-1);"), 27},
        {QStringLiteral("=2+3"), 32},                     // the last statement lacks ";"
        {QStringLiteral("=--5;"), 32},                    // "--" comments out the statement and its ";"
        {QStringLiteral("=[2+3;]"), 32},                  // so does a bracket comment
        {QStringLiteral("=2+3);"), 22},
        {QStringLiteral("=(2+3;"), 32},
        {QStringLiteral("=SQRT 4;"), 29},
        {QStringLiteral("=SQRT(4;"), 31},
        {QStringLiteral("=abc+1;"), 30},                  // a new name must be assigned
        {QStringLiteral("=1+abc;"), 32},                  // and is unknown inside an expression
        {QStringLiteral("=123456789012345678901;"), 36},  // 21 characters
        {QStringLiteral("=1+123456789012345678901;"), 36},
        {QStringLiteral("=2a;"), 32},
        {QStringLiteral("=2,5;"), 32},                    // "," is no separator here
        {QStringLiteral("=2 @ 3;"), 32},
        {QStringLiteral("=2 ##.## 3;"), 33},
        {QStringLiteral("=1 #E#E;"), 38},
        {QStringLiteral("=1 #.#.#;"), 39},
        {QStringLiteral("=1 #E.;"), 40},
        {QStringLiteral("=1 #E,;"), 40},
        {QStringLiteral("=1 #,##.##;"), 41},
        {QStringLiteral("=1 #,####;"), 41},
        {QStringLiteral("=2 ") + QChar(26) + QStringLiteral(";"), 21},
        {QStringLiteral("=2") + QChar(26) + QStringLiteral(";"), 32},    // no number may touch it
        {QStringLiteral("=2+") + QChar(26) + QStringLiteral(";"), 32},   // where an operand belongs
        {QStringLiteral("=EXP(709.8)-1;"), 24},           // above ln(1.7e308) = 709.73: EXP itself
        {QStringLiteral("=EXP(709.4)+EXP(709.4);"), 24},  // the sum overflows
        {QStringLiteral("=EXP(709.4)-(0-EXP(709.4));"), 24},
        {QStringLiteral("=EXP(400)*EXP(400);"), 24},
        {QStringLiteral("=10^400;"), 24},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(Run({c.text}), c.code);
        EXPECT_EQ(calc.ErrorCode, c.code);
        EXPECT_EQ(calc.ErrorLine, 0);
        EXPECT_EQ(results.at(0), QStringLiteral("BŁĄD #") + QString::number(c.code));
    }
}

TEST_F(FormulaTest, ErrorOnALaterLineKeepsTheEarlierResults)
{
    EXPECT_EQ(Run({QStringLiteral("=1;"), QStringLiteral("opis"), QStringLiteral(". 2/0;")}), 24);
    EXPECT_EQ(calc.ErrorLine, 2);
    EXPECT_EQ(calc.ErrorPos, 6);   // just after ";" in ". 2/0; ", the token read last
    EXPECT_EQ(results, (QStringList{QStringLiteral("1.000"), QString(), QStringLiteral("BŁĄD #24")}));
}

TEST_F(FormulaTest, StatementCutOffByACommentIsMarkedOnItsOwnLine)
{
    // Line 1 is the calculation line; its only statement lost its ";" to the comment.
    EXPECT_EQ(Run({QStringLiteral("opis"), QStringLiteral("=--5;"), QStringLiteral("tekst")}), 32);
    EXPECT_EQ(calc.ErrorLine, 1);
    EXPECT_EQ(results, (QStringList{QString(), QStringLiteral("BŁĄD #32"), QString()}));
}

TEST_F(FormulaTest, EvaluatesCalculationAndContinuationLinesOnly)
{
    // a = 2; b = 2*3 = 6 and a+b = 8 both land on the last line, the later replacing the first.
    EXPECT_EQ(Run({QStringLiteral("opis"), QStringLiteral("=a=2;"), QStringLiteral("tekst"),
                   QStringLiteral(". b=a*3; a+b;")}),
              0);
    EXPECT_EQ(results, (QStringList{QString(), QStringLiteral("2.000"), QString(), QStringLiteral("8.000")}));
    EXPECT_DOUBLE_EQ(calc.LastValue, 8.0);
}

TEST_F(FormulaTest, ContinuationLineKeepsItsFirstCharacter)
{
    // 10 + 25 = 35 however the continuation is written.
    const QList<QStringList> texts = {
        {QStringLiteral("=10+"), QStringLiteral(".25;")},
        {QStringLiteral("=10+"), QStringLiteral(". 25;")},
        {QStringLiteral("=10+"), QStringLiteral("uwaga"), QStringLiteral("  .25;")},
        {QStringLiteral("=1"), QStringLiteral(".0+25;")},   // the statement goes on: "1 0" is 1 and then 0
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Run(texts.at(i)), 0);
        EXPECT_EQ(results.last(), QStringLiteral("35.000"));
        EXPECT_DOUBLE_EQ(calc.LastValue, 35.0);
    }
    // A number split over two lines is two numbers: "1" then "0+25" is a symbol out of place.
    EXPECT_EQ(Run(texts.at(3)), 32);
}

TEST_F(FormulaTest, VariableKeepsItsUnroundedValue)
{
    // a = 0.3333...; a*3 = 1 exactly, not 0.999 from the written 0.333.
    EXPECT_EQ(Run({QStringLiteral("=a=1/3;"), QStringLiteral(".a*3;")}), 0);
    EXPECT_EQ(results, (QStringList{QStringLiteral("0.333"), QStringLiteral("1.000")}));
    EXPECT_DOUBLE_EQ(calc.LastValue, 1.0);
    // The last value is the written one.
    EXPECT_EQ(Run({QStringLiteral("=2/3;")}), 0);
    EXPECT_DOUBLE_EQ(calc.LastValue, 0.667);
}

TEST_F(FormulaTest, NamesAreKnownByTheirFirstTenCharacters)
{
    EXPECT_EQ(Run({QStringLiteral("=ABCDEFGHIJKL=5; ABCDEFGHIJXY*2;")}), 0);
    EXPECT_EQ(results.at(0), QStringLiteral("10.000"));
    EXPECT_EQ(calc.IdentName(calc.IdentCount()), QStringLiteral("ABCDEFGHIJ"));
    // Polish letters and "_" belong to a name after its first letter.
    EXPECT_EQ(Run({QStringLiteral("=DŁUGOŚĆ_1=3; SZEROKOŚĆ=2; DŁUGOŚĆ_1*SZEROKOŚĆ;")}), 0);
    EXPECT_EQ(results.at(0), QStringLiteral("6.000"));
}

TEST_F(FormulaTest, IdentifierTableHoldsFiftyEntries)
{
    // 8 predefined + 42 variables fill the table; a 43rd variable is the 51st entry.
    QString text = QStringLiteral("=");
    for (int i = 0; i < 42; ++i)
        text += QStringLiteral("V%1=%1; ").arg(i);
    EXPECT_EQ(Run({text}), 0);
    EXPECT_EQ(calc.IdentCount(), 50);
    EXPECT_EQ(Run({text + QStringLiteral("W=1;")}), 34);
    // Each run starts again from the predefined entries.
    EXPECT_EQ(Run({QStringLiteral("=1+V1;")}), 32);
    EXPECT_EQ(calc.IdentCount(), 8);
}

TEST_F(FormulaTest, PiChangedInOneTextIsPiAgainInTheNext)
{
    EXPECT_EQ(Run({QStringLiteral("=PI=3; PI*2;")}), 0);
    EXPECT_EQ(results.at(0), QStringLiteral("6.000"));
    EXPECT_EQ(Run({QStringLiteral("=PI*2;")}), 0);
    EXPECT_EQ(results.at(0), QStringLiteral("6.283"));   // 2 × 3.14159265358979
}

TEST_F(FormulaTest, FindsTheCalculationLineByTheMarkSetting)
{
    // Without any calculation line.
    EXPECT_EQ(Run({QStringLiteral("opis"), QStringLiteral("2+2;")}), -1);
    EXPECT_EQ(results, (QStringList{QStringLiteral("BŁĄD #-1"), QString()}));
    source = {QStringLiteral("opis"), QStringLiteral("  =1;")};
    EXPECT_TRUE(calc.HasCalcLine());
    source = {QStringLiteral("opis")};
    EXPECT_FALSE(calc.HasCalcLine());

    // Another mark character.
    SetMark(QStringLiteral("*obliczenia"));
    EXPECT_EQ(Run({QStringLiteral("=1;"), QStringLiteral("  *2*3;")}), 0);
    EXPECT_EQ(results, (QStringList{QString(), QStringLiteral("6.000")}));

    // An empty setting counts as a blank: the first empty line is the calculation line.
    SetMark(QString());
    EXPECT_EQ(Run({QStringLiteral("opis"), QString(), QStringLiteral(". 2+2;")}), 0);
    EXPECT_EQ(results, (QStringList{QString(), QString(), QStringLiteral("4.000")}));
}

// Whether a text has a calculation line is answered as the calculation finds it: the window
// makes the quantity read-only by the one and calculates by the other. The text's lines are
// those of its edit: none in an empty text, none after a final line break.
TEST_F(FormulaTest, HasCalcLineAgreesWithTheLineTheCalculationFinds)
{
    struct Case {
        const char* mark;
        const char* text;
        bool found;
    };
    const Case cases[] = {
        {"", "Ściana\n\n. 4*2,5;", true},       // an empty setting: the empty line
        {"", "Ściana\r\n   \r\n. 4*2,5;", true},
        {"", "Ściana\n\n", true},
        {"", "Ściana\n 4*2,5;", false},
        {"", "Ściana\n", false},
        {"", "", false},
        {"=", "Ściana\n=4*2,5;", true},
        {"=", "Ściana\n  =4*2,5;\n", true},
        {"=", "Ściana\n\n. 4*2,5;", false},
        {"=", "Ściana = 4*2,5;", false},
        {"=", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("mark \"") + c.mark + "\": " + c.text);
        SetMark(QString::fromUtf8(c.mark));
        calc.DecimalSeparator = u',';
        const QStringList lines = TQ7CCalc::LinesOf(QString::fromUtf8(c.text));
        const int code = Run(lines);
        const bool calculated = !lines.isEmpty() && code != -1;
        EXPECT_EQ(calculated, c.found);
        EXPECT_EQ(calc.HasCalcLine(), calculated);
    }
    EXPECT_EQ(TQ7CCalc::LinesOf(QStringLiteral("a\r\n\r\nb\r\n")), (QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")}));
}

TEST_F(FormulaTest, EmptySourceLeavesTheResultsAlone)
{
    results = {QStringLiteral("stare")};
    source.clear();
    calc.Source = &source;
    calc.Results = &results;
    EXPECT_EQ(calc.Calculate(), 0);
    EXPECT_EQ(results, QStringList{QStringLiteral("stare")});
}

TEST_F(FormulaTest, CommaSeparatorReadsAndWritesNumbersWithAComma)
{
    TQ7CCalc polish;   // the Polish desktop's separators by default
    EXPECT_EQ(polish.DecimalSeparator, QChar(u','));
    QStringList lines{QStringLiteral("=INT(-2,7); 2,5*2;")};
    QStringList out;
    polish.Source = &lines;
    polish.Results = &out;
    EXPECT_EQ(polish.Calculate(), 0);
    EXPECT_EQ(out.at(0), QStringLiteral("5,000"));
    lines = {QStringLiteral("=INT(-2,7);")};
    EXPECT_EQ(polish.Calculate(), 0);
    EXPECT_EQ(out.at(0), QStringLiteral("-2,000"));
    lines = {QStringLiteral("=2.5;")};
    EXPECT_EQ(polish.Calculate(), 32);
}

TEST_F(FormulaTest, ErrorTextsAreWordedExactly)
{
    const struct {
        int number;
        QString text;
    } cases[] = {
        {20, QStringLiteral("Ujemna wartość argumentu funkcji")},
        {25, QStringLiteral("Nadmiar - tangens 90°")},
        {26, QStringLiteral("Argument logarytmu =< 0")},
        {30, QStringLiteral("Spodziewany \";\"    ")},
        {31, QStringLiteral("Spodziewany \")\"    ")},
        {33, QStringLiteral("Spodziewany \"+\", \"-\" lub <Znacznik końca>")},
        {36, QStringLiteral("Zbyt dżuga liczba")},
        {39, QStringLiteral("Dwe separatory dziesiętne we wzorcu")},
        {41, QStringLiteral("Niepoprawne rozmieszczenie separatorów tysięcy")},
        {-1, QStringLiteral("Brak opisu błędu")},
        {42, QStringLiteral("Brak opisu błędu")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TQ7CCalc::GetErrorText(c.number),
                  QStringLiteral("[Obliczenia: błąd #") + QString::number(c.number) + QStringLiteral(" ] ") + c.text);
    }
}

TEST_F(FormulaTest, ProgramHasOneCalculator)
{
    EXPECT_EQ(&Calculator(), &Calculator());
}

}
