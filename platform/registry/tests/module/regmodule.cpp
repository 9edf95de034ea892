// A module with its own copy of the hive layer; the test loads two of them.
#include "q7/registry.h"

#include <cstring>

extern "C" {

__attribute__((visibility("default"))) int regmodWrite(const char* key, const char* name, const char* value)
{
    try {
        q7::machineHive().writeString(QString::fromUtf8(key), QString::fromUtf8(name), QString::fromUtf8(value));
        return 1;
    } catch (...) {
        return 0;
    }
}

// Copies the value into out (UTF-8, zero-terminated); 0 when missing.
__attribute__((visibility("default"))) int regmodRead(const char* key, const char* name, char* out, int size)
{
    try {
        auto v = q7::machineHive().readString(QString::fromUtf8(key), QString::fromUtf8(name));
        if (!v)
            return 0;
        QByteArray b = v->toUtf8();
        std::strncpy(out, b.constData(), size_t(size - 1));
        out[size - 1] = 0;
        return 1;
    } catch (...) {
        return 0;
    }
}

}
