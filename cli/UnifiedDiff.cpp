#include "cli/UnifiedDiff.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include <optional>

#include "cli/LineDiff.h"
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

namespace {

// The offsets where each line of text begins, and text.size() last.
std::vector<std::size_t> lineStarts(std::string_view text) {
    // Counted first: a whole file's starts would otherwise be copied again at every doubling.
    std::vector<std::size_t> starts;
    starts.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 2);
    starts.push_back(0);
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

// A stretch of the texts that changed: lines [a0, a1) of the one before go, lines [b0, b1) of the
// one after come.
struct Change {
    std::size_t a0, a1, b0, b1;
};

// Appends the hunks of lines [aFrom, aTo) of a and [bFrom, bTo) of b, one piece of the texts.
void appendHunks(std::string& out, const Lines& a, std::size_t aFrom, std::size_t aTo, const Lines& b,
                 std::size_t bFrom, std::size_t bTo, bool colour) {
    constexpr std::size_t context = 3;
    std::vector<std::string_view> before, after;
    for (std::size_t i = aFrom; i < aTo; ++i) {
        before.push_back(a.line(i));
    }
    for (std::size_t j = bFrom; j < bTo; ++j) {
        after.push_back(b.line(j));
    }
    std::vector<char> removed, added;
    diffLines(before, after, removed, added);

    // The lines that stay pair up in order; between two such pairs, the lines that go come first.
    std::vector<Change> changes;
    const std::size_t n = before.size(), m = after.size();
    for (std::size_t i = 0, j = 0; i < n || j < m;) {
        if (i < n && j < m && removed[i] == 0 && added[j] == 0) {
            ++i;
            ++j;
            continue;
        }
        Change change{i, i, j, j};
        while (i < n && removed[i] != 0) {
            ++i;
        }
        while (j < m && added[j] != 0) {
            ++j;
        }
        if (i == change.a0 && j == change.b0) {
            i = n; // lines left on one side only: they all change
            j = m;
        }
        change.a1 = i;
        change.b1 = j;
        changes.push_back(change);
    }

    auto show = [&](char mark, const char* lineColour, std::string_view line) {
        const bool broken = line.ends_with('\n');
        if (broken) {
            line.remove_suffix(1);
            if (line.ends_with('\r')) {
                line.remove_suffix(1);
            }
        }
        appendLine(out, colour ? lineColour : nullptr, mark + terminalSafe(line));
        if (!broken) {
            appendLine(out, nullptr, "\\ No newline at end of file");
        }
    };
    for (std::size_t first = 0; first < changes.size();) {
        // Changes with no more than two contexts of lines between them share a hunk.
        std::size_t last = first;
        while (last + 1 < changes.size() && changes[last + 1].a0 - changes[last].a1 <= 2 * context) {
            ++last;
        }
        const std::size_t aStart = changes[first].a0 - std::min(context, changes[first].a0);
        const std::size_t bStart = changes[first].b0 - (changes[first].a0 - aStart);
        const std::size_t aEnd = std::min(n, changes[last].a1 + context);
        const std::size_t bEnd = changes[last].b1 + (aEnd - changes[last].a1);
        // Ranges as diff -u writes them: an empty one names the line before it.
        std::string header = "@@ -";
        appendRange(header, aFrom + aStart + (aEnd > aStart ? 1 : 0), aEnd - aStart);
        header += " +";
        appendRange(header, bFrom + bStart + (bEnd > bStart ? 1 : 0), bEnd - bStart);
        header += " @@";
        appendLine(out, colour ? cyan : nullptr, header);
        std::size_t i = aStart;
        for (std::size_t c = first; c <= last; ++c) {
            for (; i < changes[c].a0; ++i) {
                show(' ', nullptr, before[i]);
            }
            for (; i < changes[c].a1; ++i) {
                show('-', red, before[i]);
            }
            for (std::size_t j = changes[c].b0; j < changes[c].b1; ++j) {
                show('+', green, after[j]);
            }
        }
        for (; i < aEnd; ++i) {
            show(' ', nullptr, before[i]);
        }
        first = last + 1;
    }
}

} // namespace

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
            appendHunks(out, a, pieceA, cutA, b, pieceB, cutB, colour);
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
            appendHunks(out, a, pieceA, a.size(), b, pieceB, b.size(), colour);
            break;
        }
    }
    return out;
}

} // namespace morvella
