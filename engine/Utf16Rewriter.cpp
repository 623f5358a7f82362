#include "engine/Utf16Rewriter.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "engine/StreamStage.h"
#include "text/LineBreaks.h"
#include "text/UnitSearcher.h"
#include "text/Utf16Text.h"

namespace morvella {

namespace {

constexpr std::size_t npos = std::string_view::npos;

} // namespace

// Brings every line break to the units CR LF: the units CR LF, a lone CR and a lone LF alike, and
// adds CR LF after a last line that has none unless the text ends in an odd byte. Units that merely
// hold a 0D or 0A byte are left alone. Holds back a CR until the next unit tells whether LF follows,
// and an odd byte until the rest of its unit comes. With keep set it only holds the odd byte back,
// so that the pairs after it still get whole units, and leaves the line breaks as they are.
class Utf16Rewriter::BreakStage16 final : public StreamStage {
public:
    BreakStage16(bool bigEndian, bool keep) : m_low(bigEndian ? 1 : 0), m_keep(keep) {}

    // Whether any line break was not CR LF already, or a final CR LF was added.
    bool changed() const { return m_changed; }

    void reset() override {
        m_hasOdd = false;
        m_pendingCr = false;
        m_lastBreak = false;
        m_anyUnit = false;
        m_changed = false;
    }

    void push(std::string& buf) override {
        if (m_keep) {
            alignUnits(buf);
            return;
        }
        // Each unit becomes at most two, and the CR held back one more.
        m_out.resize(2 * buf.size() + 8);
        char* out = m_out.data();
        std::size_t at = 0;
        if (m_hasOdd && !buf.empty()) {
            const char unit[2] = {m_odd, buf[0]};
            out = take(unit, out);
            m_hasOdd = false;
            at = 1;
        }
        for (; at + 2 <= buf.size(); at += 2) {
            out = take(buf.data() + at, out);
        }
        if (at < buf.size()) {
            m_odd = buf[at];
            m_hasOdd = true;
        }
        m_out.resize(static_cast<std::size_t>(out - m_out.data()));
        buf.swap(m_out);
    }

    void finish(std::string& buf) override {
        push(buf);
        if (m_keep) {
            if (m_hasOdd) {
                buf.push_back(m_odd);
                m_hasOdd = false;
            }
            return;
        }
        char end[8];
        char* out = end;
        if (m_pendingCr) {
            // A CR last of all is a lone one.
            out = putCrLf(out);
            m_pendingCr = false;
            m_changed = true;
        }
        if (m_hasOdd) {
            // The odd byte ends the last line: a CR LF after it would stand at odd offsets.
            *out++ = m_odd;
            m_hasOdd = false;
        } else if (m_anyUnit && !m_lastBreak) {
            out = putCrLf(out);
            m_changed = true;
        }
        buf.append(end, static_cast<std::size_t>(out - end));
    }

private:
    // buf, after the odd byte held back, as whole units: a trailing odd byte is held back in turn.
    void alignUnits(std::string& buf) {
        if (buf.empty()) {
            return;
        }
        const bool hadOdd = m_hasOdd;
        if (hadOdd) {
            buf.insert(buf.begin(), m_odd);
            m_hasOdd = false;
        }
        if (buf.size() % 2 != 0) {
            m_odd = buf.back();
            m_hasOdd = true;
            buf.pop_back();
        }
    }

    // One unit in, its text form out.
    char* take(const char* unit, char* out) {
        const char low = unit[m_low];
        const bool isBreak = unit[1 - m_low] == '\0' && (low == '\r' || low == '\n');
        if (m_pendingCr) {
            m_pendingCr = false;
            out = putCrLf(out);
            if (isBreak && low == '\n') {
                return out;
            }
            m_changed = true;
        }
        m_anyUnit = true;
        m_lastBreak = isBreak;
        if (!isBreak) {
            out[0] = unit[0];
            out[1] = unit[1];
            return out + 2;
        }
        if (low == '\r') {
            m_pendingCr = true;
            return out;
        }
        m_changed = true;
        return putCrLf(out);
    }

    char* putCrLf(char* out) const {
        out[m_low] = '\r';
        out[1 - m_low] = '\0';
        out[2 + m_low] = '\n';
        out[3 - m_low] = '\0';
        return out + 4;
    }

    std::size_t m_low; // the offset of a unit's low byte
    bool m_keep;       // only whole units, the line breaks as they are
    bool m_hasOdd = false;
    char m_odd = 0;
    bool m_pendingCr = false; // a CR has come and not yet gone out
    bool m_lastBreak = false; // the last unit was CR or LF
    bool m_anyUnit = false;
    bool m_changed = false;
    std::string m_out;
};

namespace {

// One pair, its words as units. Holds back the whole units at the end that may begin its pattern:
// at most the pattern's length less one unit, and only those after the last occurrence replaced.
// Pieces come and go as whole units, as the first stage holds an odd byte back until the text ends,
// so that even offsets in each piece are even offsets in the text.
class PairStage16 final : public StreamStage {
public:
    PairStage16(std::string pattern, std::string replacement, std::vector<std::uint64_t>& counts,
                std::size_t index)
        : m_pattern(std::move(pattern)), m_replacement(std::move(replacement)), m_counts(counts),
          m_index(index) {}

    void reset() override { m_tail.clear(); }
    void push(std::string& buf) override { apply(buf, false); }
    void finish(std::string& buf) override { apply(buf, true); }

private:
    void apply(std::string& buf, bool last) {
        if (!m_tail.empty()) {
            m_work.assign(m_tail);
            m_work.append(buf);
            buf.swap(m_work);
            m_tail.clear();
        }
        // Only the last piece may end in an odd byte, which never matches.
        const std::size_t units = buf.size() & ~std::size_t{1};
        const std::string_view text(buf.data(), units);
        const std::size_t m = m_pattern.size();
        std::size_t current = 0;
        std::size_t at = find16(text, m_pattern, 0);
        if (at != npos) {
            m_work.clear();
            do {
                m_work.append(text.substr(current, at - current));
                m_work.append(m_replacement);
                ++m_counts[m_index];
                current = at + m;
                at = find16(text, m_pattern, current);
            } while (at != npos);
            m_work.append(buf, current);
            buf.swap(m_work);
        }
        if (last) {
            return;
        }
        // The units after the last occurrence are as they came, at the end of buf too.
        std::size_t hold = std::min(units - current, m - 2);
        const char* end = buf.data() + buf.size();
        while (hold > 0 && std::memcmp(end - hold, m_pattern.data(), hold) != 0) {
            hold -= 2;
        }
        if (hold > 0) {
            m_tail.assign(end - hold, hold);
            buf.resize(buf.size() - hold);
        }
    }

    std::string m_pattern;
    std::string m_replacement;
    std::vector<std::uint64_t>& m_counts;
    std::size_t m_index;
    std::string m_tail;
    std::string m_work;
};

} // namespace

Utf16Rewriter::Utf16Rewriter() {
    setPairs({}, false);
}

Utf16Rewriter::~Utf16Rewriter() = default;

void Utf16Rewriter::setPairs(std::span<const WordPairView> pairs, bool bigEndian, bool keepLineBreaks) {
    if (!m_chain.empty() && bigEndian == m_bigEndian && keepLineBreaks == m_keepLineBreaks &&
        2 * pairs.size() == m_words.size()) {
        bool same = true;
        for (std::size_t j = 0; j < pairs.size() && same; ++j) {
            same = pairs[j].pattern == m_words[2 * j] && pairs[j].replacement == m_words[2 * j + 1];
        }
        if (same) {
            return;
        }
    }
    m_words.clear();
    m_chain.clear();
    m_bigEndian = bigEndian;
    m_keepLineBreaks = keepLineBreaks;
    auto first = std::make_unique<BreakStage16>(bigEndian, keepLineBreaks);
    m_first = first.get();
    m_chain.push_back(std::move(first));
    for (std::size_t j = 0; j < pairs.size(); ++j) {
        const WordPairView& pair = pairs[j];
        m_words.emplace_back(pair.pattern);
        m_words.emplace_back(pair.replacement);
        std::optional<std::string> pattern = encodeUtf16(pair.pattern, bigEndian);
        std::optional<std::string> replacement = encodeUtf16(pair.replacement, bigEndian);
        if (!pattern || pattern->empty() || !replacement) {
            continue;
        }
        m_chain.push_back(
            std::make_unique<PairStage16>(std::move(*pattern), std::move(*replacement), m_counts, j));
        // The text was a text form before this pair, so where it replaces nothing this changes
        // nothing.
        if (holdsLineBreak(pair) && !keepLineBreaks) {
            m_chain.push_back(std::make_unique<BreakStage16>(bigEndian, false));
        }
    }
    m_counts.assign(pairs.size(), 0);
}

void Utf16Rewriter::begin() {
    m_counts.assign(m_words.size() / 2, 0);
    for (const auto& stage : m_chain) {
        stage->reset();
    }
}

void Utf16Rewriter::feed(std::string& piece) {
    for (const auto& stage : m_chain) {
        if (piece.empty()) {
            return;
        }
        stage->push(piece);
    }
}

void Utf16Rewriter::finish(std::string& piece) {
    for (const auto& stage : m_chain) {
        stage->finish(piece);
    }
}

bool Utf16Rewriter::lineBreaksChanged() const {
    return m_first->changed();
}

} // namespace morvella
