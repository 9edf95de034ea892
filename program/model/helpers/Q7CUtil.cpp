#include "Q7CUtil.h"

#include "Q7CConfig.h"
#include "Q7CReg.h"

#include <q7/codec.h>

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QTime>

#include <algorithm>

// ---------------------------------------------------------------------------------------
// Number formats

QString FloatToWidth(int width, double x)
{
    if (width < 0)
        width = 0;
    QString text = QString::number(x, 'f', 5);
    // A value that rounds to zero is written without a sign.
    if (text.startsWith(u'-')
        && std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'1' && c <= u'9'; }))
        text.remove(0, 1);
    const qsizetype point = text.indexOf(u'.');
    if (point > width)
        return text.left(point);    // wider than the field: all integer digits, no fraction
    text = text.rightJustified(width + 3, u' ');
    while (text.size() > width) {
        if (text.endsWith(u'0'))
            text.chop(1);
        else if (text.startsWith(u' '))
            text.remove(0, 1);
        else
            text.chop(1);
    }
    return text;
}

namespace {

// Money is held to four decimals: the amount is formatted as that fixed-point value, so that
// the noise of a sum or product in doubles (430.60999999987) never reaches the page.
QString FormatMoney(const QString& pattern, double x, const q7::FormatSettings& fs)
{
    q7::Currency amount;
    try {
        amount = q7::Currency::fromDouble(x);
    } catch (const std::exception&) {
        // Beyond the fixed-point range (or not a number): as the number stands.
        return q7::formatFloat(pattern, x, fs);
    }
    return q7::formatCurr(pattern, amount, fs);
}

}

QString FormatRate(double x, const q7::FormatSettings& fs)
{
    return FormatMoney(ConfigValue(QStringLiteral("Wzorzec druku stawek")), x, fs);
}

QString FormatPrice(double x, const q7::FormatSettings& fs)
{
    return FormatMoney(ConfigValue(QStringLiteral("Wzorzec druku cen")), x, fs);
}

QString FormatPercent(double x, const q7::FormatSettings& fs)
{
    return q7::formatFloat(QStringLiteral("#0.00"), x, fs) + u'%';
}

// ---------------------------------------------------------------------------------------
// Catalogue symbols and names

QString TextBeforeDot(const QString& text)
{
    const qsizetype dot = text.indexOf(u'.');
    return dot < 0 ? text : text.left(dot);
}

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

}

QString ExpandKnrSymbol(const QString& text)
{
    const QString symbol = text.trimmed();
    if (symbol.isEmpty() || !isDigit(symbol[0]))
        return symbol;
    QString prefix = QStringLiteral("KNNR");
    for (qsizetype i = 1; i < symbol.size(); ++i) {
        if (symbol[i] == u'-') {
            prefix = QStringLiteral("KNR");
            break;
        }
        if (!isDigit(symbol[i]))
            return symbol;
    }
    return prefix + symbol;
}

QString TrimStars(const QString& name)
{
    const QString whole = name.trimmed();
    qsizetype start = 0;
    while (start < whole.size() && whole[start] == u'*')
        ++start;
    QString kept = whole.mid(start);
    const qsizetype notes = kept.indexOf(QStringLiteral("**"));
    if (notes >= 0)
        kept.truncate(notes);
    kept = kept.trimmed();
    // A name of nothing but marks is kept as it is rather than lost.
    return kept.isEmpty() ? whole : kept;
}

QString VariantLetters(uint32_t mask)
{
    QString letters;
    for (int bit = 0; bit < 26; ++bit) {
        if (mask & (1u << bit))
            letters += QChar(u'A' + bit);
    }
    return letters;
}

// ---------------------------------------------------------------------------------------
// Trace log

bool ReadTraceSwitch()
{
    try {
        return SettingsStore.ReadMachineInt(QStringLiteral("TRACEOUT")) != 0;
    } catch (...) {
        return false;   // an unreadable registry leaves the trace off
    }
}

bool TraceEnabled = false;

namespace {

void readTraceSwitchAtStart()
{
    TraceEnabled = ReadTraceSwitch();
}

}

// The switch is read once, as soon as the application object exists (the registry folder
// may be chosen by then).
Q_COREAPP_STARTUP_FUNCTION(readTraceSwitchAtStart)

void TraceOut(const QString& message)
{
    if (!TraceEnabled)
        return;
    try {
        // "hh:mm:ss.sss": the run after the point writes the seconds once more.
        const QTime now = QTime::currentTime();
        const QString line = QString::asprintf("%02d:%02d:%02d.%02d <- ", now.hour(), now.minute(),
                                               now.second(), now.second())
            + message;

        static QMutex mutex;
        QMutexLocker lock(&mutex);
        QFile file(QStringLiteral("Out.txt"));
        if (!file.open(QIODevice::ReadWrite))
            return;
        QByteArray bytes;
        const qint64 size = file.size();
        if (size > 0) {
            // Keep one line per call even after a last line without its end.
            char last = 0;
            if (file.seek(size - 1) && file.getChar(&last) && last != '\n' && last != '\r')
                bytes += "\r\n";
        }
        if (!file.seek(size))
            return;
        bytes += q7::toCp1250(line);
        bytes += "\r\n";
        file.write(bytes);
    } catch (...) {
        // The trace must never break the program.
    }
}
