#pragma once
// The cost per position of a benchmark that runs at several estimate sizes: "us_per_pos" at
// each size, and at a size above 10 000 positions "x_10k", its cost per position over the
// cost per position the same benchmark had at 10 000 (linear cost: 1).
#include <benchmark/benchmark.h>

#include <map>
#include <string>

namespace bench {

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
