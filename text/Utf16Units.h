#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace morvella {

// The length of the part of a 16-bit text that is whole units.
inline std::size_t unitBytes(std::string_view text) {
    return text.size() & ~std::size_t{1};
}

// Units are compared as their two bytes taken together: equal units have equal bytes in either order.
inline std::uint16_t rawUnit(const char* p) {
    std::uint16_t unit;
    std::memcpy(&unit, p, sizeof unit);
    return unit;
}

inline void putUnit(std::string& out, std::uint32_t unit, bool bigEndian) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    out.push_back(bigEndian ? high : low);
    out.push_back(bigEndian ? low : high);
}

// Copies bytes to out and moves out past them; empty views may carry no pointer at all.
inline void appendBytes(char*& out, std::string_view bytes) {
    if (!bytes.empty()) {
        std::memcpy(out, bytes.data(), bytes.size());
        out += bytes.size();
    }
}

} // namespace morvella
