/*
 * Finds the changed words between two forms of a line. words splits each line into tokens,
 * diffSequences flags the tokens of each side that were removed or added, and ranges turns the
 * flagged tokens into byte offsets in their own line, merging those that touch. The tokens are
 * string_views into the caller's strings, so their offsets come from pointer differences and both
 * strings must stay alive for the call.
 */
#include "run/WordRanges.h"

#include "run/SequenceDiff.h"

namespace morvella {

namespace {

// Every byte of 0x80 and above counts as a word byte, so a multi-byte UTF-8 character stays inside
// one token and is never split.
bool wordByte(unsigned char byte) {
    return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           byte == '_' || byte >= 0x80;
}

// "a_b+=7" becomes "a_b", "+", "=", "7". Spaces are one-byte tokens too, so the tokens cover the
// whole line with no gaps, and an empty line gives no tokens.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> words;
    for (std::size_t at = 0; at < line.size();) {
        std::size_t end = at + 1;
        if (wordByte(static_cast<unsigned char>(line[at]))) {
            while (end < line.size() && wordByte(static_cast<unsigned char>(line[end]))) {
                ++end;
            }
        }
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

// The byte ranges of the changed words, neighbours joined.
std::vector<ByteRange> ranges(std::string_view line, const std::vector<std::string_view>& words,
                              const std::vector<char>& changed) {
    std::vector<ByteRange> ranges;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (changed[i] == 0) {
            continue;
        }
        // The offset is a pointer difference, which is valid because each word is a substr of
        // line.
        const auto begin = static_cast<std::size_t>(words[i].data() - line.data());
        const std::size_t end = begin + words[i].size();
        // Touching tokens merge. A changed "x" at 0 to 1 and a changed " " at 1 to 2 give one
        // range, 0 to 2. A kept token between them leaves two ranges.
        if (!ranges.empty() && ranges.back().end == begin) {
            ranges.back().end = end;
        } else {
            ranges.push_back({begin, end});
        }
    }
    return ranges;
}

} // namespace

void replacedWords(std::string_view before, std::string_view after, std::vector<ByteRange>& beforeWords,
                   std::vector<ByteRange>& afterWords) {
    const std::vector<std::string_view> a = words(before), b = words(after);
    std::vector<char> removed, added;
    // ranges reads one flag per token, so removed must have one entry per token of a and added one
    // per token of b.
    diffSequences(a, b, removed, added);
    beforeWords = ranges(before, a, removed);
    afterWords = ranges(after, b, added);
}

} // namespace morvella
