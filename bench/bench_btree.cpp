// The record-file engine against SQLite doing the same work in the same run: insert 100 000
// keyed fixed-length records, find each key, walk the index in key order. The counters give
// each side's rate and SQLite's time over the engine's ("ratio"; above 1 the engine is faster).
// SQLite is a fair peer: the same page-cache memory as the engine's 100 buffers, and its finds
// in one read transaction as the engine's finds take no lock. The same ratios against SQLite
// as it comes (its 2 MiB cache, each find a transaction of its own, locking and unlocking the
// file) are given as "... default".
// bench-libs: q7btree sqlite3
#include "IsamEngine.h"
#include "IsamInternal.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// The walks are checked against this number as well, so the keys must be distinct: a duplicate
// would leave a walk short of 100 000.
constexpr int kRecords = 100000;
// A record is 4 bytes left zero, the 10-byte key, then 34 zero bytes. SQLite's side derives its
// blob size from the same figures.
constexpr int kRecLen = 48;
// Must agree with the "%010d" in makeKeys, since the index is declared with this length.
constexpr int kKeyLen = 10;
constexpr int kEngineBuffers = 100;
// The engine's page cache: its buffers as they stand in memory.
constexpr int kEngineCacheKib = int(kEngineBuffers * sizeof(isam::PageBuffer) / 1024);

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// Since 1000003 is prime and greater than every i, no two products leave the same remainder, so
// the keys are distinct. For i = 127, 127 * 7919 = 1005713, which leaves 5710 and gives
// "0000005710". The largest product, 99999 * 7919 = 791892081, still fits an int. Zero padding
// makes text order the same as number order.
std::vector<std::string> makeKeys()
{
    std::vector<std::string> keys;
    keys.reserve(kRecords);
    for (int i = 0; i < kRecords; ++i) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%010d", i * 7919 % 1000003);
        keys.emplace_back(buf);
    }
    // A fixed seed, so that a repeated run of the same build inserts in the same order.
    std::shuffle(keys.begin(), keys.end(), std::mt19937(42));
    return keys;
}

// Seconds for each phase, and the number of keys the walk met. A run that gives up early returns
// the zeros, and walked = 0 then makes the benchmark report an error instead of figures.
struct Phases {
    double insert = 0;
    double find = 0;
    double walk = 0;
    long walked = 0;
};

Phases runEngine(const QString& dir, const std::vector<std::string>& keys, const std::vector<std::string>& lookups)
{
    Phases t;
    isam::IsamEngine eng;
    eng.StartIsamEngine(0, kEngineBuffers);
    const QString name = QDir(dir).filePath(QStringLiteral("BENCH"));
    isam::IsamIndDescr iid{};
    // The description at position 0 belongs to the index that the calls below name as 1.
    iid[0] = {uint8_t(kKeyLen), false};
    eng.CreateFileblock(name, kRecLen, 1, iid);
    isam::Fileblock fb;
    eng.OpenFileblock(fb, name, false, false, false, false);
    if (!eng.IsamStatusOK())
        return t;

    auto start = Clock::now();
    // One buffer serves all the inserts: just bytes 4 to 13 change from record to record. The
    // finds later read into it too.
    std::vector<char> rec(kRecLen, 0);
    for (const std::string& k : keys) {
        std::memcpy(rec.data() + 4, k.data(), k.size());
        int32_t ref = 0;
        eng.AddRecord(fb, ref, rec.data());
        // The record goes in first, because AddRecord sets the reference that the key is stored
        // with.
        eng.InsertKey(fb, 1, ref, QByteArray(k.data(), qsizetype(k.size())));
    }
    eng.FlushFileblock(fb); // one sync, as SQLite's commit
    t.insert = seconds(start);

    start = Clock::now();
    for (const std::string& k : lookups) {
        int32_t ref = 0;
        // A find is two steps, key to reference and reference to record, to match SQLite's select,
        // which also fetches the value by its key.
        eng.FindExactKey(fb, 1, ref, QByteArray(k.data(), qsizetype(k.size())));
        eng.ReadRecord(fb, ref, rec.data());
        benchmark::DoNotOptimize(rec.data());
    }
    t.find = seconds(start);

    start = Clock::now();
    // The finds have just used index 1, so its path is reset for the walk to begin at the first
    // key.
    eng.ResetKeyPath(fb, 1);
    int32_t ref = 0;
    isam::IsamKeyStr key;
    for (;;) {
        // The end of the index arrives as a status that is not OK. Another error would end the
        // loop in the same way, and the count of keys is what tells the two apart. Records are not
        // read here, just as SQLite's walk selects the key alone.
        eng.NextKeyOf(fb, 1, ref, key);
        if (!eng.IsamStatusOK())
            break;
        ++t.walked;
    }
    t.walk = seconds(start);
    eng.CloseFileblock(fb);
    eng.StopIsamEngine();
    return t;
}

// fair: the engine's cache memory and the finds in one read transaction.
Phases runSqlite(const QString& dir, const std::vector<std::string>& keys, const std::vector<std::string>& lookups,
                 bool fair)
{
    Phases t;
    sqlite3* db = nullptr;
    // Both SQLite runs of an iteration share one directory, so each needs a file name of its own;
    // in a shared file the second would find the table already there and full.
    const QByteArray file =
        QFile::encodeName(QDir(dir).filePath(fair ? QStringLiteral("fair.sqlite") : QStringLiteral("bench.sqlite")));
    if (sqlite3_open(file.constData(), &db) != SQLITE_OK)
        return t;
    if (fair) {
        // A negative cache_size is in KiB, a positive one in pages. It holds for this connection
        // only, so it is set before any work.
        const std::string cache = "PRAGMA cache_size = -" + std::to_string(kEngineCacheKib);
        sqlite3_exec(db, cache.c_str(), nullptr, nullptr, nullptr);
    }
    // A text primary key gives the table a separate index beside its rows, comparable to the
    // engine's records with their index. Creating it is untimed, as is creating the engine's file.
    sqlite3_exec(db, "CREATE TABLE rec(k TEXT PRIMARY KEY, v BLOB)", nullptr, nullptr, nullptr);

    auto start = Clock::now();
    // One transaction round all the inserts; otherwise each would commit on its own, and the phase
    // would measure 100 000 commits.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO rec(k, v) VALUES(?, ?)", -1, &ins, nullptr);
    // 48 - 4 - 10 = 34 bytes: the key has its own column, so the blob carries just what follows it
    // in the engine's record.
    const std::vector<char> payload(kRecLen - 4 - kKeyLen, 0);
    for (const std::string& k : keys) {
        // SQLITE_STATIC makes SQLite use the bytes in place, so they must stay put until the step
        // is done. The keys and the payload outlive the loop.
        sqlite3_bind_text(ins, 1, k.data(), int(k.size()), SQLITE_STATIC);
        sqlite3_bind_blob(ins, 2, payload.data(), int(payload.size()), SQLITE_STATIC);
        sqlite3_step(ins);
        // A stepped statement has to be reset before new values can be bound to it.
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    t.insert = seconds(start);

    start = Clock::now();
    if (fair)
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* sel = nullptr;
    sqlite3_prepare_v2(db, "SELECT v FROM rec WHERE k = ?", -1, &sel, nullptr);
    for (const std::string& k : lookups) {
        sqlite3_bind_text(sel, 1, k.data(), int(k.size()), SQLITE_STATIC);
        if (sqlite3_step(sel) == SQLITE_ROW)
            benchmark::DoNotOptimize(sqlite3_column_blob(sel, 0));
        sqlite3_reset(sel);
    }
    sqlite3_finalize(sel);
    if (fair)
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    t.find = seconds(start);

    start = Clock::now();
    sqlite3_stmt* all = nullptr;
    // The primary key's index can supply both the order and the column, so this walks an index as
    // the engine does.
    sqlite3_prepare_v2(db, "SELECT k FROM rec ORDER BY k", -1, &all, nullptr);
    while (sqlite3_step(all) == SQLITE_ROW) {
        benchmark::DoNotOptimize(sqlite3_column_text(all, 0));
        ++t.walked;
    }
    sqlite3_finalize(all);
    t.walk = seconds(start);
    // Every statement is finalized by now; sqlite3_close refuses to close a connection with
    // statements still open.
    sqlite3_close(db);
    return t;
}

// Runs the engine, SQLite with matched memory and SQLite as it comes, one after another on the
// same keys. Each iteration overwrites the three results, so the counters and the check of the
// counts speak for the last iteration, not for a mean.
void BM_EngineAgainstSqlite(benchmark::State& state)
{
    const std::vector<std::string> keys = makeKeys();
    std::vector<std::string> lookups = keys;
    // A different seed from the keys' own, so that the finds do not follow the order of the
    // inserts.
    std::shuffle(lookups.begin(), lookups.end(), std::mt19937(7));
    Phases engine;
    Phases sqlite;
    Phases plain;
    for (auto _ : state) {
        // A new directory for each iteration, since the runs create their files and tables from
        // nothing.
        QTemporaryDir dir;
        const auto start = Clock::now();
        engine = runEngine(dir.path(), keys, lookups);
        sqlite = runSqlite(dir.path(), keys, lookups, true);
        plain = runSqlite(dir.path(), keys, lookups, false);
        // The reported time covers all three runs with their set-up; the comparison is in the
        // counters alone.
        state.SetIterationTime(seconds(start));
    }
    if (engine.walked != kRecords || sqlite.walked != kRecords || plain.walked != kRecords) {
        state.SkipWithError("a run did not see every record");
        return;
    }
    auto rate = [](double secs) { return secs > 0 ? kRecords / secs : 0.0; };
    state.counters["insert/s"] = rate(engine.insert);
    state.counters["insert/s sqlite"] = rate(sqlite.insert);
    // SQLite's seconds over the engine's: 0.3 s against 0.1 s gives 3.
    state.counters["insert ratio"] = sqlite.insert / engine.insert;
    state.counters["insert ratio default"] = plain.insert / engine.insert;
    state.counters["find/s"] = rate(engine.find);
    state.counters["find/s sqlite"] = rate(sqlite.find);
    state.counters["find ratio"] = sqlite.find / engine.find;
    state.counters["find ratio default"] = plain.find / engine.find;
    state.counters["walk/s"] = rate(engine.walk);
    state.counters["walk/s sqlite"] = rate(sqlite.walk);
    state.counters["walk ratio"] = sqlite.walk / engine.walk;
    state.counters["cache KiB"] = kEngineCacheKib;
}

}

// Manual time goes with SetIterationTime above. The count is fixed at three because one iteration
// already holds three full runs.
BENCHMARK(BM_EngineAgainstSqlite)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
