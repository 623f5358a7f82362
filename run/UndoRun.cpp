/*
 * Undoes one journaled run: it finds and locks the run, reads its records, groups them into one
 * restore per file, and writes each file's former bytes back unless the file changed since the run
 * left it. Every file dealt with, except one that failed, gets a line in the run's undo log, so an
 * undo that was killed resumes where it stopped. Lines for files put back also carry the stamp
 * found and the stamp made, which PutBackSince reads when an earlier run is undone later. The run
 * is marked undone only once no file failed.
 */
#include "run/UndoRun.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "files/FileBytes.h"
#include "files/FileCloser.h"
#include "files/SafeSave.h"
#include "run/JournalRecord.h"
#include "run/JournalStore.h"

namespace morvella {

namespace {

// One file to put back: the bytes it had before the run first rewrote it, the stamp it had when
// the run last left it, and the records that stand for it.
struct Restore {
    std::string path;
    std::string former;
    FileStamp found;
    FileStamp left;
    std::vector<std::size_t> records;
};

// What undoing later runs did: a file put back from the stamp a later run found (the one an earlier
// run left) to the stamp of its new file, which has the same bytes. So a file that two runs rewrote
// still counts as the earlier run left it once the later run is undone.
class PutBackSince {
public:
    explicit PutBackSince(std::string folder) : m_folder(std::move(folder)) {}

    // True where some undo logged a move of path from the stamp from to the stamp to. The logs of
    // all runs are read once, on the first call. Example: run 1 leaves stamp S1, run 2 rewrites
    // the file, and undoing run 2 logs S1 to S3. Undoing run 1 then finds S3, and leads(path, S1,
    // S3) lets it put the file back.
    bool leads(const std::string& path, const FileStamp& from, const FileStamp& to) {
        if (!m_read) {
            read();
        }
        const auto [first, last] = m_moves.equal_range(path);
        for (auto move = first; move != last; ++move) {
            if (move->second.first == from && move->second.second == to) {
                return true;
            }
        }
        return false;
    }

private:
    void read() {
        m_read = true;
        for (const JournalRun& run : listRuns(JournalSettings{m_folder})) {
            // A run with no undo log was never undone, so it has no moves to give.
            const std::optional<std::string> log = readJournalFile(run.folder + "/" + journalfiles::undoLog);
            if (!log) {
                continue;
            }
            const std::vector<JournalRecord> records =
                parseRecords(readJournalFile(run.folder + "/" + journalfiles::records).value_or(""));
            for (std::size_t from = 0, end; (end = log->find('\n', from)) != std::string::npos;
                 from = end + 1) {
                const std::string_view line = std::string_view(*log).substr(from, end - from);
                const std::size_t tab = line.find('\t');
                // Parses the line's leading digits as a record index. An index past the records
                // makes the line count for nothing, below.
                const std::size_t index = std::strtoull(log->c_str() + from, nullptr, 10);
                FileStamp before;
                FileStamp after;
                // Five fields a stamp: the line is the index, the stamp found, the stamp made.
                std::size_t split = tab;
                // Ends split at the sixth tab, so the five fields between the first tab and split
                // form the stamp found, and the rest is the stamp made. Lines that hold only an
                // index have no tab and are skipped.
                for (int i = 0; i < 5 && split != std::string_view::npos; ++i) {
                    split = line.find('\t', split + 1);
                }
                if (tab == std::string_view::npos || split == std::string_view::npos ||
                    index >= records.size() ||
                    !parseStampField(line.substr(tab + 1, split - tab - 1), before) ||
                    !parseStampField(line.substr(split + 1), after)) {
                    continue;
                }
                m_moves.emplace(records[index].path, std::pair(before, after));
            }
        }
    }

    std::string m_folder;
    bool m_read = false;
    std::multimap<std::string, std::pair<FileStamp, FileStamp>> m_moves;
};

// One Restore per path, in the order paths first appear. Former and found come from the path's
// first record, left from its last. Example: records for paths a, b, a give a (records 0 and 2,
// left from record 2), then b (record 1).
std::vector<Restore> restoresOf(const std::vector<JournalRecord>& records) {
    std::vector<Restore> restores;
    std::map<std::string, std::size_t> byPath;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const JournalRecord& record = records[i];
        const auto [at, fresh] = byPath.try_emplace(record.path, restores.size());
        if (fresh) {
            restores.push_back(Restore{record.path, record.former, record.found, record.left, {}});
        }
        Restore& restore = restores[at->second];
        restore.left = record.left;
        restore.records.push_back(i);
    }
    return restores;
}

// The records an undo killed or failed part way dealt with already.
std::vector<bool> dealtWith(const std::string& log, std::size_t records) {
    std::vector<bool> done(records, false);
    // A last line with no newline, as a killed write may leave, is ignored.
    for (std::size_t from = 0; from < log.size();) {
        const std::size_t end = log.find('\n', from);
        if (end == std::string::npos) {
            break;
        }
        // Each line starts with the index of a restore's first record, the one undoRun checks.
        const std::size_t index = std::strtoull(log.c_str() + from, nullptr, 10);
        if (index < records) {
            done[index] = true;
        }
        from = end + 1;
    }
    return done;
}

// Puts the file back; returns the stamp of its new file.
FileStamp putBack(const Restore& restore, const std::string& former, PutBackSince& since, std::string& piece,
                  UndoneFile& result) {
    struct stat now {};
    const bool found = ::stat(restore.path.c_str(), &now) == 0;
    const FileStamp stamp = found ? FileStamp::of(now) : FileStamp{};
    // The file must still have the stamp the run left, or one that a later run's undo led to from
    // it. Otherwise it is left alone as ChangedSince.
    if (!found || !(stamp == restore.left || since.leads(restore.path, restore.left, stamp))) {
        result.verdict = UndoneFile::Verdict::ChangedSince;
        return {};
    }
    const int in = ::open(former.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // A former file that cannot be opened counts as Failed, so it is not logged and a later undo
    // tries the file again.
    if (in < 0) {
        result.verdict = UndoneFile::Verdict::Failed;
        result.reason = "its former bytes are gone from the journal: " + systemErrorText(errno);
        return {};
    }
    FileCloser closer(in);
    try {
        // The stamp just checked is passed as expected. A ChangedFileError from the save becomes
        // ChangedSince in the catch below.
        SaveStream save(restore.path, SaveOptions{.expected = &stamp});
        for (;;) {
            const ssize_t got = ::read(in, piece.data(), piece.size());
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                throw ReadError(former, errno);
            }
            if (got == 0) {
                break;
            }
            save.write(std::string_view(piece.data(), static_cast<std::size_t>(got)));
        }
        save.commit();
        // The new file's stamp goes into the log line, for PutBackSince.
        return save.savedStamp();
    } catch (const ChangedFileError&) {
        result.verdict = UndoneFile::Verdict::ChangedSince;
    } catch (const StreamError& error) {
        result.verdict = UndoneFile::Verdict::Failed;
        result.reason = error.reason().empty() ? error.what() : error.reason();
    }
    // Every caught error returns an empty stamp, and the caller then writes no stamps.
    return {};
}

} // namespace

UndoSummary undoRun(const JournalSettings& settings, const std::string& id,
                    const std::function<void(const UndoneFile&)>& told) {
    const std::optional<JournalRun> run = findRun(settings, id);
    if (!run) {
        throw JournalError(id, "no such run in the undo journal (" + settings.folder + ")");
    }
    if (run->undone) {
        throw JournalError(id, "this run was undone already");
    }
    // EWOULDBLOCK means the lock is held elsewhere: the run is still going, or another undo is at
    // work on it.
    const int lock = lockRun(run->folder);
    if (lock < 0) {
        throw JournalError(id,
                           errno == EWOULDBLOCK ? "this run is still under way, or being undone"
                                                : "cannot read this run",
                           errno == EWOULDBLOCK ? 0 : errno);
    }
    FileCloser lockCloser(lock);
    const std::vector<JournalRecord> records =
        parseRecords(readJournalFile(run->folder + "/" + journalfiles::records).value_or(""));
    const std::string logPath = run->folder + "/" + journalfiles::undoLog;
    // The records that an earlier, interrupted undo of this run already logged.
    std::vector<bool> done = dealtWith(readJournalFile(logPath).value_or(""), records.size());
    // O_APPEND puts each line at the end, after any lines an earlier undo left.
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (log < 0) {
        throw JournalError(id, "cannot write to the undo journal", errno);
    }
    FileCloser logCloser(log);

    UndoSummary summary;
    PutBackSince since(settings.folder);
    // One 256 KiB buffer, reused for every file rather than allocated per file.
    std::string piece(std::size_t(256) << 10, '\0'); // the former bytes pass through it, file after file
    for (const Restore& restore : restoresOf(records)) {
        // A restore counts as done once its first record's index is in the log.
        if (done[restore.records.front()]) {
            continue;
        }
        UndoneFile result{restore.path, UndoneFile::Verdict::PutBack, {}};
        std::string line = std::to_string(restore.records.front());
        // An empty former means the bytes did not fit the budget, so there is nothing to put back.
        // The file is logged as NotKept.
        if (restore.former.empty()) {
            result.verdict = UndoneFile::Verdict::NotKept;
        } else {
            const FileStamp made = putBack(restore, run->folder + "/" + restore.former, since, piece, result);
            if (result.verdict == UndoneFile::Verdict::PutBack) {
                // Only files put back carry the two stamps. The other lines hold just the index.
                line += "\t" + encodeStamp(restore.found) + "\t" + encodeStamp(made);
            }
        }
        switch (result.verdict) {
        case UndoneFile::Verdict::PutBack:
            ++summary.putBack;
            break;
        case UndoneFile::Verdict::ChangedSince:
            ++summary.changedSince;
            break;
        case UndoneFile::Verdict::NotKept:
            ++summary.notKept;
            break;
        case UndoneFile::Verdict::Failed:
            ++summary.failed;
            break;
        }
        // A file that failed may be tried again; the others are done with, whatever became of them.
        if (result.verdict != UndoneFile::Verdict::Failed) {
            writeAll(log, line + "\n");
        }
        if (told) {
            told(result);
        }
    }
    // The undone mark is made only when no file failed. Complete stays false where the mark cannot
    // be created or closed.
    if (summary.failed == 0) {
        const int mark = ::open((run->folder + "/" + journalfiles::undone).c_str(),
                                O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        summary.complete = mark >= 0 && ::close(mark) == 0;
    }
    return summary;
}

} // namespace morvella
