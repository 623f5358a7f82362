#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace morvella {

// Brings the line breaks of a text to its text form piece by piece, as the text is read: every
// CR LF, lone CR and lone LF becomes CR LF, and CR LF follows a last line that has none.
class LineBreakNormaliser {
public:
    // Writes the text form of the next n bytes to out, which needs room for 2 * n + 64 bytes, or
    // for roomFor(in, n) (bytes past those written may be overwritten too); returns the number of
    // bytes written.
    std::size_t feed(const char* in, std::size_t n, char* out);
    // The room feed needs for these bytes: each CR and LF may gain a byte.
    static std::size_t roomFor(const char* in, std::size_t n);
    // Writes what the end of the text adds, at most 2 bytes; returns the number written.
    std::size_t finish(char* out);
    // Whether the next n bytes are their own text form, as nearly all of a text with CR LF
    // already is: then they are taken as fed, after one read-only look at them, and true is
    // returned; otherwise nothing is taken.
    bool takeAsTheyAre(const char* in, std::size_t n);
    // Brings text, the next bytes (the last ones where end is set), to their text form where they
    // lie: bytes that are their own text form are only looked at, others are written to spare,
    // which then takes text's place. Nothing is copied for a text with CR LF already. The first
    // `from` bytes of text are not fed: they stay at its start as they are.
    void feedInPlace(std::string& text, std::string& spare, bool end, std::size_t from = 0);
    // Whether the text form differs from the bytes fed; final once finish has run.
    bool changed() const { return m_changed; }

private:
    bool m_afterCr = false; // the last byte fed was a CR, written as CR LF: an LF next belongs to it
    bool m_changed = false;
    bool m_endsInBreak = true; // nothing fed yet, or the last byte fed was CR or LF
};

// Whether a word holds CR or LF, and so may change the line breaks of a text it is put into.
inline bool holdsLineBreak(std::string_view word) {
    return word.find_first_of("\r\n") != std::string_view::npos;
}

// Replaces text by its text form where it lies (growing its buffer only when it must); returns
// whether any byte changed.
bool normaliseLineBreaksInPlace(std::string& text);

} // namespace morvella
