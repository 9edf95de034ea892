#pragma once
// Binding of a bar-code plug-in library. A bar-code field hands its rectangle, zoom, settings
// and value to the plug-in's draw entry.
#include <QString>
#include <cstdint>

namespace v5 {

extern "C" {
// The painter drawn on (a QPainter), the client rectangle in device units, the zoom in
// percent, the type's bar-code settings and the value, both zero-terminated Windows-1250.
typedef void (*TDrawBarCodeV5)(void* painter, int32_t left, int32_t top, int32_t right,
                               int32_t bottom, int32_t zoom, const char* settings, const char* value);
}

struct TBarCodeEntries {
    TDrawBarCodeV5 Draw = nullptr;
    void* Edit = nullptr;    // bound, never called
};

// The entries of the last bar-code library loaded (both nil until one is).
const TBarCodeEntries& BarCodeEntries();
// Clears both entries, loads the library and looks the entries DrawBarCodeV5 and
// EditBarCodeV5 up by name (each stays nil when missing). The library is never unloaded.
// Returns whether the library loaded.
bool LoadBarCodeLibrary(const QString& FileName);

}
