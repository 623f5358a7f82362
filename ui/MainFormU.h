#pragma once

#include <QIcon>
#include <QList>
#include <QMainWindow>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/LineList.h"
#include "ui/Dialogs.h"
#include "ui_MainForm.h"
#include "wordlist/WordList.h"

class QAction;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QListWidget;
class QMenu;

// The main window. Every control of the stored layout is a member named as in MainForm.ui
// (inherited from Ui::MainForm); the handlers below hold the program's logic.
class TMainForm : public QMainWindow, public Ui::MainForm {
    Q_OBJECT
public:
    // executablePath: where the default word list is looked for; the running program's own path
    // unless given (tests give one in a temporary folder).
    explicit TMainForm(std::optional<std::string> executablePath = std::nullopt, QWidget* parent = nullptr);
    ~TMainForm() override;

    // Program-wide state, used directly by every handler.
    morvella::WordList WordList;
    morvella::LineList PairSplitter; // only for SplitStrict at "="
    std::string DefaultListFile;     // bytes; set once by FormCreate
    bool ListModified = false;       // set by add, remove and clear; never reset
    bool StopRequested = false;      // the replacement run's stop request

    // Components without a place in the stored layout.
    QList<QAction*> AppActionList; // the eleven actions in stored order
    QList<QIcon> AppImages;        // pictures 0 to 10
    QMenu* pmRemove = nullptr;     // pop-up of lstWords; holds mitRemoveWord
    const FileDialogSettings dlgOpenFiles{QStringLiteral("Any File |*.*"), QString(), true, false};
    const FileDialogSettings dlgOpenWordList{QStringLiteral("Word List Files (*.words)|*.words"), QString(),
                                             false, false};
    const FileDialogSettings dlgSaveWordList{QStringLiteral("Word List Files (*.words)|*.words"),
                                             QStringLiteral(".words"), false, true};

    // Shows a file dialog through the seam: the chosen paths as bytes, or nothing on cancel.
    std::optional<std::vector<std::string>> executeFileDialog(const FileDialogSettings& dialog);
    // Replaces the file dialogs (tests answer them without a native dialog).
    void setFileDialogs(std::unique_ptr<FileDialogs> dialogs);

    // Start-up and shutdown (MainFormU.cpp).
    void FormCreate(QObject* Sender);
    void FormClose(QObject* Sender);
    void FormDestroy(QObject* Sender);
    void RefreshWordListBox();
    void actExitExecute(QObject* Sender);
    void actAboutExecute(QObject* Sender);

    // The word list panel (MainFormWords.cpp).
    static int FindLineContaining(const QListWidget* Lines, std::string_view Text);
    void actAddWordExecute(QObject* Sender);
    void actRemoveWordExecute(QObject* Sender);
    void actClearWordListExecute(QObject* Sender);
    void actLoadWordListExecute(QObject* Sender);
    void actSaveWordListExecute(QObject* Sender);
    void actSaveWordListAsExecute(QObject* Sender);
    void lstWordsClick(QObject* Sender);
    void lstWordsSelectionChange(QObject* Sender, bool User);
    void txtSearchChange(QObject* Sender);
    void txtSearchEnter(QObject* Sender);
    void txtSearchExit(QObject* Sender);

    // The file list panel and the replacement run (MainFormFiles.cpp).
    void actLoadFilesExecute(QObject* Sender);
    void FormDropFiles(QObject* Sender, const std::vector<std::string>& FileNames);
    void lstShortFilenamesClick(QObject* Sender);
    void actStartReplaceProcessExecute(QObject* Sender);

    // The about text: eight lines joined by CR LF, no final break.
    static QString aboutText();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setUpLayout();
    void setUpActions();
    void connectEvents();

    std::string m_executablePath;
    std::unique_ptr<FileDialogs> m_fileDialogs;
};
