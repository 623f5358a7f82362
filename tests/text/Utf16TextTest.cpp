/*
 * Checks the UTF-16 support: detectEncoding, the Utf16Text file object, encodeUtf16 from UTF-8
 * words to units, normaliseLineBreaks16, replaceAll16 and find16, all working on raw byte strings.
 * The helpers Units and Mark build the byte form of a char16_t string in a chosen byte order.
 * ReferenceNormalise and ReferenceReplace state the plain rules on unit strings, and randomised
 * tests compare the byte-level functions with them. Most tests run once per byte order via
 * kOrders. Rows and alphabets are chosen so that byte pairs read at odd offsets often look like
 * CR, LF or the pattern, and these must be ignored.
 */
#include "text/Utf16Text.h"

#include <cstdint>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/text/TestFiles.h"
#include "text/UnitSearcher.h"
#include "text/Utf16LineBreaks.h"

namespace morvella {
namespace {

using testfiles::Hex;
using namespace std::string_literals;

// Order-agnostic tests loop over both values, little-endian first, and tag failures with
// OrderName.
constexpr bool kOrders[] = {false, true};

const char* OrderName(bool bigEndian) {
    return bigEndian ? "big-endian" : "little-endian";
}

// Each unit is split into its high and low byte, which are written in the requested order. For
// example, u'a' (0x0061) gives 61 00 little-endian and 00 61 big-endian. A surrogate pair is just
// two units, so it comes out as four bytes.
std::string Units(std::u16string_view text, bool bigEndian) {
    std::string bytes;
    for (const char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes.push_back(bigEndian ? high : low);
        bytes.push_back(bigEndian ? low : high);
    }
    return bytes;
}

// The byte-order mark as it appears at the start of a file in the given order.
std::string Mark(bool bigEndian) {
    return bigEndian ? Hex("FE FF") : Hex("FF FE");
}

// The plain rule on units: cut at CR LF, lone CR, lone LF; every line followed by CR LF, except a
// last line without a break when finalBreak is false.
std::u16string ReferenceNormalise(std::u16string_view text, bool finalBreak = true) {
    std::u16string out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t j = i;
        while (j < text.size() && text[j] != u'\r' && text[j] != u'\n') {
            ++j;
        }
        out.append(text.substr(i, j - i));
        // When the byte form ends in an odd byte, the last line gets no CR LF, so the random test
        // passes false then.
        if (j == text.size() && !finalBreak) {
            break;
        }
        out.append(u"\r\n");
        i = j;
        // CR followed by LF is consumed as one break. LF followed by CR is two breaks, because LF
        // is checked second: a, LF, CR, b gives a, an empty line, then b.
        if (i < text.size() && text[i] == u'\r') {
            ++i;
        }
        if (i < text.size() && text[i] == u'\n') {
            ++i;
        }
    }
    return out;
}

// This works on unit strings, so every match covers whole units. replaceAll16 is measured against
// it to show that byte offsets inside a unit never match.
std::u16string ReferenceReplace(std::u16string_view text, std::u16string_view pattern,
                                std::u16string_view replacement, std::uint64_t& occurrences) {
    occurrences = 0;
    if (pattern.empty()) {
        return std::u16string(text);
    }
    std::u16string out;
    std::size_t current = 0;
    // Each search restarts after the previous match, so matches never overlap and inserted text is
    // never searched. For example, aaa with aa matches only at 0.
    for (std::size_t at = text.find(pattern); at != std::u16string_view::npos;
         at = text.find(pattern, current)) {
        out.append(text.substr(current, at - current));
        out.append(replacement);
        current = at + pattern.size();
        ++occurrences;
    }
    out.append(text.substr(current));
    return out;
}

// --- Detecting the mark -------------------------------------------------------------------------

struct DetectCase {
    const char* name;
    std::string bytes;
    TextEncoding encoding;
};

class Detect : public ::testing::TestWithParam<DetectCase> {};

// Anything without one of the two marks is Bytes, and the Utf16Text constructor must refuse it
// with std::invalid_argument. With a mark, bigEndian() must agree with the detected order.
TEST_P(Detect, TellsTheEncodingFromTheFirstBytes) {
    EXPECT_EQ(detectEncoding(GetParam().bytes), GetParam().encoding);
    if (GetParam().encoding == TextEncoding::Bytes) {
        EXPECT_THROW(Utf16Text{GetParam().bytes}, std::invalid_argument);
    } else {
        EXPECT_EQ(Utf16Text(GetParam().bytes).bigEndian(), GetParam().encoding == TextEncoding::Utf16BE);
    }
}

// Only the first two bytes decide. A UTF-8 mark, a mark after other bytes and a single FF byte are
// all Bytes, while a bare mark with no text is already UTF-16.
INSTANTIATE_TEST_SUITE_P(
    Table, Detect,
    ::testing::Values(DetectCase{"Empty", "", TextEncoding::Bytes},
                      DetectCase{"OneByteFF", Hex("FF"), TextEncoding::Bytes},
                      DetectCase{"Ascii", "ab\r\n", TextEncoding::Bytes},
                      DetectCase{"Utf8Mark", Hex("EF BB BF 61 0D 0A"), TextEncoding::Bytes},
                      DetectCase{"MarkNotAtStart", Hex("61 FF FE"), TextEncoding::Bytes},
                      DetectCase{"LittleEndianMarkOnly", Hex("FF FE"), TextEncoding::Utf16LE},
                      DetectCase{"LittleEndian", Hex("FF FE 61 00"), TextEncoding::Utf16LE},
                      DetectCase{"BigEndianMarkOnly", Hex("FE FF"), TextEncoding::Utf16BE},
                      DetectCase{"BigEndian", Hex("FE FF 00 61"), TextEncoding::Utf16BE}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Converting words ---------------------------------------------------------------------------

struct EncodeCase {
    const char* name;
    std::string utf8;
    std::u16string units;
};

class EncodeValid : public ::testing::TestWithParam<EncodeCase> {};

// The result is compared with Units of the expected string, so it holds raw units in the file's
// byte order, with no mark.
TEST_P(EncodeValid, GivesTheUnitsInTheFilesByteOrder) {
    for (const bool bigEndian : kOrders) {
        SCOPED_TRACE(OrderName(bigEndian));
        EXPECT_EQ(encodeUtf16(GetParam().utf8, bigEndian), Units(GetParam().units, bigEndian));
    }
}

// The rows sit at the first and last code point of each sequence length, at U+E000 just after the
// surrogate range, and at U+10000 and U+10FFFF, where four bytes become a surrogate pair. An
// encoded U+FEFF is plain text. The s suffix keeps the NUL inside the literal.
INSTANTIATE_TEST_SUITE_P(
    Table, EncodeValid,
    ::testing::Values(EncodeCase{"Empty", "", u""}, EncodeCase{"Ascii", "a=b", u"a=b"},
                      EncodeCase{"Nul", "a\0b"s, u"a\0b"s}, EncodeCase{"CrLf", "\r\n", u"\r\n"},
                      EncodeCase{"TwoBytesFirst", "\xC2\x80", u"\u0080"},
                      EncodeCase{"TwoBytesLast", "\xDF\xBF", u"\u07FF"},
                      EncodeCase{"ThreeBytesFirst", "\xE0\xA0\x80", u"\u0800"},
                      EncodeCase{"Euro", "\xE2\x82\xAC", u"\u20AC"},
                      EncodeCase{"AfterSurrogates", "\xEE\x80\x80", u"\uE000"},
                      EncodeCase{"ByteOrderMarkAsText", "\xEF\xBB\xBF", u"\uFEFF"},
                      EncodeCase{"ThreeBytesLast", "\xEF\xBF\xBF", u"\uFFFF"},
                      EncodeCase{"FirstSurrogatePair", "\xF0\x90\x80\x80", u"\U00010000"},
                      EncodeCase{"Emoji", "x\xF0\x9F\x98\x80y", u"x\U0001F600y"},
                      EncodeCase{"LastCodePoint", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"}),
    [](const auto& info) { return std::string(info.param.name); });

struct InvalidCase {
    const char* name;
    std::string utf8;
};

class EncodeInvalid : public ::testing::TestWithParam<InvalidCase> {};

TEST_P(EncodeInvalid, HasNoUnits) {
    for (const bool bigEndian : kOrders) {
        SCOPED_TRACE(OrderName(bigEndian));
        // Invalid input gives an empty optional for both orders.
        EXPECT_FALSE(encodeUtf16(GetParam().utf8, bigEndian).has_value());
    }
}

// The rejected inputs are non-UTF-8 bytes, overlong forms, encoded surrogates, values above
// U+10FFFF, lead bytes F5 and FF, and sequences cut short at the end or by a byte that is not a
// continuation.
INSTANTIATE_TEST_SUITE_P(
    Table, EncodeInvalid,
    ::testing::Values(InvalidCase{"Latin1Letter", "caf\xE9"}, InvalidCase{"StrayContinuation", "a\x80"},
                      InvalidCase{"OverlongNul", "\xC0\x80"}, InvalidCase{"OverlongTwoBytes", "\xC1\xBF"},
                      InvalidCase{"OverlongThreeBytes", "\xE0\x9F\xBF"},
                      InvalidCase{"OverlongFourBytes", "\xF0\x8F\xBF\xBF"},
                      InvalidCase{"EncodedHighSurrogate", "\xED\xA0\xBD"},
                      InvalidCase{"EncodedLowSurrogate", "\xED\xBF\xBF"},
                      InvalidCase{"AboveLastCodePoint", "\xF4\x90\x80\x80"},
                      InvalidCase{"LeadF5", "\xF5\x80\x80\x80"}, InvalidCase{"ByteFF", "\xFF"},
                      InvalidCase{"TruncatedAtEnd", "ab\xE2\x82"},
                      InvalidCase{"MissingContinuation", "\xE2\x82z"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Line breaks ----------------------------------------------------------------------------------

struct BreakCase {
    const char* name;
    std::u16string text;
    std::u16string normal;
};

class LineBreaks16 : public ::testing::TestWithParam<BreakCase> {};

TEST_P(LineBreaks16, AreWrittenAsCrLfUnits) {
    for (const bool bigEndian : kOrders) {
        SCOPED_TRACE(OrderName(bigEndian));
        const std::string expected = Units(GetParam().normal, bigEndian);
        const std::string normal = normaliseLineBreaks16(Units(GetParam().text, bigEndian), bigEndian);
        EXPECT_EQ(normal, expected);
        // Normalising a second time must change nothing.
        EXPECT_EQ(normaliseLineBreaks16(normal, bigEndian), expected);

        // Utf16Text normalises the text after its mark on construction and leaves the mark itself
        // alone.
        const Utf16Text file(Mark(bigEndian) + Units(GetParam().text, bigEndian));
        EXPECT_EQ(file.bytes(), Mark(bigEndian) + expected);
    }
}

// BreakBytesInUnits holds units that contain 0D or 0A bytes but are not CR or LF. In
// MisalignedCrLfLittleEndian the bytes are 00 0D 00 0A 00 00, so reading from offset 1 gives 0D 00
// 0A 00, which looks like CR LF. Only the final break may be added, which requires stepping by
// whole units.
INSTANTIATE_TEST_SUITE_P(
    Table, LineBreaks16,
    ::testing::Values(
        BreakCase{"Empty", u"", u""}, BreakCase{"OneLineNoBreak", u"a", u"a\r\n"},
        BreakCase{"CrLfNoFinalBreak", u"a\r\nb", u"a\r\nb\r\n"},
        BreakCase{"CrLfKept", u"a\r\nb\r\n", u"a\r\nb\r\n"}, BreakCase{"LfOnly", u"a\nb\n", u"a\r\nb\r\n"},
        BreakCase{"LoneCr", u"a\rb", u"a\r\nb\r\n"}, BreakCase{"EndsInLoneCr", u"a\r", u"a\r\n"},
        BreakCase{"OnlyCr", u"\r", u"\r\n"}, BreakCase{"TwoLf", u"\n\n", u"\r\n\r\n"},
        BreakCase{"EmptyLastLine", u"a\r\n\r\n", u"a\r\n\r\n"},
        BreakCase{"LfCr", u"a\n\rb", u"a\r\n\r\nb\r\n"}, BreakCase{"CrCrLf", u"a\r\r\nb", u"a\r\n\r\nb\r\n"},
        BreakCase{"NulUnits", u"\0a\0"s, u"\0a\0\r\n"s},
        // Units that hold a 0D or 0A byte without being CR or LF.
        BreakCase{"BreakBytesInUnits", u"\u0D0A\u0A0D\u010D\u020A\u0D00\u0A00",
                  u"\u0D0A\u0A0D\u010D\u020A\u0D00\u0A00\r\n"},
        BreakCase{"BreakByteUnitsBetweenLines", u"a\u0D00\nb\u0A00", u"a\u0D00\r\nb\u0A00\r\n"},
        // 0D 00 0A 00 (or 00 0D 00 0A) at an odd offset: a unit CR LF to an 8-bit eye.
        BreakCase{"MisalignedCrLfLittleEndian", u"\u0D00\u0A00\u0000"s, u"\u0D00\u0A00\u0000\r\n"s},
        BreakCase{"MisalignedCrLfBigEndian", u"\u4100\u0D00\u0A41", u"\u4100\u0D00\u0A41\r\n"},
        BreakCase{"SurrogatePair", u"\U0001F600\r\U0001F600", u"\U0001F600\r\n\U0001F600\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct OddByteCase {
    const char* name;
    bool bigEndian;
    std::string text;
    std::string normal;
};

class OddTrailingByte : public ::testing::TestWithParam<OddByteCase> {};

// With an odd byte count, the last byte is not a unit. It stays last and untouched, the line
// before it gets no closing CR LF, and any breaks before it are still normalised.
TEST_P(OddTrailingByte, StaysTheLastByteAndGetsNoBreakAfterIt) {
    const OddByteCase& row = GetParam();
    EXPECT_EQ(normaliseLineBreaks16(row.text, row.bigEndian), row.normal);
    const Utf16Text file(Mark(row.bigEndian) + row.text);
    EXPECT_EQ(file.bytes(), Mark(row.bigEndian) + row.normal);
}

// HalfACr and HalfAnLfBigEndian are single bytes that would be half of a CR or LF unit, and they
// are not treated as one. AfterLoneCr shows that a CR which is the last whole unit still becomes
// CR LF, with the odd 0D staying after it.
INSTANTIATE_TEST_SUITE_P(
    Table, OddTrailingByte,
    ::testing::Values(
        OddByteCase{"OnlyTheByte", false, Hex("61"), Hex("61")},
        OddByteCase{"HalfACr", false, Hex("0D"), Hex("0D")},
        OddByteCase{"HalfAnLfBigEndian", true, Hex("00"), Hex("00")},
        OddByteCase{"LastLineWithoutBreak", false, Hex("61 00 62 00 63"), Hex("61 00 62 00 63")},
        OddByteCase{"LoneLfBefore", false, Hex("61 00 0A 00 62 00 0A"), Hex("61 00 0D 00 0A 00 62 00 0A")},
        OddByteCase{"LoneCrBeforeBigEndian", true, Hex("00 61 00 0D 0A"), Hex("00 61 00 0D 00 0A 0A")},
        OddByteCase{"AfterCrLf", false, Hex("61 00 0D 00 0A 00 FF"), Hex("61 00 0D 00 0A 00 FF")},
        OddByteCase{"AfterLoneCr", false, Hex("61 00 0D 00 0D"), Hex("61 00 0D 00 0A 00 0D")}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Replacing units ------------------------------------------------------------------------------

struct ReplaceCase {
    const char* name;
    std::u16string text;
    std::u16string pattern;
    std::u16string replacement;
    std::u16string result;
    std::uint64_t occurrences;
};

class ReplaceUnits : public ::testing::TestWithParam<ReplaceCase> {};

// Units builds the text, pattern, replacement and expected result in the same order, so both
// orders must agree. The count starts at 99 to prove it is overwritten.
TEST_P(ReplaceUnits, ReplacesEveryOccurrenceOnce) {
    const ReplaceCase& row = GetParam();
    for (const bool bigEndian : kOrders) {
        SCOPED_TRACE(OrderName(bigEndian));
        std::uint64_t occurrences = 99;
        EXPECT_EQ(replaceAll16(Units(row.text, bigEndian), Units(row.pattern, bigEndian),
                               Units(row.replacement, bigEndian), occurrences),
                  Units(row.result, bigEndian));
        EXPECT_EQ(occurrences, row.occurrences);
    }
}

// In HalfOfASurrogatePairUntouched the two pairs share their first unit, and only the pair that
// matches completely is replaced. In BytesSharedBetweenUnits every byte is 41, so every offset
// looks like a match, yet only the two aligned ones count.
INSTANTIATE_TEST_SUITE_P(
    Table, ReplaceUnits,
    ::testing::Values(ReplaceCase{"Simple", u"abcabc", u"b", u"xy", u"axycaxyc", 2},
                      ReplaceCase{"LeftmostNonOverlapping", u"aaa", u"aa", u"b", u"ba", 1},
                      ReplaceCase{"InsertedNotRescanned", u"aaa", u"a", u"aa", u"aaaaaa", 3},
                      ReplaceCase{"EmptyPattern", u"abc", u"", u"x", u"abc", 0},
                      ReplaceCase{"EmptyReplacement", u"abcb", u"b", u"", u"ac", 2},
                      ReplaceCase{"EmptyText", u"", u"a", u"b", u"", 0},
                      ReplaceCase{"WholeText", u"ab", u"ab", u"\u00E9", u"\u00E9", 1},
                      ReplaceCase{"PatternLongerThanText", u"ab", u"abc", u"x", u"ab", 0},
                      ReplaceCase{"CaseSensitive", u"aA", u"A", u"b", u"ab", 1},
                      ReplaceCase{"SurrogatePair", u"a\U0001F600b\U0001F600", u"\U0001F600", u"\U0001F642",
                                  u"a\U0001F642b\U0001F642", 2},
                      ReplaceCase{"HalfOfASurrogatePairUntouched", u"\U0001F600\U0001F601", u"\U0001F601",
                                  u"-", u"\U0001F600-", 1},
                      ReplaceCase{"BytesSharedBetweenUnits", u"\u4141\u4141", u"\u4141", u"z", u"zz", 2}),
    [](const auto& info) { return std::string(info.param.name); });

struct AlignCase {
    const char* name;
    std::string text;
    std::string pattern;
    std::string replacement;
    std::string result;
    std::uint64_t occurrences;
};

class ReplaceAtUnitBoundaries : public ::testing::TestWithParam<AlignCase> {};

TEST_P(ReplaceAtUnitBoundaries, MatchesOnlyAtEvenOffsets) {
    const AlignCase& row = GetParam();
    std::uint64_t occurrences = 99;
    // The bytes are passed as they stand, so rows can place a pattern at an odd offset on purpose.
    EXPECT_EQ(replaceAll16(row.text, row.pattern, row.replacement, occurrences), row.result);
    EXPECT_EQ(occurrences, row.occurrences);
}

// In OddThenEven, 02 02 first appears at bytes 1 and 2, straddling two units, and is skipped; the
// aligned copy at bytes 2 and 3 is replaced. In the dense rows every candidate starts at an odd
// byte. A trailing odd byte is never part of a match. A pattern or replacement of odd length
// replaces nothing and counts 0.
INSTANTIATE_TEST_SUITE_P(
    Table, ReplaceAtUnitBoundaries,
    ::testing::Values(
        AlignCase{"OnlyAtAnOddOffset", Hex("01 02 03 04"), Hex("02 03"), Hex("AA AA"), Hex("01 02 03 04"), 0},
        AlignCase{"OddThenEven", Hex("01 02 02 02 02 05"), Hex("02 02"), Hex("AA BB"),
                  Hex("01 02 AA BB 02 05"), 1},
        AlignCase{"LongPatternDenseAtOddOffsets", Hex("00 41 00 41 00 41 00 41 00 41 00 41"),
                  Hex("41 00 41 00 41 00"), Hex("78 00"), Hex("00 41 00 41 00 41 00 41 00 41 00 41"), 0},
        AlignCase{"OddCandidatesUpToTheEnd", Hex("00 41 00 41 00 41 00 41 00 41 00 00"), Hex("41 00 41 00"),
                  Hex("78 00"), Hex("00 41 00 41 00 41 00 41 00 41 00 00"), 0},
        AlignCase{"AlignedAfterOddCandidates", Hex("00 41 00 41 00 41 00 00 41 00 41 00"), Hex("41 00 41 00"),
                  Hex("78 00"), Hex("00 41 00 41 00 41 00 00 78 00"), 1},
        AlignCase{"OddByteKeptAfterMatch", Hex("61 00 62 00 61"), Hex("61 00"), Hex("78 00 78 00"),
                  Hex("78 00 78 00 62 00 61"), 1},
        AlignCase{"OddByteNeverMatched", Hex("62 00 61"), Hex("61 00"), Hex("78 00"), Hex("62 00 61"), 0},
        AlignCase{"PatternNotWholeUnits", Hex("61 00 61 00"), Hex("61"), Hex("78 00"), Hex("61 00 61 00"), 0},
        AlignCase{"ReplacementNotWholeUnits", Hex("61 00 61 00"), Hex("61 00"), Hex("78"), Hex("61 00 61 00"),
                  0}),
    [](const auto& info) { return std::string(info.param.name); });

// The start offset is rounded up to the next even offset, so a search from 1 begins at 2. From 5
// it would begin at 6, past the end, giving npos. 00 61 occurs only at odd offsets, and an empty
// pattern gives npos.
TEST(find16, StartsAtTheNextUnitBoundary) {
    const std::string text = Hex("61 00 61 00 61 00");
    const std::string a = Hex("61 00");
    EXPECT_EQ(find16(text, a), 0u);
    EXPECT_EQ(find16(text, a, 1), 2u);
    EXPECT_EQ(find16(text, a, 5), std::string_view::npos);
    EXPECT_EQ(find16(text, Hex("00 61")), std::string_view::npos);
    EXPECT_EQ(find16(text, ""), std::string_view::npos);
}

// Small alphabets whose units share bytes, so that patterns often occur at odd offsets.
TEST(ReplaceAll16Random, AgreesWithReplacingOnUnitStrings) {
    // A, 0x4100 and 0x4141 share byte 41; CR, LF and 0x0D0A share break bytes; and the last two
    // are the halves of one surrogate pair. Together they make byte-level false matches common.
    const char16_t alphabet[] = {u'A', 0x4100, 0x4141, 0x0000, u'\r', u'\n', 0x0D0A, 0xD83D, 0xDE00};
    std::mt19937 random(20240611);
    auto pick = [&](std::size_t bound) {
        return std::uniform_int_distribution<std::size_t>(0, bound)(random);
    };
    auto randomUnits = [&](std::size_t maxLength, std::size_t letters) {
        std::u16string units(pick(maxLength), u'\0');
        for (char16_t& unit : units) {
            unit = alphabet[pick(letters - 1)];
        }
        return units;
    };
    for (int round = 0; round < 4000; ++round) {
        // letters ranges from 2 to 9 and uses a prefix of the alphabet, so some rounds draw from
        // few units and match often.
        const std::size_t letters = 2 + pick(std::size(alphabet) - 2);
        const std::u16string text = randomUnits(40, letters);
        std::u16string pattern = randomUnits(4, letters);
        // Half the rounds cut the pattern from the text itself, 1 to 5 units from a random start,
        // with substr clamping at the end. This guarantees at least one match.
        if (pick(1) == 0 && !text.empty()) {
            const std::size_t at = pick(text.size() - 1);
            pattern = text.substr(at, 1 + pick(4));
        }
        const std::u16string replacement = randomUnits(4, letters);
        std::uint64_t expectedCount = 0;
        const std::u16string expected = ReferenceReplace(text, pattern, replacement, expectedCount);
        // One round in four appends a lone 41 byte, which must come through unchanged and never be
        // matched.
        const bool oddByte = pick(3) == 0;
        for (const bool bigEndian : kOrders) {
            SCOPED_TRACE(::testing::Message() << "round " << round << ", " << OrderName(bigEndian));
            const std::string tail = oddByte ? Hex("41") : "";
            std::uint64_t occurrences = 0;
            const std::string result = replaceAll16(Units(text, bigEndian) + tail, Units(pattern, bigEndian),
                                                    Units(replacement, bigEndian), occurrences);
            ASSERT_EQ(result, Units(expected, bigEndian) + tail);
            ASSERT_EQ(occurrences, expectedCount);
        }
    }
}

TEST(NormaliseLineBreaks16Random, AgreesWithSplittingAndJoiningUnitStrings) {
    // 0x0D0A, 0x0A0D, 0x0D00 and 0x0A00 hold break bytes without being CR or LF. Mixed with real
    // breaks, they produce misaligned look-alikes.
    const char16_t alphabet[] = {u'a', u'\r', u'\n', 0x0D0A, 0x0A0D, 0x0D00, 0x0A00, 0x0000};
    std::mt19937 random(7);
    auto pick = [&](std::size_t bound) {
        return std::uniform_int_distribution<std::size_t>(0, bound)(random);
    };
    for (int round = 0; round < 4000; ++round) {
        std::u16string text(pick(30), u'\0');
        for (char16_t& unit : text) {
            unit = alphabet[pick(std::size(alphabet) - 1)];
        }
        const bool oddByte = pick(3) == 0;
        // The tail 0A is half an LF unit. With it present, the last line gets no break, hence the
        // argument !oddByte below.
        const std::string tail = oddByte ? Hex("0A") : "";
        for (const bool bigEndian : kOrders) {
            SCOPED_TRACE(::testing::Message() << "round " << round << ", " << OrderName(bigEndian));
            const std::string normal = normaliseLineBreaks16(Units(text, bigEndian) + tail, bigEndian);
            ASSERT_EQ(normal, Units(ReferenceNormalise(text, !oddByte), bigEndian) + tail);
            ASSERT_EQ(normaliseLineBreaks16(normal, bigEndian), normal);
        }
    }
}

// --- A whole file ---------------------------------------------------------------------------------

struct FileCase {
    const char* name;
    std::u16string text; // after the mark
    // UTF-8 pattern and replacement pairs, applied in order through Utf16Text::replaceAll.
    std::vector<std::pair<std::string, std::string>> pairs;
    std::u16string result;
    // The expected count for each pair, in the same order.
    std::vector<std::uint64_t> occurrences;
};

class Utf16File : public ::testing::TestWithParam<FileCase> {};

// The text is normalised on construction, so results end in CR LF, and each pair works on the
// output of the pair before it.
TEST_P(Utf16File, KeepsTheMarkAndAppliesThePairsInOrder) {
    const FileCase& row = GetParam();
    for (const bool bigEndian : kOrders) {
        SCOPED_TRACE(OrderName(bigEndian));
        Utf16Text file(Mark(bigEndian) + Units(row.text, bigEndian));
        EXPECT_EQ(file.bigEndian(), bigEndian);
        std::vector<std::uint64_t> occurrences;
        for (const auto& [pattern, replacement] : row.pairs) {
            occurrences.push_back(file.replaceAll(pattern, replacement));
        }
        EXPECT_EQ(occurrences, row.occurrences);
        EXPECT_EQ(file.takeBytes(), Mark(bigEndian) + Units(row.result, bigEndian));
    }
}

// In the chain rows a later pair sees the earlier replacements: with a->b then b->c, a b becomes c
// c, counting 1 then 2. Invalid UTF-8 words, including surrogates encoded one by one, match
// nothing, and an invalid replacement also counts 0. The returned bytes are normalised again, so
// removing both CR LF from a, CR LF, b, CR LF leaves ab plus a new final CR LF.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf16File,
    ::testing::Values(FileCase{"OnlyTheMark", u"", {{"a", "b"}}, u"", {0}},
                      FileCase{"NoPairMatches", u"a\nb", {{"z", "y"}}, u"a\r\nb\r\n", {0}},
                      FileCase{"ChainAToBThenBToC", u"a b", {{"a", "b"}, {"b", "c"}}, u"c c\r\n", {1, 2}},
                      FileCase{"ChainBToCThenAToB", u"a b", {{"b", "c"}, {"a", "b"}}, u"b c\r\n", {1, 1}},
                      FileCase{"InsertedNotRescanned", u"aaa\r\n", {{"a", "aa"}}, u"aaaaaa\r\n", {3}},
                      FileCase{"EmptyPattern", u"a", {{"", "x"}}, u"a\r\n", {0}},
                      FileCase{"NonAsciiWords",
                               u"caf\u00E9 \u20AC",
                               {{"\xC3\xA9", "e"}, {"\xE2\x82\xAC", "EUR"}},
                               u"cafe EUR\r\n",
                               {1, 1}},
                      FileCase{"SurrogatePairWords",
                               u"a\U0001F600b",
                               {{"\xF0\x9F\x98\x80", "\xF0\x9F\x99\x82"}},
                               u"a\U0001F642b\r\n",
                               {1}},
                      FileCase{"InvalidPattern", u"caf\u00E9", {{"\xE9", "e"}}, u"caf\u00E9\r\n", {0}},
                      FileCase{"EncodedSurrogatePattern",
                               u"a\U0001F600",
                               {{"\xED\xA0\xBD\xED\xB8\x80", "x"}},
                               u"a\U0001F600\r\n",
                               {0}},
                      FileCase{"InvalidReplacement", u"cafe", {{"e", "\xE9"}}, u"cafe\r\n", {0}},
                      FileCase{"AsciiWordOnlyAtOddOffsets",
                               u"\u6100\u6100\u0000"s,
                               {{"a", "x"}},
                               u"\u6100\u6100\u0000\r\n"s,
                               {0}},
                      FileCase{"BreakBytesInUnitsUntouched",
                               u"\u0D0A\u0A0D\u010Da",
                               {{"a", "b"}},
                               u"\u0D0A\u0A0D\u010Db\r\n",
                               {1}},
                      FileCase{"MarkIsNotText", u"a\uFEFF", {{"\xEF\xBB\xBF", "x"}}, u"ax\r\n", {1}},
                      FileCase{"ReplacementWithLineBreak", u"a b", {{" ", "\n"}}, u"a\r\nb\r\n", {1}},
                      FileCase{"PatternWithLineBreak", u"a\r\nb", {{"\r\n", ""}}, u"ab\r\n", {2}},
                      FileCase{"PatternHalfOfALineBreak", u"a\r\nb", {{"\r", "-"}}, u"a-\r\nb-\r\n", {2}},
                      FileCase{"NulInWord", u"a\0b"s, {{"\0"s, "-"}}, u"a-b\r\n", {1}}),
    [](const auto& info) { return std::string(info.param.name); });

// Before the odd byte D8, the last line ab has no break. Replacing b with CR puts a break there,
// which becomes CR LF, while D8 stays after it.
TEST(Utf16File, KeepsAnOddLastByteThroughReplacing) {
    for (const bool bigEndian : kOrders) {
        SCOPED_TRACE(OrderName(bigEndian));
        const std::string odd = Hex("D8");
        Utf16Text file(Mark(bigEndian) + Units(u"a\nab", bigEndian) + odd);
        EXPECT_EQ(file.replaceAll("a", "xx"), 2u);
        EXPECT_EQ(file.replaceAll("b", "\r"), 1u);
        EXPECT_EQ(file.bytes(), Mark(bigEndian) + Units(u"xx\r\nxx\r\n", bigEndian) + odd);
    }
}

// A file holding only the mark has no lines, so normalising adds nothing and a pattern has nothing
// to match.
TEST(Utf16File, MarkOnlyFileStaysTheMarkOnly) {
    for (const bool bigEndian : kOrders) {
        SCOPED_TRACE(OrderName(bigEndian));
        Utf16Text file(Mark(bigEndian));
        EXPECT_EQ(file.replaceAll("a", "\r\n"), 0u);
        EXPECT_EQ(file.bytes(), Mark(bigEndian));
    }
}

} // namespace
} // namespace morvella
