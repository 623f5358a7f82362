#include "ui/WindowRunHost.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QProgressBar>

#include <algorithm>
#include <limits>

#include "ui/Dialogs.h"
#include "ui/ListBoxLines.h"
#include "ui/MainFormU.h"

namespace {

const char* const kStepProperty = "morvellaStep";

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

void setProgressStep(QProgressBar* bar, int step) {
    bar->setProperty(kStepProperty, step);
}

// Adds the step, then clamps to the range (no wrap-around).
void stepProgress(QProgressBar* bar) {
    const long long step = bar->property(kStepProperty).toInt();
    const long long next = std::clamp<long long>(bar->value() + step, bar->minimum(), bar->maximum());
    bar->setValue(static_cast<int>(next));
}

} // namespace

WindowRunHost::WindowRunHost(TMainForm& form) : m_form(form) {}

std::size_t WindowRunHost::fileCount() {
    return static_cast<std::size_t>(m_form.lstFiles->count());
}

std::string WindowRunHost::filePath(std::size_t index) {
    return lineAt(m_form.lstFiles, toInt(index));
}

const morvella::WordList& WindowRunHost::wordList() {
    return m_form.WordList;
}

void WindowRunHost::pump() {
    QCoreApplication::processEvents();
}

bool WindowRunHost::stopRequested() {
    return m_form.StopRequested;
}

void WindowRunHost::runStarted(std::size_t /*files*/) {
    m_form.StopRequested = false;
    m_form.btnStartReplacment->setText(QStringLiteral("Cancel"));
    setProgressMaximum(m_form.pbTotal, m_form.lstFiles->count());
    setProgressStep(m_form.pbTotal, 1);
    setProgressPosition(m_form.pbTotal, 0);
    // The bar of pairs counts the lines of the word list box; its position is kept.
    setProgressMaximum(m_form.pbCurrent, m_form.lstWords->count());
    setProgressStep(m_form.pbCurrent, 1);
}

void WindowRunHost::fileStarted(std::size_t /*index*/, const std::string& path) {
    setProgressPosition(m_form.pbCurrent, 0);
    m_form.lblCurrentFile->setText(QStringLiteral("Current File: ") +
                                   QFile::decodeName(QByteArray::fromStdString(path)));
}

void WindowRunHost::pairApplied(std::size_t /*index*/, int /*pair*/, int /*pairs*/) {
    stepProgress(m_form.pbCurrent);
}

void WindowRunHost::fileSaved(const morvella::FileOutcome& /*outcome*/) {
    stepProgress(m_form.pbTotal);
}

void WindowRunHost::fileFinished(std::size_t index) {
    // Counted against the file list as it is now: a list replaced during the run shows its own size.
    m_form.lblTotal->setText(QStringLiteral("Total Progress %1/%2")
                                 .arg(QString::number(static_cast<qulonglong>(index) + 1),
                                      QString::number(m_form.lstFiles->count())));
}

void WindowRunHost::runCompleted(const morvella::RunSummary& /*summary*/) {
    // A window closed during the run is gone for the user, and the program ends right after the run.
    if (m_form.isVisible())
        messageBox(&m_form, QStringLiteral("Info"), QStringLiteral("Word replacement complete"));
    setProgressPosition(m_form.pbCurrent, 0);
    setProgressPosition(m_form.pbTotal, 0);
    m_form.lblCurrentFile->setText(QStringLiteral("Current File Progress"));
    m_form.lblTotal->setText(QStringLiteral("Total Progress"));
}

void WindowRunHost::runEnded() {
    m_form.btnStartReplacment->setText(QStringLiteral("Start"));
}
