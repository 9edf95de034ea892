#pragma once
// The two constants of the catalogue record scrambling: each byte i (from the end down to 1)
// is stored less the byte d places further on shifted left by s bits. The library and the
// test fixture's scrambler both take them from here; two machine-branch values of the
// product key may override them for catalogues made with other ones.
#include <cstdint>

namespace knr {

constexpr int DefaultScrambleDistance = 3;
constexpr int DefaultScrambleShift = 2;
// Value names under the product key of the machine branch.
inline constexpr const char* ScrambleDistanceValue = "KnrScrambleDistance";
inline constexpr const char* ScrambleShiftValue = "KnrScrambleShift";

}
