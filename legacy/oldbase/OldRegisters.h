#pragma once
// The registers of the DOS-era program as record-file datasets: the register of inputs
// RMS.DAT, the price-service register RMSSEK.DAT, the links between them POWSEK.DAT and the
// price files (*.CEN). Their record layouts, keys, schemas, calculated fields, key ranges and
// how their fields are shown. Texts are stored in the DOS code page (Mazovia); every text is
// read no further than its field.
#include "BtfVSet.h"

#include <OldPosition.h>

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace oldreg {

// ---- RMS.DAT: oldpos::TRmsRecord (173 bytes), stored as 46 + the name's length.
constexpr uint16_t RmsRecordLength = oldpos::RmsRecordSize;
constexpr uint16_t RmsSectionLength = 46;

// ---- RMSSEK.DAT
constexpr uint16_t SekRecordLength = 128;
enum SekOffset : int { skType = 4, skKod = 5, skUnit = 21, skFlags = 22, skPrc = 26, skName = 32, skReserved = 113 };
struct TSekRecord {
    std::array<uint8_t, SekRecordLength> Bytes{};
    uint8_t Type() const { return Bytes[skType]; }
    QByteArray Kod() const { return oldpos::GetShortString(Bytes.data() + skKod, 15); }
    uint8_t Unit() const { return Bytes[skUnit]; }
    uint32_t Flags() const { return oldpos::GetU32(Bytes.data() + skFlags); }
    double Price() const;
    QByteArray Name() const { return oldpos::GetShortString(Bytes.data() + skName, 80); }
};

// ---- POWSEK.DAT
constexpr uint16_t PowRecordLength = 64;
enum PowOffset : int { pwCode = 4, pwUnit = 20, pwType = 21, pwEto = 22, pwPfx = 26, pwFlags = 27, pwReserved = 31 };
struct TPowRecord {
    std::array<uint8_t, PowRecordLength> Bytes{};
    QByteArray Code() const { return oldpos::GetShortString(Bytes.data() + pwCode, 15); }
    uint8_t Unit() const { return Bytes[pwUnit]; }
    uint8_t Type() const { return Bytes[pwType]; }
    int32_t Eto() const { return int32_t(oldpos::GetU32(Bytes.data() + pwEto)); }
    uint8_t Pfx() const { return Bytes[pwPfx]; }
    uint32_t Flags() const { return oldpos::GetU32(Bytes.data() + pwFlags); }
};

// ---- price files *.CEN (index file *.CX)
constexpr uint16_t CenRecordLength = 52;
enum CenOffset : int {
    cnType = 4, cnEto = 5, cnPostfix = 9, cnUnit = 10, cnFlags = 11, cnCounter = 13, cnTopic = 15, cnQuant = 17,
    cnMult = 19, cnPrice1 = 25, cnPrice2 = 31, cnPrice3 = 37, cnKnr = 43
};
struct TCenRecord {
    std::array<uint8_t, CenRecordLength> Bytes{};
    uint8_t Type() const { return Bytes[cnType]; }
    int32_t Eto() const { return int32_t(oldpos::GetU32(Bytes.data() + cnEto)); }
    uint8_t Postfix() const { return Bytes[cnPostfix]; }
    uint8_t Unit() const { return Bytes[cnUnit]; }
    uint16_t Flags() const { return oldpos::GetU16(Bytes.data() + cnFlags); }
    double Mult() const;
    double Price1() const;
    double Price2() const;
    double Price3() const;
    QByteArray Knr() const { return oldpos::GetShortString(Bytes.data() + cnKnr, 8); }
};

// A record's bytes (as a dataset buffer holds them) in one of the layouts above; a shorter
// buffer leaves the rest zero.
template <class R>
R RecordOf(const QByteArray& bytes)
{
    R r;
    std::copy_n(reinterpret_cast<const uint8_t*>(bytes.constData()),
                std::min<size_t>(size_t(bytes.size()), r.Bytes.size()), r.Bytes.begin());
    return r;
}

// ---- keys
// Key 1 of RMS.DAT: the kind character, the number as a sortable key and the postfix.
isam::IsamKeyStr RmsKey(uint8_t kind, int32_t eto, uint8_t pfx);
isam::IsamKeyStr RmsKeyOf(const uint8_t* record, int keyNr);
isam::IsamKeyStr SekKeyOf(const uint8_t* record, int keyNr);
isam::IsamKeyStr PowKeyOf(const uint8_t* record, int keyNr);
isam::IsamKeyStr CenKeyOf(const uint8_t* record, int keyNr);
// The key lengths and duplicate rules of the files' indexes.
isam::IsamIndDescr RmsIID();
isam::IsamIndDescr SekIID();
isam::IsamIndDescr PowIID();
isam::IsamIndDescr CenIID();
// The stored length of an RMS.DAT record: 46 + its name's length (at most 127).
uint16_t RmsStoredLength(const uint8_t* record);

// How a field is shown in a grid: its caption, whether it shows at all, and its text both ways
// (none: the value as it is).
struct TFieldDisplay {
    QString Caption;
    bool Visible = true;
    QString EditMask;
    std::function<QString(const QVariant&)> Text;
    std::function<QVariant(const QString&)> Store;
};

// One register's dataset: the record-file dataset with the display of its fields.
class TRegisterSet : public btf::TBTFVSet {
public:
    explicit TRegisterSet(isam::IsamEngine& engine = isam::isamEngine()) : btf::TBTFVSet(engine) {}
    // Display of field i (the schema's order); fields without one show their value.
    std::vector<TFieldDisplay> Display;
    TFieldDisplay& DisplayOf(int field);
    // The active record's field as shown.
    QString DisplayText(int field) const;
    // Stores a typed text into the field being edited, through the field's conversion.
    void SetDisplayText(int field, const QString& text);
};

// The datasets as the register module opens them (file names are set by the opener).
void SetupRmsSet(TRegisterSet& set);
void SetupSekSet(TRegisterSet& set);
// nameOf: the name (DOS bytes) of the input of an RMS.DAT key 1; nothing when there is none,
// or no register to ask.
void SetupPowSet(TRegisterSet& set, std::function<std::optional<QByteArray>(const isam::IsamKeyStr& key)> nameOf);
void SetupCenSet(TRegisterSet& set);

// Keys that start with the kind's character.
void SetKindRange(btf::TBTFVSet& set, uint8_t kind);

// The name a link shows when RMS.DAT has no input of its code.
QString MissingInputName();

// The display conversions of the registers: a Mazovia text, and a unit code shown as its name.
QString MazoviaDisplay(const QVariant& value);
QVariant MazoviaStore(const QString& text);
QString UnitDisplay(const QVariant& value);
QVariant UnitStore(const QString& text);

}
