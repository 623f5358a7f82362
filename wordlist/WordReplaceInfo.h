#pragma once

#include <memory>
#include <string>
#include <vector>

namespace morvella {

// One replacement rule: every occurrence of BaseWord becomes ReplacementWord. Bytes, unchecked.
class TWordReplaceInfo {
public:
    std::string BaseWord;
    std::string ReplacementWord;
};

// The ordered list of pairs. It owns them; Item and FindByBaseWord only lend a pair.
class TWordReplaceInfoList {
public:
    TWordReplaceInfoList() = default;
    TWordReplaceInfoList(const TWordReplaceInfoList&) = delete;
    TWordReplaceInfoList& operator=(const TWordReplaceInfoList&) = delete;

    // Appends; returns the new pair's index.
    int Add(std::unique_ptr<TWordReplaceInfo> pair);
    // EListError "List index (i) out of bounds" unless 0 <= i < Count(); nothing changes then.
    void Delete(int index);
    void Clear();
    int Count() const { return static_cast<int>(m_items.size()); }
    TWordReplaceInfo& Item(int index) const;
    // The first pair whose BaseWord equals text byte for byte, or nullptr.
    TWordReplaceInfo* FindByBaseWord(const std::string& text) const;

    // Clears the list, then adds a pair for every line that splits at "=" (or 00) into exactly
    // two fields. The open error of the line list passes through; the list stays empty then.
    void LoadFromFile(const std::string& path);
    // One word pair line per pair, each followed by CR LF.
    void SaveToFile(const std::string& path) const;

private:
    std::vector<std::unique_ptr<TWordReplaceInfo>> m_items;
};

// BaseWord, "=", ReplacementWord: the line form of a pair, in files and in the window.
std::string WordPairLine(const TWordReplaceInfo& pair);

// The default word list file: the executable's path with its extension replaced by ".words".
std::string DefaultListFileFor(const std::string& executablePath);

} // namespace morvella
