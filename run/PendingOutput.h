#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "files/FileStamp.h"
#include "files/SafeSave.h"

namespace morvella {

// The new bytes of one file on their way to its new file. A small file's stay in memory until its
// turn; a large file's new file is made once they pass keptInMemory, and written in parts of at
// least writtenAtOnce. A failure to make or write the new file is kept rather than thrown: the run
// tells it at the file's turn, once the file's pairs have been applied.
class PendingOutput {
public:
    static constexpr std::size_t keptInMemory = std::size_t(1) << 20;
    static constexpr std::size_t writtenAtOnce = std::size_t(128) << 10; // half a piece read

    // The new file is to take path's place, expected to be the file stamp describes, read from
    // the descriptor source; sync, keeper and facts as SaveOptions has them.
    void aim(const std::string& path, const FileStamp& stamp, int source, bool sync,
             FormerBytesKeeper* keeper = nullptr, SaveFacts* facts = nullptr);

    // asRead: the bytes are the file's own, at the same place, as every byte before them was. A
    // large file's new file is then not made for them yet: a file whose bytes all stay needs none,
    // and where a byte that differs comes later, they are read back from the file first.
    void append(std::string_view bytes, bool asRead = false);
    // Writes the bytes gathered, once the new file is made.
    void flush();
    // Forgets the new bytes so far and removes the new file, if made: for a rewrite that starts
    // again from the first byte, or that failed. A failure kept stays.
    void discard();

    // Making or writing the new file failed: the exception, else nothing.
    const std::exception_ptr& failure() const { return m_failure; }

    // At the file's turn: makes the new file, if the bytes were all kept in memory; found as
    // SaveOptions has it. Throws.
    void open(const struct stat* found = nullptr);
    // Writes what is still pending and puts the new file in the file's place. Throws.
    void commit();
    // After commit: the file as the save left it.
    const FileStamp& savedStamp() const { return m_save->savedStamp(); }

private:
    // A file read as at least keptInMemory bytes.
    bool large() const { return static_cast<std::uint64_t>(m_stamp.size) >= keptInMemory; }
    void startSave();
    void write(std::string_view bytes);
    void writeAsRead();

    std::string m_path;
    FileStamp m_stamp;
    int m_source = -1;
    bool m_sync = false;
    FormerBytesKeeper* m_keeper = nullptr;
    SaveFacts* m_facts = nullptr;
    std::optional<SaveStream> m_save;
    std::string m_pending;      // new bytes not yet written to it: all of a small file's
    std::uint64_t m_asRead = 0; // the file's first bytes, the same in the new file, not yet written
    bool m_anyNew = false;      // bytes other than those were given
    std::exception_ptr m_failure;
};

} // namespace morvella
