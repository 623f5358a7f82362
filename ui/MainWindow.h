#pragma once

#include <QIcon>
#include <QMainWindow>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/Dialogs.h"
#include "ui/WindowSettings.h"

namespace Ui {
class MainWindow;
}
namespace morvella {
class WordList;
}

class FileListPanel;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class RunController;
class WordListPanel;

// The main window: the word list panel, the file list panel and the run controller over the one
// stored layout, the actions that reach them, start-up and the offer to save on close.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // executablePath: where the default word list is looked for; the running program's own path
    // unless given (tests give one in a temporary folder).
    explicit MainWindow(std::optional<std::string> executablePath = std::nullopt, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Replaces the file dialogs (tests answer them without a native dialog).
    void setFileDialogs(std::unique_ptr<FileDialogs> dialogs);

    // Gathers files as a drop of these paths (bytes) does.
    void gatherFiles(const std::vector<std::string>& paths);

    // Read-only views of the window's state.
    const morvella::WordList& wordList() const;
    bool isWordListModified() const;
    const std::string& defaultListFile() const;
    bool isStopRequested() const;

    // The about text: eight lines joined by CR LF, no final break.
    static QString aboutText();
    // The icon list: pictures 0 to pictureCount - 1, 16 x 16 with 32 x 32 versions.
    static constexpr int pictureCount = 11;
    static QIcon picture(int index);

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void showAbout();
    void showPreview();

private:
    void setUpActions();
    void setUpLayout();
    void connectActions();
    // The entries after Exit in the File menu, which the stored layout does not hold.
    void addFileMenuEntries();

    std::unique_ptr<Ui::MainWindow> m_ui;
    std::unique_ptr<FileDialogs> m_fileDialogs;
    WordListPanel* m_wordListPanel = nullptr;
    FileListPanel* m_fileListPanel = nullptr;
    RunController* m_runController = nullptr;
    WindowSettings m_settings;
};
