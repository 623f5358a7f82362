#pragma once

#include <string>
#include <string_view>

namespace morvella {

// 16-bit units, as they stream by in pieces cut anywhere, as UTF-8: the first byte of a unit waits
// for its second, a high surrogate for its low one. A surrogate without its partner, and an odd
// byte left at the end, become U+FFFD.
class Utf16Decoder {
public:
    // Starts a text in this byte order.
    void begin(bool bigEndian);
    // Appends the UTF-8 form of the units that bytes complete to out.
    void feed(std::string_view bytes, std::string& out);
    // Appends what the end of the text leaves.
    void finish(std::string& out);

private:
    void unit(char16_t unit, std::string& out);

    bool m_bigEndian = false;
    bool m_haveByte = false;
    unsigned char m_byte = 0; // the first byte of a unit cut between pieces
    char16_t m_high = 0;      // a high surrogate waiting for its low one, or 0
};

} // namespace morvella
