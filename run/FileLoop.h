#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <string>

#include "files/SaveFacts.h"
#include "run/PairsSnapshot.h"
#include "run/PrepareAhead.h"
#include "run/PreparedFile.h"
#include "run/ReplaceRun.h"

namespace morvella {

// Rewrites one file after another, telling the host each step. With a second core, the next files
// are prepared while the current one is put in its place and the host is told; that work is used
// only where a file's path, its bytes and the word list at its turn are what it was done for, so
// the run gives what one file at a time would.
class FileLoop {
public:
    FileLoop(RunHost& host, const RunOptions& options);

    RunSummary run();

private:
    PreparedFile prepareFile(const std::string& path, std::size_t index);
    void queueAhead(std::size_t from, std::size_t count);
    void save(PreparedFile& file);

    RunHost& m_host;
    const RunOptions& m_options;
    std::shared_ptr<const PairsSnapshot> m_pairs;
    SaveFacts m_saveFacts;
    PrepareAhead m_preparer;
    // The files queued ahead of their turn and not yet taken are those from m_aheadFirst up to
    // m_aheadEnd.
    std::size_t m_aheadFirst = 0;
    std::size_t m_aheadEnd = 0;
    // The current file as it was found at its turn, where it was prepared ahead and is no symbolic
    // link: its save need not look for it again.
    std::optional<struct stat> m_found;
};

} // namespace morvella
