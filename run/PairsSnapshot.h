#pragma once

#include <string>
#include <vector>

#include "engine/PairScanner.h"
#include "wordlist/WordList.h"

namespace morvella {

// The words of the list as the run took them at one moment, kept while the list stays the same.
// The file loop shares one with the file prepared ahead: that file's rewrite is used only when the
// list at its turn is still this snapshot.
class PairsSnapshot {
public:
    explicit PairsSnapshot(const WordList& words);

    // Whether words holds the same pairs, in the same order.
    bool sameAs(const WordList& words) const;
    const std::vector<WordPairView>& views() const { return m_views; }

private:
    std::vector<std::string> m_words; // find word, replacement, find word, ...
    std::vector<WordPairView> m_views;
};

} // namespace morvella
