#include "ui/MainFormU.h"

#include <QListWidget>

#include "run/ReplaceRun.h"
#include "text/PlainText.h"
#include "text/TextOps.h"
#include "ui/Dialogs.h"
#include "ui/ListBoxLines.h"
#include "ui/WindowRunHost.h"

namespace {

// A path joins the set when it names a plain-text file that is not a word list file. The plain-text
// test comes first, so every candidate is opened, word list files included.
bool acceptable(const std::string& path) {
    return morvella::isPlainTextFile(path) && morvella::asciiLower(morvella::fileExtension(path)) != ".words";
}

// Replaces the set: full paths in the hidden list, names in the visible one, line for line.
void replaceFileSet(QListWidget* paths, QListWidget* names, const std::vector<std::string>& candidates) {
    paths->clear();
    names->clear();
    for (const std::string& path : candidates) {
        if (!acceptable(path))
            continue;
        appendLine(paths, path);
        appendLine(names, morvella::fileNamePart(path));
    }
}

} // namespace

void TMainForm::actLoadFilesExecute(QObject* /*Sender*/) {
    const std::optional<std::vector<std::string>> chosen = executeFileDialog(dlgOpenFiles);
    if (!chosen)
        return;
    replaceFileSet(lstFiles, lstShortFilenames, *chosen);
}

void TMainForm::FormDropFiles(QObject* /*Sender*/, const std::vector<std::string>& FileNames) {
    replaceFileSet(lstFiles, lstShortFilenames, FileNames);
}

void TMainForm::lstShortFilenamesClick(QObject* /*Sender*/) {}

void TMainForm::actStartReplaceProcessExecute(QObject* /*Sender*/) {
    if (lstFiles->count() == 0) {
        showMessage(this, QStringLiteral("No plain text files loaded"));
        return;
    }
    if (lstWords->count() == 0) {
        showMessage(this,
                    QStringLiteral("No words for replacement.Add some words to replace then, try again."));
        return;
    }
    if (!confirm(this, QStringLiteral("Warning"),
                 QStringLiteral("It is recommended to backup your files before you proceed. Are you sure you "
                                "want to continue?"),
                 DialogType::Warning))
        return;
    // During a run the button reads "Cancel": a press then only asks the running handler to stop.
    if (btnStartReplacment->text() != QLatin1String("Start")) {
        StopRequested = true;
        return;
    }
    WindowRunHost host(*this);
    morvella::runReplacement(host);
}
