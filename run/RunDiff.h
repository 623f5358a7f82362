#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "run/FileDiff.h"
#include "run/HunkBuilder.h"
#include "text/LineBreaks.h"
#include "text/Utf16Decoder.h"
#include "text/Utf16Text.h"

namespace morvella {

// The diff of one file's text before a run and after it, made as both stream by. A run never adds
// or removes a line (pairs hold no line breaks, and both texts have the same ones), so line i before
// pairs with line i after and nothing is searched: lines are compared as their bytes come, and only
// the bytes one text is ahead of the other, the hunk under way and the hunks made are held. Where a
// word did hold a line break the diff stays right, only longer. Lines end at LF; a lone CR is part of
// its line. Both texts may come in pieces cut anywhere, in any order between the two.
class RunDiff {
public:
    explicit RunDiff(const DiffLimits& limits = {}) : m_limits(limits), m_hunks(m_limits) {}
    RunDiff(const RunDiff&) = delete;
    RunDiff& operator=(const RunDiff&) = delete;

    // Starts a file whose texts are in this encoding (the bytes after a UTF-16 mark are decoded to
    // UTF-8); with beforeToTextForm, the text before has its line breaks brought to CR LF first, as
    // the run's rewriters of UTF-16 do.
    void begin(TextEncoding encoding = TextEncoding::Bytes, bool beforeToTextForm = false);
    void before(std::string_view bytes);
    void after(std::string_view bytes);
    // Both texts have ended: the diff, and the RunDiff is empty again.
    FileDiff finish();

private:
    struct Side {
        std::string pending; // bytes not yet compared, from pos on
        std::size_t pos = 0;
        std::string_view given; // while it is compared, a piece given that nothing is pending before
        bool ended = false;
        DiffLine line;            // the line under way, as far as it came
        bool lineStarted = false; // a byte of it came
        bool lineDone = false;
        char lastTwo[2] = {0, 0};

        std::string_view available() const;
        void reset();
    };

    void beforeDecoded(std::string_view bytes, bool end);
    void feed(Side& side, std::string_view bytes);
    void advance();
    bool skipAlike();
    bool step();
    void take(Side& side, std::size_t count);
    void closeLine(Side& side);
    void pairDone();
    DiffLine lineOf(std::string_view bytes) const;

    DiffLimits m_limits;
    HunkBuilder m_hunks;
    Side m_before;
    Side m_after;
    bool m_differs = false; // the line pair under way differs
    bool m_done = false;    // both texts ended and every line was paired
    bool m_utf16 = false;
    bool m_textForm = false;
    Utf16Decoder m_decodeBefore;
    Utf16Decoder m_decodeAfter;
    LineBreakNormaliser m_normaliser;
    std::string m_decoded;
    std::string m_normalised;
};

} // namespace morvella
