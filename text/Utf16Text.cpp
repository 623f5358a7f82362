/*
 * Provides the UTF-16 side of a replacement run: detectEncoding reads the byte-order mark,
 * encodeUtf16 turns UTF-8 words into units in the text's order, and a UnitSearcher finds them at
 * even offsets. Replacement makes two passes over one searcher, countOccurrences to size the
 * result exactly and replaceUnits to fill it. Utf16Text keeps mark and text in m_bytes and
 * normalises line breaks after construction and after a replacement whose words hold a line break.
 */
#include "text/Utf16Text.h"

#include <stdexcept>
#include <utility>

#include "text/LineBreaks.h"
#include "text/UnitSearcher.h"
#include "text/Utf16LineBreaks.h"
#include "text/Utf16Units.h"
#include "text/Utf8.h"

namespace morvella {

namespace {

constexpr std::size_t markLength = 2;
constexpr std::size_t npos = std::string_view::npos;

// Replacement bytes must be whole units too, or the text after each one would shift to odd
// offsets.
bool replaceable(std::string_view pattern, std::string_view replacement) {
    return !pattern.empty() && pattern.size() % 2 == 0 && replacement.size() % 2 == 0;
}

std::uint64_t countOccurrences(UnitSearcher& searcher, std::size_t patternSize) {
    std::uint64_t occurrences = 0;
    // Resuming past each hit keeps occurrences from overlapping: in the units A A A, the pattern A
    // A is counted once.
    for (std::size_t at = searcher.find(0); at != npos; at = searcher.find(at + patternSize)) {
        ++occurrences;
    }
    return occurrences;
}

// prefix, then text with its occurrences replaced, in one allocation of the exact length.
std::string replaceUnits(std::string_view prefix, std::string_view text, std::string_view pattern,
                         std::string_view replacement, UnitSearcher& searcher, std::uint64_t occurrences) {
    // Each occurrence removes the pattern's bytes and adds the replacement's: a 2-byte prefix, 20
    // bytes of text, 3 occurrences of a 4-byte pattern and a 2-byte replacement give 2 + 20 - 12 +
    // 6 = 16.
    std::string result(
        prefix.size() + text.size() - occurrences * pattern.size() + occurrences * replacement.size(), '\0');
    char* out = result.data();
    appendBytes(out, prefix);
    std::size_t current = 0;
    // The searcher resumes at the same offsets countOccurrences used, so the hits and the computed
    // length agree.
    for (std::size_t at = searcher.find(0); at != npos; at = searcher.find(current)) {
        appendBytes(out, text.substr(current, at - current));
        appendBytes(out, replacement);
        current = at + pattern.size();
    }
    appendBytes(out, text.substr(current));
    return result;
}

} // namespace

TextEncoding detectEncoding(std::string_view fileBytes) {
    if (fileBytes.size() >= markLength) {
        const auto first = static_cast<unsigned char>(fileBytes[0]);
        const auto second = static_cast<unsigned char>(fileBytes[1]);
        if (first == 0xFF && second == 0xFE) {
            return TextEncoding::Utf16LE;
        }
        if (first == 0xFE && second == 0xFF) {
            return TextEncoding::Utf16BE;
        }
    }
    return TextEncoding::Bytes;
}

std::optional<std::string> encodeUtf16(std::string_view utf8, bool bigEndian) {
    std::string units;
    // Never more than two bytes of output for each byte of input.
    units.reserve(2 * utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const std::optional<Utf8Sequence> sequence = decodeUtf8(utf8.substr(i));
        if (!sequence) {
            return std::nullopt;
        }
        std::uint32_t codePoint = sequence->codePoint;
        const std::size_t length = sequence->length;
        if (codePoint < 0x10000) {
            putUnit(units, codePoint, bigEndian);
        } else {
            // U+1F600 minus 0x10000 is 0xF600: its top ten bits 0x3D give D83D and its low ten
            // bits 0x200 give DE00.
            codePoint -= 0x10000;
            putUnit(units, 0xD800 + (codePoint >> 10), bigEndian);
            putUnit(units, 0xDC00 + (codePoint & 0x3FFu), bigEndian);
        }
        i += length;
    }
    return units;
}

std::string replaceAll16(std::string_view text, std::string_view pattern16, std::string_view replacement16,
                         std::uint64_t& occurrences) {
    // occurrences is zeroed first, so every early return reports none.
    occurrences = 0;
    if (!replaceable(pattern16, replacement16)) {
        return std::string(text);
    }
    UnitSearcher searcher(text, pattern16);
    occurrences = countOccurrences(searcher, pattern16.size());
    if (occurrences == 0) {
        return std::string(text);
    }
    return replaceUnits({}, text, pattern16, replacement16, searcher, occurrences);
}

Utf16Text::Utf16Text(std::string fileBytes) : m_bytes(std::move(fileBytes)) {
    const TextEncoding encoding = detectEncoding(m_bytes);
    if (encoding == TextEncoding::Bytes) {
        throw std::invalid_argument("text without a UTF-16 mark");
    }
    m_bigEndian = encoding == TextEncoding::Utf16BE;
    const std::string_view bytes = m_bytes;
    const BreakCount16 count = countBreaks16(bytes.substr(markLength), m_bigEndian);
    if (count.changes()) {
        // bytes still views the old m_bytes, which stays alive until normaliseAfter16 has built
        // its result; the same holds at each later reassignment.
        m_bytes = normaliseAfter16(bytes.substr(0, markLength), bytes.substr(markLength), m_bigEndian, count);
    }
}

std::uint64_t Utf16Text::replaceAll(std::string_view pattern, std::string_view replacement) {
    // Nothing follows the mark, or takeBytes has emptied the text.
    if (m_bytes.size() <= markLength) {
        return 0;
    }
    const std::optional<std::string> pattern16 = encodeUtf16(pattern, m_bigEndian);
    // A pattern that is not valid UTF-8 or is empty replaces nothing; the replacement is checked
    // only after that.
    if (!pattern16 || pattern16->empty()) {
        return 0;
    }
    const std::optional<std::string> replacement16 = encodeUtf16(replacement, m_bigEndian);
    if (!replacement16) {
        return 0;
    }
    const std::string_view bytes = m_bytes;
    const std::string_view mark = bytes.substr(0, markLength);
    const std::string_view text = bytes.substr(markLength);
    UnitSearcher searcher(text, *pattern16);
    const std::uint64_t occurrences = countOccurrences(searcher, pattern16->size());
    if (occurrences == 0) {
        return 0;
    }
    m_bytes = replaceUnits(mark, text, *pattern16, *replacement16, searcher, occurrences);
    // A word holding CR or LF can leave lone CR or LF units or remove the final CR LF, so the
    // breaks are counted again on the new text.
    if (holdsLineBreak(pattern) || holdsLineBreak(replacement)) {
        const std::string_view replaced = m_bytes;
        const BreakCount16 count = countBreaks16(replaced.substr(markLength), m_bigEndian);
        if (count.changes()) {
            m_bytes = normaliseAfter16(replaced.substr(0, markLength), replaced.substr(markLength),
                                       m_bigEndian, count);
        }
    }
    return occurrences;
}

std::string Utf16Text::takeBytes() {
    std::string bytes = std::move(m_bytes);
    // clear leaves the moved-from string certainly empty, so replaceAll then returns 0.
    m_bytes.clear();
    return bytes;
}

} // namespace morvella
