/*
 * Runs a dry replacement with diffs on a worker thread and turns what it finds into the three
 * events. PreviewHost gives the run the copied paths and words, and passes on each changed file's
 * diff and each finished file's count. The constructor makes the options write nothing and starts
 * the thread; the destructor raises the stop flag and joins the thread. The events are called on
 * the worker thread, never on the GUI thread.
 */
#include "ui/PreviewRun.h"

#include <exception>
#include <new>
#include <optional>
#include <utility>

#include "text/Errors.h"

namespace {

// Holds only references to the PreviewRun's members, so it must not outlive run(), which creates
// it on the stack.
class PreviewHost : public morvella::RunHost {
public:
    PreviewHost(const std::vector<std::string>& files, const morvella::WordList& words,
                const std::atomic<bool>& stop, const PreviewRun::Events& events)
        : m_files(files), m_words(words), m_stop(stop), m_events(events) {}

    std::size_t fileCount() override { return m_files.size(); }
    std::string filePath(std::size_t index) override { return m_files.at(index); }
    std::optional<std::string> upcomingFilePath(std::size_t index) override {
        if (index >= m_files.size()) {
            return std::nullopt;
        }
        return m_files[index];
    }
    const morvella::WordList& wordList() override { return m_words; }
    bool stopRequested() override { return m_stop.load(); }
    // Files the run would leave alone are dropped here, so fileChanged sees only files with
    // changes.
    void fileDiffed(const morvella::FileOutcome& outcome, const morvella::FileDiff& diff) override {
        if (outcome.changed) {
            m_events.fileChanged({outcome.path, outcome.occurrences, diff});
        }
    }
    // The index is zero-based: finishing the first of 4 files reports progress(1, 4).
    void fileFinished(std::size_t index) override { m_events.progress(index + 1, m_files.size()); }

private:
    const std::vector<std::string>& m_files;
    const morvella::WordList& m_words;
    const std::atomic<bool>& m_stop;
    const PreviewRun::Events& m_events;
};

} // namespace

PreviewRun::PreviewRun(std::vector<std::string> files, morvella::WordList words,
                       const morvella::RunOptions& options, Events events)
    : m_files(std::move(files)), m_words(std::move(words)), m_options(options), m_events(std::move(events)) {
    // Nothing is written: no new file, no backup.
    m_options.dryRun = true;
    m_options.sync = false;
    m_options.backupSuffix.clear();
    m_options.diff = true;
    m_options.diffLimits.changesKept = changesKept;
    // The run itself is handed the flag the destructor sets, besides the host's stopRequested.
    m_options.abandon = &m_stop;
    // Started last, once every member the thread reads has been set.
    m_thread = std::thread([this] { run(); });
}

PreviewRun::~PreviewRun() {
    m_stop = true;
    m_thread.join();
}

void PreviewRun::run() {
    std::string error;
    bool stopped = false;
    try {
        PreviewHost host(m_files, m_words, m_stop, m_events);
        stopped = morvella::runReplacement(host, m_options).stopped;
    } catch (const morvella::StreamError& failure) {
        // A stream error is shown as "path: reason" when both parts are set; otherwise its own
        // message is shown.
        error = failure.path().empty() || failure.reason().empty() ? failure.what()
                                                                   : failure.path() + ": " + failure.reason();
    } catch (const std::bad_alloc&) {
        error = "Out of memory";
    } catch (const std::exception& failure) {
        error = failure.what();
    }
    // Called once, after the run, with an empty error unless one of the caught exceptions ended
    // it.
    m_events.ended(stopped, error);
}
