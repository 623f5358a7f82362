#include "text/TextBuffer.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace morvella {

namespace {

constexpr std::size_t hugePage = std::size_t(1) << 21;
// From here on one huge page costs less than touching the small pages it replaces.
constexpr std::size_t hugeFrom = std::size_t(256) << 10;
// What the allocator adds to a large block: a request this much below a multiple of 2 MiB becomes
// a mapping of exactly that multiple, which the kernel places on a 2 MiB boundary, so that every
// page of the buffer, its first included, can be a huge page.
constexpr std::size_t allocatorOverhead = 32;
#ifdef MADV_COLLAPSE
constexpr int collapse = MADV_COLLAPSE;
#else
constexpr int collapse = 25;
#endif

std::size_t roundUp(std::size_t n, std::size_t to) {
    return (n + to - 1) / to * to;
}

void adviseHugePages(const std::string& text) {
    static const auto pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto data = reinterpret_cast<std::uintptr_t>(text.data());
    const std::uintptr_t begin = data / pageSize * pageSize;
    const std::uintptr_t end = roundUp(data + text.capacity() + 1, pageSize);
    // Advice only: where it is refused the buffer still works with small pages.
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    // The allocator has already touched the first page, for its own bookkeeping, before the advice
    // was given; that page would keep the first 2 MiB on small pages. Where the system can, they are
    // made one huge page at once.
    const std::uintptr_t first = data / hugePage * hugePage;
    if (first >= begin && first + hugePage <= end) {
        ::madvise(reinterpret_cast<void*>(first), hugePage, collapse);
    }
}

} // namespace

void reserveTextBuffer(std::string& text, std::size_t capacity) {
    if (text.capacity() >= capacity) {
        return;
    }
    if (capacity < hugeFrom) {
        text.reserve(capacity);
        return;
    }
    std::string fresh;
    fresh.reserve(roundUp(capacity + 1 + allocatorOverhead, hugePage) - allocatorOverhead - 1);
    adviseHugePages(fresh);
    fresh.append(text);
    text.swap(fresh);
}

} // namespace morvella
