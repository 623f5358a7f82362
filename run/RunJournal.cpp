#include "run/RunJournal.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include "files/FileBytes.h"
#include "files/FileCloser.h"
#include "wordlist/WordList.h"

namespace morvella {

namespace {

// The folder relative paths start from, with a slash after it.
std::string workingFolder() {
    std::string folder(PATH_MAX, '\0');
    if (::getcwd(folder.data(), folder.size()) == nullptr) {
        return {};
    }
    folder.resize(folder.find('\0'));
    return folder == "/" ? folder : folder + "/";
}

// A file of the run's own, readable by its user alone; false with errno set.
bool writeNewFile(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return false;
    }
    FileCloser closer(fd);
    return writeAll(fd, bytes) && closer.close();
}

// "20261214-050312": the local time the run started, to the second.
std::string idFor(std::chrono::system_clock::time_point started) {
    const std::time_t time = std::chrono::system_clock::to_time_t(started);
    std::tm local{};
    char text[32] = "run";
    if (::localtime_r(&time, &local) != nullptr) {
        std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    }
    return text;
}

// Removes the folders in a process that outlives this one: its parent ends at once and is waited
// for here, so nobody waits for the remover and it leaves no zombie behind. It closes every
// descriptor first, so that it holds no run's lock and keeps no reader of this process's output
// waiting. False where it could not be started; a remover cut off part way leaves its folders
// hidden, for the next run's sweep.
bool removeInProcessOfItsOwn(const std::vector<std::string>& folders) {
    const pid_t child = ::fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        const pid_t remover = ::fork();
        if (remover == 0) {
            ::setsid();
            const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
            for (int fd = 0; fd < 3; ++fd) {
                if (null < 0 || ::dup2(null, fd) < 0) {
                    ::close(fd);
                }
            }
            ::close_range(3, ~0u, 0);
            for (const std::string& folder : folders) {
                removeHiddenRun(folder);
            }
        }
        ::_exit(remover < 0 ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

RunJournal::RunJournal(JournalSettings settings, JournalHeader header)
    : m_settings(std::move(settings)), m_header(std::move(header)), m_workingFolder(workingFolder()) {
    try {
        createFoldersFor(m_settings.folder + "/");
    } catch (const StreamError& error) {
        throw JournalError(m_settings.folder, "cannot make the undo journal's folder", error.systemError());
    }
    if (::access(m_settings.folder.c_str(), W_OK | X_OK) != 0) {
        throw JournalError(m_settings.folder, "cannot write the undo journal", errno);
    }
}

RunJournal::~RunJournal() {
    if (m_remover.joinable()) {
        m_remover.join();
    }
    forgetPending();
    if (m_records >= 0) {
        writeSummary();
        ::close(m_records);
    }
}

// The run's folder is made under a hidden name and takes its own once it holds its header and its
// locked records: a listing or a drop never sees it half made.
void RunJournal::begin() {
    std::string made = m_settings.folder + "/.new-XXXXXX";
    if (::mkdtemp(made.data()) == nullptr) {
        throw JournalError(m_settings.folder, "cannot write the undo journal", errno);
    }
    auto fail = [&](const char* problem) {
        const int error = errno;
        if (m_records >= 0) {
            ::close(m_records);
            m_records = -1;
        }
        ::unlink((made + "/" + journalfiles::header).c_str());
        ::unlink((made + "/" + journalfiles::records).c_str());
        ::rmdir(made.c_str());
        throw JournalError(m_settings.folder, problem, error);
    };
    if (!writeNewFile(made + "/" + journalfiles::header, encodeHeader(m_header))) {
        fail("cannot write the undo journal");
    }
    m_records = ::open((made + "/" + journalfiles::records).c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_records < 0 || ::flock(m_records, LOCK_EX) != 0) {
        fail("cannot write the undo journal");
    }
    const std::string base = idFor(m_header.started);
    for (int attempt = 1;; ++attempt) {
        std::string id = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        const std::string folder = m_settings.folder + "/" + id;
        if (::renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, folder.c_str(), RENAME_NOREPLACE) == 0) {
            m_id = std::move(id);
            m_folder = folder;
            return;
        }
        if (errno != EEXIST || attempt == 1000) {
            fail("cannot write the undo journal");
        }
    }
}

// Drops the oldest runs, once this one has a file more, until the runs kept are within the budget.
// Done after a file's save, never between its last check and its rename.
void RunJournal::settle() {
    if (!m_listed) {
        m_listed = true;
        sweepJournal(m_settings);
        for (JournalRun& run : listRuns(m_settings)) {
            if (run.id != m_id) {
                m_heldByOlder += run.bytesHeld;
                m_older.push_back(std::move(run));
            }
        }
    }
    auto over = [&] {
        return m_older.size() + m_busy + 1 > m_settings.maxRuns ||
               m_heldByOlder + m_held > m_settings.maxBytes;
    };
    while (over() && !m_older.empty()) {
        // A run at work elsewhere stays, and so do its bytes.
        if (std::optional<std::string> gone = hideRun(m_older.front())) {
            m_heldByOlder -= m_older.front().bytesHeld;
            m_hidden.push_back(std::move(*gone));
        } else {
            ++m_busy;
        }
        m_older.erase(m_older.begin());
    }
    // Their files go in a process of their own for a command, which then returns without waiting
    // for them, and on a thread of their own otherwise: removing thousands of them waits on the disk,
    // which the run need not do.
    if (!m_hidden.empty()) {
        if (!m_removeApart || !removeInProcessOfItsOwn(m_hidden)) {
            if (m_remover.joinable()) {
                m_remover.join();
            }
            m_remover = std::thread([gone = std::move(m_hidden)] {
                for (const std::string& folder : gone) {
                    removeHiddenRun(folder);
                }
            });
        }
        m_hidden.clear();
    }
}

void RunJournal::keepFormer(const std::string& target, const struct stat& info, int readable, bool byRename) {
    // A save told once more (its rename refused, it writes in place now) keeps a copy instead.
    forgetPending();
    const auto size = static_cast<std::uint64_t>(info.st_size);
    const bool relative = target.empty() || target[0] != '/';
    Pending pending{relative ? m_workingFolder + (target.starts_with("./") ? target.substr(2) : target)
                             : target,
                    std::string(), size, FileStamp::of(info)};
    // Older runs go to make room, so only this run's own bytes count here.
    if (size <= m_settings.maxBytes - std::min(m_held, m_settings.maxBytes)) {
        if (m_records < 0) {
            begin();
        }
        pending.former = std::to_string(m_nextName++);
        pending.former.insert(0, pending.former.size() < 6 ? 6 - pending.former.size() : 0, '0');
    }
    if (!pending.former.empty()) {
        const std::string kept = m_folder + "/" + pending.former;
        if (!byRename || !linkFormer(target, info, kept, readable)) {
            const int opened = readable < 0 ? ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY) : -1;
            FileCloser closer(opened);
            const int from = readable >= 0 ? readable : opened;
            if (from < 0 || !copyFormer(from, kept)) {
                throw JournalError(pending.path, "cannot keep its former bytes for undo in " + m_folder,
                                   errno);
            }
        }
        m_held += size;
    }
    m_pending = std::move(pending);
}

void RunJournal::recordSaved(const FileStamp& left) {
    if (!m_pending) {
        return;
    }
    if (m_records < 0) {
        begin();
    }
    const Pending pending = std::move(*m_pending);
    m_pending.reset();
    const JournalRecord record{pending.path, pending.former, pending.size, pending.found, left};
    // One write a record: a run killed in it leaves a line cut short at worst, which is no record.
    if (!writeAll(m_records, encodeRecord(record))) {
        throw JournalError(pending.path, "rewritten, but cannot be recorded for undo in " + m_folder, errno);
    }
    ++m_files;
    if (pending.former.empty()) {
        ++m_notKept;
        m_bytesNotKept += pending.size;
    } else {
        ++m_kept;
    }
    settle();
}

// A file told but never saved: its former bytes are not needed.
void RunJournal::forgetPending() {
    if (m_pending && !m_pending->former.empty()) {
        ::unlink((m_folder + "/" + m_pending->former).c_str());
        m_held -= m_pending->size;
    }
    m_pending.reset();
}

// The totals, so that listing runs reads three numbers instead of every record. A run killed
// before it gets here is counted from its records.
void RunJournal::writeSummary() {
    char text[96];
    std::snprintf(text, sizeof text, "files=%llu\nkept=%llu\nbytes=%llu\n",
                  static_cast<unsigned long long>(m_files), static_cast<unsigned long long>(m_kept),
                  static_cast<unsigned long long>(m_held));
    // One cut short does not parse, and the records count instead.
    writeNewFile(m_folder + "/" + journalfiles::summary, text);
}

} // namespace morvella
