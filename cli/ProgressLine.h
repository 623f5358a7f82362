#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace morvella {

// The line that shows on a terminal how far a run has come, "files 2/5  NAME  pairs 3/7", cut to
// the terminal's width and drawn over itself. Whatever else is printed to the terminal clears it
// first. It shows nothing until it is enabled.
class ProgressLine {
public:
    explicit ProgressLine(std::FILE* stream) : m_stream(stream) {}

    // The stream is a terminal and the command is not quiet.
    void enable() { m_enabled = true; }

    void runStarted(std::size_t files);
    void fileStarted(std::size_t index, std::string_view path, int pairs);
    // Drawn at most every 100 ms: a file may have many pairs.
    void pairApplied(int pair, int pairs);
    void fileFinished(std::size_t index);
    void clear();

private:
    void draw();

    std::FILE* m_stream;
    bool m_enabled = false;
    bool m_shown = false;
    std::chrono::steady_clock::time_point m_lastDraw;
    std::size_t m_files = 0;
    std::size_t m_filesDone = 0;
    std::string m_name;
    int m_pairsDone = 0;
    int m_pairs = 0;
};

} // namespace morvella
