#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "run/ReplaceRun.h"
#include "wordlist/WordList.h"

namespace morvella {

enum BatchExitStatus : int {
    ExitDone = 0,
    ExitFailed = 1,
    ExitUsage = 2,
    ExitStopped = 130, // as a shell reports a program ended by SIGINT
};

enum class ColorMode { Auto, Always, Never };

struct BatchOptions {
    std::string wordListFile; // empty: the default word list file
    bool dryRun = false;
    bool quiet = false;
    bool diff = false; // print what each file would become; implies dryRun
    ColorMode color = ColorMode::Auto;
    std::string backupSuffix; // not empty: keep each file's former bytes as FILE + suffix
    bool sync = false;
    std::vector<std::string> files; // as given, in order, repeats kept
};

enum class ParseOutcome { Run, Help, Version, UsageError };

// Reads the arguments after the program name. Options and FILEs may mix; "--" ends the options.
// On UsageError, error holds a short message.
ParseOutcome parseBatchArguments(const std::vector<std::string>& args, BatchOptions& options,
                                 std::string& error);

std::string batchUsage();

// Sets the stop flag on SIGINT from now on. The run tests it after each saved file.
void installStopHandler();
bool stopFlagRaised();

// The terminal side of a run: gathers the files, loads the word list, runs and reports.
class BatchCommand : public RunHost {
public:
    BatchCommand(BatchOptions options, std::string defaultListFile, std::FILE* out, std::FILE* err);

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
    void fileRewritten(const FileOutcome& outcome, std::string_view before, std::string_view after) override;
    void fileSaved(const FileOutcome& outcome) override;
    void fileFinished(std::size_t index) override;
    void runEnded() override;

private:
    bool gatherFiles();
    void printLine(std::FILE* stream, const std::string& line);
    // One line on the error stream, after the program name.
    void printError(const std::string& line);
    void drawProgress();
    void clearProgress();

    BatchOptions m_options;
    std::string m_listFile;
    std::FILE* m_out;
    std::FILE* m_err;
    WordList m_words;
    std::vector<std::string> m_files; // the accepted FILEs

    bool m_colour = false; // of the diff
    bool m_showProgress = false;
    bool m_progressShown = false;
    std::chrono::steady_clock::time_point m_lastDraw;
    std::size_t m_current = 0; // the file the run asked for last
    std::size_t m_filesDone = 0;
    std::string m_currentName;
    int m_pairsDone = 0;
    int m_pairs = 0;
};

// Everything main does: arguments, default word list beside the executable, run, exit status.
int runBatchCommand(int argc, char** argv);

} // namespace morvella
