/*
 * Reads and edits fixed-layout records in place: byte helpers turn little-endian fields into
 * numbers, and the row, list, variant and input-record accessors are built on them. A TOldRow is a
 * pointer into its list's bytes, so a change to a row is a change to the list, and the list must
 * outlive it. A new list goes through InitInputList and then InitAllRows; InsertRow opens a gap,
 * and the two Add functions use it and raise the section counts themselves. Bad indexes throw
 * ERangeError, while an unreadable table symbol goes to the shared, mutex-guarded sink.
 */
#include "OldPosition.h"

#include <Oxutil.h>
#include <q7/exception.h>
#include <q7/numtext.h>
#include <q7/real48.h>

#include <cstring>
#include <mutex>

namespace oldpos {

namespace {

std::mutex g_sinkLock;

// A function-local slot: a module may install its sink while it is still being loaded.
TOldPosErrorSink& sinkSlot()
{
    static TOldPosErrorSink sink;
    return sink;
}

void report(const QString& text)
{
    TOldPosErrorSink sink;
    {
        std::lock_guard<std::mutex> g(g_sinkLock);
        // The sink is copied under the lock and called after it is released, so a sink may itself
        // call SetOldPosErrorSink without a deadlock on this non-recursive mutex.
        sink = sinkSlot();
    }
    if (sink)
        sink(text);
}

[[noreturn]] void rangeError()
{
    throw q7::ERangeError(QStringLiteral("Range check error"));
}

double getReal48(const uint8_t* p)
{
    return q7::real48ToDouble(p);
}

void putReal48(uint8_t* p, double v)
{
    // A value that the six-byte real cannot take is refused by the conversion and becomes the same
    // range error as a bad index.
    if (!q7::doubleToReal48(v, p))
        rangeError();
}

}

uint16_t GetU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t GetU32(const uint8_t* p)
{
    // Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint64_t GetU64(const uint8_t* p) { return uint64_t(GetU32(p)) | (uint64_t(GetU32(p + 4)) << 32); }
void PutU16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void PutU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
float GetF32(const uint8_t* p)
{
    const uint32_t u = GetU32(p);
    float f;
    // The bits are copied, not converted, which keeps the stored pattern and avoids reading an
    // integer through a float pointer.
    std::memcpy(&f, &u, 4);
    return f;
}
void PutF32(uint8_t* p, float v)
{
    uint32_t u;
    std::memcpy(&u, &v, 4);
    PutU32(p, u);
}
QByteArray GetShortString(const uint8_t* p, int max)
{
    const int n = std::min<int>(p[0], max);
    return QByteArray(reinterpret_cast<const char*>(p + 1), n);
}
void PutShortString(uint8_t* p, const QByteArray& text, int max)
{
    // Text beyond max is cut, and the bytes behind a shorter text keep their old content. The
    // field needs max + 1 bytes, and max must fit the one length byte.
    const int n = std::min<int>(int(text.size()), max);
    p[0] = uint8_t(n);
    std::memcpy(p + 1, text.constData(), size_t(n));
}

int32_t TOldRow::Number() const { return int32_t(GetU32(m + rwNumber)); }
void TOldRow::SetNumber(int32_t v) { PutU32(m + rwNumber, uint32_t(v)); }
int32_t TOldRow::OldNumber() const { return int32_t(GetU32(m + rwOldCode + 1)); }
// Kind, number and postfix are the six bytes 0..5 and land on 6..11 in the same order, which is
// why OldNumber reads at rwOldCode + 1.
void TOldRow::CopyCodeToOld() { std::memmove(m + rwOldCode, m + rwKind, 6); }
float TOldRow::Norm() const { return GetF32(m + rwNorm); }
void TOldRow::SetNorm(float v) { PutF32(m + rwNorm, v); }
float TOldRow::OldNorm() const { return GetF32(m + rwOldNorm); }
void TOldRow::SetOldNorm(float v) { PutF32(m + rwOldNorm, v); }
uint32_t TOldRow::Flags() const { return GetU32(m + rwFlags); }
void TOldRow::SetFlags(uint32_t v) { PutU32(m + rwFlags, v); }
double TOldRow::Price() const { return getReal48(m + rwPrice); }
void TOldRow::SetPrice(double v) { putReal48(m + rwPrice, v); }

uint32_t TOldInputList::Flags() const { return GetU32(Bytes.data() + 12); }
void TOldInputList::SetFlags(uint32_t v) { PutU32(Bytes.data() + 12, v); }

TOldRow TOldInputList::Row(int k)
{
    if (k < 1 || k > RowCount)
        rangeError();
    // Rows count from 1: row 1 starts at byte 128 and row 128 at 128 + 34 * 127 = 4446, so the
    // rows end before byte 4480.
    return TOldRow(Bytes.data() + RowsOffset + RowSize * (k - 1));
}

uint8_t* TOldInputList::Measure(int line)
{
    if (line < 1 || line > 2)
        rangeError();
    return Bytes.data() + 16 + MeasureSize * (line - 1);
}

double TOldInputList::MeasureQuantity(int line) { return getReal48(Measure(line)); }
void TOldInputList::SetMeasureQuantity(int line, double v) { putReal48(Measure(line), v); }
double TOldInputList::MeasureDivisor(int line) { return getReal48(Measure(line) + 7); }
void TOldInputList::SetMeasureDivisor(int line, double v) { putReal48(Measure(line) + 7, v); }
uint16_t TOldInputList::MeasureQuestion(int line) { return GetU16(Measure(line) + 13); }
void TOldInputList::SetMeasureQuestion(int line, uint16_t code) { PutU16(Measure(line) + 13, code); }

void InitInputList(TOldInputList& list)
{
    // This zeroes the rows too, but their blank mark and group 1 come from InitAllRows.
    list.Bytes.fill(0);
    list.Bytes[4] = 19;
    list.SetFlags(1);
    for (int line = 1; line <= 2; ++line) {
        list.SetMeasureQuantity(line, 1.0);
        list.SetMeasureDivisor(line, 1.0);
    }
}

void InitRow(TOldRow row)
{
    uint8_t* p = const_cast<uint8_t*>(row.Bytes());
    // The first 26 bytes run from the kind to the end of the flags; mark, price and group, bytes
    // 26 to 33, are set below, so the whole row is rewritten.
    std::memset(p, 0, 26);
    row.SetMark(' ');
    row.SetPrice(0);
    row.SetGroup(1);
}

void InitAllRows(TOldInputList& list)
{
    for (int k = 1; k <= RowCount; ++k)
        InitRow(list.Row(k));
}

namespace {

uint8_t kindOfLetter(QChar letter)
{
    switch (letter.unicode()) {
    case u'J': return rkUnitPrice;
    case u'M': return rkMaterial;
    case u'R': return rkLabour;
    case u'S': return rkEquipment;
    default: return rkNone;
    }
}

}

void InsertRow(TOldInputList& list, int k, QChar letter)
{
    if (k < 1 || k > RowCount)
        rangeError();
    const int used = list.RowsInUse();
    if (used >= RowCount && k <= used)
        rangeError();
    // Copying runs from the last row down, so no row is overwritten before it has moved. With 4
    // rows in use and k = 3, row 4 goes to 5, then 3 to 4. For k behind the last used row nothing
    // moves.
    for (int i = used; i >= k; --i)
        std::memcpy(const_cast<uint8_t*>(list.Row(i + 1).Bytes()), list.Row(i).Bytes(), RowSize);
    TOldRow row = list.Row(k);
    InitRow(row);
    row.SetKind(kindOfLetter(letter));
    row.SetFlags(0x70);
}

void AddAggregatedRows(TOldInputList& list)
{
    if (list.CountAgg() != 0)
        return;
    // Room for all three is checked first, so a list that is too full throws before any row has
    // moved: 125 rows in use pass, 126 do not.
    if (list.RowsInUse() > RowCount - 3)
        rangeError();
    // The unit-price row is left out of this sum, so one that is already there is pushed behind
    // the aggregated rows.
    const int c = list.CountR() + list.CountM() + list.CountS();
    struct Agg { uint8_t kind; int32_t number; uint8_t postfix; };
    const Agg rows[3] = {{rkAggLabour, 999, 0}, {rkAggMaterial, 9999999, 251}, {rkAggEquipment, 99999, 251}};
    for (int i = 0; i < 3; ++i) {
        InsertRow(list, c + 1 + i, u' ');
        TOldRow row = list.Row(c + 1 + i);
        row.SetKind(rows[i].kind);
        row.SetNumber(rows[i].number);
        row.SetPostfix(rows[i].postfix);
        row.SetNorm(1.0f);
        // InsertRow left 0x70; dropping 0x60 and adding the aggregated bit gives 0x20010.
        row.SetFlags((row.Flags() & ~uint32_t(0x60)) | rfAggregated);
        // Raised after each row because InsertRow moves just the rows in use. Otherwise a
        // unit-price row pushed to c + 2 would lie outside the count and be overwritten by the
        // next insertion.
        list.SetCountAgg(uint8_t(i + 1));
    }
}

void AddUnitPriceRow(TOldInputList& list, const QString& tableSymbol, bool noNumber, double price)
{
    if (list.CountUnit() != 0)
        return;
    // With 128 rows in use this is 129, which InsertRow refuses.
    const int k = list.RowsInUse() + 1;
    InsertRow(list, k, u'J');
    TOldRow row = list.Row(k);
    row.SetFlags((row.Flags() & ~uint32_t(0x60)) | 0x4000 | 0x80000);
    row.SetPostfix(0);
    row.SetNorm(1.0f);
    row.SetPrice(price);
    int32_t number = 0;
    if (!noNumber) {
        // Padding is on the right, so "12" becomes 12000000.
        const QString padded = PadRightChar(tableSymbol.trimmed(), 8, u'0');
        int v = 0;
        if (q7::tryStrToInt(padded, v))
            number = v;
        else
            report(QStringLiteral("Błąd konwersji symbolu tabeli <") + padded + u'>');
    }
    row.SetNumber(number);
    // Counted last: if SetPrice throws, the new row is still outside the rows in use.
    list.SetCountUnit(1);
}

void SetMark100(TOldInputList& list, bool on)
{
    list.SetFlags(on ? list.Flags() | 0x100 : list.Flags() & ~uint32_t(0x100));
}

void SetMark200(TOldInputList& list, bool on)
{
    list.SetFlags(on ? list.Flags() | 0x200 : list.Flags() & ~uint32_t(0x200));
}

// Keeps bits 4 to 7, so flags 0x231 give 0x30.
uint32_t PositionKind(const TOldInputList& list) { return list.Flags() & 0xF0; }
bool RowIsFixedPrice(const TOldRow& row) { return row.Flags() & rfFixedPrice; }
bool RowIsAuxiliary(const TOldRow& row) { return row.Flags() & rfAuxiliary; }
bool RowIsAuxFromLabour(const TOldRow& row) { return row.Flags() & rfAuxFromLabour; }

void SetOldPosErrorSink(TOldPosErrorSink sink)
{
    std::lock_guard<std::mutex> g(g_sinkLock);
    // A report already under way holds its own copy, so the previous sink may still be called
    // after this returns.
    sinkSlot() = std::move(sink);
}

void TOldV60Array::Clear()
{
    Kind = 0;
    Count = 0;
    Texts.clear();
}

void TOldV80Array::Clear()
{
    Count = 0;
    Entries.fill(TOldV80Entry{});
    Texts.clear();
}

void TOldVariants::Reset()
{
    Block.fill(0);
    V60.Clear();
    V80.Clear();
}

// An entry is question (1 byte), labour set (2), material set (8) and equipment set (4). Ten
// entries fill bytes 1..150, up to voSel; i is not checked here and must be 0..9.
uint8_t TOldVariants::SetAQuestion(int i) const { return Block[voSetA + 1 + SetAEntrySize * i]; }
uint16_t TOldVariants::SetAR(int i) const { return GetU16(Block.data() + voSetA + 1 + SetAEntrySize * i + 1); }
uint64_t TOldVariants::SetAM(int i) const { return GetU64(Block.data() + voSetA + 1 + SetAEntrySize * i + 3); }
uint32_t TOldVariants::SetAS(int i) const { return GetU32(Block.data() + voSetA + 1 + SetAEntrySize * i + 11); }
double TOldVariants::Percent(int offset) const { return getReal48(Block.data() + offset); }

QString WorkTypeName(int w)
{
    static const char16_t* const names[14] = {
        u"demontaż", u"montaż", u"rozłożenie", u"złożenie", u"wykonanie", u"konserwacja", u"remont",
        u"regeneracja", u"naprawa", u"przesunięcie", u"wymiana", u"wstępny montaż", u"inne", u"rozbiórka"};
    if (w < 1 || w > 14)
        return {};
    return QString::fromUtf16(names[w - 1]);
}

int32_t TRmsRecord::Eto() const { return int32_t(GetU32(Bytes.data() + rmEto)); }
void TRmsRecord::SetEto(int32_t v) { PutU32(Bytes.data() + rmEto, uint32_t(v)); }
uint32_t TRmsRecord::Flags() const { return GetU32(Bytes.data() + rmFlags); }
void TRmsRecord::SetFlags(uint32_t v) { PutU32(Bytes.data() + rmFlags, v); }
float TRmsRecord::Sgl() const { return GetF32(Bytes.data() + rmSgl); }
void TRmsRecord::SetSgl(float v) { PutF32(Bytes.data() + rmSgl, v); }
QByteArray TRmsRecord::Short() const { return GetShortString(Bytes.data() + rmShort, 25); }
// The caps match the layout: 19 + 1 + 25 is 45, where the name starts, and 45 + 1 + 127 is 173,
// the record's end.
void TRmsRecord::SetShort(const QByteArray& v) { PutShortString(Bytes.data() + rmShort, v, 25); }
QByteArray TRmsRecord::Name() const { return GetShortString(Bytes.data() + rmName, 127); }
void TRmsRecord::SetName(const QByteArray& v) { PutShortString(Bytes.data() + rmName, v, 127); }

}
