/*
 * Builds index keys from signed numbers: -1 becomes 7F FF FF FF, just below 0 at 80 00 00 00.
 */
#include "NumberKeys.h"

namespace btf {

QByteArray LongIntToKey(int32_t value)
{
    const uint32_t u = uint32_t(value);
    QByteArray key(4, '\0');
    key[0] = char(uint8_t(u >> 24) ^ 0x80);
    key[1] = char(uint8_t(u >> 16));
    key[2] = char(uint8_t(u >> 8));
    key[3] = char(uint8_t(u));
    return key;
}

}
