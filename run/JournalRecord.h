#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/FileStamp.h"

// The files of one run's folder in the journal, as bytes: a small header written when the run
// starts, and one record a file appended as each file is saved. A record is one line; a line that
// does not end or does not parse, as a killed run may leave its last one, is no record.
namespace morvella {

struct JournalRecord {
    std::string path;             // the file the run rewrote, absolute, its symbolic links followed
    std::string former;           // the name of its former bytes in the run's folder; empty: not kept
    std::uint64_t formerSize = 0; // their size
    FileStamp found;              // the file as the run found it
    FileStamp left;               // the file as the run left it
};

struct JournalHeader {
    std::chrono::system_clock::time_point started{};
    std::string wordList; // the word list the run used, as the run named it
    int pairs = 0;
};

std::string encodeRecord(const JournalRecord& record);
// A stamp as tab-separated fields, and back; false where text is none.
std::string encodeStamp(const FileStamp& stamp);
bool parseStampField(std::string_view text, FileStamp& stamp);
// The whole records in bytes, in order.
std::vector<JournalRecord> parseRecords(std::string_view bytes);

std::string encodeHeader(const JournalHeader& header);
// What bytes hold of a header; the rest stays as JournalHeader has it.
JournalHeader parseHeader(std::string_view bytes);

// Bytes that may hold anything, as one field of a line: no tab, line break or other control byte.
std::string escapeField(std::string_view bytes);
// False where text is no escaped field.
bool unescapeField(std::string_view text, std::string& bytes);

} // namespace morvella
