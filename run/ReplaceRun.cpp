#include "run/ReplaceRun.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "text/LineList.h"
#include "text/TextOps.h"

namespace morvella {

namespace {

bool holdsLineBreak(std::string_view word) {
    return word.find_first_of("\r\n") != std::string_view::npos;
}

bool occursIn(std::string_view text, std::string_view pattern) {
    return !pattern.empty() && memmem(text.data(), text.size(), pattern.data(), pattern.size()) != nullptr;
}

// The number of bytes a load of path is about to read; unknown for anything but a regular file.
std::optional<std::uint64_t> regularFileSize(const std::string& path) {
    struct stat info {};
    if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(info.st_size);
}

// Whether the file at path holds exactly bytes; any failure counts as a difference.
bool fileHolds(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    char buffer[65536];
    std::size_t offset = 0;
    bool same = true;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            same = got == 0 && offset == bytes.size();
            break;
        }
        const auto length = static_cast<std::size_t>(got);
        if (length > bytes.size() - offset || std::memcmp(buffer, bytes.data() + offset, length) != 0) {
            same = false;
            break;
        }
        offset += length;
    }
    ::close(fd);
    return same;
}

// Applies the pairs to one file's text form. The text stays a text form throughout: a pair whose
// words hold no CR and no LF cannot touch a line break, so only the others are split and joined
// again, which keeps the bytes exactly those of splitting and joining after every pair.
class PairApplier {
public:
    PairApplier(LineList& lines, std::string& text) : m_lines(lines), m_text(text) {}

    std::uint64_t apply(const TWordReplaceInfo& pair) {
        const std::string_view pattern = pair.BaseWord;
        const std::string_view replacement = pair.ReplacementWord;
        // Most pairs of a long list do not occur in a given file: finding that out needs no copy.
        if (!occursIn(m_text, pattern)) {
            return 0;
        }
        std::uint64_t occurrences = 0;
        m_text = ReplaceAll(m_text, pattern, replacement, occurrences);
        const bool breaks = holdsLineBreak(pattern) || holdsLineBreak(replacement);
        if (breaks) {
            m_lines.SetText(std::move(m_text));
            m_text = m_lines.TakeText();
        }
        if (pattern != replacement) {
            // Replacing at least once with different bytes of the same length or a new length always
            // changes the text; a line break pair may be undone by the split, so it only may change it.
            ++m_changes;
            m_uncertain = m_uncertain || breaks || m_changes > 1;
        }
        return occurrences;
    }

    bool unchanged() const { return m_changes == 0; }
    // True when the text surely differs from what it was before the first pair.
    bool surelyChanged(std::size_t originalSize) const {
        return m_text.size() != originalSize || (m_changes > 0 && !m_uncertain);
    }

private:
    LineList& m_lines;
    std::string& m_text;
    int m_changes = 0;
    bool m_uncertain = false;
};

RunSummary runFiles(RunHost& host, const RunOptions& options) {
    RunSummary summary;
    LineList lines;
    const std::size_t n = host.fileCount();
    host.runStarted(n);
    for (std::size_t i = 0; i < n; ++i) {
        FileOutcome outcome;
        outcome.index = i;
        outcome.path = host.filePath(i);
        const std::string& path = outcome.path;

        const std::optional<std::uint64_t> sizeRead = regularFileSize(path);
        lines.Load(path);
        host.fileStarted(i, path);
        host.pump();
        {
            std::string text = lines.TakeText();
            // Splitting only ever lengthens a text that was not a text form already.
            outcome.lineBreaksChanged = !sizeRead || text.size() != *sizeRead;
            const std::size_t loadedSize = text.size();

            PairApplier applier(lines, text);
            const int m = host.wordList().Count();
            outcome.occurrencesPerPair.reserve(static_cast<std::size_t>(m > 0 ? m : 0));
            for (int j = 0; j < m; ++j) {
                const std::uint64_t occurrences = applier.apply(host.wordList().Item(j));
                outcome.occurrencesPerPair.push_back(occurrences);
                outcome.occurrences += occurrences;
                host.pairApplied(i, j, m);
            }

            if (outcome.lineBreaksChanged) {
                // The result is a text form and the bytes read were not.
                outcome.changed = true;
            } else if (applier.unchanged()) {
                outcome.changed = false;
            } else if (applier.surelyChanged(loadedSize)) {
                outcome.changed = true;
            } else {
                // The file still holds the bytes read, which were the loaded text form.
                outcome.changed = !fileHolds(path, text);
            }

            if (!options.dryRun) {
                lines.SetText(std::move(text));
                lines.Save(path);
            }
            // Nothing of this file is kept while the next one is read.
            [[maybe_unused]] const std::string released = lines.TakeText();
        }
        ++summary.filesDone;
        summary.occurrences += outcome.occurrences;
        host.fileSaved(outcome);
        host.pump();
        host.fileFinished(i);
        if (host.stopRequested()) {
            summary.stopped = true;
            break;
        }
    }
    host.runCompleted(summary);
    return summary;
}

} // namespace

RunSummary ReplaceRun(RunHost& host, const RunOptions& options) {
    RunSummary summary;
    try {
        summary = runFiles(host, options);
    } catch (...) {
        // The failure is what the caller must see, not a second one from the clean-up.
        try {
            host.runEnded();
        } catch (...) {
        }
        throw;
    }
    host.runEnded();
    return summary;
}

} // namespace morvella
