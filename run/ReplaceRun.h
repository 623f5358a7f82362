#pragma once

#include <string>

#include "run/RunHost.h"

// The run as the window and the command start it; the host they implement is in RunHost.h.
namespace morvella {

class RunJournal;

struct RunOptions {
    bool dryRun = false;           // read and replace, write nothing
    bool sync = false;             // each new file reaches the disk before it takes its file's place
    bool showTexts = false;        // hand the host each file's text before and after (fileRewritten)
    bool keepLineBreaks = false;   // every byte the pairs do not replace stays, line breaks included;
                                   // otherwise they all become CR LF
    std::string backupSuffix{};    // not empty: keep a file's former bytes as its name plus this before
                                   // saving new ones
    RunJournal* journal = nullptr; // keeps each file's former bytes so the run can be undone; none:
                                   // no way back. Never used in a dry run.
};

// Rewrites every file of the host's list with every pair, in order. Errors of reading, writing
// and the host's own pass through unchanged; runEnded() runs on every exit. A file that another
// program changed between its read and its save is left as that program left it: the run fails
// there with ChangedFileError.
RunSummary runReplacement(RunHost& host, const RunOptions& options = {});

} // namespace morvella
