/*
 * Keeps the ordered find/replacement pairs in a vector and moves them to and from a line list
 * file, one "find=replacement" line per pair, split back at "=" on load. The folder functions
 * build Morvella's configuration path from XDG_CONFIG_HOME, HOME or the passwd entry, passing an
 * empty string on for "no home", and createFoldersFor makes the folders a first save needs.
 */
#include "wordlist/WordList.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "text/Errors.h"
#include "files/LineListFile.h"
#include "text/LineList.h"
#include "text/TextOps.h"

namespace morvella {

int WordList::append(WordPair pair) {
    m_pairs.push_back(std::move(pair));
    return size() - 1;
}

void WordList::removeAt(int index) {
    if (index < 0 || index >= size()) {
        throw ListIndexError(index);
    }
    m_pairs.erase(m_pairs.begin() + index);
}

void WordList::clear() {
    m_pairs.clear();
}

const WordPair& WordList::at(int index) const {
    if (index < 0 || index >= size()) {
        throw ListIndexError(index);
    }
    return m_pairs[static_cast<std::size_t>(index)];
}

WordPair& WordList::at(int index) {
    // One bounds check serves both overloads; the object here is non-const, so the cast loses
    // nothing.
    return const_cast<WordPair&>(std::as_const(*this).at(index));
}

WordPair* WordList::find(std::string_view text) {
    for (WordPair& pair : m_pairs) {
        if (pair.findWord == text) {
            return &pair;
        }
    }
    return nullptr;
}

void WordList::loadFromFile(const std::string& path, std::vector<SkippedLine>* skipped) {
    // Cleared before the file is read, so an open error from loadLineList leaves the list empty
    // rather than half filled.
    clear();
    if (skipped) {
        skipped->clear();
    }
    LineList lines;
    loadLineList(lines, path);
    LineList fields;
    fields.setDelimiter('=');
    const std::size_t count = lines.size();
    m_pairs.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        fields.splitStrict(lines.at(static_cast<long long>(i)));
        // "cat=dog" gives two fields and a pair; "cat" gives one, NoSeparator; "a=b=c" gives
        // three, ManySeparators. An empty line gives none and goes unreported.
        if (fields.size() == 2) {
            append({fields.at(0), fields.at(1)});
        } else if (skipped && fields.size() != 0) {
            skipped->push_back({i + 1, fields.size() == 1 ? SkippedLine::Reason::NoSeparator
                                                          : SkippedLine::Reason::ManySeparators});
        }
    }
}

void WordList::saveToFile(const std::string& path) const {
    LineList lines;
    for (const WordPair& pair : m_pairs) {
        lines.append(wordPairLine(pair));
    }
    saveLineList(lines, path);
}

std::string wordPairLine(const WordPair& pair) {
    std::string line;
    line.reserve(pair.findWord.size() + 1 + pair.replacement.size());
    line.append(pair.findWord).append(1, '=').append(pair.replacement);
    return line;
}

std::string homeFolder() {
    // HOME counts only when absolute; otherwise the effective user's passwd entry is asked, and an
    // empty string means no home.
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return home;
    }
    if (const passwd* entry = ::getpwuid(::geteuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return std::string();
}

std::string userConfigFolder() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
        return xdg;
    }
    const std::string home = homeFolder();
    // Empty passes through, so configFolder and its callers can tell that there is no home.
    return home.empty() ? home : home + "/.config";
}

std::string configFolder() {
    const std::string config = userConfigFolder();
    return config.empty() ? config : config + "/morvella";
}

std::string defaultListFileFor(const std::string& executablePath) {
    std::string beside = withExtension(executablePath, ".words");
    if (fileExistsPlain(beside)) {
        return beside;
    }
    const std::string config = configFolder();
    if (config.empty()) {
        return beside; // no home to keep it in: the portable place is all there is
    }
    return config + "/morvella.words";
}

void createFoldersFor(const std::string& path) {
    const std::size_t end = path.rfind('/');
    // With no slash, or only the root's, there is no folder to make.
    if (end == std::string::npos || end == 0) {
        return;
    }
    // Each prefix up to the last slash is made in turn, past the root: "/a/b/c.words" makes "/a",
    // then "/a/b". An existing folder is passed over.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos && slash <= end;
         slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            throw FileCreateError(path);
        }
    }
}

} // namespace morvella
