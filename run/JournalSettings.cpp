/*
 * Works out where the run journal lives and how large it may grow, and writes sizes as people read
 * them. loadJournalSettings picks the folder from the environment, then reads journal.conf through
 * readWhole. Each runs= or size= line goes through parseAmount, and later lines override earlier
 * ones. A line it cannot use becomes a warning, not an error.
 */
#include "run/JournalSettings.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <sys/stat.h>

#include "files/ReadStream.h"
#include "wordlist/WordList.h"

namespace morvella {

namespace {

std::string_view trimmed(std::string_view text) {
    // Trims spaces, tabs and carriage returns, so a file saved with CRLF line ends reads the same.
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A count or a size: digits, and for a size a unit K, M, G or T (powers of 1,024, "KiB" and "KB"
// alike). False where it is none.
bool parseAmount(std::string_view text, bool sized, std::uint64_t& value) {
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // from_chars for an unsigned number takes no sign or space, so "-1" and "+5" are none.
    if (error != std::errc() || end == text.data()) {
        return false;
    }
    std::string unit(
        trimmed(std::string_view(end, static_cast<std::size_t>(text.data() + text.size() - end))));
    for (char& c : unit) {
        c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    int shift = 0;
    if (!unit.empty()) {
        static constexpr std::string_view units = "KMGT";
        const std::size_t at = units.find(unit[0]);
        // A unit is K, M, G or T, alone or followed by B or IB in any case, and only for a size:
        // "512 kib" gives 512 << 10, while runs=5K is none.
        if (!sized || at == std::string_view::npos ||
            !(unit.size() == 1 || unit.substr(1) == "B" || unit.substr(1) == "IB")) {
            return false;
        }
        shift = 10 * static_cast<int>(at + 1);
    }
    // Rejects what would overflow 64 bits: with T the shift is 40, so any number above 16777215
    // fails.
    if (shift > 0 && number > (~std::uint64_t(0) >> shift)) {
        return false;
    }
    value = number << shift;
    return true;
}

std::string readWhole(const std::string& path) {
    std::string bytes;
    ReadStream stream(path, TextReadOptions{.regularOnly = true});
    char piece[4096];
    while (const std::size_t got = stream.read(piece, sizeof piece)) {
        bytes.append(piece, got);
    }
    return bytes;
}

} // namespace

// With no system error, the ": reason" part is left out of both the full message and the shorter
// text without the path.
JournalError::JournalError(const std::string& path, const std::string& problem, int systemError)
    : StreamError(path + ": " + problem + (systemError != 0 ? ": " + systemErrorText(systemError) : ""), path,
                  systemError, systemError != 0 ? problem + ": " + systemErrorText(systemError) : problem) {}

std::string journalConfigFile() {
    const std::string config = userConfigFolder();
    return config.empty() ? config : config + "/morvella/journal.conf";
}

JournalSettings loadJournalSettings(std::vector<std::string>* warnings) {
    JournalSettings settings;
    // XDG_STATE_HOME counts only when it is absolute; with neither it nor a home folder, the
    // folder stays empty and enabled() is false.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
        settings.folder = std::string(state) + "/morvella/runs";
    } else if (const std::string home = homeFolder(); !home.empty()) {
        settings.folder = home + "/.local/state/morvella/runs";
    }
    const std::string file = journalConfigFile();
    if (file.empty()) {
        return settings;
    }
    std::string text;
    try {
        text = readWhole(file);
    } catch (const StreamError& error) {
        // No file, or none this user may see, sets nothing: only one that is there but unreadable
        // is worth a word.
        struct stat info {};
        if (warnings && ::stat(file.c_str(), &info) == 0) {
            warnings->push_back(file + ": " + error.reason());
        }
        return settings;
    }
    std::size_t number = 0;
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t end = std::min(text.find('\n', from), text.size());
        const std::string_view line = trimmed(std::string_view(text).substr(from, end - from));
        from = end + 1;
        // Counts every line, blank and comment lines too, so a warning names the line as an editor
        // shows it.
        ++number;
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const std::size_t equals = line.find('=');
        const std::string_view key = trimmed(line.substr(0, equals));
        const std::string_view value =
            equals == std::string_view::npos ? "" : trimmed(line.substr(equals + 1));
        std::uint64_t amount = 0;
        // A value that does not parse, such as runs=5G or size=2X, warns like an unknown key and
        // leaves the limit unchanged; runs=0 or size=0 turn the journal off.
        if (key == "runs" && parseAmount(value, false, amount)) {
            settings.maxRuns = static_cast<std::size_t>(amount);
        } else if (key == "size" && parseAmount(value, true, amount)) {
            settings.maxBytes = amount;
        } else if (warnings) {
            warnings->push_back(file + ":" + std::to_string(number) +
                                ": skipped: expected runs=COUNT or size=SIZE (such as 2G)");
        }
    }
    return settings;
}

std::string sizeText(std::uint64_t bytes) {
    static constexpr const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
    // 1536 bytes is 1.5 in KiB and prints "1.5 KiB"; 3 GiB is exactly 3.0 and prints "3 GiB".
    if (bytes < 1024) {
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    }
    double value = static_cast<double>(bytes) / 1024;
    int unit = 0;
    // TiB is the largest unit, so sizes from 1024 TiB up stay in TiB.
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    // One decimal below 10, where it says something; whole numbers above.
    const bool whole = value >= 10 || value == static_cast<double>(static_cast<std::uint64_t>(value));
    std::snprintf(text, sizeof text, whole ? "%.0f %s" : "%.1f %s", value, units[unit]);
    return text;
}

} // namespace morvella
