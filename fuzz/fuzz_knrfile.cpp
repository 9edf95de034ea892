// Catalogue files (.q7k) as the reader takes them before anything is stored: any bytes give
// either the contents or a refusal with a reason, never a crash or a hang; what is read holds
// only tables with a symbol's worth of data and norms whose codes parse, and nests no deeper
// than any XML read (a seed nested past that depth lets the inputs grow large enough to
// reach it).
#include "fuzzcommon.h"

#include "Q7CKnrParse.h"

#include <Q7CXml.h>
#include <q7/exception.h>

#include <cmath>

namespace {

// nodes lie depth levels below the first chapters, which are one level below KATALOG, itself
// a level of the document or below it: no element read lies deeper than XmlMaxDepth levels,
// and a table's PODSTAWA lies a level below the table.
void checkNodes(const std::vector<TQ7KnrNode>& nodes, int depth)
{
    for (const TQ7KnrNode& n : nodes) {
        Q7_FUZZ_CHECK(depth + 2 <= XmlMaxDepth);
        if (n.Table)
            Q7_FUZZ_CHECK(n.Children.empty() && depth + 3 <= XmlMaxDepth);
        else
            Q7_FUZZ_CHECK(n.Questions.empty() && n.Norms.empty() && n.Variants.empty());
        for (const TQ7KnrQuestion& q : n.Questions)
            Q7_FUZZ_CHECK(std::isfinite(q.Quantity));
        checkNodes(n.Children, depth + 1);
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
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const TQ7KnrFile f = ParseKnrFile(bytes, QStringLiteral("fuzz.q7k"));
        checkNodes(f.Elements, 0);
    } catch (const q7::Exception&) {
        // A refusal with its reason.
    }
    return 0;
}
