/*
 * Parses two kinds of text: lines with separated fields, and price lists with fixed columns.
 * SplitFields cuts a separated line, and ParseNumber and ParseInteger convert single fields. For
 * price lists, DecodeLines turns the file's bytes into lines and ParseLine cuts each by the column
 * table of its kind, using ParseNumber for the price. Bad input is mostly reported by
 * q7::Exception; an unusable unit is flagged in the result instead.
 */
#include "GlbTextParse.h"

#include <q7/codec.h>
#include <q7/exception.h>

#include <cmath>

namespace glbtext {

// Quotes stay in the field and protect separators: with ';' the line a;"b;c" gives a and "b;c",
// quotes included. An empty line gives no fields at all.
QStringList SplitFields(const QString& line, QChar separator)
{
    if (line.size() > MaxLineLength)
        throw q7::Exception(QStringLiteral("Zbyt długi wiersz (%1 znaków)").arg(line.size()));
    QStringList fields;
    QString field;
    QChar quote;
    qsizetype i = 0;
    // Line breaks at the start are no data.
    while (i < line.size() && (line[i] == u'\r' || line[i] == u'\n'))
        ++i;
    if (i == line.size())
        return fields;
    for (; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == u'\r' || c == u'\n')
            break;
        // Tab is let through, as it may be the separator.
        if (c.unicode() < 0x20 && c != u'\t')
            throw q7::Exception(QStringLiteral("Niedozwolony znak (kod %1) w wierszu").arg(c.unicode()));
        if (c == QChar(0xFFFD))
            throw q7::Exception(QStringLiteral("Niedozwolony znak w wierszu"));
        if (!quote.isNull()) {
            field += c;
            // Only the mark that opened the quotation closes it, so an apostrophe inside double
            // quotes is plain text.
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == separator) {
            fields << field;
            field.clear();
            continue;
        }
        if (c == u'\'' || c == u'"')
            quote = c;
        field += c;
    }
    if (!quote.isNull())
        throw q7::Exception(QStringLiteral("Niezamknięty cudzysłów w polu nr %1").arg(fields.size() + 1));
    // The last field has no separator after it, so "a;" gives two fields, the second empty.
    fields << field;
    return fields;
}

double ParseNumber(const QString& text, QChar decimalPoint)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+'))
        ++i;
    int digits = 0;
    bool point = false;
    for (; i < t.size(); ++i) {
        if (t[i] >= u'0' && t[i] <= u'9')
            ++digits;
        else if (t[i] == decimalPoint && !point)
            point = true;
        else
            break;
    }
    if (digits == 0 || i != t.size() || digits > 18)
        throw q7::Exception(QStringLiteral("Niepoprawna liczba <%1>").arg(t));
    QString c = t;
    c.replace(decimalPoint, u'.');
    bool ok = false;
    const double v = c.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        throw q7::Exception(QStringLiteral("Niepoprawna liczba <%1>").arg(t));
    return v;
}

qint64 ParseInteger(const QString& text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok)
        throw q7::Exception(QStringLiteral("Niepoprawna liczba całkowita <%1>").arg(text.trimmed()));
    return v;
}

}

namespace impprice {

// Starts are counted from 1, and each entry also ends the column before it; the fifth only closes
// the price. Equipment repeats 6, which leaves its unit column empty.
Columns ColumnsOf(Kind kind)
{
    switch (kind) {
    case Kind::Labour: return {{1, 5, 8, 47, 57}};
    case Kind::Materials: return {{1, 8, 11, 53, 63}};
    case Kind::Equipment: return {{1, 6, 6, 36, 45}};
    }
    return {{1, 8, 11, 53, 63}};
}

QString Column(const QString& line, const Columns& columns, int c)
{
    if (c < 0 || c > 3)
        return QString();
    // For Labour, column 2 starts at 8 and ends before 47, so 39 characters are taken from index
    // 7. A line that is too short gives a shorter or empty text.
    return line.mid(columns.start[c] - 1, columns.start[c + 1] - columns.start[c]);
}

QStringList DecodeLines(const QByteArray& bytes, CodePage page)
{
    QStringList lines;
    for (QByteArray raw : bytes.split('\n')) {
        if (raw.endsWith('\r'))
            raw.chop(1);
        // Other code pages are first translated to Windows bytes, so one conversion from CP1250
        // serves them all.
        switch (page) {
        case CodePage::Mazovia: raw = q7::translateBytes(raw, q7::DosTable::MazoviaToWin); break;
        case CodePage::Cp852: raw = q7::translateBytes(raw, q7::DosTable::Cp852ToWin); break;
        case CodePage::Iso88592: raw = q7::translateBytes(raw, q7::DosTable::Iso88592ToWin); break;
        case CodePage::None:
        case CodePage::Win1250: break;
        }
        // Blank is what shows blank: a line of no-break spaces too.
        const QString line = q7::fromCp1250(raw);
        if (!line.trimmed().isEmpty())
            lines << line;
    }
    return lines;
}

Parsed ParseLine(const QString& text, Kind kind, QChar decimalPoint)
{
    const Columns cols = ColumnsOf(kind);
    Parsed p;
    p.eto = Column(text, cols, 0).trimmed().left(7);
    p.name = Column(text, cols, 2).trimmed();
    // The code is the record's key: a line without one stores nothing.
    if (p.eto.isEmpty())
        throw q7::Exception(QStringLiteral("Brak kodu ETO"));
    Line l;
    l.eto = p.eto;
    l.name = p.name;
    switch (kind) {
    case Kind::Labour: l.type = 10; l.unit = 149; break;
    case Kind::Equipment: l.type = 40; l.unit = 148; break;
    case Kind::Materials: {
        l.type = 20;
        bool ok = false;
        const int unit = Column(text, cols, 1).trimmed().toInt(&ok);
        // Only Materials carry a unit in the line. A bad one returns early with code and name
        // filled, but without a price or a line to store.
        if (!ok || unit < 0 || unit > 174) {
            p.unitError = true;
            return p;
        }
        l.unit = unit;
        break;
    }
    }
    const double price = glbtext::ParseNumber(Column(text, cols, 3), decimalPoint);
    // The limit keeps the scaled value within 64 bits: 1e14 times 10000 is 1e18. A price of 12.34
    // becomes the raw value 123400.
    if (std::fabs(price) >= 1e14)
        throw q7::Exception(QStringLiteral("Zbyt duża cena <%1>").arg(Column(text, cols, 3).trimmed()));
    l.price = q7::Currency::fromRaw(std::llround(price * 10000.0));
    p.line = l;
    return p;
}

}
