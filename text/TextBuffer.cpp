#include "text/TextBuffer.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace morvella {

namespace {

constexpr std::size_t hugePage = std::size_t(1) << 21;
// Below this a buffer is not worth a huge page.
constexpr std::size_t hugeFrom = std::size_t(1) << 20;
// What the allocator adds to a large block: a request this much below a multiple of 2 MiB becomes
// a mapping of exactly that multiple, which the kernel places on a 2 MiB boundary, so that every
// page of the buffer, its first included, can be a huge page.
constexpr std::size_t allocatorOverhead = 32;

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
}

} // namespace

void ReserveTextBuffer(std::string& text, std::size_t capacity) {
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
