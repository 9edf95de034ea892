// The global registers' loader lines and the price import's file: any bytes split into fields
// or are refused with a message, and any price file gives lines that are read or refused,
// never a crash or a hang.
#include "fuzzcommon.h"

#include "GlbTextParse.h"

#include <q7/codec.h>
#include <q7/exception.h>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    q7fuzz::init(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const uint8_t mode = data[0];
    const QChar separator = (mode & 1) ? QChar(u';') : QChar(u'\t');
    const QChar point = (mode & 2) ? QChar(u',') : QChar(u'.');
    for (const QByteArray& raw : bytes.split('\n')) {
        const QString line = q7::fromCp1250(raw);
        try {
            const QStringList fields = glbtext::SplitFields(line, separator);
            qsizetype chars = 0;
            for (const QString& f : fields)
                chars += f.size();
            // Fields hold the line's characters less the separators between them.
            Q7_FUZZ_CHECK(chars + fields.size() - 1 <= line.size() || fields.isEmpty());
            for (const QString& f : fields) {
                try {
                    glbtext::ParseNumber(f, point);
                } catch (const q7::Exception&) {
                }
            }
        } catch (const q7::Exception&) {
        }
    }
    const auto page = impprice::CodePage((mode >> 2) % 5);
    const auto kind = impprice::Kind((mode >> 5) % 3);
    const QStringList lines = impprice::DecodeLines(bytes, page);
    for (const QString& l : lines) {
        Q7_FUZZ_CHECK(!l.trimmed().isEmpty());
        try {
            const impprice::Parsed p = impprice::ParseLine(l, kind, point);
            Q7_FUZZ_CHECK(p.unitError != p.line.has_value());
            if (p.line) {
                Q7_FUZZ_CHECK(p.line->eto.size() <= 7);
                Q7_FUZZ_CHECK(p.line->unit >= 0 && p.line->unit <= 174);
            }
        } catch (const q7::Exception&) {
        }
    }
    return 0;
}
