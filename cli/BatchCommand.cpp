/*
 * Entry for the batch command. It installs the stop handler, copies the arguments into strings and
 * parses them, then answers help, version and usage errors at once, hands listing and undo to the
 * journal commands, and otherwise builds a BatchHost. That host gets the default word list found
 * from the executable's folder, and its exit status is returned.
 */
#include "cli/BatchCommand.h"

#include <climits>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli/BatchHost.h"
#include "cli/BatchOptions.h"
#include "cli/JournalCommands.h"
#include "cli/StopHandler.h"
#include "wordlist/WordList.h"

namespace morvella {

namespace {

// readlink does not terminate the string, and a full buffer may mean the link was cut short, so
// the buffer doubles and retries; a 4,096-byte result retries with 8,192. An unreadable link falls
// back to argv[0] or the program name.
std::string executablePath(const char* argv0) {
    std::string path(PATH_MAX, '\0');
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0) {
            return argv0 ? std::string(argv0) : std::string(batchProgramName);
        }
        if (static_cast<std::size_t>(length) < path.size()) {
            path.resize(static_cast<std::size_t>(length));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

} // namespace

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
        // A failed flush, such as a closed standard output, turns help into a failure status.
        return std::fflush(stdout) == 0 ? ExitDone : ExitFailed;
    case ParseOutcome::Version:
        std::printf("%s %s\n", batchProgramName, MORVELLA_VERSION);
        return std::fflush(stdout) == 0 ? ExitDone : ExitFailed;
    case ParseOutcome::UsageError:
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", batchProgramName,
                     error.c_str(), batchProgramName);
        return ExitUsage;
    case ParseOutcome::Run:
        break;
    }
    if (options.listRuns) {
        return listJournalRuns(stdout, stderr);
    }
    if (options.undo) {
        return undoJournalRun(options, stdout, stderr);
    }

    // The window and the command share one default list: morvella.words beside them when a portable
    // copy keeps it there, else the user's configuration folder.
    const std::string executable = executablePath(argc > 0 ? argv[0] : nullptr);
    // A path with no slash, possible only from the fallbacks, resolves to the current folder.
    const std::size_t slash = executable.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : executable.substr(0, slash);
    // Passes the folder joined with "morvella" to defaultListFileFor, which chooses between the
    // list beside the executable and the configuration folder.
    const std::string defaultList = defaultListFileFor(folder + "/morvella");

    BatchHost host(std::move(options), defaultList, stdout, stderr);
    return host.exec();
}

} // namespace morvella
