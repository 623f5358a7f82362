#include "run/ReplaceRun.h"

#include <algorithm>
#include <sys/stat.h>
#include <thread>
#include <mutex>
#include <condition_variable>
#include <atomic>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "engine/PairScanner.h"
#include "engine/TextRewriter.h"
#include "engine/Utf16Rewriter.h"
#include "files/Backup.h"
#include "text/LineBreaks.h"
#include "files/SafeSave.h"
#include "files/TextFileReader.h"
#include "text/Utf16Text.h"

namespace morvella {

namespace {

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
bool mayUndo(const std::vector<WordPairView>& pairs) {
    bool result = pairs.size() > 1;
    for (const WordPairView& pair : pairs) {
        result = result || holdsLineBreak(pair);
    }
    return result;
}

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
                // Appended to the emptied buffer rather than assigned: GCC 12 takes an assign from a
                // view for a copy that may overlap itself (-Wrestrict), though bytes never lies in it.
                m_ahead.append(bytes.data() + n, bytes.size() - n);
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
// A file whose new bytes fit here has them kept until its turn to take its place.
constexpr std::size_t keptInMemory = std::size_t(1) << 20;

// The words of the list as the run took them at one moment, kept while the list stays the same.
class PairsSnapshot {
public:
    explicit PairsSnapshot(const WordList& words) {
        m_words.reserve(2 * static_cast<std::size_t>(words.size()));
        for (int j = 0; j < words.size(); ++j) {
            m_words.push_back(words.at(j).findWord);
            m_words.push_back(words.at(j).replacement);
        }
        for (std::size_t k = 0; k < m_words.size(); k += 2) {
            m_views.push_back({m_words[k], m_words[k + 1]});
        }
    }

    bool sameAs(const WordList& words) const {
        if (static_cast<std::size_t>(words.size()) != m_views.size()) {
            return false;
        }
        for (int j = 0; j < words.size(); ++j) {
            const WordPairView& mine = m_views[static_cast<std::size_t>(j)];
            if (words.at(j).findWord != mine.pattern || words.at(j).replacement != mine.replacement) {
                return false;
            }
        }
        return true;
    }

    const std::vector<WordPairView>& views() const { return m_views; }

private:
    std::vector<std::string> m_words;
    std::vector<WordPairView> m_views;
};

// Thrown inside the rewrite of a file that the run no longer wants.
struct Dropped {};

// One file read, rewritten and written to its new file, which has not yet taken its place.
struct PreparedFile {
    std::string path;
    std::shared_ptr<const PairsSnapshot> pairs;
    std::optional<ReadStream> source; // the file read, still open
    FileStamp stamp;                  // the file as it was read
    FileOutcome outcome;
    std::string before; // the text before and after the pairs, kept only when the host is to see it
    std::string after;
    std::optional<SaveStream> save; // the new file, once made
    std::string pending;            // new bytes not yet written to it: all of a small file's
    std::exception_ptr readError;   // opening, reading or rewriting failed
    // Writing the new bytes failed: told once the pairs have been applied, as it would be if the
    // file were written whole after them.
    std::exception_ptr saveError;
};

// Reads, rewrites and writes one file at a time, streamed from its bytes to its new file a piece at
// a time. The word list stays prepared and the buffers stay allocated from file to file. Never
// calls the host, so it may work on another thread.
class FileRewriter {
public:
    FileRewriter(const RunOptions& options, const std::atomic<bool>& dropped)
        : m_options(options), m_dropped(dropped), m_raw(std::make_unique_for_overwrite<char[]>(pieceSize)) {}

    // Fills file from source; failures end up in file's errors, Dropped passes through.
    void rewrite(PreparedFile& file, ReadStream& source);

private:
    bool readPiece(ReadStream& source, std::size_t& have);
    void streamBytes(ReadStream& source, std::size_t have);
    void streamUnits(ReadStream& source, std::size_t have, bool bigEndian);
    void rewriteWhole(ReadStream& source, std::size_t have);
    void settleOutcome(const std::vector<std::uint64_t>& counts, std::uint64_t bytesIn,
                       std::uint64_t bytesOut);
    void restartSave();
    void startSave();
    void toTextForm(LineBreakNormaliser& normaliser, std::size_t have, bool end);
    void emit(std::string_view bytes);
    void flush();

    const RunOptions& m_options;
    const std::atomic<bool>& m_dropped;
    std::unique_ptr<char[]> m_raw;
    std::string m_text;
    TextRewriter m_rewriter;
    std::shared_ptr<const PairsSnapshot> m_preparedFor; // the list m_rewriter holds
    Utf16Rewriter m_rewriter16;
    SameBytesCheck m_check;
    PreparedFile* m_file = nullptr;
    const ReadStream* m_source = nullptr;
};

void FileRewriter::rewrite(PreparedFile& file, ReadStream& source) {
    m_file = &file;
    m_source = &source;
    file.stamp = source.stamp();
    try {
        // Enough of the start to tell the encoding from its mark.
        std::size_t have = 0;
        for (std::size_t got = 1; have < 4 && got != 0; have += got) {
            got = source.read(m_raw.get() + have, pieceSize - have);
        }
        restartSave();
        const TextEncoding encoding = detectEncoding(std::string_view(m_raw.get(), have));
        if (encoding == TextEncoding::Bytes) {
            streamBytes(source, have);
        } else if (m_options.showTexts || beginsAsUtf32(std::string_view(m_raw.get(), have))) {
            rewriteWhole(source, have);
        } else {
            streamUnits(source, have, encoding == TextEncoding::Utf16BE);
        }
        flush();
    } catch (const Dropped&) {
        throw;
    } catch (...) {
        file.readError = std::current_exception();
        file.save.reset();
    }
    m_file = nullptr;
    m_source = nullptr;
}

// Forgets the new bytes so far, for a rewrite that starts again.
void FileRewriter::restartSave() {
    m_file->save.reset();
    m_file->pending.clear();
}

// Whatever another program does to the file from now until its new bytes take its place stays as
// it is: the save then fails.
void FileRewriter::startSave() {
    try {
        m_file->save.emplace(m_file->path, SaveOptions{.expected = &m_file->stamp,
                                                       .sync = m_options.sync,
                                                       .source = m_source->descriptor()});
    } catch (const std::exception&) {
        m_file->saveError = std::current_exception();
        m_file->pending.clear();
    }
}

// m_text becomes the text form of the first have bytes of the piece read, and of the end of the
// text when end is set.
void FileRewriter::toTextForm(LineBreakNormaliser& normaliser, std::size_t have, bool end) {
    // Straight into the text buffer: sized for what the bytes can become, it is mostly as large
    // already, so little of it is cleared again.
    m_text.resize(LineBreakNormaliser::roomFor(m_raw.get(), have) + 2);
    std::size_t length = normaliser.feed(m_raw.get(), have, m_text.data());
    if (end) {
        length += normaliser.finish(m_text.data() + length);
    }
    m_text.resize(length);
}

void FileRewriter::emit(std::string_view bytes) {
    if (bytes.empty()) {
        return;
    }
    m_check.output(bytes);
    if (m_options.showTexts) {
        m_file->after.append(bytes);
    }
    if (m_options.dryRun || m_file->saveError) {
        return;
    }
    std::string& pending = m_file->pending;
    if (!m_file->save) {
        // A small file's new bytes stay here, and its new file is made when it takes its place: the
        // folder then sees its creation and rename one after the other from the run, not the
        // creation of the next file's new file at the same time.
        pending.append(bytes);
        if (pending.size() >= keptInMemory) {
            startSave();
            flush();
        }
        return;
    }
    constexpr std::size_t gathered = pieceSize / 2;
    if (pending.empty() && bytes.size() >= gathered) {
        try {
            m_file->save->write(bytes);
        } catch (const std::exception&) {
            m_file->saveError = std::current_exception();
            m_file->save.reset();
        }
        return;
    }
    pending.append(bytes);
    if (pending.size() >= gathered) {
        flush();
    }
}

// Writes the new bytes gathered, once the new file is made.
void FileRewriter::flush() {
    if (!m_file->save || m_file->pending.empty()) {
        return;
    }
    try {
        m_file->save->write(m_file->pending);
    } catch (const std::exception&) {
        m_file->saveError = std::current_exception();
        m_file->save.reset();
    }
    m_file->pending.clear();
}

// The next piece in m_raw, unless have bytes of it were read already; true, with have 0, at the end
// of the file. Dropped once the run no longer wants this file.
bool FileRewriter::readPiece(ReadStream& source, std::size_t& have) {
    if (m_dropped.load(std::memory_order_relaxed)) {
        throw Dropped{};
    }
    if (have != 0) {
        return false;
    }
    have = source.read(m_raw.get(), pieceSize);
    return have == 0;
}

// 8-bit text: its bytes to the text form, then through the pairs, then out, a piece at a time.
void FileRewriter::streamBytes(ReadStream& source, std::size_t have) {
    const std::vector<WordPairView>& pairs = m_file->pairs->views();
    // A snapshot stands for one list: its words are compared only when the list is another one.
    if (m_preparedFor != m_file->pairs) {
        m_rewriter.setPairs(pairs);
        m_preparedFor = m_file->pairs;
    }
    PairByPair mode = PairByPair::No;
    std::uint64_t bytesIn = 0;
    std::uint64_t bytesOut = 0;
    LineBreakNormaliser normaliser;
    for (;;) {
        try {
            m_rewriter.begin(mode);
            m_check.reset(mayUndo(pairs));
            m_file->before.clear();
            m_file->after.clear();
            if (m_options.showTexts) {
                // Room for the text form at once, rather than doubling into twice the file.
                const auto room = static_cast<std::size_t>(source.sizeHint() + source.sizeHint() / 16 + 64);
                m_file->before.reserve(room);
                m_file->after.reserve(room);
            }
            normaliser = LineBreakNormaliser();
            bytesIn = 0;
            bytesOut = 0;
            bool end = false;
            // Once the new bytes cannot be written, the rest of the file is not worth reading.
            while (!end && !m_file->saveError) {
                end = readPiece(source, have);
                bytesIn += have;
                toTextForm(normaliser, have, end);
                have = 0;
                if (m_options.showTexts) {
                    m_file->before.append(m_text);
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
            restartSave();
        }
    }
    m_file->outcome.lineBreaksChanged = normaliser.changed();
    settleOutcome(m_rewriter.counts(), bytesIn, bytesOut);
}

// The counts and whether the bytes written differ from the bytes read, from what the pass saw.
void FileRewriter::settleOutcome(const std::vector<std::uint64_t>& counts, std::uint64_t bytesIn,
                                 std::uint64_t bytesOut) {
    const std::vector<WordPairView>& pairs = m_file->pairs->views();
    FileOutcome& outcome = m_file->outcome;
    outcome.occurrencesPerPair = counts;
    outcome.occurrences = 0;
    ChangeTracker tracker;
    for (std::size_t j = 0; j < counts.size(); ++j) {
        outcome.occurrences += counts[j];
        tracker.note(pairs[j], counts[j]);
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

// A text with a UTF-16 mark: its units, after the mark, streamed through the pairs as units.
void FileRewriter::streamUnits(ReadStream& source, std::size_t have, bool bigEndian) {
    const std::vector<WordPairView>& pairs = m_file->pairs->views();
    m_rewriter16.setPairs(pairs, bigEndian);
    m_rewriter16.begin();
    m_check.reset(mayUndo(pairs));
    const std::string_view mark(m_raw.get(), 2);
    m_check.input(mark);
    emit(mark);
    std::uint64_t bytesIn = mark.size();
    std::uint64_t bytesOut = mark.size();
    std::size_t from = mark.size();
    for (bool end = false; !end && !m_file->saveError;) {
        end = readPiece(source, have);
        m_text.assign(m_raw.get() + from, have - from);
        bytesIn += m_text.size();
        have = 0;
        from = 0;
        m_check.input(m_text);
        if (end) {
            m_rewriter16.finish(m_text);
        } else {
            m_rewriter16.feed(m_text);
        }
        bytesOut += m_text.size();
        emit(m_text);
    }
    m_file->outcome.lineBreaksChanged = m_rewriter16.lineBreaksChanged();
    settleOutcome(m_rewriter16.counts(), bytesIn, bytesOut);
}

// A text taken whole: one that begins as UTF-32, whose bytes stay as they are, and a UTF-16 one
// whose text before the pairs the host is to see.
void FileRewriter::rewriteWhole(ReadStream& source, std::size_t have) {
    const std::vector<WordPairView>& pairs = m_file->pairs->views();
    FileOutcome& outcome = m_file->outcome;
    std::string bytes(m_raw.get(), have);
    for (;;) {
        const std::size_t got = source.read(m_raw.get(), pieceSize);
        if (got == 0) {
            break;
        }
        bytes.append(m_raw.get(), got);
    }
    m_file->before.clear();
    m_file->after.clear();
    std::string result;
    if (beginsAsUtf32(bytes)) {
        // Taken as UTF-16, a UTF-32 text would have its line breaks cut in half; taken as bytes,
        // it would get 8-bit ones. Either corrupts it, so its bytes stay as they are.
        outcome.occurrencesPerPair.assign(pairs.size(), 0);
        result = bytes;
    } else {
        Utf16Text text16(bytes);
        outcome.lineBreaksChanged = text16.bytes().size() != bytes.size();
        if (m_options.showTexts) {
            m_file->before = text16.bytes();
        }
        for (const WordPairView& pair : pairs) {
            outcome.occurrencesPerPair.push_back(text16.replaceAll(pair.pattern, pair.replacement));
        }
        result = text16.takeBytes();
    }
    for (const std::uint64_t count : outcome.occurrencesPerPair) {
        outcome.occurrences += count;
    }
    outcome.changed = result != bytes;
    if (m_options.showTexts && m_file->before.empty()) {
        m_file->before = bytes;
    }
    m_check.reset(false);
    emit(result);
}

// Prepares files, on a thread of its own where the machine has a second core, so that the next
// file is read and rewritten while the run puts the one before in its place. One file at a time.
class Preparer {
public:
    Preparer(const RunOptions& options, bool threaded) : m_rewriter(options, m_dropped) {
        if (threaded) {
            m_thread = std::thread([this] { work(); });
        }
    }

    ~Preparer() {
        if (m_thread.joinable()) {
            {
                const std::lock_guard lock(m_mutex);
                m_quit = true;
                m_dropped = true;
            }
            m_wake.notify_all();
            m_thread.join();
        }
    }

    Preparer(const Preparer&) = delete;
    Preparer& operator=(const Preparer&) = delete;

    bool threaded() const { return m_thread.joinable(); }

    // Starts on path with pairs; source is the file opened already, or nothing to open it here.
    void start(std::string path, std::shared_ptr<const PairsSnapshot> pairs,
               std::optional<ReadStream> source) {
        Job job{std::move(path), std::move(pairs), std::move(source)};
        if (!threaded()) {
            m_done = prepare(job);
            return;
        }
        {
            const std::lock_guard lock(m_mutex);
            m_dropped = false;
            m_job = std::move(job);
            m_done.reset();
        }
        m_wake.notify_all();
    }

    // Waits for the file started last and hands it over.
    PreparedFile take() {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return m_done.has_value(); });
        PreparedFile file = std::move(*m_done);
        m_done.reset();
        return file;
    }

private:
    struct Job {
        std::string path;
        std::shared_ptr<const PairsSnapshot> pairs;
        std::optional<ReadStream> source;
    };

    PreparedFile prepare(Job& job) {
        PreparedFile file;
        file.path = std::move(job.path);
        file.pairs = std::move(job.pairs);
        try {
            if (!job.source) {
                job.source.emplace(file.path, TextReadOptions{.regularOnly = true});
            }
        } catch (...) {
            file.readError = std::current_exception();
            return file;
        }
        m_rewriter.rewrite(file, *job.source);
        file.source = std::move(job.source);
        return file;
    }

    void work() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_quit || m_job.has_value(); });
                if (m_quit) {
                    return;
                }
                job = std::move(*m_job);
                m_job.reset();
            }
            std::optional<PreparedFile> file;
            try {
                file = prepare(job);
            } catch (const Dropped&) {
                file.emplace(); // its new file is gone; the run asked for it no more
            } catch (...) {
                file.emplace();
                file->readError = std::current_exception();
            }
            {
                const std::lock_guard lock(m_mutex);
                m_done = std::move(file);
            }
            m_wake.notify_all();
        }
    }

    std::atomic<bool> m_dropped{false};
    FileRewriter m_rewriter;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<Job> m_job;
    std::optional<PreparedFile> m_done;
    bool m_quit = false;
    std::thread m_thread;
};

// Whether the file at path is still the one read, unchanged.
bool stillTheFile(const std::string& path, const FileStamp& stamp) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && FileStamp::of(info) == stamp;
}

// Rewrites one file after another, telling the host each step. With a second core, the next file
// is prepared while the current one is put in its place and the host is told; that work is used
// only where the next file's path, its bytes and the word list at its turn are what it was done
// for, so the run gives exactly what one file at a time would.
class FileLoop {
public:
    FileLoop(RunHost& host, const RunOptions& options)
        : m_host(host), m_options(options), m_preparer(options, std::thread::hardware_concurrency() >= 2) {}

    RunSummary run();

private:
    PreparedFile prepareFile(const std::string& path, std::size_t index);

    static constexpr std::size_t kNothingAhead = std::numeric_limits<std::size_t>::max();

    RunHost& m_host;
    const RunOptions& m_options;
    std::shared_ptr<const PairsSnapshot> m_pairs;
    Preparer m_preparer;
    std::size_t m_ahead = kNothingAhead; // the index of the file being prepared ahead of its turn
};

PreparedFile FileLoop::prepareFile(const std::string& path, std::size_t index) {
    PreparedFile file;
    bool usable = false;
    if (m_ahead == index) {
        m_ahead = kNothingAhead;
        file = m_preparer.take();
        usable = file.path == path && file.source && !file.readError && !file.saveError &&
                 stillTheFile(path, file.stamp);
    }
    // The files were regular when they were gathered; one that has become a pipe or a device since
    // is not read, which could wait or go on for ever. Opened before the file starts, as a file read
    // at its turn is: the one prepared ahead is that very file, still open.
    std::optional<ReadStream> source;
    if (usable) {
        source = std::move(file.source);
    } else {
        file = PreparedFile();
        source.emplace(path, TextReadOptions{.regularOnly = true});
    }
    m_host.fileStarted(index, path);
    m_host.pump();
    const WordList& words = m_host.wordList();
    if (!m_pairs || !m_pairs->sameAs(words)) {
        m_pairs = std::make_shared<const PairsSnapshot>(words);
    }
    // Prepared for another list, or the file has changed since: done again from the file opened.
    if (!usable || file.pairs != m_pairs || !stillTheFile(path, file.stamp)) {
        file = PreparedFile();
        source->rewind();
        m_preparer.start(path, m_pairs, std::move(source));
        file = m_preparer.take();
    } else {
        file.source = std::move(source);
    }
    return file;
}

RunSummary FileLoop::run() {
    RunSummary summary;
    const std::size_t n = m_host.fileCount();
    m_host.runStarted(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::string path = m_host.filePath(i);
        PreparedFile file = prepareFile(path, i);
        if (file.readError) {
            std::rethrow_exception(file.readError);
        }
        if (m_preparer.threaded() && i + 1 < n) {
            if (std::optional<std::string> next = m_host.upcomingFilePath(i + 1)) {
                m_preparer.start(std::move(*next), m_pairs, std::nullopt);
                m_ahead = i + 1;
            }
        }
        FileOutcome& outcome = file.outcome;
        outcome.index = i;
        outcome.path = path;
        const auto m = static_cast<int>(file.pairs->views().size());
        for (int j = 0; j < m; ++j) {
            m_host.pairApplied(i, j, m);
        }
        if (file.saveError) {
            std::rethrow_exception(file.saveError);
        }
        if (m_options.showTexts) {
            m_host.fileRewritten(outcome, file.before, file.after);
        }
        if (!m_options.dryRun) {
            if (!file.save) {
                file.save.emplace(path, SaveOptions{.expected = &file.stamp,
                                                    .sync = m_options.sync,
                                                    .source = file.source ? file.source->descriptor() : -1});
            }
            // A backup that cannot be made stops the run before the file is touched.
            if (outcome.changed && !m_options.backupSuffix.empty()) {
                saveBackup(path, m_options.backupSuffix);
            }
            if (!file.pending.empty()) {
                file.save->write(file.pending);
            }
            file.save->commit();
        }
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
