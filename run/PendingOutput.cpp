#include "run/PendingOutput.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <unistd.h>
#include <utility>

#include "text/Errors.h"

namespace morvella {

void PendingOutput::aim(const std::string& path, const FileStamp& stamp, int source, bool sync,
                        FormerBytesKeeper* keeper, SaveFacts* facts) {
    m_path = path;
    m_keeper = keeper;
    m_facts = facts;
    m_stamp = stamp;
    m_source = source;
    m_sync = sync;
}

void PendingOutput::append(std::string_view bytes, bool asRead) {
    if (m_failure || bytes.empty()) {
        return;
    }
    if (!m_anyNew && asRead && m_source >= 0 && large()) {
        m_asRead += bytes.size();
        return;
    }
    m_anyNew = true;
    if (m_asRead != 0) {
        writeAsRead();
        if (m_failure) {
            return;
        }
    }
    if (!m_save && m_pending.empty() && large()) {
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
    m_asRead = 0;
    m_anyNew = false;
}

void PendingOutput::open(const struct stat* found) {
    if (!m_save) {
        m_save.emplace(m_path, SaveOptions{.expected = &m_stamp,
                                           .sync = m_sync,
                                           .source = m_source,
                                           .keeper = m_keeper,
                                           .found = found,
                                           .facts = m_facts});
    }
}

void PendingOutput::commit() {
    if (m_asRead != 0) {
        writeAsRead();
        if (m_failure) {
            std::rethrow_exception(m_failure);
        }
    }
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

// The file's first bytes, kept as they were, into the new file, read back from the file in parts:
// the save checks at commit that the file is still the one read.
void PendingOutput::writeAsRead() {
    std::uint64_t left = std::exchange(m_asRead, 0);
    if (!m_save) {
        startSave();
    }
    std::string part;
    for (std::uint64_t at = 0; left != 0 && !m_failure;) {
        part.resize(static_cast<std::size_t>(std::min<std::uint64_t>(left, std::uint64_t(1) << 20)));
        const ssize_t got = ::pread(m_source, part.data(), part.size(), static_cast<off_t>(at));
        if (got <= 0) {
            m_failure = std::make_exception_ptr(ReadError(m_path, got < 0 ? errno : EIO));
            m_save.reset();
            return;
        }
        part.resize(static_cast<std::size_t>(got));
        write(part);
        at += part.size();
        left -= part.size();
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
