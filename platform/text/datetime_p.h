#pragma once
// Day-count arithmetic shared by the date routines and the date texts.
#include "q7/datetime.h"

#include <cstdint>

namespace q7::detail {

// A date-time split as the old system split it: whole days toward zero, milliseconds of
// the day from the fraction's absolute value.
struct Stamp {
    bool valid = true;
    int64_t day = 0;
    int64_t msOfDay = 0;
};

Stamp toStamp(TDateTime t);
bool validDate(int y, int m, int d);
int64_t dayCount(int y, int m, int d);
// false (and zeros) outside the years 1..9999
bool civilFromDayCount(int64_t day, int& y, int& m, int& d);

}
