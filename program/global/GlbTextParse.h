#pragma once
// The text of the files the global registers' loaders and the price import read, without the
// database: splitting a loader line into fields, numbers with a chosen decimal point, and the
// fixed columns, code pages and values of a price file.
#include <q7/currency.h>

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>
#include <optional>

namespace glbtext {

// The longest line a loader takes; a longer one is no register's data.
inline constexpr qsizetype MaxLineLength = 16384;

// The fields of one loader line. A field ends at the separator or the end of the line; text
// between single or double quotes belongs to one field, separators included, and keeps its
// quotes; an empty field (two separators in a row) stays, empty. q7::Exception for a line
// that is no text (control characters other than tab), an overlong one, or a quote left
// open.
QStringList SplitFields(const QString& line, QChar separator);

// A number written with the decimal point given (no thousands separators, optional sign);
// q7::Exception "Niepoprawna liczba <text>" otherwise.
double ParseNumber(const QString& text, QChar decimalPoint);
// A whole number; q7::Exception otherwise.
qint64 ParseInteger(const QString& text);

}

namespace impprice {

// The kind of inputs a price file holds.
enum class Kind { Labour, Materials, Equipment };
// The code page of its Polish letters.
enum class CodePage { None, Mazovia, Cp852, Win1250, Iso88592 };

// The 1-based first characters of the columns ETO, J.m., Nazwa nakładu, Cena and the
// character just after the price.
struct Columns {
    int start[5];
};
Columns ColumnsOf(Kind kind);
// Column c (0 to 3) of a line: its characters, untrimmed.
QString Column(const QString& line, const Columns& columns, int c);

// The non-blank lines of the file's bytes, each converted from the code page.
QStringList DecodeLines(const QByteArray& bytes, CodePage page);

// One line read for the procedures.
struct Line {
    int type = 0;
    QString eto;
    int unit = 0;
    QString name;
    q7::Currency price;
};
// The line's values. A bad unit code of materials gives unitError (the line is skipped);
// any other fault (a blank ETO column, a price that is no number) q7::Exception.
struct Parsed {
    std::optional<Line> line;
    bool unitError = false;
    QString eto, name;   // for the messages
};
Parsed ParseLine(const QString& text, Kind kind, QChar decimalPoint);

}
