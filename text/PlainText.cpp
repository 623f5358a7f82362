#include "text/PlainText.h"

namespace morvella {

namespace {

enum class ByteClass : unsigned char { Accepted, LineBreak, Rejecting, Nul };

constexpr ByteClass classOf(unsigned char c) {
    if (c == 0x00) {
        return ByteClass::Nul;
    }
    if (c == 0x0A || c == 0x0D) {
        return ByteClass::LineBreak;
    }
    if (c == 0x09 || c == 0x0C || c == 0x1A || c >= 0x20) {
        return ByteClass::Accepted;
    }
    return ByteClass::Rejecting;
}

} // namespace

bool isPlainTextSample(std::string_view sample) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(sample.data());
    const std::size_t n = sample.size();
    if (n == 0) {
        return true;
    }
    std::size_t start = 0;
    bool nulAllowed = false;
    if (n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        start = 3;
    } else if (n >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        start = 2;
        nulAllowed = true;
    }
    bool lineBreak = false;
    for (std::size_t i = start; i < n; ++i) {
        switch (classOf(bytes[i])) {
        case ByteClass::Accepted:
            break;
        case ByteClass::LineBreak:
            lineBreak = true;
            break;
        case ByteClass::Nul:
            if (!nulAllowed) {
                return false;
            }
            break;
        case ByteClass::Rejecting:
            return false;
        }
    }
    return lineBreak || n < plainTextSampleSize;
}

} // namespace morvella
