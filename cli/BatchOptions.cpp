/*
 * Turns the arguments into a BatchOptions in one pass from left to right: long options are split
 * at their first '=', short options may be bundled, and anything else (a lone "-", or every
 * argument after "--") becomes a FILE. Help and version return as soon as they are met, so later
 * arguments are not checked at all. After the pass, the journal commands are checked against the
 * options that do not go with them; otherwise the FILE list chooses between rewriting in place and
 * the filter mode, which refuses the options that need a real file. batchUsage is the help text
 * that describes these same rules.
 */
#include "cli/BatchOptions.h"

#include <optional>

namespace morvella {

namespace {

// The word list file of -w or --words: attached, the rest of the option's argument, where it has
// one, else the next argument, which it then takes. False where there is neither.
bool takeWordList(const std::vector<std::string>& args, std::size_t& i,
                  const std::optional<std::string>& attached, BatchOptions& options) {
    // An attached value never takes the next argument; only a bare option does.
    if (attached) {
        options.wordListFile = *attached;
    } else if (i + 1 < args.size()) {
        // The pre-increment moves the caller's index past the list file, so the loop does not read
        // it again as a FILE or an option: for ["-w", "a.words", "x.txt"], i goes from 0 to 1
        // here, and the loop's ++i then reaches "x.txt".
        options.wordListFile = args[++i];
    } else {
        return false;
    }
    return true;
}

// Only these three exact words count, so "--color auto.txt" leaves auto.txt as a FILE.
bool isColorWhen(const std::string& word) {
    return word == "auto" || word == "always" || word == "never";
}

// --undo and --runs work on the journal, not on FILEs: only -q goes with them.
bool checkJournalCommand(const BatchOptions& options, std::string& error) {
    // Where both are set, the command is named as --undo, and --runs is then reported as the
    // option in conflict with it.
    const char* command = options.undo ? "--undo" : "--runs";
    // The first option set in this order is the one named. The colour mode is compared with Auto,
    // so "--color=auto" cannot be told apart from no --color and passes.
    const char* other = options.undo && options.listRuns   ? "--runs"
                        : !options.wordListFile.empty()    ? "--words"
                        : options.diff                     ? "--diff"
                        : options.dryRun                   ? "--dry-run"
                        : !options.backupSuffix.empty()    ? "--backup"
                        : options.sync                     ? "--sync"
                        : options.keepLineBreaks           ? "--keep-line-breaks"
                        : options.noUndo                   ? "--no-undo"
                        : options.color != ColorMode::Auto ? "--color"
                                                           : nullptr;
    if (other != nullptr) {
        error = std::string("option '") + command + "' cannot be used with '" + other + "'";
        return false;
    }
    // A "-" counts as a FILE here too, so "--undo -" is refused.
    if (!options.files.empty()) {
        error = std::string("option '") + command + "' takes no FILE";
        return false;
    }
    return true;
}

} // namespace

ParseOutcome parseBatchArguments(const std::vector<std::string>& args, BatchOptions& options,
                                 std::string& error) {
    // Once set by "--", no later argument is read as an option, including another "--".
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An empty argument and a lone "-" are shorter than two bytes, so they become FILEs rather
        // than options.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            options.files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg[1] == '-') {
            // Split at the first '=' only: "--backup=.a=b" has the name "--backup" and the suffix
            // ".a=b".
            const std::size_t equals = arg.find('=');
            const std::string name = arg.substr(0, equals);
            const bool hasValue = equals != std::string::npos;
            if (name == "--words") {
                if (!takeWordList(args, i, hasValue ? std::optional(arg.substr(equals + 1)) : std::nullopt,
                                  options)) {
                    error = "option '--words' needs a word list file";
                    return ParseOutcome::UsageError;
                }
                continue;
            }
            if (name == "--color") {
                // Bare, it means always; the next argument is its WHEN only when it is one, so that
                // "--color FILE" keeps FILE.
                std::string when = hasValue ? arg.substr(equals + 1) : "always";
                // With "--color never x.txt", "never" is taken as WHEN and i moves past it. With
                // "--color x.txt", "x.txt" stays a FILE and WHEN is "always".
                if (!hasValue && i + 1 < args.size() && isColorWhen(args[i + 1])) {
                    when = args[++i];
                }
                // An attached empty WHEN ("--color=") matches none of the three words and is
                // refused.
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
                // A bare --backup gives the suffix "~", so FILE is kept as FILE~.
                options.backupSuffix = hasValue ? arg.substr(equals + 1) : "~";
                // An empty suffix would make the file its own backup; a slash would put it elsewhere.
                if (options.backupSuffix.empty() || options.backupSuffix.find('/') != std::string::npos) {
                    error = "option '--backup' needs a suffix without '/'";
                    return ParseOutcome::UsageError;
                }
                continue;
            }
            if (name == "--undo") {
                options.undo = true;
                // A bare --undo clears a RUN that an earlier --undo=RUN gave, so the last --undo
                // on the line decides.
                options.undoRun = hasValue ? arg.substr(equals + 1) : std::string();
                // An empty RUN would read as "the latest run not undone yet", so "--undo=" is
                // refused rather than read that way.
                if (hasValue && options.undoRun.empty()) {
                    error = "option '--undo=' needs a RUN (see --runs)";
                    return ParseOutcome::UsageError;
                }
                continue;
            }
            // Names must match in full; there are no abbreviations. The name is checked before any
            // value, so "--bogus=1" is reported as unknown, not as taking no value.
            if (name != "--dry-run" && name != "--diff" && name != "--quiet" && name != "--sync" &&
                name != "--keep-line-breaks" && name != "--no-undo" && name != "--runs" && name != "--help" &&
                name != "--version") {
                error = "unknown option '" + name + "'";
                return ParseOutcome::UsageError;
            }
            if (hasValue) {
                error = "option '" + name + "' takes no value";
                return ParseOutcome::UsageError;
            }
            // Returning here leaves the rest of the arguments unread, so an error after --help is
            // not reported.
            if (name == "--help") {
                return ParseOutcome::Help;
            }
            if (name == "--version") {
                return ParseOutcome::Version;
            }
            // Setting dryRun as well means every later check of dryRun also covers --diff.
            if (name == "--diff") {
                options.diff = true;
                options.dryRun = true;
            } else if (name == "--dry-run") {
                options.dryRun = true;
            } else if (name == "--sync") {
                options.sync = true;
            } else if (name == "--keep-line-breaks") {
                options.keepLineBreaks = true;
            } else if (name == "--no-undo") {
                options.noUndo = true;
            } else if (name == "--runs") {
                options.listRuns = true;
            } else {
                // Only --quiet can reach this branch, since every other accepted name is handled
                // above.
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
                // The w takes the rest of its argument as the list file ("-wnames.words"), or the
                // next argument when w ends the bundle ("-nw LIST"). In both cases the bundle
                // holds no more letters, hence the break.
                if (!takeWordList(args, i,
                                  k + 1 < arg.size() ? std::optional(arg.substr(k + 1)) : std::nullopt,
                                  options)) {
                    error = "option '-w' needs a word list file";
                    return ParseOutcome::UsageError;
                }
                break;
            } else {
                // Letters before the unknown one have already been applied, but the parse fails as
                // a whole.
                error = std::string("unknown option '-") + letter + "'";
                return ParseOutcome::UsageError;
            }
        }
    }
    // The journal commands never reach the filter decision below; checkJournalCommand requires
    // that they have no FILE at all.
    if (options.undo || options.listRuns) {
        return checkJournalCommand(options, error) ? ParseOutcome::Run : ParseOutcome::UsageError;
    }
    // For no FILE or ["-"], this is the filter mode. For ["-", "a.txt"], the loop below refuses
    // the "-", and a "-" after "--" is refused the same way.
    options.filter = options.files.empty() || (options.files.size() == 1 && options.files[0] == "-");
    if (!options.filter) {
        for (const std::string& file : options.files) {
            if (file == "-") {
                error = "'-' (standard input) must be the only FILE";
                return ParseOutcome::UsageError;
            }
        }
        return ParseOutcome::Run;
    }
    // Standard input has no file to change, keep, sync or compare with; the filter brings line
    // breaks to CR LF as a run does by default.
    const char* unfit = options.diff                    ? "--diff"
                        : options.dryRun                ? "--dry-run"
                        : !options.backupSuffix.empty() ? "--backup"
                        : options.sync                  ? "--sync"
                        : options.keepLineBreaks        ? "--keep-line-breaks"
                                                        : nullptr;
    // Options are named in the order of the chain above. Because --diff also sets dryRun, --diff
    // is tested first so that the message names the option the user actually gave.
    if (unfit != nullptr) {
        error = std::string("option '") + unfit + "' needs a FILE; it cannot be used with standard input";
        return ParseOutcome::UsageError;
    }
    // The lone "-" is dropped, so in the filter mode the FILE list is empty.
    options.files.clear();
    return ParseOutcome::Run;
}

// The exit statuses listed here are the BatchExitStatus values; both "could not be read" and a
// wrong command line share status 2.
std::string batchUsage() {
    return "Usage: morvella-batch [-w LIST] [-n] [-q] [--sync] [--keep-line-breaks] [--diff] "
           "[--backup[=SUFFIX]] [--no-undo] FILE...\n"
           "  or:  morvella-batch [-w LIST] [-q] [-]\n"
           "  or:  morvella-batch [-q] --undo[=RUN]\n"
           "  or:  morvella-batch --runs\n"
           "Rewrites every FILE in place with the word pairs of LIST, in list order. With no FILE,\n"
           "or with - alone, rewrites standard input onto standard output the same way (-n, --diff,\n"
           "--backup, --sync and --keep-line-breaks then do not apply); totals and warnings go to\n"
           "standard error.\n"
           "\n"
           "  -w, --words LIST   the word list file; default: morvella.words beside this\n"
           "                     executable if it exists, else ~/.config/morvella/morvella.words\n"
           "                     ($XDG_CONFIG_HOME/morvella/ when that is set)\n"
           "  -n, --dry-run      change no file; report what a run would change\n"
           "      --diff         change no file; show what each FILE would become, as a unified diff\n"
           "      --color[=WHEN]\n"
           "                     colour the diff: auto (on a terminal unless NO_COLOR is set), always\n"
           "                     or never; default: auto; --color alone: always. WHEN may also be\n"
           "                     the next argument (--color never)\n"
           "      --backup[=SUFFIX]\n"
           "                     before rewriting a FILE, keep its former bytes as FILE~ (or FILE\n"
           "                     followed by SUFFIX), with its mode and owner\n"
           "      --keep-line-breaks  leave line breaks as they are, not CR LF; add no final one\n"
           "      --no-undo      keep no journal of this run: it cannot be undone\n"
           "      --undo[=RUN]   put the files of the latest run not undone yet (or of RUN) back\n"
           "                     as they were, each only if it is still as the run left it\n"
           "      --runs         list the runs in the journal: RUN, start, files, word list\n"
           "  -q, --quiet        print nothing but errors and warnings\n"
           "      --sync         flush each new file and its folder to disk: a power cut during\n"
           "                     the run then leaves every file old or new, never empty\n"
           "  -h, --help         show this help and exit\n"
           "      --version      show the version and exit\n"
           "  --                 every argument after it is a FILE, also one that begins with '-'\n"
           "\n"
           "Each pair replaces every occurrence of its find word, case-sensitively and byte for\n"
           "byte, in the text the pairs before it left. Every line break (LF, CR or CR LF) is\n"
           "written as CR LF, and a final CR LF is added, unless --keep-line-breaks. A FILE whose bytes "
           "would not change is\n"
           "not written.\n"
           "\n"
           "Every run that rewrites FILEs keeps their former bytes in a journal,\n"
           "~/.local/state/morvella/runs/ ($XDG_STATE_HOME/morvella/runs/ when that is set): the\n"
           "latest 10 runs within 2 GiB, or as runs=COUNT and size=SIZE in\n"
           "~/.config/morvella/journal.conf set. A FILE whose former bytes do not fit is rewritten\n"
           "without a way back, after a warning. An undo is not journalled itself.\n"
           "\n"
           "LIST holds one pair a line, FIND=REPLACEMENT, nothing trimmed; a line with no '=' or\n"
           "with more than one is skipped with a warning.\n"
           "\n"
           "A FILE is rewritten only if it is plain text: its first 1,024 bytes hold no control\n"
           "byte but tab, LF, FF, CR and 0x1A (16-bit units after a UTF-16 mark), and a line break\n"
           "unless the file is shorter. Other files, and FILEs named *.words, are skipped with the\n"
           "reason.\n"
           "\n"
           "Exit status:\n"
           "  0    done; skipped FILEs were reported\n"
           "  1    no run: LIST missing or without pairs, or no FILE to rewrite; or the run\n"
           "       stopped at a FILE it could not write or that another program changed (that\n"
           "       FILE and the ones after it are left as they are)\n"
           "       --undo: no run to undo, or the journal could not be read\n"
           "  2    a FILE could not be read (the others were done), standard input could not be\n"
           "       read or is not plain text (nothing is written then), or the command line was wrong\n"
           "       --undo: a FILE was left as it is, changed since the run or without its former\n"
           "       bytes, or could not be written (the others were put back)\n"
           "  130  stopped by Ctrl-C after the FILE in hand\n"
           "\n"
           "Examples:\n"
           "  morvella-batch --diff -w names.words *.txt | less -R\n"
           "  morvella-batch --backup=.orig -w names.words *.txt\n"
           "  morvella-batch -w names.words < draft.txt > final.txt\n"
           "  morvella-batch --undo\n";
}

} // namespace morvella
