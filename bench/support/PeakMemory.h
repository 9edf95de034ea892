#pragma once
// The process's resident memory as the kernel counts it: its peak since the last reset
// (VmHWM, reset through clear_refs) and its present size (VmRSS), in kB.
#include <fstream>
#include <malloc.h>
#include <string>

namespace bench {

inline long StatusKb(const char* Key)
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == Key) {
            long kb = 0;
            status >> kb;
            return kb;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

inline long PeakKb() { return StatusKb("VmHWM:"); }
inline long ResidentKb() { return StatusKb("VmRSS:"); }

// The heap's free pages given back and the peak set to what is resident now; returns that.
inline long ResetPeak()
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    return ResidentKb();
}

}
