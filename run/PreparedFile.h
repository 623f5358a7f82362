#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "files/FileStamp.h"
#include "files/TextFileReader.h"
#include "run/FileDiff.h"
#include "run/PairsSnapshot.h"
#include "run/PendingOutput.h"
#include "run/RunHost.h"

namespace morvella {

// One file read, rewritten and written to its new file, which has not yet taken its place: the
// work the file loop does for a file before its turn, ahead of it or at it.
struct PreparedFile {
    std::string path;
    std::shared_ptr<const PairsSnapshot> pairs; // the list it was rewritten with
    std::optional<ReadStream> source;           // the file read, still open
    FileStamp stamp;                            // the file as it was read
    FileOutcome outcome;
    FileDiff diff; // made only when the host is to see it
    PendingOutput output;
    std::exception_ptr readError; // opening, reading or rewriting failed
};

} // namespace morvella
