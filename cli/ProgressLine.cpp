/*
 * Keeps the terminal's progress line up to date. Run, file and pair events update the counters and
 * redraw the line, and pair events redraw at most every 100 ms. Each draw moves the cursor back to
 * the start of the line and erases it before writing, and clear erases it only if something was
 * drawn. Nothing is written until enable is called.
 */
#include "cli/ProgressLine.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "text/TextOps.h"

namespace morvella {

namespace {

// A file name shown on the progress line: control bytes would move the cursor.
std::string printable(std::string_view name) {
    std::string shown(name);
    // Bytes of 0x80 and above are kept, so UTF-8 names still show.
    for (char& c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            c = '?';
        }
    }
    return shown;
}

// Cuts text to at most width bytes without splitting a UTF-8 sequence.
void cutToWidth(std::string& text, std::size_t width) {
    if (text.size() <= width) {
        return;
    }
    std::size_t end = width;
    // This steps back over continuation bytes (10xxxxxx), so the cut lands on a lead byte. If a
    // 3-byte sequence starts at byte 4 and the width is 5, end goes from 5 back to 4, and the
    // whole sequence is dropped. Width is counted in bytes, not columns.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    text.resize(end);
}

std::size_t terminalWidth(int fd) {
    winsize size{};
    // A stream that is not a terminal, or one that reports width 0, is treated as 80 columns.
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

} // namespace

void ProgressLine::runStarted(std::size_t files) {
    m_files = files;
    m_filesDone = 0;
}

void ProgressLine::fileStarted(std::size_t index, std::string_view path, int pairs) {
    // The index of the file now started is also the number of files done before it.
    m_filesDone = index;
    m_name = printable(fileNamePart(path));
    m_pairsDone = 0;
    m_pairs = pairs;
    draw();
}

void ProgressLine::pairApplied(int pair, int pairs) {
    // pair counts from 0, so applying pair 0 shows "pairs 1/N".
    m_pairsDone = pair + 1;
    m_pairs = pairs;
    if (m_enabled && std::chrono::steady_clock::now() - m_lastDraw >= std::chrono::milliseconds(100)) {
        draw();
    }
}

void ProgressLine::fileFinished(std::size_t index) {
    m_filesDone = index + 1;
    draw();
}

void ProgressLine::draw() {
    if (!m_enabled) {
        return;
    }
    std::string line = "files " + decimalText(static_cast<long long>(m_filesDone)) + "/" +
                       decimalText(static_cast<long long>(m_files)) + "  " + m_name + "  pairs " +
                       decimalText(m_pairsDone) + "/" + decimalText(m_pairs);
    // The line is cut to one less than the width, leaving the last column free. The escape
    // sequence is added after the cut, so it does not count toward the width.
    cutToWidth(line, terminalWidth(::fileno(m_stream)) - 1);
    line.insert(0, "\r\033[K");
    std::fwrite(line.data(), 1, line.size(), m_stream);
    std::fflush(m_stream);
    m_shown = true;
    m_lastDraw = std::chrono::steady_clock::now();
}

void ProgressLine::clear() {
    if (!m_shown) {
        return;
    }
    std::fputs("\r\033[K", m_stream);
    std::fflush(m_stream);
    m_shown = false;
}

} // namespace morvella
