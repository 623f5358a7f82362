#pragma once

#include <cstdint>
#include <string>

#include "files/PlainTextFile.h"
#include "text/TextOps.h"

namespace morvella {

// Why a path given for a run is left out of its file list.
enum class FileRefusal {
    None,         // accepted
    Unreadable,   // cannot be opened or read, or is no regular file: an error
    NotPlainText, // read, and not plain text
    WordListFile, // a .words file, whatever the case of its extension
};

struct FileVerdict {
    FileRefusal refusal = FileRefusal::None;
    // For Unreadable the system's reason ("No such file or directory"), for NotPlainText what in
    // the file breaks the rule ("control byte 0x01 at offset 17"); empty otherwise.
    std::string reason;
    std::uint64_t size = 0; // the file's size when examined, where it is a regular file
};

// A file joins the list of a run when it is a regular file that can be read, plain text and not a
// word list file. The plain-text test comes first, so every candidate is opened, word list files
// included. Reads at most the first 1024 bytes.
FileVerdict examineFile(const std::string& path);

// The window's test: the same verdict, except that a file whose first read fails counts as empty,
// as the plain-text rule has it (files/PlainTextFile.h); the run then reports the failure.
inline bool isAcceptedFile(const std::string& path) {
    return isPlainTextFile(path) && asciiLower(fileExtension(path)) != ".words";
}

} // namespace morvella
