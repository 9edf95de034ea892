// Decoding a large Windows-1250 buffer: the plain decoder and the XML value decoder.
// bench-libs: q7text
#include "q7/codec.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QStringDecoder>

namespace {

// About 20 MB of Polish text with markup-like references every few hundred bytes.
const QByteArray& sample()
{
    // Built on the first call and shared by the four benchmarks, which each fetch it before their
    // timed loop.
    static const QByteArray data = [] {
        const QByteArray line = QByteArray("Zaprawa cementowa \xB9\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF ")
            + "marki M7 &amp; piasek &#261; 12.5 m3 <POZYCJA> \xA5\xC6\xCA\xA3\xD1\xD3\x8C\x8F\xAF\r";
        QByteArray out;
        // The loop stops at the first line that reaches 20 MiB, so the result can pass that by
        // less than one line; with this reserve it never reallocates.
        out.reserve(20 * 1024 * 1024 + line.size());
        while (out.size() < 20 * 1024 * 1024)
            out += line;
        return out;
    }();
    return data;
}

void BM_FromCp1250(benchmark::State& state)
{
    const QByteArray& data = sample();
    for (auto _ : state) {
        // The string is made and released in each pass, so the cost of its memory is part of the
        // figure.
        QString s = q7::fromCp1250(data);
        benchmark::DoNotOptimize(s.constData());
    }
    // Counts the bytes read, not the UTF-16 written, which keeps the four rates comparable.
    state.SetBytesProcessed(int64_t(state.iterations()) * data.size());
}

void BM_FromCp1250Xml(benchmark::State& state)
{
    const QByteArray& data = sample();
    for (auto _ : state) {
        QString s = q7::fromCp1250Xml(data.constData(), data.size());
        benchmark::DoNotOptimize(s.constData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * data.size());
}

// Yardsticks: Qt's Latin-1 widening (the floor for any byte-to-UTF-16 pass) and Qt's own
// Windows-1250 decoder.
void BM_QtLatin1(benchmark::State& state)
{
    const QByteArray& data = sample();
    for (auto _ : state) {
        QString s = QString::fromLatin1(data);
        benchmark::DoNotOptimize(s.constData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * data.size());
}

void BM_QtDecoder(benchmark::State& state)
{
    const QByteArray& data = sample();
    // Qt may be built without this encoding, hence the check. One decoder serves all passes; in a
    // single-byte encoding no partial character is carried from one pass to the next.
    QStringDecoder decoder("windows-1250");
    if (!decoder.isValid()) {
        state.SkipWithError("no windows-1250 decoder in this Qt");
        return;
    }
    for (auto _ : state) {
        // decode() returns a lazy object, and the conversion happens on assignment to a QString.
        // With auto here nothing would be decoded.
        QString s = decoder.decode(data);
        benchmark::DoNotOptimize(s.constData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * data.size());
}

} // namespace

BENCHMARK(BM_FromCp1250)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FromCp1250Xml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtLatin1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtDecoder)->Unit(benchmark::kMillisecond);
