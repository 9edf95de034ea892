/*
 * Checks how field values turn into record bytes and back, and how a set gets its field layout.
 * The FieldBytes and FieldValues tests call the free functions on a plain buffer, with a
 * descriptor made by field and no dataset. The Schema tests use a real set, which takes its layout
 * from the OnGetSchema event or, when that is not assigned, from a .sch file beside the data.
 * Either way the fields follow one another without gaps from offset 4.
 */
#include "datasettest.h"

#include <q7/exception.h>

using namespace btf;

namespace {

TBTFField field(uint8_t type, uint16_t n, uint16_t offset = 4)
{
    TBTFField f;
    f.FieldType = type;
    f.Size = n;
    f.Offset = offset;
    f.Name = QStringLiteral("F");
    return f;
}

}

TEST(FieldBytes, EveryTypeTakesItsBytes)
{
    struct Case {
        uint8_t type;
        uint16_t n;
        uint16_t bytes;
        FieldDataType kind;
        uint16_t defSize;
    };
    // A string takes n + 1 bytes because of its length byte, a blob exactly n. Codes 0 and 18 are
    // no type and take no bytes.
    const Case cases[] = {
        {ftString, 25, 26, FieldDataType::String, 25}, {ftByte, 0, 1, FieldDataType::SmallInt, 0},
        {ftSmallInt, 0, 2, FieldDataType::SmallInt, 0}, {ftLongInt, 0, 4, FieldDataType::Integer, 0},
        {ftWord, 0, 2, FieldDataType::Word, 0},        {ftReal, 0, 6, FieldDataType::Float, 0},
        {ftSingle, 0, 4, FieldDataType::Float, 0},      {ftDouble, 0, 8, FieldDataType::Float, 0},
        {ftChar, 0, 1, FieldDataType::String, 1},       {ftBoolean, 0, 1, FieldDataType::Boolean, 0},
        {ftOproDate2, 0, 2, FieldDataType::Integer, 0}, {ftOproDate4, 0, 4, FieldDataType::Integer, 0},
        {ftOproTime, 0, 4, FieldDataType::Integer, 0},  {ftBlob, 7, 7, FieldDataType::Blob, 7},
        {ftDateTime, 0, 8, FieldDataType::DateTime, 0}, {ftExtended, 0, 10, FieldDataType::Float, 0},
        {ftCurrency, 0, 8, FieldDataType::Currency, 0}, {0, 0, 0, FieldDataType::Unknown, 0},
        {18, 0, 0, FieldDataType::Unknown, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        EXPECT_EQ(fieldBytes(c.type, c.n), c.bytes);
        EXPECT_EQ(fieldDataType(c.type), c.kind);
        EXPECT_EQ(fieldDefSize(c.type, c.n), c.defSize);
    }
}

TEST(FieldValues, RealBytesReadAsTheirValues)
{
    // An exponent byte of 0 means 0.0 whatever the others hold, sign bit included, as in the last
    // case. Otherwise the leading 1 of the mantissa is not stored, so 20h out of 80h adds a
    // quarter to it.
    struct Case {
        uint8_t b[6];
        double v;
    };
    // 81h = exponent 0 unbiased: 1.0; 82h with the sign bit: -2.0; 84h 00..00 20h: 1.25 * 8.
    const Case cases[] = {
        {{0x81, 0, 0, 0, 0, 0x00}, 1.0},
        {{0x82, 0, 0, 0, 0, 0x80}, -2.0},
        {{0x84, 0, 0, 0, 0, 0x20}, 10.0},
        {{0x00, 0x12, 0x34, 0, 0, 0x80}, 0.0},
    };
    for (const Case& c : cases) {
        uint8_t rec[16] = {};
        std::memcpy(rec + 4, c.b, 6);
        EXPECT_DOUBLE_EQ(readField(field(ftReal, 0), rec).toDouble(), c.v);
    }
}

TEST(FieldValues, WritingThenReadingGivesTheValueBack)
{
    struct Case {
        uint8_t type;
        uint16_t n;
        QVariant in;
        QVariant out;
    };
    // The value out differs where the field cannot hold the value in: 300 in a byte keeps 300 -
    // 256 = 44, long text is cut to n, a short blob is filled with zeros, and -0.00016 as currency
    // rounds from -1.6 to -2 ten-thousandths.
    const Case cases[] = {
        {ftString, 5, QByteArray("abc"), QByteArray("abc")},
        {ftString, 5, QByteArray("abcdefgh"), QByteArray("abcde")},
        {ftByte, 0, 300, 44},
        {ftSmallInt, 0, -12345, -12345},
        {ftLongInt, 0, -2000000000, -2000000000},
        {ftWord, 0, 65535, 65535},
        {ftReal, 0, 1234.5, 1234.5},
        {ftReal, 0, 0.0, 0.0},
        {ftSingle, 0, 0.25, 0.25},
        {ftDouble, 0, 1.0 / 3.0, 1.0 / 3.0},
        {ftExtended, 0, -12.375, -12.375},
        {ftExtended, 0, 1e-300, 1e-300},
        {ftChar, 0, QByteArray("Q"), QByteArray("Q")},
        {ftBoolean, 0, true, true},
        {ftBoolean, 0, false, false},
        {ftOproDate2, 0, 731, 731},
        {ftOproDate4, 0, 1999, 1999},
        {ftOproTime, 0, 86399, 86399},
        {ftBlob, 4, QByteArray("\x01\x02", 2), QByteArray("\x01\x02\x00\x00", 4)},
        {ftDateTime, 0, 45000.5, 45000.5},
        {ftCurrency, 0, 12.3456, 12.3456},
        {ftCurrency, 0, -0.00016, -0.0002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        uint8_t rec[64];
        // A fill other than zero shows stray zeros written past the field, and shows that the
        // blob's last two bytes are really cleared.
        std::memset(rec, 0xAA, sizeof rec);
        const TBTFField f = field(c.type, c.n);
        writeField(f, rec, c.in);
        const QVariant got = readField(f, rec);
        // Floating values may be rounded in their stored form, so they get a tolerance of 1e-12,
        // scaled up for values above 1; the rest must match exactly.
        if (c.out.typeId() == QMetaType::Double)
            EXPECT_NEAR(got.toDouble(), c.out.toDouble(), 1e-12 * std::max(1.0, std::abs(c.out.toDouble())));
        else
            EXPECT_EQ(got, c.out);
        // Nothing beyond the field's bytes changes.
        const int end = 4 + fieldBytes(c.type, c.n);
        for (int i = end; i < 64; ++i)
            ASSERT_EQ(rec[i], 0xAA) << "byte " << i;
    }
}

TEST(FieldValues, StoredFormsOfTheCodedTypes)
{
    uint8_t rec[16] = {};
    writeField(field(ftOproDate4, 0), rec, 2024);
    EXPECT_EQ(rec[4], 124); // stored as the year minus 1900
    writeField(field(ftReal, 0), rec, -2.0);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(rec + 4), 6), QByteArray("\x82\x00\x00\x00\x00\x80", 6));
    writeField(field(ftCurrency, 0), rec, 1.5);
    int64_t cur = 0;
    // Currency is a 64-bit count of ten-thousandths: 1.5 * 10000 = 15000. memcpy is used because
    // rec + 4 need not be aligned for an int64_t.
    std::memcpy(&cur, rec + 4, 8);
    EXPECT_EQ(cur, 15000);
    // Unlike the 6-byte real, this form stores the leading 1 of the mantissa, hence the 80h in the
    // eighth byte; low bytes come first.
    writeField(field(ftExtended, 0), rec, 1.0);
    // 1.0: mantissa 8000000000000000h, exponent 3FFFh.
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(rec + 4), 10), QByteArray("\0\0\0\0\0\0\0\x80\xff\x3f", 10));
}

TEST(FieldValues, StringEdgeCases)
{
    uint8_t rec[40] = {};
    const TBTFField s = field(ftString, 5);
    EXPECT_FALSE(readField(s, rec).isValid()) << "length 0 is no value";
    // A damaged length byte above n reads n characters and nothing of the next field.
    rec[4] = 200;
    // XYZ stands for the next field: a read of 200 characters would return it and run past the 40
    // bytes of rec.
    std::memcpy(rec + 5, "abcdeXYZ", 8);
    EXPECT_EQ(readField(s, rec).toByteArray(), QByteArray("abcde"));
    // A null value clears the field.
    writeField(s, rec, QVariant());
    EXPECT_EQ(rec[4], 0);
    // The highest exponent byte, FFh, reaches just under 2^127, about 1.7e38, so 1e39 does not fit
    // and raises an error instead of being cut off.
    EXPECT_THROW(writeField(field(ftReal, 0), rec, 1e39), q7::ERangeError);
}

TEST(FieldTypeNames, SchemaNamesGiveCodes)
{
    struct Case {
        const char* name;
        uint8_t code;
        uint16_t n;
    };
    const Case cases[] = {
        {"STRING[25]", ftString, 25}, {"BLOB[100]", ftBlob, 100}, {"BYTE", ftByte, 0},
        {"SMALLINT", ftSmallInt, 0},  {"LONGINT", ftLongInt, 0},  {"WORD", ftWord, 0},
        {"REAL", ftReal, 0},          {"SINGLE", ftSingle, 0},    {"DOUBLE", ftDouble, 0},
        {"CHAR", ftChar, 0},          {"BOOLEAN", ftBoolean, 0},  {"OPRODATE2", ftOproDate2, 0},
        {"OPRODATE4", ftOproDate4, 0}, {"OPROTIME", ftOproTime, 0}, {"DATETIME", ftDateTime, 0},
        {"EXTENDED", ftExtended, 0},  {"CURRENCY", ftCurrency, 0}, {"STRING", 0, 0},
        {"INTEGER", 0, 0},
    };
    for (const Case& c : cases) {
        // Starting at 99 shows that n is set on each call, to 0 for names without a length and for
        // unknown ones.
        uint16_t n = 99;
        EXPECT_EQ(fieldTypeOfName(QString::fromLatin1(c.name), n), c.code) << c.name;
        EXPECT_EQ(n, c.n) << c.name;
    }
    uint16_t n = 0;
    EXPECT_THROW(fieldTypeOfName(QStringLiteral("STRING[2X]"), n), q7::EConvertError);
}

class Schema : public DatasetTest {
protected:
    // A people file (for the data) read with the schema file `sch` instead of the event.
    std::pair<int32_t, QString> openWithSchema(const QByteArray& sch)
    {
        // The table is created while the event is still set; clearing it then makes Open fall back
        // to people.sch. The result is the error number and text, with -1 when Open succeeds.
        btf::TBTFVSet& d = people();
        d.CreateTable();
        d.OnGetSchema = nullptr;
        writeText(path(QStringLiteral("people.sch")), sch);
        return btreeError([&] { d.Open(); });
    }
};

TEST_F(Schema, OffsetsFollowTheFieldsInOrder)
{
    btf::TBTFVSet& d = people();
    d.RecordLength = 36;
    d.CreateTable();
    d.OnGetSchema = [](btf::TBTFVSet& s) {
        s.AddField(QStringLiteral("Name"), ftString, 25);
        s.AddField(QStringLiteral("Price"), ftReal, 0);
    };
    d.Open();
    ASSERT_EQ(d.FieldCount(), 2);
    // Name takes 4 to 29 (1 + 25 bytes), so Price starts at 30 and its 6 bytes end the record at
    // 36.
    EXPECT_EQ(d.Fields()[0].Offset, 4);
    EXPECT_EQ(d.Fields()[1].Offset, 30);
    EXPECT_EQ(d.RecordSize(), 36);
}

TEST_F(Schema, FileGivesTheSameLayout)
{
    // The case of sections, keys and types does not matter, nor does a comment line. The layout is
    // 4 + 11 + 4 + 6 = 25, with Grp at 4 + 11 + 4 = 19.
    const auto err = openWithSchema("[general]\r\nFields=3\r\n[FIELD1]\r\nname=Name\r\ntype=string[10]\r\n"
                                    "[Field2]\r\nName=Code\r\nType=LongInt\r\n; comment\r\n[Field3]\r\nName=Grp\r\nType=STRING[5]\r\n");
    ASSERT_EQ(err.first, -1) << err.second.toStdString();
    EXPECT_EQ(ds->RecordSize(), 25);
    ASSERT_EQ(ds->FieldCount(), 3);
    EXPECT_EQ(ds->Fields()[2].Name, QStringLiteral("Grp"));
    EXPECT_EQ(ds->Fields()[2].Offset, 19);
}

TEST_F(Schema, NoFieldsGivesRecordSizeFour)
{
    ASSERT_EQ(openWithSchema("[General]\nFields=0\n").first, -1);
    EXPECT_EQ(ds->FieldCount(), 0);
    EXPECT_EQ(ds->RecordSize(), 4);
}

TEST_F(Schema, BadSchemasRaiseTheirMessagesAndCloseTheFile)
{
    const QString file = path(QStringLiteral("people"));
    struct Case {
        QByteArray sch;
        QString message;
    };
    // An empty Name or a blank Type is reported by field number. A missing Type counts as STRING,
    // which is refused because it has no length. Types are put in upper case first, so varchar is
    // reported as VARCHAR.
    const Case cases[] = {
        {"[General]\nFields=1\n[Field1]\nName=\nType=BYTE\n",
         QStringLiteral("Incorect field no 1 description in schema file for %1").arg(file)},
        {"[General]\nFields=2\n[Field1]\nName=A\nType=BYTE\n[Field2]\nName=B\nType=  \n",
         QStringLiteral("Incorect field no 2 description in schema file for %1").arg(file)},
        {"[General]\nFields=1\n[Field1]\nName=A\n", QStringLiteral("Invalid field type 'STRING'")},
        {"[General]\nFields=1\n[Field1]\nName=A\nType=varchar\n", QStringLiteral("Invalid field type 'VARCHAR'")},
        {"[General]\nFields=1\n[Field1]\nName=A\nType=String[0]\n", QStringLiteral("Field length must not be zero")},
        {"[General]\nFields=1\n[Field1]\nName=A\nType=String[256]\n", QStringLiteral("Field length must not exceed 255")},
        {"[General]\nFields=1\n[Field1]\nName=A\nType=Blob[0]\n", QStringLiteral("Field length must not be zero")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sch.toStdString());
        const auto err = openWithSchema(c.sch);
        EXPECT_EQ(err.second, c.message);
        // A refused schema must leave neither the set active nor the fileblock open, or
        // CreateTable in the next case would meet an open table.
        EXPECT_FALSE(ds->Active());
        EXPECT_FALSE(eng.IsFileblockOpen(ds->Handle()));
    }
    // A length that is not a number is a conversion error.
    btf::TBTFVSet& d = people();
    d.OnGetSchema = nullptr;
    writeText(path(QStringLiteral("people.sch")), "[General]\nFields=1\n[Field1]\nName=A\nType=STRING[x]\n");
    // This comes as q7::EConvertError and not as the dataset's own error, yet Open must leave the
    // set closed on this path too.
    EXPECT_THROW(d.Open(), q7::EConvertError);
    EXPECT_FALSE(d.Active());
}

TEST_F(Schema, MissingSchemaFile)
{
    btf::TBTFVSet& d = people();
    d.CreateTable();
    d.OnGetSchema = nullptr;
    EXPECT_EQ(btreeError([&] { d.Open(); }).second,
              QStringLiteral("OnGetSchema not assigned and no schema file for %1").arg(d.FileName));
}

TEST_F(Schema, AddFieldSizeRules)
{
    btf::TBTFVSet& d = people();
    struct Case {
        uint8_t type;
        uint16_t size;
        const char* message;
    };
    const Case cases[] = {
        {ftString, 0, "Field length must not be zero"}, {ftBlob, 0, "Field length must not be zero"},
        {ftLongInt, 4, "Field length must be zero"},    {ftReal, 6, "Field length must be zero"},
        {ftString, 256, "Field length must not exceed 255"},
    };
    // A type of fixed size refuses even its true size: LongInt takes 4 bytes, yet 4 is an error. A
    // refused field must not be added, so the count stays 0.
    for (const Case& c : cases)
        EXPECT_EQ(btreeError([&] { d.AddField(QStringLiteral("X"), c.type, c.size); }).second, QLatin1String(c.message));
    EXPECT_EQ(d.FieldCount(), 0);
}
