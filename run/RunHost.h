#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "run/FileDiff.h"
#include "wordlist/WordList.h"

namespace morvella {

// What one file of a run came to.
struct FileOutcome {
    std::size_t index = 0;
    std::string path;
    std::vector<std::uint64_t> occurrencesPerPair; // one entry per pair applied, list order
    std::uint64_t occurrences = 0;                 // sum of the above
    bool lineBreaksChanged = false;                // the text form differs from the bytes read
    bool changed = false;                          // the bytes written differ from the bytes read
};

struct RunSummary {
    std::size_t filesDone = 0;     // files read, replaced and (unless a dry run) saved or left as they were
    std::size_t filesChanged = 0;  // of those, the files whose bytes changed (or, in a dry run, would)
    std::uint64_t occurrences = 0; // over all files done
    bool stopped = false;          // left the file loop on a stop request
};

// The surroundings of a run: the window, or the terminal command. The run asks for the file
// list and the word list afresh where a window event may have changed them, and reports its
// progress at the steps where the window moves a bar or sets a label.
class RunHost {
public:
    virtual ~RunHost() = default;

    // The file list at this moment. filePath fails with the host's own error past the end.
    virtual std::size_t fileCount() = 0;
    virtual std::string filePath(std::size_t index) = 0;
    // The path the file at index is expected to have at its turn, or nothing: a hint that lets the
    // run read and rewrite that file ahead, while it puts the one before in its place. The run
    // still takes filePath(index) at the file's turn and does the work again for another path.
    virtual std::optional<std::string> upcomingFilePath(std::size_t /*index*/) { return std::nullopt; }
    // The pairs; its size is taken afresh for every file, after that file's first pump.
    virtual const WordList& wordList() = 0;

    // Lets pending events through (twice per file).
    virtual void pump() {}
    // Tested after each file has been saved.
    virtual bool stopRequested() { return false; }

    // Before the first file; files is the number of files the loop will visit.
    virtual void runStarted(std::size_t /*files*/) {}
    // After the file was read, before the first pump.
    virtual void fileStarted(std::size_t /*index*/, const std::string& /*path*/) {}
    // After pair j of pairs was applied to the current file.
    virtual void pairApplied(std::size_t /*index*/, int /*pair*/, int /*pairs*/) {}
    // Only when RunOptions::diff asks for it: the diff of the file's text before the pairs (its line
    // breaks already brought to CR LF, unless kept) and after them, before it is saved.
    virtual void fileDiffed(const FileOutcome& /*outcome*/, const FileDiff& /*diff*/) {}
    // After the file was saved (or, in a dry run, would have been), or left as it was because its
    // bytes would not change (outcome.changed false), before the second pump.
    virtual void fileSaved(const FileOutcome& /*outcome*/) {}
    // After the second pump.
    virtual void fileFinished(std::size_t /*index*/) {}
    // After the file loop ended normally, complete or stopped; not after a failure.
    virtual void runCompleted(const RunSummary& /*summary*/) {}
    // Last, on every way out, failures included.
    virtual void runEnded() {}
};

} // namespace morvella
