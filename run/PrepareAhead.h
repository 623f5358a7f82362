#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "files/TextFileReader.h"
#include "run/FileRewriter.h"
#include "run/PairsSnapshot.h"
#include "run/PreparedFile.h"
#include "run/ReplaceRun.h"

namespace morvella {

// Prepares files, on a thread of its own where the machine has a second core, so that the next
// files are read and rewritten while the run puts the one before in its place. Files are queued a
// few at a time and handed back in the order queued; the thread sleeps only when the queue is empty
// or enough prepared files wait to be taken, so that small files do not cost two wake-ups each.
// Files under way or waiting when it goes are dropped, their new files with them.
class PrepareAhead {
public:
    // At most this many files queued and not yet taken, each with its file open.
    static constexpr std::size_t maxQueued = 8;
    // Preparing stops while the files prepared and not yet taken add up to this many bytes read.
    static constexpr std::uint64_t heldBytes = std::uint64_t(128) << 10;

    // facts, where given, is shared by the run's saves.
    PrepareAhead(const RunOptions& options, bool threaded, SaveFacts* facts = nullptr);
    ~PrepareAhead();
    PrepareAhead(const PrepareAhead&) = delete;
    PrepareAhead& operator=(const PrepareAhead&) = delete;

    bool threaded() const { return m_thread.joinable(); }

    // Queues paths, to be prepared with pairs in their order after the files queued before them.
    // Only with a thread.
    void queue(std::vector<std::string> paths, const std::shared_ptr<const PairsSnapshot>& pairs);
    // Files queued and not yet taken.
    std::size_t queued() const { return m_queued; }
    // Waits for the first file queued and not yet taken and hands it over.
    PreparedFile takeQueued();
    // Prepares path with pairs now, before any queued file not yet started, and hands it over;
    // source is the file opened already, or nothing to open it here.
    PreparedFile prepareNow(std::string path, std::shared_ptr<const PairsSnapshot> pairs,
                            std::optional<ReadStream> source);

private:
    struct Job {
        std::string path;
        std::shared_ptr<const PairsSnapshot> pairs;
        std::optional<ReadStream> source;
    };

    PreparedFile prepare(Job& job);
    PreparedFile prepareCaught(Job& job);
    bool mayPrepare() const;
    void work();

    std::atomic<bool> m_dropped{false};
    FileRewriter m_rewriter;
    std::size_t m_queued = 0; // the run's own count, read without the lock
    std::mutex m_mutex;
    std::condition_variable m_wakeWorker;
    std::condition_variable m_wakeTaker;
    std::deque<Job> m_jobs;
    std::deque<PreparedFile> m_done;
    std::uint64_t m_doneBytes = 0; // read by the files in m_done
    std::optional<Job> m_urgent;
    std::optional<PreparedFile> m_urgentDone;
    bool m_workerWaits = false;
    bool m_takerWaits = false;
    bool m_quit = false;
    std::thread m_thread;
};

} // namespace morvella
