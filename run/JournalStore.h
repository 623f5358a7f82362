#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "run/JournalSettings.h"

// The runs of the journal as a whole: listing them, dropping the oldest, and telling before a run
// which files would go without undo. Plain functions over the folders on disk, safe to call from
// any thread and from several processes at once: a run or an undo under way holds its run.
namespace morvella {

struct JournalRun {
    std::string id;     // its folder's name, which the user types: 20261214-050312, -2 after it for a second
    std::string folder; // its folder
    std::chrono::system_clock::time_point started{};
    std::string wordList; // as the run named it
    int pairs = 0;
    std::size_t files = 0;       // files it rewrote
    std::size_t filesKept = 0;   // of those, the files whose former bytes it kept
    std::uint64_t bytesHeld = 0; // the former bytes it holds
    bool undone = false;
    bool underWay = false; // a run or an undo is at work on it now
};

// The runs in the journal, oldest first. None where the journal has no folder yet; JournalError
// where the folder cannot be read.
std::vector<JournalRun> listRuns(const JournalSettings& settings);

// The run named id, or nothing.
std::optional<JournalRun> findRun(const JournalSettings& settings, const std::string& id);

// The latest run not undone, or nothing.
std::optional<JournalRun> latestUndoableRun(const JournalSettings& settings);

// Before a run over paths: the files whose former bytes would not fit the journal's budget, and
// their bytes, were every one of them to change. They are rewritten without a way back; the run
// keeps the others (it never keeps fewer than this foretells). journalled: whether the run keeps
// a journal at all.
struct UndoForecast {
    bool journalled = false;
    std::size_t files = 0;
    std::uint64_t bytes = 0;
};
UndoForecast forecastWithoutUndo(const JournalSettings& settings, const std::vector<std::string>& paths);
// The same from the files' sizes, where they are known already.
UndoForecast forecastWithoutUndo(const JournalSettings& settings, const std::vector<std::uint64_t>& sizes);

// Removes the run's folder, unless a run or an undo is at work on it; false then.
bool dropRun(const JournalRun& run);
// The same in two steps: takes the run out of the journal at once, under a hidden name it returns
// (nothing where it is at work, or cannot be moved), and removes that folder later.
std::optional<std::string> hideRun(const JournalRun& run);
void removeHiddenRun(const std::string& folder);

// Removes what runs and drops that were killed before they ended left hidden in the journal.
void sweepJournal(const JournalSettings& settings);

// The names of a run's folder.
namespace journalfiles {
inline constexpr char header[] = "run";
inline constexpr char records[] = "records";
inline constexpr char summary[] = "summary"; // files and bytes held, once the run has ended
inline constexpr char undoLog[] = "undo";    // the records an undo has dealt with, one a line
inline constexpr char undone[] = "undone";   // there once the run was undone
} // namespace journalfiles

// The whole file, or nothing where it cannot be read.
std::optional<std::string> readJournalFile(const std::string& path);

// Takes the run's lock, open on its records, for a run or an undo: -1 where another holds it or
// the records cannot be opened (errno tells: EWOULDBLOCK for the first).
int lockRun(const std::string& runFolder);

} // namespace morvella
