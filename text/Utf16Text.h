#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvella {

// How the bytes of a file are taken: as bytes (8-bit text and UTF-8, with or without its mark), or as
// 16-bit units after a UTF-16 mark.
enum class TextEncoding { Bytes, Utf16LE, Utf16BE };

// Utf16LE for bytes that begin with FF FE, Utf16BE for FE FF, Bytes otherwise.
TextEncoding detectEncoding(std::string_view fileBytes);

// A 16-bit text below is the bytes after the mark: units from offset 0 on in the file's byte order,
// possibly followed by one odd byte, the remains of a truncated unit. Patterns match only at even
// offsets; the odd byte belongs to no unit, never matches and is always kept as the last byte.

// utf8 as units in the given byte order, code points above FFFF as surrogate pairs. Nothing when utf8
// is not valid UTF-8 (a stray or missing continuation byte, an overlong form, a surrogate, a code
// point above 10FFFF): such a word has no 16-bit form and cannot match a 16-bit text.
std::optional<std::string> encodeUtf16(std::string_view utf8, bool bigEndian);

// Every occurrence of pattern16 at an even offset, leftmost first, never overlapping, replaced;
// units brought in by a replacement are never searched again. A pattern that is empty or not whole
// units, or a replacement that is not whole units, leaves the text unchanged.
std::string replaceAll16(std::string_view text, std::string_view pattern16, std::string_view replacement16,
                         std::uint64_t& occurrences);

// One file's bytes taken as UTF-16 text, for a replacement run: the mark stays, the line breaks are
// normalised at once, and each pair of UTF-8 words is applied to the units.
class Utf16Text {
public:
    // fileBytes must begin with a UTF-16 mark (detectEncoding is not Bytes); std::invalid_argument
    // otherwise, as 8-bit text belongs to the line list.
    explicit Utf16Text(std::string fileBytes);

    bool bigEndian() const { return m_bigEndian; }

    // Replaces every occurrence of pattern by replacement (both UTF-8) as replaceAll16 does, and
    // normalises the line breaks again when either holds CR or LF. A pair that has a word which is
    // not valid UTF-8 changes nothing. Returns the number of occurrences replaced.
    std::uint64_t replaceAll(std::string_view pattern, std::string_view replacement);

    // The file's new bytes: the mark, then the text.
    const std::string& bytes() const { return m_bytes; }
    // Moves the bytes out; the text is left without bytes and nothing more is replaced in it.
    std::string takeBytes();

private:
    std::string m_bytes;
    bool m_bigEndian = false;
};

} // namespace morvella
