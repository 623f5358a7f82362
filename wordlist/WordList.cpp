#include "wordlist/WordList.h"

#include <utility>

#include "text/Errors.h"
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

void WordList::loadFromFile(const std::string& path) {
    clear();
    LineList lines;
    lines.load(path);
    LineList fields;
    fields.setDelimiter('=');
    const std::size_t count = lines.size();
    for (std::size_t i = 0; i < count; ++i) {
        fields.splitStrict(lines.at(static_cast<long long>(i)));
        if (fields.size() == 2) {
            append({fields.at(0), fields.at(1)});
        }
    }
}

void WordList::saveToFile(const std::string& path) const {
    LineList lines;
    for (const WordPair& pair : m_pairs) {
        lines.append(wordPairLine(pair));
    }
    lines.save(path);
}

std::string wordPairLine(const WordPair& pair) {
    std::string line;
    line.reserve(pair.findWord.size() + 1 + pair.replacement.size());
    line.append(pair.findWord).append(1, '=').append(pair.replacement);
    return line;
}

std::string defaultListFileFor(const std::string& executablePath) {
    return withExtension(executablePath, ".words");
}

} // namespace morvella
