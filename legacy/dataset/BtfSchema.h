#pragma once
// Fields of a record-file dataset: the type codes, their bytes in a record, and reading and
// writing field values in a record buffer.
#include <QString>
#include <QVariant>

#include <cstdint>
#include <vector>

namespace btf {

enum FieldTypeCode : uint8_t {
    ftString = 1,    // STRING[n]: length byte and n characters
    ftByte = 2,
    ftSmallInt = 3,
    ftLongInt = 4,
    ftWord = 5,
    ftReal = 6,      // 6-byte real
    ftSingle = 7,
    ftDouble = 8,
    ftChar = 9,
    ftBoolean = 10,
    ftOproDate2 = 11,
    ftOproDate4 = 12,
    ftOproTime = 13,
    ftBlob = 14,     // BLOB[n]
    ftDateTime = 15,
    ftExtended = 16, // 10-byte extended real
    ftCurrency = 17,
};

// The kind of value a field delivers.
enum class FieldDataType { Unknown, String, SmallInt, Integer, Word, Float, Boolean, Blob, DateTime, Currency };

struct TBTFField {
    QString Name;
    uint8_t FieldType = 0;
    uint16_t Size = 0;   // bytes the field takes in the record
    uint16_t Offset = 0; // position in the record
};
using TBTFFields = std::vector<TBTFField>;

// Bytes a field of this type takes; `size` is n of STRING[n] and BLOB[n]. Unknown codes take none.
uint16_t fieldBytes(uint8_t type, uint16_t size);
FieldDataType fieldDataType(uint8_t type);
// The size a field definition reports (n for STRING and BLOB, 1 for CHAR, else 0).
uint16_t fieldDefSize(uint8_t type, uint16_t size);
// The type code of a schema file's type name (upper case), with n for STRING[n] and BLOB[n];
// 0 for an unknown name. A bracketed n that is not an integer throws q7::EConvertError.
uint8_t fieldTypeOfName(const QString& upperName, uint16_t& size);

// A field's value in a record: STRING, CHAR and BLOB as bytes (QByteArray), whole numbers as
// int, reals and CURRENCY as double, BOOLEAN as bool, DATETIME as the day count (double).
// A STRING of length 0 is null (an invalid QVariant); so is an unknown type. A length byte
// above n reads n characters.
QVariant readField(const TBTFField& field, const uint8_t* record);
// Writes a value; a null value stores zeros. A STRING longer than n is cut to n.
void writeField(const TBTFField& field, uint8_t* record, const QVariant& value);

}
