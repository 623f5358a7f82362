#include "run/ReplaceRun.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <span>
#include <string_view>
#include <unistd.h>

#include "run/PairScanner.h"
#include "text/Backup.h"
#include "text/FileCloser.h"
#include "text/LineBreaks.h"
#include "text/SafeSave.h"
#include "text/TextFileReader.h"
#include "text/Utf16Text.h"

namespace morvella {

namespace {

bool holdsLineBreak(std::string_view word) {
    return word.find_first_of("\r\n") != std::string_view::npos;
}

bool holdsLineBreak(const WordPairView& pair) {
    return holdsLineBreak(pair.pattern) || holdsLineBreak(pair.replacement);
}

// Whether the file at path holds exactly bytes; any failure counts as a difference.
bool fileHolds(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    FileCloser closer(fd);
    char buffer[65536];
    std::size_t offset = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return got == 0 && offset == bytes.size();
        }
        const auto length = static_cast<std::size_t>(got);
        if (length > bytes.size() - offset || std::memcmp(buffer, bytes.data() + offset, length) != 0) {
            return false;
        }
        offset += length;
    }
}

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

// The word list as the run applies it to 8-bit text, prepared once and kept while the list's words
// stay the same. A stretch of pairs without CR and LF cannot touch a line break, so it is applied
// in one scan; a pair with CR or LF is applied on its own and the line breaks are brought back to
// CR LF after it, which keeps the bytes exactly those of splitting and joining after every pair.
class ListApplier {
public:
    // Applies pairs to text, a text form, in order; counts gets one entry per pair.
    void apply(std::span<const WordPairView> pairs, std::string& text, std::vector<std::uint64_t>& counts) {
        if (!prepared(pairs)) {
            prepare(pairs);
        }
        counts.assign(pairs.size(), 0);
        for (Stretch& stretch : m_stretches) {
            if (stretch.scanner) {
                applyPairs(*stretch.scanner, text, m_stretchCounts);
                std::copy(m_stretchCounts.begin(), m_stretchCounts.end(), counts.begin() + stretch.first);
                continue;
            }
            for (std::size_t j = stretch.first; j < stretch.first + stretch.words.size(); ++j) {
                const WordPairView& pair = stretch.words[j - stretch.first];
                counts[j] = replaceAllInPlace(text, pair.pattern, pair.replacement);
                if (counts[j] != 0 && holdsLineBreak(pair)) {
                    normaliseLineBreaksInPlace(text);
                }
            }
        }
    }

private:
    struct Stretch {
        std::size_t first = 0;
        std::optional<PairScanner> scanner;
        // Without a scanner: the pairs, applied one by one, and the words they point into.
        std::vector<WordPairView> words;
        std::vector<std::string> storage;
    };

    bool prepared(std::span<const WordPairView> pairs) const {
        if (pairs.size() != m_pairCount) {
            return false;
        }
        for (const Stretch& stretch : m_stretches) {
            if (stretch.scanner) {
                if (!stretch.scanner->sameWords(pairs.subspan(stretch.first, stretch.scanner->pairCount()))) {
                    return false;
                }
                continue;
            }
            for (std::size_t k = 0; k < stretch.words.size(); ++k) {
                const WordPairView& pair = pairs[stretch.first + k];
                if (pair.pattern != stretch.words[k].pattern ||
                    pair.replacement != stretch.words[k].replacement) {
                    return false;
                }
            }
        }
        return true;
    }

    void prepare(std::span<const WordPairView> pairs) {
        m_stretches.clear();
        m_pairCount = 0;
        std::size_t j = 0;
        while (j < pairs.size()) {
            Stretch stretch;
            stretch.first = j;
            std::size_t end = j + 1;
            if (!holdsLineBreak(pairs[j])) {
                while (end < pairs.size() && !holdsLineBreak(pairs[end])) {
                    ++end;
                }
            }
            // A pair alone is searched for directly, which costs less than preparing a scanner.
            if (end - j > 1) {
                stretch.scanner.emplace(pairs.subspan(j, end - j));
            }
            if (!stretch.scanner) {
                for (std::size_t k = j; k < end; ++k) {
                    stretch.storage.emplace_back(pairs[k].pattern);
                    stretch.storage.emplace_back(pairs[k].replacement);
                }
                for (std::size_t k = 0; k < end - j; ++k) {
                    stretch.words.push_back({stretch.storage[2 * k], stretch.storage[2 * k + 1]});
                }
            }
            m_stretches.push_back(std::move(stretch));
            j = end;
        }
        m_pairCount = pairs.size();
    }

    std::vector<Stretch> m_stretches;
    std::size_t m_pairCount = 0;
    std::vector<std::uint64_t> m_stretchCounts;
};

// The four bytes a UTF-32 little-endian text begins with; they begin a UTF-16 mark too.
bool beginsAsUtf32(std::string_view bytes) {
    return bytes.size() >= 4 && bytes.substr(0, 4) == std::string_view("\xFF\xFE\0\0", 4);
}

RunSummary runFiles(RunHost& host, const RunOptions& options) {
    RunSummary summary;
    // One buffer holds each file's text in turn and the prepared word list serves every file while
    // its words stay the same: nothing large is allocated again per file or per pair.
    std::string text;
    TextFileReader reader;
    ListApplier applier;
    std::vector<WordPairView> pairs;
    std::vector<std::uint64_t> counts;
    std::string before; // the text before the pairs, kept only when the host is to see it

    const std::size_t n = host.fileCount();
    host.runStarted(n);
    for (std::size_t i = 0; i < n; ++i) {
        FileOutcome outcome;
        outcome.index = i;
        outcome.path = host.filePath(i);
        const std::string& path = outcome.path;

        // The files were regular when they were gathered; one that has become a pipe or a device since
        // is not read, which could wait or go on for ever.
        const TextRead read = reader.read(path, text, {.keepUtf16 = true, .regularOnly = true});
        host.fileStarted(i, path);
        host.pump();

        const WordList& words = host.wordList();
        const int m = words.size();
        pairs.clear();
        for (int j = 0; j < m; ++j) {
            const WordPair& pair = words.at(j);
            pairs.push_back({pair.findWord, pair.replacement});
        }
        before.clear();
        if (!read.utf16) {
            outcome.lineBreaksChanged = read.lineBreaksChanged;
            if (options.showTexts) {
                before = text;
            }
            applier.apply(pairs, text, counts);
        } else if (beginsAsUtf32(text)) {
            // Taken as UTF-16, a UTF-32 text would have its line breaks cut in half; taken as bytes,
            // it would get 8-bit ones. Either corrupts it, so its bytes stay as they are.
            counts.assign(pairs.size(), 0);
            if (options.showTexts) {
                before = text;
            }
        } else {
            Utf16Text text16(std::move(text));
            outcome.lineBreaksChanged = text16.bytes().size() != read.bytesRead;
            if (options.showTexts) {
                before = text16.bytes();
            }
            counts.clear();
            for (const WordPairView& pair : pairs) {
                counts.push_back(text16.replaceAll(pair.pattern, pair.replacement));
            }
            text = text16.takeBytes();
        }

        ChangeTracker tracker;
        outcome.occurrencesPerPair = counts;
        for (int j = 0; j < m; ++j) {
            const auto k = static_cast<std::size_t>(j);
            outcome.occurrences += counts[k];
            tracker.note(pairs[k], counts[k]);
            host.pairApplied(i, j, m);
        }

        if (outcome.lineBreaksChanged) {
            // The bytes read were not a text form and the result is one.
            outcome.changed = true;
        } else if (tracker.unchanged()) {
            outcome.changed = false;
        } else if (text.size() != read.bytesRead || tracker.surelyChanged()) {
            outcome.changed = true;
        } else {
            // The file still holds the bytes read.
            outcome.changed = !fileHolds(path, text);
        }

        if (options.showTexts) {
            host.fileRewritten(outcome, before, text);
        }
        if (!options.dryRun) {
            // A backup that cannot be made stops the run before the file is touched.
            if (outcome.changed && !options.backupSuffix.empty()) {
                saveBackup(path, options.backupSuffix);
            }
            // Whatever another program did to the file since it was read stays as it is.
            saveBytes(path, text, {.expected = &read.stamp, .sync = options.sync});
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

RunSummary runReplacement(RunHost& host, const RunOptions& options) {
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
