#include "ui/WindowRunHost.h"

#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <limits>
#include <utility>

#include "ui/Dialogs.h"
#include "ui/FileListPanel.h"
#include "ui/RunController.h"
#include "ui/FramePacer.h"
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

} // namespace

WindowRunHost::WindowRunHost(const RunWidgets& widgets, const FileListPanel& files,
                             const WordListPanel& words, RunController& controller)
    : m_widgets(widgets), m_files(files), m_words(words), m_controller(controller) {}

WindowRunHost::~WindowRunHost() = default;

void WindowRunHost::BarState::moveTo(int position) {
    value = std::clamp(position, minimum, maximum);
}

// Adds the step, then clamps to the range (no wrap-around).
void WindowRunHost::BarState::step(int by) {
    value = static_cast<int>(std::clamp<long long>(value + static_cast<long long>(by), minimum, maximum));
}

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
    showProgress();
    m_pacer->processEvents();
    // A handler may have changed a bar meanwhile; the run goes on from what it left.
    takeBars();
}

bool WindowRunHost::stopRequested() {
    return m_controller.isStopRequested();
}

void WindowRunHost::runStarted(std::size_t /*files*/) {
    m_controller.setRunning(true);
    m_pacer = std::make_unique<FramePacer>(m_widgets.window,
                                           QList<QWidget*>{m_widgets.currentFileBar, m_widgets.totalBar,
                                                           m_widgets.currentFileLabel, m_widgets.totalLabel});
    setProgressMaximum(m_widgets.totalBar, m_files.fileCount());
    m_totalStep = 1;
    setProgressPosition(m_widgets.totalBar, 0);
    // The bar of pairs counts the lines of the word list widget; its position is kept.
    setProgressMaximum(m_widgets.currentFileBar, m_words.lineCount());
    m_currentFileStep = 1;
    takeBars();
}

void WindowRunHost::fileStarted(std::size_t /*index*/, const std::string& path) {
    m_currentFileBar.moveTo(0);
    m_currentFileText = QStringLiteral("Current File: ") + QFile::decodeName(QByteArray::fromStdString(path));
}

void WindowRunHost::pairApplied(std::size_t /*index*/, int /*pair*/, int /*pairs*/) {
    m_currentFileBar.step(m_currentFileStep);
}

void WindowRunHost::fileSaved(const morvella::FileOutcome& outcome) {
    m_totalBar.step(m_totalStep);
    m_details.addFile(outcome, m_words.wordList());
}

void WindowRunHost::fileFinished(std::size_t index) {
    // Counted against the file list as it is now: a list replaced during the run shows its own size.
    m_totalText =
        QStringLiteral("Total Progress %1/%2")
            .arg(QString::number(static_cast<qulonglong>(index) + 1), QString::number(m_files.fileCount()));
}

void WindowRunHost::runCompleted(const morvella::RunSummary& summary) {
    showProgress();
    m_pacer.reset();
    // A window closed during the run is gone for the user, and the program ends right after the run.
    if (m_widgets.window->isVisible()) {
        messageBox(m_widgets.window, QStringLiteral("Info"), QStringLiteral("Word replacement complete"),
                   m_details.text(summary));
    }
    setProgressPosition(m_widgets.currentFileBar, 0);
    setProgressPosition(m_widgets.totalBar, 0);
    m_widgets.currentFileLabel->setText(QStringLiteral("Current File Progress"));
    m_widgets.totalLabel->setText(QStringLiteral("Total Progress"));
    takeBars();
}

void WindowRunHost::runEnded() {
    // After a failure the bars and labels stay as the run left them, under the error box.
    showProgress();
    m_pacer.reset();
    m_controller.setRunning(false);
}

void WindowRunHost::takeBars() {
    for (auto [bar, state] : {std::pair{m_widgets.currentFileBar, &m_currentFileBar},
                              std::pair{m_widgets.totalBar, &m_totalBar}}) {
        *state = {.minimum = bar->minimum(), .maximum = bar->maximum(), .value = bar->value()};
    }
}

void WindowRunHost::showProgress() {
    m_widgets.currentFileBar->setValue(m_currentFileBar.value);
    m_widgets.totalBar->setValue(m_totalBar.value);
    if (m_currentFileText) {
        m_widgets.currentFileLabel->setText(*std::exchange(m_currentFileText, std::nullopt));
    }
    if (m_totalText) {
        m_widgets.totalLabel->setText(*std::exchange(m_totalText, std::nullopt));
    }
}
