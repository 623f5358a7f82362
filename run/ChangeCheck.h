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
// where a later pair may undo what an earlier one did, keeping just what one side has given beyond
// the other.
class ChangeCheck {
public:
    // Starts a text the pairs rewrite; they must outlive it. No pairs: nothing to compare. lag: how
    // far the bytes given out may fall behind those taken in, which the check then holds; room for
    // that much is set aside at once, so that the buffer does not grow in steps, each touching memory
    // afresh and copying what it held.
    void begin(std::span<const WordPairView> pairs, std::size_t lag = 0);
    // The text form taken in (line breaks as CR LF), and the bytes given out for it; asRead: every
    // byte given out so far, these too, is the byte taken in at its place, so they need no comparing.
    void input(std::string_view bytes);
    void output(std::string_view bytes, bool asRead = false);
    // Once both sides have ended: whether the bytes given out differ from those read, given the
    // occurrences each pair replaced and whether the text form differs from the bytes read.
    bool changed(const std::vector<std::uint64_t>& counts, bool lineBreaksChanged) const;

private:
    void take(std::string_view bytes, bool input, bool asRead = false);

    std::span<const WordPairView> m_pairs;
    std::uint64_t m_bytesIn = 0;
    std::uint64_t m_bytesOut = 0;
    bool m_compare = false;
    bool m_differs = false;
    bool m_aheadIsInput = true;
    std::string m_ahead; // what one side gave beyond the other, from m_at on
    std::size_t m_at = 0;
};

} // namespace morvella
