#include "engine/InPlaceEdit.h"

#include "text/TextBuffer.h"

namespace morvella::scan {

char* spareOf(std::string& spare, std::size_t size) {
    if (spare.capacity() < size) {
        spare.clear();
        reserveTextBuffer(spare, size + size / 8);
    }
    spare.resize(size);
    return spare.data();
}

// Stretches that move left are moved first, from the left; those that move right then, from
// the right; so no stretch is overwritten before it has moved.
void applyEdits(std::string& text, const BigVector<Edit>& edits, std::string& spare, bool keepText) {
    if (edits.empty()) {
        return;
    }
    const std::size_t oldSize = text.size();
    std::size_t newSize = oldSize;
    for (const Edit& e : edits) {
        newSize = newSize - (e.end - e.start) + e.length;
    }
    if (newSize > text.capacity() || keepText) {
        // Growing in place would reallocate (at twice the size) and copy anyway.
        char* out = spareOf(spare, newSize);
        std::size_t read = 0;
        for (const Edit& e : edits) {
            std::memcpy(out, text.data() + read, e.start - read);
            out += e.start - read;
            if (e.length != 0) {
                std::memcpy(out, e.bytes, e.length);
            }
            out += e.length;
            read = e.end;
        }
        std::memcpy(out, text.data() + read, oldSize - read);
        text.swap(spare);
        return;
    }
    if (newSize > oldSize) {
        text.resize(newSize);
    }
    char* data = text.data();
    // The stretch before edit i (i == edits.size() for the tail) and its shift.
    auto moveStretch = [&](std::size_t i, std::ptrdiff_t shift) {
        const std::size_t from = i == 0 ? 0 : edits[i - 1].end;
        const std::size_t to = i == edits.size() ? oldSize : edits[i].start;
        if (to > from) {
            std::memmove(data + static_cast<std::ptrdiff_t>(from) + shift, data + from, to - from);
        }
    };
    BigVector<std::ptrdiff_t> shifts(edits.size() + 1);
    std::ptrdiff_t shift = 0;
    for (std::size_t i = 0; i <= edits.size(); ++i) {
        shifts[i] = shift;
        if (i < edits.size()) {
            shift += static_cast<std::ptrdiff_t>(edits[i].length) -
                     static_cast<std::ptrdiff_t>(edits[i].end - edits[i].start);
        }
    }
    for (std::size_t i = 0; i <= edits.size(); ++i) {
        if (shifts[i] < 0) {
            moveStretch(i, shifts[i]);
        }
    }
    for (std::size_t i = edits.size() + 1; i-- > 0;) {
        if (shifts[i] > 0) {
            moveStretch(i, shifts[i]);
        }
    }
    for (std::size_t i = 0; i < edits.size(); ++i) {
        if (edits[i].length != 0) {
            std::memcpy(data + static_cast<std::ptrdiff_t>(edits[i].start) + shifts[i], edits[i].bytes,
                        edits[i].length);
        }
    }
    if (newSize < oldSize) {
        text.resize(newSize);
    }
}

} // namespace morvella::scan
