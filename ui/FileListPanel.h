#pragma once

#include <QObject>

#include <string>
#include <vector>

#include "ui/Dialogs.h"

class QListWidget;

// The file list panel: the set of text files the next run rewrites, kept as full paths (bytes) and
// shown by name in the list widget, line for line.
class FileListPanel : public QObject {
    Q_OBJECT
public:
    // window: the parent of the panel's dialog.
    FileListPanel(QListWidget* nameList, QWidget* window);

    // The file dialogs to ask; the caller keeps them alive.
    void setFileDialogs(FileDialogs* dialogs);

    // Replaces the set by the accepted ones of these paths (bytes), in their order.
    void gatherFiles(const std::vector<std::string>& paths);

    int fileCount() const;
    // The full path of file index; morvella::Exception "Out of bounds." unless 0 <= index < fileCount().
    std::string filePath(int index) const;

public slots:
    // Asks for files with the open dialog; a confirmed choice replaces the set.
    void openFiles();

private:
    QListWidget* m_nameList;
    QWidget* m_window;
    FileDialogs* m_fileDialogs = nullptr;
    std::vector<std::string> m_paths;
};
