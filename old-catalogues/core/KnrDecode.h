#pragma once
// Decoding of a catalogue record: the three packed input lists, the variant program and
// the position table built from them. All buffers belong to one decoding (one call).
#include "KnrCore.h"

#include <OldPosition.h>

#include <array>

namespace knr {

constexpr int TableR = 15, TableM = 63, TableS = 31;

struct TDecoded {
    TRecordBuf Rec;
    std::array<oldpos::TRmsRecord, TableR> R{};
    std::array<oldpos::TRmsRecord, TableM> M{};
    std::array<oldpos::TRmsRecord, TableS> S{};
    std::array<float, TableR> NR{};
    std::array<float, TableM> NM{};
    std::array<float, TableS> NS{};
    oldpos::TOldVariants Var;
    oldpos::TOldInputList Pos;
    int Status = 0;        // status word of the variant program
    bool RunFailed = false;
};

// Expands the lists and runs the variant program. False with a message when the counts or
// the lists do not fit the tables or the record (nothing can be answered); a variant
// program that fails or ends with a non-zero status only gives its messages.
bool DecodeRecord(TDecoded& d);
// Runs the variant program of rec from position p up to the record's own length.
void RunVariantProgram(TDecoded& d, int p);
// The position table from the record's fixed part, the input tables and the variants.
void BuildPositionTable(TDecoded& d);

}
