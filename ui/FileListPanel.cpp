/*
 * Keeps the panel's file set as full paths in m_paths and shows their name parts in the list
 * widget, so path i always matches line i. gatherFiles rebuilds both from scratch and skips paths
 * that isAcceptedFile rejects; openFiles feeds it a dialog's choice. setFileDialogs must come
 * before openFiles, since m_fileDialogs starts null.
 */
#include "ui/FileListPanel.h"

#include <QListWidget>

#include <optional>

#include "run/AcceptedFiles.h"
#include "text/Errors.h"
#include "text/TextOps.h"
#include "ui/ListBoxLines.h"

namespace {

const FileDialogSettings kOpenFilesDialog{
    .filter = QStringLiteral("Any File |*.*"),
    .allowMultiSelect = true,
};

} // namespace

FileListPanel::FileListPanel(QListWidget* nameList, QWidget* window)
    : QObject(window), m_nameList(nameList), m_window(window) {}

void FileListPanel::setFileDialogs(FileDialogs* dialogs) {
    m_fileDialogs = dialogs;
}

void FileListPanel::gatherFiles(const std::vector<std::string>& paths) {
    // Clearing first means an empty or fully rejected list leaves the panel empty.
    m_paths.clear();
    m_nameList->clear();
    for (const std::string& path : paths) {
        if (!morvella::isAcceptedFile(path)) {
            continue;
        }
        m_paths.push_back(path);
        appendLine(m_nameList, morvella::fileNamePart(path));
    }
}

int FileListPanel::fileCount() const {
    return static_cast<int>(m_paths.size());
}

std::string FileListPanel::filePath(int index) const {
    if (index < 0 || index >= fileCount()) {
        throw morvella::Exception("Out of bounds.");
    }
    return m_paths[static_cast<std::size_t>(index)];
}

void FileListPanel::openFiles() {
    const std::optional<std::vector<std::string>> chosen = m_fileDialogs->execute(m_window, kOpenFilesDialog);
    // A cancelled dialog keeps the current set.
    if (!chosen) {
        return;
    }
    gatherFiles(*chosen);
}
