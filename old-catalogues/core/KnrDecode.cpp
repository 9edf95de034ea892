/*
 * Unpacks a catalogue record into rows with their norms, runs the byte program that follows them
 * and lays the result out as one table. DecodeRecord checks counts and lengths, reads the rows and
 * starts RunVariantProgram at the first byte behind them. The program fills d.Var, from which
 * BuildPositionTable takes the auxiliary rows, so the table has to be built after the decoding.
 * All of them work on one TDecoded, whose Rec has to be filled beforehand.
 */
#include "KnrDecode.h"

#include <q7/real48.h>

#include <cstring>

namespace knr {

using namespace oldpos;

namespace {

// The program ran past its record or past a table: the run fails.
struct ProgramFault {};

// A value beyond the limits counts as 0, which keeps the cast inside the range of float.
float real48Float(const uint8_t* p)
{
    const double v = q7::real48ToDouble(p);
    if (v > 3.0e38 || v < -3.0e38)
        return 0;
    return float(v);
}

}

// Bytes 2 to 4 hold the counts of the three row types and byte 6 the title length; title, rows and
// program follow. A row of type 10 has a 2-byte number and a 6-byte norm, the others a 4-byte
// number, a postfix byte and a 6-byte norm. A fault in the program does not give false: it shows
// in RunFailed and a message.
bool DecodeRecord(TDecoded& d)
{
    const uint8_t* b = d.Rec.Bytes.data();
    const int len = d.Rec.Length;
    const int r = b[2], m = b[3], s = b[4];
    // The counts come from the file and the arrays have fixed sizes, so this check has to stand
    // before the first store.
    if (r > TableR || m > TableM || s > TableS) {
        Message(QStringLiteral("Liczba nakładów rekordu poza zakresem (R %1, M %2, S %3)").arg(r).arg(m).arg(s));
        return false;
    }
    const int t = b[6];
    int p = 7 + t;
    // With a title of 20 bytes and counts 1, 2 and 1 the rows start at 27 and end at 27 + 8 + 22 +
    // 11 = 68, where the program begins.
    const int end = p + 8 * r + 11 * m + 11 * s;
    if (end > len) {
        Message(QStringLiteral("Lista nakładów poza końcem rekordu (%1 > %2)").arg(end).arg(len));
        return false;
    }
    for (int i = 0; i < r; ++i, p += 8) {
        d.R[i].SetType(10);
        d.R[i].SetEto(GetU16(b + p));
        d.R[i].SetPfx(0);
        d.NR[i] = real48Float(b + p + 2);
    }
    for (int i = 0; i < m; ++i, p += 11) {
        d.M[i].SetType(20);
        // A number with its top bit set turns negative, by which PositionAnswer knows a local row.
        d.M[i].SetEto(int32_t(GetU32(b + p)));
        d.M[i].SetPfx(b[p + 4]);
        d.NM[i] = real48Float(b + p + 5);
    }
    for (int i = 0; i < s; ++i, p += 11) {
        d.S[i].SetType(40);
        d.S[i].SetEto(int32_t(GetU32(b + p)));
        d.S[i].SetPfx(b[p + 4]);
        d.NS[i] = real48Float(b + p + 5);
    }
    // Has to precede the run, because opcodes 20 to 22 count on from what the block holds.
    d.Var.Reset();
    RunVariantProgram(d, p);
    return true;
}

// Each step is an opcode byte with its operands, and next is where the following opcode stands.
// The run ends at a 0 opcode, at the end of the record, after opcode 80 or with a ProgramFault.
// What was stored before a fault stays in d.Var.
void RunVariantProgram(TDecoded& d, int p)
{
    const uint8_t* b = d.Rec.Bytes.data();
    const int len = d.Rec.Length;
    uint8_t* v = d.Var.Block.data();
    d.Status = 0;
    d.RunFailed = false;
    // Bytes behind the record read as 0; an operand past it fails the run.
    auto at = [&](int i) -> uint8_t { return i >= 0 && i < len ? b[i] : 0; };
    // Stands before each copy of operands, so that no copy reads past the record.
    auto need = [&](int from, int count) {
        if (from < 0 || count < 0 || from + count > len)
            throw ProgramFault{};
    };
    auto wariant = [&](int op) { Message(QStringLiteral("Wariant %1").arg(op)); };
    int opcode = 0;
    try {
        for (;;) {
            opcode = at(p);
            int next = p;
            switch (opcode) {
            case 0:
                break;
            case 1: {
                // The count is checked against the capacity before the copy and is copied along
                // with its entries. Two entries take 30 bytes, so next is p + 32.
                need(p + 1, 1);
                const int c = b[p + 1];
                if (c > SetACapacity)
                    throw ProgramFault{};
                need(p + 2, 15 * c);
                std::memcpy(v + voSetA, b + p + 1, size_t(1 + 15 * c));
                next = p + 2 + 15 * c;
                break;
            }
            case 3:
            case 4:
                wariant(opcode);
                [[fallthrough]];
            case 2: {
                need(p + 1, 1);
                const int c = b[p + 1];
                if (c > SelCapacity)
                    throw ProgramFault{};
                need(p + 2, 3 * c);
                std::memcpy(v + voSel, b + p + 1, size_t(1 + 3 * c));
                next = p + 2 + 3 * c;
                break;
            }
            case 10: case 11: case 12:
                wariant(opcode);
                // Opcodes 10, 11 and 12 set the bits 1, 2 and 4. Their operand is stepped over
                // unread, so need is not called; a step past the end just ends the run at the foot
                // of the loop.
                d.Status |= 1 << (opcode - 10);
                next = p + 2;
                break;
            case 15:
                wariant(opcode);
                d.Status |= 8;
                next = p + 12;
                break;
            case 20: case 21: case 22: {
                wariant(opcode);
                need(p + 1, 3);
                // Each such opcode adds one entry behind the earlier ones, entry c at 3 * (c - 1).
                const int c = v[voEntries171Count] + 1;
                if (c > Entries171Capacity)
                    throw ProgramFault{};
                v[voEntries171Count] = uint8_t(c);
                std::memcpy(v + voEntries171 + 3 * (c - 1), b + p + 1, 3);
                next = p + 4;
                break;
            }
            case 30: case 31: case 32:
                wariant(opcode);
                d.Status |= 0x10;
                next = p + 4;
                break;
            case 35:
                wariant(opcode);
                need(p + 1, 1);
                v[voKept227] = b[p + 1];
                next = p + 2;
                break;
            case 40:
                wariant(opcode);
                Message(QStringLiteral("Robocizna pomocnicza ?!"));
                need(p + 1, 6);
                std::memcpy(v + voAuxLabour, b + p + 1, 6);
                next = p + 7;
                break;
            case 41: case 42: case 43: case 46: {
                need(p + 1, 6);
                const int to = opcode == 41 ? voAuxMaterial : opcode == 42 ? voAuxEquipment
                             : opcode == 43 ? voAuxMaterialFromLabour : voAuxEquipmentFromLabour;
                std::memcpy(v + to, b + p + 1, 6);
                next = p + 7;
                break;
            }
            case 44: case 45:
                wariant(opcode);
                d.Status |= opcode == 44 ? 0x20 : 0x40;
                next = p + 7;
                break;
            case 50:
                wariant(opcode);
                need(p + 1, 8);
                std::memcpy(v + voKept219, b + p + 1, 8);
                next = p + 9;
                break;
            case 60: case 61: case 62: {
                d.Var.V60.Clear();
                d.Var.V60.Kind = char(opcode);
                need(p + 1, 1);
                d.Var.V60.Count = b[p + 1];
                int q = p + 2;
                // The last two digits count the texts; PositionAnswer uses the hundreds. Each text
                // is a length byte and its characters, and both are checked before use.
                for (int i = 0; i < d.Var.V60.Count % 100; ++i) {
                    need(q, 1);
                    need(q + 1, b[q]);
                    d.Var.V60.Texts.append(QByteArray(reinterpret_cast<const char*>(b + q + 1), b[q]));
                    q += 1 + b[q];
                }
                next = q;
                break;
            }
            case 70: {
                need(p + 1, 1);
                const int c = b[p + 1];
                if (c > WorkGroupCapacity)
                    throw ProgramFault{};
                need(p + 2, c);
                std::memcpy(v + voWorkGroups, b + p + 1, size_t(1 + c));
                next = p + 2 + c;
                break;
            }
            case 80: {
                TOldV80Array& a = d.Var.V80;
                a.Clear();
                need(p + 1, 1);
                const int c = b[p + 1];
                if (c > TOldV80Array::Capacity)
                    throw ProgramFault{};
                a.Count = uint8_t(c);
                int q = p + 3;
                int last = p + 1;
                for (int k = 0; k < c; ++k) {
                    // Moves q to the next 0 byte and returns where it started, so the piece lies
                    // between the two. If no 0 follows, need fails the program at the end of the
                    // record.
                    auto untilZero = [&]() {
                        const int from = q;
                        while (true) {
                            need(q, 1);
                            if (b[q] == 0)
                                break;
                            ++q;
                        }
                        return from;
                    };
                    const int textFrom = untilZero();
                    a.Texts.append(QByteArray(reinterpret_cast<const char*>(b + textFrom), q - textFrom));
                    ++q;
                    for (int set = 0; set < 3; ++set) {
                        const int from = untilZero();
                        for (int i = from; i < q; ++i) {
                            const int row = b[i];
                            // The lists come as types 20, 40, 10, not in row order. Each row
                            // number becomes a bit, so 2 and 5 give 36; numbers too large for the
                            // mask are dropped. Bit 0 stays unset, because a 0 byte ends the list.
                            if (set == 0 && row <= 63)
                                a.Entries[k].M |= uint64_t(1) << row;
                            else if (set == 1 && row <= 31)
                                a.Entries[k].S |= uint32_t(1) << row;
                            else if (set == 2 && row <= 15)
                                a.Entries[k].R |= uint16_t(1u << row);
                        }
                        last = q;
                        ++q;
                    }
                }
                // The last 0 byte: the program ends there.
                next = last;
                p = next;
                if (c == 0)
                    p = len;   // nothing behind the count: the program ends
                // A break would leave just the switch; the jump leaves the loop too, so nothing
                // behind opcode 80 runs.
                goto done;
            }
            default:
                // An unknown opcode has no known length, so the place of the next one cannot be
                // told.
                throw ProgramFault{};
            }
            p = next;
            if (p >= len || at(p) == 0)
                break;
        }
    done:;
    } catch (const ProgramFault&) {
        d.RunFailed = true;
    }
    // A failure goes before the status bits, so one run leaves at most one of these two messages.
    if (d.RunFailed)
        Message(QStringLiteral("Błąd (%1) dekompresji danych z tabeli katalogu").arg(d.Status));
    else if (d.Status != 0)
        Message(QStringLiteral("Niezerowy status (%1) dekompresji danych z tabeli KNR_").arg(d.Status));
}

// Both lambdas advance the same counter k, so the calls must come in row order: type 10, type 20
// with its auxiliary rows, then type 40 with its own. Counts 2, 3 and 1 with one auxiliary
// material row give rows 1 to 2, 3 to 6 and 7.
void BuildPositionTable(TDecoded& d)
{
    const uint8_t* P = d.Rec.Bytes.data();
    TOldInputList& q = d.Pos;
    InitInputList(q);
    InitAllRows(q);
    q.SetMeasureQuantity(1, 0);
    q.SetMeasureQuestion(1, P[1]);
    // PositionAnswer reads the low bits as the number of measure lines, here the one set above.
    q.SetFlags(1);
    int k = 0;
    auto put = [&](const TRmsRecord& e, float norm, uint8_t kind) {
        TOldRow row = q.Row(++k);
        row.SetKind(kind);
        row.SetNumber(e.Eto());
        row.SetPostfix(e.Pfx());
        row.CopyCodeToOld();
        row.SetUnit(e.Unit());
        row.SetOldUnit(e.Unit());
        row.SetFlags(rfActive);
        row.SetMark(' ');
        row.SetNorm(norm);
        row.SetOldNorm(norm);
        row.SetPrice(0);
        row.SetGroup(1);
    };
    auto aux = [&](uint8_t kind, int32_t number, uint32_t flags, double percent) {
        TOldRow row = q.Row(++k);
        InitRow(row);
        row.SetKind(kind);
        row.SetNumber(number);
        row.SetPostfix(250);
        row.CopyCodeToOld();
        row.SetUnit(147);
        row.SetOldUnit(147);
        row.SetFlags(flags);
        row.SetMark(' ');
        // The callers pass values above 0, so an upper limit is enough for the cast.
        const float f = percent > 3.0e38 ? 3.0e38f : float(percent);
        row.SetNorm(f);
        row.SetOldNorm(f);
        row.SetPrice(0);
        row.SetGroup(1);
    };
    const int r = std::min<int>(P[2], TableR), m = std::min<int>(P[3], TableM), s = std::min<int>(P[4], TableS);
    for (int i = 0; i < r; ++i)
        put(d.R[i], d.NR[i], 10);
    q.SetCountR(uint8_t(r));
    for (int i = 0; i < m; ++i)
        put(d.M[i], d.NM[i], 20);
    int mc = m;
    // Both auxiliary material rows carry the number 9999999; the flags 0x1010 and 0x2010 tell them
    // apart. A percentage of 0 adds no row.
    const double auxM = d.Var.Percent(voAuxMaterial), auxML = d.Var.Percent(voAuxMaterialFromLabour);
    if (auxM > 0) {
        aux(20, 9999999, 0x1010, auxM);
        ++mc;
    }
    if (auxML > 0) {
        aux(20, 9999999, 0x2010, auxML);
        ++mc;
    }
    q.SetCountM(uint8_t(mc));
    // Equipment behind every material row in use, the auxiliary ones included, so that the
    // row numbers of the answer (R + M + n) name them.
    for (int i = 0; i < s; ++i)
        put(d.S[i], d.NS[i], 40);
    int sc = s;
    const double auxS = d.Var.Percent(voAuxEquipment), auxSL = d.Var.Percent(voAuxEquipmentFromLabour);
    if (auxS > 0) {
        aux(40, 99999, 0x1010, auxS);
        ++sc;
    }
    if (auxSL > 0) {
        aux(40, 99999, 0x2010, auxSL);
        ++sc;
    }
    // Counts the auxiliary equipment too; without it PositionAnswer would stop before those rows.
    q.SetCountS(uint8_t(sc));
}

}
