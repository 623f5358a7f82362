#include "files/SafeSave.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <linux/fs.h>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "text/Errors.h"
#include "files/CarryAttributes.h"
#include "files/FileBytes.h"
#include "files/FileCloser.h"
#include "files/HiddenTemporary.h"
#include "files/InPlaceWrite.h"
#include "files/PathResolution.h"
#include "files/SaveFacts.h"

namespace morvella {

namespace {

bool hasNul(const std::string& path) {
    return path.find('\0') != std::string::npos;
}

// Flushes the folder's entries, so that a rename in it survives a power cut. File systems that
// have nothing to flush for a folder refuse with EINVAL.
void syncFolder(const std::string& path, const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        throw WriteError(path, errno);
    }
    FileCloser closer(fd);
    if (::fsync(fd) != 0 && errno != EINVAL) {
        throw WriteError(path, errno);
    }
}

} // namespace

struct SaveStream::State {
    std::string path;   // as the caller gave it, for the errors
    std::string target; // the entry really written, symbolic links followed
    std::optional<FileStamp> expected;
    bool sync = false;
    bool exists = false;
    struct stat info {}; // the target when the stream was opened, where it existed
    int source = -1;     // open for reading on the file as read, or -1
    FormerBytesKeeper* keeper = nullptr;
    SaveFacts* facts = nullptr;
    FileStamp saved; // the file as the commit left it
    bool inPlace = false;
    // The hidden file beside the target, or where inPlace the staging file; -1 where the bytes
    // are staged in memory.
    int fd = -1;
    HiddenTemporary temporary;
    std::string memory;
    std::uint64_t written = 0;
    bool spent = false;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() { discard(); }

    const FileStamp* expectedStamp() const { return expected ? &*expected : nullptr; }

    void discard() noexcept {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
        temporary.remove();
        std::string().swap(memory);
    }

    void open(int source, const struct stat* found);
    void stageInPlace();
    void commit();
    void commitInPlace();
    void replaceFromTemporary();
};

void SaveStream::State::open(int source, const struct stat* found) {
    if (hasNul(path)) {
        throw FileCreateError(path, EINVAL);
    }
    if (found) {
        target = path;
        info = *found;
        exists = true;
    } else if (!resolveLinks(path, target, info, exists)) {
        throw FileCreateError(path, errno);
    }
    if (exists && S_ISDIR(info.st_mode)) {
        throw FileCreateError(path, EISDIR);
    }
    // Renaming would cut the other hard links off the new bytes and would replace a device or pipe
    // by a plain file: those are written where they are.
    const bool replaced = exists && S_ISREG(info.st_mode) && info.st_nlink == 1;
    const InodeFlags flags = replaced ? readInodeFlags(target, source) : InodeFlags{};
    // A file that may not be written stays as it is, although a new file could take its place. In a
    // run, for the file's owner, the mode tells, unless the file is immutable or append-only; what the
    // mode cannot tell (a read-only mount, a security module) shows where the new file cannot be made.
    const bool ownerMayWrite = facts && replaced && flags.known &&
                               (flags.value & (FS_IMMUTABLE_FL | FS_APPEND_FL)) == 0 &&
                               info.st_uid == facts->user() && (info.st_mode & S_IWUSR) != 0;
    if (exists && !ownerMayWrite && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        throw FileCreateError(path, errno);
    }
    if (exists && !replaced) {
        stageInPlace();
        return;
    }

    // A new target gets the usual 0666 less the umask straight from open; an existing one gets its
    // own mode at commit. Open for reading too: where the file cannot take the target's place after
    // all, its bytes are read back.
    fd = temporary.create(target, exists ? 0600 : 0666);
    if (fd < 0) {
        const int error = errno;
        if (ownerMayWrite && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
            throw FileCreateError(path, errno);
        }
        if (exists && (error == EACCES || error == EPERM || error == EROFS)) {
            stageInPlace();
            return;
        }
        throw FileCreateError(path, error);
    }
    // Some flags must be set while the file is empty.
    if (exists && !carryInodeFlags(flags, fd)) {
        discard();
        stageInPlace();
    }
}

// The target is read while the new bytes come, so they cannot go over it before commit.
void SaveStream::State::stageInPlace() {
    inPlace = true;
    fd = createStaging(target);
}

void SaveStream::State::commit() {
    if (inPlace) {
        saved = writeInPlace(path, target, StagedBytes{fd, written, memory}, expectedStamp(), sync, keeper,
                             source);
        discard();
        return;
    }
    if (exists) {
        switch (carryAttributes(fd, info, &target, facts)) {
        case CarryOutcome::Carried:
            break;
        case CarryOutcome::AttributeRefused:
            replaceFromTemporary();
            return;
        case CarryOutcome::ModeRefused:
            throw FileCreateError(path, errno);
        }
    }
    if (sync && ::fsync(fd) != 0) {
        throw WriteError(path, errno);
    }
    // Some file systems report a failed write only when the file is closed, and do so for every
    // descriptor: a copy is closed, so that this one can still read the bytes back should the
    // rename be refused. The new file is on the target's file system.
    if (!facts || !exists || facts->closeMayReport(info.st_dev, fd)) {
        const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (copy < 0 || ::close(copy) != 0) {
            throw WriteError(path, errno);
        }
    }
    struct stat now {};
    const bool found = (expected || keeper) && ::stat(target.c_str(), &now) == 0;
    checkUnchanged(path, found ? &now : nullptr, expectedStamp());
    if (keeper && found) {
        keeper->keepFormer(target, now, source, true);
    }
    if (!temporary.renameOver(target)) {
        const int error = errno;
        // A sticky folder may let us create files but not replace another user's file.
        if (exists && (error == EACCES || error == EPERM)) {
            replaceFromTemporary();
            return;
        }
        throw FileCreateError(path, error);
    }
    // The rename moves the change time on some file systems: the stamp is taken after it. Should
    // that fail, the file is saved all the same, and its stamp matches nothing.
    if (struct stat left{}; ::fstat(fd, &left) == 0) {
        saved = FileStamp::of(left);
    }
    discard();
    if (sync) {
        syncFolder(path, folderOf(target));
    }
}

// The bytes are already in the hidden file when it turns out that it cannot take the target's
// place: they go from it over the target where it lies, and it is removed afterwards.
void SaveStream::State::replaceFromTemporary() {
    saved = writeInPlace(path, target, StagedBytes{fd, written, {}}, expectedStamp(), sync, keeper, source);
    discard();
}

SaveStream::SaveStream(const std::string& path, const SaveOptions& options)
    : m_state(std::make_unique<State>()) {
    m_state->path = path;
    if (options.expected) {
        m_state->expected = *options.expected;
    }
    m_state->sync = options.sync;
    m_state->source = options.expected ? options.source : -1;
    m_state->keeper = options.keeper;
    m_state->facts = options.facts;
    m_state->open(options.expected ? options.source : -1, options.found);
}

SaveStream::~SaveStream() = default;
SaveStream::SaveStream(SaveStream&&) noexcept = default;
SaveStream& SaveStream::operator=(SaveStream&&) noexcept = default;

void SaveStream::write(std::string_view bytes) {
    if (!m_state || m_state->spent) {
        throw std::logic_error("write to a save stream that is spent");
    }
    State& state = *m_state;
    if (state.fd < 0) {
        state.memory.append(bytes);
    } else if (!writeAll(state.fd, bytes)) {
        const int error = errno;
        state.spent = true;
        state.discard();
        throw WriteError(state.path, error);
    }
    state.written += bytes.size();
}

void SaveStream::commit() {
    if (!m_state || m_state->spent) {
        throw std::logic_error("commit of a save stream that is spent");
    }
    m_state->spent = true;
    try {
        m_state->commit();
    } catch (...) {
        m_state->discard();
        throw;
    }
}

const FileStamp& SaveStream::savedStamp() const {
    return m_state->saved;
}

std::uint64_t SaveStream::bytesWritten() const {
    return m_state ? m_state->written : 0;
}

void saveBytes(const std::string& path, std::string_view bytes, const SaveOptions& options) {
    SaveStream stream(path, options);
    stream.write(bytes);
    stream.commit();
}

} // namespace morvella
