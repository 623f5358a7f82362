#include "files/SaveFacts.h"

#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace morvella {

namespace {

// File systems whose files have nothing to flush when closed: a write that fails fails at once or
// at fsync, never only at close.
bool closeReportsNothing(long type) {
    switch (type) {
    case EXT4_SUPER_MAGIC: // ext2, ext3 and ext4 alike
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

} // namespace

SaveFacts::SaveFacts() : m_user(::geteuid()) {}

bool SaveFacts::closeMayReport(dev_t device, int fd) {
    const std::lock_guard lock(m_mutex);
    if (const auto known = m_closeMayReport.find(device); known != m_closeMayReport.end()) {
        return known->second;
    }
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0) {
        return true; // not kept: the next save asks again
    }
    const bool mayReport = !closeReportsNothing(static_cast<long>(info.f_type));
    m_closeMayReport.emplace(device, mayReport);
    return mayReport;
}

bool SaveFacts::newFilesBare(const std::string& folder) {
    const std::lock_guard lock(m_mutex);
    const auto known = m_newFilesBare.find(folder);
    return known != m_newFilesBare.end() && known->second;
}

void SaveFacts::noteNewFile(const std::string& folder, bool bare) {
    const std::lock_guard lock(m_mutex);
    m_newFilesBare[folder] = bare;
}

} // namespace morvella
