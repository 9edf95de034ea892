// Save-mode journal replay: a fileblock and the dialog file a stopped program left behind,
// from one input (a flag byte: bit 0 opens in save mode; then the data file's length as 4
// bytes little-endian, the data file, the index file's length likewise, the index file and
// the rest the dialog file, missing when empty). A read-only open, and reading, change no
// byte. A writable open replays the journal; the same replay stopped before any of its writes
// or flushes and the files then opened again end in the files and the outcome of the replay
// that ran through.
#include "fuzzcommon.h"

#include "IsamEngine.h"
#include "IsamErrors.h"
#include "IsamFile.h"

#include <QFileInfo>

#include <array>
#include <vector>

using namespace isam;

namespace {

const char* const Exts[] = {".DAT", ".IX", ".DIA"};

// The three files of a fileblock, a missing one as a null array.
struct Files {
    std::array<QByteArray, 3> bytes;
    bool operator==(const Files& o) const
    {
        for (size_t i = 0; i < 3; ++i)
            if (bytes[i].isNull() != o.bytes[i].isNull() || bytes[i] != o.bytes[i])
                return false;
        return true;
    }
};

Files snapshot(const QString& name)
{
    Files f;
    for (size_t i = 0; i < 3; ++i) {
        QFile file(name + QLatin1String(Exts[i]));
        if (file.open(QIODevice::ReadOnly)) {
            f.bytes[i] = file.readAll();
            if (f.bytes[i].isNull())
                f.bytes[i] = QByteArray("");
        }
    }
    return f;
}

void restore(const QString& name, const Files& f)
{
    for (size_t i = 0; i < 3; ++i) {
        const QString path = name + QLatin1String(Exts[i]);
        QFile::remove(path);
        if (!f.bytes[i].isNull())
            q7fuzz::writeFile(path, reinterpret_cast<const uint8_t*>(f.bytes[i].constData()), size_t(f.bytes[i].size()));
    }
}

std::string describe(const Files& f)
{
    std::string s;
    for (size_t i = 0; i < 3; ++i)
        s += std::string(Exts[i]) + ": " + (f.bytes[i].isNull() ? std::string("missing") : f.bytes[i].toHex().toStdString()) + "\n";
    return s;
}

// Reads a little of every index and the first records.
void look(IsamEngine& eng, Fileblock fb, int numKeys)
{
    for (int k = 1; k <= numKeys; ++k) {
        eng.ResetKeyPath(fb, k);
        int32_t ref = 0;
        IsamKeyStr key;
        for (int i = 0; i < 20; ++i) {
            eng.NextKeyOf(fb, k, ref, key);
            if (!eng.IsamStatusOK())
                break;
        }
    }
    const int32_t recLen = eng.RecordLength(fb);
    if (recLen > 0 && recLen <= 65535) {
        std::vector<uint8_t> rec(static_cast<size_t>(recLen));
        for (int32_t r = 1; r <= 8; ++r)
            eng.ReadRecord(fb, r, rec.data());
    }
}

// Opens name and closes it: the engine status of the open.
std::pair<bool, int32_t> openAndClose(IsamEngine& eng, const QString& name, bool readOnly, bool saveMode, int numKeys,
                                      bool allReadOnly = false)
{
    Fileblock fb;
    eng.OpenFileblock(fb, name, readOnly, allReadOnly, saveMode, false);
    const std::pair<bool, int32_t> outcome{eng.IsamStatusOK(), eng.IsamStatusOK() ? 0 : eng.IsamErrorNo()};
    if (outcome.first) {
        if (readOnly)
            look(eng, fb, numKeys);
        eng.CloseFileblock(fb);
    }
    return outcome;
}

}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    q7fuzz::init(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 9)
        return 0;
    const bool saveMode = data[0] & 1;
    size_t at = 1;
    auto part = [&](QByteArray& out) {
        if (at + 4 > size)
            return false;
        const uint32_t n = uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16
                           | uint32_t(data[at + 3]) << 24;
        at += 4;
        if (n > size - at)
            return false;
        out = QByteArray(reinterpret_cast<const char*>(data + at), qsizetype(n));
        at += n;
        return true;
    };
    Files input;
    if (!part(input.bytes[0]) || !part(input.bytes[1]))
        return 0;
    if (input.bytes[0].isNull())
        input.bytes[0] = QByteArray("");
    if (input.bytes[1].isNull())
        input.bytes[1] = QByteArray("");
    if (at < size)
        input.bytes[2] = QByteArray(reinterpret_cast<const char*>(data + at), qsizetype(size - at));
    const int numKeys = input.bytes[0].size() > 16 ? uchar(input.bytes[0][16]) : 0;

    IsamEngine eng;
    if (eng.StartIsamEngine(0, 8) <= 0)
        abort();
    const QString work = q7fuzz::path(QStringLiteral("w"));
    const QString crash = q7fuzz::path(QStringLiteral("c"));

    // Read-only opens change nothing.
    restore(work, input);
    for (const bool allReadOnly : {false, true}) {
        openAndClose(eng, work, true, saveMode, numKeys, allReadOnly);
        if (!(snapshot(work) == input)) {
            fprintf(stderr, "a read-only open changed the files:\n%s", describe(snapshot(work)).c_str());
            Q7_FUZZ_CHECK(false);
        }
    }

    // The replay that runs through, counting its writes and flushes.
    int writes = 0;
    isamSetFaultHook([&](const QString&, int64_t, int64_t) {
        ++writes;
        return false;
    });
    const auto through = openAndClose(eng, work, false, saveMode, numKeys);
    isamSetFaultHook({});
    const Files after = snapshot(work);

    // Stopped before write n: the files as they stood then, opened again.
    for (int n = 1; n <= writes; ++n) {
        restore(work, input);
        int calls = 0;
        bool stopped = false;
        isamSetFaultHook([&](const QString&, int64_t, int64_t) {
            if (stopped)
                return true;
            if (++calls < n)
                return false;
            // The program ends here: nothing of this write, nor any later one, reaches the files.
            stopped = true;
            restore(crash, snapshot(work));
            return true;
        });
        openAndClose(eng, work, false, saveMode, numKeys);
        isamSetFaultHook({});
        if (!stopped)
            continue;
        const auto again = openAndClose(eng, crash, false, saveMode, numKeys);
        const Files replayed = snapshot(crash);
        if (!(replayed == after) || again != through) {
            fprintf(stderr, "stopped before write %d of %d: outcome %d/%d, through %d/%d\nreplayed again:\n%sthrough:\n%s", n,
                    writes, int(again.first), again.second, int(through.first), through.second, describe(replayed).c_str(),
                    describe(after).c_str());
            Q7_FUZZ_CHECK(false);
        }
    }
    eng.StopIsamEngine();
    return 0;
}
