#include "run/PendingOutput.h"

#include <stdexcept>

namespace morvella {

void PendingOutput::aim(const std::string& path, const FileStamp& stamp, int source, bool sync,
                        FormerBytesKeeper* keeper) {
    m_path = path;
    m_keeper = keeper;
    m_stamp = stamp;
    m_source = source;
    m_sync = sync;
}

void PendingOutput::append(std::string_view bytes) {
    if (m_failure || bytes.empty()) {
        return;
    }
    if (!m_save && m_pending.empty() && static_cast<std::uint64_t>(m_stamp.size) >= keptInMemory) {
        // A file read as that large gets its new file at once: its first bytes would only be
        // gathered in memory that is touched for the first time, then written anyway.
        startSave();
        if (m_failure) {
            return;
        }
    }
    if (!m_save) {
        // A small file's new bytes stay here, and its new file is made when it takes its place: the
        // folder then sees its creation and rename one after the other from the run, not the
        // creation of the next file's new file at the same time.
        m_pending.append(bytes);
        if (m_pending.size() >= keptInMemory) {
            startSave();
            flush();
        }
        return;
    }
    if (m_pending.empty() && bytes.size() >= writtenAtOnce) {
        write(bytes);
        return;
    }
    m_pending.append(bytes);
    if (m_pending.size() >= writtenAtOnce) {
        flush();
    }
}

void PendingOutput::flush() {
    if (!m_save || m_pending.empty()) {
        return;
    }
    write(m_pending);
    m_pending.clear();
}

void PendingOutput::discard() {
    m_save.reset();
    m_pending.clear();
}

void PendingOutput::open() {
    if (!m_save) {
        m_save.emplace(
            m_path,
            SaveOptions{.expected = &m_stamp, .sync = m_sync, .source = m_source, .keeper = m_keeper});
    }
}

void PendingOutput::commit() {
    open();
    if (!m_pending.empty()) {
        m_save->write(m_pending);
    }
    m_save->commit();
}

// Whatever another program does to the file from now until its new bytes take its place stays as
// it is: the save then fails.
void PendingOutput::startSave() {
    try {
        open();
    } catch (const std::exception&) {
        m_failure = std::current_exception();
        m_pending.clear();
    }
}

// A failed write has removed the new file; the rest of the bytes are not worth keeping.
void PendingOutput::write(std::string_view bytes) {
    try {
        m_save->write(bytes);
    } catch (const std::exception&) {
        m_failure = std::current_exception();
        m_save.reset();
    }
}

} // namespace morvella
