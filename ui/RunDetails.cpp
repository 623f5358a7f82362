/*
 * Adds up per-pair replacement counts across files and formats them with the run's summary.
 * addFile grows the per-pair tallies and records each pair's line the first time it replaces
 * anything. text reads these back after the run.
 */
#include "ui/RunDetails.h"

#include "wordlist/WordList.h"

namespace {

// Beyond this many pairs the details name only the count of the rest: a list of 100,000 pairs
// would make a box no one reads.
constexpr std::size_t kPairLinesShown = 200;

} // namespace

void RunDetails::addFile(const morvella::FileOutcome& outcome, const morvella::WordList& pairs) {
    if (outcome.occurrences == 0) {
        return;
    }
    const std::vector<std::uint64_t>& counts = outcome.occurrencesPerPair;
    // The vectors only grow, to the longest count list seen, so a pair keeps its index across
    // files.
    if (m_perPair.size() < counts.size()) {
        m_perPair.resize(counts.size(), 0);
        m_pairLines.resize(counts.size());
    }
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (counts[i] == 0) {
            continue;
        }
        m_perPair[i] += counts[i];
        // The word list may have shrunk during the run; a pair past its end keeps an empty line.
        if (m_pairLines[i].isEmpty() && i < static_cast<std::size_t>(pairs.size())) {
            m_pairLines[i] = QString::fromUtf8(morvella::wordPairLine(pairs.at(static_cast<int>(i))));
        }
    }
}

QString RunDetails::text(const morvella::RunSummary& summary) const {
    QString text = QStringLiteral("Files changed: %1 of %2\nOccurrences replaced: %3\n")
                       .arg(summary.filesChanged)
                       .arg(summary.filesDone)
                       .arg(summary.occurrences);
    if (summary.stopped) {
        text += QStringLiteral("Stopped before the last file.\n");
    }
    std::size_t shown = 0;
    std::size_t rest = 0;
    for (std::size_t i = 0; i < m_perPair.size(); ++i) {
        if (m_perPair[i] == 0) {
            continue;
        }
        // With 250 pairs that replaced something, 200 are listed and the last line reads "and 50
        // more pairs".
        if (shown == kPairLinesShown) {
            ++rest;
            continue;
        }
        // The heading is added only before the first listed pair, so it does not appear when
        // nothing was replaced.
        if (shown++ == 0) {
            text += QStringLiteral("\nOccurrences per pair:\n");
        }
        text += QStringLiteral("%1\t%2\n").arg(m_perPair[i]).arg(m_pairLines[i]);
    }
    if (rest > 0) {
        text += QStringLiteral("and %1 more pairs\n").arg(rest);
    }
    // The footnote follows a blank line and is left out when it is empty.
    if (!m_footnote.isEmpty()) {
        text += QLatin1Char('\n') + m_footnote + QLatin1Char('\n');
    }
    return text;
}
