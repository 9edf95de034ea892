// Import plug-ins for the main window's tests, one per variant (PLUGIN_GOOD, ...).
#include "Q7Stx.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

char* give(const char* text)
{
    const size_t n = std::strlen(text);
    char* p = static_cast<char*>(std::malloc(n + 1));
    std::memcpy(p, text, n + 1);
    return p;
}

// An estimate with one chapter; "\xB3" is "ł" in Windows-1250.
const char* const kEstimate =
    "<?xml version=\"1.0\" encoding=\"Windows-1250\" standalone=\"yes\"?>\r"
    "<KOSZTORYS symbol=\"zrodlo\">\r"
    "<ELEMENT typ=\"ROZDZIAL\"><TYTUL>Roboty ziemne z importu (\xB3)</TYTUL></ELEMENT>\r"
    "</KOSZTORYS>\r";

}

#ifdef PLUGIN_MARKER
// Loading this library at all leaves a marker file beside it.
__attribute__((constructor)) static void markLoaded()
{
    if (const char* path = std::getenv("Q7_SHELL_PLUGIN_MARKER")) {
        if (FILE* f = std::fopen(path, "w"))
            std::fclose(f);
    }
}
#endif

extern "C" {

#ifndef PLUGIN_NOINFO
Q7STX_API void Q7DllInfo(int32_t* kind, char** description, char** extension, char** filter)
{
#if defined(PLUGIN_FALSE)
    *kind = 3;
    *description = give("Kosztorysy odrzucane");
#elif defined(PLUGIN_WARN)
    *kind = 4;
    *description = give("Kosztorysy z uwagami");
#elif defined(PLUGIN_EMPTY)
    *kind = 5;
    *description = give("");
#elif defined(PLUGIN_MARKER)
    *kind = 6;
    *description = give("Nigdy");
#else
    // GOOD and REPEAT: the same kind.
    *kind = 2;
    *description = give("Kosztorysy testowe");
#endif
    *extension = give("tst");
    *filter = give("Kosztorysy testowe (*.tst)");
}
#endif

Q7STX_API int32_t Q7Imp(const char* fileName, char** xml, char** errorText)
{
    (void)fileName;
#if defined(PLUGIN_FALSE)
    *xml = give("");
    *errorText = give("Nieznany format pliku");
    return 0;
#elif defined(PLUGIN_WARN)
    *xml = give(kEstimate);
    *errorText = give("Pomini\xEAto 2 pozycje");
    return 1;
#else
    *xml = give(kEstimate);
    *errorText = give("");
    return 1;
#endif
}

Q7STX_API void Q7FreeText(char* text)
{
    std::free(text);
}

}
