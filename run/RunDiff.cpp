#include "run/RunDiff.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace morvella {

namespace {

// How many of the first n bytes of a and b are alike before the first that differs.
std::size_t alikeLength(const char* a, const char* b, std::size_t n) {
    constexpr std::size_t block = 4096;
    std::size_t at = 0;
    while (at + block <= n && std::memcmp(a + at, b + at, block) == 0) {
        at += block;
    }
    while (at < n && a[at] == b[at]) {
        ++at;
    }
    return at;
}

// The LF bytes in text, eight bytes at a time.
std::uint64_t countLineFeeds(std::string_view text) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL, lows = 0x7F7F7F7F7F7F7F7FULL;
    std::uint64_t count = 0;
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        const std::uint64_t x = word ^ (ones * '\n');
        // The high bit of each byte of x that is 0, exactly.
        const std::uint64_t zero = ~(((x & lows) + lows) | x | lows);
        count += static_cast<std::uint64_t>(__builtin_popcountll(zero));
    }
    for (; at < text.size(); ++at) {
        count += text[at] == '\n' ? 1 : 0;
    }
    return count;
}

// The length of the part of text that belongs to the line under way: up to and with its LF.
std::size_t lineLength(std::string_view text) {
    const void* lf = std::memchr(text.data(), '\n', text.size());
    return lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) + 1 : text.size();
}

} // namespace

std::string_view RunDiff::Side::available() const {
    const std::string_view all = given.data() != nullptr ? given : std::string_view(pending);
    return all.substr(pos);
}

void RunDiff::Side::reset() {
    pending.clear();
    pos = 0;
    given = {};
    ended = false;
    line = DiffLine();
    lineStarted = false;
    lineDone = false;
    lastTwo[0] = lastTwo[1] = 0;
}

void RunDiff::begin(TextEncoding encoding, bool beforeToTextForm) {
    m_before.reset();
    m_after.reset();
    m_hunks.begin();
    m_differs = false;
    m_done = false;
    m_utf16 = encoding != TextEncoding::Bytes;
    m_textForm = beforeToTextForm;
    m_decodeBefore.begin(encoding == TextEncoding::Utf16BE);
    m_decodeAfter.begin(encoding == TextEncoding::Utf16BE);
    m_normaliser = LineBreakNormaliser();
}

void RunDiff::before(std::string_view bytes) {
    if (m_utf16) {
        m_decoded.clear();
        m_decodeBefore.feed(bytes, m_decoded);
        bytes = m_decoded;
    }
    beforeDecoded(bytes, false);
}

void RunDiff::beforeDecoded(std::string_view bytes, bool end) {
    // Bytes that are their own text form, as a CR LF text's are, are not copied.
    if (m_textForm) {
        const bool asTheyAre = m_normaliser.takeAsTheyAre(bytes.data(), bytes.size());
        if (!asTheyAre) {
            m_normalised.resize(LineBreakNormaliser::roomFor(bytes.data(), bytes.size()) + 2);
            m_normalised.resize(m_normaliser.feed(bytes.data(), bytes.size(), m_normalised.data()));
        } else if (end) {
            m_normalised.assign(bytes);
        }
        if (end) {
            char last[2];
            m_normalised.append(last, m_normaliser.finish(last));
        }
        if (!asTheyAre || end) {
            bytes = m_normalised;
        }
    }
    feed(m_before, bytes);
}

void RunDiff::after(std::string_view bytes) {
    if (m_utf16) {
        m_decoded.clear();
        m_decodeAfter.feed(bytes, m_decoded);
        bytes = m_decoded;
    }
    feed(m_after, bytes);
}

FileDiff RunDiff::finish() {
    if (m_utf16) {
        m_decoded.clear();
        m_decodeBefore.finish(m_decoded);
        const std::string rest = std::move(m_decoded);
        beforeDecoded(rest, true);
        m_decoded.clear();
        m_decodeAfter.finish(m_decoded);
        feed(m_after, m_decoded);
    } else if (m_textForm) {
        beforeDecoded({}, true);
    }
    m_before.ended = true;
    m_after.ended = true;
    advance();
    FileDiff diff = m_hunks.finish();
    m_before.reset();
    m_after.reset();
    return diff;
}

// Compares what it can at once from a piece given while nothing of its side is pending, and keeps
// only what the other text has not reached yet.
void RunDiff::feed(Side& side, std::string_view bytes) {
    if (bytes.empty()) {
        return;
    }
    if (side.pos == side.pending.size()) {
        side.pending.clear();
        side.pos = 0;
        side.given = bytes;
        advance();
        side.pending.assign(side.given.substr(side.pos));
        side.given = {};
        side.pos = 0;
        return;
    }
    side.pending.append(bytes);
    advance();
    if (side.pos >= side.pending.size() / 2) {
        side.pending.erase(0, side.pos);
        side.pos = 0;
    }
}

void RunDiff::advance() {
    while (!m_done) {
        const bool lineUnderWay = m_before.lineStarted || m_after.lineStarted;
        if (!lineUnderWay && skipAlike()) {
            continue;
        }
        if (!step()) {
            return;
        }
    }
}

// From the start of a line on both sides: the whole lines alike in what both texts have given, taken
// at once. The hunk builder sees those it wants one by one; the others are only counted.
bool RunDiff::skipAlike() {
    const std::string_view a = m_before.available(), b = m_after.available();
    const std::size_t alike = alikeLength(a.data(), b.data(), std::min(a.size(), b.size()));
    if (alike == 0) {
        return false;
    }
    const void* lastFeed = ::memrchr(a.data(), '\n', alike);
    if (lastFeed == nullptr) {
        return false;
    }
    const std::string_view region =
        a.substr(0, static_cast<std::size_t>(static_cast<const char*>(lastFeed) - a.data()) + 1);
    const std::uint64_t lines = countLineFeeds(region);
    const std::size_t wanted = m_hunks.wantedSame();
    std::size_t at = 0;
    std::uint64_t given = 0;
    // The lines that may end the hunk under way, one by one.
    for (; given < lines && given < wanted; ++given) {
        const std::size_t length = lineLength(region.substr(at));
        m_hunks.same(lineOf(region.substr(at, length)));
        at += length;
    }
    // The last `context` lines, one by one, as the lines alike a next hunk begins with; the lines
    // between only counted.
    const std::uint64_t last = std::min<std::uint64_t>(lines - given, m_limits.context);
    if (lines - given > last) {
        std::size_t from = region.size();
        for (std::uint64_t k = 0; k < last; ++k) {
            const void* lf = from <= 1 ? nullptr : ::memrchr(region.data(), '\n', from - 1);
            from = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - region.data()) + 1 : 0;
        }
        m_hunks.skipSame(lines - given - last);
        at = from;
    }
    while (at < region.size()) {
        const std::size_t length = lineLength(region.substr(at));
        m_hunks.same(lineOf(region.substr(at, length)));
        at += length;
    }
    m_before.pos += region.size();
    m_after.pos += region.size();
    return true;
}

// The line pair under way, as far as the bytes given take it; false where nothing moved.
bool RunDiff::step() {
    Side& a = m_before;
    Side& b = m_after;
    bool moved = false;
    if (!m_differs && !a.lineDone && !b.lineDone) {
        const std::string_view va = a.available(), vb = b.available();
        const std::size_t n = std::min(lineLength(va), lineLength(vb));
        if (n > 0) {
            m_differs = alikeLength(va.data(), vb.data(), n) != n;
            take(a, n);
            take(b, n);
            moved = true;
        }
    }
    for (Side* side : {&a, &b}) {
        if (!side->lineDone && side->ended && side->available().empty()) {
            side->lineDone = true;
            moved = true;
        }
    }
    // One line has ended where the other goes on: they differ.
    if (!m_differs && a.lineDone != b.lineDone) {
        const Side& open = a.lineDone ? b : a;
        m_differs = !open.available().empty();
    }
    if (m_differs) {
        for (Side* side : {&a, &b}) {
            if (!side->lineDone) {
                const std::size_t n = lineLength(side->available());
                if (n > 0) {
                    take(*side, n);
                    moved = true;
                }
                if (!side->lineDone && side->ended && side->available().empty()) {
                    side->lineDone = true;
                }
            }
        }
    }
    if (a.lineDone && b.lineDone) {
        pairDone();
        return true;
    }
    return moved;
}

// The next count bytes of the side's line; the line ends with an LF among them.
void RunDiff::take(Side& side, std::size_t count) {
    const std::string_view bytes = side.available().substr(0, count);
    side.lineStarted = true;
    side.line.length += count;
    // Two more than shown, so that a cut line's break can still be told from its text.
    const std::size_t room = m_limits.lineShown + 2;
    if (side.line.text.size() < room) {
        side.line.text.append(bytes.substr(0, room - side.line.text.size()));
    }
    side.lastTwo[0] = count >= 2 ? bytes[count - 2] : side.lastTwo[1];
    side.lastTwo[1] = bytes[count - 1];
    side.lineDone = bytes.back() == '\n';
    side.pos += count;
}

// The line's break goes, and its text is cut to what is shown.
void RunDiff::closeLine(Side& side) {
    DiffLine& line = side.line;
    line.broken = side.lineStarted && side.lastTwo[1] == '\n';
    if (line.broken) {
        line.length -= line.length >= 2 && side.lastTwo[0] == '\r' ? 2 : 1;
    }
    line.text.resize(static_cast<std::size_t>(std::min<std::uint64_t>(
        {line.length, static_cast<std::uint64_t>(line.text.size()), m_limits.lineShown})));
}

void RunDiff::pairDone() {
    if (!m_before.lineStarted && !m_after.lineStarted) {
        m_done = true; // both texts ended
        return;
    }
    closeLine(m_before);
    closeLine(m_after);
    if (!m_differs) {
        m_hunks.same(std::move(m_before.line));
    } else {
        std::optional<DiffLine> before, after;
        if (m_before.lineStarted) {
            before = std::move(m_before.line);
        }
        if (m_after.lineStarted) {
            after = std::move(m_after.line);
        }
        m_hunks.changed(std::move(before), std::move(after));
    }
    for (Side* side : {&m_before, &m_after}) {
        side->line = DiffLine();
        side->lineStarted = false;
        side->lineDone = false;
        side->lastTwo[0] = side->lastTwo[1] = 0;
    }
    m_differs = false;
}

// A whole line alike on both sides, its break included.
DiffLine RunDiff::lineOf(std::string_view bytes) const {
    DiffLine line;
    line.broken = !bytes.empty() && bytes.back() == '\n';
    if (line.broken) {
        bytes.remove_suffix(bytes.size() >= 2 && bytes[bytes.size() - 2] == '\r' ? 2 : 1);
    }
    line.length = bytes.size();
    line.text.assign(bytes.substr(0, m_limits.lineShown));
    return line;
}

} // namespace morvella
