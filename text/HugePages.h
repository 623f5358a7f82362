#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace morvella {

// Memory for large buffers on transparent huge pages where the system offers them: touching a fresh
// 4 KiB page costs far more than filling it, so large buffers live on 2 MiB pages.

constexpr std::size_t hugePageSize = std::size_t(1) << 21;
// From here on one huge page costs less than touching the small pages it replaces.
constexpr std::size_t hugePagesFrom = std::size_t(256) << 10;

// The largest request to the heap allocator that fits the same whole number of huge pages as a
// request of size bytes: the allocator maps such a block as exactly that multiple of 2 MiB, which
// the kernel places on a 2 MiB boundary, so that every page of it, its first included, can be huge.
std::size_t heapRequestForHugePages(std::size_t size);

// Advises huge pages for the size bytes at data, a block of the heap allocator. Advice only: where
// it is refused the block still works with small pages.
void adviseHugePages(const void* data, std::size_t size);

// A mapping of size bytes (a multiple of hugePageSize) on a 2 MiB boundary, advised for huge
// pages; std::bad_alloc when there is none.
void* mapHugePages(std::size_t size);
void unmapHugePages(void* data, std::size_t size);

// An allocator for working lists that reach megabytes: from hugePagesFrom on, each block is a
// mapping of its own on huge pages; below, the ordinary heap.
template <typename T> struct HugePageAllocator {
    using value_type = T;

    HugePageAllocator() = default;
    template <typename U> HugePageAllocator(const HugePageAllocator<U>&) noexcept {}

    static std::size_t mapped(std::size_t n) {
        return (n * sizeof(T) + hugePageSize - 1) / hugePageSize * hugePageSize;
    }

    T* allocate(std::size_t n) {
        if (n * sizeof(T) < hugePagesFrom) {
            return std::allocator<T>().allocate(n);
        }
        return static_cast<T*>(mapHugePages(mapped(n)));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n * sizeof(T) < hugePagesFrom) {
            std::allocator<T>().deallocate(p, n);
        } else {
            unmapHugePages(p, mapped(n));
        }
    }
    friend bool operator==(const HugePageAllocator&, const HugePageAllocator&) { return true; }
};

template <typename T> using BigVector = std::vector<T, HugePageAllocator<T>>;

} // namespace morvella
