#include "run/FileLoop.h"

#include <exception>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <vector>

#include "files/Backup.h"
#include "files/FileStamp.h"
#include "run/RunJournal.h"

namespace morvella {

namespace {

// Whether the file at path is still the one read, unchanged; found is then what was found at path,
// where that is no symbolic link.
bool stillTheFile(const std::string& path, const FileStamp& stamp, std::optional<struct stat>& found) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return false;
    }
    if (S_ISLNK(info.st_mode)) {
        return ::stat(path.c_str(), &info) == 0 && FileStamp::of(info) == stamp;
    }
    if (!(FileStamp::of(info) == stamp)) {
        return false;
    }
    found = info;
    return true;
}

} // namespace

FileLoop::FileLoop(RunHost& host, const RunOptions& options)
    : m_host(host), m_options(options),
      m_preparer(options, std::thread::hardware_concurrency() >= 2, &m_saveFacts) {}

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
        queueAhead(i + 1, n);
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

// Queues the files from index from on (of count) to be prepared ahead of their turn, several at a
// time: the thread that prepares them is woken once for them all, not once a file.
void FileLoop::queueAhead(std::size_t from, std::size_t count) {
    if (!m_preparer.threaded()) {
        return;
    }
    if (m_aheadFirst < from) {
        m_aheadFirst = m_aheadEnd = from; // nothing queued is left
    }
    if (m_preparer.queued() > PrepareAhead::maxQueued / 2) {
        return;
    }
    std::vector<std::string> paths;
    while (m_aheadEnd + paths.size() < count &&
           m_preparer.queued() + paths.size() < PrepareAhead::maxQueued) {
        std::optional<std::string> next = m_host.upcomingFilePath(m_aheadEnd + paths.size());
        if (!next) {
            break;
        }
        paths.push_back(std::move(*next));
    }
    m_aheadEnd += paths.size();
    m_preparer.queue(std::move(paths), m_pairs);
}

// The file at its turn, rewritten with the list at its turn. A file prepared ahead was done before
// this turn's host events, which may change the path, the list or the file itself; its work is used
// only where all three are still those it was done for, and is done again here otherwise, so that a
// run gives what one file at a time would.
PreparedFile FileLoop::prepareFile(const std::string& path, std::size_t index) {
    PreparedFile file;
    bool usable = false;
    m_found.reset();
    if (m_aheadFirst < m_aheadEnd && m_aheadFirst == index) {
        ++m_aheadFirst;
        file = m_preparer.takeQueued();
        // A failure ahead of the turn is not told: by its turn the file may read and save well, and
        // where it does not, the rewrite done again fails as one file at a time would. The file is
        // looked at once, here: one that changes from here on, during this turn's pump, fails its
        // save (the save finds it is no longer the file read) rather than lose the other program's
        // bytes.
        usable = file.path == path && file.source && !file.readError && !file.output.failure() &&
                 stillTheFile(path, file.stamp, m_found);
    }
    // The files were regular when they were gathered; one that has become a pipe or a device since
    // is not read, which could wait or go on for ever. Opened before the file starts, as a file read
    // at its turn is: the one prepared ahead is that very file, still open.
    std::optional<ReadStream> source;
    if (usable) {
        source = std::move(file.source);
    } else {
        m_found.reset();
        file = PreparedFile();
        source.emplace(path, TextReadOptions{.regularOnly = true});
    }
    m_host.fileStarted(index, path);
    m_host.pump();
    const WordList& words = m_host.wordList();
    if (!m_pairs || !m_pairs->sameAs(words)) {
        m_pairs = std::make_shared<const PairsSnapshot>(words);
    }
    // Prepared for another list, or not prepared: done here and now, from the file opened.
    if (!usable || file.pairs != m_pairs) {
        file = PreparedFile();
        source->rewind();
        file = m_preparer.prepareNow(path, m_pairs, std::move(source));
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
    file.output.open(m_found ? &*m_found : nullptr);
    if (file.outcome.changed && !m_options.backupSuffix.empty()) {
        saveBackup(file.path, m_options.backupSuffix);
    }
    file.output.commit();
    if (m_options.journal) {
        m_options.journal->recordSaved(file.output.savedStamp());
    }
}

} // namespace morvella
