#include "NodeHeap.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace v5::nodeheap {

namespace {

// Under AddressSanitizer every node stays an allocation of its own, so that its checks see
// each node's bounds and lifetime.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kOwnBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kOwnBlocks = false;
#else
constexpr bool kOwnBlocks = true;
#endif
#else
constexpr bool kOwnBlocks = true;
#endif

constexpr std::size_t kBlockSize = 256 * 1024;
// Emptied blocks kept for the next nodes (the next report, mostly) before any goes back to
// the system: 64 MiB, a report of some 600 pages.
constexpr std::size_t kMaxSpareBlocks = 256;
constexpr std::size_t kGranule = 16;
constexpr std::size_t kMaxSlot = 4096;
// Each slot starts with the address of its block; the node follows.
constexpr std::size_t kSlotHead = sizeof(void*);

struct Block {
    Block* Prev = nullptr;      // in its class's list of blocks with room
    Block* Next = nullptr;
    bool Listed = false;
    std::size_t Class = 0;
    std::size_t Live = 0;
    char* Bump = nullptr;       // first slot never handed out
    char* End = nullptr;
    char* FreeSlots = nullptr;  // freed slots, linked through their node area
};

// The first slot lies so that the nodes after the slot heads fall on granule boundaries.
constexpr std::size_t kFirstSlot = (sizeof(Block) + kSlotHead + kGranule - 1) / kGranule * kGranule - kSlotHead;

struct Heap {
    std::mutex Lock;
    Block* Classes[kMaxSlot / kGranule + 1] = {};
    Block* Spare = nullptr;     // emptied blocks, linked through Next
    std::size_t SpareCount = 0;
    std::size_t Blocks = 0;
    std::size_t Nodes = 0;
};

// Never destroyed: nodes may still be freed by static destructors.
Heap& heap()
{
    static Heap* h = new Heap;
    return *h;
}

void* mapBlock()
{
#ifdef __linux__
    // The pages are faulted in by the one call: touching them one by one costs a fault each.
    void* p = mmap(nullptr, kBlockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    return p;
#else
    void* p = std::malloc(kBlockSize);
    if (!p)
        throw std::bad_alloc();
    return p;
#endif
}

void unmapBlock(Block* b)
{
#ifdef __linux__
    munmap(b, kBlockSize);
#else
    std::free(b);
#endif
}

void link(Heap& h, Block* b)
{
    Block*& head = h.Classes[b->Class];
    b->Prev = nullptr;
    b->Next = head;
    if (head)
        head->Prev = b;
    head = b;
    b->Listed = true;
}

void unlink(Heap& h, Block* b)
{
    if (b->Prev)
        b->Prev->Next = b->Next;
    else
        h.Classes[b->Class] = b->Next;
    if (b->Next)
        b->Next->Prev = b->Prev;
    b->Prev = b->Next = nullptr;
    b->Listed = false;
}

bool ownSlot(std::size_t Size)
{
    return kOwnBlocks && Size + kSlotHead <= kMaxSlot;
}

}

void* Allocate(std::size_t Size)
{
    if (!ownSlot(Size))
        return ::operator new(Size);
    const std::size_t slot = (Size + kSlotHead + kGranule - 1) / kGranule * kGranule;
    const std::size_t cls = slot / kGranule;
    Heap& h = heap();
    std::lock_guard guard(h.Lock);
    char* s = nullptr;
    Block* b = h.Classes[cls];
    while (b) {
        if (b->FreeSlots) {
            s = b->FreeSlots;
            b->FreeSlots = *reinterpret_cast<char**>(s + kSlotHead);
            break;
        }
        if (b->Bump + slot <= b->End) {
            s = b->Bump;
            b->Bump += slot;
            break;
        }
        unlink(h, b);   // full: it comes back when a node of it is freed
        b = h.Classes[cls];
    }
    if (!b) {
        void* memory = h.Spare;
        if (memory) {
            h.Spare = h.Spare->Next;
            --h.SpareCount;
        } else {
            memory = mapBlock();
        }
        b = new (memory) Block;
        ++h.Blocks;
        b->Class = cls;
        b->Bump = reinterpret_cast<char*>(b) + kFirstSlot;
        b->End = reinterpret_cast<char*>(b) + kBlockSize;
        link(h, b);
        s = b->Bump;
        b->Bump += slot;
    }
    ++b->Live;
    ++h.Nodes;
    *reinterpret_cast<Block**>(s) = b;
    return s + kSlotHead;
}

void Free(void* Memory, std::size_t Size) noexcept
{
    if (!Memory)
        return;
    if (!ownSlot(Size)) {
        ::operator delete(Memory);
        return;
    }
    char* s = static_cast<char*>(Memory) - kSlotHead;
    Block* b = *reinterpret_cast<Block**>(s);
    Heap& h = heap();
    std::lock_guard guard(h.Lock);
    --h.Nodes;
    if (--b->Live == 0) {
        // Empty: kept for blocks of any size to come, or back to the system.
        if (b->Listed)
            unlink(h, b);
        --h.Blocks;
        if (h.SpareCount < kMaxSpareBlocks) {
            b->Next = h.Spare;
            h.Spare = b;
            ++h.SpareCount;
        } else {
            unmapBlock(b);
        }
        return;
    }
    *reinterpret_cast<char**>(Memory) = b->FreeSlots;
    b->FreeSlots = s;
    if (!b->Listed)
        link(h, b);
}

TStats Stats()
{
    Heap& h = heap();
    std::lock_guard guard(h.Lock);
    return TStats{h.Blocks, h.Nodes, h.SpareCount};
}

}
