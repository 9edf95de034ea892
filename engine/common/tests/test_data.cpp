// Value vectors, data fields, field lists, the data part with its DATA section, and the
// cache of another form's data.
#include "DataCache.h"
#include "DataStruct.h"
#include "DocHeader.h"
#include "IOBinBuf.h"
#include "V5Errors.h"
#include "testenv.h"
#include "v5test.h"

#include <QDateTime>
#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

// Values print as their type and text in failure messages.
namespace v5 {
// GoogleTest finds this function by argument-dependent lookup, so it has to stand in the namespace
// of Variant.
[[maybe_unused]] static void PrintTo(const Variant& v, std::ostream* os)
{
    *os << "type " << v.varType();
    // An array has no text form and toString would throw, so only its type is printed.
    if (!v.isArray())
        *os << " \"" << v.toString().toStdString() << "\"";
}
}

using namespace v5;
using v5test::errorOf;
using v5test::hex;

namespace {

// The source literals are UTF-8, so Polish letters pass through fromUtf8 and not through a Latin-1
// conversion.
Variant S(const char* s) { return Variant::fromString(QString::fromUtf8(s)); }
Variant I(int v) { return Variant::fromInt32(v); }

// ---- value vector ----

TEST(V5VarVector, NewVectorHoldsOneEmptyText)
{
    TVarVector v;
    EXPECT_EQ(v.VectorType(), varString);
    ASSERT_EQ(v.Count(), 1);
    EXPECT_EQ(v.GetFirst(), S(""));
}

TEST(V5VarVector, SizeNeverDropsBelowOneAndNewElementsAreEmpty)
{
    TVarVector v;
    v.SetVectorType(varInteger);
    v.SetValue(1, I(7));
    // The cases run in this order on one vector: it grows to 3, is held at 1 for both 0 and -5,
    // then grows to 2 again.
    struct Case { int asked; int count; } cases[] = {{3, 3}, {0, 1}, {-5, 1}, {2, 2}};
    for (const Case& c : cases) {
        v.SetSize(c.asked);
        EXPECT_EQ(v.Count(), c.count) << c.asked;
        EXPECT_EQ(v.GetValue(1), I(7)) << "the first element survives " << c.asked;
    }
    // The second element was dropped when the size went to 1, so this is a new one with the
    // integer type's empty value.
    EXPECT_EQ(v.GetValue(2), I(0));
    // Position 0 is before the first element, so the 7 moves from index 1 to index 2.
    v.InsertEmpty(0);
    EXPECT_EQ(v.Count(), 3);
    EXPECT_EQ(v.GetValue(1), I(0));
    EXPECT_EQ(v.GetValue(2), I(7));
}

TEST(V5VarVector, StoredValuesAreConvertedToTheVectorType)
{
    struct Case {
        int32_t type;
        Variant in;
        Variant out;
    } cases[] = {
        {varInteger, S(""), I(0)},
        {varInteger, S("abc"), I(0)},                        // refused text: 0
        {varInteger, S("12"), I(12)},
        {varInteger, Variant::fromDouble(2.5), I(2)},        // halves to even
        {varInteger, Variant::null(), I(0)},
        {varSmallint, S(""), Variant::fromInt16(0)},
        {varDouble, S("1,5"), Variant::fromDouble(1.5)},     // the engine's decimal comma
        {varDouble, S("abc"), Variant::fromDouble(0)},
        {varCurrency, S("abc"), Variant::fromCurrency(q7::Currency())},
        {varCurrency, S("2,25"), Variant::fromCurrency(q7::Currency::fromRaw(22500))},
        {varBoolean, S(""), Variant::fromBool(false)},
        {varBoolean, S("abc"), Variant::fromBool(false)},
        {varBoolean, S("true"), Variant::fromBool(true)},
        {varDate, S(""), Variant::fromDate(0)},
        {varDate, Variant(), Variant::fromDate(0)},
        {varDate, I(45000), Variant::fromDate(45000)},
        {varString, I(5), S("5")},
        {varString, Variant::fromBool(true), S("True")},
        {varString, Variant::null(), S("")},
        {varString, Variant::fromArray({I(1)}), S("")},      // an array has no text
    };
    // Each case gets a new vector, so no earlier type or value can influence the result. Currency
    // raw values count ten-thousandths: 2,25 is 22500.
    for (const Case& c : cases) {
        TVarVector v;
        v.SetVectorType(c.type);
        v.SetValue(1, c.in);
        // The streamed text is evaluated only when the check fails, so toString is not called on
        // the array case while it passes.
        EXPECT_EQ(v.GetValue(1), c.out) << "type " << c.type << " from " << c.in.toString().toStdString();
    }
}

TEST(V5VarVector, ConversionsWithoutAFallbackAreRefused)
{
    struct Case { int32_t type; Variant in; const char* message; } cases[] = {
        {varSmallint, S("abc"), "Conversion: illegal value type (2)"},
        {varSingle, S("abc"), "Conversion: illegal value type (4)"},
        // A text that is no date is an error, not the current date.
        {varDate, S("abc"), "Conversion: illegal value type (7)"},
    };
    for (const Case& c : cases) {
        TVarVector v;
        // Changing the type succeeds because the new vector holds "", and an empty text gives 0 or
        // the date 0 even for types that refuse "abc".
        v.SetVectorType(c.type);
        const Variant before = v.GetValue(1);
        // The refusal comes from Convert before the element is assigned, which is why the old
        // value can be compared afterwards.
        EXPECT_EQ(errorOf([&] { v.SetValue(1, c.in); }), QString::fromUtf8(c.message));
        EXPECT_EQ(v.GetValue(1), before) << "the element keeps its value";
    }
}

TEST(V5VarVector, IndexZeroReadsAndWritesTheWholeVector)
{
    TVarVector v;
    v.SetVectorType(varInteger);
    v.SetSize(3);
    v.SetValue(2, I(20));
    // The array counts from 0 while elements count from 1, so element 2 is found at item 1.
    const Variant all = v.GetValue(0);
    ASSERT_TRUE(all.isArray());
    EXPECT_EQ(all.arrayLow(), 0);
    EXPECT_EQ(all.arrayHigh(), 2);
    EXPECT_EQ(all.arrayItem(1), I(20));

    // The lower bound 3 shows that bounds are not copied: items 3..7 become elements 1..5 and the
    // vector grows from 3 to 5. "x" falls back to 0 and "" counts as 0.
    v.SetValue(0, Variant::fromArray({S("1"), S("2"), S("x"), S(""), I(5)}, 3));
    ASSERT_EQ(v.Count(), 5);
    const Variant expected[] = {I(1), I(2), I(0), I(0), I(5)};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(v.GetValue(i + 1), expected[i]) << i;

    // A whole-vector store needs an array, and one refused element changes nothing.
    EXPECT_THROW(v.SetValue(0, I(3)), EVariantError);
    TVarVector d;
    d.SetVectorType(varDate);
    d.SetSize(2);
    // For dates "abc" has no fallback. It stands in the middle, so a store that converted and
    // resized as it went would show a changed vector.
    EXPECT_THROW(d.SetValue(0, Variant::fromArray({I(1), S("abc"), I(3)})), q7::Exception);
    EXPECT_EQ(d.Count(), 2);
}

TEST(V5VarVector, BadIndexesRaiseTheirOwnMessages)
{
    TVarVector v;
    v.SetSize(3);
    // Reading and writing share one message, which names SetValues in both cases. Index 0 is
    // absent here because it addresses the whole vector.
    for (int bad : {-1, 4}) {
        EXPECT_THROW(v.GetValue(bad), EVarVectorError);
        EXPECT_EQ(errorOf([&] { v.GetValue(bad); }), QStringLiteral("<TVarVector.SetValues> Invalid index (%1)").arg(bad));
        EXPECT_EQ(errorOf([&] { v.SetValue(bad, I(1)); }), QStringLiteral("<TVarVector.SetValues> Invalid index (%1)").arg(bad));
    }
    // The flag methods know no whole-vector index, so 0 is out of bounds for them, with a
    // different message.
    for (int bad : {0, 4})
        EXPECT_EQ(errorOf([&] { v.SetEvaluated(bad, true); }),
                  QStringLiteral("<TVarVector.TestIndex> Index out of bounds (%1)").arg(bad));
}

TEST(V5VarVector, FlagsArePerElementAndIndependent)
{
    TVarVector v;
    v.SetSize(2);
    v.SetEvaluating(1, true);
    v.SetEvaluated(2, true);
    EXPECT_TRUE(v.IsEvaluating(1));
    EXPECT_FALSE(v.IsEvaluated(1));
    EXPECT_FALSE(v.IsEvaluating(2));
    EXPECT_TRUE(v.IsEvaluated(2));
    // Element 1 now has both flags set. Clearing one must leave the other, which would fail if a
    // setter wrote the whole flag byte.
    v.SetEvaluated(1, true);
    v.SetEvaluating(1, false);
    EXPECT_FALSE(v.IsEvaluating(1));
    EXPECT_TRUE(v.IsEvaluated(1));
}

TEST(V5VarVector, ChangingTheTypeConvertsEveryElement)
{
    TVarVector v;
    // The third element stays "" and so tests the empty text during the type change, next to a
    // number and a refused text.
    v.SetSize(3);
    v.SetValue(1, S("12"));
    v.SetValue(2, S("abc"));
    v.SetVectorType(varInteger | varArray);   // kept to its low 12 bits
    EXPECT_EQ(v.VectorType(), varInteger);
    EXPECT_EQ(v.GetValue(1), I(12));
    EXPECT_EQ(v.GetValue(2), I(0));
    EXPECT_EQ(v.GetValue(3), I(0));
    // Going back to text starts from the integers, so "12" returns while the original "abc" is
    // already lost.
    v.SetVectorType(varString);
    EXPECT_EQ(v.GetValue(1), S("12"));
}

// ---- data fields ----

TEST(V5DataField, KindsFollowNameAndTable)
{
    // No row has more than one kind, and several have none. A leading ł or Ż makes a scalar name
    // but é does not, and a non-empty table name excludes the scalar kind.
    struct Case {
        const char* name;
        const char* table;
        bool scalar, tableField, macro;
    } cases[] = {
        {"$PAGE", "", true, false, false},
        {"łąka", "", true, false, false},
        {"Żuraw", "", true, false, false},
        {"cena", "", true, false, false},
        {"_X", "", false, false, false},
        {"1A", "", false, false, false},
        {"é", "", false, false, false},
        {"%MAKRO", "", false, false, true},
        {"CENA", "POZ", false, true, false},
        {"", "POZ", false, false, false},
        {"", "", false, false, false},
    };
    for (const Case& c : cases) {
        TDataField f;
        f.Name = QString::fromUtf8(c.name);
        f.SetTable(QString::fromUtf8(c.table));
        EXPECT_EQ(f.IsScalarVar(), c.scalar) << c.name;
        EXPECT_EQ(f.IsTableField(), c.tableField) << c.name;
        EXPECT_EQ(f.IsMacro(), c.macro) << c.name;
    }
}

TEST(V5DataField, TablesFormulasAndValues)
{
    TDataField f;
    f.Name = QStringLiteral("ILOSC");
    // SetTable strips the surrounding blanks and the tab. The comparison then ignores letter case
    // but needs the whole name, so a different last letter is no match.
    f.SetTable(QStringLiteral("  Pozycje \t"));
    EXPECT_EQ(f.Table, QStringLiteral("Pozycje"));
    EXPECT_TRUE(f.BelongsToTable(QStringLiteral("POZYCJE")));
    EXPECT_FALSE(f.BelongsToTable(QStringLiteral("Pozycja")));

    // A formula of blanks and line ends alone counts as none; one visible character after a line
    // end is enough.
    f.Expression = QStringLiteral(" \r\n\t");
    EXPECT_FALSE(f.HasExpression());
    f.Expression = QStringLiteral("\r\n1");
    EXPECT_TRUE(f.HasExpression());

    f.SetValueCount(3);
    f.SetValueEx(2, S("x"));
    EXPECT_TRUE(f.HasValue(2));
    EXPECT_TRUE(f.IsValidIndex(3));
    // HasValue answers false for an index past the end, where reading the value from the vector
    // would raise an error.
    EXPECT_FALSE(f.IsValidIndex(4));
    EXPECT_FALSE(f.HasValue(4));
    // DeleteRow counts from 0 and values from 1: removing row 0 of "", "x", "" leaves "x" at index
    // 1.
    f.DeleteRow(0);
    EXPECT_EQ(f.GetValueCount(), 2);
    EXPECT_EQ(f.GetValueEx(1), S("x"));
    // The first of these calls goes from two values to one; the second finds a single value and
    // must not remove it.
    f.DeleteRow(0);
    f.DeleteRow(0);   // the last value stays
    EXPECT_EQ(f.GetValueCount(), 1);
}

// ---- field lists and the data part ----

TDataField* addField(TDataStruct& d, const char* name, const char* table = "", int rows = 1, int32_t type = varString)
{
    auto f = std::make_unique<TDataField>();
    f->Name = QString::fromUtf8(name);
    f->SetTable(QString::fromUtf8(table));
    // The type is set before the rows are created, so they start with the empty value of that
    // type.
    f->Values().SetVectorType(type);
    f->SetValueCount(rows);
    // The list takes ownership. The returned pointer is for later checks and must not be used
    // after d is gone.
    return d.Fields().Add(std::move(f));
}

TEST(V5DataFieldList, FindFieldIgnoresBlanksAndLetterCase)
{
    TDataStruct d;
    // Two names differ only in letter case, and the lookup must return the one added first. "laka"
    // shows that Polish letters are not reduced to their plain forms.
    TDataField* cena = addField(d, "CENA");
    TDataField* laka = addField(d, "łąka");
    addField(d, "cena");
    struct Case { const char* name; TDataField* found; } cases[] = {
        {"  cena ", cena}, {"Cena", cena}, {"ŁĄKA", laka}, {"laka", nullptr}, {"", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(d.FindField(QString::fromUtf8(c.name)), c.found) << c.name;
}

TEST(V5DataFieldList, SortOrdersNamesAsTheCodePageDoes)
{
    TDataStruct d;
    // Here b is added before B and must stay before it. The underscore (0x5F) follows the
    // upper-cased letters, as B is 0x42, and precedes the Polish ones.
    for (const char* n : {"Ł", "b", "Ś", "a", "B", "_x", "1"})
        addField(d, n);
    d.Fields().Sort();
    QStringList names;
    for (int i = 0; i < d.Fields().Count(); ++i)
        names << d.Fields().Items(i)->Name;
    // Upper-cased ASCII, then Windows-1250 bytes: Ś is 0x8C, Ł 0xA3. Equal names keep their order.
    EXPECT_EQ(names.join(u' '), QStringLiteral("1 a b B _x Ś Ł"));
}

TEST(V5DataStruct, TablesAreTheFieldsThatNameThem)
{
    TDataStruct d;
    TDataField* a = addField(d, "A", "T", 3);
    // The lower-case "t" puts B in the same table as A, so the later calls with either spelling
    // must reach both fields.
    TDataField* b = addField(d, "B", "t", 3);
    TDataField* other = addField(d, "C", "U", 4);
    addField(d, "S");
    EXPECT_EQ(d.GetTableSize(QStringLiteral("T")), 3);
    EXPECT_EQ(d.GetTableSize(QStringLiteral("NONE")), 0);

    // With unequal row counts the table has no single size, and GetTableSize reports that as 0,
    // just as for an unknown table.
    b->SetValueCount(4);
    EXPECT_EQ(d.GetTableSize(QStringLiteral("T")), 0) << "3 and 4 rows";

    // Setting the size reaches both fields of the table, which ends the mismatch, and leaves table
    // U at its 4 rows.
    d.SetTableSize(QStringLiteral("t"), 2);
    EXPECT_EQ(a->GetValueCount(), 2);
    EXPECT_EQ(b->GetValueCount(), 2);
    EXPECT_EQ(other->GetValueCount(), 4);
    // A table can't be emptied this way: 0 rows are raised to 1 by the fields' minimum of one
    // value.
    d.SetTableSize(QStringLiteral("T"), 0);
    EXPECT_EQ(d.GetTableSize(QStringLiteral("T")), 1);

    a->SetValueEx(1, S("first"));
    // Rows are inserted and deleted at 0-based positions, so the new row 0 pushes "first" from
    // index 1 to 2, and deleting it brings the value back.
    d.Fields().InsertTableRow(QStringLiteral("T"), 0);
    EXPECT_EQ(d.GetTableSize(QStringLiteral("T")), 2);
    EXPECT_EQ(a->GetValueEx(2), S("first"));
    d.Fields().DeleteTableRow(QStringLiteral("T"), 0);
    EXPECT_EQ(a->GetValueEx(1), S("first"));
}

TEST(V5DataStruct, MacrosUsesAndUnusedTables)
{
    TDataStruct d;
    addField(d, "%RUN");
    addField(d, "RUN");
    // The percent sign belongs to the macro's name and must be given in the search; the plain RUN
    // is an ordinary field and is not found.
    EXPECT_NE(d.FindMacro(QStringLiteral("%run")), nullptr);
    EXPECT_EQ(d.FindMacro(QStringLiteral("RUN")), nullptr);

    TDataField* used = addField(d, "A", "T");
    TDataField* unused = addField(d, "B", "T");
    TDataField* own = addField(d, "Lista", "LISTA");
    used->AddUse();
    // B has no recorded use and loses its table name. A keeps it through AddUse, and Lista keeps
    // it although unused, as letter case is ignored when the field's name is compared with the
    // table's.
    d.DropUnusedTables();
    EXPECT_EQ(used->Table, QStringLiteral("T"));
    EXPECT_EQ(unused->Table, QString());
    EXPECT_EQ(own->Table, QStringLiteral("LISTA")) << "a table named after the field stays";
    d.ResetUses();
    EXPECT_EQ(used->UseCount(), 0);
}

// ---- the DATA section ----

// One field A (flags 7, formula "1", integer 5): 138 bytes worked out by hand.
const char* SmallDataBytes =
    "8A000000 44415441000000000000000000000000"   // size 138, "DATA"
    "40000000"                                     // Reserved: 64 zero bytes
    "00000000000000000000000000000000 00000000000000000000000000000000"
    "00000000000000000000000000000000 00000000000000000000000000000000"
    "01"                                           // Locked
    "01000000"                                     // one field
    "01 01000000 41 00000000 07000000"             // object type, "A", comment "", flags 7
    "00000000 00000000 01000000 31"                // table "", eval order 0, formula "1"
    "03000000 03000000 01000000"                   // value type 3, vector type 3, one value
    "0300 05000000";                               // integer 5

TEST(V5DataSection, SmallSectionHasItsHandComputedBytes)
{
    TDataStruct d;
    d.Locked = true;
    // The vector's type and the field's ValueType are stored as separate numbers, so the test sets
    // both to get 3 twice.
    TDataField* a = addField(d, "A", "", 1, varInteger);
    a->Flags = 7;
    a->Expression = QStringLiteral("1");
    a->ValueType = varInteger;
    a->SetValue(I(5));
    TIOBinBuf buf;
    d.SaveToBuf(buf);
    // The total adds up as 93 bytes up to the field count (20 frame, 68 reserved, 1 Locked, 4
    // count) and 45 for the record (14 + 13 + 12 + 6), giving 138.
    EXPECT_EQ(buf.Bytes().toHex().toUpper(), hex(SmallDataBytes).toHex().toUpper());

    TIOBinBuf in;
    in.SetBytes(hex(SmallDataBytes));
    // The section is read without a file header, so the version that decides whether it is
    // accepted has to be set by hand.
    in.VerMajor = 1;
    in.VerMinor = 13;
    TDataStruct back;
    back.LoadFromBuf(in);
    EXPECT_TRUE(back.Locked);
    ASSERT_EQ(back.Fields().Count(), 1);
    EXPECT_EQ(back.Fields().Items(0)->Flags, 7);
    EXPECT_EQ(back.Fields().Items(0)->GetValue(), I(5));
}

TEST(V5DataSection, RoundTripKeepsEveryFieldAndValue)
{
    TDataStruct d;
    TDataField* text = addField(d, "Nazwa", "", 1);
    text->Comment = QStringLiteral("Zażółć gęślą jaźń");
    text->SetValue(S("Łódź"));
    TDataField* qty = addField(d, "ILOSC", "Pozycje", 3, varDouble);
    qty->Expression = QStringLiteral("CENA*2");
    qty->ValueType = varDouble;
    qty->EvalOrder = 4;
    // -1 sets every bit of the flags, so a loss of width or sign in storage would show.
    qty->Flags = -1;
    // Only the second of three rows is filled; rows 1 and 3 must come back as 0.0 and not be
    // skipped.
    qty->SetValueEx(2, Variant::fromDouble(2.75));
    TDataField* money = addField(d, "KWOTA", "Pozycje", 3, varCurrency);
    // The raw value is 123.4567, which uses all four decimal places, so a detour through fewer
    // digits would be noticed.
    money->SetValueEx(3, Variant::fromCurrency(q7::Currency::fromRaw(1234567)));
    TDataField* when = addField(d, "DATA", "", 1, varDate);
    when->SetValue(Variant::fromDate(45123.5));
    TDataField* flag = addField(d, "$OK", "", 1, varBoolean);
    flag->SetValue(Variant::fromBool(true));

    TIOBinBuf buf;
    d.SaveToBuf(buf);
    TIOBinBuf in;
    in.SetBytes(buf.Bytes());
    in.VerMajor = 1;
    in.VerMinor = 13;
    TDataStruct back;
    back.LoadFromBuf(in);

    ASSERT_EQ(back.Fields().Count(), d.Fields().Count());
    for (int i = 0; i < d.Fields().Count(); ++i) {
        const TDataField* x = d.Fields().Items(i);
        const TDataField* y = back.Fields().Items(i);
        EXPECT_EQ(y->Name, x->Name);
        EXPECT_EQ(y->Comment, x->Comment);
        EXPECT_EQ(y->Flags, x->Flags);
        EXPECT_EQ(y->Table, x->Table);
        EXPECT_EQ(y->EvalOrder, x->EvalOrder);
        EXPECT_EQ(y->Expression, x->Expression);
        EXPECT_EQ(y->ValueType, x->ValueType);
        EXPECT_EQ(y->Values().VectorType(), x->Values().VectorType());
        // Index 0 returns all rows as one array, so a single comparison covers the row count, the
        // types and the values.
        EXPECT_EQ(y->GetValueEx(0), x->GetValueEx(0)) << x->Name.toStdString();
        EXPECT_FALSE(y->IsEvaluated(1));
    }
}

TEST(V5DataSection, VersionsOfTheFormat)
{
    TDataStruct d;
    addField(d, "A");
    TIOBinBuf buf;
    d.SaveToBuf(buf);
    // Known minor versions have gaps: 2 is refused although it lies between accepted ones, so a
    // plain upper limit would not be enough.
    struct Case { int minor; bool known; } cases[] = {
        {0, true}, {1, true}, {11, true}, {12, true}, {13, true}, {14, true}, {2, false}, {15, false},
    };
    for (const Case& c : cases) {
        TIOBinBuf in;
        // The same bytes are read under every minor version, so the DATA layout must not depend on
        // the known ones.
        in.SetBytes(buf.Bytes());
        in.VerMajor = 1;
        in.VerMinor = c.minor;
        TDataStruct back;
        const QString error = errorOf([&] { back.LoadFromBuf(in); });
        if (c.known)
            EXPECT_EQ(error, QString()) << c.minor;
        else
            EXPECT_EQ(error, QStringLiteral("Nieznana wersja pliku: 1.%1").arg(c.minor));
    }
}

// Supplies the version along with the bytes, because a bare DATA section carries none.
TIOBinBuf bufferOf(const QByteArray& bytes)
{
    TIOBinBuf in;
    in.SetBytes(bytes);
    in.VerMajor = 1;
    in.VerMinor = 13;
    return in;
}

TEST(V5DataSection, StoredSizeZeroGivesOneElement)
{
    QByteArray bytes = hex(SmallDataBytes);
    // VectorSize 1 -> 0 and the value dropped: 6 bytes fewer.
    bytes.replace(hex("03000000 03000000 01000000 0300 05000000"), hex("03000000 03000000 00000000"));
    // The frame's size must match the shortened bytes: 138 - 6 = 132. It fits in the lowest byte,
    // so the other three stay 0.
    bytes[0] = char(0x8A - 6);
    TIOBinBuf in = bufferOf(bytes);
    TDataStruct back;
    back.LoadFromBuf(in);
    ASSERT_EQ(back.Fields().Count(), 1);
    // A stored count of 0 still gives one value, with the integer type's empty value 0.
    EXPECT_EQ(back.Fields().Items(0)->GetValueCount(), 1);
    EXPECT_EQ(back.Fields().Items(0)->GetValue(), I(0));
}

TEST(V5DataSection, DamagedSectionsAreRefused)
{
    const QByteArray good = hex(SmallDataBytes);
    // Each case breaks one thing: the reserved length, a vector count of 2147483647 with one value
    // behind it, a count of two fields with one record, or the section name. The huge count must
    // fail at the section's end and not by exhausting memory.
    struct Case { const char* what; QByteArray bytes; } cases[] = {
        {"reserved block of 63", QByteArray(good).replace(hex("40000000"), hex("3F000000"))},
        {"vector size beyond the section", QByteArray(good).replace(hex("01000000 0300 05000000"), hex("FFFFFF7F 0300 05000000"))},
        {"field count beyond the section", QByteArray(good).replace(hex("01 01000000 01 01000000 41"), hex("01 02000000 01 01000000 41"))},
        {"no DATA section", hex("14000000 4F544845520000000000000000000000")},
    };
    for (const Case& c : cases) {
        TIOBinBuf in = bufferOf(c.bytes);
        TDataStruct back;
        EXPECT_THROW(back.LoadFromBuf(in), q7::Exception) << c.what;
    }
}

TEST(V5DataSection, FieldsBeforeABrokenRecordStay)
{
    TDataStruct d;
    addField(d, "A");
    addField(d, "B")->Comment = QStringLiteral("long enough to be cut");
    TIOBinBuf buf;
    d.SaveToBuf(buf);
    // Cut the section inside B's record and make its frame tell the shorter size.
    QByteArray bytes = buf.Bytes();
    bytes.truncate(bytes.size() - 30);
    // DATA is the only section in this buffer, so its size field is at offset 0 and its size is
    // the whole length.
    qToLittleEndian<int32_t>(int32_t(bytes.size()), bytes.data());
    TIOBinBuf in = bufferOf(bytes);
    TDataFieldList list;
    // The list is loaded directly, without its TDataStruct, so the test must first consume the 64
    // reserved bytes and Locked in their stored order.
    in.FindSection(QStringLiteral("DATA"));
    in.ReadSectionBegin();
    uint8_t reserved[64];
    in.ReadBuffer(QStringLiteral("Reserved"), reserved, 64);
    in.ReadBoolean(QStringLiteral("Locked"));
    EXPECT_THROW(list.LoadFromBuf(in), q7::Exception);
    // A was complete and stays in the list; the half-read B must not be added.
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Items(0)->Name, QStringLiteral("A"));
}

// ---- files and the cache ----

void writeForm(const QString& path, const TDataStruct& d)
{
    TIOBinBuf buf;
    // The header goes first and DATA follows it, which is all that LoadFile needs in these tests.
    TDocHeader header;
    header.SaveToBuf(buf);
    d.SaveToBuf(buf);
    buf.SaveToFile(path);
}

void setWriteTime(const QString& path, const QDateTime& when)
{
    QFile f(path);
    // Setting a file time through QFile needs an open file. A failed ASSERT here leaves only this
    // helper, not the test that called it.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
}

TEST(V5DataCache, LoadsOnceUntilTheFileChanges)
{
    const QString dir = q7test::freshDir(QStringLiteral("datacache"));
    const QString path = dir + QStringLiteral("/inny.v5f");
    TDataStruct d;
    addField(d, "POLE")->SetValue(S("pierwsza"));
    writeForm(path, d);
    // The time is fixed rather than taken from the clock, so the later change to the next day is
    // seen however fast the test runs.
    setWriteTime(path, QDateTime(QDate(2020, 1, 1), QTime(10, 0), Qt::UTC));

    TDataStruct loaded;
    loaded.LoadFile(path);
    EXPECT_EQ(loaded.FindField(QStringLiteral("pole"))->GetValue(), S("pierwsza"));

    TDataCache cache;
    cache.LoadFile(path);
    cache.LoadFile(path);
    // The second call finds the same path and write time and must not read the file again, so the
    // counter stays at 1.
    EXPECT_EQ(cache.LoadCount(), 1);
    EXPECT_EQ(cache.FileName(), path);
    EXPECT_EQ(cache.FindField(QStringLiteral("POLE"))->GetValue(), S("pierwsza"));

    d.FindField(QStringLiteral("POLE"))->SetValue(S("druga"));
    writeForm(path, d);
    // The new contents alone might go unnoticed if both writes fell within one tick of the file
    // system's clock; a time one day later makes the change certain.
    setWriteTime(path, QDateTime(QDate(2020, 1, 2), QTime(10, 0), Qt::UTC));
    cache.LoadFile(path);
    EXPECT_EQ(cache.LoadCount(), 2);
    EXPECT_EQ(cache.FindField(QStringLiteral("POLE"))->GetValue(), S("druga"));

    // The file stays unchanged after this, so the third load shows that Clear also forgets which
    // file was held.
    cache.Clear();
    EXPECT_EQ(cache.FindField(QStringLiteral("POLE")), nullptr);
    cache.LoadFile(path);
    EXPECT_EQ(cache.LoadCount(), 3) << "a cleared cache reads again";
}

TEST(V5DataCache, AFormThatCannotBeReadLeavesTheCacheEmpty)
{
    const QString dir = q7test::freshDir(QStringLiteral("datacache-bad"));
    const QString good = dir + QStringLiteral("/dobry.v5f");
    const QString broken = dir + QStringLiteral("/zly.v5f");
    TDataStruct d;
    addField(d, "A");
    addField(d, "B")->Comment = QStringLiteral("cut here, somewhere in the middle");
    writeForm(good, d);
    // The same form cut inside its second field: the first one could be read.
    QFile in(good);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray bytes = in.readAll();
    QFile out(broken);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The cut comes off the end of the file, where the second field's record lies, and leaves the
    // header and field A whole.
    bytes.truncate(bytes.size() - 20);
    // The frame starts four bytes before the name, at its size. The trailing zero in the search
    // keeps longer names that begin with DATA from matching.
    const qsizetype section = bytes.indexOf(QByteArray("DATA\0", 5)) - 4;
    // If the name were not found, -1 - 4 would give -5, so this check also stops the write below
    // from landing before the buffer.
    ASSERT_GT(section, 0);
    // The size is corrected to what is left, so that reading fails inside the field's record and
    // not already at the section's frame.
    qToLittleEndian<int32_t>(int32_t(bytes.size() - section), bytes.data() + section);
    out.write(bytes);
    // Closing writes out the buffered bytes; without it the cache could see a shorter file than
    // intended.
    out.close();

    TDataCache cache;
    // A good form is loaded first, so the empty state checked below must come from the failed load
    // and not from a cache that never held anything.
    cache.LoadFile(good);
    ASSERT_NE(cache.FindField(QStringLiteral("A")), nullptr);
    // The damaged file and a path that was never created must end alike: no exception, no file
    // name, time 0 and no fields, not even the readable first one. The second pass starts from an
    // already emptied cache.
    for (const QString& path : {broken, dir + QStringLiteral("/brak.v5f")}) {
        EXPECT_NO_THROW(cache.LoadFile(path));
        EXPECT_EQ(cache.FileName(), QString());
        EXPECT_EQ(cache.FileTime(), 0);
        EXPECT_EQ(cache.Data().Fields().Count(), 0) << "nothing of a partly read form is kept";
    }
}

}
