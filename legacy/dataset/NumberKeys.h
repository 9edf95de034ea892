#pragma once
// Index keys made of numbers.
#include <QByteArray>
#include <cstdint>

namespace btf {

// 4 bytes whose byte order sorts like the signed number: big-endian with the top bit inverted.
QByteArray LongIntToKey(int32_t value);

}
