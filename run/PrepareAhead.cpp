#include "run/PrepareAhead.h"

#include <exception>
#include <utility>

namespace morvella {

PrepareAhead::PrepareAhead(const RunOptions& options, bool threaded) : m_rewriter(options, m_dropped) {
    if (threaded) {
        m_thread = std::thread([this] { work(); });
    }
}

PrepareAhead::~PrepareAhead() {
    if (m_thread.joinable()) {
        {
            const std::lock_guard lock(m_mutex);
            m_quit = true;
            m_dropped = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
}

void PrepareAhead::start(std::string path, std::shared_ptr<const PairsSnapshot> pairs,
                         std::optional<ReadStream> source) {
    Job job{std::move(path), std::move(pairs), std::move(source)};
    if (!threaded()) {
        m_done = prepare(job);
        return;
    }
    {
        const std::lock_guard lock(m_mutex);
        m_dropped = false;
        m_job = std::move(job);
        m_done.reset();
    }
    m_wake.notify_all();
}

PreparedFile PrepareAhead::take() {
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [this] { return m_done.has_value(); });
    PreparedFile file = std::move(*m_done);
    m_done.reset();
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
        return file;
    }
    m_rewriter.rewrite(file, *job.source);
    file.source = std::move(job.source);
    return file;
}

void PrepareAhead::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_quit || m_job.has_value(); });
            if (m_quit) {
                return;
            }
            job = std::move(*m_job);
            m_job.reset();
        }
        std::optional<PreparedFile> file;
        try {
            file = prepare(job);
        } catch (const Dropped&) {
            file.emplace(); // its new file is gone; the run asked for it no more
        } catch (...) {
            file.emplace();
            file->readError = std::current_exception();
        }
        {
            const std::lock_guard lock(m_mutex);
            m_done = std::move(file);
        }
        m_wake.notify_all();
    }
}

} // namespace morvella
