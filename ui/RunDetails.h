#pragma once

#include <QString>

#include <cstdint>
#include <vector>

#include "run/RunHost.h"

namespace morvella {
class WordList;
}

// What a run did, gathered file by file, for the details of its completion message: how many
// files changed and how often each pair was replaced.
class RunDetails {
public:
    // pairs: the word list as the file was done (a handler may change it during the run).
    void addFile(const morvella::FileOutcome& outcome, const morvella::WordList& pairs);
    // A line that ends the details, such as how to undo the run.
    void setFootnote(const QString& footnote) { m_footnote = footnote; }
    QString text(const morvella::RunSummary& summary) const;

private:
    std::vector<std::uint64_t> m_perPair;
    std::vector<QString> m_pairLines; // the line each pair had when it first replaced something
    QString m_footnote;
};
