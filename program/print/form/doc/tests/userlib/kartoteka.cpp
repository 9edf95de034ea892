// A user library for the tests of RUNDLL2 and BROWSE. ZAPISZ writes what it was handed to
// "zapis.txt" in the company folder; BLAD fails with a text; WYBIERZ hands back a record of
// three names and values (the third is the file it was asked to browse); ANULUJ chooses nothing.
#include "V5UserLib.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#define ENTRY extern "C" __attribute__((visibility("default")))

namespace {

char* copyText(const char* text)
{
    char* copy = static_cast<char*>(std::malloc(std::strlen(text) + 1));
    std::strcpy(copy, text);
    return copy;
}

TV5Value textValue(const char* text)
{
    TV5Value v{};
    v.Type = 256;
    v.Text = copyText(text);
    return v;
}

std::string describe(const TV5Value& v)
{
    switch (v.Type) {
    case 256: return "text:" + std::string(v.Text ? v.Text : "");
    case 4:
    case 5:
    case 7: {
        // As %g in the C locale, whatever the locale of the program that loaded the library.
        char buf[64];
        const auto r = std::to_chars(buf, buf + sizeof buf, v.Double, std::chars_format::general, 6);
        return std::to_string(v.Type) + ":" + std::string(buf, r.ptr);
    }
    default: return std::to_string(v.Type) + ":" + std::to_string(v.Int64);
    }
}

}

ENTRY uint8_t ZAPISZ(const char* companyFolder, int32_t count, const char* const* names, const TV5Value* values,
                     char** errorText)
{
    const std::string file = std::string(companyFolder) + "/zapis.txt";
    FILE* out = std::fopen(file.c_str(), "w");
    if (!out) {
        *errorText = copyText("Nie można zapisać pliku zapis.txt");
        return 0;
    }
    std::fprintf(out, "firma=%s\ncount=%d\n", companyFolder, count);
    for (int32_t i = 0; i < count; ++i)
        std::fprintf(out, "%s=%s\n", names[i], describe(values[i]).c_str());
    std::fclose(out);
    return 1;
}

ENTRY uint8_t BLAD(const char*, int32_t, const char* const*, const TV5Value*, char** errorText)
{
    *errorText = copyText("Brak kartoteki");
    return 0;
}

ENTRY uint8_t WYBIERZ(const char* fileName, int32_t* count, TV5Value** names, TV5Value** values, char**)
{
    *count = 3;
    *names = static_cast<TV5Value*>(std::calloc(3, sizeof(TV5Value)));
    *values = static_cast<TV5Value*>(std::calloc(3, sizeof(TV5Value)));
    (*names)[0] = textValue("NAZWA");
    (*names)[1] = textValue("NIP");
    (*names)[2] = textValue("PLIK");
    (*values)[0] = textValue("Budimex \xA3\xF3" "d\x9F");   // "Łódź" in Windows-1250
    (*values)[1].Type = 3;
    (*values)[1].Int64 = 1234567890;
    (*values)[2] = textValue(fileName);
    return 1;
}

ENTRY uint8_t ANULUJ(const char*, int32_t* count, TV5Value**, TV5Value**, char**)
{
    *count = 0;
    return 0;
}

ENTRY uint8_t PSUJ(const char*, int32_t* count, TV5Value**, TV5Value**, char** errorText)
{
    *count = 0;
    *errorText = copyText("Plik uszkodzony");
    return 0;
}

ENTRY void V5UserFreeText(char* text)
{
    std::free(text);
}

ENTRY void V5UserFreeValues(TV5Value* values, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        if (values[i].Type == 256)
            std::free(const_cast<char*>(values[i].Text));
    std::free(values);
}
