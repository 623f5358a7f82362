#include "run/JournalStore.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/FileCloser.h"
#include "run/JournalRecord.h"

namespace morvella {

namespace {

// A run's folder holds only files: they go one by one, the one named last (where there is one)
// after the others, then the folder.
bool removeFolder(const std::string& folder, const char* last = nullptr) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return errno == ENOENT;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && (last == nullptr || name != last)) {
            ::unlinkat(::dirfd(dir), name.c_str(), 0);
        }
    }
    if (last != nullptr) {
        ::unlinkat(::dirfd(dir), last, 0);
    }
    ::closedir(dir);
    return ::rmdir(folder.c_str()) == 0;
}

// Whether a run or an undo holds the run's lock now.
bool isUnderWay(const std::string& folder) {
    const int fd = ::open((folder + "/" + journalfiles::records).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    FileCloser closer(fd);
    return ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

JournalRun readRun(const std::string& folder, const std::string& id) {
    JournalRun run;
    run.id = id;
    run.folder = folder + "/" + id;
    const JournalHeader header =
        parseHeader(readJournalFile(run.folder + "/" + journalfiles::header).value_or(""));
    run.started = header.started;
    run.wordList = header.wordList;
    run.pairs = header.pairs;
    run.underWay = isUnderWay(run.folder);
    struct stat info {};
    run.undone = ::stat((run.folder + "/" + journalfiles::undone).c_str(), &info) == 0;
    // A run that ended left its totals; one that was killed, or is under way, has them counted.
    const std::string summary = readJournalFile(run.folder + "/" + journalfiles::summary).value_or("");
    unsigned long long files = 0;
    unsigned long long kept = 0;
    unsigned long long bytes = 0;
    if (!run.underWay &&
        std::sscanf(summary.c_str(), "files=%llu\nkept=%llu\nbytes=%llu\n", &files, &kept, &bytes) == 3) {
        run.files = files;
        run.filesKept = kept;
        run.bytesHeld = bytes;
        return run;
    }
    for (const JournalRecord& record :
         parseRecords(readJournalFile(run.folder + "/" + journalfiles::records).value_or(""))) {
        ++run.files;
        if (!record.former.empty()) {
            ++run.filesKept;
            run.bytesHeld += record.formerSize;
        }
    }
    return run;
}

} // namespace

std::optional<std::string> readJournalFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return std::nullopt;
    }
    FileCloser closer(fd);
    std::string bytes;
    char piece[65536];
    for (;;) {
        const ssize_t got = ::read(fd, piece, sizeof piece);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            return bytes;
        }
        bytes.append(piece, static_cast<std::size_t>(got));
    }
}

int lockRun(const std::string& runFolder) {
    const int fd = ::open((runFolder + "/" + journalfiles::records).c_str(),
                          O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

std::vector<JournalRun> listRuns(const JournalSettings& settings) {
    std::vector<JournalRun> runs;
    if (settings.folder.empty()) {
        return runs;
    }
    DIR* dir = ::opendir(settings.folder.c_str());
    if (dir == nullptr) {
        if (errno == ENOENT) {
            return runs;
        }
        throw JournalError(settings.folder, "cannot read the undo journal", errno);
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        // Hidden names are runs being made or dropped.
        if (entry->d_name[0] != '.') {
            names.emplace_back(entry->d_name);
        }
    }
    ::closedir(dir);
    for (const std::string& name : names) {
        struct stat info {};
        if (::lstat((settings.folder + "/" + name).c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            runs.push_back(readRun(settings.folder, name));
        }
    }
    std::sort(runs.begin(), runs.end(), [](const JournalRun& a, const JournalRun& b) {
        return a.started != b.started ? a.started < b.started : a.id < b.id;
    });
    return runs;
}

std::optional<JournalRun> findRun(const JournalSettings& settings, const std::string& id) {
    struct stat info {};
    if (settings.folder.empty() || id.empty() || id[0] == '.' || id.find('/') != std::string::npos ||
        ::lstat((settings.folder + "/" + id).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return std::nullopt;
    }
    return readRun(settings.folder, id);
}

std::optional<JournalRun> latestUndoableRun(const JournalSettings& settings) {
    const std::vector<JournalRun> runs = listRuns(settings);
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        if (!run->undone && run->files > 0) {
            return *run;
        }
    }
    return std::nullopt;
}

UndoForecast forecastWithoutUndo(const JournalSettings& settings, const std::vector<std::string>& paths) {
    if (!settings.enabled()) {
        return {};
    }
    std::vector<std::uint64_t> sizes;
    for (const std::string& path : paths) {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            sizes.push_back(static_cast<std::uint64_t>(info.st_size));
        }
    }
    return forecastWithoutUndo(settings, sizes);
}

UndoForecast forecastWithoutUndo(const JournalSettings& settings, const std::vector<std::uint64_t>& sizes) {
    UndoForecast forecast;
    forecast.journalled = settings.enabled();
    if (!forecast.journalled) {
        return forecast;
    }
    // As the run decides, file by file: a file that does not fit goes without, a later smaller one
    // may still fit. The run counts only the files that change, so it keeps at least these.
    std::uint64_t held = 0;
    for (const std::uint64_t size : sizes) {
        if (size > settings.maxBytes - held) {
            ++forecast.files;
            forecast.bytes += size;
        } else {
            held += size;
        }
    }
    return forecast;
}

void sweepJournal(const JournalSettings& settings) {
    DIR* dir = ::opendir(settings.folder.c_str());
    if (dir == nullptr) {
        return;
    }
    std::vector<std::string> leftovers;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.starts_with(".gone-") || name.starts_with(".new-")) {
            leftovers.push_back(settings.folder + "/" + name);
        }
    }
    ::closedir(dir);
    for (const std::string& folder : leftovers) {
        // A run being made holds its lock until it has its name.
        if (!isUnderWay(folder)) {
            removeFolder(folder);
        }
    }
}

std::optional<std::string> hideRun(const JournalRun& run) {
    const int lock = lockRun(run.folder);
    if (lock < 0 && errno == EWOULDBLOCK) {
        return std::nullopt;
    }
    const std::size_t slash = run.folder.rfind('/');
    std::string gone = run.folder.substr(0, slash + 1) + ".gone-" + run.folder.substr(slash + 1);
    removeFolder(gone); // what a drop killed before it ended left
    const bool moved = ::rename(run.folder.c_str(), gone.c_str()) == 0;
    if (lock >= 0) {
        ::close(lock);
    }
    return moved ? std::optional(std::move(gone)) : std::nullopt;
}

void removeHiddenRun(const std::string& folder) {
    // The run's lock is held while its files go, so that another run's sweep leaves the folder to
    // this removal; the records, which the lock is read from, go last.
    const int lock = lockRun(folder);
    removeFolder(folder, journalfiles::records);
    if (lock >= 0) {
        ::close(lock);
    }
}

bool dropRun(const JournalRun& run) {
    const std::optional<std::string> gone = hideRun(run);
    return gone && removeFolder(*gone);
}

} // namespace morvella
