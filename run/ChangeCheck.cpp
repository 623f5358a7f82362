#include "run/ChangeCheck.h"

#include <algorithm>
#include <cstring>

namespace morvella {

namespace {

// Fewer bytes compared than this stay at the front of the buffer: moving what follows them for so
// few would cost more than it saves.
constexpr std::size_t compactFrom = 4096;

// Tells from the pairs that replaced something whether the text surely differs from what it was
// before the first pair. Replacing at least once with different bytes always changes the text, but
// a later pair may undo it, and a line break pair may be undone by the split.
class ChangeTracker {
public:
    void note(const WordPairView& pair, std::uint64_t occurrences) {
        if (occurrences == 0 || pair.pattern == pair.replacement) {
            return;
        }
        ++m_changes;
        m_uncertain = m_uncertain || m_changes > 1 || holdsLineBreak(pair);
    }
    bool unchanged() const { return m_changes == 0; }
    bool surelyChanged() const { return m_changes > 0 && !m_uncertain; }

private:
    int m_changes = 0;
    bool m_uncertain = false;
};

// With one pair the counts alone tell whether the bytes changed; with more, a later pair may undo
// what an earlier one did, and only the bytes can tell.
bool mayUndo(std::span<const WordPairView> pairs) {
    bool result = pairs.size() > 1;
    for (const WordPairView& pair : pairs) {
        result = result || holdsLineBreak(pair);
    }
    return result;
}

} // namespace

void ChangeCheck::begin(std::span<const WordPairView> pairs, std::size_t lag) {
    m_pairs = pairs;
    m_bytesIn = 0;
    m_bytesOut = 0;
    m_compare = mayUndo(pairs);
    m_differs = false;
    m_ahead.clear();
    m_at = 0;
    if (m_compare) {
        m_ahead.reserve(lag);
    }
}

void ChangeCheck::input(std::string_view bytes) {
    m_bytesIn += bytes.size();
    take(bytes, true);
}

void ChangeCheck::output(std::string_view bytes, bool asRead) {
    m_bytesOut += bytes.size();
    take(bytes, false, asRead);
}

bool ChangeCheck::changed(const std::vector<std::uint64_t>& counts, bool lineBreaksChanged) const {
    if (lineBreaksChanged) {
        // The bytes read were not a text form and the result is one.
        return true;
    }
    ChangeTracker tracker;
    for (std::size_t j = 0; j < counts.size(); ++j) {
        tracker.note(m_pairs[j], counts[j]);
    }
    if (tracker.unchanged()) {
        return false;
    }
    if (m_bytesOut != m_bytesIn || tracker.surelyChanged()) {
        return true;
    }
    return m_differs || m_ahead.size() != m_at;
}

void ChangeCheck::take(std::string_view bytes, bool input, bool asRead) {
    if (!m_compare || m_differs || bytes.empty()) {
        return;
    }
    if (m_ahead.size() == m_at || m_aheadIsInput == input) {
        // The compared front is dropped once it is most of the buffer, before the buffer grows: a
        // text that streams through in pieces then keeps one piece and what the rewrite holds back,
        // not megabytes of memory touched for the first time.
        if (m_at >= compactFrom && 2 * m_at > m_ahead.size()) {
            m_ahead.erase(0, m_at);
            m_at = 0;
        }
        m_ahead.append(bytes);
        m_aheadIsInput = input;
        return;
    }
    const std::size_t n = std::min(bytes.size(), m_ahead.size() - m_at);
    if (!asRead && std::memcmp(bytes.data(), m_ahead.data() + m_at, n) != 0) {
        m_differs = true;
        m_ahead.clear();
        m_at = 0;
        return;
    }
    m_at += n;
    if (m_at == m_ahead.size()) {
        m_ahead.clear();
        m_at = 0;
        if (n < bytes.size()) {
            // Appended to the emptied buffer rather than assigned: GCC 12 takes an assign from a
            // view for a copy that may overlap itself (-Wrestrict), though bytes never lies in it.
            m_ahead.append(bytes.data() + n, bytes.size() - n);
            m_aheadIsInput = input;
        }
    }
}

} // namespace morvella
