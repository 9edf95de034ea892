#pragma once
// What the global registers' loaders would store, without the database: each data line of a
// loader's text as the values of its procedure's parameters.
#include "GlobalLoad.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

// How a parameter takes its field's text.
enum class TGlbParamKind { Text, Integer, Number };

// One parameter's value: null, or the field's text converted.
struct TGlbValue {
    enum Kind { Null, Integer, Number, Text } ValueKind = Null;
    qint64 IntegerValue = 0;
    double NumberValue = 0;
    QString TextValue;
};

// The parameters a line sets, by name, in the order they are set.
struct TGlbRow {
    QList<QPair<QString, TGlbValue>> Values;
};

// Reads the lines of one file in order from line 0 for the procedure of the given parameters.
class TGlbRowReader {
public:
    TGlbRowReader(const TGlbLoadOptions& options, const QString& procedure, const QStringList& names,
                  const QList<TGlbParamKind>& kinds);
    // The row of line i; none for a line not read as data (passed over or blank). q7::Exception
    // with the reason for a line that cannot be stored, among them "Brak wartości pola <…>" for
    // one that leaves the procedure's first parameter, the code of its record, empty.
    std::optional<TGlbRow> Read(int i, const QString& line);

private:
    TGlbValue ValueOf(const QString& text, TGlbParamKind kind) const;
    TGlbLoadOptions m_options;
    QString m_procedure;
    QStringList m_names;
    QList<TGlbParamKind> m_kinds;
    QStringList m_header;
};
