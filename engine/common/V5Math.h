#pragma once
// Overflow-checked 32-bit arithmetic of the geometry and the rounded multiply-divide.
#include <cstdint>

namespace v5 {

// Each raises EMathError when the result leaves the 32-bit signed range.
int32_t checkedAdd(int32_t a, int32_t b);
int32_t checkedSub(int32_t a, int32_t b);
int32_t checkedMul(int32_t a, int32_t b);

// a × b / c with a 64-bit product, rounded to the nearest integer (halves away from zero).
// A result outside the 32-bit range or c = 0 raises EMathError.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

// v scaled by Zoom × Mul / (Div × 100) in one multiply-divide.
int32_t ScaleValue(int32_t v, int32_t Zoom, int32_t Mul, int32_t Div);

}
