// Estimates of the DOS-era program through the old-estimate reader: one input is the record
// file's length (4 bytes, little-endian), the record file and the title page. Whatever the
// bytes, the reading ends (with messages or an exception) and leaves both files unchanged. An
// estimate it read (its questions answered yes) is saved as an estimate file, which must open
// without the question about damaged values: what the import takes, the program keeps.
#include "fuzzcommon.h"
#include "recordingprompts.h"

#include <IsamEngine.h>
#include <Q7COldReader.h>
#include <Q7CData.h>
#include <Q7CFile.h>
#include <Q7CNodes.h>

#include <q7/exception.h>
#include <q7/prompts.h>

#include <QBuffer>
#include <QFile>

#include <cstring>

namespace {

QByteArray readAll(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

using q7fuzz::RecordingPrompts;

RecordingPrompts* g_prompts = nullptr;

// The estimate as the program saves it, opened again.
void reopenSaved(TQ7Data& doc)
{
    if (!doc.Nodes->Root)
        return;
    doc.Nodes->Root->AssignIds();
    QByteArray saved;
    {
        QBuffer buffer(&saved);
        buffer.open(QIODevice::WriteOnly);
        try {
            doc.SaveToStream(buffer);
        } catch (const q7::Exception& e) {
            fprintf(stderr, "the imported estimate is not saved: %s\n", qPrintable(e.message()));
            abort();
        }
    }
    g_prompts->texts.clear();
    TQ7Data again;
    try {
        LoadEstimateBytes(again, saved);
    } catch (const q7::Exception& e) {
        fprintf(stderr, "the imported estimate saved does not open: %s\n", qPrintable(e.message()));
        abort();
    }
    for (const QString& box : std::as_const(g_prompts->texts)) {
        if (box.contains(QStringLiteral("Plik kosztorysu uszkodzony"))) {
            fprintf(stderr, "the imported estimate saved opens with damaged values: %s\n", qPrintable(box));
            abort();
        }
    }
}

}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    q7fuzz::init(argc, argv);
    isam::isamEngine().StartIsamEngine(0, 16);
    auto prompts = std::make_unique<RecordingPrompts>();
    g_prompts = prompts.get();
    q7::setPrompts(std::move(prompts));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    uint32_t n = 0;
    std::memcpy(&n, data, 4);
    data += 4;
    size -= 4;
    n = uint32_t(std::min<size_t>(n, size));
    const QString dat = q7fuzz::path(QStringLiteral("K.DAT"));
    const QString pg = q7fuzz::path(QStringLiteral("K.PG"));
    q7fuzz::writeFile(dat, data, n);
    q7fuzz::writeFile(pg, data + n, size - n);
    const QByteArray datBefore = readAll(dat);
    const QByteArray pgBefore = readAll(pg);
    {
        TQ7Data doc;
        bool read = false;
        try {
            TQ7COldReader(&doc).LoadFromFile(dat);
            read = true;
        } catch (const q7::Exception&) {
        } catch (const std::exception&) {
        }
        if (read)
            reopenSaved(doc);
    }
    Q7_FUZZ_CHECK(readAll(dat) == datBefore);
    Q7_FUZZ_CHECK(readAll(pg) == pgBefore);
    Q7_FUZZ_CHECK(isam::isamEngine().IsamEngineStarted());
    return 0;
}
