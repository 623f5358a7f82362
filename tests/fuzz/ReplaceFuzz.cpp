// The replacement against a deliberately simple one written here: replaceAll and replaceAllInPlace
// for each pair, applyPairs for the whole list against pair by pair, and the 16-bit replacement
// and line-break rule against the same on std::u16string.
//
// Input: one control byte, then fields (see FieldReader): the text, then pattern and replacement
// of each pair. A control byte from F0 up repeats the text, so that long texts with many
// occurrences are reached too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tests/engine/ApplyPairsOnce.h"
#include "engine/PairScanner.h"
#include "tests/fuzz/FuzzSupport.h"
#include "text/TextOps.h"
#include "text/Utf16LineBreaks.h"
#include "text/Utf16Text.h"

using namespace morvella;
using namespace morvella::fuzz;

namespace {

constexpr std::size_t maxPairs = 32;
constexpr std::size_t maxRepeatedText = 192 * 1024;

std::string pairByPair(std::string text, const std::vector<Pair>& pairs, std::vector<std::uint64_t>& counts) {
    counts.clear();
    for (const Pair& pair : pairs) {
        std::uint64_t count = 0;
        text = referenceReplace(text, pair.pattern, pair.replacement, count);
        counts.push_back(count);
    }
    return text;
}

std::u16string rawUnits(std::string_view bytes) {
    std::u16string units(bytes.size() / 2, u'\0');
    std::memcpy(units.data(), bytes.data(), units.size() * 2);
    return units;
}

std::string rawBytes(const std::u16string& units) {
    std::string bytes(units.size() * 2, '\0');
    std::memcpy(bytes.data(), units.data(), bytes.size());
    return bytes;
}

std::string oddByteOf(std::string_view text) {
    return text.size() % 2 != 0 ? std::string(1, text.back()) : std::string();
}

// Units match as their two bytes; the odd byte at the end stays last.
std::string referenceReplace16(std::string_view text, std::string_view pattern, std::string_view replacement,
                               std::uint64_t& count) {
    count = 0;
    if (pattern.empty() || pattern.size() % 2 != 0 || replacement.size() % 2 != 0) {
        return std::string(text);
    }
    const std::u16string result =
        referenceReplace(rawUnits(text), rawUnits(pattern), rawUnits(replacement), count);
    return rawBytes(result) + oddByteOf(text);
}

char16_t unitAt(std::string_view text, std::size_t i, bool bigEndian) {
    const auto first = static_cast<unsigned char>(text[2 * i]);
    const auto second = static_cast<unsigned char>(text[2 * i + 1]);
    return static_cast<char16_t>(bigEndian ? (first << 8 | second) : (second << 8 | first));
}

void putUnit(std::string& out, char16_t unit, bool bigEndian) {
    const auto high = static_cast<char>(unit >> 8);
    const auto low = static_cast<char>(unit & 0xFF);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
}

// The line rule on units. An odd byte at the end closes the last line in place of a final CR LF.
std::string referenceNormalise16(std::string_view text, bool bigEndian) {
    const std::size_t units = text.size() / 2;
    std::vector<std::u16string> lines;
    std::u16string line;
    bool open = false;
    for (std::size_t i = 0; i < units; ++i) {
        const char16_t unit = unitAt(text, i, bigEndian);
        if (unit == u'\r' || unit == u'\n') {
            lines.push_back(line);
            line.clear();
            open = false;
            if (unit == u'\r' && i + 1 < units && unitAt(text, i + 1, bigEndian) == u'\n') {
                ++i;
            }
        } else {
            line += unit;
            open = true;
        }
    }
    if (open) {
        lines.push_back(line);
    }
    const bool odd = text.size() % 2 != 0;
    std::string result;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        for (const char16_t unit : lines[i]) {
            putUnit(result, unit, bigEndian);
        }
        if (!(odd && open && i + 1 == lines.size())) {
            putUnit(result, u'\r', bigEndian);
            putUnit(result, u'\n', bigEndian);
        }
    }
    return result + oddByteOf(text);
}

bool holdsLineBreak(const std::vector<Pair>& pairs) {
    return std::any_of(pairs.begin(), pairs.end(), [](const Pair& pair) {
        return (pair.pattern + pair.replacement).find_first_of("\r\n") != std::string::npos;
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::uint8_t control = data[0];
    FieldReader fields(bytesOf(data + 1, size - 1));
    std::string text = fields.next();
    if (control >= 0xF0 && !text.empty()) {
        const std::size_t repeats =
            std::min<std::size_t>(std::size_t(16) << (control & 7), maxRepeatedText / text.size());
        std::string repeated;
        repeated.reserve(text.size() * repeats);
        for (std::size_t i = 0; i < repeats; ++i) {
            repeated += text;
        }
        text = std::move(repeated);
    }
    std::vector<Pair> pairs = readPairs(fields, maxPairs);

    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const Pair& pair = pairs[i];
        std::uint64_t expectedCount = 0;
        const std::string expected = referenceReplace(text, pair.pattern, pair.replacement, expectedCount);
        std::uint64_t count = 0;
        FUZZ_CHECK(replaceAll(text, pair.pattern, pair.replacement, count) == expected);
        FUZZ_CHECK(count == expectedCount);
        if (i == 0) {
            FUZZ_CHECK(replaceAll(text, pair.pattern, pair.replacement) == expected);
        }
        std::string inPlace = text;
        FUZZ_CHECK(replaceAllInPlace(inPlace, pair.pattern, pair.replacement) == expectedCount);
        FUZZ_CHECK(inPlace == expected);

        const std::string expected16 =
            referenceReplace16(text, pair.pattern, pair.replacement, expectedCount);
        FUZZ_CHECK(replaceAll16(text, pair.pattern, pair.replacement, count) == expected16);
        FUZZ_CHECK(count == expectedCount);
    }
    for (const bool bigEndian : {false, true}) {
        FUZZ_CHECK(normaliseLineBreaks16(text, bigEndian) == referenceNormalise16(text, bigEndian));
    }

    std::vector<std::uint64_t> expectedCounts;
    const std::string expected = pairByPair(text, pairs, expectedCounts);
    std::vector<std::uint64_t> counts;
    std::string once = text;
    applyPairs(views(pairs), once, counts);
    FUZZ_CHECK(once == expected);
    FUZZ_CHECK(counts == expectedCounts);

    // A scanner outlives the words it was built from and serves one text after another.
    std::vector<Pair> words = pairs;
    PairScanner scanner(views(words));
    words.clear();
    words.shrink_to_fit();
    FUZZ_CHECK(scanner.pairCount() == pairs.size());
    FUZZ_CHECK(scanner.sameWords(views(pairs)));
    if (!pairs.empty()) {
        std::vector<Pair> fewer(pairs.begin(), pairs.end() - 1);
        FUZZ_CHECK(!scanner.sameWords(views(fewer)));
        std::vector<Pair> changed = pairs;
        changed.back().replacement += 'x';
        FUZZ_CHECK(!scanner.sameWords(views(changed)));
    }
    FUZZ_CHECK(scanner.holdsLineBreak() == holdsLineBreak(pairs));
    std::string first = text;
    applyPairs(scanner, first, counts);
    FUZZ_CHECK(first == expected);
    FUZZ_CHECK(counts == expectedCounts);
    const std::string expectedSecond = pairByPair(first, pairs, expectedCounts);
    applyPairs(scanner, first, counts);
    FUZZ_CHECK(first == expectedSecond);
    FUZZ_CHECK(counts == expectedCounts);

    // The same list among forty pairs of four to nine bytes of the text each, replaced by themselves:
    // too many for the bucket scan to take whole, so that the wide bucket scan takes them (the super
    // character scan without AVX2). Then among a hundred and among two hundred of one to eighty bytes,
    // some the text's first or last bytes: the wide bucket scan's sixteen buckets full, and enough for
    // the super character scan at every level of SIMD.
    for (const std::size_t stretches : {40, 100, 200}) {
        if (text.empty()) {
            break;
        }
        std::vector<Pair> padded;
        for (std::size_t k = 0; k < stretches; ++k) {
            const std::size_t length = stretches == 40 ? 4 + k % 6 : k % 7 == 0 ? 64 + k % 17 : 1 + k % 9;
            std::size_t at = (k * 7919) % text.size();
            if (stretches != 40 && k % 11 < 2) {
                at = k % 11 == 0 ? 0 : text.size() - std::min(length, text.size());
            }
            const std::string stretch = text.substr(at, length);
            padded.push_back({stretch, stretch});
            if (k % 3 == 0 && k / 3 < pairs.size()) {
                padded.push_back(pairs[k / 3]);
            }
        }
        for (std::size_t k = (stretches + 2) / 3; k < pairs.size(); ++k) {
            padded.push_back(pairs[k]);
        }
        const std::string expectedPadded = pairByPair(text, padded, expectedCounts);
        std::string all = text;
        applyPairs(views(padded), all, counts);
        FUZZ_CHECK(all == expectedPadded);
        FUZZ_CHECK(counts == expectedCounts);
    }
    return 0;
}
