// Record files: a data file and its index file from one input (a 4-byte little-endian length
// of the data file, its bytes, then the index file). Every call ends with a success or an
// engine error; read-only opens only look, read-write also inserts, removes, adds and deletes,
// closes and opens the result again. Built twice, Q7_FUZZ_RECORDS_WRITE choosing.
#include "fuzzcommon.h"

#include "IsamEngine.h"
#include "IsamErrors.h"

#include <vector>

using namespace isam;

namespace {

// Points at the engine local to one run of LLVMFuzzerTestOneInput, so the helpers below work only
// between its start and its stop.
IsamEngine* g_eng = nullptr;

// An engine error is an accepted outcome for damaged bytes; what fails the run is an error number
// without a text.
void checkStatus()
{
    if (!g_eng->IsamStatusOK())
        Q7_FUZZ_CHECK(!IsamErrorText(g_eng->IsamErrorNo()).isEmpty());
}

// The entries of an index in order, at most limit of them (a damaged tree may lead round).
std::vector<std::pair<QByteArray, int32_t>> walk(Fileblock fb, int k, bool forward, int limit)
{
    std::vector<std::pair<QByteArray, int32_t>> out;
    g_eng->ResetKeyPath(fb, k);
    int32_t ref = 0;
    IsamKeyStr key;
    for (int i = 0; i < limit; ++i) {
        if (forward)
            g_eng->NextKeyOf(fb, k, ref, key);
        else
            g_eng->PrevKeyOf(fb, k, ref, key);
        checkStatus();
        // Leaving before the append keeps the key and reference of a failed step out of the list.
        if (!g_eng->IsamStatusOK())
            break;
        out.push_back({key, ref});
    }
    return out;
}

// The count comes from the raw byte at offset 16, not from the engine, so it can be anything from
// 0 to 255. With 16 bytes or fewer it is 0 and the index loops do nothing.
int numKeysOf(const QByteArray& data)
{
    return data.size() > 16 ? uchar(data[16]) : 0;
}

void look(Fileblock fb, int numKeys, std::vector<std::vector<std::pair<QByteArray, int32_t>>>& entries)
{
    // Indexes are numbered from 1, so slot 0 stays empty: 3 keys give 4 lists.
    entries.assign(size_t(numKeys) + 1, {});
    for (int k = 1; k <= numKeys; ++k) {
        entries[size_t(k)] = walk(fb, k, true, 3000);
        // The backward entries are dropped; this walk is made only for the status checks inside
        // it.
        walk(fb, k, false, 3000);
        g_eng->KeyEntryCount(fb, k);
        int n = 0;
        for (const auto& [key, ref] : entries[size_t(k)]) {
            if (++n > 40)
                break;
            int32_t r = 0;
            g_eng->FindExactKey(fb, k, r, key);
            checkStatus();
            // The searches get copies, so the listed key stays as the walk found it.
            IsamKeyStr at = key;
            g_eng->FindKeyAtLeast(fb, k, r, at);
            checkStatus();
            r = ref;
            IsamKeyStr with = key;
            g_eng->FindKeyWithRef(fb, k, r, n % 2 ? 1 : -1, with);
            checkStatus();
            uint16_t pos = 0;
            g_eng->ApproxKeyPosition(fb, k, pos, ref, key, 100);
            checkStatus();
        }
        for (uint16_t rel = 0; rel <= 100; rel += 25) {
            int32_t r = 0;
            IsamKeyStr key;
            g_eng->KeyAtApproxPosition(fb, k, rel, 100, r, key);
            checkStatus();
        }
    }
    const int32_t recLen = g_eng->RecordLength(fb);
    const int32_t slotCount = g_eng->FileSlotCount(fb);
    // Without a positive length no record buffer can be sized, so only the index calls are made.
    if (recLen <= 0)
        return;
    std::vector<uint8_t> rec(static_cast<size_t>(recLen));
    std::vector<uint8_t> var(65520);
    for (int32_t r = 0; r <= std::min(slotCount, 64); ++r) {
        g_eng->ReadRecord(fb, r, rec.data());
        checkStatus();
        uint16_t len = 0;
        g_eng->VarRecordLength(fb, r, len);
        checkStatus();
        g_eng->ReadVarRec(fb, r, var.data(), len);
        checkStatus();
        len = 100;
        g_eng->ReadVarRecLimited(fb, r, var.data(), len);
        checkStatus();
    }
}

}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    q7fuzz::init(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const uint32_t dataLen = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
    // The test above keeps size - 4 from wrapping. A length beyond the input is refused, not
    // shortened.
    if (dataLen > size - 4)
        return 0;
    const QString name = q7fuzz::path(QStringLiteral("f"));
    q7fuzz::writeFile(name + QStringLiteral(".DAT"), data + 4, dataLen);
    q7fuzz::writeFile(name + QStringLiteral(".IX"), data + 4 + dataLen, size - 4 - dataLen);
    // Each input reuses the same file name, so a .DIA left by an earlier one must go.
    QFile::remove(name + QStringLiteral(".DIA"));
    const int numKeys = numKeysOf(QByteArray(reinterpret_cast<const char*>(data + 4), qsizetype(dataLen)));

    IsamEngine eng;
    g_eng = &eng;
    if (eng.StartIsamEngine(0, 8) <= 0)
        abort();
    Fileblock fb;
    std::vector<std::vector<std::pair<QByteArray, int32_t>>> entries;
    eng.OpenFileblock(fb, name, !Q7_FUZZ_RECORDS_WRITE, false, false, false);
    checkStatus();
    if (eng.IsamStatusOK()) {
        look(fb, numKeys, entries);
#if Q7_FUZZ_RECORDS_WRITE
        for (int k = 1; k <= numKeys; ++k) {
            const auto& list = entries[size_t(k)];
            // Takes positions 0, 3, 6 up to 57 of the list made before writing, so removals do not
            // shift the choice.
            for (size_t i = 0; i < list.size() && i < 60; i += 3) {
                eng.RemoveKey(fb, k, list[i].second, list[i].first);
                checkStatus();
            }
            for (int i = 0; i < 40; ++i) {
                QByteArray key = list.empty() ? QByteArray("k") : list[size_t(i) % list.size()].first;
                key += char('0' + i % 10);
                // The cut to 1 to 7 bytes makes keys repeat under different references: from "k",
                // i = 0 and i = 7 both insert "k", with 1000 and 1007.
                eng.InsertKey(fb, k, 1000 + i, key.left(i % 7 + 1));
                checkStatus();
            }
        }
        const int32_t recLen = eng.RecordLength(fb);
        if (recLen > 0 && recLen <= 65535) {
            std::vector<uint8_t> rec(static_cast<size_t>(recLen), 0);
            int32_t ref = 0;
            for (int i = 0; i < 4; ++i) {
                eng.AddRecord(fb, ref, rec.data());
                checkStatus();
            }
            // These references are fixed whatever the file holds, so a refusal is as good as a
            // deletion.
            for (int32_t r : {1, 2, 5, 9}) {
                eng.DeleteRecord(fb, r);
                checkStatus();
            }
            eng.WriteRecord(fb, 3, rec.data());
            checkStatus();
            std::vector<uint8_t> var(700, 0x5a);
            var[0] = var[1] = var[2] = var[3] = 0;
            for (int32_t r = 4; r <= 12; r += 4) {
                // The lengths are 148, 296 and 444; the remainder keeps them within the 700 bytes
                // of var if the loop grows.
                eng.WriteVarRecord(fb, r, var.data(), uint16_t(r * 37 % 700));
                checkStatus();
                eng.DeleteVarRecord(fb, r + 1);
                checkStatus();
            }
            eng.AddVarRecord(fb, ref, var.data(), 300);
            checkStatus();
        }
#endif
        eng.CloseFileblock(fb);
        checkStatus();
#if Q7_FUZZ_RECORDS_WRITE
        // Reopened with true as the third argument, so this second look only reads what the writes
        // left on disk. It still uses the key count of the original input.
        eng.OpenFileblock(fb, name, true, false, false, false);
        checkStatus();
        if (eng.IsamStatusOK()) {
            look(fb, numKeys, entries);
            eng.CloseFileblock(fb);
        }
#endif
    }
    // Reached after a refused open too, so every started engine is stopped before eng goes out of
    // scope.
    eng.StopIsamEngine();
    g_eng = nullptr;
    return 0;
}
