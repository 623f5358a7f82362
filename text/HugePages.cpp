#include "text/HugePages.h"

#include <cstdint>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace morvella {

namespace {

// What the heap allocator adds to a large block for its own bookkeeping.
constexpr std::size_t allocatorOverhead = 32;
#ifdef MADV_COLLAPSE
constexpr int collapse = MADV_COLLAPSE;
#else
constexpr int collapse = 25;
#endif

std::size_t roundUp(std::size_t n, std::size_t to) {
    return (n + to - 1) / to * to;
}

} // namespace

std::size_t heapRequestForHugePages(std::size_t size) {
    return roundUp(size + allocatorOverhead, hugePageSize) - allocatorOverhead;
}

void adviseHugePages(const void* data, std::size_t size) {
    static const auto pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto address = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = address / pageSize * pageSize;
    const std::uintptr_t end = roundUp(address + size, pageSize);
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    // The allocator has already touched the first page, for its own bookkeeping, before the advice
    // was given; that page would keep the first 2 MiB on small pages. Where the system can, they are
    // made one huge page at once.
    const std::uintptr_t first = address / hugePageSize * hugePageSize;
    if (first >= begin && first + hugePageSize <= end) {
        ::madvise(reinterpret_cast<void*>(first), hugePageSize, collapse);
    }
}

void* mapHugePages(std::size_t size) {
    void* raw =
        ::mmap(nullptr, size + hugePageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
        throw std::bad_alloc();
    }
    // Keep the 2 MiB-aligned part only, so that every page of it can be a huge one.
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + hugePageSize - 1) & ~(hugePageSize - 1);
    if (aligned > start) {
        ::munmap(raw, aligned - start);
    }
    if (start + hugePageSize > aligned) {
        ::munmap(reinterpret_cast<void*>(aligned + size), start + hugePageSize - aligned);
    }
    ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void unmapHugePages(void* data, std::size_t size) {
    ::munmap(data, size);
}

} // namespace morvella
