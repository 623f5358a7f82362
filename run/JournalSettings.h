#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "text/Errors.h"

namespace morvella {

// Where the run journal lives and how much it may hold.
struct JournalSettings {
    std::string folder;                              // the runs/ folder; empty: there is no home for it
    std::size_t maxRuns = 10;                        // the latest runs kept
    std::uint64_t maxBytes = std::uint64_t(2) << 30; // former bytes held by the runs kept

    // No limit of 0 and a folder to keep it in: runs are journalled.
    bool enabled() const { return !folder.empty() && maxRuns > 0 && maxBytes > 0; }
};

// $XDG_STATE_HOME/morvella/runs (where that is absolute, else ~/.local/state/morvella/runs), with
// the limits of journal.conf in the user's configuration folder where it sets them. Each line of
// that file that sets nothing it knows is named in warnings ("journal.conf:3: ...") and skipped.
JournalSettings loadJournalSettings(std::vector<std::string>* warnings = nullptr);

// The file loadJournalSettings reads the limits from; empty where there is no home.
std::string journalConfigFile();

// "2 GiB", "512 KiB", "37 bytes": a size as a person reads it.
std::string sizeText(std::uint64_t bytes);

// A journal that cannot be read or written: "PATH: PROBLEM: the system's reason", PATH the file or
// run it is about, and PROBLEM what could not be done.
class JournalError : public StreamError {
public:
    JournalError(const std::string& path, const std::string& problem, int systemError = 0);
};

} // namespace morvella
