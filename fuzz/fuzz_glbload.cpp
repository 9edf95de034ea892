// What the global registers' loaders and the price import would store, up to the rows handed to
// the database: any text gives rows or a refusal with a message, never a crash or a hang. A row
// sets only parameters its procedure has, each at most once, and never goes without its key:
// the procedure's first parameter (the code of the record it stores), and a price line its ETO
// code. The procedures are those of the shipped scripts.
//
// Input: one byte of mode (bits 0-2: the register: ZUS, KST, CPV, CPVE, tax offices, countries,
// or the price import; bit 3: removal; bit 4: semicolons, else tabs; bit 5: decimal comma;
// bits 6-7: lines passed over, or the price file's kind), one byte of the price file's code page,
// then the text.
#include "fuzzcommon.h"

#include "GlbLoadRows.h"
#include "GlbTextParse.h"

#include <q7/codec.h>
#include <q7/exception.h>

#include <QRegularExpression>
#include <QHash>
#include <QSet>

#include <cmath>
#include <optional>

namespace {

struct Procedure {
    QStringList names;
    QList<TGlbParamKind> kinds;
};

QHash<QString, Procedure>& procedures()
{
    static QHash<QString, Procedure> all;
    return all;
}

// The input parameters of every procedure of the global database's creation script.
void readScript()
{
    QFile f(QStringLiteral(Q7_SOURCE_DIR "/sql/Global.SQL"));
    if (!f.open(QIODevice::ReadOnly))
        abort();
    const QString text = QString::fromLatin1(f.readAll());
    static const QRegularExpression head(QStringLiteral("CREATE PROCEDURE (\\w+) \\(([^)]*)\\)"));
    static const QRegularExpression param(QStringLiteral("(\\w+) (\\w+)"));
    for (auto m = head.globalMatch(text); m.hasNext();) {
        const auto h = m.next();
        Procedure p;
        for (const QString& part : h.captured(2).split(u',')) {
            const auto pm = param.match(part.trimmed());
            if (!pm.hasMatch())
                continue;
            const QString type = pm.captured(2);
            p.names << pm.captured(1);
            p.kinds << (type == QLatin1String("INTEGER") || type == QLatin1String("SMALLINT") ? TGlbParamKind::Integer
                        : type == QLatin1String("NUMERIC") || type == QLatin1String("DOUBLE") ? TGlbParamKind::Number
                                                                                              : TGlbParamKind::Text);
        }
        procedures().insert(h.captured(1), p);
    }
    if (!procedures().contains(QStringLiteral("KR_INSERT")) || !procedures().contains(QStringLiteral("ZUS_UPDATE")))
        abort();
}

void loaderRows(uint8_t mode, const QStringList& lines)
{
    static const char* const generic[] = {"ZUS", "KST", "CPV", "CPVE"};
    const int reg = mode & 7;
    TGlbLoadOptions o;
    o.Kind = reg == 4 ? TGlbLoadKind::TaxOffices : reg == 5 ? TGlbLoadKind::Countries : TGlbLoadKind::Generic;
    o.Delete = (mode & 8) != 0;
    o.Separator = (mode & 16) ? QChar(u';') : QChar(u'\t');
    o.DecimalPoint = (mode & 32) ? QChar(u',') : QChar(u'.');
    o.PassRows = mode >> 6;
    QString name;
    if (o.Kind == TGlbLoadKind::TaxOffices)
        name = QStringLiteral("US_INSERT");
    else if (o.Kind == TGlbLoadKind::Countries)
        name = QStringLiteral("KR_INSERT");
    else
        name = QLatin1String(generic[reg]) + (o.Delete ? QStringLiteral("_DELETE") : QStringLiteral("_UPDATE"));
    const Procedure& proc = procedures()[name];
    Q7_FUZZ_CHECK(!proc.names.isEmpty());
    TGlbRowReader reader(o, name, proc.names, proc.kinds);
    for (int i = 0; i < lines.size(); ++i) {
        std::optional<TGlbRow> row;
        try {
            row = reader.Read(i, lines[i]);
        } catch (const q7::Exception&) {
            // The loader stops at a line it refuses, and keeps nothing of the file.
            return;
        }
        if (!row)
            continue;
        QSet<QString> set;
        bool key = false;
        for (const auto& [param, value] : row->Values) {
            Q7_FUZZ_CHECK(proc.names.contains(param));
            Q7_FUZZ_CHECK(!set.contains(param));
            set.insert(param);
            if (param == proc.names.first())
                key = value.ValueKind != TGlbValue::Null;
            if (value.ValueKind == TGlbValue::Number)
                Q7_FUZZ_CHECK(std::isfinite(value.NumberValue));
        }
        if (!key)
            fprintf(stderr, "line %d stores a row without <%s>\n", i, qPrintable(proc.names.first()));
        Q7_FUZZ_CHECK(key);
    }
}

void priceRows(uint8_t mode, uint8_t page, const QByteArray& bytes)
{
    const auto kind = impprice::Kind((mode >> 6) % 3);
    const QChar point = (mode & 32) ? QChar(u',') : QChar(u'.');
    for (const QString& line : impprice::DecodeLines(bytes, impprice::CodePage(page % 5))) {
        try {
            const impprice::Parsed p = impprice::ParseLine(line, kind, point);
            if (!p.line)
                continue;
            if (p.line->eto.trimmed().isEmpty())
                fprintf(stderr, "a price line without its ETO code\n");
            Q7_FUZZ_CHECK(!p.line->eto.trimmed().isEmpty());
            Q7_FUZZ_CHECK(p.line->eto.size() <= 7);
        } catch (const q7::Exception&) {
        }
    }
}

}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    q7fuzz::init(argc, argv);
    readScript();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t mode = data[0];
    const QByteArray bytes(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    if ((mode & 7) >= 6) {
        priceRows(mode, data[1], bytes);
        return 0;
    }
    // The loader reads the text of its preview: Windows-1250 lines.
    QStringList lines = q7::fromCp1250(bytes).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    loaderRows(mode, lines);
    return 0;
}
