/*
 * On a thread, a worker takes queued jobs, opens and rewrites each file through one rewriter, and
 * appends the result to a done queue that takeQueued empties in queue order. prepareNow hands a
 * single job to the same worker, ahead of the queue, and waits for its result. Without a thread,
 * prepareNow prepares on the caller's thread and queue does nothing. The job and done queues, the
 * urgent slots and the wait flags are only touched under m_mutex, and each side notifies the other
 * only when the other's wait flag is set.
 */
#include "run/PrepareAhead.h"

#include <exception>
#include <utility>

namespace morvella {

namespace {

// The bytes a prepared file holds in memory at most, for the budget of the files waiting.
std::uint64_t bytesOf(const PreparedFile& file) {
    // A file that failed to open has no source and counts as zero bytes.
    return file.source ? file.source->sizeHint() : 0;
}

} // namespace

PrepareAhead::PrepareAhead(const RunOptions& options, bool threaded, SaveFacts* facts)
    : m_rewriter(options, m_dropped, facts) {
    if (threaded) {
        m_thread = std::thread([this] { work(); });
    }
}

PrepareAhead::~PrepareAhead() {
    if (m_thread.joinable()) {
        {
            const std::lock_guard lock(m_mutex);
            m_quit = true;
            // The rewriter holds m_dropped, so it can see the end while a file is still under way.
            m_dropped = true;
        }
        m_wakeWorker.notify_all();
        m_thread.join();
    }
}

// Whether the thread has a queued file to prepare and room to hold it. Under the lock.
bool PrepareAhead::mayPrepare() const {
    // With an empty done queue one file is always allowed, however large; with 100 KiB waiting
    // against 128 KiB, one more may still push the total past it.
    return !m_jobs.empty() && (m_done.empty() || m_doneBytes < heldBytes);
}

void PrepareAhead::queue(std::vector<std::string> paths, const std::shared_ptr<const PairsSnapshot>& pairs) {
    if (!threaded() || paths.empty()) {
        return;
    }
    m_queued += paths.size();
    bool wake = false;
    {
        const std::lock_guard lock(m_mutex);
        for (std::string& path : paths) {
            m_jobs.push_back(Job{std::move(path), pairs, std::nullopt});
        }
        wake = m_workerWaits && mayPrepare();
        // The flag is cleared here so that a later call does not notify again before the worker
        // has slept.
        m_workerWaits = wake ? false : m_workerWaits;
    }
    if (wake) {
        m_wakeWorker.notify_one();
    }
}

PreparedFile PrepareAhead::takeQueued() {
    std::unique_lock lock(m_mutex);
    while (m_done.empty()) {
        m_takerWaits = true;
        m_wakeTaker.wait(lock);
    }
    m_takerWaits = false;
    PreparedFile file = std::move(m_done.front());
    m_done.pop_front();
    m_doneBytes -= bytesOf(file);
    --m_queued;
    // A thread that stopped for want of room goes on once half of it is free again, not for every
    // file taken.
    const bool wake = m_workerWaits && !m_jobs.empty() && (m_done.empty() || m_doneBytes <= heldBytes / 2);
    m_workerWaits = wake ? false : m_workerWaits;
    lock.unlock();
    if (wake) {
        m_wakeWorker.notify_one();
    }
    return file;
}

PreparedFile PrepareAhead::prepareNow(std::string path, std::shared_ptr<const PairsSnapshot> pairs,
                                      std::optional<ReadStream> source) {
    Job job{std::move(path), std::move(pairs), std::move(source)};
    if (!threaded()) {
        return prepare(job);
    }
    // On the thread, whose rewriter holds the list prepared; after the file it is on, if any.
    std::unique_lock lock(m_mutex);
    m_urgent = std::move(job);
    const bool wake = m_workerWaits;
    m_workerWaits = false;
    // Unlocked to notify, then locked again to wait for the result.
    lock.unlock();
    if (wake) {
        m_wakeWorker.notify_one();
    }
    lock.lock();
    while (!m_urgentDone) {
        m_takerWaits = true;
        m_wakeTaker.wait(lock);
    }
    m_takerWaits = false;
    PreparedFile file = std::move(*m_urgentDone);
    m_urgentDone.reset();
    return file;
}

PreparedFile PrepareAhead::prepare(Job& job) {
    PreparedFile file;
    file.path = std::move(job.path);
    file.pairs = std::move(job.pairs);
    try {
        if (!job.source) {
            job.source.emplace(file.path, TextReadOptions{.regularOnly = true});
        }
    } catch (...) {
        file.readError = std::current_exception();
        // The file is returned without being rewritten, carrying the open error and no source.
        return file;
    }
    m_rewriter.rewrite(file, *job.source);
    file.source = std::move(job.source);
    return file;
}

PreparedFile PrepareAhead::prepareCaught(Job& job) {
    try {
        return prepare(job);
    } catch (const Dropped&) {
        return PreparedFile(); // its new file is gone; the run asked for it no more
    } catch (...) {
        PreparedFile file;
        file.readError = std::current_exception();
        return file;
    }
}

void PrepareAhead::work() {
    for (;;) {
        Job job;
        bool urgent = false;
        {
            std::unique_lock lock(m_mutex);
            // The worker wakes for quitting, an urgent job, or a queued job with room to hold it.
            while (!m_quit && !m_urgent && !mayPrepare()) {
                m_workerWaits = true;
                m_wakeWorker.wait(lock);
            }
            m_workerWaits = false;
            if (m_quit) {
                // Jobs still queued are left unprepared.
                return;
            }
            urgent = m_urgent.has_value();
            if (urgent) {
                job = std::move(*m_urgent);
                m_urgent.reset();
            } else {
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
        }
        // Prepared outside the lock, so that queue and takeQueued can go on meanwhile.
        PreparedFile file = prepareCaught(job);
        bool wake = false;
        {
            const std::lock_guard lock(m_mutex);
            if (urgent) {
                // An urgent result goes to its own slot, outside m_done and m_doneBytes, so
                // takeQueued never hands it out.
                m_urgentDone = std::move(file);
            } else {
                m_doneBytes += bytesOf(file);
                m_done.push_back(std::move(file));
            }
            wake = m_takerWaits;
            m_takerWaits = false;
        }
        if (wake) {
            m_wakeTaker.notify_one();
        }
    }
}

} // namespace morvella
