// Reading a settings hive of 12.5 to 100 MB: the first read after the file changed (the whole
// file parsed) and a read of an unchanged file. A hive of many keys and values, and one whose
// size is long binary values written over many continuation lines (values of 8 MB, or one). The time per MB is
// the same at every size when reading is linear in the size.
// bench-libs: q7registry
#include "q7/registry.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

constexpr qint64 kMB = 1024 * 1024;

// A hive of about `bytes` bytes in the form the layer writes. last: the text of the value the
// benchmark reads, so that two versions of one size differ only there.
QByteArray hiveText(qint64 bytes, int binary, char last)
{
    QByteArray out = "Windows Registry Editor Version 5.00\r\n\r\n";
    out.reserve(bytes + 4096);
    const QByteArray base = "[HKEY_CURRENT_USER\\Software\\Tarvio\\R7Iduvada";
    if (binary) {
        // Column widths and placements grown large: 25 bytes of hex per line.
        const QByteArray line = "  00,11,22,33,44,55,66,77,88,99,aa,bb,cc,dd,ee,ff,01,23,45,67,89,ab,cd,ef,10,\\\r\n";
        for (int key = 0; out.size() < bytes; ++key) {
            out += base + "\\Kolumny" + QByteArray::number(key) + "]\r\n\"Szerokosci\"=hex:00,\\\r\n";
            // Shape 1: values of 8 MB; shape 2: one value of the whole size.
            for (qint64 end = binary == 1 ? std::min(bytes, out.size() + 8 * kMB) : bytes; out.size() < end;)
                out += line;
            out += "  ff\r\n\r\n";
        }
    } else {
        for (int key = 0; out.size() < bytes; ++key) {
            out += base + "\\Closed Files\\Okno" + QByteArray::number(key) + "]\r\n";
            out += "\"F_0\"=\"/home/kosztorysant/Kosztorysy/Budowa hali magazynowej \xc5\xbc\xc3\xb3\xc5\x82w " + QByteArray::number(key) + ".q7x\"\r\n";
            out += "\"Left\"=dword:00000" + QByteArray::number(key % 1000).rightJustified(3, '0') + "\r\n";
            out += "\"Flagi\"=hex:01,02,03,04,05,06,07,08\r\n\r\n";
        }
    }
    out += base + "]\r\n\"Wersja\"=\"" + QByteArray(1, last) + "\"\r\n\r\n";
    return out;
}

// The hive file and two versions of it; each iteration puts the other one in place, so the
// layer finds the file changed and reads it whole. One folder for all: the layer keeps the
// parsed copy of each hive path it has read.
class HiveFiles {
public:
    HiveFiles(qint64 bytes, int binary)
    {
        static QTemporaryDir dir;
        m_dir = QDir(dir.path());
        qputenv("Q7_REGISTRY_DIR", QFile::encodeName(dir.path()));
        for (int v = 0; v < 2; ++v) {
            QFile f(version(v));
            f.open(QIODevice::WriteOnly);
            m_size = f.write(hiveText(bytes, binary, char('a' + v)));
        }
        swap();
    }
    void swap()
    {
        const QByteArray hive = QFile::encodeName(q7::userHive().filePath());
        ::unlink(hive.constData());
        ::link(QFile::encodeName(version(m_next)).constData(), hive.constData());
        m_next ^= 1;
    }
    qint64 size() const { return m_size; }

private:
    QString version(int v) const { return m_dir.filePath(QStringLiteral("hive%1.reg").arg(v)); }
    QDir m_dir;
    qint64 m_size = 0;
    int m_next = 0;
};

void read(benchmark::State& state)
{
    const auto value = q7::userHive().readString(QStringLiteral("Software\\Tarvio\\R7Iduvada"), QStringLiteral("Wersja"));
    if (!value)
        state.SkipWithError("value not read");
    benchmark::DoNotOptimize(value);
}

void BM_FirstRead(benchmark::State& state)
{
    HiveFiles files(state.range(0) * kMB / 8, int(state.range(1)));
    // Read once untimed: the layer drops the parsed copy of the previous benchmark's hive (100
    // MB of another shape) here, not in the first timed read.
    read(state);
    for (auto _ : state) {
        state.PauseTiming();
        files.swap();
        state.ResumeTiming();
        read(state);
    }
    state.SetBytesProcessed(state.iterations() * files.size());
    state.counters["MB"] = double(files.size()) / double(kMB);
}

// A hive as a start finds it: written some time before. The layer trusts the file's stamp only
// when the file is older than its clock's coarseness, so the files are left to age first.
void BM_ReadUnchanged(benchmark::State& state)
{
    HiveFiles files(state.range(0) * kMB / 8, int(state.range(1)));
    std::this_thread::sleep_for(std::chrono::seconds(3));
    read(state);
    for (auto _ : state)
        read(state);
    state.SetBytesProcessed(state.iterations() * files.size());
    state.counters["MB"] = double(files.size()) / double(kMB);
}

// Sizes in eighths of a MB: 12.5, 25, 50 and 100 MB; second argument the shape: 0 keys and
// values, 1 binary values of 8 MB, 2 one binary value.
void Sizes(benchmark::internal::Benchmark* b)
{
    for (int binary : {0, 1, 2})
        for (int eighths : {100, 200, 400, 800})
            b->Args({eighths, binary});
    b->ArgNames({"MBx8", "binary"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_FirstRead)->Apply(Sizes)->Iterations(3);
BENCHMARK(BM_ReadUnchanged)->Apply(Sizes)->Iterations(5);

}
