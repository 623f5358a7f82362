/*
 * Drives one batch run. exec loads the word list, then either filters standard input onto standard
 * output, or examines the named files, runs the replacement and reports the totals; each outcome
 * maps to an exit status. During runReplacement the host is called back for file paths, the word
 * list, stop checks, progress, diffs and saves. filePath records the current index, so an
 * exception can name its file. Lines go through printLine, which first clears the progress line so
 * messages never mix with it.
 */
#include "cli/BatchHost.h"

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <new>
#include <thread>
#include <unistd.h>

#include "cli/JournalCommands.h"
#include "cli/StopHandler.h"
#include "cli/StreamFilter.h"
#include "text/Errors.h"
#include "text/TextOps.h"
#include "run/AcceptedFiles.h"
#include "run/Messages.h"
#include "run/PairsSnapshot.h"
#include "run/UnifiedDiff.h"

namespace morvella {

namespace {

std::string countText(std::uint64_t value) {
    return decimalText(static_cast<long long>(value));
}

// "1 file", "2 files".
std::string counted(std::uint64_t value, const char* one, const char* many) {
    // counted(1, "file", "files") gives "1 file"; 0 and 2 give "0 files" and "2 files".
    return countText(value) + " " + (value == 1 ? one : many);
}

// "FILE: reason" for an error about a file; fallback names the file where the error does not.
std::string fileError(const StreamError& error, const std::string& fallback) {
    // The fallback is used only when the error carries no path. what() is shown only when the
    // reason is empty.
    const std::string& path = error.path().empty() ? fallback : error.path();
    if (!error.reason().empty()) {
        return path + ": " + error.reason();
    }
    return path + ": " + error.what();
}

} // namespace

// A list named with -w wins over the default. Progress is written to the error stream.
BatchHost::BatchHost(BatchOptions options, std::string defaultListFile, std::FILE* out, std::FILE* err)
    : m_options(std::move(options)),
      m_listFile(m_options.wordListFile.empty() ? std::move(defaultListFile) : m_options.wordListFile),
      m_out(out), m_err(err), m_progress(err) {}

// The list loads before filter mode, so an unusable list fails both modes. Files are gathered
// before the empty-list check, so each file's refusal is printed even then. A stop raised before
// the run still reports zero files done and exits ExitStopped.
int BatchHost::exec() {
    if (!loadWordList()) {
        return ExitFailed;
    }
    if (m_options.filter) {
        return filter();
    }
    if (!gatherFiles()) {
        printError(noFilesMessage);
        return m_unreadable ? ExitUnreadable : ExitFailed;
    }
    if (m_words.size() == 0) {
        printError(m_listFile + ": no word pairs; add a line FIND=REPLACEMENT for each pair");
        return ExitFailed;
    }

    RunSummary summary;
    if (stopFlagRaised()) {
        summary.stopped = true;
    } else if (!run(summary)) {
        return ExitFailed;
    }
    report(summary);
    // Standard output is checked only after the report, so a full disk or closed pipe turns an
    // otherwise good run into a failure.
    if (std::fflush(m_out) != 0 || std::ferror(m_out)) {
        std::fprintf(m_err, "%s: cannot write to standard output\n", batchProgramName);
        return ExitFailed;
    }
    if (summary.stopped) {
        return ExitStopped;
    }
    // Unreadable files give their own status even when every readable file was done.
    return m_unreadable ? ExitUnreadable : ExitDone;
}

// The window loads a list without a word about the lines it skips; the command names each, since
// a list made in an editor easily holds a line that was meant as a pair.
bool BatchHost::loadWordList() {
    std::vector<SkippedLine> skipped;
    try {
        m_words.loadFromFile(m_listFile, &skipped);
    } catch (const StreamError& error) {
        printError(fileError(error, m_listFile));
        // The hint appears only when no -w was given and the file is missing; any other error gets
        // the bare message.
        if (m_options.wordListFile.empty() && error.systemError() == ENOENT) {
            printError("that is the default word list, and there is none yet: name a list with -w LIST, or "
                       "make this one with Save List in the window (morvella)");
        }
        return false;
    }
    for (const SkippedLine& line : skipped) {
        printError(m_listFile + ":" + countText(line.line) + ": skipped: " +
                   (line.reason == SkippedLine::Reason::NoSeparator ? "no '=' in the line"
                                                                    : "more than one '=' in the line"));
    }
    return true;
}

// Standard input onto standard output; only the totals and what went wrong go to the error stream.
int BatchHost::filter() {
    // Checked here as well, since exec enters filter mode before its own empty-list check.
    if (m_words.size() == 0) {
        printError(m_listFile + ": no word pairs; add a line FIND=REPLACEMENT for each pair");
        return ExitFailed;
    }
    // StreamFilter writes to the descriptor directly, so anything still buffered in m_out is
    // flushed first and cannot come out after the filtered text.
    std::fflush(m_out);
    const PairsSnapshot pairs(m_words);
    StreamFilter filter(::fileno(stdin), ::fileno(m_out));
    switch (filter.run(pairs.views())) {
    case StreamFilter::Outcome::Done:
        break;
    case StreamFilter::Outcome::NotPlainText:
        printError("standard input: not plain text (" + filter.reason() + "); nothing written");
        return ExitUnreadable;
    case StreamFilter::Outcome::ReadFailed:
        printError("standard input: " + filter.reason());
        return ExitUnreadable;
    case StreamFilter::Outcome::WriteFailed:
        printError("cannot write to standard output: " + filter.reason());
        return ExitFailed;
    case StreamFilter::Outcome::Stopped:
        printError("stopped before the end of standard input");
        return ExitStopped;
    }
    // quiet hides only the total; errors are still printed.
    if (!m_options.quiet) {
        printLine(m_err, "Occurrences replaced: " + countText(filter.occurrences()));
    }
    return ExitDone;
}

namespace {

// Each FILE's verdict, in their order. Examining thousands of small files is mostly waiting on the
// system, a few calls a file: a second core, where there is one, takes the second half of them.
std::vector<FileVerdict> examineFiles(const std::vector<std::string>& paths) {
    constexpr std::size_t sharedFrom = 64; // fewer are examined sooner than a thread starts
    std::vector<FileVerdict> verdicts(paths.size());
    // With 1,000 files and two cores, this thread examines indexes 0–499 and the helper 500–999.
    // With 63 files or one core, half equals the size and no thread starts.
    const std::size_t half = paths.size() >= sharedFrom && std::thread::hardware_concurrency() >= 2
                                 ? paths.size() / 2
                                 : paths.size();
    std::exception_ptr failure;
    std::thread helper;
    if (half < paths.size()) {
        // An exception escaping a std::thread ends the program, so the helper stores it to be
        // rethrown here after the join.
        helper = std::thread([&] {
            try {
                for (std::size_t i = half; i < paths.size(); ++i) {
                    verdicts[i] = examineFile(paths[i]);
                }
            } catch (...) {
                failure = std::current_exception();
            }
        });
    }
    try {
        for (std::size_t i = 0; i < half; ++i) {
            verdicts[i] = examineFile(paths[i]);
        }
    } catch (...) {
        // Destroying a joinable std::thread calls std::terminate, so the helper is joined before
        // this thread's exception propagates; a helper failure in that case is dropped.
        if (helper.joinable()) {
            helper.join();
        }
        throw;
    }
    if (helper.joinable()) {
        helper.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    return verdicts;
}

} // namespace

// Verdicts line up with m_options.files by index. m_files and m_sizes grow together, so index i
// names the same file in both. It returns false when no file is accepted.
bool BatchHost::gatherFiles() {
    const std::vector<FileVerdict> verdicts = examineFiles(m_options.files);
    for (std::size_t i = 0; i < verdicts.size(); ++i) {
        const std::string& path = m_options.files[i];
        const FileVerdict& verdict = verdicts[i];
        switch (verdict.refusal) {
        case FileRefusal::None:
            m_files.push_back(path);
            m_sizes.push_back(verdict.size);
            break;
        // Only an unreadable file changes the exit status; files that are not plain text and word
        // list files are only reported.
        case FileRefusal::Unreadable:
            m_unreadable = true;
            printError(path + ": " + verdict.reason);
            break;
        case FileRefusal::NotPlainText:
            printError("skipped " + path + ": not a plain text file (" + verdict.reason + ")");
            break;
        case FileRefusal::WordListFile:
            printError("skipped " + path + ": word list file");
            break;
        }
    }
    return !m_files.empty();
}

bool BatchHost::run(RunSummary& summary) {
    // The progress line appears only when not quiet and the error stream is a terminal.
    if (!m_options.quiet && ::isatty(::fileno(m_err)) == 1) {
        m_progress.enable();
    }
    const char* noColor = std::getenv("NO_COLOR");
    // Always forces colour. Auto needs standard output on a terminal and NO_COLOR unset or empty.
    // Any other mode leaves colour off.
    m_colour = m_options.color == ColorMode::Always ||
               (m_options.color == ColorMode::Auto && ::isatty(::fileno(m_out)) == 1 &&
                (noColor == nullptr || *noColor == '\0'));
    RunOptions runOptions;
    runOptions.dryRun = m_options.dryRun;
    runOptions.sync = m_options.sync;
    runOptions.keepLineBreaks = m_options.keepLineBreaks;
    runOptions.diff = m_options.diff;
    runOptions.backupSuffix = m_options.backupSuffix;
    std::unique_ptr<RunJournal> journal;
    // The journal is owned here and the run gets only its raw pointer, which stays valid until run
    // returns.
    if (!startRunJournal(m_options, m_listFile, m_words.size(), m_sizes, m_err, journal)) {
        return false;
    }
    runOptions.journal = journal.get();
    try {
        summary = runReplacement(*this, runOptions);
    } catch (const std::exception& error) {
        // m_current is the index last handed out by filePath, so the message names the file being
        // worked on.
        const std::string& current = m_files[m_current];
        if (const auto* fileFailure = dynamic_cast<const StreamError*>(&error)) {
            printError(fileError(*fileFailure, current));
        } else {
            const bool outOfMemory = dynamic_cast<const std::bad_alloc*>(&error) != nullptr;
            printError(current + ": " + (outOfMemory ? std::string("Out of memory") : error.what()));
        }
        // A failure at index 2 of 5 files prints "stopped at file 3 of 5".
        printError("stopped at file " + countText(m_current + 1) + " of " + countText(m_files.size()) + ": " +
                   current);
        return false;
    }
    return true;
}

void BatchHost::report(const RunSummary& summary) {
    if (summary.stopped) {
        printError("stopped after " + countText(summary.filesDone) + " of " +
                   counted(m_files.size(), "file", "files"));
    }
    if (m_options.quiet) {
        return;
    }
    // Counts only files done, so a stopped run does not call the files it never reached unchanged.
    const std::string unchanged = countText(summary.filesDone - summary.filesChanged);
    if (m_options.dryRun) {
        // After a diff, the totals stay out of it.
        printLine(m_options.diff ? m_err : m_out,
                  "Dry run: files that would be rewritten: " + countText(summary.filesChanged) +
                      ", unchanged: " + unchanged +
                      ", occurrences that would be replaced: " + countText(summary.occurrences));
    } else {
        printLine(m_out, "Files rewritten: " + countText(summary.filesChanged) + ", unchanged: " + unchanged +
                             ", occurrences replaced: " + countText(summary.occurrences));
    }
}

std::size_t BatchHost::fileCount() {
    return m_files.size();
}

std::string BatchHost::filePath(std::size_t index) {
    // Recorded before the lookup; at() throws for an index past the end.
    m_current = index;
    return m_files.at(index);
}

std::optional<std::string> BatchHost::upcomingFilePath(std::size_t index) {
    // The list is fixed for the whole run.
    if (index >= m_files.size()) {
        return std::nullopt;
    }
    return m_files[index];
}

const WordList& BatchHost::wordList() {
    return m_words;
}

bool BatchHost::stopRequested() {
    return stopFlagRaised();
}

void BatchHost::runStarted(std::size_t) {
    m_progress.runStarted(m_files.size());
}

void BatchHost::fileStarted(std::size_t index, const std::string& path) {
    m_progress.fileStarted(index, path, m_words.size());
}

void BatchHost::pairApplied(std::size_t, int pair, int pairs) {
    m_progress.pairApplied(pair, pairs);
}

void BatchHost::fileDiffed(const FileOutcome& outcome, const FileDiff& diff) {
    // Without --diff, nothing is shown for the file.
    if (!m_options.diff) {
        return;
    }
    // Line breaks would show on nearly every line: one note says what they become, and the texts
    // compared both have them as CR LF already. UTF-16 texts are shown as UTF-8. The note goes to the error
    // stream, so that the standard output is a diff a patch program takes as it is.
    if (outcome.lineBreaksChanged && !m_options.quiet) {
        printLine(m_err, terminalSafe(outcome.path) + ": line breaks become CR LF");
        std::fflush(m_err);
    }
    // An empty text writes nothing and leaves the progress line in place.
    const std::string shown = unifiedDiff(diff, outcome.path, m_colour);
    if (shown.empty()) {
        return;
    }
    // This write bypasses printLine, so the progress line is cleared here.
    m_progress.clear();
    std::fwrite(shown.data(), 1, shown.size(), m_out);
    std::fflush(m_out);
}

void BatchHost::fileSaved(const FileOutcome& outcome) {
    // Per-file lines appear only in a dry run that is neither quiet nor showing diffs; a real run
    // reports only the totals.
    if (!m_options.dryRun || m_options.quiet || m_options.diff) {
        return;
    }
    if (!outcome.changed) {
        printLine(m_out, outcome.path + ": unchanged");
    } else {
        printLine(m_out,
                  outcome.path + ": " + counted(outcome.occurrences, "occurrence", "occurrences") +
                      " would be replaced, " +
                      (outcome.lineBreaksChanged ? "line breaks would change" : "line breaks would stay"));
    }
    std::fflush(m_out);
}

void BatchHost::fileFinished(std::size_t index) {
    m_progress.fileFinished(index);
}

void BatchHost::runEnded() {
    m_progress.clear();
}

void BatchHost::printLine(std::FILE* stream, const std::string& line) {
    m_progress.clear();
    // Paths are raw bytes and may hold 00: write them as they are.
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
}

// Every error line starts with the program name, as in "morvella-batch: ...".
void BatchHost::printError(const std::string& line) {
    printLine(m_err, std::string(batchProgramName) + ": " + line);
}

} // namespace morvella
