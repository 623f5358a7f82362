/*
 * Renders a FileDiff as the text `diff -u` prints, passing every path and line through
 * terminalSafe so that file bytes cannot reach a terminal as control sequences. unifiedDiff writes
 * the two file headers, then a range header for each hunk and the lines that forEachShownLine
 * hands it, each one marked and, with colour, wrapped in an escape sequence and a reset. A note
 * line follows a line that was cut or that has no line break. The helpers in the anonymous
 * namespace only append to the string they are given.
 */
#include "run/UnifiedDiff.h"

#include <cstdint>
#include <optional>

#include "text/Utf8.h"

namespace morvella {

namespace {

constexpr char bold[] = "\033[1m";
constexpr char cyan[] = "\033[36m";
constexpr char red[] = "\033[31m";
constexpr char green[] = "\033[32m";
constexpr char reset[] = "\033[m";

// CR is written as \r. Any other byte is written as \x and two lowercase hex digits, high nibble
// first: 0x1B becomes \x1b.
void appendEscaped(std::string& out, unsigned char byte) {
    static constexpr char digits[] = "0123456789abcdef";
    if (byte == '\r') {
        out += "\\r";
        return;
    }
    out += "\\x";
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

// A count of 1 is left out, as diff -u does. Start 5 with 1 line gives "5", start 5 with 3 lines
// gives "5,3", and start 4 with 0 lines gives "4,0".
void appendRange(std::string& out, std::uint64_t start, std::uint64_t lines) {
    out += std::to_string(start);
    if (lines != 1) {
        out += ',';
        out += std::to_string(lines);
    }
}

// The reset follows every coloured line so that the colour does not run into the line break or the
// next line. A null colour writes the line bare.
void appendLine(std::string& out, const char* colour, std::string_view line) {
    if (colour) {
        out += colour;
    }
    out += line;
    if (colour) {
        out += reset;
    }
    out += '\n';
}

} // namespace

std::string terminalSafe(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        // ASCII is handled one byte at a time: a tab and printable bytes pass, and the other C0
        // bytes and DEL are escaped.
        if (byte < 0x80) {
            if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
                appendEscaped(out, byte);
            } else {
                out += static_cast<char>(byte);
            }
            ++i;
            continue;
        }
        // A byte of 0x80 or above starts a UTF-8 decode from here. A failed decode gives length 0.
        const std::optional<Utf8Sequence> sequence = decodeUtf8(bytes.substr(i));
        const std::size_t length = sequence ? sequence->length : 0;
        // C1 controls (U+0080 to U+009F, C2 80 to C2 9F) are commands to many terminals.
        const bool control = length == 2 && byte == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) < 0xA0;
        // An invalid byte is escaped alone and the scan resumes at the next byte, so one bad byte
        // does not swallow the valid text after it. A C1 control has both of its bytes escaped, so
        // C2 9B becomes \xc2\x9b.
        if (length == 0 || control) {
            const std::size_t count = length == 0 ? 1 : length;
            for (std::size_t k = 0; k < count; ++k) {
                appendEscaped(out, static_cast<unsigned char>(bytes[i + k]));
            }
            i += count;
            continue;
        }
        out.append(bytes.substr(i, length));
        i += length;
    }
    return out;
}

std::string unifiedDiff(const FileDiff& diff, const std::string& path, bool colour) {
    // No hunks means no change, and the caller gets an empty string with no headers at all.
    if (diff.hunks.empty()) {
        return {};
    }
    const std::string shownPath = terminalSafe(path);
    std::string out;
    appendLine(out, colour ? bold : nullptr, "--- a/" + shownPath);
    appendLine(out, colour ? bold : nullptr, "+++ b/" + shownPath);
    // The mark and the escaped text share one colour. The cut note compares the shown size with
    // the full length, for example "4096 of its 100000 bytes". A line whose broken is false gets
    // the no-newline note.
    auto show = [&](char mark, const char* lineColour, const DiffLine& line) {
        appendLine(out, colour ? lineColour : nullptr, mark + terminalSafe(line.text));
        if (line.cut()) {
            appendLine(out, nullptr,
                       "\\ Line cut: " + std::to_string(line.text.size()) + " of its " +
                           std::to_string(line.length) + " bytes shown");
        }
        if (!line.broken) {
            appendLine(out, nullptr, "\\ No newline at end of file");
        }
    };
    for (const DiffHunk& hunk : diff.hunks) {
        // Ranges as diff -u writes them: an empty one names the line before it.
        const std::uint64_t beforeCount = hunk.beforeCount(), afterCount = hunk.afterCount();
        std::string header = "@@ -";
        // beforeStart is counted from zero, so 3 lines at beforeStart 9 give "-10,3". An insertion
        // with nothing before it at beforeStart 9 gives "-9,0", which names the line just before
        // it.
        appendRange(header, hunk.beforeStart + (beforeCount > 0 ? 1 : 0), beforeCount);
        header += " +";
        appendRange(header, hunk.afterStart + (afterCount > 0 ? 1 : 0), afterCount);
        header += " @@";
        appendLine(out, colour ? cyan : nullptr, header);
        // The changed-word ranges that forEachShownLine passes are not used here. A mark other
        // than '-' or '+' gets no colour.
        forEachShownLine(hunk, [&](char mark, const DiffLine& line, const std::vector<ByteRange>&) {
            show(mark, mark == '-' ? red : mark == '+' ? green : nullptr, line);
        });
    }
    return out;
}

} // namespace morvella
