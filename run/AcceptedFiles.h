#pragma once

#include <string>

#include "files/PlainTextFile.h"
#include "text/TextOps.h"

namespace morvella {

// Why a path given for a run is left out of its file list.
enum class FileRefusal {
    None,         // accepted
    NotPlainText, // missing, not a regular file, or not plain text
    WordListFile, // a .words file, whatever the case of its extension
};

// A file joins the list of a run, in the window as in morvella-batch, when it is plain text and not
// a word list file. The plain-text test comes first, so every candidate is opened, word list files
// included.
inline FileRefusal fileRefusal(const std::string& path) {
    if (!isPlainTextFile(path)) {
        return FileRefusal::NotPlainText;
    }
    if (asciiLower(fileExtension(path)) == ".words") {
        return FileRefusal::WordListFile;
    }
    return FileRefusal::None;
}

inline bool isAcceptedFile(const std::string& path) {
    return fileRefusal(path) == FileRefusal::None;
}

} // namespace morvella
