// Reading settings INI files (IniFile::parse) of 1 000, 10 000 and 100 000 keys in two shapes:
// sections of ten keys, and a section to each key. Reading is linear when the time per key
// ("ns_per_key") stays the same from size to size; "x_1000" is that time over its time at
// 1 000 keys of the same shape (1 when linear). Each size is read once untimed first.
// bench-libs: q7util
#include <IniFile.h>

#include <benchmark/benchmark.h>

#include <QString>

#include <chrono>
#include <map>

namespace {

QString IniText(int keys, int perSection)
{
    QString text;
    text.reserve(keys * 40);
    for (int k = 0; k < keys; ++k) {
        if (k % perSection == 0)
            text += QStringLiteral("[Sekcja %1]\r\n").arg(k / perSection);
        text += QStringLiteral("Klucz%1 = wartość %2\r\n").arg(k % perSection).arg(k);
    }
    return text;
}

void BM_Parse(benchmark::State& state)
{
    const int keys = int(state.range(0));
    const int perSection = int(state.range(1));
    const QString text = IniText(keys, perSection);
    // Untimed: the first reading grows the heap to the size's needs, as a start with a large
    // file does once.
    benchmark::DoNotOptimize(q7::IniFile::parse(text));
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        q7::IniFile ini = q7::IniFile::parse(text);
        benchmark::DoNotOptimize(ini);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    const double perKey = seconds / double(state.iterations()) / keys * 1e9;
    state.counters["ns_per_key"] = perKey;
    static std::map<int, double> atThousand;
    if (keys == 1000)
        atThousand[perSection] = perKey;
    if (const auto it = atThousand.find(perSection); it != atThousand.end())
        state.counters["x_1000"] = perKey / it->second;
}

}

BENCHMARK(BM_Parse)->ArgsProduct({{1000, 10000, 100000}, {10, 1}})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
