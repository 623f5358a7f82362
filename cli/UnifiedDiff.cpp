#include "cli/UnifiedDiff.h"

#include <git2.h>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>
#include <optional>
#include <stdexcept>

#include "text/Utf8.h"

namespace morvella {

namespace {

constexpr char bold[] = "\033[1m";
constexpr char cyan[] = "\033[36m";
constexpr char red[] = "\033[31m";
constexpr char green[] = "\033[32m";
constexpr char reset[] = "\033[m";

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

struct PatchDeleter {
    void operator()(git_patch* patch) const { git_patch_free(patch); }
};

[[noreturn]] void failDiff() {
    const git_error* error = git_error_last();
    throw std::runtime_error(std::string("Unable to compare the texts: ") +
                             (error && error->message ? error->message : "unknown error"));
}

void appendRange(std::string& out, std::size_t start, std::size_t lines) {
    out += std::to_string(start);
    if (lines != 1) {
        out += ',';
        out += std::to_string(lines);
    }
}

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
        if (byte < 0x80) {
            if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
                appendEscaped(out, byte);
            } else {
                out += static_cast<char>(byte);
            }
            ++i;
            continue;
        }
        const std::optional<Utf8Sequence> sequence = decodeUtf8(bytes.substr(i));
        const std::size_t length = sequence ? sequence->length : 0;
        // C1 controls (U+0080 to U+009F, C2 80 to C2 9F) are commands to many terminals.
        const bool control = length == 2 && byte == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) < 0xA0;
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

// Appends the hunks of one piece of the texts, whose first lines are lines firstBefore + 1 and
// firstAfter + 1 of the whole texts.
void appendHunks(std::string& out, std::string_view before, std::string_view after, std::size_t firstBefore,
                 std::size_t firstAfter, bool colour) {
    git_diff_options options;
    git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
    options.context_lines = 3;
    options.interhunk_lines = 0;
    // Bytes 00 and the like would otherwise make it a binary file without lines to show.
    options.flags = GIT_DIFF_FORCE_TEXT;
    git_patch* raw = nullptr;
    if (git_patch_from_buffers(&raw, before.data(), before.size(), nullptr, after.data(), after.size(),
                               nullptr, &options) != 0) {
        failDiff();
    }
    const std::unique_ptr<git_patch, PatchDeleter> patch(raw);
    const std::size_t hunks = git_patch_num_hunks(patch.get());
    for (std::size_t h = 0; h < hunks; ++h) {
        const git_diff_hunk* hunk = nullptr;
        std::size_t lines = 0;
        if (git_patch_get_hunk(&hunk, &lines, patch.get(), h) != 0) {
            failDiff();
        }
        // Ranges as diff -u writes them, without the function context that follows them in git.
        std::string header = "@@ -";
        appendRange(header, firstBefore + static_cast<std::size_t>(hunk->old_start),
                    static_cast<std::size_t>(hunk->old_lines));
        header += " +";
        appendRange(header, firstAfter + static_cast<std::size_t>(hunk->new_start),
                    static_cast<std::size_t>(hunk->new_lines));
        header += " @@";
        appendLine(out, colour ? cyan : nullptr, header);

        for (std::size_t k = 0; k < lines; ++k) {
            const git_diff_line* line = nullptr;
            if (git_patch_get_line_in_hunk(&line, patch.get(), h, k) != 0) {
                failDiff();
            }
            const char* lineColour = nullptr;
            char mark = ' ';
            switch (line->origin) {
            case GIT_DIFF_LINE_ADDITION:
                mark = '+';
                lineColour = green;
                break;
            case GIT_DIFF_LINE_DELETION:
                mark = '-';
                lineColour = red;
                break;
            case GIT_DIFF_LINE_CONTEXT:
                break;
            default: // the end of a text without a final line break
                appendLine(out, nullptr, "\\ No newline at end of file");
                continue;
            }
            std::string_view content(line->content, line->content_len);
            if (content.ends_with('\n')) {
                content.remove_suffix(1);
                if (content.ends_with('\r')) {
                    content.remove_suffix(1);
                }
            }
            appendLine(out, colour ? lineColour : nullptr, mark + terminalSafe(content));
        }
    }
}

// The offsets where each line of text begins, and text.size() last.
std::vector<std::size_t> lineStarts(std::string_view text) {
    std::vector<std::size_t> starts{0};
    std::size_t at = 0;
    while (at < text.size()) {
        const void* lf = std::memchr(text.data() + at, '\n', text.size() - at);
        at = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) + 1 : text.size();
        starts.push_back(at);
    }
    return starts;
}

// Lines of a text by number.
class Lines {
public:
    explicit Lines(std::string_view text) : m_text(text), m_starts(lineStarts(text)) {}
    std::size_t size() const { return m_starts.size() - 1; }
    std::string_view line(std::size_t i) const {
        return m_text.substr(m_starts[i], m_starts[i + 1] - m_starts[i]);
    }
    // Lines from first to end (exclusive) as one piece of the text.
    std::string_view piece(std::size_t first, std::size_t end) const {
        return m_text.substr(m_starts[first], m_starts[end] - m_starts[first]);
    }

private:
    std::string_view m_text;
    std::vector<std::size_t> m_starts;
};

bool sameRun(const Lines& a, std::size_t i, const Lines& b, std::size_t j, std::size_t count) {
    if (i + count > a.size() || j + count > b.size()) {
        return false;
    }
    for (std::size_t k = 0; k < count; ++k) {
        if (a.line(i + k) != b.line(j + k)) {
            return false;
        }
    }
    return true;
}

// The cost of a diff grows with the length of the texts times the number of changes, so a large
// text with changes spread over it would take seconds as one piece. Where both texts agree on a
// stretch of lines long enough that no hunk could span it, they are cut there, and each change is
// diffed on its own with a few of the lines alike around it; the hunks are those of the whole texts. Which
// stretches agree is only a guess (the next lines that agree after a change); the diff of each piece is exact
// whatever the cut.
std::string unifiedDiff(std::string_view before, std::string_view after, const std::string& path,
                        bool colour) {
    if (before == after) {
        return {};
    }
    static const int initialised = git_libgit2_init();
    if (initialised < 0) {
        failDiff();
    }
    const std::string shownPath = terminalSafe(path);
    std::string out;
    appendLine(out, colour ? bold : nullptr, "--- a/" + shownPath);
    appendLine(out, colour ? bold : nullptr, "+++ b/" + shownPath);

    constexpr std::size_t quiet = 2 * 3 + 2; // more lines alike than two contexts can take
    constexpr std::size_t reach = 256;       // lines searched after a change for lines alike again
    const Lines a(before), b(after);
    std::size_t pieceA = 0, pieceB = 0; // where the current piece begins
    std::size_t i = 0, j = 0;           // lines alike so far in both texts
    bool changed = false;               // the current piece holds a change
    for (;;) {
        const std::size_t runStartA = i;
        while (i < a.size() && j < b.size() && a.line(i) == b.line(j)) {
            ++i;
            ++j;
        }
        const bool atEnd = i == a.size() && j == b.size();
        if (changed && (atEnd || i - runStartA >= quiet)) {
            // Half the lines alike end this piece; the next one begins at most as many lines
            // before its change.
            const std::size_t cutA = runStartA + std::min(i - runStartA, quiet / 2);
            const std::size_t cutB = j - (i - cutA);
            appendHunks(out, a.piece(pieceA, cutA), b.piece(pieceB, cutB), pieceA, pieceB, colour);
            pieceA = cutA;
            pieceB = cutB;
            changed = false;
        }
        if (atEnd) {
            break;
        }
        if (!changed) {
            const std::size_t back = std::min(i - pieceA, quiet / 2);
            pieceA = i - back;
            pieceB = j - back;
        }
        changed = true;
        // Lines alike again: the nearest pair of lines from which quiet lines agree.
        bool found = false;
        for (std::size_t sum = 1; sum <= 2 * reach && !found; ++sum) {
            for (std::size_t k = sum > reach ? sum - reach : 0; k <= std::min(sum, reach) && !found; ++k) {
                if (sameRun(a, i + k, b, j + sum - k, quiet)) {
                    i += k;
                    j += sum - k;
                    found = true;
                }
            }
        }
        if (!found) {
            appendHunks(out, a.piece(pieceA, a.size()), b.piece(pieceB, b.size()), pieceA, pieceB, colour);
            break;
        }
    }
    return out;
}

} // namespace morvella
