#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <string>

#include "run/PairsSnapshot.h"
#include "run/PrepareAhead.h"
#include "run/PreparedFile.h"
#include "run/ReplaceRun.h"

namespace morvella {

// Rewrites one file after another, telling the host each step. With a second core, the next file
// is prepared while the current one is put in its place and the host is told; that work is used
// only where the next file's path, its bytes and the word list at its turn are what it was done
// for, so the run gives exactly what one file at a time would.
class FileLoop {
public:
    FileLoop(RunHost& host, const RunOptions& options);

    RunSummary run();

private:
    PreparedFile prepareFile(const std::string& path, std::size_t index);
    void save(PreparedFile& file);

    static constexpr std::size_t kNothingAhead = std::numeric_limits<std::size_t>::max();

    RunHost& m_host;
    const RunOptions& m_options;
    std::shared_ptr<const PairsSnapshot> m_pairs;
    PrepareAhead m_preparer;
    std::size_t m_ahead = kNothingAhead; // the index of the file being prepared ahead of its turn
};

} // namespace morvella
