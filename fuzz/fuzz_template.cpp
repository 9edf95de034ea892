// Template files of the report engine: any bytes load or are refused, and a template that
// loaded saves bytes that load again and save the same.
#include "fuzzcommon.h"

#include "Doc.h"
#include "V5Stream.h"

namespace {

bool load(v5::TDoc& doc, const QByteArray& bytes)
{
    v5::TMemoryStream in(bytes);
    return doc.LoadFromStream(in);
}

QByteArray save(v5::TDoc& doc)
{
    v5::TMemoryStream out;
    Q7_FUZZ_CHECK(doc.SaveToStream(out));
    return out.Bytes();
}

}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    q7fuzz::init(argc, argv, true);
    v5::SetExceptionsActive(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    v5::TDoc doc;
    if (!load(doc, bytes))
        return 0;
    const QByteArray first = save(doc);
    v5::TDoc again;
    Q7_FUZZ_CHECK(load(again, first));
    Q7_FUZZ_CHECK(save(again) == first);
    return 0;
}
