/*
 * Builds index keys from raw register records and configures the datasets that read those records.
 * Each Setup function installs hooks through KeysAndLength, sets lengths and index count, and
 * declares the schema; the hooks then receive a record buffer and cut keys from it at fixed
 * offsets. RmsKey serves both the RMS.DAT index and the lookup from a link to its input, so the
 * two must agree byte for byte. Display conversions are kept apart, by field number, in
 * TRegisterSet::Display. Callers run the Setup function and set FileName before Open.
 */
#include "OldRegisters.h"

#include "NumberKeys.h"

#include <OxutilDos.h>
#include <Q7CUnits.h>
#include <q7/numtext.h>
#include <q7/real48.h>

#include <algorithm>
#include <optional>

namespace oldreg {

using btf::TBTFVSet;
using isam::IsamKeyStr;

// Prices are six-byte Turbo Pascal reals, not IEEE doubles, so they need converting: this one
// fills bytes 26 to 31 and the name starts at 32.
double TSekRecord::Price() const { return q7::real48ToDouble(Bytes.data() + skPrc); }
double TCenRecord::Mult() const { return q7::real48ToDouble(Bytes.data() + cnMult); }
double TCenRecord::Price1() const { return q7::real48ToDouble(Bytes.data() + cnPrice1); }
double TCenRecord::Price2() const { return q7::real48ToDouble(Bytes.data() + cnPrice2); }
double TCenRecord::Price3() const { return q7::real48ToDouble(Bytes.data() + cnPrice3); }

namespace {

// The count constructor keeps a zero byte, so a kind or postfix of 0 still takes one place in a
// key.
QByteArray Char(uint8_t c) { return QByteArray(1, char(c)); }

QByteArray Padded(const QByteArray& text, int width)
{
    // Cutting first keeps the fill count from going negative: "99" at width 15 gets 13 spaces, and
    // a longer text gets none.
    QByteArray t = text.left(width);
    t.append(QByteArray(width - t.size(), ' '));
    return t;
}

int32_t I32(const uint8_t* p) { return int32_t(oldpos::GetU32(p)); }

isam::IsamIndDescr IID(std::initializer_list<isam::IsamIndDescrEntry> entries)
{
    // Value-initialised, so index slots beyond the given entries stay zero. The list must not hold
    // more entries than the descriptor has slots.
    isam::IsamIndDescr iid{};
    std::copy(entries.begin(), entries.end(), iid.begin());
    return iid;
}

}

IsamKeyStr RmsKey(uint8_t kind, int32_t eto, uint8_t pfx)
{
    // LongIntToKey puts the high byte first and flips the sign bit, so comparing bytes orders the
    // numbers: 5 becomes 80 00 00 05 and sorts above every negative number. Kind 20, number 5,
    // postfix 1 gives 14 80 00 00 05 01.
    return Char(kind) + btf::LongIntToKey(eto) + Char(pfx);
}

IsamKeyStr RmsKeyOf(const uint8_t* r, int keyNr)
{
    using namespace oldpos;
    switch (keyNr) {
    case 1:
        return RmsKey(r[rmType], I32(r + rmEto), r[rmPfx]);
    case 2:
        // Only the first 25 characters of the name take part, upper-cased in the stored code page,
        // so letter case does not affect the order.
        return Char(r[rmType]) + MazoviaUpper(GetShortString(r + rmName, 127).left(25));
    case 3:
        return Char(r[rmType]) + MazoviaUpper(GetShortString(r + rmShort, 25));
    }
    // A key number outside the file's indexes gives an empty key; the other key functions do the
    // same.
    return {};
}

IsamKeyStr SekKeyOf(const uint8_t* r, int keyNr)
{
    // The code is padded to its full width so that the unit always sits at the same place in the
    // key. It keeps its letter case, unlike the name in key 2.
    if (keyNr == 1)
        return Char(r[skType]) + Padded(oldpos::GetShortString(r + skKod, 15), 15) + Char(r[skUnit]);
    if (keyNr == 2)
        return Char(r[skType]) + MazoviaUpper(oldpos::GetShortString(r + skName, 80).left(40));
    return {};
}

IsamKeyStr PowKeyOf(const uint8_t* r, int keyNr)
{
    const QByteArray code = Padded(oldpos::GetShortString(r + pwCode, 15), 15);
    const QByteArray number = btf::LongIntToKey(I32(r + pwEto));
    // Type, padded code and unit come first, laid out as in key 1 of RMSSEK.DAT, so the links of
    // one price-service entry lie together under a common 17-byte prefix.
    if (keyNr == 1)
        return Char(r[pwType]) + code + Char(r[pwUnit]) + number + Char(r[pwPfx]);
    // Starts with the same six bytes as RmsKey, which groups the links by input. The unit is left
    // out, so links that differ only in unit get equal keys.
    if (keyNr == 2)
        return Char(r[pwType]) + number + Char(r[pwPfx]) + code;
    return {};
}

IsamKeyStr CenKeyOf(const uint8_t* r, int keyNr)
{
    const QByteArray number = btf::LongIntToKey(I32(r + cnEto));
    if (keyNr == 1)
        return Char(r[cnType]) + number + Char(r[cnPostfix]);
    // Padding to 8 keeps the number at a fixed place; "knr2" becomes "KNR2" and four spaces.
    if (keyNr == 2)
        return Char(r[cnType]) + Padded(MazoviaUpper(oldpos::GetShortString(r + cnKnr, 8)), 8) + number;
    return {};
}

// Each length must leave room for the longest key of its function: 1 + 4 + 1 = 6 for key 1, and 1
// + 25 = 26 for both text keys.
isam::IsamIndDescr RmsIID() { return IID({{6, false}, {26, false}, {26, false}}); }
isam::IsamIndDescr SekIID() { return IID({{17, false}, {41, true}}); }
// 1 + 15 + 1 + 4 + 1 = 22 for key 1; key 2 drops the unit, hence 21.
isam::IsamIndDescr PowIID() { return IID({{22, false}, {21, true}}); }
isam::IsamIndDescr CenIID() { return IID({{7, false}, {13, true}}); }

uint16_t RmsStoredLength(const uint8_t* record)
{
    // The length byte of the name is capped, so a damaged one cannot push the result past the full
    // record: a 6-character name gives 52, a length byte of 255 gives 46 + 127 = 173.
    return uint16_t(46 + std::min<int>(record[oldpos::rmName], 127));
}

// ---- display

TFieldDisplay& TRegisterSet::DisplayOf(int field)
{
    // Grows the list on demand, filling the gap with default entries. Growth can move the entries,
    // so a reference from an earlier call must not be kept across a call with a higher number. The
    // field number must not be negative.
    if (field >= int(Display.size()))
        Display.resize(size_t(field) + 1);
    return Display[size_t(field)];
}

QString TRegisterSet::DisplayText(int field) const
{
    const QVariant v = FieldValue(field);
    if (field < int(Display.size()) && Display[size_t(field)].Text)
        return Display[size_t(field)].Text(v);
    // Without a conversion, text bytes map one to one to Latin-1, so Mazovia letters come out
    // right only where MazoviaDisplay is set.
    return v.typeId() == QMetaType::QByteArray ? QString::fromLatin1(v.toByteArray()) : v.toString();
}

void TRegisterSet::SetDisplayText(int field, const QString& text)
{
    // Display goes by field number but the value is stored by name, so the number must follow the
    // schema's order.
    const QString name = Fields().at(size_t(field)).Name;
    if (field < int(Display.size()) && Display[size_t(field)].Store)
        SetFieldValue(name, Display[size_t(field)].Store(text));
    else
        SetFieldValue(name, text);
}

QString MazoviaDisplay(const QVariant& value) { return MazoviaToWin(value.toByteArray()); }
QVariant MazoviaStore(const QString& text) { return WinToMazovia(text); }
// The program's unit table is its own text already: no code-page step on either side.
QString UnitDisplay(const QVariant& value) { return UnitNameShort(value.toInt(), false); }
QVariant UnitStore(const QString& text) { return int(UnitCodeDef(text)); }

QString MissingInputName() { return QStringLiteral("***** BRAK NAKŁADU O TAKIM KODZIE *****"); }

// ---- datasets

namespace {

// Installs the hooks common to all four registers. They capture plain function pointers by value,
// so nothing from this call has to outlive it.
void KeysAndLength(TBTFVSet& set, IsamKeyStr (*keyOf)(const uint8_t*, int), uint16_t (*length)(const uint8_t*),
                   isam::IsamIndDescr (*iid)())
{
    set.SetVariableRec(true);
    set.OnGenerateKey = [keyOf](TBTFVSet&, const uint8_t* buf, uint16_t keyNr, IsamKeyStr& key) { key = keyOf(buf, keyNr); };
    set.OnRecLen = [length](TBTFVSet&, const uint8_t* buf) { return length(buf); };
    set.OnGetIID = [iid](TBTFVSet&, isam::IsamIndDescr& d) { d = iid(); };
    // A rebuild keeps the records as they are.
    set.OnRebuildRec = [](TBTFVSet&, const uint8_t* from, uint8_t* to, uint16_t len) {
        std::copy_n(from, len, to);
        return true;
    };
}

}

void SetupRmsSet(TRegisterSet& set)
{
    KeysAndLength(set, RmsKeyOf, RmsStoredLength, RmsIID);
    set.RecordLength = RmsRecordLength;
    // The section is the fixed part up to and including the name's length byte, the shortest
    // length RmsStoredLength can return.
    set.SectionLength = RmsSectionLength;
    set.IndexCount = 3;
    set.SetNet(true);
    // Fields are declared in record order without gaps, because no offsets are given. They start
    // at offset 4: the first four bytes belong to no field, so 169 bytes of fields make up the
    // 173-byte record.
    set.OnGetSchema = [](TBTFVSet& s) {
        s.AddField(QStringLiteral("Rms_Type"), btf::ftByte, 0);
        s.AddField(QStringLiteral("Rms_ETO"), btf::ftLongInt, 0);
        s.AddField(QStringLiteral("Rms_Pfx"), btf::ftByte, 0);
        s.AddField(QStringLiteral("Rms_Unit"), btf::ftByte, 0);
        s.AddField(QStringLiteral("Rms_Flags"), btf::ftLongInt, 0);
        s.AddField(QStringLiteral("Rms_Sgl"), btf::ftSingle, 0);
        s.AddField(QStringLiteral("Rms_Short"), btf::ftString, 25);
        s.AddField(QStringLiteral("Rms_Name"), btf::ftString, 127);
    };
    set.AddCalculatedField(QStringLiteral("Rms_Code"), [](const TBTFVSet& s) -> QVariant {
        const QByteArray r = s.ActiveRecord();
        const auto* p = reinterpret_cast<const uint8_t*>(r.constData());
        // The postfix is the last byte read below, so this one check covers all three parts; a
        // shorter buffer gives a null value.
        if (r.size() < oldpos::rmPfx + 1)
            return {};
        return OldNakCodeToStr({p[oldpos::rmType], I32(p + oldpos::rmEto), p[oldpos::rmPfx]});
    });
}

void SetupSekSet(TRegisterSet& set)
{
    KeysAndLength(set, SekKeyOf, [](const uint8_t*) { return SekRecordLength; }, SekIID);
    set.RecordLength = SekRecordLength;
    // Records here have one fixed length, so the section is the whole record.
    set.SectionLength = SekRecordLength;
    set.IndexCount = 2;
    set.OnGetSchema = [](TBTFVSet& s) {
        s.AddField(QStringLiteral("SEK_Type"), btf::ftByte, 0);
        s.AddField(QStringLiteral("SEK_KOD"), btf::ftString, 15);
        s.AddField(QStringLiteral("SEK_Unit"), btf::ftByte, 0);
        s.AddField(QStringLiteral("SEK_Flags"), btf::ftLongInt, 0);
        s.AddField(QStringLiteral("SEK_Prc"), btf::ftReal, 0);
        s.AddField(QStringLiteral("SEK_Name"), btf::ftString, 80);
        // Covers the reserved tail from offset 113 and brings the declared fields to the full 128
        // bytes.
        s.AddField(QStringLiteral("SEK_"), btf::ftBlob, 15);
    };
}

void SetupPowSet(TRegisterSet& set, std::function<std::optional<QByteArray>(const IsamKeyStr&)> nameOf)
{
    KeysAndLength(set, PowKeyOf, [](const uint8_t*) { return PowRecordLength; }, PowIID);
    set.RecordLength = PowRecordLength;
    set.SectionLength = PowRecordLength;
    set.IndexCount = 2;
    set.OnGetSchema = [](TBTFVSet& s) {
        s.AddField(QStringLiteral("POW_Code"), btf::ftString, 15);
        s.AddField(QStringLiteral("POW_Unit"), btf::ftByte, 0);
        s.AddField(QStringLiteral("POW_Type"), btf::ftByte, 0);
        s.AddField(QStringLiteral("POW_ETO"), btf::ftLongInt, 0);
        s.AddField(QStringLiteral("POW_Pfx"), btf::ftByte, 0);
        s.AddField(QStringLiteral("POW_Flags"), btf::ftLongInt, 0);
        s.AddField(QStringLiteral("POW_"), btf::ftBlob, 33);
    };
    // The lookup is moved into the calculated field and runs whenever that is evaluated, so
    // whatever it refers to must live as long as the set is read.
    set.AddCalculatedField(QStringLiteral("POW_NAME"), [nameOf = std::move(nameOf)](const TBTFVSet& s) -> QVariant {
        const TPowRecord r = RecordOf<TPowRecord>(s.ActiveRecord());
        // An empty function counts as "not found", so the set also works without a register of
        // inputs.
        const std::optional<QByteArray> name = nameOf ? nameOf(RmsKey(r.Type(), r.Eto(), r.Pfx())) : std::nullopt;
        return name ? MazoviaToWinShort(*name) : MissingInputName();
    });
}

void SetupCenSet(TRegisterSet& set)
{
    KeysAndLength(set, CenKeyOf, [](const uint8_t*) { return CenRecordLength; }, CenIID);
    set.RecordLength = CenRecordLength;
    set.SectionLength = CenRecordLength;
    set.IndexCount = 2;
    set.SetNet(true);
    // Data file first, then index: the index is taken from CX rather than from the engine's own
    // IX.
    set.Extensions = {QStringLiteral("CEN"), QStringLiteral("CX"), QStringLiteral("CIA")};
    set.OnGetSchema = [](TBTFVSet& s) {
        s.AddField(QStringLiteral("Cen_Type"), btf::ftByte, 0);
        s.AddField(QStringLiteral("Cen_ETO"), btf::ftLongInt, 0);
        s.AddField(QStringLiteral("Cen_Postfix"), btf::ftByte, 0);
        s.AddField(QStringLiteral("Cen_Unit"), btf::ftByte, 0);
        s.AddField(QStringLiteral("Cen_Flags"), btf::ftWord, 0);
        s.AddField(QStringLiteral("Cen_Counter"), btf::ftWord, 0);
        s.AddField(QStringLiteral("Cen_Topic"), btf::ftWord, 0);
        s.AddField(QStringLiteral("Cen_Quant"), btf::ftWord, 0);
        s.AddField(QStringLiteral("Cen_Mult"), btf::ftReal, 0);
        s.AddField(QStringLiteral("Cen_Price1"), btf::ftReal, 0);
        s.AddField(QStringLiteral("Cen_Price2"), btf::ftReal, 0);
        s.AddField(QStringLiteral("Cen_Price3"), btf::ftReal, 0);
        s.AddField(QStringLiteral("Cen_Knr"), btf::ftString, 8);
    };
}

void SetKindRange(TBTFVSet& set, uint8_t kind)
{
    // Every key function here puts the kind byte first, so the same one-byte bounds suit any of
    // the indexes.
    set.SetRange(Char(kind), Char(kind));
}

}
