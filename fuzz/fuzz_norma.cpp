// The Norma plug-in chained into the estimate reader: any bytes convert or are refused with
// a reason, and an estimate the plug-in reports as converted opens in the program.
#include "fuzzcommon.h"

#include "StxConvert.h"

#include <Q7CData.h>
#include <Q7CFile.h>

#include <q7/exception.h>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    q7fuzz::init(argc, argv, true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const stx::TImportResult r = stx::ImportNormaBytes(bytes, QStringLiteral("fuzz.xml"));
    if (!r.Ok) {
        Q7_FUZZ_CHECK(!r.ErrorText.isEmpty());
        return 0;
    }
    auto doc = std::make_unique<TQ7Data>();
    try {
        LoadEstimateBytes(*doc, r.Xml);
    } catch (const q7::Exception& e) {
        fprintf(stderr, "a converted estimate does not open: %s\n", qPrintable(e.message()));
        abort();
    }
    return 0;
}
