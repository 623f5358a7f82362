#pragma once

#include <atomic>
#include <string>

#include "run/FileDiff.h"
#include "run/RunHost.h"

// The run as the window and the command start it; the host they implement is in RunHost.h.
namespace morvella {

struct RunOptions {
    bool dryRun = false; // read and replace, write nothing
    bool sync = false;   // each new file reaches the disk before it takes its file's place
    bool diff = false;   // make each file's diff and hand it to the host (fileDiffed)
    DiffLimits diffLimits{};
    bool keepLineBreaks = false; // every byte the pairs do not replace stays, line breaks included;
                                 // otherwise they all become CR LF
    std::string backupSuffix{};  // not empty: keep a file's former bytes as its name plus this before
                                 // saving new ones
    const std::atomic<bool>* abandon = nullptr; // once set, the run stops at the next piece it reads,
                                                // leaving the file under way as it was
};

// Rewrites every file of the host's list with every pair, in order. Errors of reading, writing
// and the host's own pass through unchanged; runEnded() runs on every exit. A file that another
// program changed between its read and its save is left as that program left it: the run fails
// there with ChangedFileError.
RunSummary runReplacement(RunHost& host, const RunOptions& options = {});

} // namespace morvella
