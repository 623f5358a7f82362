/*
 * Handles Undo Last Run. It refuses while a run is going, finds the latest run the journal can
 * undo, and asks the user, naming that run's start time and file count. It then undoes the run and
 * reports how many files were put back and how many were left. Each file left as it is adds a line
 * with its reason to the message's details.
 */
#include "ui/UndoController.h"

#include <QApplication>
#include <QDateTime>
#include <QMessageBox>

#include <chrono>
#include <optional>

#include "run/JournalStore.h"
#include "run/UndoRun.h"
#include "ui/Dialogs.h"
#include "ui/RunController.h"

namespace {

const QString caption = QStringLiteral("Undo Last Run");

QString runTime(std::chrono::system_clock::time_point started) {
    const auto msecs = std::chrono::duration_cast<std::chrono::milliseconds>(started.time_since_epoch());
    // QDateTime built from an epoch count is in local time; the format drops the milliseconds.
    return QDateTime::fromMSecsSinceEpoch(msecs.count()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString leftReason(const morvella::UndoneFile& file) {
    switch (file.verdict) {
    case morvella::UndoneFile::Verdict::ChangedSince:
        return QStringLiteral("changed since the run; left as it is");
    case morvella::UndoneFile::Verdict::NotKept:
        return QStringLiteral("its former bytes did not fit the journal; left as it is");
    case morvella::UndoneFile::Verdict::Failed:
        return QString::fromUtf8(file.reason) + QStringLiteral("; left as it is");
    case morvella::UndoneFile::Verdict::PutBack:
        break;
    }
    // PutBack has no reason, so it gives an empty string.
    return QString();
}

} // namespace

UndoController::UndoController(QWidget* window, const RunController& runs, QObject* parent)
    : QObject(parent), m_window(window), m_runs(runs) {}

void UndoController::undoLastRun() {
    // The menu answers during a run too: the run's files are not the journal's yet.
    if (m_runs.state() == RunController::State::Running) {
        messageBox(m_window, caption, QStringLiteral("A run is under way. Undo it once it has ended."));
        return;
    }
    // The settings are read on each call and passed to both the lookup and the undo, so both work
    // on the same journal.
    const morvella::JournalSettings settings = morvella::loadJournalSettings();
    const std::optional<morvella::JournalRun> run = morvella::latestUndoableRun(settings);
    if (!run) {
        messageBox(m_window, caption, QStringLiteral("There is no run to undo."));
        return;
    }
    const QString files =
        run->files == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(run->files);
    const QString question =
        QStringLiteral("Undo the run of %1 (%2)?\n\nEach file is put back as it was before "
                       "the run, unless it has changed since.")
            .arg(runTime(run->started), files);
    if (!confirm(m_window, caption, question, DialogType::Confirmation)) {
        return;
    }
    QString left;
    // The wait cursor is restored on both the normal path and the exception path below.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    morvella::UndoSummary summary;
    try {
        // The callback runs once per file; only files left alone add a line, with the path and
        // then the reason.
        summary = morvella::undoRun(settings, run->id, [&](const morvella::UndoneFile& file) {
            if (file.verdict != morvella::UndoneFile::Verdict::PutBack) {
                left += QString::fromUtf8(file.path) + QStringLiteral(": ") + leftReason(file) +
                        QLatin1Char('\n');
            }
        });
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw; // the error box says what stopped it
    }
    QApplication::restoreOverrideCursor();
    // Every file that was not put back counts as left, whatever its verdict.
    const std::size_t leftCount = summary.changedSince + summary.notKept + summary.failed;
    QString text =
        QStringLiteral("Files put back: %1\nLeft as they are: %2").arg(summary.putBack).arg(leftCount);
    if (!summary.complete) {
        text += QStringLiteral("\n\nSome files could not be put back; Undo Last Run tries them again.");
    }
    // The per-file lines go into the box's details; left is empty when every file was put back.
    messageBox(m_window, caption, text, left);
}
