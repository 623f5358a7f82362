#include "run/ReplaceRun.h"

#include "run/FileLoop.h"

namespace morvella {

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
