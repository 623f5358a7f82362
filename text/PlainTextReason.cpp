/*
 * Explains a refusal by the rule of isPlainTextSample. The sample is walked unit by unit after any
 * byte-order mark, and the first control unit is reported with its byte offset. A missing line
 * break is reported only for a sample of full size.
 */
#include "text/PlainTextReason.h"

#include <cstdio>

#include "text/PlainText.h"

namespace morvella {

namespace {

bool isControl(unsigned unit) {
    return unit < 0x20 && unit != 0x09 && unit != 0x0A && unit != 0x0C && unit != 0x0D && unit != 0x1A;
}

// 1024 as "1,024".
std::string grouped(std::size_t value) {
    const std::string digits = std::to_string(value);
    std::string result;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit that leaves a multiple of three digits: for "1024", i = 1
        // leaves 3, giving "1,024".
        if (i != 0 && (digits.size() - i) % 3 == 0) {
            result += ',';
        }
        result += digits[i];
    }
    return result;
}

std::string controlAt(unsigned unit, std::size_t offset, bool wide) {
    char text[64];
    std::snprintf(text, sizeof text,
                  wide ? "control character U+%04X at offset %zu" : "control byte 0x%02X at offset %zu", unit,
                  offset);
    return text;
}

} // namespace

std::string plainTextRefusal(std::string_view sample) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(sample.data());
    const std::size_t n = sample.size();
    std::size_t start = 0;
    std::size_t step = 1;
    bool bigEndian = false;
    if (n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        start = 3;
    } else if (n >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        start = 2;
        step = 2;
        bigEndian = bytes[0] == 0xFE;
    }
    bool lineBreak = false;
    // An odd last byte after a UTF-16 mark belongs to no unit and is not tested.
    for (std::size_t i = start; i + step <= n; i += step) {
        unsigned unit = bytes[i];
        if (step == 2) {
            unit = bigEndian ? (unit << 8) | bytes[i + 1] : unit | (unsigned{bytes[i + 1]} << 8);
        }
        if (isControl(unit)) {
            // i counts the mark's bytes too, so the reported offset is from the start of the file.
            return controlAt(unit, i, step == 2);
        }
        lineBreak = lineBreak || unit == 0x0A || unit == 0x0D;
    }
    // Same test as the last line of isPlainTextSample: a shorter sample, including an empty one,
    // needs no line break.
    if (!lineBreak && n >= plainTextSampleSize) {
        return "no line break in the first " + grouped(plainTextSampleSize) + " bytes";
    }
    return {};
}

} // namespace morvella
