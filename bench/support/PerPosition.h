#pragma once
// The cost per position of a benchmark that runs at several estimate sizes: "us_per_pos" at
// each size, and at a size above 10 000 positions "x_10k", its cost per position over the
// cost per position the same benchmark had at 10 000 (linear cost: 1).
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <time.h>

namespace bench {

// The calling thread's processor time, its system calls included: on a shared machine the
// wall clock also counts the neighbours and the disk's own pace.
inline double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

inline void PerPosition(benchmark::State& state, const std::string& name, double secondsPerRun, int positions)
{
    static std::map<std::string, std::map<int, double>> costs;
    if (positions <= 0 || secondsPerRun <= 0)
        return;
    const double us = secondsPerRun * 1e6 / positions;
    state.counters["us_per_pos"] = us;
    std::map<int, double>& byPositions = costs[name];
    byPositions[positions] = us;
    const auto base = byPositions.find(10000);
    if (positions > 10000 && base != byPositions.end())
        state.counters["x_10k"] = us / base->second;
}

}
