// Estimate files: any bytes open or are refused with a message. With Q7_FUZZ_ROUND_TRIP an
// estimate that opened is saved, the saved file must open, and saving that gives the same
// bytes: what the program saved reads back the same.
#include "fuzzcommon.h"

#include <Q7CData.h>
#include <Q7CFile.h>

#include <q7/exception.h>

#include <QBuffer>

#if Q7_FUZZ_ROUND_TRIP
namespace {

QByteArray save(TQ7Data& doc)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    doc.SaveToStream(buffer);
    return bytes;
}

}
#endif

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    q7fuzz::init(argc, argv, true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    auto doc = std::make_unique<TQ7Data>();
    try {
        LoadEstimateBytes(*doc, bytes);
    } catch (const q7::Exception&) {
        return 0;
    }
#if Q7_FUZZ_ROUND_TRIP
    const QByteArray first = save(*doc);
    doc.reset();
    const bool dump = qEnvironmentVariableIsSet("Q7_FUZZ_DUMP");
    if (dump) {
        // To see a finding: the first save, and below the second beside it.
        QFile a(QStringLiteral("first.q7x"));
        if (a.open(QIODevice::WriteOnly))
            a.write(first);
    }
    auto again = std::make_unique<TQ7Data>();
    try {
        LoadEstimateBytes(*again, first);
    } catch (const q7::Exception& e) {
        fprintf(stderr, "the saved estimate does not open: %s\n", qPrintable(e.message()));
        abort();
    }
    const QByteArray second = save(*again);
    if (second != first && dump) {
        QFile b(QStringLiteral("second.q7x"));
        if (b.open(QIODevice::WriteOnly))
            b.write(second);
    }
    Q7_FUZZ_CHECK(second == first);
#endif
    return 0;
}
