#include "ui/RunController.h"

#include <QPushButton>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "run/JournalStore.h"
#include "run/Messages.h"
#include "run/ReplaceRun.h"
#include "run/RunJournal.h"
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
    QString warning = QStringLiteral(
        "It is recommended to backup your files before you proceed. Are you sure you want to continue?");
    morvella::JournalSettings journalSettings;
    if (m_state == State::Idle) {
        journalSettings = morvella::loadJournalSettings();
        if (journalSettings.enabled()) {
            warning += withoutUndoWarning(journalSettings);
        }
    }
    if (!confirm(m_widgets.window, QStringLiteral("Warning"), warning, DialogType::Warning)) {
        return;
    }
    // During a run the button reads "Cancel": a press then only asks the running handler to stop.
    if (m_state == State::Running) {
        m_stopRequested = true;
        return;
    }
    std::unique_ptr<morvella::RunJournal> journal;
    if (journalSettings.enabled()) {
        try {
            journal = std::make_unique<morvella::RunJournal>(
                journalSettings,
                morvella::JournalHeader{std::chrono::system_clock::now(), "(the window's word list)",
                                        m_words.wordList().size()});
        } catch (const morvella::StreamError& error) {
            if (!confirm(m_widgets.window, QStringLiteral("Warning"),
                         QString::fromUtf8(error.what()) +
                             QStringLiteral("\n\nThe run cannot be undone. Continue anyway?"),
                         DialogType::Warning)) {
                return;
            }
        }
    }
    morvella::RunOptions options = m_options;
    options.journal = journal.get();
    WindowRunHost host(m_widgets, m_files, m_words, *this);
    host.setJournal(journal.get());
    morvella::runReplacement(host, options);
}

QString RunController::withoutUndoWarning(const morvella::JournalSettings& settings) const {
    std::vector<std::string> paths;
    paths.reserve(static_cast<std::size_t>(m_files.fileCount()));
    for (int i = 0; i < m_files.fileCount(); ++i) {
        paths.push_back(m_files.filePath(i));
    }
    const morvella::UndoForecast forecast = morvella::forecastWithoutUndo(settings, paths);
    if (forecast.files == 0) {
        return QString();
    }
    const QString text =
        forecast.files == 1 ? QStringLiteral("\n\n1 file (%1) does not fit the undo journal (%2) and will be "
                                             "rewritten without a way back.")
                            : QStringLiteral("\n\n%3 files (%1) do not fit the undo journal (%2) and will be "
                                             "rewritten without a way back.");
    return text.arg(QString::fromStdString(morvella::sizeText(forecast.bytes)),
                    QString::fromStdString(morvella::sizeText(settings.maxBytes)),
                    QString::number(forecast.files));
}

void RunController::setRunning(bool running) {
    m_state = running ? State::Running : State::Idle;
    m_widgets.startButton->setText(running ? QStringLiteral("Cancel") : QStringLiteral("Start"));
    if (running) {
        m_stopRequested = false;
    }
}
