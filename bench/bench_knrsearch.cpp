// Searching the titles of a 20 000-position old catalogue against only reading and
// unscrambling its records: the search's own work (titles to text, matching) over the I/O.
// bench-libs: q7oldknr q7knrfixture
#include "KnrAnswers.h"
#include "KnrCore.h"
#include "KnrFixture.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <chrono>
#include <memory>

namespace {

// The catalogue is written once, into a directory that lives as long as this object.
struct Catalogue {
    QTemporaryDir dir;
    Catalogue()
    {
        knrfix::Catalogue c;
        c.symbol = QStringLiteral("BIG");
        // The literal is split because a hex escape takes every hex digit that follows, and the
        // "a" of "ady" is one. The "c" in the title below needs the same.
        c.qst = "0 1 szt. Nak\x92" "ady\r\n";
        // 20 chapters x 10 tables x 100 positions, each with inputs and a short program.
        for (int ch = 1; ch <= 20; ++ch)
            for (int t = 1; t <= 10; ++t)
                for (int p = 1; p <= 100; ++p) {
                    knrfix::Record r;
                    r.title = QByteArray("Wykop r\x91" "czny w gruncie kat. ") + QByteArray::number(p % 7)
                              + " g\xA2rny";
                    // Keeps a title to 60 bytes; these come to 35, so nothing is cut at present.
                    r.title = r.title.left(60);
                    r.R = {{101, 0, 1.5}, {102, 0, 2.0}};
                    r.M = {{1000001, 1, 0.25}, {1000002, 2, 3.0}};
                    r.S = {{12345, 1, 0.5}};
                    r.program = QByteArray::fromHex("0101040200040000000000000000000000") + QByteArray(1, '\0');
                    // Chapter 1, table 2, position 1 becomes 10200, right after 10199 for table 1,
                    // position 100. The numbers run up to 201099 without a clash, so all 20 000
                    // records stay.
                    c.records[uint32_t(ch * 10000 + t * 100 + p - 1)] = r;
                }
        c.Write(dir.path());
    }
};

Catalogue& catalogue()
{
    static Catalogue c;
    return c;
}

// The digit 3 occurs only in titles where p % 7 is 3: 14 positions in each table, 2 800 in all.
// The query is Unicode while the titles are stored as single bytes.
void search()
{
    QStringList lines;
    std::vector<int32_t> objects;
    knr::SearchAnswer(QStringLiteral("BIG"), catalogue().dir.path(), QStringLiteral("wykop,ręczny 3"), true, lines,
                      objects);
    benchmark::DoNotOptimize(lines.size());
}

// The baseline: opens the catalogue anew on each call and reads every indexed record into one
// buffer. Summing a byte of each gives the reads a result that is used.
void readAll()
{
    knr::TKnr k;
    k.Open(QStringLiteral("BIG"), catalogue().dir.path());
    auto rec = std::make_unique<knr::TRecordBuf>();
    int sum = 0;
    for (const knr::TIndexEntry& e : k.Index)
        if (k.ReadRecord(e.Unit, *rec))
            sum += rec->Bytes[6];
    benchmark::DoNotOptimize(sum);
}

void BM_SearchCatalogue(benchmark::State& state)
{
    // Writes the catalogue, if no earlier benchmark has, before the timing starts.
    catalogue();
    for (auto _ : state)
        search();
}

void BM_ReadAndUnscrambleCatalogue(benchmark::State& state)
{
    catalogue();
    for (auto _ : state)
        readAll();
}

// Both in one run, so that the ratio compares like with like.
void BM_SearchOverReadRatio(benchmark::State& state)
{
    catalogue();
    double searchTime = 0, readTime = 0;
    for (auto _ : state) {
        const auto a = std::chrono::steady_clock::now();
        search();
        // The middle reading ends the search and starts the reading, so no time falls between
        // them.
        const auto b = std::chrono::steady_clock::now();
        readAll();
        const auto c = std::chrono::steady_clock::now();
        searchTime += std::chrono::duration<double>(b - a).count();
        readTime += std::chrono::duration<double>(c - b).count();
    }
    // Total over total: 3 s of searching against 2 s of reading gives 1.5.
    state.counters["ratio"] = readTime > 0 ? searchTime / readTime : 0;
}

}

BENCHMARK(BM_SearchCatalogue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndUnscrambleCatalogue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchOverReadRatio)->Unit(benchmark::kMillisecond);
