#include "run/ReplaceRun.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "run/PairScanner.h"
#include "run/StreamRewrite.h"
#include "text/Backup.h"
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

// Compares the bytes a rewrite gives out with the bytes it took in while both stream by, keeping
// only what one side has given beyond the other.
class SameBytesCheck {
public:
    void reset(bool enabled) {
        m_enabled = enabled;
        m_differs = false;
        m_ahead.clear();
        m_at = 0;
    }
    void input(std::string_view bytes) { take(bytes, true); }
    void output(std::string_view bytes) { take(bytes, false); }
    // Once both sides have ended: whether they were the same bytes. Only when enabled.
    bool same() const { return !m_differs && m_ahead.size() == m_at; }

private:
    void take(std::string_view bytes, bool input) {
        if (!m_enabled || m_differs || bytes.empty()) {
            return;
        }
        if (m_ahead.size() == m_at || m_aheadIsInput == input) {
            if (m_at > (std::size_t(1) << 20) && 2 * m_at > m_ahead.size()) {
                m_ahead.erase(0, m_at);
                m_at = 0;
            }
            m_ahead.append(bytes);
            m_aheadIsInput = input;
            return;
        }
        const std::size_t n = std::min(bytes.size(), m_ahead.size() - m_at);
        if (std::memcmp(bytes.data(), m_ahead.data() + m_at, n) != 0) {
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
                m_ahead.assign(bytes.substr(n));
                m_aheadIsInput = input;
            }
        }
    }

    bool m_enabled = false;
    bool m_differs = false;
    bool m_aheadIsInput = true;
    std::string m_ahead;
    std::size_t m_at = 0;
};

// The four bytes a UTF-32 little-endian text begins with; they begin a UTF-16 mark too.
bool beginsAsUtf32(std::string_view bytes) {
    return bytes.size() >= 4 && bytes.substr(0, 4) == std::string_view("\xFF\xFE\0\0", 4);
}

// The bytes read from a file at a time.
constexpr std::size_t pieceSize = std::size_t(256) << 10;

// Rewrites one file after another, each streamed from its bytes to its new file a piece at a time.
// The word list stays prepared and the buffers stay allocated from file to file.
class FileLoop {
public:
    FileLoop(RunHost& host, const RunOptions& options)
        : m_host(host), m_options(options), m_raw(std::make_unique_for_overwrite<char[]>(pieceSize)) {}

    RunSummary run();

private:
    void rewriteFile(FileOutcome& outcome);
    std::size_t readSome(ReadStream& source, std::size_t have);
    void streamBytes(FileOutcome& outcome, ReadStream& source, std::size_t have);
    void rewriteWhole(FileOutcome& outcome, ReadStream& source, std::size_t have);
    void openSave(const std::string& path, const ReadStream& source);
    void toTextForm(LineBreakNormaliser& normaliser, std::size_t have, bool end);
    void emit(std::string_view bytes);
    void flush();
    void takePairs();

    RunHost& m_host;
    const RunOptions& m_options;
    std::unique_ptr<char[]> m_raw;
    std::string m_text;
    TextRewriter m_rewriter;
    std::vector<WordPairView> m_pairs;
    SameBytesCheck m_check;
    std::string m_before; // the text before and after the pairs, kept only when the host is to see it
    std::string m_after;
    // The file's new bytes on their way to its place; small pieces are gathered into one write.
    std::optional<SaveStream> m_save;
    std::string m_out;
    // A failure to write the new bytes is told once the pairs have been applied, as it would be if
    // the file were written whole after them.
    std::exception_ptr m_saveError;
};

RunSummary FileLoop::run() {
    RunSummary summary;
    const std::size_t n = m_host.fileCount();
    m_host.runStarted(n);
    for (std::size_t i = 0; i < n; ++i) {
        FileOutcome outcome;
        outcome.index = i;
        outcome.path = m_host.filePath(i);
        rewriteFile(outcome);
        ++summary.filesDone;
        summary.occurrences += outcome.occurrences;
        m_host.fileSaved(outcome);
        m_host.pump();
        m_host.fileFinished(i);
        if (m_host.stopRequested()) {
            summary.stopped = true;
            break;
        }
    }
    m_host.runCompleted(summary);
    return summary;
}

// Reads until at least have + 1 bytes are in the piece or the file ends; returns the bytes in it.
std::size_t FileLoop::readSome(ReadStream& source, std::size_t have) {
    return have + source.read(m_raw.get() + have, pieceSize - have);
}

void FileLoop::takePairs() {
    const WordList& words = m_host.wordList();
    m_pairs.clear();
    for (int j = 0; j < words.size(); ++j) {
        const WordPair& pair = words.at(j);
        m_pairs.push_back({pair.findWord, pair.replacement});
    }
}

void FileLoop::rewriteFile(FileOutcome& outcome) {
    const std::string& path = outcome.path;
    // The files were regular when they were gathered; one that has become a pipe or a device since
    // is not read, which could wait or go on for ever.
    ReadStream source(path, {.regularOnly = true});
    // Enough of the start to tell the encoding from its mark.
    std::size_t have = 0;
    for (std::size_t more = 1; have < 4 && more != 0;) {
        const std::size_t before = have;
        have = readSome(source, have);
        more = have - before;
    }
    m_host.fileStarted(outcome.index, path);
    m_host.pump();
    takePairs();

    m_saveError = nullptr;
    openSave(path, source);
    if (detectEncoding(std::string_view(m_raw.get(), have)) == TextEncoding::Bytes) {
        streamBytes(outcome, source, have);
    } else {
        rewriteWhole(outcome, source, have);
    }
    flush();
    const auto m = static_cast<int>(m_pairs.size());
    for (int j = 0; j < m; ++j) {
        m_host.pairApplied(outcome.index, j, m);
    }
    if (m_saveError) {
        std::rethrow_exception(std::exchange(m_saveError, nullptr));
    }
    if (m_options.showTexts) {
        m_host.fileRewritten(outcome, m_before, m_after);
    }
    if (m_save) {
        // A backup that cannot be made stops the run before the file is touched.
        if (outcome.changed && !m_options.backupSuffix.empty()) {
            saveBackup(path, m_options.backupSuffix);
        }
        SaveStream save = std::move(*m_save);
        m_save.reset();
        save.commit();
    }
}

// Whatever another program does to the file from now until its new bytes take its place stays as
// it is: the save then fails.
void FileLoop::openSave(const std::string& path, const ReadStream& source) {
    m_save.reset();
    m_out.clear();
    if (m_options.dryRun || m_saveError) {
        return;
    }
    try {
        m_save.emplace(path, SaveOptions{.expected = &source.stamp(), .sync = m_options.sync});
    } catch (const std::exception&) {
        m_saveError = std::current_exception();
    }
}

// m_text becomes the text form of the first have bytes of the piece read, and of the end of the
// text when end is set.
void FileLoop::toTextForm(LineBreakNormaliser& normaliser, std::size_t have, bool end) {
    // Straight into the text buffer: sized for what the bytes can become, it is mostly as large
    // already, so little of it is cleared again.
    m_text.resize(LineBreakNormaliser::roomFor(m_raw.get(), have) + 2);
    std::size_t length = normaliser.feed(m_raw.get(), have, m_text.data());
    if (end) {
        length += normaliser.finish(m_text.data() + length);
    }
    m_text.resize(length);
}

void FileLoop::emit(std::string_view bytes) {
    if (bytes.empty()) {
        return;
    }
    m_check.output(bytes);
    if (m_options.showTexts) {
        m_after.append(bytes);
    }
    if (!m_save) {
        return;
    }
    constexpr std::size_t gathered = pieceSize / 2;
    if (m_out.empty() && bytes.size() >= gathered) {
        try {
            m_save->write(bytes);
        } catch (const std::exception&) {
            m_saveError = std::current_exception();
            m_save.reset();
        }
        return;
    }
    m_out.append(bytes);
    if (m_out.size() >= gathered) {
        flush();
    }
}

void FileLoop::flush() {
    if (m_save && !m_out.empty()) {
        try {
            m_save->write(m_out);
        } catch (const std::exception&) {
            m_saveError = std::current_exception();
            m_save.reset();
        }
    }
    m_out.clear();
}

// 8-bit text: its bytes to the text form, then through the pairs, then out, a piece at a time.
void FileLoop::streamBytes(FileOutcome& outcome, ReadStream& source, std::size_t have) {
    m_rewriter.setPairs(m_pairs);
    // With one pair the counts alone tell whether the bytes changed; with more, a later pair may
    // undo what an earlier one did, and only the bytes can tell.
    bool mayUndo = m_pairs.size() > 1;
    for (const WordPairView& pair : m_pairs) {
        mayUndo = mayUndo || holdsLineBreak(pair);
    }
    PairByPair mode = PairByPair::No;
    std::uint64_t bytesIn = 0;
    std::uint64_t bytesOut = 0;
    LineBreakNormaliser normaliser;
    for (;;) {
        try {
            m_rewriter.begin(mode);
            m_check.reset(mayUndo);
            m_before.clear();
            m_after.clear();
            normaliser = LineBreakNormaliser();
            bytesIn = 0;
            bytesOut = 0;
            bool end = false;
            // Once the new bytes cannot be written, the rest of the file is not worth reading.
            while (!end && !m_saveError) {
                if (have == 0) {
                    have = readSome(source, 0);
                    end = have == 0;
                }
                bytesIn += have;
                toTextForm(normaliser, have, end);
                have = 0;
                if (m_options.showTexts) {
                    m_before.append(m_text);
                }
                m_check.input(m_text);
                if (end) {
                    m_rewriter.finish(m_text);
                } else {
                    m_rewriter.feed(m_text);
                }
                bytesOut += m_text.size();
                emit(m_text);
            }
            break;
        } catch (const StartOverPairByPair&) {
            // Replacements reach across the places where the text was cut: done again pair by pair,
            // into a new file, from the first byte.
            mode = PairByPair::Yes;
            source.rewind();
            have = 0;
            openSave(outcome.path, source);
        }
    }
    outcome.lineBreaksChanged = normaliser.changed();
    const std::vector<std::uint64_t>& counts = m_rewriter.counts();
    outcome.occurrencesPerPair = counts;
    ChangeTracker tracker;
    for (std::size_t j = 0; j < counts.size(); ++j) {
        outcome.occurrences += counts[j];
        tracker.note(m_pairs[j], counts[j]);
    }
    if (outcome.lineBreaksChanged) {
        // The bytes read were not a text form and the result is one.
        outcome.changed = true;
    } else if (tracker.unchanged()) {
        outcome.changed = false;
    } else if (bytesOut != bytesIn || tracker.surelyChanged()) {
        outcome.changed = true;
    } else {
        outcome.changed = !m_check.same();
    }
}

// A text with a UTF-16 mark, taken whole: its units are rewritten as units.
void FileLoop::rewriteWhole(FileOutcome& outcome, ReadStream& source, std::size_t have) {
    std::string bytes(m_raw.get(), have);
    for (;;) {
        const std::size_t got = source.read(m_raw.get(), pieceSize);
        if (got == 0) {
            break;
        }
        bytes.append(m_raw.get(), got);
    }
    m_before.clear();
    m_after.clear();
    std::string result;
    if (beginsAsUtf32(bytes)) {
        // Taken as UTF-16, a UTF-32 text would have its line breaks cut in half; taken as bytes,
        // it would get 8-bit ones. Either corrupts it, so its bytes stay as they are.
        outcome.occurrencesPerPair.assign(m_pairs.size(), 0);
        result = bytes;
    } else {
        Utf16Text text16(bytes);
        outcome.lineBreaksChanged = text16.bytes().size() != bytes.size();
        if (m_options.showTexts) {
            m_before = text16.bytes();
        }
        for (const WordPairView& pair : m_pairs) {
            outcome.occurrencesPerPair.push_back(text16.replaceAll(pair.pattern, pair.replacement));
        }
        result = text16.takeBytes();
    }
    for (const std::uint64_t count : outcome.occurrencesPerPair) {
        outcome.occurrences += count;
    }
    outcome.changed = result != bytes;
    if (m_options.showTexts && m_before.empty()) {
        m_before = bytes;
    }
    m_check.reset(false);
    emit(result);
}

} // namespace

RunSummary runReplacement(RunHost& host, const RunOptions& options) {
    RunSummary summary;
    try {
        summary = FileLoop(host, options).run();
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
