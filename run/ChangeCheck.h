#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/PairScanner.h"

namespace morvella {

// Tells whether the bytes a rewrite gives out differ from the bytes it took in, from the one pass
// that streams them, so that a file whose bytes would not change is not written and the host is
// told the truth. The counts of the pairs answer most texts; the bytes themselves are compared only
// where a later pair may undo what an earlier one did, and only once they are no longer given out
// as they were read: against the file's own bytes, read back at the same place.
class ChangeCheck {
public:
    // Starts a text the pairs rewrite; they must outlive it. No pairs: nothing to compare. file: a
    // descriptor open on the bytes taken in, or -1 (then bytes that need comparing count as
    // different). Where the line breaks were brought to CR LF, the text form differs from those
    // bytes; the result then differs anyway.
    void begin(std::span<const WordPairView> pairs, int file);
    // The text form taken in (line breaks as CR LF), and the bytes given out for it; asRead: every
    // byte given out so far, these too, is the byte taken in at its place, so they need no comparing.
    void input(std::string_view bytes);
    void output(std::string_view bytes, bool asRead = false);
    // Once both sides have ended: whether the bytes given out differ from those read, given the
    // occurrences each pair replaced and whether the text form differs from the bytes read.
    bool changed(const std::vector<std::uint64_t>& counts, bool lineBreaksChanged) const;

private:
    bool sameAsFile(std::string_view bytes, std::uint64_t at);

    std::span<const WordPairView> m_pairs;
    int m_file = -1;
    std::uint64_t m_bytesIn = 0;
    std::uint64_t m_bytesOut = 0;
    bool m_compare = false;
    bool m_differs = false;
    std::string m_readBack; // a part of the file read back, kept from text to text
};

} // namespace morvella
