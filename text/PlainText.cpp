#include "text/PlainText.h"

namespace morvella {

namespace {

enum class UnitClass : unsigned char { Accepted, LineBreak, Rejecting };

// Below 0x20 only tab, line feed, form feed, carriage return and the end-of-file mark 0x1A are
// text; the same rule holds for bytes and for 16-bit units.
constexpr UnitClass classOf(unsigned unit) {
    if (unit == 0x0A || unit == 0x0D) {
        return UnitClass::LineBreak;
    }
    if (unit == 0x09 || unit == 0x0C || unit == 0x1A || unit >= 0x20) {
        return UnitClass::Accepted;
    }
    return UnitClass::Rejecting;
}

// Whether units [begin, end) hold no rejecting unit; sets lineBreak on a line break.
template <typename UnitAt>
bool scanUnits(std::size_t begin, std::size_t end, std::size_t step, UnitAt unitAt, bool& lineBreak) {
    for (std::size_t i = begin; i + step <= end; i += step) {
        switch (classOf(unitAt(i))) {
        case UnitClass::Accepted:
            break;
        case UnitClass::LineBreak:
            lineBreak = true;
            break;
        case UnitClass::Rejecting:
            return false;
        }
    }
    return true;
}

} // namespace

bool isPlainTextSample(std::string_view sample) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(sample.data());
    const std::size_t n = sample.size();
    if (n == 0) {
        return true;
    }
    bool lineBreak = false;
    bool clean = false;
    if (n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        clean = scanUnits(
            3, n, 1, [bytes](std::size_t i) { return unsigned{bytes[i]}; }, lineBreak);
    } else if (n >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        // An odd last byte (a file shorter than the sample that ends inside a unit) belongs to no
        // unit: the run keeps it as it is, so it is not tested.
        clean = scanUnits(
            2, n, 2, [bytes](std::size_t i) { return unsigned{bytes[i]} | (unsigned{bytes[i + 1]} << 8); },
            lineBreak);
    } else if (n >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        clean = scanUnits(
            2, n, 2, [bytes](std::size_t i) { return (unsigned{bytes[i]} << 8) | unsigned{bytes[i + 1]}; },
            lineBreak);
    } else {
        clean = scanUnits(
            0, n, 1, [bytes](std::size_t i) { return unsigned{bytes[i]}; }, lineBreak);
    }
    return clean && (lineBreak || n < plainTextSampleSize);
}

} // namespace morvella
