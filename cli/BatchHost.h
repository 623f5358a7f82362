#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/BatchOptions.h"
#include "cli/ProgressLine.h"
#include "run/ReplaceRun.h"
#include "wordlist/WordList.h"

namespace morvella {

inline constexpr char batchProgramName[] = "morvella-batch";

enum BatchExitStatus : int {
    ExitDone = 0,
    ExitFailed = 1,
    ExitUsage = 2,
    ExitUnreadable = 2, // a FILE could not be read; the others were done, as sed has it
    ExitStopped = 130,  // as a shell reports a program ended by SIGINT
};

// The terminal side of a run: gathers the files, loads the word list, runs and reports.
class BatchHost : public RunHost {
public:
    BatchHost(BatchOptions options, std::string defaultListFile, std::FILE* out, std::FILE* err);

    // Returns the exit status.
    int exec();

    std::size_t fileCount() override;
    std::string filePath(std::size_t index) override;
    std::optional<std::string> upcomingFilePath(std::size_t index) override;
    const WordList& wordList() override;
    bool stopRequested() override;
    void runStarted(std::size_t files) override;
    void fileStarted(std::size_t index, const std::string& path) override;
    void pairApplied(std::size_t index, int pair, int pairs) override;
    void fileDiffed(const FileOutcome& outcome, const FileDiff& diff) override;
    void fileSaved(const FileOutcome& outcome) override;
    void fileFinished(std::size_t index) override;
    void runEnded() override;

private:
    // Loads the list and warns of the lines it skips; false, with the error reported, where it fails.
    bool loadWordList();
    bool gatherFiles();
    // The filter mode; returns the exit status.
    int filter();
    // Runs the pairs over the files; false, with the error reported, where the run failed.
    bool run(RunSummary& summary);
    void report(const RunSummary& summary);
    void printLine(std::FILE* stream, const std::string& line);
    // One line on the error stream, after the program name.
    void printError(const std::string& line);

    BatchOptions m_options;
    std::string m_listFile;
    std::FILE* m_out;
    std::FILE* m_err;
    WordList m_words;
    std::vector<std::string> m_files;   // the accepted FILEs
    std::vector<std::uint64_t> m_sizes; // their sizes when gathered, for the journal's forecast
    bool m_unreadable = false;          // a FILE could not be read
    bool m_colour = false;              // of the diff
    std::size_t m_current = 0;          // the file the run asked for last
    ProgressLine m_progress;
};

} // namespace morvella
