// The HTML export of an estimate like a real one (bench/support/RealEstimate.h) of 1 000,
// 10 000 and 50 000 positions (the full standard kind: positions with their calculations and
// sums, input summaries, cost settlement), written into a file, beside a plain std::ofstream
// write of the same bytes into a file in the same run. Figures: the export's time over the
// plain write's, in the thread's processor time, the writes' system calls included ("x_write";
// on a shared machine the wall clock also counts the neighbours and the disk's own pace) and in
// wall time ("x_write_wall"); each side writes a new file with nothing of the other's left to
// write back (Settle), the page's size and the export's cost per position
// ("us_per_pos"; at 50 000 also over the cost per position at 10 000, "x_10k"). Goals:
// x_write <= 8; the export at 50 000 within 1.3 x its cost per position at 10 000.
// bench-libs: q7print q7estimate
#include "support/Application.h"
#include "support/PerPosition.h"
#include "support/PrnHost.h"
#include "support/RealEstimate.h"

#include <Q7CFile.h>
#include <Q7CHtml.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <fstream>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The export's body into the file, as the export writes it.
void Export(TQ7Data& data, bench::BenchHost& host, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("the page's file did not open");
    WriteHtmlBody(data, host, file, path);
}

// The same bytes through a plain stream, in the export's pieces of 64 KiB.
void PlainWrite(const QByteArray& bytes, const std::string& path)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    constexpr qsizetype chunk = 64 * 1024;
    for (qsizetype at = 0; at < bytes.size(); at += chunk)
        out.write(bytes.constData() + at, std::streamsize(std::min(chunk, bytes.size() - at)));
}

// Untimed, before either side: the written files on the disk and gone, so that each side
// writes a new file (as the export's body goes into a new temporary file) into free page
// cache, with no write-back of the other side's 260 MB still running. Otherwise the side that
// comes second pays for the first: truncating a file the size of the page frees its cache
// (and on ext4 starts its write-back at the close), and a full cache is reclaimed by
// whichever side allocates next.
void Settle(const QString& page, const std::string& plain)
{
    for (const QByteArray& name : {QFile::encodeName(page), QByteArray::fromStdString(plain)}) {
        const int fd = ::open(name.constData(), O_RDONLY);
        if (fd >= 0) {
            ::fdatasync(fd);
            ::close(fd);
        }
        ::unlink(name.constData());
    }
}

void BM_HtmlExport(benchmark::State& state)
{
    bench::EnsureApplication();
    const int positions = int(state.range(0));
    const QByteArray& estimate = bench::ShapeFileBytes(bench::RealShape(positions));
    auto data = std::make_unique<TQ7Data>();
    LoadEstimateBytes(*data, estimate);
    data->SetPricesActive(true);
    bench::BenchHost host;
    QTemporaryDir dir;
    const QString page = dir.filePath(QStringLiteral("kosztorys.html"));
    const std::string plain = QFile::encodeName(dir.filePath(QStringLiteral("zwykly.html"))).toStdString();
    // Once untimed: the page's bytes for the plain write, and the first touch of the memory.
    Export(*data, host, page);
    QByteArray bytes;
    {
        QFile f(page);
        if (f.open(QIODevice::ReadOnly))
            bytes = f.readAll();
    }
    double exportSeconds = 0, writeSeconds = 0, exportWall = 0, writeWall = 0;
    for (auto _ : state) {
        Settle(page, plain);
        double t0 = bench::ThreadSeconds();
        auto w0 = std::chrono::steady_clock::now();
        Export(*data, host, page);
        exportSeconds += bench::ThreadSeconds() - t0;
        exportWall += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
        Settle(page, plain);
        t0 = bench::ThreadSeconds();
        w0 = std::chrono::steady_clock::now();
        PlainWrite(bytes, plain);
        writeSeconds += bench::ThreadSeconds() - t0;
        writeWall += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    }
    Settle(page, plain);
    const double perRun = exportSeconds / double(state.iterations());
    state.counters["x_write"] = exportSeconds / writeSeconds;
    state.counters["x_write_wall"] = exportWall / writeWall;
    state.counters["page_MB"] = double(bytes.size()) / (1024.0 * 1024.0);
    state.counters["write_ms"] = writeSeconds * 1000.0 / double(state.iterations());
    bench::PerPosition(state, "html", perRun, positions);
}

void Sizes(benchmark::internal::Benchmark* b)
{
    for (int n : bench::kSizes)
        b->Arg(n);
    b->Unit(benchmark::kMillisecond)->MinTime(2);
}

BENCHMARK(BM_HtmlExport)->Apply(Sizes);

}
