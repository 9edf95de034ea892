// The node entries of V5.so: a caller walks the pages of a working copy through opaque node
// addresses and reads names, data and geometry; a null node gives the neutral answer.
#include "V5ExportsCommon.h"

using namespace v5;
using namespace v5exports;

extern "C" {

V5_API int32_t V5GetNodeCount(int32_t, void* node)
{
    return guarded("V5GetNodeCount", int32_t(0), [&] { return node ? int32_t(asNode(node)->ChildCount()) : 0; });
}

V5_API void* V5GetNodeChild(int32_t, void* node, int32_t index)
{
    return guarded("V5GetNodeChild", static_cast<void*>(nullptr), [&]() -> void* {
        if (!node || index < 1 || index > asNode(node)->ChildCount())
            return nullptr;
        return asNode(node)->Child(index - 1);
    });
}

V5_API char* V5GetNodeName(int32_t, void* node)
{
    return guarded("V5GetNodeName", static_cast<char*>(nullptr),
                   [&] { return handOut(node ? asNode(node)->Name : QString()); });
}

V5_API char* V5GetNodeData(int32_t, void* node, uint8_t withLabels)
{
    return guarded("V5GetNodeData", static_cast<char*>(nullptr), [&] {
        QString fontName, data;
        int fontSize = 0, format = 10512;
        uint8_t fontStyle = 0;
        if (node)
            asNode(node)->GetData(withLabels != 0, fontName, fontSize, fontStyle, format, data);
        return handOut(data);
    });
}

}
