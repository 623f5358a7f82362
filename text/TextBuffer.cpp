#include "text/TextBuffer.h"

#include "text/HugePages.h"

namespace morvella {

void reserveTextBuffer(std::string& text, std::size_t capacity) {
    if (text.capacity() >= capacity) {
        return;
    }
    if (capacity < hugePagesFrom) {
        text.reserve(capacity);
        return;
    }
    // The buffer holds one byte more than its capacity, for the terminating zero.
    std::string fresh;
    fresh.reserve(heapRequestForHugePages(capacity + 1) - 1);
    adviseHugePages(fresh.data(), fresh.capacity() + 1);
    fresh.append(text);
    text.swap(fresh);
}

} // namespace morvella
