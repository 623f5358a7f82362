#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "run/JournalSettings.h"

namespace morvella {

// What became of one file of a run being undone.
struct UndoneFile {
    enum class Verdict {
        PutBack,      // it has its former bytes again
        ChangedSince, // it is no longer as the run left it (changed, replaced or gone): left as it is
        NotKept,      // its former bytes did not fit the journal: left as it is
        Failed,       // it could not be put back: reason says why; left as it is
    };
    std::string path;
    Verdict verdict = Verdict::PutBack;
    std::string reason; // for Failed, in the system's words
};

struct UndoSummary {
    std::size_t putBack = 0;
    std::size_t changedSince = 0;
    std::size_t notKept = 0;
    std::size_t failed = 0;
    // Every file was dealt with, and the run is marked undone; after a failure it is not, and undoing
    // it again takes up the files that failed, leaving those already put back.
    bool complete = false;
};

// Undoes the run id of the journal: puts each file it rewrote back to its former bytes by a safe
// save (a new file that takes its place, keeping its mode, owner, ACLs and attributes), but only a
// file still exactly as the run left it; another program's change is never overwritten. A file
// rewritten twice in the run gets the bytes it had before the first time. told, where given, hears
// of each file as it is done. The undo keeps no journal of its own: it cannot be undone.
// JournalError where the run is not in the journal, was undone already, or is at work: a run still
// under way or another undo of it.
UndoSummary undoRun(const JournalSettings& settings, const std::string& id,
                    const std::function<void(const UndoneFile&)>& told = {});

} // namespace morvella
