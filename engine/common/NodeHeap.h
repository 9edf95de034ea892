#pragma once
// Memory of the nodes of form trees. A report holds hundreds of thousands of nodes of a few
// sizes; they are carved out of large blocks, each block mapped with its pages faulted in at
// once. An emptied block is kept for the next nodes up to a bound, beyond it goes back to the
// system.
#include <cstddef>

namespace v5::nodeheap {

void* Allocate(std::size_t Size);
// Size is the one given to Allocate.
void Free(void* Memory, std::size_t Size) noexcept;

// Blocks in use, the live nodes in them and the emptied blocks kept; for tests.
struct TStats {
    std::size_t Blocks = 0;
    std::size_t Nodes = 0;
    std::size_t Spare = 0;
};
TStats Stats();

}
