// Estimates of the DOS-era program through the old-estimate reader: one input is the record
// file's length (4 bytes, little-endian), the record file and the title page. Whatever the
// bytes, the reading ends (with messages or an exception) and leaves both files unchanged.
#include "fuzzcommon.h"

#include <IsamEngine.h>
#include <Q7COldReader.h>
#include <Q7CData.h>

#include <q7/exception.h>

#include <QFile>

#include <cstring>

namespace {

QByteArray readAll(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    q7fuzz::init(argc, argv);
    isam::isamEngine().StartIsamEngine(0, 16);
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
        try {
            TQ7COldReader(&doc).LoadFromFile(dat);
        } catch (const q7::Exception&) {
        } catch (const std::exception&) {
        }
    }
    Q7_FUZZ_CHECK(readAll(dat) == datBefore);
    Q7_FUZZ_CHECK(readAll(pg) == pgBefore);
    Q7_FUZZ_CHECK(isam::isamEngine().IsamEngineStarted());
    return 0;
}
