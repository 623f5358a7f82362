#include "cli/UnifiedDiff.h"

#include <git2.h>
#include <memory>
#include <stdexcept>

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

// The length of the valid UTF-8 sequence at the start of bytes (2 to 4), or 0.
std::size_t sequenceLength(std::string_view bytes) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = at(0);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF; // nothing above 10FFFF
    } else {
        return 0;
    }
    if (bytes.size() < length || at(1) < low || at(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if ((at(i) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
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
        const std::size_t length = sequenceLength(bytes.substr(i));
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

std::string unifiedDiff(std::string_view before, std::string_view after, const std::string& path,
                        bool colour) {
    if (before == after) {
        return {};
    }
    static const int initialised = git_libgit2_init();
    if (initialised < 0) {
        failDiff();
    }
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

    const std::string shownPath = terminalSafe(path);
    std::string out;
    appendLine(out, colour ? bold : nullptr, "--- a/" + shownPath);
    appendLine(out, colour ? bold : nullptr, "+++ b/" + shownPath);
    const std::size_t hunks = git_patch_num_hunks(patch.get());
    for (std::size_t h = 0; h < hunks; ++h) {
        const git_diff_hunk* hunk = nullptr;
        std::size_t lines = 0;
        if (git_patch_get_hunk(&hunk, &lines, patch.get(), h) != 0) {
            failDiff();
        }
        // Ranges as diff -u writes them, without the function context that follows them in git.
        std::string header = "@@ -";
        appendRange(header, static_cast<std::size_t>(hunk->old_start),
                    static_cast<std::size_t>(hunk->old_lines));
        header += " +";
        appendRange(header, static_cast<std::size_t>(hunk->new_start),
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
    return out;
}

} // namespace morvella
