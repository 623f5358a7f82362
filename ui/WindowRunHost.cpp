#include "ui/WindowRunHost.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <limits>

#include "ui/Dialogs.h"
#include "ui/FileListPanel.h"
#include "ui/WordListPanel.h"

namespace {

int toInt(std::size_t value) {
    return static_cast<int>(std::min<std::size_t>(value, std::numeric_limits<int>::max()));
}

// The position always stays within the range: a new maximum or position never empties the bar.
void setProgressMaximum(QProgressBar* bar, int maximum) {
    const int kept = std::clamp(bar->value(), bar->minimum(), std::max(bar->minimum(), maximum));
    bar->setMaximum(maximum);
    bar->setValue(kept);
}

void setProgressPosition(QProgressBar* bar, int position) {
    bar->setValue(std::clamp(position, bar->minimum(), bar->maximum()));
}

// Adds the step, then clamps to the range (no wrap-around).
void stepProgress(QProgressBar* bar, int step) {
    const long long next =
        std::clamp<long long>(bar->value() + static_cast<long long>(step), bar->minimum(), bar->maximum());
    bar->setValue(static_cast<int>(next));
}

} // namespace

WindowRunHost::WindowRunHost(const RunWidgets& widgets, const FileListPanel& files,
                             const WordListPanel& words, bool& stopRequested)
    : m_widgets(widgets), m_files(files), m_words(words), m_stopRequested(stopRequested) {}

std::size_t WindowRunHost::fileCount() {
    return static_cast<std::size_t>(m_files.fileCount());
}

std::string WindowRunHost::filePath(std::size_t index) {
    return m_files.filePath(toInt(index));
}

std::optional<std::string> WindowRunHost::upcomingFilePath(std::size_t index) {
    // The list as it stands now; the user may still change it before that file's turn.
    if (index >= static_cast<std::size_t>(m_files.fileCount())) {
        return std::nullopt;
    }
    return m_files.filePath(toInt(index));
}

const morvella::WordList& WindowRunHost::wordList() {
    return m_words.wordList();
}

void WindowRunHost::pump() {
    QCoreApplication::processEvents();
}

bool WindowRunHost::stopRequested() {
    return m_stopRequested;
}

void WindowRunHost::runStarted(std::size_t /*files*/) {
    m_stopRequested = false;
    m_widgets.startButton->setText(QStringLiteral("Cancel"));
    setProgressMaximum(m_widgets.totalBar, m_files.fileCount());
    m_totalStep = 1;
    setProgressPosition(m_widgets.totalBar, 0);
    // The bar of pairs counts the lines of the word list box; its position is kept.
    setProgressMaximum(m_widgets.currentFileBar, m_words.lineCount());
    m_currentFileStep = 1;
}

void WindowRunHost::fileStarted(std::size_t /*index*/, const std::string& path) {
    setProgressPosition(m_widgets.currentFileBar, 0);
    m_widgets.currentFileLabel->setText(QStringLiteral("Current File: ") +
                                        QFile::decodeName(QByteArray::fromStdString(path)));
}

void WindowRunHost::pairApplied(std::size_t /*index*/, int /*pair*/, int /*pairs*/) {
    stepProgress(m_widgets.currentFileBar, m_currentFileStep);
}

void WindowRunHost::fileSaved(const morvella::FileOutcome& /*outcome*/) {
    stepProgress(m_widgets.totalBar, m_totalStep);
}

void WindowRunHost::fileFinished(std::size_t index) {
    // Counted against the file list as it is now: a list replaced during the run shows its own size.
    m_widgets.totalLabel->setText(
        QStringLiteral("Total Progress %1/%2")
            .arg(QString::number(static_cast<qulonglong>(index) + 1), QString::number(m_files.fileCount())));
}

void WindowRunHost::runCompleted(const morvella::RunSummary& /*summary*/) {
    // A window closed during the run is gone for the user, and the program ends right after the run.
    if (m_widgets.window->isVisible()) {
        messageBox(m_widgets.window, QStringLiteral("Info"), QStringLiteral("Word replacement complete"));
    }
    setProgressPosition(m_widgets.currentFileBar, 0);
    setProgressPosition(m_widgets.totalBar, 0);
    m_widgets.currentFileLabel->setText(QStringLiteral("Current File Progress"));
    m_widgets.totalLabel->setText(QStringLiteral("Total Progress"));
}

void WindowRunHost::runEnded() {
    m_widgets.startButton->setText(QStringLiteral("Start"));
}
