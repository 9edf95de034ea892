#pragma once

#include <cstddef>

// Asks for every cache line of an object ahead of its use: a walk over the estimate waits
// mostly for memory that lies apart. A hint only; nothing is read.
inline void PrefetchLines(const void* object, std::size_t size)
{
    const char* p = static_cast<const char*>(object);
    for (std::size_t at = 0; at < size; at += 64)
        __builtin_prefetch(p + at);
}
