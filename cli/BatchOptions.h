#pragma once

#include <string>
#include <vector>

namespace morvella {

enum class ColorMode { Auto, Always, Never };

// What the arguments of morvella-batch ask for.
struct BatchOptions {
    std::string wordListFile; // empty: the default word list file
    bool dryRun = false;
    bool quiet = false;
    bool diff = false; // print what each file would become; implies dryRun
    ColorMode color = ColorMode::Auto;
    std::string backupSuffix; // not empty: keep each file's former bytes as FILE + suffix
    bool sync = false;
    bool keepLineBreaks = false;    // leave line breaks as they are rather than CR LF
    std::vector<std::string> files; // as given, in order, repeats kept
    bool filter = false;            // no FILE, or "-" alone: standard input to standard output
    bool noUndo = false;            // keep no journal of the run
    bool undo = false;              // undo a run of the journal instead of running
    std::string undoRun;            // the run to undo; empty: the latest not undone yet
    bool listRuns = false;          // list the runs of the journal instead of running
};

enum class ParseOutcome { Run, Help, Version, UsageError };

// Reads the arguments after the program name. Options and FILEs may mix; "--" ends the options.
// On UsageError, error holds a short message.
ParseOutcome parseBatchArguments(const std::vector<std::string>& args, BatchOptions& options,
                                 std::string& error);

// The help that --help prints.
std::string batchUsage();

} // namespace morvella
