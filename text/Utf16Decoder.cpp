/*
 * Turns UTF-16 bytes that arrive in arbitrary pieces into UTF-8. begin sets the byte order and
 * drops held state; feed pairs bytes into units, keeping a trailing odd byte in m_byte for the
 * next piece; unit pairs surrogates, keeping a high one in m_high for the next unit; finish writes
 * U+FFFD for whatever is still held.
 */
#include "text/Utf16Decoder.h"

#include "text/Utf8.h"

namespace morvella {

namespace {

constexpr char32_t replacement = 0xFFFD;

bool isHigh(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLow(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

void Utf16Decoder::begin(bool bigEndian) {
    m_bigEndian = bigEndian;
    m_haveByte = false;
    m_high = 0;
}

void Utf16Decoder::feed(std::string_view bytes, std::string& out) {
    std::size_t at = 0;
    auto join = [this](unsigned char first, unsigned char second) {
        return static_cast<char16_t>(m_bigEndian ? (first << 8) | second : (second << 8) | first);
    };
    // An empty piece leaves the held byte waiting.
    if (m_haveByte && !bytes.empty()) {
        m_haveByte = false;
        unit(join(m_byte, static_cast<unsigned char>(bytes[0])), out);
        at = 1;
    }
    for (; at + 1 < bytes.size(); at += 2) {
        unit(join(static_cast<unsigned char>(bytes[at]), static_cast<unsigned char>(bytes[at + 1])), out);
    }
    if (at < bytes.size()) {
        m_haveByte = true;
        m_byte = static_cast<unsigned char>(bytes[at]);
    }
}

void Utf16Decoder::finish(std::string& out) {
    if (m_high != 0) {
        appendUtf8(replacement, out);
        m_high = 0;
    }
    if (m_haveByte) {
        appendUtf8(replacement, out);
        m_haveByte = false;
    }
}

void Utf16Decoder::unit(char16_t unit, std::string& out) {
    if (m_high != 0) {
        const char16_t high = m_high;
        m_high = 0;
        if (isLow(unit)) {
            // D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
            appendUtf8(0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (unit - 0xDC00), out);
            return;
        }
        // The unpaired high surrogate becomes U+FFFD, and the current unit is then decoded on its
        // own, so it may start a new pair.
        appendUtf8(replacement, out);
    }
    if (isHigh(unit)) {
        m_high = unit;
    } else if (isLow(unit)) {
        appendUtf8(replacement, out);
    } else {
        appendUtf8(unit, out);
    }
}

} // namespace morvella
