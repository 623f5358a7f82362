/*
 * Turns a run's journal records and header into text lines and back. A record is one line of 13
 * tab-separated fields: the former name (or "-"), its size, two stamps of five fields each, and
 * the path. escapeField keeps tabs and line breaks out of the name fields, so splitting on tabs
 * stays true. Parsing goes line by line: parseRecords drops a line that does not parse and goes
 * on, and parseHeader takes the keys it knows and ignores the rest.
 */
#include "run/JournalRecord.h"

#include <charconv>

namespace morvella {

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

int hexValue(char c) {
    const char* at = std::char_traits<char>::find(hexDigits, 16, c);
    return at ? static_cast<int>(at - hexDigits) : -1;
}

template <typename Number> bool parseNumber(std::string_view text, Number& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "12x" gives false even though from_chars reads 12, and
    // empty text is none.
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

std::string timeText(const timespec& time) {
    // Nanoseconds are written as a whole number with no leading zeros: {12, 5000} becomes
    // "12.5000", which parseTime reads back as 5000 nanoseconds, not as half a second.
    return std::to_string(time.tv_sec) + "." + std::to_string(time.tv_nsec);
}

bool parseTime(std::string_view text, timespec& time) {
    const std::size_t dot = text.find('.');
    long long seconds = 0;
    long nanoseconds = 0;
    // Seconds may be negative; nanoseconds must lie from 0 to 999999999; text without a dot is
    // none.
    if (dot == std::string_view::npos || !parseNumber(text.substr(0, dot), seconds) ||
        !parseNumber(text.substr(dot + 1), nanoseconds) || nanoseconds < 0 || nanoseconds >= 1000000000) {
        return false;
    }
    time.tv_sec = static_cast<time_t>(seconds);
    time.tv_nsec = nanoseconds;
    return true;
}

// Splits on every tab and keeps empty fields: "a<TAB><TAB>b" gives "a", "", "b", and a line
// without a tab is one field.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> parts;
    for (std::size_t from = 0;;) {
        const std::size_t tab = line.find('\t', from);
        parts.push_back(
            line.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from));
        if (tab == std::string_view::npos) {
            return parts;
        }
        from = tab + 1;
    }
}

// Five fields from at on: device, inode, size, modification and change time.
bool parseStamp(const std::vector<std::string_view>& part, std::size_t at, FileStamp& stamp) {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long size = 0;
    if (part.size() < at + 5 || !parseNumber(part[at], device) || !parseNumber(part[at + 1], inode) ||
        !parseNumber(part[at + 2], size) || !parseTime(part[at + 3], stamp.modified) ||
        !parseTime(part[at + 4], stamp.changed)) {
        return false;
    }
    stamp.device = static_cast<dev_t>(device);
    stamp.inode = static_cast<ino_t>(inode);
    stamp.size = static_cast<off_t>(size);
    return true;
}

bool parseRecord(std::string_view line, JournalRecord& record) {
    const std::vector<std::string_view> part = fields(line);
    // Field 0 is the former name, 1 its size, 2 to 6 the found stamp, 7 to 11 the left stamp and
    // 12 the path; any other count, or an empty path, is no record.
    if (part.size() != 13 || !parseNumber(part[1], record.formerSize) || !parseStamp(part, 2, record.found) ||
        !parseStamp(part, 7, record.left) || !unescapeField(part[12], record.path) || record.path.empty()) {
        return false;
    }
    // A bare "-" means the former bytes were not kept; it is checked before any unescaping.
    if (part[0] == "-") {
        record.former.clear();
        return true;
    }
    // A kept name must be a plain name inside the run's folder: not empty, with no slash, and not
    // starting with a dot, which also rules out . and .. too.
    return unescapeField(part[0], record.former) && !record.former.empty() &&
           record.former.find('/') == std::string::npos && record.former[0] != '.';
}

} // namespace

std::string escapeField(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is doubled so it cannot be read as the start of an escape; a tab in
        // "a<TAB>b" becomes the four characters \x09, giving a\x09b, and bytes from 0x80 up pass
        // as they are.
        if (c == '\\') {
            text += "\\\\";
        } else if (byte < 0x20 || byte == 0x7f) {
            text += "\\x";
            text += hexDigits[byte >> 4];
            text += hexDigits[byte & 15];
        } else {
            text += c;
        }
    }
    return text;
}

bool unescapeField(std::string_view text, std::string& bytes) {
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // escapeField never writes a raw control byte, so one here fails the field.
        if (byte < 0x20 || byte == 0x7f) {
            return false;
        }
        if (text[i] != '\\') {
            bytes += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '\\') {
            bytes += '\\';
            ++i;
        } else if (const int high = i + 3 < text.size() && text[i + 1] == 'x' ? hexValue(text[i + 2]) : -1,
                   low = high >= 0 ? hexValue(text[i + 3]) : -1;
                   low >= 0) {
            bytes += static_cast<char>(high * 16 + low);
            i += 3;
        } else {
            return false;
        }
    }
    return true;
}

std::string encodeStamp(const FileStamp& stamp) {
    return std::to_string(static_cast<unsigned long long>(stamp.device)) + '\t' +
           std::to_string(static_cast<unsigned long long>(stamp.inode)) + '\t' +
           std::to_string(static_cast<long long>(stamp.size)) + '\t' + timeText(stamp.modified) + '\t' +
           timeText(stamp.changed);
}

bool parseStampField(std::string_view text, FileStamp& stamp) {
    const std::vector<std::string_view> part = fields(text);
    return part.size() == 5 && parseStamp(part, 0, stamp);
}

std::string encodeRecord(const JournalRecord& record) {
    return (record.former.empty() ? std::string("-") : escapeField(record.former)) + '\t' +
           std::to_string(record.formerSize) + '\t' + encodeStamp(record.found) + '\t' +
           encodeStamp(record.left) + '\t' + escapeField(record.path) + '\n';
}

std::vector<JournalRecord> parseRecords(std::string_view bytes) {
    std::vector<JournalRecord> records;
    for (std::size_t from = 0;;) {
        const std::size_t end = bytes.find('\n', from);
        if (end == std::string_view::npos) {
            return records; // what follows the last line break is a record cut short, if anything
        }
        // A line that does not parse is dropped, and the lines after it are still read.
        if (JournalRecord record; parseRecord(bytes.substr(from, end - from), record)) {
            records.push_back(std::move(record));
        }
        from = end + 1;
    }
}

std::string encodeHeader(const JournalHeader& header) {
    const auto since = header.started.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds);
    return "started=" + std::to_string(seconds.count()) + "." + std::to_string(nanoseconds.count()) +
           "\nwords=" + escapeField(header.wordList) + "\npairs=" + std::to_string(header.pairs) + "\n";
}

JournalHeader parseHeader(std::string_view bytes) {
    JournalHeader header;
    for (std::size_t from = 0; from < bytes.size();) {
        // The last line may end without a line break; min keeps find's npos from running past the
        // end.
        const std::size_t end = std::min(bytes.find('\n', from), bytes.size());
        const std::string_view line = bytes.substr(from, end - from);
        from = end + 1;
        // A line without "=" is all key with an empty value; unknown keys, and a started value
        // that does not parse, leave the header's default in place.
        const std::size_t equals = line.find('=');
        const std::string_view key = line.substr(0, equals);
        const std::string_view value = equals == std::string_view::npos ? "" : line.substr(equals + 1);
        timespec time{};
        if (key == "started" && parseTime(value, time)) {
            header.started = std::chrono::system_clock::time_point(
                std::chrono::duration_cast<std::chrono::system_clock::duration>(
                    std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec)));
        } else if (key == "words") {
            unescapeField(value, header.wordList);
        } else if (key == "pairs") {
            parseNumber(value, header.pairs);
        }
    }
    return header;
}

} // namespace morvella
