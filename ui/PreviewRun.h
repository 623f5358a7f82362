#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "run/FileDiff.h"
#include "run/ReplaceRun.h"
#include "wordlist/WordList.h"

// A file the run would change, as the preview shows it.
struct PreviewFile {
    std::string path;
    std::uint64_t occurrences = 0;
    morvella::FileDiff diff;
};

// A dry run with diffs over a copy of the files and words the window holds, on a thread of its own.
// It tells what it finds through the events, which are called on that thread. It is stopped and
// waited for when it goes: the run stops at the next piece of the file it reads.
class PreviewRun {
public:
    struct Events {
        std::function<void(std::size_t done, std::size_t total)> progress;
        std::function<void(PreviewFile file)> fileChanged;
        // error is empty unless the run failed.
        std::function<void(bool stopped, const std::string& error)> ended;
    };

    // Changed lines kept per file; a file with more says how many are not shown.
    static constexpr std::uint64_t changesKept = 2000;

    PreviewRun(std::vector<std::string> files, morvella::WordList words, const morvella::RunOptions& options,
               Events events);
    ~PreviewRun();
    PreviewRun(const PreviewRun&) = delete;
    PreviewRun& operator=(const PreviewRun&) = delete;

private:
    void run();

    std::vector<std::string> m_files;
    morvella::WordList m_words;
    morvella::RunOptions m_options;
    Events m_events;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
