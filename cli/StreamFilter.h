#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/PairScanner.h"

namespace morvella {

// The filter mode of morvella-batch: the text of one descriptor, rewritten as a file's bytes are,
// onto another, a piece at a time. Nothing is written when the start of the text is not plain text.
class StreamFilter {
public:
    enum class Outcome { Done, NotPlainText, ReadFailed, WriteFailed, Stopped };

    StreamFilter(int in, int out);

    // Runs the pairs over the whole input.
    Outcome run(const std::vector<WordPairView>& pairs);

    // Why the input was refused or could not be read or written, once run has said so.
    const std::string& reason() const { return m_reason; }
    // Occurrences replaced, all pairs together.
    std::uint64_t occurrences() const { return m_occurrences; }

private:
    // Fills m_raw from offset have; false on a read error. got: the bytes now held.
    bool readInto(std::size_t have, std::size_t want, std::size_t& got);
    bool write(std::string_view bytes);
    template <typename Rewriter> Outcome passOn(Rewriter& rewriter, bool end);
    Outcome streamBytes(const std::vector<WordPairView>& pairs, std::size_t have);
    Outcome streamUnits(const std::vector<WordPairView>& pairs, std::size_t have, bool bigEndian);
    Outcome copyAsIs(std::size_t have);

    int m_in;
    int m_out;
    std::unique_ptr<char[]> m_raw;
    std::string m_text;
    std::string m_reason;
    std::uint64_t m_occurrences = 0;
};

} // namespace morvella
