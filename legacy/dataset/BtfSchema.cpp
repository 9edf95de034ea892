/*
 * Converts single fields between the raw bytes of a record and QVariant values, and maps field
 * type codes to sizes, dataset types and declared names. A field is found by its Offset in the
 * record, and its FieldType picks the byte layout. readField and writeField are mirror images, so
 * a change to one layout has to be made in both, and in fieldBytes, which gives the length that a
 * null write clears.
 */
#include "BtfSchema.h"
#include "Extended80.h"

#include <q7/exception.h>
#include <q7/numtext.h>
#include <q7/real48.h>

#include <cmath>
#include <cstring>

namespace btf {

namespace {

// Copies through memcpy because a field may start at any offset, where reading through a cast
// pointer would break alignment and aliasing rules. The bytes are taken in the machine's own
// order.
template <typename T>
T load(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
void store(uint8_t* p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

// Being noreturn, this lets callers go straight on to the store without an else branch.
[[noreturn]] void outOfRange(const TBTFField& f)
{
    throw q7::ERangeError(QStringLiteral("Value of field '%1' is out of range").arg(f.Name));
}

QByteArray bytesOf(const QVariant& v)
{
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray();
    // Text given as a QString is taken in the code page of the old files.
    return v.toString().toLatin1();
}

}

uint16_t fieldBytes(uint8_t type, uint16_t size)
{
    switch (type) {
    // One byte more than the text for the length in front: a string of size 20 takes 21 bytes.
    case ftString: return uint16_t(size + 1);
    case ftByte: case ftChar: case ftBoolean: return 1;
    case ftSmallInt: case ftWord: case ftOproDate2: return 2;
    case ftLongInt: case ftSingle: case ftOproDate4: case ftOproTime: return 4;
    case ftReal: return 6;
    case ftDouble: case ftDateTime: case ftCurrency: return 8;
    case ftExtended: return 10;
    case ftBlob: return size;
    default: return 0;
    }
}

FieldDataType fieldDataType(uint8_t type)
{
    switch (type) {
    case ftString: case ftChar: return FieldDataType::String;
    case ftByte: case ftSmallInt: return FieldDataType::SmallInt;
    case ftLongInt: case ftOproDate2: case ftOproDate4: case ftOproTime: return FieldDataType::Integer;
    case ftWord: return FieldDataType::Word;
    case ftReal: case ftSingle: case ftDouble: case ftExtended: return FieldDataType::Float;
    case ftBoolean: return FieldDataType::Boolean;
    case ftBlob: return FieldDataType::Blob;
    case ftDateTime: return FieldDataType::DateTime;
    case ftCurrency: return FieldDataType::Currency;
    default: return FieldDataType::Unknown;
    }
}

uint16_t fieldDefSize(uint8_t type, uint16_t size)
{
    if (type == ftString || type == ftBlob)
        return size;
    // A char appears as a one-character string in fieldDataType, so it needs a length; the
    // remaining types have a fixed width and report 0.
    return type == ftChar ? 1 : 0;
}

// Matches upper-case names exactly and returns 0 for an unknown one. size is nonzero only for the
// bracketed types.
uint8_t fieldTypeOfName(const QString& name, uint16_t& size)
{
    size = 0;
    auto bracketed = [&](const QString& prefix) {
        // The number stands between the opening bracket and the last character.
        const QString n = name.mid(prefix.size(), name.size() - prefix.size() - 1);
        // For "STRING[20]" the prefix has 7 characters and the name 10, so mid(7, 2) yields "20".
        const int v = q7::strToInt(n);
        size = v < 0 || v > 0xFFFF ? 0 : uint16_t(v);
        if (v < 0 || v > 0xFFFF)
            throw q7::ERangeError(QStringLiteral("Field length %1 is out of range").arg(v));
    };
    if (name.startsWith(QLatin1String("STRING["))) {
        bracketed(QStringLiteral("STRING["));
        return ftString;
    }
    if (name.startsWith(QLatin1String("BLOB["))) {
        bracketed(QStringLiteral("BLOB["));
        return ftBlob;
    }
    static const struct { const char* name; uint8_t code; } plain[] = {
        {"BYTE", ftByte}, {"SMALLINT", ftSmallInt}, {"LONGINT", ftLongInt}, {"WORD", ftWord},
        {"REAL", ftReal}, {"SINGLE", ftSingle}, {"DOUBLE", ftDouble}, {"CHAR", ftChar},
        {"BOOLEAN", ftBoolean}, {"OPRODATE2", ftOproDate2}, {"OPRODATE4", ftOproDate4},
        {"OPROTIME", ftOproTime}, {"DATETIME", ftDateTime}, {"EXTENDED", ftExtended},
        {"CURRENCY", ftCurrency},
    };
    for (const auto& p : plain) {
        if (name == QLatin1String(p.name))
            return p.code;
    }
    return 0;
}

QVariant readField(const TBTFField& f, const uint8_t* rec)
{
    const uint8_t* p = rec + f.Offset;
    switch (f.FieldType) {
    case ftString: {
        // The length byte comes from the record, so it is capped at the declared size: a stored
        // 200 in a field of size 20 reads 20 bytes and stays inside the field.
        const int len = std::min<int>(p[0], f.Size);
        // An empty string reads as an invalid QVariant, which matches the zero length that
        // writeField stores for null.
        if (len == 0)
            return {};
        return QByteArray(reinterpret_cast<const char*>(p + 1), len);
    }
    case ftByte: return int(p[0]);
    case ftSmallInt: return int(load<int16_t>(p));
    case ftLongInt: case ftOproTime: return int(load<int32_t>(p));
    case ftWord: return int(load<uint16_t>(p));
    case ftReal: return q7::real48ToDouble(p);
    case ftSingle: return double(load<float>(p));
    case ftDouble: return load<double>(p);
    case ftExtended: return extendedToDouble(p);
    case ftChar: return QByteArray(reinterpret_cast<const char*>(p), 1);
    case ftBoolean: return p[0] != 0;
    case ftOproDate2: return int(load<int16_t>(p));
    // Stored as an offset from 1900: 124 reads as 2024. The two-byte form above has no such
    // offset.
    case ftOproDate4: return int(load<int32_t>(p)) + 1900;
    case ftBlob: return QByteArray(reinterpret_cast<const char*>(p), f.Size);
    case ftDateTime: return load<double>(p);
    case ftCurrency: return double(load<int64_t>(p)) / 10000.0;
    default: return {};
    }
}

void writeField(const TBTFField& f, uint8_t* rec, const QVariant& value)
{
    uint8_t* p = rec + f.Offset;
    const uint16_t bytes = fieldBytes(f.FieldType, f.Size);
    if (!value.isValid() || value.isNull()) {
        // Null has no mark of its own in the record: a number cleared here reads back as 0, a
        // boolean as false.
        std::memset(p, 0, bytes);
        return;
    }
    switch (f.FieldType) {
    case ftString: {
        // Cut to the declared size first, so the copy cannot run into the next field. Bytes after
        // the new text keep their old content, which readField skips by the length byte.
        const QByteArray b = bytesOf(value).left(f.Size);
        p[0] = uint8_t(b.size());
        std::memcpy(p + 1, b.constData(), size_t(b.size()));
        return;
    }
    case ftChar: {
        const QByteArray b = bytesOf(value);
        p[0] = b.isEmpty() ? 0 : uint8_t(b[0]);
        return;
    }
    case ftBlob: {
        const QByteArray b = bytesOf(value).left(f.Size);
        // Zeros fill the rest of a shorter value, and since no length is stored, readField returns
        // them too: two bytes written to a blob of size 4 come back as four.
        std::memset(p, 0, f.Size);
        std::memcpy(p, b.constData(), size_t(b.size()));
        return;
    }
    case ftByte: p[0] = uint8_t(value.toInt()); return;
    case ftSmallInt: case ftOproDate2: store(p, int16_t(value.toInt())); return;
    case ftWord: store(p, uint16_t(value.toInt())); return;
    case ftLongInt: case ftOproTime: store(p, int32_t(value.toLongLong())); return;
    case ftOproDate4: store(p, int32_t(std::trunc(value.toDouble() - 1900))); return;
    case ftBoolean: p[0] = value.toBool() ? 1 : 0; return;
    case ftReal: {
        const double d = value.toDouble();
        if (d == 0.0) {
            std::memset(p, 0, 6);
            return;
        }
        if (!q7::doubleToReal48(d, p))
            outOfRange(f);
        return;
    }
    case ftSingle: {
        const double d = value.toDouble();
        // The limit is the largest finite float; a larger finite double has no defined conversion.
        // Infinity and NaN pass, as float can hold both.
        if (std::isfinite(d) && std::fabs(d) > 3.4028234663852886e38)
            outOfRange(f);
        store(p, float(d));
        return;
    }
    case ftDouble: case ftDateTime: store(p, value.toDouble()); return;
    case ftExtended: doubleToExtended(value.toDouble(), p); return;
    case ftCurrency: {
        // Currency is kept as a whole number of ten-thousandths: 12.34567 becomes 123457 and reads
        // back as 12.3457.
        const double scaled = std::nearbyint(value.toDouble() * 10000.0);
        // The negated comparison also rejects NaN, for which every comparison is false. The bound
        // lies just below the int64_t maximum of about 9.22e18, so the cast stays defined.
        if (!(std::fabs(scaled) < 9.2e18))
            outOfRange(f);
        store(p, int64_t(scaled));
        return;
    }
    default: return;
    }
}

}
