// The entries of the plug-in. Nothing but a result crosses: every failure, also one thrown
// by the foundation, becomes a false result with its text.
#include "Q7Stx.h"
#include "StxConvert.h"

#include <OxVersion.h>

#include <q7/codec.h>

#include <cstdlib>
#include <cstring>

Q7_VERSION_BLOCK_Q7STX;

namespace {

// A zero-terminated copy the caller gives back through Q7FreeText; null when memory is short.
char* handOut(const QByteArray& bytes)
{
    char* p = static_cast<char*>(std::malloc(size_t(bytes.size()) + 1));
    if (!p)
        return nullptr;
    std::memcpy(p, bytes.constData(), size_t(bytes.size()));
    p[bytes.size()] = '\0';
    return p;
}

char* handOutText(const QString& text)
{
    return handOut(q7::toCp1250(text));
}

}

extern "C" {

Q7STX_API void Q7DllInfo(int32_t* kind, char** description, char** extension, char** filter)
{
    try {
        if (kind)
            *kind = 1;
        if (description)
            *description = handOutText(QStringLiteral("Kosztorysy Norma (>= 3.22)"));
        if (extension)
            *extension = handOutText(QStringLiteral("xml"));
        if (filter)
            *filter = handOutText(QStringLiteral("Kosztorysy Norma (*.xml)"));
    } catch (...) {
        // Only memory can run short here; whatever was not handed out stays as it was.
    }
}

Q7STX_API int32_t Q7Imp(const char* fileName, char** xml, char** errorText)
{
    if (xml)
        *xml = nullptr;
    if (errorText)
        *errorText = nullptr;
    try {
        const QString name = fileName ? q7::fromCp1250(fileName, qsizetype(std::strlen(fileName))) : QString();
        const stx::TImportResult r = stx::ImportNormaFile(name);
        if (xml)
            *xml = handOut(r.Xml);
        if (errorText)
            *errorText = handOutText(r.ErrorText);
        return r.Ok ? 1 : 0;
    } catch (...) {
        if (xml) {
            std::free(*xml);
            *xml = nullptr;
        }
        if (errorText) {
            std::free(*errorText);
            *errorText = handOut(QByteArrayLiteral("Brak pami\xEA" "ci do konwersji kosztorysu"));
        }
        return 0;
    }
}

Q7STX_API void Q7FreeText(char* text)
{
    std::free(text);
}

}
