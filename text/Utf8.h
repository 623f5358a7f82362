#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace morvella {

struct Utf8Sequence {
    char32_t codePoint = 0;
    std::size_t length = 0; // bytes, 1 to 4
};

// The well-formed UTF-8 sequence at the start of bytes; nothing where none begins there (a
// continuation byte, an overlong form, a surrogate, a code point above 10FFFF, a cut sequence).
inline std::optional<Utf8Sequence> decodeUtf8(std::string_view bytes) {
    if (bytes.empty()) {
        return std::nullopt;
    }
    const auto lead = static_cast<unsigned char>(bytes[0]);
    Utf8Sequence sequence;
    if (lead < 0x80) {
        return Utf8Sequence{lead, 1};
    } else if (lead < 0xC2) {
        return std::nullopt;
    } else if (lead < 0xE0) {
        sequence = {lead & 0x1Fu, 2};
    } else if (lead < 0xF0) {
        sequence = {lead & 0x0Fu, 3};
    } else if (lead < 0xF5) {
        sequence = {lead & 0x07u, 4};
    } else {
        return std::nullopt;
    }
    if (bytes.size() < sequence.length) {
        return std::nullopt;
    }
    for (std::size_t k = 1; k < sequence.length; ++k) {
        const auto next = static_cast<unsigned char>(bytes[k]);
        if ((next & 0xC0u) != 0x80u) {
            return std::nullopt;
        }
        sequence.codePoint = (sequence.codePoint << 6) | (next & 0x3Fu);
    }
    const char32_t c = sequence.codePoint;
    if ((sequence.length == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) ||
        (sequence.length == 4 && (c < 0x10000 || c > 0x10FFFF))) {
        return std::nullopt;
    }
    return sequence;
}

// Appends the UTF-8 form of the code point c (at most 10FFFF) to out.
inline void appendUtf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace morvella
