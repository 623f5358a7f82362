/*
 * Reads the file into a local string before handing it to the list, so a failed read leaves the
 * list untouched; saving passes the list's text to saveBytes.
 */
#include "files/LineListFile.h"

#include <utility>

#include "files/SafeSave.h"
#include "files/TextFileReader.h"

namespace morvella {

void loadLineList(LineList& lines, const std::string& path) {
    std::string text;
    TextFileReader().read(path, text);
    lines.setText(std::move(text));
}

void saveLineList(const LineList& lines, const std::string& path) {
    saveBytes(path, lines.text());
}

} // namespace morvella
