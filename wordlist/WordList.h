#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace morvella {

// One replacement rule: every occurrence of findWord becomes replacement. Bytes, unchecked.
struct WordPair {
    std::string findWord;
    std::string replacement;
};

// A line of a word list file that gives no pair and is not empty.
struct SkippedLine {
    enum class Reason { NoSeparator, ManySeparators };
    std::size_t line = 0; // counted from 1
    Reason reason = Reason::NoSeparator;
};

// The ordered list of pairs.
class WordList {
public:
    // Appends; returns the new pair's index.
    int append(WordPair pair);
    // ListIndexError "List index (i) out of bounds" unless 0 <= i < size(); nothing changes then.
    void removeAt(int index);
    void clear();
    int size() const { return static_cast<int>(m_pairs.size()); }
    bool isEmpty() const { return m_pairs.empty(); }
    // ListIndexError unless 0 <= i < size().
    const WordPair& at(int index) const;
    WordPair& at(int index);
    // The first pair whose findWord equals text byte for byte, or nullptr. The pointer is valid
    // until the list changes.
    WordPair* find(std::string_view text);

    // Clears the list, then adds a pair for every line that splits at "=" (or 00) into exactly
    // two fields. The open error of the line list passes through; the list stays empty then.
    // Where skipped is given, it gets every other line but the empty ones, in file order.
    void loadFromFile(const std::string& path, std::vector<SkippedLine>* skipped = nullptr);
    // One word pair line per pair, each followed by CR LF.
    void saveToFile(const std::string& path) const;

private:
    std::vector<WordPair> m_pairs;
};

// findWord, "=", replacement: the line form of a pair, in files and in the window.
std::string wordPairLine(const WordPair& pair);

// Morvella's folder in the user's configuration folder: $XDG_CONFIG_HOME/morvella, or
// ~/.config/morvella when that is unset or not absolute; empty when there is no home.
std::string configFolder();

// The default word list file: the executable's path with its extension replaced by ".words" when
// that file exists (a portable copy keeps its list beside it); otherwise morvella/morvella.words in
// the user's configuration folder ($XDG_CONFIG_HOME, or ~/.config when that is unset or not
// absolute). A build folder or a system's bin/ is no place for the user's data.
std::string defaultListFileFor(const std::string& executablePath);

// Creates the folders above path that are missing (mode 0700, as the configuration folder's own
// are), so that the default list can be saved the first time. FileCreateError when it cannot.
void createFoldersFor(const std::string& path);

} // namespace morvella
