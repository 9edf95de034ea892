// The SQL script reader: any bytes as a script give statements until the end, never a hang.
#include "fuzzcommon.h"

#include "Q7CMacs.h"

#include <q7/codec.h>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    q7fuzz::init(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // Half of the inputs through the file, as the program reads its scripts.
    TFQ7CMacs macs;
    if (size % 2) {
        macs.ScriptFolder = q7fuzz::workDir();
        q7fuzz::writeFile(q7fuzz::path(QStringLiteral("fuzz.sql")), data, size);
        try {
            macs.OpenScript(QStringLiteral("fuzz.sql"));
        } catch (...) {
            return 0;
        }
    } else {
        macs.SetScriptText(q7::fromCp1250(bytes));
    }
    QStringList statement;
    qsizetype lines = 0;
    int statements = 0;
    while (macs.ReadStatement(statement)) {
        Q7_FUZZ_CHECK(!statement.isEmpty());
        lines += statement.size();
        ++statements;
        // Each statement takes at least one line of the script.
        Q7_FUZZ_CHECK(statements <= int(size) + 1);
    }
    Q7_FUZZ_CHECK(lines <= qsizetype(bytes.count('\n') + bytes.count('\r') + 1));
    return 0;
}
