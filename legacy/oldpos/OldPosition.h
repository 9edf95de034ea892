#pragma once
// The input list of the DOS-era data (record type 19, 6912 bytes): a position's measurement
// lines and up to 128 input rows in sections (labour, material, equipment, aggregated, unit
// price); the variant arrays and the variants object of a catalogue position; the names of
// the work types; the 173-byte input record of RMS.DAT. All multi-byte numbers little-endian.
#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>

namespace oldpos {

constexpr int InputListSize = 6912;
constexpr int RowCount = 128;
constexpr int RowSize = 34;
constexpr int RowsOffset = 128;
constexpr int MeasureSize = 56;

// Row kinds.
enum : uint8_t {
    rkNone = 0, rkLabour = 10, rkMaterial = 20, rkEquipment = 40, rkUnitPrice = 70,
    rkAggLabour = 110, rkAggMaterial = 120, rkAggEquipment = 140
};

// Flags of a row.
enum : uint32_t {
    rfActive = 0x10, rfAdditional = 0x40, rfAuxiliary = 0x1000, rfAuxFromLabour = 0x2000,
    rfFixedPrice = 0x8000, rfAggregated = 0x20000
};

// Fields of a row, by offset.
enum RowField : int {
    rwKind = 0, rwNumber = 1, rwPostfix = 5, rwOldCode = 6, rwNorm = 12, rwOldNorm = 16,
    rwUnit = 20, rwOldUnit = 21, rwFlags = 22, rwMark = 26, rwPrice = 27, rwGroup = 33
};

// One row (34 bytes) seen through its fields.
class TOldRow {
public:
    explicit TOldRow(uint8_t* p) : m(p) {}
    uint8_t Kind() const { return m[rwKind]; }
    void SetKind(uint8_t v) { m[rwKind] = v; }
    int32_t Number() const;
    void SetNumber(int32_t v);
    uint8_t Postfix() const { return m[rwPostfix]; }
    void SetPostfix(uint8_t v) { m[rwPostfix] = v; }
    // Old code: kind, number, postfix.
    uint8_t OldKind() const { return m[rwOldCode]; }
    int32_t OldNumber() const;
    uint8_t OldPostfix() const { return m[rwOldCode + 5]; }
    void CopyCodeToOld();
    float Norm() const;
    void SetNorm(float v);
    float OldNorm() const;
    void SetOldNorm(float v);
    uint8_t Unit() const { return m[rwUnit]; }
    void SetUnit(uint8_t v) { m[rwUnit] = v; }
    uint8_t OldUnit() const { return m[rwOldUnit]; }
    void SetOldUnit(uint8_t v) { m[rwOldUnit] = v; }
    uint32_t Flags() const;
    void SetFlags(uint32_t v);
    char Mark() const { return char(m[rwMark]); }
    void SetMark(char c) { m[rwMark] = uint8_t(c); }
    double Price() const;
    void SetPrice(double v);
    uint8_t Group() const { return m[rwGroup]; }
    void SetGroup(uint8_t v) { m[rwGroup] = v; }
    const uint8_t* Bytes() const { return m; }

private:
    uint8_t* m;
};

// The input list.
struct TOldInputList {
    std::array<uint8_t, InputListSize> Bytes{};

    uint8_t Type() const { return Bytes[4]; }
    uint8_t CountR() const { return Bytes[5]; }
    uint8_t CountM() const { return Bytes[6]; }
    uint8_t CountS() const { return Bytes[7]; }
    uint8_t CountAgg() const { return Bytes[8]; }
    uint8_t CountUnit() const { return Bytes[9]; }
    void SetCountR(uint8_t v) { Bytes[5] = v; }
    void SetCountM(uint8_t v) { Bytes[6] = v; }
    void SetCountS(uint8_t v) { Bytes[7] = v; }
    void SetCountAgg(uint8_t v) { Bytes[8] = v; }
    void SetCountUnit(uint8_t v) { Bytes[9] = v; }
    // Rows in use: the sum of the five counts.
    int RowsInUse() const { return CountR() + CountM() + CountS() + CountAgg() + CountUnit(); }
    uint32_t Flags() const;
    void SetFlags(uint32_t v);
    // Row k, 1 to 128 (q7::ERangeError otherwise).
    TOldRow Row(int k);
    // Measurement line 1 or 2 (q7::ERangeError otherwise).
    uint8_t* Measure(int line);
    double MeasureQuantity(int line);
    void SetMeasureQuantity(int line, double v);
    uint8_t MeasureUnit(int line) { return Measure(line)[6]; }
    double MeasureDivisor(int line);
    void SetMeasureDivisor(int line, double v);
    uint16_t MeasureQuestion(int line);
    void SetMeasureQuestion(int line, uint16_t code);
};

void InitInputList(TOldInputList& list);
void InitRow(TOldRow row);
void InitAllRows(TOldInputList& list);
// Moves rows k..last in use one place on and initialises row k with the kind of the letter
// ("J", "M", "R", "S") and flags 0x70. The counts stay as they were. A k outside 1..128, or
// a list whose 128 rows are all in use, is a range error (the last row would be lost).
void InsertRow(TOldInputList& list, int k, QChar letter);
// The three aggregated rows behind the rows in use, once.
void AddAggregatedRows(TOldInputList& list);
// The unit-price row behind the rows in use, once. Its number is the table symbol padded
// with "0" to 8 characters, or 0 with noNumber; a symbol that is no number reports
// "Błąd konwersji symbolu tabeli <padded>" through the sink and leaves 0.
void AddUnitPriceRow(TOldInputList& list, const QString& tableSymbol, bool noNumber, double price);
void SetMark100(TOldInputList& list, bool on);
void SetMark200(TOldInputList& list, bool on);
uint32_t PositionKind(const TOldInputList& list);
bool RowIsFixedPrice(const TOldRow& row);
bool RowIsAuxiliary(const TOldRow& row);
bool RowIsAuxFromLabour(const TOldRow& row);

// Where the error box of these routines goes; the module installs its own. None: dropped.
using TOldPosErrorSink = std::function<void(const QString&)>;
void SetOldPosErrorSink(TOldPosErrorSink sink);

// Text variants of a position: kind "<", "=" or ">", a count byte (texts = value mod 100,
// extra rows = value div 100) and the texts (DOS bytes).
class TOldV60Array {
public:
    QList<QByteArray> Texts;
    char Kind = 0;
    uint8_t Count = 0;
    void Clear();
};

// Row-set variants: up to 10 entries, each a set of material, equipment and labour rows.
struct TOldV80Entry {
    uint64_t M = 0;   // rows 1..63 as bits 1..63
    uint32_t S = 0;   // rows 1..31
    uint16_t R = 0;   // rows 1..15
};

class TOldV80Array {
public:
    static constexpr int Capacity = 10;
    QList<QByteArray> Texts;
    uint8_t Count = 0;
    std::array<TOldV80Entry, Capacity> Entries{};
    void Clear();
};

// The variants object: the 237-byte block and the two arrays.
constexpr int VariantBlockSize = 237;
enum VariantOffset : int {
    voSetA = 0, voSel = 151, voEntries171Count = 170, voEntries171 = 171, voAuxLabour = 189,
    voAuxMaterial = 195, voAuxEquipment = 201, voAuxMaterialFromLabour = 207,
    voAuxEquipmentFromLabour = 213, voKept219 = 219, voKept227 = 227, voWorkGroups = 228
};
constexpr int SetACapacity = 10, SetAEntrySize = 15, SelCapacity = 6, Entries171Capacity = 6,
              WorkGroupCapacity = 8;

struct TOldVariants {
    std::array<uint8_t, VariantBlockSize> Block{};
    TOldV60Array V60;
    TOldV80Array V80;
    void Reset();
    // Set A entry i (0-based): question code and the three row sets.
    uint8_t SetACount() const { return Block[voSetA]; }
    uint8_t SetAQuestion(int i) const;
    uint16_t SetAR(int i) const;
    uint64_t SetAM(int i) const;
    uint32_t SetAS(int i) const;
    uint8_t SelCount() const { return Block[voSel]; }
    // Selection i (0-based): kind, first row, last row.
    uint8_t SelKind(int i) const { return Block[voSel + 1 + 3 * i]; }
    uint8_t SelFirst(int i) const { return Block[voSel + 2 + 3 * i]; }
    uint8_t SelLast(int i) const { return Block[voSel + 3 + 3 * i]; }
    double Percent(int offset) const;
    uint8_t WorkGroupCount() const { return Block[voWorkGroups]; }
    uint8_t WorkGroup(int i) const { return Block[voWorkGroups + 1 + i]; }
};

// Work type 1..14; empty for any other number.
QString WorkTypeName(int w);

// The input record of RMS.DAT (173 bytes).
constexpr int RmsRecordSize = 173;
enum RmsOffset : int {
    rmType = 4, rmEto = 5, rmPfx = 9, rmUnit = 10, rmFlags = 11, rmSgl = 15, rmShort = 19, rmName = 45
};
struct TRmsRecord {
    std::array<uint8_t, RmsRecordSize> Bytes{};
    uint8_t Type() const { return Bytes[rmType]; }
    void SetType(uint8_t v) { Bytes[rmType] = v; }
    int32_t Eto() const;
    void SetEto(int32_t v);
    uint8_t Pfx() const { return Bytes[rmPfx]; }
    void SetPfx(uint8_t v) { Bytes[rmPfx] = v; }
    uint8_t Unit() const { return Bytes[rmUnit]; }
    void SetUnit(uint8_t v) { Bytes[rmUnit] = v; }
    uint32_t Flags() const;
    void SetFlags(uint32_t v);
    float Sgl() const;
    void SetSgl(float v);
    // Short strings: the stored bytes (DOS code page), at most 25 and 127.
    QByteArray Short() const;
    void SetShort(const QByteArray& v);
    QByteArray Name() const;
    void SetName(const QByteArray& v);
};

// Little-endian helpers for fixed records.
uint16_t GetU16(const uint8_t* p);
uint32_t GetU32(const uint8_t* p);
uint64_t GetU64(const uint8_t* p);
void PutU16(uint8_t* p, uint16_t v);
void PutU32(uint8_t* p, uint32_t v);
float GetF32(const uint8_t* p);
void PutF32(uint8_t* p, float v);
// A short string of at most max characters from p (its length byte capped to max).
QByteArray GetShortString(const uint8_t* p, int max);
void PutShortString(uint8_t* p, const QByteArray& text, int max);

}
