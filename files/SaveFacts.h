#pragma once

#include <mutex>
#include <string>
#include <sys/types.h>
#include <unordered_map>

namespace morvella {

// What the saves of one run learn once about the places they write to, so that the next save in
// the same place need not ask the system again. Shared by the saves of a run, on any thread; made
// afresh for each run, as a folder or a mount may change between runs.
class SaveFacts {
public:
    SaveFacts();

    // The user the run writes as, the effective one when it began.
    uid_t user() const { return m_user; }

    // Whether closing a file open on fd, on the file system of device, may report a write that
    // failed. Local file systems report every failure as it happens or on fsync; network and user
    // space ones (NFS, FUSE, CIFS) may hold it back until the file is closed. Asked of the system once
    // a device; where it cannot say, yes.
    bool closeMayReport(dev_t device, int fd);

    // Whether a new file made in folder comes with no extended attributes of its own (no default ACL
    // of the folder, no security label): known once a save there has looked, else false.
    bool newFilesBare(const std::string& folder);
    // What a save found on a new file it made in folder.
    void noteNewFile(const std::string& folder, bool bare);

private:
    const uid_t m_user;
    std::mutex m_mutex;
    std::unordered_map<dev_t, bool> m_closeMayReport;
    std::unordered_map<std::string, bool> m_newFilesBare;
};

} // namespace morvella
