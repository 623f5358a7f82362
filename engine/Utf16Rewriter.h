#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/PairScanner.h"

namespace morvella {

class StreamStage;

// A word list prepared to rewrite a 16-bit text (the bytes after a UTF-16 mark) as it streams by,
// piece after piece. The bytes come as they are in the file: their line breaks are first brought to
// CR LF, then each pair is applied in list order, a pair with CR or LF in its words followed by
// bringing the line breaks back to CR LF. The result is byte for byte what Utf16Text gives for the
// whole text. Each step holds back only the whole units that may still begin its pattern, and an odd
// byte until the next comes, so the bytes held stay few however long the text. Kept from file to
// file while the words and the byte order stay the same. Not for two threads at once.
class Utf16Rewriter {
public:
    Utf16Rewriter();
    ~Utf16Rewriter();
    Utf16Rewriter(const Utf16Rewriter&) = delete;
    Utf16Rewriter& operator=(const Utf16Rewriter&) = delete;

    // Takes the list and the text's byte order, preparing the words again only when they changed. A
    // pair with a word that has no 16-bit form (not valid UTF-8), or with an empty pattern, changes
    // nothing. With keepLineBreaks no line break is brought to CR LF, before the pairs or after them:
    // the result is each pair applied to the units in order, nothing else.
    void setPairs(std::span<const WordPairView> pairs, bool bigEndian, bool keepLineBreaks = false);

    // Starts a text.
    void begin();
    // piece holds the next bytes of the text, of any length: a unit may be split between pieces. It
    // is replaced by the rewritten bytes that are final so far, which may be none.
    void feed(std::string& piece);
    // piece holds the last bytes of the text, if any; it is replaced by the rest of the result.
    void finish(std::string& piece);

    // Occurrences replaced so far, one entry per pair, list order.
    const std::vector<std::uint64_t>& counts() const { return m_counts; }
    // Whether the text's own line breaks were not all CR LF, or it lacked a final CR LF: known once
    // the text is finished.
    bool lineBreaksChanged() const;

private:
    class BreakStage16;

    std::vector<std::string> m_words; // pattern, replacement, pattern, ... as UTF-8
    bool m_bigEndian = false;
    bool m_keepLineBreaks = false;
    std::vector<std::unique_ptr<StreamStage>> m_chain; // the line breaks first, then the pairs
    BreakStage16* m_first = nullptr;
    std::vector<std::uint64_t> m_counts;
};

} // namespace morvella
