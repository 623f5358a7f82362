#include "run/FileLoop.h"

#include <exception>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <utility>

#include "files/Backup.h"
#include "files/FileStamp.h"

namespace morvella {

namespace {

// Whether the file at path is still the one read, unchanged.
bool stillTheFile(const std::string& path, const FileStamp& stamp) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && FileStamp::of(info) == stamp;
}

} // namespace

FileLoop::FileLoop(RunHost& host, const RunOptions& options)
    : m_host(host), m_options(options), m_preparer(options, std::thread::hardware_concurrency() >= 2) {}

RunSummary FileLoop::run() {
    RunSummary summary;
    const std::size_t n = m_host.fileCount();
    m_host.runStarted(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::string path = m_host.filePath(i);
        PreparedFile file;
        try {
            file = prepareFile(path, i);
        } catch (const Dropped&) {
            // Abandoned: tested below.
        }
        if (m_options.abandon != nullptr && m_options.abandon->load()) {
            summary.stopped = true;
            break;
        }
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
        // The pairs were applied as the file streamed through them all at once, perhaps on the
        // other thread, which never calls the host. It is told of each now, after the fact, where
        // one file at a time would tell it; then of a write that failed, as if the file had been
        // written whole after its pairs.
        const auto m = static_cast<int>(file.pairs->views().size());
        for (int j = 0; j < m; ++j) {
            m_host.pairApplied(i, j, m);
        }
        if (file.output.failure()) {
            std::rethrow_exception(file.output.failure());
        }
        if (m_options.diff) {
            m_host.fileDiffed(outcome, file.diff);
        }
        if (!m_options.dryRun) {
            save(file);
        }
        ++summary.filesDone;
        summary.filesChanged += outcome.changed ? 1 : 0;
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

// The file at its turn, rewritten with the list at its turn. The file prepared ahead was done before
// this turn's host events, which may change the path, the list or the file itself; its work is used
// only where all three are still those it was done for, and is done again here otherwise, so that a
// run gives what one file at a time would.
PreparedFile FileLoop::prepareFile(const std::string& path, std::size_t index) {
    PreparedFile file;
    bool usable = false;
    if (m_ahead == index) {
        m_ahead = kNothingAhead;
        file = m_preparer.take();
        // A failure ahead of the turn is not told: by its turn the file may read and save well, and
        // where it does not, the rewrite done again fails as one file at a time would.
        usable = file.path == path && file.source && !file.readError && !file.output.failure() &&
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
    // Prepared for another list, or the file has changed since it was read: done again from the file
    // opened, here and now.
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

// Puts the file's new bytes in its place, keeping its former ones as a backup first when asked. A
// file whose bytes would not change is not written: its inode, times and links stay, and build
// tools, backups and sync tools see no change.
void FileLoop::save(PreparedFile& file) {
    if (!file.outcome.changed) {
        file.output.discard();
        return;
    }
    // A file that cannot be written fails before it gets a backup; one whose backup cannot be
    // made stops the run before the file is touched.
    file.output.open();
    if (file.outcome.changed && !m_options.backupSuffix.empty()) {
        saveBackup(file.path, m_options.backupSuffix);
    }
    file.output.commit();
}

} // namespace morvella
