#pragma once

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <grp.h>
#include <cstdlib>
#include <optional>
#include <pty.h>
#include <string>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/run/TempFiles.h"

// Running the real morvella-batch in a child process and collecting what it printed; shared by the
// command's own tests and the fault tests. MORVELLA_BATCH is the built program's path.
namespace morvella::batchprocess {

using testfiles::nobodyId;

inline bool BecomeNobody() {
    return ::setgroups(0, nullptr) == 0 && ::setresgid(nobodyId, nobodyId, nobodyId) == 0 &&
           ::setresuid(nobodyId, nobodyId, nobodyId) == 0;
}

struct Result {
    int status = -1; // exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
    long peakKiB = 0; // the command's peak resident memory
};

struct Launch {
    Launch(std::vector<std::string> arguments) : args(std::move(arguments)) {}

    std::vector<std::string> args;
    std::string cwd;       // empty: this process's own
    bool asNobody = false; // drop root's rights so that permission bits count; 125 when impossible
    bool traced = false;   // stops before it starts, traced by this process; 124 when impossible
    std::string binary = MORVELLA_BATCH;
    // Environment changes for the child: a name with a value sets it, a name without one unsets it.
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    std::string input = "/dev/null"; // the file the command reads as its standard input
};

// In the child, before it runs the command; false when the environment cannot be changed.
inline bool SetEnvironment(const Launch& launch) {
    for (const auto& [name, value] : launch.env) {
        if (value ? ::setenv(name.c_str(), value->c_str(), 1) != 0 : ::unsetenv(name.c_str()) != 0) {
            return false;
        }
    }
    return true;
}

// Output files of one run of the command, kept apart from the files it works on.
class Capture {
public:
    Capture() : m_out(m_folder / "out"), m_err(m_folder / "err") {
        outFd = ::open(m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        errFd = ::open(m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    }
    ~Capture() {
        ::close(outFd);
        ::close(errFd);
    }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    Result Collect(int status, long peakKiB = 0) const {
        return Result{status, testfiles::ReadBytes(m_out), testfiles::ReadBytes(m_err), peakKiB};
    }

    int outFd = -1;
    int errFd = -1;

private:
    testfiles::TempFolder m_folder;
    std::string m_out;
    std::string m_err;
};

// The journal of the runs this test program starts, unless a launch names its own: never the
// user's.
inline const std::string& TestStateFolder() {
    static const testfiles::TempFolder folder;
    // A command run as nobody keeps its journal in a folder of its own beside root's.
    static const bool shared = ::chmod(folder.Path().c_str(), 0777) == 0;
    static_cast<void>(shared);
    return folder.Path();
}

// Starts the command with its output going to the capture; returns its process id.
inline pid_t StartBatch(const Launch& launch, const Capture& capture) {
    const std::string& state = TestStateFolder();
    std::vector<char*> argv{const_cast<char*>(launch.binary.c_str())};
    for (const std::string& arg : launch.args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const int in = ::open(launch.input.c_str(), O_RDONLY);
        if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(capture.outFd, 1) < 0 || ::dup2(capture.errFd, 2) < 0) {
            ::_exit(126);
        }
        const std::string ownState = state + (launch.asNobody ? "/nobody" : "/self");
        if (::setenv("XDG_STATE_HOME", ownState.c_str(), 1) != 0 || !SetEnvironment(launch)) {
            ::_exit(126);
        }
        if (!launch.cwd.empty() && ::chdir(launch.cwd.c_str()) != 0) {
            ::_exit(126);
        }
        if (launch.asNobody && ::geteuid() == 0 && !BecomeNobody()) {
            ::_exit(125);
        }
        if (launch.traced) {
            // The leak check at exit of a sanitized build stops the world with ptrace, which a traced
            // process cannot do: it would end a command that is let run to its end by a signal.
            const char* asan = std::getenv("ASAN_OPTIONS");
            const std::string options = std::string(asan ? asan : "") + ":detect_leaks=0";
            ::setenv("ASAN_OPTIONS", options.c_str(), 1);
            if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
                ::_exit(124);
            }
            ::raise(SIGSTOP);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return child;
}

// Starts the command stopped under this process's trace, with every system call then stopping it
// on entry and on exit; the child dies with this process. Returns the child, 0 when this process
// may not trace it, -1 when it could not be started.
inline pid_t StartTracedBatch(Launch launch, Capture& capture) {
    launch.traced = true;
    const pid_t child = StartBatch(launch, capture);
    int status = 0;
    if (child <= 0 || ::waitpid(child, &status, 0) != child) {
        return -1;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 124) {
        return 0;
    }
    // Every thread the command starts is traced too.
    if (!WIFSTOPPED(status) ||
        ::ptrace(PTRACE_SETOPTIONS, child, nullptr,
                 PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACECLONE) != 0) {
        return -1;
    }
    return child;
}

// The system calls of a command started by StartTracedBatch, in every one of its threads, one stop
// at a time: each call stops once as it is entered and once as it returns.
class SyscallTrace {
public:
    explicit SyscallTrace(pid_t child) : m_child(child), m_resume(child) {}

    // Lets the thread that stopped last go on, passing on any signal it had, and waits for the next
    // system-call stop of any thread; false once the command has ended, as status() tells.
    bool next() {
        for (;;) {
            if (m_resume > 0 && ::ptrace(PTRACE_SYSCALL, m_resume, nullptr, m_signal) != 0 &&
                m_resume == m_child) {
                return false;
            }
            m_resume = 0;
            m_signal = 0;
            int status = 0;
            const pid_t thread = ::waitpid(-1, &status, __WALL);
            if (thread < 0) {
                return false;
            }
            if (!WIFSTOPPED(status)) {
                if (thread == m_child) {
                    m_status = status;
                    return false;
                }
                continue; // a thread ended
            }
            m_resume = thread;
            const int stop = WSTOPSIG(status);
            if (stop == (SIGTRAP | 0x80)) {
                m_thread = thread;
                // Entry and exit alternate in each thread.
                bool& entering = m_entering[thread];
                entering = !entering;
                m_isEntry = entering;
                return true;
            }
            // A new thread (its first stop is a SIGSTOP of the tracer's own) or a clone event: it
            // just goes on. Anything else is the command's own signal.
            const bool traceStop = stop == SIGTRAP || (stop == SIGSTOP && m_entering.count(thread) == 0);
            if (stop == SIGSTOP && m_entering.count(thread) == 0) {
                m_entering[thread] = false;
            }
            m_signal = traceStop ? 0 : stop;
        }
    }

    // Once the command was killed: reaps its threads, which a traced leader waits for; returns its
    // status as Result has it.
    int waitForEnd() {
        for (;;) {
            int status = 0;
            const pid_t thread = ::waitpid(-1, &status, __WALL);
            if (thread < 0) {
                return -1;
            }
            if (thread == m_child && !WIFSTOPPED(status)) {
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
        }
    }

    pid_t thread() const { return m_thread; }
    bool entering() const { return m_isEntry; }
    int status() const { return m_status; }

private:
    pid_t m_child;
    pid_t m_resume;
    int m_signal = 0;
    pid_t m_thread = 0;
    bool m_isEntry = false;
    int m_status = 0;
    std::map<pid_t, bool> m_entering; // per thread: its last stop was an entry
};

// Waits for the child to end; returns its status as Result has it, and its peak memory.
inline int WaitBatch(pid_t child, long* peakKiB = nullptr) {
    int status = 0;
    rusage usage{};
    pid_t got;
    while ((got = ::wait4(child, &status, 0, &usage)) < 0 && errno == EINTR) {
    }
    if (child < 0 || got != child) {
        return -1;
    }
    if (peakKiB) {
        *peakKiB = usage.ru_maxrss;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline Result RunBatch(const Launch& launch) {
    Capture capture;
    long peak = 0;
    const int status = WaitBatch(StartBatch(launch, capture), &peak);
    return capture.Collect(status, peak);
}

// Runs the command with a terminal as its standard input, output and error; Result::out holds
// everything the terminal received (line breaks as the terminal sends them, CR LF).
inline Result RunOnTerminal(const Launch& launch) {
    std::vector<char*> argv{const_cast<char*>(launch.binary.c_str())};
    for (const std::string& arg : launch.args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    int master = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 200;
    const std::string& state = TestStateFolder();
    const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
    if (child == 0) {
        if (::setenv("XDG_STATE_HOME", (state + "/self").c_str(), 1) != 0 || !SetEnvironment(launch)) {
            ::_exit(126);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    Result result;
    if (child < 0) {
        return result;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break; // EIO once the command has closed the terminal
        }
        result.out.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(master);
    result.status = WaitBatch(child);
    return result;
}

// What diff -u prints for the two texts under the names a/label and b/label.
inline std::string DiffU(const tempfiles::TempFolder& folder, const std::string& before,
                         const std::string& after, const std::string& label) {
    tempfiles::WriteBytes(folder / "diff-before", before);
    tempfiles::WriteBytes(folder / "diff-after", after);
    const Result result = RunBatch([&] {
        Launch launch{{"-u", "--label", "a/" + label, "--label", "b/" + label, folder / "diff-before",
                       folder / "diff-after"}};
        launch.binary = "/usr/bin/diff";
        return launch;
    }());
    std::filesystem::remove(folder / "diff-before");
    std::filesystem::remove(folder / "diff-after");
    EXPECT_EQ(result.status, 1) << result.err;
    return result.out;
}

} // namespace morvella::batchprocess
