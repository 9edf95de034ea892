#pragma once
// A small document for evaluator tests: named scalar and table fields held in memory and
// reached through the evaluator's callbacks, with a record of every read and store.
#include "V5Eval.h"

#include <gtest/gtest.h>

#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <ostream>

namespace v5 {
// Failure messages show a value as its type and text.
inline void PrintTo(const Variant& v, std::ostream* os)
{
    *os << Variant::typeName(v.varType()).toStdString();
    if (v.isArray()) {
        *os << "[";
        for (int i = v.arrayLow(); i <= v.arrayHigh(); ++i) {
            *os << (i > v.arrayLow() ? "; " : "");
            PrintTo(v.arrayItem(i), os);
        }
        *os << "]";
    } else {
        *os << "(" << v.toString(q7::fileFormat()).toStdString() << ")";
    }
}
}

namespace evaltest {

using v5::Variant;

inline Variant I(int v) { return Variant::fromInt32(v); }
inline Variant D(double v) { return Variant::fromDouble(v); }
inline Variant S(const QString& v) { return Variant::fromString(v); }
inline Variant B(bool v) { return Variant::fromBool(v); }
// Money from its text with a point ("123.45").
inline Variant C(const char* v) { return Variant::fromCurrency(q7::strToCurr(QString::fromLatin1(v), q7::fileFormat())); }

struct Read {
    QString form, name;
    int index;
    bool raw;
};

struct Store {
    QString name;
    int index;
    Variant value;
};

class EvalDoc : public ::testing::Test {
protected:
    struct ValueCase {
        const char* expr;
        Variant expected;
    };
    // Each expression evaluates (at the row index) to its expected value.
    void expectValues(std::initializer_list<ValueCase> cases, int index = 0)
    {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.expr);
            try {
                EXPECT_EQ(eval(QString::fromUtf8(c.expr), index), c.expected);
            } catch (const q7::Exception& e) {
                ADD_FAILURE() << e.what();
            }
        }
    }

    struct Field {
        bool table = false;
        QList<Variant> rows;   // row 1 first
    };

    v5::TEval ev;
    QMap<QString, Field> fields;   // key upper-cased
    QList<Read> reads;
    QList<Store> stores;

    EvalDoc()
    {
        ev.OnGetValue = [this](const QString& f, const QString& n, Variant& v, int i) { get(f, n, v, i, false); };
        ev.OnGetValueRaw = [this](const QString& f, const QString& n, Variant& v, int i) { get(f, n, v, i, true); };
        ev.OnSetValue = [this](const QString& n, int i, const Variant& v) { set(n, i, v); };
    }

    void scalar(const QString& name, const Variant& value)
    {
        fields[name.toUpper()] = Field{false, {value}};
        ev.AddVariable(name, false);
    }

    void table(const QString& name, const QList<Variant>& rows)
    {
        fields[name.toUpper()] = Field{true, rows};
        ev.AddVariable(name, true);
    }

    // Rows of a table field, or the value of a scalar one, as stored now.
    QList<Variant> rowsOf(const QString& name) const { return fields.value(name.toUpper()).rows; }

    Variant eval(const QString& expr, int index = 0)
    {
        Variant r;
        ev.Evaluate(QStringLiteral("POLE"), expr, r, index);
        return r;
    }

    // The evaluator's message for a failing formula; "" when it did not fail that way.
    QString evalError(const QString& expr, int index = 0)
    {
        try {
            eval(expr, index);
        } catch (const v5::EEvalError& e) {
            return e.message();
        }
        return QString();
    }

    int errorNumber(const QString& expr, int index = 0)
    {
        try {
            eval(expr, index);
        } catch (const v5::EEvalError& e) {
            return e.Number();
        }
        return 0;
    }

private:
    void get(const QString& form, const QString& name, Variant& v, int index, bool raw)
    {
        reads.append({form, name, index, raw});
        if (!form.isEmpty())
            return;
        auto it = fields.constFind(name.trimmed().toUpper());
        if (it == fields.constEnd())
            return;
        if (!it->table) {
            v = it->rows.value(0);
        } else if (index == 0) {
            v = Variant::fromArray(it->rows, 0);
        } else if (index >= 1 && index <= it->rows.size()) {
            v = it->rows[index - 1];
        }
    }

    void set(const QString& name, int index, const Variant& v)
    {
        stores.append({name, index, v});
        auto it = fields.find(name.trimmed().toUpper());
        if (it == fields.end())
            return;
        if (!it->table) {
            it->rows = {v};
        } else if (index == 0 && v.isArray()) {
            QList<Variant> rows;
            for (int i = v.arrayLow(); i <= v.arrayHigh(); ++i)
                rows.append(v.arrayItem(i));
            it->rows = rows;
        } else if (index >= 1 && index <= it->rows.size()) {
            it->rows[index - 1] = v;
        }
    }
};

}
