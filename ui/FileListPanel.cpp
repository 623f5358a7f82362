#include "ui/FileListPanel.h"

#include <QListWidget>

#include <optional>

#include "files/PlainTextFile.h"
#include "text/TextOps.h"
#include "ui/ListBoxLines.h"

namespace {

const FileDialogSettings kOpenFilesDialog{
    .filter = QStringLiteral("Any File |*.*"),
    .allowMultiSelect = true,
};

// A path joins the set when it names a plain-text file that is not a word list file. The plain-text
// test comes first, so every candidate is opened, word list files included.
bool acceptable(const std::string& path) {
    return morvella::isPlainTextFile(path) && morvella::asciiLower(morvella::fileExtension(path)) != ".words";
}

} // namespace

FileListPanel::FileListPanel(QListWidget* pathList, QListWidget* nameList, QWidget* window)
    : QObject(window), m_pathList(pathList), m_nameList(nameList), m_window(window) {}

void FileListPanel::setFileDialogs(FileDialogs* dialogs) {
    m_fileDialogs = dialogs;
}

void FileListPanel::gatherFiles(const std::vector<std::string>& paths) {
    m_pathList->clear();
    m_nameList->clear();
    for (const std::string& path : paths) {
        if (!acceptable(path)) {
            continue;
        }
        appendLine(m_pathList, path);
        appendLine(m_nameList, morvella::fileNamePart(path));
    }
}

int FileListPanel::fileCount() const {
    return m_pathList->count();
}

std::string FileListPanel::filePath(int index) const {
    return lineAt(m_pathList, index);
}

void FileListPanel::openFiles() {
    const std::optional<std::vector<std::string>> chosen = m_fileDialogs->execute(m_window, kOpenFilesDialog);
    if (!chosen) {
        return;
    }
    gatherFiles(*chosen);
}
