// The record-file dataset over 100 000 keyed records: a walk through TBTFVSet (First, Next
// and a field read per record) against the bare engine loop it wraps (NextKeyOf and
// ReadRecord), and a rebuild of the same file. The counter walk_ratio is the dataset walk's
// time as a multiple of the bare loop's.
// bench-libs: q7dataset
#include "BtfVSet.h"
#include "NumberKeys.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <cstring>
#include <memory>

namespace {

constexpr int kRecords = 100000;
// 4 bytes left zero, the key in bytes 4 to 7, the record's number in 8 to 11, and 28 zero bytes.
constexpr int kRecLen = 40;

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// The test file and the engine that serves it, shared by both benchmarks. The directory is
// declared first and so destroyed last, after the engine has been stopped.
struct File {
    QTemporaryDir dir;
    QString name;
    isam::IsamEngine eng;

    File()
    {
        eng.StartIsamEngine(0, 100);
        name = QDir(dir.path()).filePath(QStringLiteral("BIG"));
        eng.CreateFileblock(name, kRecLen, 1, {{{4, false}}});
        isam::Fileblock fb;
        eng.OpenFileblock(fb, name, false, false, false, false);
        std::vector<uint8_t> rec(kRecLen, 0);
        for (int i = 0; i < kRecords; ++i) {
            // Keys in an order unlike the slots'.
            const QByteArray key = btf::LongIntToKey(int32_t(uint32_t(i) * 2654435761u >> 1));
            // The multiplication wraps at 32 bits and the shift keeps the result non-negative as
            // int32_t. Records 1 and 2 get 1327217880 and 506952113, so neighbours in the file lie
            // far apart in the index.
            std::memcpy(rec.data() + 4, key.constData(), 4);
            // The number both walks add up.
            std::memcpy(rec.data() + 8, &i, 4);
            int32_t ref = 0;
            eng.AddRecord(fb, ref, rec.data());
            eng.InsertKey(fb, 1, ref, key);
        }
        eng.CloseFileblock(fb);
    }
    ~File() { eng.StopIsamEngine(); }

    // Gives a dataset that is set up but not opened. Its fields must mirror the layout the
    // constructor wrote: after the first 4 bytes come 4 + 4 + 28, which makes 40.
    std::unique_ptr<btf::TBTFVSet> dataset()
    {
        auto d = std::make_unique<btf::TBTFVSet>(eng);
        d->FileName = name;
        d->RecordLength = kRecLen;
        d->OnGetSchema = [](btf::TBTFVSet& s) {
            s.AddField(QStringLiteral("Key"), btf::ftLongInt, 0);
            s.AddField(QStringLiteral("No"), btf::ftLongInt, 0);
            s.AddField(QStringLiteral("Rest"), btf::ftBlob, kRecLen - 12);
        };
        d->OnGetIID = [](btf::TBTFVSet&, isam::IsamIndDescr& iid) { iid[0] = {4, false}; };
        // Takes the key from the same bytes the constructor indexed, so a rebuild arrives at the
        // same keys. The length is given because a binary key may contain zero bytes.
        d->OnGenerateKey = [](btf::TBTFVSet&, const uint8_t* b, uint16_t, isam::IsamKeyStr& key) {
            key = isam::IsamKeyStr(reinterpret_cast<const char*>(b + 4), 4);
        };
        return d;
    }
};

// The file is built on the first call. Both callers make that call before starting their own
// clock, so the counters leave the building out, though the benchmark's own time for that first
// iteration includes it.
File& file()
{
    static File f;
    return f;
}

// Adds each record's number to sum, which the caller starts at zero. Opening and closing the file
// stay outside the time returned.
double bareWalk(long& sum)
{
    File& f = file();
    isam::Fileblock fb;
    f.eng.OpenFileblock(fb, f.name, true, false, false, false);
    const auto t0 = Clock::now();
    std::vector<uint8_t> rec(kRecLen);
    f.eng.ResetKeyPath(fb, 1);
    int32_t ref = 0;
    isam::IsamKeyStr key;
    for (;;) {
        f.eng.NextKeyOf(fb, 1, ref, key);
        if (!f.eng.IsamStatusOK())
            break;
        f.eng.ReadRecord(fb, ref, rec.data());
        int32_t no = 0;
        std::memcpy(&no, rec.data() + 8, 4);
        sum += no;
    }
    const double s = seconds(t0);
    f.eng.CloseFileblock(fb);
    return s;
}

// The same walk through the dataset, also timed without opening and closing. Field 1 is "No", the
// number bareWalk copies from byte 8.
double datasetWalk(long& sum)
{
    auto d = file().dataset();
    d->SetReadOnly(true);
    d->Open();
    const auto t0 = Clock::now();
    for (d->First(); !d->Eof(); d->Next())
        sum += d->FieldValue(1).toInt();
    const double s = seconds(t0);
    d->Close();
    return s;
}

// Both walks alternate in each iteration, so a change in the machine's pace falls on both. Equal
// sums show that they met the same numbers, though not in which order; a full walk gives
// 4999950000, more than 32 bits hold.
void BM_Walk(benchmark::State& state)
{
    double bare = 0;
    double wrapped = 0;
    long n = 0;
    for (auto _ : state) {
        long a = 0;
        long b = 0;
        bare += bareWalk(a);
        wrapped += datasetWalk(b);
        if (a != b)
            state.SkipWithError("the walks saw different records");
        n += 1;
        benchmark::DoNotOptimize(a);
    }
    state.counters["bare_ms"] = 1000 * bare / double(n);
    state.counters["dataset_ms"] = 1000 * wrapped / double(n);
    // A ratio of the totals, so the number of iterations cancels out.
    state.counters["walk_ratio"] = wrapped / bare;
}
BENCHMARK(BM_Walk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The dataset is handed to Rebuild without being opened, and making it is not timed.
void BM_Rebuild(benchmark::State& state)
{
    double total = 0;
    long n = 0;
    for (auto _ : state) {
        auto d = file().dataset();
        const auto t0 = Clock::now();
        d->Rebuild();
        total += seconds(t0);
        ++n;
    }
    // The rebuild as a multiple of one bare walk over the same records.
    long sum = 0;
    // Walked after the rebuilds, so it reads the file they left.
    const double walk = bareWalk(sum);
    state.counters["rebuild_ms"] = 1000 * total / double(n);
    state.counters["rebuild_to_walk"] = (total / double(n)) / walk;
}
BENCHMARK(BM_Rebuild)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}
