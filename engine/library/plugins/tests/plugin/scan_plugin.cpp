// A library for the plug-in scan tests; the kind it answers comes from the environment
// variable V5SCAN_KIND (default 3), so one build serves every case.
#include <cstdint>
#include <cstdlib>

namespace {
[[maybe_unused]] int32_t kindToAnswer()
{
    const char* text = std::getenv("V5SCAN_KIND");
    return text ? std::atoi(text) : 3;
}
}

extern "C" {
#if defined(SCAN_V5TYPE)
__attribute__((visibility("default"))) void V5GetLibType(int32_t* kind) { *kind = kindToAnswer(); }
// Present but never asked when V5GetLibType exists.
__attribute__((visibility("default"))) void GetLibType(int32_t* kind) { *kind = 77; }
#elif defined(SCAN_LIBTYPE)
__attribute__((visibility("default"))) void GetLibType(int32_t* kind) { *kind = kindToAnswer(); }
#elif defined(SCAN_TYPEEX)
__attribute__((visibility("default"))) void GetTypeLibraryEx(int32_t* kind, char* name, char* info)
{
    *kind = kindToAnswer();
    name[0] = info[0] = 0;
}
#else
__attribute__((visibility("default"))) int32_t SomethingElse() { return 1; }
#endif
}
