// Tax, invoice and amount-in-words functions of the evaluator. They reach the document's
// fields only through the evaluator's callbacks, under fixed field names.
#include "V5EvalParser.h"

#include "Oxutil.h"
#include "OxutilWords.h"

#include <cmath>

namespace v5 {

namespace {

using q7::Currency;

// Amounts of 10^12 złoty and more have no words.
constexpr double WordsLimit = 1e12;

// a × b / div on fixed-point values in one step, rounded to the nearest ten-thousandth with
// halves away from zero (what the money type gives for a product).
Currency mulDiv(Currency a, Currency b, int64_t div)
{
    // Raw values are ten-thousandths, so the product carries the scale twice and den takes one
    // out. 100 × 23 / 100 is 1000000 × 230000 / 1000000 = 230000, that is 23,0000. The product of
    // two 64-bit values needs 128 bits. div must be positive, as the rounding test compares with
    // den directly.
    const __int128 num = __int128(a.raw()) * b.raw();
    const __int128 den = __int128(Currency::Scale) * div;
    __int128 q = num / den;
    const __int128 r = num % den;
    // The direction comes from num because q may already be 0: minus half a unit gives q = 0 and
    // has to become -1.
    if (2 * (r < 0 ? -r : r) >= den)
        q += (num < 0) ? -1 : 1;
    if (q > INT64_MAX || q < INT64_MIN)
        throw EEvalOverflow();
    return Currency::fromRaw(int64_t(q));
}

// gross × 100 / (100 + rate): the net part of a gross amount, to the ten-thousandth.
Currency netOfGross(Currency gross, Currency rate)
{
    // Works on the raw scale: for gross 123 and rate 23, den is 1230000 and the quotient 1000000,
    // that is 100,0000. A rate of -100 makes it zero.
    const __int128 den = __int128(100) * Currency::Scale + rate.raw();
    if (den == 0)
        throw EEvalDivByZero();
    const __int128 num = __int128(gross.raw()) * 100 * Currency::Scale;
    __int128 q = num / den;
    const __int128 r = num % den;
    // A rate below -100 makes den negative, so the rounding uses its absolute value and takes the
    // direction from both signs.
    const __int128 d = den < 0 ? -den : den;
    if (2 * (r < 0 ? -r : r) >= d)
        q += ((num < 0) != (den < 0)) ? -1 : 1;
    if (q > INT64_MAX || q < INT64_MIN)
        throw EEvalOverflow();
    return Currency::fromRaw(int64_t(q));
}

Currency round2(Currency c)
{
    // Callers pass a value already rounded to four decimals, so this is a second rounding, to
    // whole grosze.
    return RoundCurr(2, c);
}

Currency absCurr(Currency c)
{
    return c.raw() < 0 ? -c : c;
}

const Variant& columnItem(const Variant& column, int i)
{
    return column.arrayItem(i);   // not an array or a row it lacks: the variant error (46)
}

}

// Words for the whole part only; sign and fraction are dropped, so -12,7 reads as 12.
QString TEval::Parser::ntot(double x) const
{
    const double y = std::fabs(x);
    // The negated test also refuses a NaN, and it keeps the later cast to int64_t within range.
    if (!(y < WordsLimit))
        fail(49);
    if (y == 0)
        return QStringLiteral("zero");
    const int64_t whole = int64_t(std::trunc(y));
    // An amount between 0 and 1 gives an empty text; "zero" is kept for an exact 0.
    if (whole == 0)
        return QString();
    return AmountInWords(true, Currency::fromInt(whole));
}

// Mode 1 adds the grosze in words, modes 2 to 4 add them as a fraction with that many digits, and
// other modes give the złoty part alone. The sign is dropped.
QString TEval::Parser::ctot(const Variant& amountValue, int mode) const
{
    const int decimals = std::max(mode, 2);
    // Rounding comes before the split into złoty and grosze so that a carry reaches the whole
    // part: 1,999 in mode 2 becomes 2,00, not 1 with 100 grosze.
    const Currency a = absCurr(RoundCurr(decimals, amountValue.toCurrency(fs())));
    const int64_t whole = a.trunc();
    if (whole >= int64_t(WordsLimit))
        fail(49);
    QString words;
    if (a.raw() == 0)
        words = QStringLiteral("zero");
    else if (whole > 0)
        words = AmountInWords(true, Currency::fromInt(whole));
    // Below one złoty the words are still empty, and the noun must not stand without a number.
    // Mode 1 then returns the grosze alone.
    if (!words.isEmpty())
        words += u' ' + ZlotyWord(a);
    switch (mode) {
    case 1: {
        // The fraction is held in ten-thousandths: 0,45 is 4500, and 4500 / 100 gives 45 grosze.
        const int64_t grosze = a.fracRaw() / 100;
        const QString g = (grosze == 0 ? QStringLiteral("zero") : AmountInWords(true, Currency::fromInt(grosze)))
                        + u' ' + GroszWord(a);
        return words.isEmpty() ? g : words + u' ' + g;
    }
    case 2:
        return words + u' ' + QString::number(a.fracRaw() / 100).rightJustified(2, u'0') + QStringLiteral("/100");
    case 3:
        return words + u' ' + QString::number(a.fracRaw() / 10).rightJustified(3, u'0') + QStringLiteral("/1000");
    case 4:
        return words + u' ' + QString::number(a.fracRaw()).rightJustified(4, u'0') + QStringLiteral("/10000");
    default:
        return words;
    }
}

// Progressive tax: each bracket taxes only the part of the amount between the previous limit and
// its own. With a free amount of 1000, limits 5000 and 0, rates 10 and 20, an amount of 8000 gives
// 4000 × 10% + 3000 × 20% = 400 + 600 = 1000.
Variant TEval::Parser::tax(const QString& form, const QString& suffix, const Variant& amountValue)
{
    const Variant level = readVariable(form, QStringLiteral("TAX_LEVEL") + suffix, 0);
    const Variant rate = readVariable(form, QStringLiteral("TAX_RATE") + suffix, 0);
    const Variant free = readVariable(form, QStringLiteral("TAX_FREE") + suffix, 0);
    const Currency amount = amountValue.toCurrency(fs());
    Currency lower = free.toCurrency(fs());
    Currency total, upper;
    for (int i = level.arrayLow(); i <= level.arrayHigh(); ++i) {
        // Ends the loop once the amount is used up, and on the first pass when it does not exceed
        // the free amount, which leaves the tax at 0.
        if ((amount - lower).raw() <= 0)
            break;
        const Currency limit = columnItem(level, i).toCurrency(fs());
        // A limit of 0 or less is the open top bracket.
        upper = (limit < amount && limit.raw() > 0) ? limit : amount;
        // Each bracket is rounded to grosze by itself, so the total can differ from rounding once
        // at the end.
        total += round2(mulDiv(upper - lower, columnItem(rate, i).toCurrency(fs()), 100));
        // Limits must rise from row to row and the open bracket must come last, because its limit
        // of 0 would become the lower edge of a following row.
        lower = limit;
    }
    return Variant::fromCurrency(upper.raw() < 0 ? Currency() : total);
}

// Settles the rows, sums them per rate, stores the summary columns and returns the total gross. B
// and b start from gross amounts, N and n from net; upper case computes VAT from the sums of a
// rate, lower case adds up the VAT of the rows.
Variant TEval::Parser::invoice(int code, const QList<Variant>& a)
{
    const QString mode = a[0].toString(fs());
    if (mode.isEmpty())
        throwRangeError();
    const QChar m = mode[0];
    if (m != u'B' && m != u'b' && m != u'N' && m != u'n')
        failText(QStringLiteral("Nieznany tryb obliczeń faktury"));
    const bool gross = m == u'B' || m == u'b';
    const bool perRate = m == u'B' || m == u'N';
    const bool recalculate = a[1].toBool(fs());
    const int totalRow = a[2].toInt32(fs());

    // INVOICEC works on a parallel set of fields, $KCOLN in place of $COLN and so on, for reading
    // and storing alike.
    const QString p = code == fnInvoiceC ? QStringLiteral("$K") : QStringLiteral("$");
    const QString nameN = p + QStringLiteral("COLN"), nameB = p + QStringLiteral("COLB"),
                  nameV = p + QStringLiteral("COLV"), nameR = p + QStringLiteral("COLR");
    const Variant colN = readVariable(QString(), nameN, 0);
    const Variant colB = readVariable(QString(), nameB, 0);
    const Variant colV = readVariable(QString(), nameV, 0);
    const Variant colR = readVariable(QString(), nameR, 0);
    const Variant vats = readVariable(QString(), p + QStringLiteral("VATS"), 0);
    if (!colR.isArray())
        failText(QStringLiteral("Brak kolumny stawek VATu"));
    // The rate column sets the number of rows. Arrays are taken to start at 0, and another column
    // that is present but shorter fails in columnItem().
    const int rows = colR.arrayHigh() + 1;
    const int rateCount = vats.arrayHigh() + 1;

    QStringList allowed;
    for (int j = 0; j < rateCount; ++j)
        allowed.append(columnItem(vats, j).toString(fs()));
    auto position = [&](const QString& r) {
        // Case and outer spaces do not count, so " zw" finds "ZW". A rate outside the list stops
        // the whole calculation.
        const QString key = r.trimmed().toUpper();
        for (int j = 0; j < allowed.size(); ++j)
            if (allowed[j].trimmed().toUpper() == key)
                return j;
        failText(QStringLiteral("Niedopuszczalna stawka VAT"));
    };
    // The rate as a number; a text that is not one (zw, np) counts as 0.
    auto rateValue = [&](const QString& r) {
        Currency c;
        return q7::tryStrToCurr(r.trimmed(), c, fs()) ? c : Currency();
    };

    // Rows without a rate take the default rate, in the document too.
    QStringList rates;
    for (int i = 0; i < rows; ++i) {
        QString r = columnItem(colR, i).toString(fs());
        if (r.trimmed().isEmpty()) {
            const Variant def = columnItem(vats, 0);
            r = def.toString(fs());
            // Single rows are stored under numbers from 1, while the array index starts at 0.
            storeVariable(nameR, i + 1, def);
        }
        rates.append(r);
    }

    // A missing column counts as zeros and is not written back.
    auto amounts = [&](const Variant& col) {
        QList<Currency> out;
        for (int i = 0; i < rows; ++i)
            out.append(col.isEmpty() ? Currency() : columnItem(col, i).toCurrency(fs()));
        return out;
    };
    QList<Currency> net = amounts(colN), grs = amounts(colB), vat = amounts(colV);
    auto writeBack = [&](const QString& name, const Variant& col, const QList<Currency>& values) {
        if (col.isEmpty())
            return;
        QList<Variant> items;
        for (const Currency& c : values)
            items.append(Variant::fromCurrency(c));
        // Index 0 with an array replaces the whole column in one call.
        storeVariable(name, 0, Variant::fromArray(items, 0));
    };

    if (recalculate) {
        for (int i = 0; i < rows; ++i) {
            const Currency pr = rateValue(allowed[position(rates[i])]);
            if (gross) {
                // Net, VAT and gross each stay in their own column.
                net[i] = round2(netOfGross(grs[i], pr));
                // VAT is the difference, not a product of its own, so net plus VAT always gives
                // back the gross: 123 at 23% splits into 100 and 23.
                vat[i] = grs[i] - net[i];
            } else {
                // A net of 9,99 at 23% gives 2,2977, rounded to 2,30, and a gross of 12,29.
                vat[i] = round2(mulDiv(net[i], pr, 100));
                grs[i] = net[i] + vat[i];
            }
        }
        // Only the two derived columns are written; the one the calculation started from stays as
        // entered.
        if (gross) {
            writeBack(nameN, colN, net);
            writeBack(nameV, colV, vat);
        } else {
            writeBack(nameB, colB, grs);
            writeBack(nameV, colV, vat);
        }
    }

    // Sums per allowed rate, slot k = position + 1.
    QList<Currency> sn(rateCount + 1), sb(rateCount + 1), sv(rateCount + 1);
    QStringList sr;
    for (int k = 0; k <= rateCount; ++k)
        sr.append(QString());
    for (int i = 0; i < rows; ++i) {
        // Runs with or without recalculation, so an unlisted rate is refused before any summary
        // column is stored.
        const int k = position(rates[i]) + 1;
        sn[k] += net[i];
        sb[k] += grs[i];
        sv[k] += vat[i];
        // The summary shows the rate as the last row of that rate spelled it.
        sr[k] = rates[i];
    }
    // Upper-case modes compute the VAT once per rate from the sums.
    if (perRate) {
        // Rounding once per rate can differ from the rows: three nets of 1,02 at 23% carry 0,23
        // each, 0,69 together, while their sum 3,06 gives 0,70. The row columns keep their own
        // values.
        for (int k = 1; k <= rateCount; ++k) {
            const Currency pr = rateValue(allowed[k - 1]);
            if (gross) {
                sn[k] = round2(netOfGross(sb[k], pr));
                sv[k] = sb[k] - sn[k];
            } else {
                sv[k] = round2(mulDiv(sn[k], pr, 100));
                sb[k] = sn[k] + sv[k];
            }
        }
    }

    QList<Variant> outN, outB, outV, outR;
    Currency totN, totB, totV;
    for (int k = 1; k <= rateCount; ++k) {
        // A rate with nothing to show gets no summary row, whether it was unused or its amounts
        // cancel out.
        if (sn[k].raw() == 0 && sb[k].raw() == 0 && sv[k].raw() == 0)
            continue;
        outN.append(Variant::fromCurrency(sn[k]));
        outB.append(Variant::fromCurrency(sb[k]));
        outV.append(Variant::fromCurrency(sv[k]));
        outR.append(Variant::fromString(sr[k]));
        totN += sn[k];
        totB += sb[k];
        totV += sv[k];
    }
    if (totalRow != 0) {
        // A negative argument puts the total row first, a positive one last. It is inserted into
        // all four lists at the same place, with an empty rate, so the columns stay aligned.
        const qsizetype at = totalRow < 0 ? 0 : outN.size();
        outN.insert(at, Variant::fromCurrency(totN));
        outB.insert(at, Variant::fromCurrency(totB));
        outV.insert(at, Variant::fromCurrency(totV));
        outR.insert(at, Variant::fromString(QString()));
    }
    storeVariable(p + QStringLiteral("SUMN"), 0, Variant::fromArray(outN, 0));
    storeVariable(p + QStringLiteral("SUMB"), 0, Variant::fromArray(outB, 0));
    storeVariable(p + QStringLiteral("SUMV"), 0, Variant::fromArray(outV, 0));
    storeVariable(p + QStringLiteral("SUMR"), 0, Variant::fromArray(outR, 0));
    // The total gross is returned even when no total row was asked for.
    return Variant::fromCurrency(totB);
}

}
