#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "files/FileStamp.h"
#include "files/FormerBytes.h"

namespace morvella {

class SaveFacts;

struct SaveOptions {
    // The file as it was read. A file that is no longer that one, or has changed since, is left as
    // it is and the save fails with ChangedFileError. A stream keeps a copy of it.
    const FileStamp* expected = nullptr;
    // Flushes the new bytes to the disk before they take the file's place, and the folder after.
    bool sync = false;
    // A descriptor open on the file as read, the one expected describes: its inode flags are taken
    // from it rather than from the file opened once more. Should the file have been replaced since,
    // the save fails at commit all the same.
    int source = -1;
    // Told just before the file's bytes are replaced, so that it can keep the former ones.
    FormerBytesKeeper* keeper = nullptr;
    // The file at the path as lstat found it a moment ago, no symbolic link and still the file
    // expected describes: taken instead of looking again. The check before the file is replaced
    // still looks.
    const struct stat* found = nullptr;
    // What the run's saves learnt before about the places they write to; none: every save asks.
    SaveFacts* facts = nullptr;
};

// A new content for one file, written as it comes and put in the file's place at commit; until
// then the file is untouched. Destroying it uncommitted removes every trace (the file stays).
//
// The bytes go to a hidden file beside the target, which takes its place at commit, keeping its
// mode, owner, ACLs, extended attributes and inode flags; symbolic links are followed. Where a new
// file cannot take its place (hard links, a device, a folder that may not be written, an attribute
// that cannot be set on a new file), the bytes are set aside until commit and then written over
// the file where it lies, after room for them was set aside. The errors carry the system's reason.
// A stream may move to another thread; different streams may be used on different threads at once.
class SaveStream {
public:
    // FileCreateError when the file cannot be written.
    explicit SaveStream(const std::string& path, const SaveOptions& options = {});
    ~SaveStream();
    SaveStream(const SaveStream&) = delete;
    SaveStream& operator=(const SaveStream&) = delete;
    SaveStream(SaveStream&&) noexcept;
    SaveStream& operator=(SaveStream&&) noexcept;

    // Appends bytes; WriteError when they cannot be written, after which the stream is spent and
    // has left no trace.
    void write(std::string_view bytes);
    // Puts the bytes written in the file's place; once only, and never after a failed write.
    // FileCreateError, WriteError or ChangedFileError leave the file as it was, unless a write
    // where it lies breaks off part way for another reason than a full disk.
    void commit();
    std::uint64_t bytesWritten() const;
    // After commit: the file as the save left it.
    const FileStamp& savedStamp() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Writes bytes to path through a SaveStream, never leaving a half-written file.
void saveBytes(const std::string& path, std::string_view bytes, const SaveOptions& options = {});

} // namespace morvella
