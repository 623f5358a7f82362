#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/BatchOptions.h"
#include "run/RunJournal.h"

namespace morvella {

// morvella-batch --runs: one line a run, oldest first. Returns the exit status.
int listJournalRuns(std::FILE* out, std::FILE* err);

// morvella-batch --undo[=RUN]. Returns the exit status.
int undoJournalRun(const BatchOptions& options, std::FILE* out, std::FILE* err);

// The journal for a run of the command over files of the sizes given, as they were gathered, unless
// it asks for none or changes nothing; warns first of files whose former bytes would not fit. False,
// with the error reported, where the journal cannot be kept.
bool startRunJournal(const BatchOptions& options, const std::string& listFile, int pairs,
                     const std::vector<std::uint64_t>& sizes, std::FILE* err,
                     std::unique_ptr<RunJournal>& journal);

} // namespace morvella
