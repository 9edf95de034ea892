#pragma once
// Helpers of the engine unit tests: hexadecimal fixtures, a data field for binding, and a
// comparison of node trees field by field.
#include "DataFieldBase.h"
#include "GrField.h"
#include "GrNode.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

namespace v5test {

// Bytes from hexadecimal digits; blanks, line breaks and "|" separators are ignored.
QByteArray hex(const char* text);
// Runs f and returns the message of the engine exception it raised ("" when none).
QString errorOf(const std::function<void()>& f);

// A data field with a fixed list of values (1-based), as a document's data part binds them.
class FakeDataField : public v5::TDataFieldBase {
public:
    FakeDataField(QString name, int32_t valueType, QList<v5::Variant> values, bool tableField)
        : m_name(std::move(name)), m_valueType(valueType), m_values(std::move(values)), m_table(tableField) {}

    QString GetName() const override { return m_name; }
    int32_t GetValueType() const override { return m_valueType; }
    bool IsTableField() const override { return m_table; }
    bool IsValidIndex(int i) const override { return i >= 1 && i <= m_values.size(); }
    bool HasValue(int i) const override { return IsValidIndex(i) && !m_values[i - 1].isEmptyOrNull(); }
    v5::Variant GetValueEx(int i) const override { return m_values.at(i - 1); }

private:
    QString m_name;
    int32_t m_valueType;
    QList<v5::Variant> m_values;
    bool m_table;
};

// Every stored field of two trees is equal (names, flags, attribute sets, class tails).
void expectSameTree(const v5::TGrNode& a, const v5::TGrNode& b, const QString& path = QStringLiteral("root"));

}
