#include "run/ChangeCheck.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace morvella {

namespace {

// The bytes read back from the file at a time.
constexpr std::size_t readBackSize = std::size_t(64) << 10;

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

void ChangeCheck::begin(std::span<const WordPairView> pairs, int file) {
    m_pairs = pairs;
    m_file = file;
    m_bytesIn = 0;
    m_bytesOut = 0;
    m_compare = mayUndo(pairs);
    m_differs = false;
}

void ChangeCheck::input(std::string_view bytes) {
    m_bytesIn += bytes.size();
}

void ChangeCheck::output(std::string_view bytes, bool asRead) {
    const std::uint64_t at = m_bytesOut;
    m_bytesOut += bytes.size();
    if (m_compare && !m_differs && !asRead && !bytes.empty()) {
        m_differs = !sameAsFile(bytes, at);
    }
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
    return m_differs;
}

// Whether the file holds bytes at offset at. A file that cannot be read back counts as different:
// its new bytes are then written, which is never wrong.
bool ChangeCheck::sameAsFile(std::string_view bytes, std::uint64_t at) {
    if (m_file < 0) {
        return false;
    }
    if (m_readBack.size() < readBackSize) {
        m_readBack.resize(readBackSize);
    }
    for (std::size_t done = 0; done < bytes.size();) {
        const std::size_t want = std::min(bytes.size() - done, readBackSize);
        const ssize_t got = ::pread(m_file, m_readBack.data(), want, static_cast<off_t>(at + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0 ||
            std::memcmp(m_readBack.data(), bytes.data() + done, static_cast<std::size_t>(got)) != 0) {
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace morvella
