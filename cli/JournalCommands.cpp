/*
 * Carries out the journal side of morvella-batch: listing runs, undoing one, and opening the
 * journal before a run that rewrites files. Each path reads the journal settings through
 * settingsWarned, which prints any settings warnings to err first. A StreamError from the journal
 * is printed and turned into ExitFailed, or into false for startRunJournal. Lines for the user go
 * to out, and when reporting succeeds the exit status also depends on whether out could be flushed
 * without error.
 */
#include "cli/JournalCommands.h"

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "cli/BatchHost.h"
#include "run/JournalStore.h"
#include "run/UndoRun.h"

namespace morvella {

namespace {

// The line is written with fwrite rather than as a format, so a '%' in a path prints as itself.
void printError(std::FILE* err, const std::string& line) {
    std::fprintf(err, "%s: ", batchProgramName);
    std::fwrite(line.data(), 1, line.size(), err);
    std::fputc('\n', err);
}

void printLine(std::FILE* stream, const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
}

// counted(1, "file", "files") gives "1 file"; counted(0, "file", "files") gives "0 files".
std::string counted(std::size_t value, const char* one, const char* many) {
    return std::to_string(value) + " " + (value == 1 ? one : many);
}

std::string localTime(std::chrono::system_clock::time_point at) {
    const std::time_t time = std::chrono::system_clock::to_time_t(at);
    std::tm local{};
    char text[32] = "?";
    // Where localtime_r fails, the text stays "?". The format's 19 characters fit the 32-byte
    // buffer.
    if (::localtime_r(&time, &local) != nullptr) {
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    }
    return text;
}

JournalSettings settingsWarned(std::FILE* err) {
    std::vector<std::string> warnings;
    JournalSettings settings = loadJournalSettings(&warnings);
    for (const std::string& warning : warnings) {
        printError(err, warning);
    }
    return settings;
}

} // namespace

int listJournalRuns(std::FILE* out, std::FILE* err) {
    std::vector<JournalRun> runs;
    try {
        runs = listRuns(settingsWarned(err));
    } catch (const StreamError& error) {
        printError(err, error.what());
        return ExitFailed;
    }
    for (const JournalRun& run : runs) {
        // A line then reads like "RUN  2024-01-02 03:04:05  3 files  /path/list.words (7 pairs)",
        // with the extra notes appended below.
        std::string line =
            run.id + "  " + localTime(run.started) + "  " + counted(run.files, "file", "files");
        if (run.filesKept < run.files) {
            line += " (" + std::to_string(run.files - run.filesKept) + " without undo)";
        }
        line += "  " + (run.wordList.empty() ? std::string("(no word list file)") : run.wordList) + " (" +
                counted(static_cast<std::size_t>(run.pairs), "pair", "pairs") + ")";
        if (run.underWay) {
            line += "  under way";
        } else if (run.undone) {
            line += "  undone";
        }
        printLine(out, line);
    }
    // A run list that could not be fully written still gives ExitFailed, even though every line
    // was formatted.
    return std::fflush(out) == 0 && !std::ferror(out) ? ExitDone : ExitFailed;
}

int undoJournalRun(const BatchOptions& options, std::FILE* out, std::FILE* err) {
    const JournalSettings settings = settingsWarned(err);
    std::string id = options.undoRun;
    UndoSummary summary;
    try {
        // An empty id means the latest run not undone yet.
        if (id.empty()) {
            const std::optional<JournalRun> latest = latestUndoableRun(settings);
            if (!latest) {
                printError(err, "no run to undo in " + settings.folder);
                return ExitFailed;
            }
            id = latest->id;
        }
        // A file that was put back goes to out unless -q is set; every other verdict is printed to
        // err even with -q.
        summary = undoRun(settings, id, [&](const UndoneFile& file) {
            switch (file.verdict) {
            case UndoneFile::Verdict::PutBack:
                if (!options.quiet) {
                    printLine(out, file.path + ": put back");
                }
                break;
            case UndoneFile::Verdict::ChangedSince:
                printError(err, file.path + ": changed since the run; left as it is");
                break;
            case UndoneFile::Verdict::NotKept:
                printError(err, file.path + ": its former bytes did not fit the journal; left as it is");
                break;
            case UndoneFile::Verdict::Failed:
                printError(err, file.path + ": " + file.reason + "; left as it is");
                break;
            }
        });
    } catch (const StreamError& error) {
        printError(err, error.what());
        return ExitFailed;
    }
    // Every file not put back counts as left, whatever the reason.
    const std::size_t left = summary.changedSince + summary.notKept + summary.failed;
    if (!options.quiet) {
        printLine(out, "Run " + id + " undone: files put back: " + std::to_string(summary.putBack) +
                           ", left as they are: " + std::to_string(left));
    }
    // When the run is not complete it stays unmarked, so a later --undo=RUN retries only the files
    // still left.
    if (!summary.complete) {
        printError(err, "run " + id + " is not marked undone: --undo=" + id +
                            " tries the files that could not be put back again");
    }
    if (std::fflush(out) != 0 || std::ferror(out)) {
        return ExitFailed;
    }
    // Any file left gives status 2, as the help text lists for --undo.
    return left == 0 ? ExitDone : ExitUnreadable;
}

bool startRunJournal(const BatchOptions& options, const std::string& listFile, int pairs,
                     const std::vector<std::uint64_t>& sizes, std::FILE* err,
                     std::unique_ptr<RunJournal>& journal) {
    // With --no-undo, or a dry run (which --diff implies), journal stays empty and the run goes
    // on.
    if (options.noUndo || options.dryRun) {
        return true;
    }
    const JournalSettings settings = settingsWarned(err);
    if (!settings.enabled()) {
        return true;
    }
    // The warning comes before the journal is made, so it is printed even if the journal then
    // cannot be opened.
    const UndoForecast forecast = forecastWithoutUndo(settings, sizes);
    if (forecast.files > 0) {
        printError(err, "warning: " + counted(forecast.files, "file", "files") + " (" +
                            sizeText(forecast.bytes) + ") would not fit the undo journal's " +
                            sizeText(settings.maxBytes) + ": rewritten without a way back");
    }
    // The list as the user would find it again from any folder.
    std::string list = listFile;
    // realpath with a null buffer allocates its result, which is released with free. Where it
    // fails, the path is kept as given.
    if (char* resolved = ::realpath(listFile.c_str(), nullptr)) {
        list = resolved;
        std::free(resolved);
    }
    try {
        journal = std::make_unique<RunJournal>(settings,
                                               JournalHeader{std::chrono::system_clock::now(), list, pairs});
        // The command returns once its files are saved, not once the runs it dropped are gone.
        journal->removeDroppedRunsApart();
    } catch (const StreamError& error) {
        printError(err, error.what());
        // Returning false stops the run before any file is written.
        printError(err, "nothing was rewritten; --no-undo runs without the journal");
        return false;
    }
    return true;
}

} // namespace morvella
