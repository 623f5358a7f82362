#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "files/TextFileReader.h"
#include "run/FileRewriter.h"
#include "run/PairsSnapshot.h"
#include "run/PreparedFile.h"
#include "run/ReplaceRun.h"

namespace morvella {

// Prepares files, on a thread of its own where the machine has a second core, so that the next
// file is read and rewritten while the run puts the one before in its place. One file at a time:
// the file started is taken before another starts. A file under way when it goes is dropped.
class PrepareAhead {
public:
    PrepareAhead(const RunOptions& options, bool threaded);
    ~PrepareAhead();
    PrepareAhead(const PrepareAhead&) = delete;
    PrepareAhead& operator=(const PrepareAhead&) = delete;

    bool threaded() const { return m_thread.joinable(); }

    // Starts on path with pairs; source is the file opened already, or nothing to open it here.
    // Without a thread of its own, the file is prepared before this returns.
    void start(std::string path, std::shared_ptr<const PairsSnapshot> pairs,
               std::optional<ReadStream> source);
    // Waits for the file started last and hands it over.
    PreparedFile take();

private:
    struct Job {
        std::string path;
        std::shared_ptr<const PairsSnapshot> pairs;
        std::optional<ReadStream> source;
    };

    PreparedFile prepare(Job& job);
    void work();

    std::atomic<bool> m_dropped{false};
    FileRewriter m_rewriter;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<Job> m_job;
    std::optional<PreparedFile> m_done;
    bool m_quit = false;
    std::thread m_thread;
};

} // namespace morvella
