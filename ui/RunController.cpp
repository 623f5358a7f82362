#include "ui/RunController.h"

#include <QPushButton>

#include "run/ReplaceRun.h"
#include "ui/Dialogs.h"
#include "ui/FileListPanel.h"
#include "ui/WordListPanel.h"

RunController::RunController(const RunWidgets& widgets, const FileListPanel& files,
                             const WordListPanel& words, QObject* parent)
    : QObject(parent), m_widgets(widgets), m_files(files), m_words(words) {}

void RunController::startOrCancelRun() {
    if (m_files.fileCount() == 0) {
        showMessage(m_widgets.window, QStringLiteral("No plain text files loaded"));
        return;
    }
    if (m_words.lineCount() == 0) {
        showMessage(m_widgets.window,
                    QStringLiteral("No words for replacement.Add some words to replace then, try again."));
        return;
    }
    if (!confirm(m_widgets.window, QStringLiteral("Warning"),
                 QStringLiteral("It is recommended to backup your files before you proceed. Are you sure you "
                                "want to continue?"),
                 DialogType::Warning)) {
        return;
    }
    // During a run the button reads "Cancel": a press then only asks the running handler to stop.
    if (m_widgets.startButton->text() != QLatin1String("Start")) {
        m_stopRequested = true;
        return;
    }
    WindowRunHost host(m_widgets, m_files, m_words, m_stopRequested);
    morvella::runReplacement(host);
}
