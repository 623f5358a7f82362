/*
 * Checks that a run can start and then launches it from the Start button, or turns a press during
 * a run into a stop request. The run goes on this thread through a WindowRunHost. The host calls
 * setRunning as the run starts and ends, and it reads the stop flag that is set here.
 */
#include "ui/RunController.h"

#include <QPushButton>

#include "run/Messages.h"
#include "run/ReplaceRun.h"
#include "ui/Dialogs.h"
#include "ui/FileListPanel.h"
#include "ui/WordListPanel.h"

RunController::RunController(const RunWidgets& widgets, const FileListPanel& files,
                             const WordListPanel& words, QObject* parent)
    : QObject(parent), m_widgets(widgets), m_files(files), m_words(words) {}

void RunController::startOrCancelRun() {
    if (m_files.fileCount() == 0) {
        showMessage(m_widgets.window, QString::fromUtf8(morvella::noFilesMessage));
        return;
    }
    if (m_words.lineCount() == 0) {
        showMessage(m_widgets.window, QString::fromUtf8(morvella::noWordsMessage));
        return;
    }
    if (!confirm(m_widgets.window, QStringLiteral("Warning"),
                 QStringLiteral("It is recommended to backup your files before you proceed. Are you sure you "
                                "want to continue?"),
                 DialogType::Warning)) {
        return;
    }
    // During a run the button reads "Cancel": a press then only asks the running handler to stop.
    if (m_state == State::Running) {
        m_stopRequested = true;
        return;
    }
    // runReplacement returns only when the run is over; meanwhile the host's event pump lets a
    // second press reach this slot.
    WindowRunHost host(m_widgets, m_files, m_words, *this);
    morvella::runReplacement(host, m_options);
}

void RunController::setRunning(bool running) {
    m_state = running ? State::Running : State::Idle;
    m_widgets.startButton->setText(running ? QStringLiteral("Cancel") : QStringLiteral("Start"));
    // Cleared only when a run starts, so a stop requested near the end stays set until the next
    // run begins.
    if (running) {
        m_stopRequested = false;
    }
}
