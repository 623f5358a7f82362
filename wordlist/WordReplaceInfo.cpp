/*
 * Keeps the ordered pairs as heap objects owned through unique_ptr and moves them to and from a
 * line list file, one "BaseWord=ReplacementWord" line per pair. Index checks throw EListError
 * before anything changes; Item and FindByBaseWord lend pairs the list still owns.
 */
#include "wordlist/WordReplaceInfo.h"

#include "text/Errors.h"
#include "text/LineList.h"
#include "text/TextOps.h"

namespace morvella {

int TWordReplaceInfoList::Add(std::unique_ptr<TWordReplaceInfo> pair) {
    m_items.push_back(std::move(pair));
    return static_cast<int>(m_items.size()) - 1;
}

void TWordReplaceInfoList::Delete(int index) {
    if (index < 0 || index >= Count()) {
        throw EListError(index);
    }
    m_items.erase(m_items.begin() + index);
}

void TWordReplaceInfoList::Clear() {
    m_items.clear();
}

TWordReplaceInfo& TWordReplaceInfoList::Item(int index) const {
    if (index < 0 || index >= Count()) {
        throw EListError(index);
    }
    // Item is const yet yields a writable pair: constness covers the pointers, not the pairs they
    // own.
    return *m_items[static_cast<std::size_t>(index)];
}

TWordReplaceInfo* TWordReplaceInfoList::FindByBaseWord(const std::string& text) const {
    for (const auto& pair : m_items) {
        if (pair->BaseWord == text) {
            return pair.get();
        }
    }
    return nullptr;
}

void TWordReplaceInfoList::LoadFromFile(const std::string& path) {
    // Cleared before reading, so an open error from Load leaves the list empty.
    Clear();
    LineList lines;
    lines.Load(path);
    LineList fields;
    fields.SetDelimiter('=');
    const std::size_t count = lines.Count();
    for (std::size_t i = 0; i < count; ++i) {
        fields.SplitStrict(lines.Line(static_cast<long long>(i)));
        // Lines with no "=" or more than one, and empty lines, are dropped without a report.
        if (fields.Count() == 2) {
            auto pair = std::make_unique<TWordReplaceInfo>();
            pair->BaseWord = fields.Line(0);
            pair->ReplacementWord = fields.Line(1);
            Add(std::move(pair));
        }
    }
}

void TWordReplaceInfoList::SaveToFile(const std::string& path) const {
    LineList lines;
    for (const auto& pair : m_items) {
        lines.Add(WordPairLine(*pair));
    }
    lines.Save(path);
}

std::string WordPairLine(const TWordReplaceInfo& pair) {
    std::string line;
    line.reserve(pair.BaseWord.size() + 1 + pair.ReplacementWord.size());
    line.append(pair.BaseWord).append(1, '=').append(pair.ReplacementWord);
    return line;
}

std::string DefaultListFileFor(const std::string& executablePath) {
    // Only the name beside the executable; whether that file exists is not checked here.
    return WithExtension(executablePath, ".words");
}

} // namespace morvella
