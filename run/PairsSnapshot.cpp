/*
 * Copies each find word and replacement of a word list into one flat vector, builds the pair views
 * over those copies, and later compares another list against them, pair by pair and in order.
 */
#include "run/PairsSnapshot.h"

#include <cstddef>

namespace morvella {

PairsSnapshot::PairsSnapshot(const WordList& words) {
    // Two strings per pair, so the vector's size is always even.
    m_words.reserve(2 * static_cast<std::size_t>(words.size()));
    for (int j = 0; j < words.size(); ++j) {
        m_words.push_back(words.at(j).findWord);
        m_words.push_back(words.at(j).replacement);
    }
    // Views taken once every word is in place: the vector no longer moves them.
    m_views.reserve(m_words.size() / 2);
    for (std::size_t k = 0; k < m_words.size(); k += 2) {
        // Because the size is even, k + 1 is always in range.
        m_views.push_back({m_words[k], m_words[k + 1]});
    }
}

bool PairsSnapshot::sameAs(const WordList& words) const {
    // A list of another length differs without any word being compared.
    if (static_cast<std::size_t>(words.size()) != m_views.size()) {
        return false;
    }
    for (int j = 0; j < words.size(); ++j) {
        const WordPairView& mine = m_views[static_cast<std::size_t>(j)];
        if (words.at(j).findWord != mine.pattern || words.at(j).replacement != mine.replacement) {
            return false;
        }
    }
    return true;
}

} // namespace morvella
