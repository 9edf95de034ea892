// A bar-code plug-in for the tests: it records the last call of its draw entry.
#include <cstdint>
#include <cstring>

namespace {
char lastCall[256];
}

extern "C" {

__attribute__((visibility("default"))) void DrawBarCodeV5(void*, int32_t left, int32_t top, int32_t right,
                                                           int32_t bottom, int32_t zoom, const char* settings,
                                                           const char* value)
{
    std::memset(lastCall, 0, sizeof lastCall);
    std::strncat(lastCall, settings ? settings : "", 100);
    std::strncat(lastCall, "|", 2);
    std::strncat(lastCall, value ? value : "", 100);
    (void)left; (void)top; (void)right; (void)bottom; (void)zoom;
}

__attribute__((visibility("default"))) const char* LastDrawCall()
{
    return lastCall;
}

}
