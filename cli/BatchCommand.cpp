#include "cli/BatchCommand.h"

#include <climits>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <new>
#include <sys/ioctl.h>
#include <unistd.h>

#include "cli/UnifiedDiff.h"
#include "text/Errors.h"
#include "files/PlainTextFile.h"
#include "text/TextOps.h"

namespace morvella {

namespace {

constexpr char programName[] = "morvella-batch";

volatile std::sig_atomic_t stopFlag = 0;

extern "C" void raiseStopFlag(int) {
    stopFlag = 1;
}

std::string countText(std::uint64_t value) {
    return decimalText(static_cast<long long>(value));
}

// A file name shown on the progress line: control bytes would move the cursor.
std::string printable(std::string_view name) {
    std::string shown(name);
    for (char& c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            c = '?';
        }
    }
    return shown;
}

// Cuts text to at most width bytes without splitting a UTF-8 sequence.
void cutToWidth(std::string& text, std::size_t width) {
    if (text.size() <= width) {
        return;
    }
    std::size_t end = width;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    text.resize(end);
}

std::size_t terminalWidth(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

// "FILE: reason" for an error about a file; fallback names the file where the error does not.
std::string fileError(const StreamError& error, const std::string& fallback) {
    const std::string& path = error.path().empty() ? fallback : error.path();
    if (!error.reason().empty()) {
        return path + ": " + error.reason();
    }
    return path + ": " + error.what();
}

std::string executablePath(const char* argv0) {
    std::string path(PATH_MAX, '\0');
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0) {
            return argv0 ? std::string(argv0) : std::string(programName);
        }
        if (static_cast<std::size_t>(length) < path.size()) {
            path.resize(static_cast<std::size_t>(length));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

} // namespace

ParseOutcome parseBatchArguments(const std::vector<std::string>& args, BatchOptions& options,
                                 std::string& error) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            options.files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg[1] == '-') {
            const std::size_t equals = arg.find('=');
            const std::string name = arg.substr(0, equals);
            const bool hasValue = equals != std::string::npos;
            if (name == "--words") {
                if (hasValue) {
                    options.wordListFile = arg.substr(equals + 1);
                } else if (i + 1 < args.size()) {
                    options.wordListFile = args[++i];
                } else {
                    error = "option '--words' needs a word list file";
                    return ParseOutcome::UsageError;
                }
                continue;
            }
            if (name == "--color") {
                const std::string when = hasValue ? arg.substr(equals + 1) : "always";
                if (when == "auto") {
                    options.color = ColorMode::Auto;
                } else if (when == "always") {
                    options.color = ColorMode::Always;
                } else if (when == "never") {
                    options.color = ColorMode::Never;
                } else {
                    error = "option '--color' takes auto, always or never, not '" + when + "'";
                    return ParseOutcome::UsageError;
                }
                continue;
            }
            if (name == "--backup") {
                options.backupSuffix = hasValue ? arg.substr(equals + 1) : "~";
                // An empty suffix would make the file its own backup; a slash would put it elsewhere.
                if (options.backupSuffix.empty() || options.backupSuffix.find('/') != std::string::npos) {
                    error = "option '--backup' needs a suffix without '/'";
                    return ParseOutcome::UsageError;
                }
                continue;
            }
            if (name != "--dry-run" && name != "--diff" && name != "--quiet" && name != "--sync" &&
                name != "--help" && name != "--version") {
                error = "unknown option '" + name + "'";
                return ParseOutcome::UsageError;
            }
            if (hasValue) {
                error = "option '" + name + "' takes no value";
                return ParseOutcome::UsageError;
            }
            if (name == "--help") {
                return ParseOutcome::Help;
            }
            if (name == "--version") {
                return ParseOutcome::Version;
            }
            if (name == "--diff") {
                options.diff = true;
                options.dryRun = true;
            } else if (name == "--dry-run") {
                options.dryRun = true;
            } else if (name == "--sync") {
                options.sync = true;
            } else {
                options.quiet = true;
            }
            continue;
        }
        // One or more short options: -nq, -wLIST, -nw LIST.
        for (std::size_t k = 1; k < arg.size(); ++k) {
            const char letter = arg[k];
            if (letter == 'n') {
                options.dryRun = true;
            } else if (letter == 'q') {
                options.quiet = true;
            } else if (letter == 'h') {
                return ParseOutcome::Help;
            } else if (letter == 'w') {
                if (k + 1 < arg.size()) {
                    options.wordListFile = arg.substr(k + 1);
                } else if (i + 1 < args.size()) {
                    options.wordListFile = args[++i];
                } else {
                    error = "option '-w' needs a word list file";
                    return ParseOutcome::UsageError;
                }
                break;
            } else {
                error = std::string("unknown option '-") + letter + "'";
                return ParseOutcome::UsageError;
            }
        }
    }
    if (options.files.empty()) {
        error = "no FILE given";
        return ParseOutcome::UsageError;
    }
    return ParseOutcome::Run;
}

std::string batchUsage() {
    return "Usage: morvella-batch [-w LIST] [-n] [-q] [--sync] [--diff] [--backup[=SUFFIX]] FILE...\n"
           "Rewrites every FILE in place with the word pairs of LIST, in list order.\n"
           "\n"
           "  -w, --words LIST   the word list file; default: morvella.words beside this\n"
           "                     executable if it exists, else ~/.config/morvella/morvella.words\n"
           "                     ($XDG_CONFIG_HOME/morvella/ when that is set)\n"
           "  -n, --dry-run      change no file; report what a run would change\n"
           "      --diff         change no file; show what each FILE would become, as a unified diff\n"
           "      --color=WHEN   colour the diff: auto (on a terminal unless NO_COLOR is set), always\n"
           "                     or never; default: auto\n"
           "      --backup[=SUFFIX]\n"
           "                     before rewriting a FILE, keep its former bytes as FILE~ (or FILE\n"
           "                     followed by SUFFIX), with its mode and owner\n"
           "  -q, --quiet        print nothing but errors\n"
           "      --sync         flush each new file and its folder to disk: a power cut during\n"
           "                     the run then leaves every file old or new, never empty\n"
           "  -h, --help         show this help and exit\n"
           "      --version      show the version and exit\n"
           "  --                 every argument after it is a FILE, also one that begins with '-'\n"
           "\n"
           "Examples:\n"
           "  morvella-batch --diff -w names.words *.txt | less -R\n"
           "  morvella-batch --backup=.orig -w names.words *.txt\n";
}

void installStopHandler() {
    struct sigaction action {};
    action.sa_handler = raiseStopFlag;
    sigemptyset(&action.sa_mask);
    // Restarted calls: a Ctrl-C must not turn a read or write in progress into a failure.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
}

bool stopFlagRaised() {
    return stopFlag != 0;
}

BatchCommand::BatchCommand(BatchOptions options, std::string defaultListFile, std::FILE* out, std::FILE* err)
    : m_options(std::move(options)),
      m_listFile(m_options.wordListFile.empty() ? std::move(defaultListFile) : m_options.wordListFile),
      m_out(out), m_err(err) {}

int BatchCommand::exec() {
    try {
        m_words.loadFromFile(m_listFile);
    } catch (const StreamError& error) {
        printError(fileError(error, m_listFile));
        return ExitFailed;
    }
    if (!gatherFiles()) {
        printError("No plain text files loaded");
        return ExitFailed;
    }
    if (m_words.size() == 0) {
        printError("No words for replacement.Add some words to replace then, try again.");
        return ExitFailed;
    }

    RunSummary summary;
    if (stopFlagRaised()) {
        summary.stopped = true;
    } else {
        m_showProgress = !m_options.quiet && ::isatty(::fileno(m_err)) == 1;
        const char* noColor = std::getenv("NO_COLOR");
        m_colour = m_options.color == ColorMode::Always ||
                   (m_options.color == ColorMode::Auto && ::isatty(::fileno(m_out)) == 1 &&
                    (noColor == nullptr || *noColor == '\0'));
        RunOptions runOptions;
        runOptions.dryRun = m_options.dryRun;
        runOptions.sync = m_options.sync;
        runOptions.showTexts = m_options.diff;
        runOptions.backupSuffix = m_options.backupSuffix;
        try {
            summary = runReplacement(*this, runOptions);
        } catch (const std::exception& error) {
            const std::string& current = m_files[m_current];
            if (const auto* fileFailure = dynamic_cast<const StreamError*>(&error)) {
                printError(fileError(*fileFailure, current));
            } else {
                const bool outOfMemory = dynamic_cast<const std::bad_alloc*>(&error) != nullptr;
                printError(current + ": " + (outOfMemory ? std::string("Out of memory") : error.what()));
            }
            printError("stopped at file " + countText(m_current + 1) + " of " + countText(m_files.size()) +
                       ": " + current);
            return ExitFailed;
        }
    }

    if (summary.stopped) {
        printError("stopped after " + countText(summary.filesDone) + " of " + countText(m_files.size()) +
                   " files");
    }
    if (!m_options.quiet) {
        if (m_options.dryRun) {
            printLine(m_out, "Dry run: files that would be rewritten: " + countText(summary.filesDone) +
                                 ", occurrences that would be replaced: " + countText(summary.occurrences));
        } else {
            printLine(m_out, "Files rewritten: " + countText(summary.filesDone) +
                                 ", occurrences replaced: " + countText(summary.occurrences));
        }
    }
    if (std::fflush(m_out) != 0 || std::ferror(m_out)) {
        std::fprintf(m_err, "%s: cannot write to standard output\n", programName);
        return ExitFailed;
    }
    return summary.stopped ? ExitStopped : ExitDone;
}

bool BatchCommand::gatherFiles() {
    for (const std::string& path : m_options.files) {
        const char* reason = nullptr;
        if (!isPlainTextFile(path)) {
            reason = "not a plain text file";
        } else if (asciiLower(fileExtension(path)) == ".words") {
            reason = "word list file";
        }
        if (reason) {
            printError("skipped " + path + ": " + reason);
        } else {
            m_files.push_back(path);
        }
    }
    return !m_files.empty();
}

std::size_t BatchCommand::fileCount() {
    return m_files.size();
}

std::string BatchCommand::filePath(std::size_t index) {
    m_current = index;
    return m_files.at(index);
}

std::optional<std::string> BatchCommand::upcomingFilePath(std::size_t index) {
    // The list is fixed for the whole run.
    if (index >= m_files.size()) {
        return std::nullopt;
    }
    return m_files[index];
}

const WordList& BatchCommand::wordList() {
    return m_words;
}

bool BatchCommand::stopRequested() {
    return stopFlagRaised();
}

void BatchCommand::runStarted(std::size_t) {
    m_filesDone = 0;
}

void BatchCommand::fileStarted(std::size_t index, const std::string& path) {
    m_filesDone = index;
    m_currentName = printable(fileNamePart(path));
    m_pairsDone = 0;
    m_pairs = m_words.size();
    drawProgress();
}

void BatchCommand::pairApplied(std::size_t, int pair, int pairs) {
    m_pairsDone = pair + 1;
    m_pairs = pairs;
    if (m_showProgress && std::chrono::steady_clock::now() - m_lastDraw >= std::chrono::milliseconds(100)) {
        drawProgress();
    }
}

void BatchCommand::fileRewritten(const FileOutcome& outcome, std::string_view before,
                                 std::string_view after) {
    if (!m_options.diff) {
        return;
    }
    // Line breaks would show on nearly every line: one note says what they become, and the texts
    // compared both have them as CR LF already.
    std::string shown;
    if (outcome.lineBreaksChanged) {
        shown = terminalSafe(outcome.path) + ": line breaks become CR LF\n";
    }
    shown += unifiedDiff(before, after, outcome.path, m_colour);
    if (shown.empty()) {
        return;
    }
    clearProgress();
    std::fwrite(shown.data(), 1, shown.size(), m_out);
    std::fflush(m_out);
}

void BatchCommand::fileSaved(const FileOutcome& outcome) {
    if (!m_options.dryRun || m_options.quiet || m_options.diff) {
        return;
    }
    printLine(m_out, outcome.path + ": " + countText(outcome.occurrences) +
                         " occurrences would be replaced, " +
                         (outcome.lineBreaksChanged ? "line breaks would change" : "line breaks would stay"));
    std::fflush(m_out);
}

void BatchCommand::fileFinished(std::size_t index) {
    m_filesDone = index + 1;
    drawProgress();
}

void BatchCommand::runEnded() {
    clearProgress();
}

void BatchCommand::printLine(std::FILE* stream, const std::string& line) {
    clearProgress();
    // Paths are raw bytes and may hold 00: write them as they are.
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
}

void BatchCommand::printError(const std::string& line) {
    printLine(m_err, std::string(programName) + ": " + line);
}

void BatchCommand::drawProgress() {
    if (!m_showProgress) {
        return;
    }
    std::string line = "files " + countText(m_filesDone) + "/" + countText(m_files.size()) + "  " +
                       m_currentName + "  pairs " + decimalText(m_pairsDone) + "/" + decimalText(m_pairs);
    cutToWidth(line, terminalWidth(::fileno(m_err)) - 1);
    line.insert(0, "\r\033[K");
    std::fwrite(line.data(), 1, line.size(), m_err);
    std::fflush(m_err);
    m_progressShown = true;
    m_lastDraw = std::chrono::steady_clock::now();
}

void BatchCommand::clearProgress() {
    if (!m_progressShown) {
        return;
    }
    std::fputs("\r\033[K", m_err);
    std::fflush(m_err);
    m_progressShown = false;
}

int runBatchCommand(int argc, char** argv) {
    installStopHandler();
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    BatchOptions options;
    std::string error;
    switch (parseBatchArguments(args, options, error)) {
    case ParseOutcome::Help:
        std::fputs(batchUsage().c_str(), stdout);
        return std::fflush(stdout) == 0 ? ExitDone : ExitFailed;
    case ParseOutcome::Version:
        std::printf("%s %s\n", programName, MORVELLA_VERSION);
        return std::fflush(stdout) == 0 ? ExitDone : ExitFailed;
    case ParseOutcome::UsageError:
        std::fprintf(stderr, "%s: %s\n%s", programName, error.c_str(), batchUsage().c_str());
        return ExitUsage;
    case ParseOutcome::Run:
        break;
    }

    // The window and the command share one default list: morvella.words beside them when a portable
    // copy keeps it there, else the user's configuration folder.
    const std::string executable = executablePath(argc > 0 ? argv[0] : nullptr);
    const std::size_t slash = executable.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : executable.substr(0, slash);
    const std::string defaultList = defaultListFileFor(folder + "/morvella");

    BatchCommand command(std::move(options), defaultList, stdout, stderr);
    return command.exec();
}

} // namespace morvella
