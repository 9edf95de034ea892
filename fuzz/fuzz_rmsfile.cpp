// Register files (.q7r) as the import reads them before it touches the database. Any bytes
// either read into inputs whose codes are codes of the register's kinds, or are refused with
// a message; nothing else comes out.
#include "fuzzcommon.h"

#include "Q7CRmsFileData.h"

#include <q7/exception.h>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    q7fuzz::init(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const TQ7CRmsFileData file = ParseRmsRegisterFile(bytes, QStringLiteral("fuzz.q7r"));
        Q7_FUZZ_CHECK(file.HasData || file.Inputs.isEmpty());
        for (const TQ7CRmsFileInput& input : file.Inputs) {
            Q7_FUZZ_CHECK(input.Code.Kind == nkLabour || input.Code.Kind == nkMaterial || input.Code.Kind == nkEquipment);
            Q7_FUZZ_CHECK(input.Code.Code.size() <= EtoCodeLength);
            Q7_FUZZ_CHECK(input.HasLink || input.SekSymbol.isEmpty());
        }
    } catch (const q7::Exception& e) {
        Q7_FUZZ_CHECK(!e.message().isEmpty());
    }
    return 0;
}
