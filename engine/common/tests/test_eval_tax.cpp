// Amounts in words (NTOT, CTOT), the progressive tax (PODATEK, PODATEKEX) and the VAT summary
// of an invoice (INVOICE, FAKTURA, INVOICEC, FAKTURAK, INVOICEEX), checked against totals
// worked out by hand.
#include "test_eval_fixture.h"

#include "q7/exception.h"

using namespace evaltest;
using v5::Variant;

namespace {

// Checks amounts in words, a progressive tax and VAT summaries by evaluating formulas and
// comparing them with fixed results. The word tests need no document data, the tax tests start
// from the scale that SetUp registers, and the invoice tests lay out their columns with
// invoiceTable. An invoice formula returns the gross total and also stores columns in the
// document, so both eval and rowsOf are checked. Because these stores overwrite the input, loops
// lay the columns out again for each case. Expected amounts are written with a point, amounts
// inside formulas with a comma.
QList<Variant> money(std::initializer_list<const char*> values)
{
    QList<Variant> out;
    for (const char* v : values)
        out.append(C(v));
    return out;
}

// Takes the literals as they stand, blanks included, because a rate such as " 8 " has to reach the
// formula untrimmed.
QList<Variant> texts(std::initializer_list<const char*> values)
{
    QList<Variant> out;
    for (const char* v : values)
        out.append(S(QString::fromUtf8(v)));
    return out;
}

class EvalWords : public EvalDoc {};

TEST_F(EvalWords, WholeNumbersInWords)
{
    // The arguments are pasted into the formula text. The large ones end in ",0" because a whole
    // number of that size fails to convert before NTOT is reached; with a decimal part it is read
    // as a real number. Zero itself has a word, but 0,99 gives an empty text, and the sign of -3
    // is lost.
    const struct { const char* arg; const char* words; } cases[] = {
        {"0", "zero"},
        {"0,99", ""},                         // the fraction is dropped
        {"-3", "trzy"},
        {"22", "dwadzieścia dwa"},
        {"115", "sto piętnaście"},
        {"1001", "jeden tysiąc jeden"},
        {"5000", "pięć tysięcy"},
        {"112000", "sto dwanaście tysięcy"},  // not "tysiące": 112 ends in 12
        {"22000", "dwadzieścia dwa tysiące"},
        {"2000000", "dwa miliony"},
        {"1000000000", "jeden miliard"},
        {"2000000000,7", "dwa miliardy"},
        {"999999999999,0", "dziewięćset dziewięćdziesiąt dziewięć miliardów dziewięćset dziewięćdziesiąt "
                         "dziewięć milionów dziewięćset dziewięćdziesiąt dziewięć tysięcy dziewięćset "
                         "dziewięćdziesiąt dziewięć"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        EXPECT_EQ(eval(QStringLiteral("NTOT(%1)").arg(QLatin1String(c.arg))), S(QString::fromUtf8(c.words)));
    }
    // No words for 10^12 and more: error 49 with its own text.
    EXPECT_EQ(errorNumber(QStringLiteral("NTOT(1000000000000,0)")), 49);
    // The limit applies to the size of the number, whatever its sign.
    EXPECT_EQ(errorNumber(QStringLiteral("NTOT(-1000000000000,0)")), 49);
}

TEST_F(EvalWords, AmountsWithCurrencyWords)
{
    // The second argument selects how the fraction is written: 1 in words, 2 as hundredths, 3 as
    // thousandths, 4 as ten-thousandths, and 0 not at all. Rounding comes before the split into
    // whole and fraction, so 1,005 in mode 2 becomes 1.01 and prints 01/100. The currency word
    // follows the number: złoty for 1, złote for 2 and 22, złotych for 5, 14 and 112.
    const struct { const char* args; const char* words; } cases[] = {
        {"1; 1", "jeden złoty zero groszy"},
        {"2,01; 1", "dwa złote jeden grosz"},
        {"0,22; 1", "dwadzieścia dwa grosze"},          // no złoty words for a whole part of 0
        {"0; 1", "zero złotych zero groszy"},
        {"22,05; 2", "dwadzieścia dwa złote 05/100"},
        {"0,5; 2", " 50/100"},                          // begins with the blank
        {"1,005; 2", "jeden złoty 01/100"},             // rounded half away from zero first
        {"-14,5; 2", "czternaście złotych 50/100"},
        {"12,345; 3", "dwanaście złotych 345/1000"},
        {"5,5; 4", "pięć złotych 5000/10000"},
        {"112; 0", "sto dwanaście złotych"},
        {"1,99; 0", "jeden złoty"},                     // other modes: the words alone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(eval(QStringLiteral("CTOT(%1)").arg(QLatin1String(c.args))), S(QString::fromUtf8(c.words)));
    }
    EXPECT_EQ(errorNumber(QStringLiteral("CTOT(1000000000000,0; 1)")), 49);
}

class EvalTax : public EvalDoc {
protected:
    // A scale is a tax-free amount and two columns matched by row, upper limits and percentages.
    // The limit 0 in the last row means no upper limit: 18% applies up to 85528 and 32% to
    // everything above.
    void SetUp() override
    {
        scalar(QStringLiteral("TAX_FREE"), C("3000"));
        table(QStringLiteral("TAX_LEVEL"), money({"85528", "0"}));
        table(QStringLiteral("TAX_RATE"), money({"18", "32"}));
    }
};

TEST_F(EvalTax, ProgressiveScale)
{
    const struct { const char* amount; const char* tax; } cases[] = {
        // (85528 - 3000) × 18% = 14855.04; (100000 - 85528) × 32% = 4631.04
        {"100000", "19486.08"},
        // (50000 - 3000) × 18%
        {"50000", "8460"},
        // 0.05 × 18% = 0.009, to whole grosze 0.01
        {"3000,05", "0.01"},
        {"3000", "0"},
        {"2000", "0"},
        // exactly at the limit: the second bracket is empty
        {"85528", "14855.04"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        // PODATEK and TAX are two names for the same calculation, so each case has to give the
        // same tax under both.
        EXPECT_EQ(eval(QStringLiteral("PODATEK(''; %1)").arg(QLatin1String(c.amount))), C(c.tax));
        EXPECT_EQ(eval(QStringLiteral("TAX(''; %1)").arg(QLatin1String(c.amount))), C(c.tax));
    }
}

TEST_F(EvalTax, SuffixedScaleAndOtherForm)
{
    // The suffix is added to all three field names. The scale without suffix is still registered
    // and would give no tax on 1500, which is below its free amount of 3000, so the result 200
    // shows that the suffixed one was used.
    scalar(QStringLiteral("TAX_FREE_B"), C("0"));
    table(QStringLiteral("TAX_LEVEL_B"), money({"1000", "0"}));
    table(QStringLiteral("TAX_RATE_B"), money({"10", "20"}));
    // 1000 × 10% + 500 × 20%
    EXPECT_EQ(eval(QStringLiteral("PODATEKEX(''; '_B'; 1500)")), C("200"));
    EXPECT_EQ(eval(QStringLiteral("TAXEX(''; '_B'; 1500)")), C("200"));

    reads.clear();
    EXPECT_EQ(errorNumber(QStringLiteral("PODATEK('inny'; 100)")), 46);   // no scale there
    ASSERT_FALSE(reads.isEmpty());
    EXPECT_EQ(reads[0].form, QStringLiteral("inny"));
    // The limits are the first thing read, at index 0, which asks for the whole column and not for
    // one row.
    EXPECT_EQ(reads[0].name, QStringLiteral("TAX_LEVEL"));
    EXPECT_EQ(reads[0].index, 0);

    scalar(QStringLiteral("TAX_LEVEL_S"), C("10"));   // a scalar is no column
    EXPECT_EQ(errorNumber(QStringLiteral("PODATEKEX(''; '_S'; 100)")), 46);
}

class EvalInvoice : public EvalDoc {
protected:
    // The prefix p selects the set of columns, "$" for an invoice and "$K" for a correction. An
    // empty list for net, gross or VAT adds no column at all, which is how a test leaves one out.
    // The four result columns start with a single empty row, so further rows found there later
    // were added by the formula.
    void invoiceTable(const QString& p, QList<Variant> net, QList<Variant> gross, QList<Variant> vat,
                      QList<Variant> rates, QList<Variant> allowed)
    {
        if (!net.isEmpty())
            table(p + "COLN", net);
        if (!gross.isEmpty())
            table(p + "COLB", gross);
        if (!vat.isEmpty())
            table(p + "COLV", vat);
        table(p + "COLR", rates);
        table(p + "VATS", allowed);
        for (const char* s : {"SUMN", "SUMB", "SUMV", "SUMR"})
            table(p + QLatin1String(s), {S(QString())});
    }
};

TEST_F(EvalInvoice, NetModeComputesRowsAndRateSums)
{
    // The rate " 8 " has to match the allowed "8" despite its blanks, and the empty rate has to
    // take the default.
    invoiceTable("$", money({"100", "200", "50"}), money({"0", "0", "0"}), money({"0", "0", "0"}),
                 texts({"23", " 8 ", ""}), texts({"23", "8", "zw"}));
    // Rows: 100 → VAT 23, gross 123; 200 at 8% → 16, 216; 50 at the default 23% → 11.50, 61.50.
    // Per rate: 23%: 150 / 184.50 / 34.50; 8%: 200 / 216 / 16; zw: nothing, dropped.
    // Total: 350 / 400.50 / 50.50.
    EXPECT_EQ(eval(QStringLiteral("INVOICE('N'; TRUE; 1)")), C("400.5"));
    EXPECT_EQ(rowsOf("$COLB"), money({"123", "216", "61.5"}));
    EXPECT_EQ(rowsOf("$COLV"), money({"23", "16", "11.5"}));
    EXPECT_EQ(rowsOf("$COLR")[2], S("23"));   // the empty rate took the default, in the document too
    EXPECT_EQ(rowsOf("$SUMN"), money({"150", "200", "350"}));
    EXPECT_EQ(rowsOf("$SUMB"), money({"184.5", "216", "400.5"}));
    EXPECT_EQ(rowsOf("$SUMV"), money({"34.5", "16", "50.5"}));
    // The summary repeats the rate as it is written in the row, blanks included, and leaves it
    // empty for the total.
    EXPECT_EQ(rowsOf("$SUMR"), texts({"23", " 8 ", ""}));
}

TEST_F(EvalInvoice, TotalRowPlacement)
{
    // The last argument places the total: -1 before the rates, 1 after them, 0 nowhere. The
    // returned value stays 133.80 in all three cases, so it does not depend on a total row being
    // stored.
    const struct { int totalRow; QList<Variant> sumB; QList<Variant> sumR; } cases[] = {
        // 100 at 23% → 123; 10 at 8% → 10.80; together 133.80
        {-1, money({"133.8", "123", "10.8"}), texts({"", "23", "8"})},
        {1, money({"123", "10.8", "133.8"}), texts({"23", "8", ""})},
        {0, money({"123", "10.8"}), texts({"23", "8"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.totalRow);
        invoiceTable("$", money({"100", "10"}), money({"0", "0"}), money({"0", "0"}), texts({"23", "8"}),
                     texts({"23", "8"}));
        EXPECT_EQ(eval(QStringLiteral("FAKTURA('N'; 1; %1)").arg(c.totalRow)), C("133.8"));
        EXPECT_EQ(rowsOf("$SUMB"), c.sumB);
        EXPECT_EQ(rowsOf("$SUMR"), c.sumR);
    }
}

TEST_F(EvalInvoice, OneRateGivesTheRateAndTheTotal)
{
    // With a single rate in use the total is still stored as a row of its own, so both rows hold
    // the same amounts. The allowed rates 23 and 5 do not occur and get no row.
    invoiceTable("$", money({"10", "20"}), money({"0", "0"}), money({"0", "0"}), texts({"8", "8"}),
                 texts({"23", "8", "5"}));
    // 30 at 8%: 2.40 VAT, 32.40 gross.
    EXPECT_EQ(eval(QStringLiteral("INVOICE('N'; 1; 1)")), C("32.4"));
    EXPECT_EQ(rowsOf("$SUMN"), money({"30", "30"}));
    EXPECT_EQ(rowsOf("$SUMV"), money({"2.4", "2.4"}));
    EXPECT_EQ(rowsOf("$SUMR"), texts({"8", ""}));
}

TEST_F(EvalInvoice, UpperCaseModesRoundOncePerRate)
{
    // Three rows of 0.10 at 23%: each row's VAT 0.023 → 0.02; the sum of rows 0.06,
    // while 0.30 × 23% = 0.069 → 0.07 per rate.
    const struct { const char* mode; const char* vat; const char* gross; } cases[] = {
        {"n", "0.06", "0.36"},
        {"N", "0.07", "0.37"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        invoiceTable("$", money({"0.1", "0.1", "0.1"}), money({"0", "0", "0"}), money({"0", "0", "0"}),
                     texts({"23", "23", "23"}), texts({"23"}));
        EXPECT_EQ(eval(QStringLiteral("INVOICE('%1'; 1; 0)").arg(QLatin1String(c.mode))), C(c.gross));
        EXPECT_EQ(rowsOf("$SUMV"), money({c.vat}));
        // The rows keep their own rounded VAT in both modes. In mode N the column therefore adds
        // up to 0.06 while the summary shows 0.07, and that difference is intended.
        EXPECT_EQ(rowsOf("$COLV"), money({"0.02", "0.02", "0.02"}));
    }
}

TEST_F(EvalInvoice, GrossModeKeepsNetAndVatInTheirColumns)
{
    // 123 at 23%: net 100, VAT 23. 100 at 23%: net 100 / 1.23 = 81.3008 → 81.30, VAT 18.70.
    // Per rate: gross 223 → net 181.3008 → 181.30, VAT 41.70.
    for (const char* fn : {"INVOICE", "FAKTURA", "INVOICEEX"}) {
        SCOPED_TRACE(fn);
        // Only the gross column is filled, since mode B works from gross to net. VAT is what
        // remains after net is rounded, 100 - 81.30 = 18.70, so net and VAT add up to the given
        // gross exactly.
        invoiceTable("$", money({"0", "0"}), money({"123", "100"}), money({"0", "0"}), texts({"23", "23"}),
                     texts({"23"}));
        EXPECT_EQ(eval(QStringLiteral("%1('B'; TRUE; -1)").arg(QLatin1String(fn))), C("223"));
        EXPECT_EQ(rowsOf("$COLN"), money({"100", "81.3"}));
        EXPECT_EQ(rowsOf("$COLV"), money({"23", "18.7"}));
        EXPECT_EQ(rowsOf("$COLB"), money({"123", "100"}));
        EXPECT_EQ(rowsOf("$SUMN"), money({"181.3", "181.3"}));
        EXPECT_EQ(rowsOf("$SUMV"), money({"41.7", "41.7"}));
    }
}

TEST_F(EvalInvoice, NetModeIsTheSameForInvoiceAndInvoiceEx)
{
    QList<QList<Variant>> results;
    for (const char* fn : {"INVOICE", "INVOICEEX"}) {
        invoiceTable("$", money({"99.99", "0.05"}), money({"0", "0"}), money({"0", "0"}), texts({"23", "8"}),
                     texts({"23", "8"}));
        // 99.99 × 23% = 22.9977 → 23.00; 0.05 × 8% = 0.004 → 0.00
        EXPECT_EQ(eval(QStringLiteral("%1('N'; 1; 1)").arg(QLatin1String(fn))), C("123.04"));
        results.append(rowsOf("$SUMV"));
    }
    // Comparing the two results alone would miss an error common to both, so the next check pins
    // the values too. The 8% rate keeps its row although its VAT rounds to 0.
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0], money({"23", "0", "23"}));
}

TEST_F(EvalInvoice, WithoutRecalculationTheRowsAreSummedAsTheyStand)
{
    // "zw" and "ZW" have to fall under one rate, giving a single summary row. The VAT amounts 2
    // and 5 do not fit a rate of 0%, so a recalculation would show: the gross sum must stay 12 +
    // 25 = 37.
    invoiceTable("$", money({"10", "20"}), money({"12", "25"}), money({"2", "5"}), texts({"zw", "ZW"}),
                 texts({"23", "zw"}));
    // Rate zw counts as 0 %: the rows are summed as they are (mode b keeps the row sums).
    EXPECT_EQ(eval(QStringLiteral("INVOICE('b'; FALSE; 0)")), C("37"));
    EXPECT_EQ(rowsOf("$SUMN"), money({"30"}));
    EXPECT_EQ(rowsOf("$SUMV"), money({"7"}));
    EXPECT_TRUE(stores.size() == 4);   // only the four result columns
}

TEST_F(EvalInvoice, MissingAmountColumnsAreZerosAndNotWritten)
{
    // Without gross and VAT columns the row's VAT of 23 and gross of 123 have nowhere to go, yet
    // they still count in the summary.
    invoiceTable("$", money({"100"}), {}, {}, texts({"23"}), texts({"23"}));
    EXPECT_EQ(eval(QStringLiteral("INVOICE('N'; 1; 0)")), C("123"));
    for (const auto& s : stores) {
        EXPECT_NE(s.name, QStringLiteral("$COLB"));
        EXPECT_NE(s.name, QStringLiteral("$COLV"));
    }
    EXPECT_EQ(rowsOf("$SUMB"), money({"123"}));
}

TEST_F(EvalInvoice, CorrectionInvoiceUsesTheKColumns)
{
    invoiceTable("$K", money({"-50"}), money({"0"}), money({"0"}), texts({"8"}), texts({"23", "8"}));
    // -50 at 8%: VAT -4, gross -54.
    EXPECT_EQ(eval(QStringLiteral("FAKTURAK('N'; 1; 1)")), C("-54"));
    EXPECT_EQ(rowsOf("$KSUMB"), money({"-54", "-54"}));
    // Runs on the columns as the call above left them, and checks the second name of the function
    // without recalculation and without a total row.
    EXPECT_EQ(eval(QStringLiteral("INVOICEC('N'; 0; 0)")), C("-54"));
}

TEST_F(EvalInvoice, Failures)
{
    invoiceTable("$", money({"100"}), money({"0"}), money({"0"}), texts({"22"}), texts({"23", "8"}));
    // This error has a text but no number. The index in the message is the row the formula is
    // evaluated for, 4 here, and not the invoice row with the bad rate.
    EXPECT_EQ(evalError(QStringLiteral("INVOICE('N'; 1; 1)"), 4),
              QStringLiteral("Niedopuszczalna stawka VAT\r\nPole: POLE; Indeks: 4"));
    // The rate 22 is still in place, so getting this message shows that the mode is checked before
    // the rates.
    EXPECT_EQ(evalError(QStringLiteral("INVOICE('X'; 1; 1)")),
              QStringLiteral("Nieznany tryb obliczeń faktury\r\nPole: POLE; Indeks: 0"));
    // An empty mode text raises a range error that passes out unchanged, unlike an unknown letter,
    // which is reported by the evaluator.
    EXPECT_THROW(eval(QStringLiteral("INVOICE(''; 1; 1)")), q7::ERangeError);
    // The correction looks for its columns under "$K", and this test has set up only those under
    // "$".
    EXPECT_EQ(evalError(QStringLiteral("INVOICEC('N'; 1; 1)")),
              QStringLiteral("Brak kolumny stawek VATu\r\nPole: POLE; Indeks: 0"));

    scalar(QStringLiteral("$VATS"), S(QStringLiteral("23")));   // a scalar where a column belongs
    // The rate is made a permitted one first, so that the failure can come only from $VATS being a
    // scalar.
    fields["$COLR"].rows = texts({"23"});
    EXPECT_EQ(errorNumber(QStringLiteral("INVOICE('N'; 1; 1)")), 46);
}

}
