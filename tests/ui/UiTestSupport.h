#pragma once

#include <QAction>
#include <QByteArray>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QToolBar>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/Dialogs.h"
#include "ui/MainWindow.h"
#include "ui/WordListBox.h"
#include "wordlist/WordList.h"

// A modal dialog as a test saw it.
struct SeenDialog {
    QString caption;
    QString text;
    QString detailedText; // behind "Show Details..."
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QMessageBox::StandardButton escapeButton = QMessageBox::NoButton;
    bool expected = true;     // an answer was queued for it
    bool isMessageBox = true; // false for any other modal dialog
};

// Answers the modal dialogs that open while it lives, in order, with the queued buttons. It looks
// for them from a timer through QApplication::activeModalWidget(), so it answers boxes opened from
// anywhere: a handler, a nested pump, the window's constructor.
// A dialog that opens when no answer is left is recorded as unexpected and dismissed safely: OK if
// it has one (never the error box's Cancel), else No, else closed.
class FileListPanel;
class ModalAnswerer : public QObject {
public:
    ModalAnswerer();
    ~ModalAnswerer() override;

    ModalAnswerer& answer(QMessageBox::StandardButton button);
    // Answers the next dialog with button once ready() holds, asked again while the dialog waits
    // (what the window shows behind it, say), or after five seconds when it never does.
    ModalAnswerer& answerWhen(QMessageBox::StandardButton button, std::function<bool()> ready);
    // Answers the next dialog with the Escape key, or with its title bar's close box.
    ModalAnswerer& pressEscape();
    ModalAnswerer& closeWindow();
    const QList<SeenDialog>& seen() const { return m_seen; }
    // Queued answers that no dialog has used yet.
    int pending() const { return static_cast<int>(m_answers.size()); }
    int unexpected() const;

private:
    void poll();

    enum Reply : int { Escape = -1, CloseBox = -2 };
    struct Answer {
        int reply; // a QMessageBox::StandardButton or a Reply
        std::function<bool()> ready;
    };

    QTimer m_timer;
    std::deque<Answer> m_answers;
    QList<SeenDialog> m_seen;
    QPointer<QWidget> m_last;
    QPointer<QWidget> m_waitingFor; // the dialog whose answer waits for its condition
    QElapsedTimer m_waited;
};

// File dialogs answered from a queue. The window owns it; keep the raw pointer to queue answers.
class CannedFileDialogs : public FileDialogs {
public:
    // The next dialog returns these paths (bytes); std::nullopt answers Cancel.
    void answer(std::optional<std::vector<std::string>> chosen);
    std::optional<std::vector<std::string>> execute(QWidget* parent,
                                                    const FileDialogSettings& settings) override;

    QList<FileDialogSettings> asked; // every dialog shown, in order
    int unexpected = 0;              // dialogs shown with no answer queued (answered Cancel)

private:
    std::deque<std::optional<std::vector<std::string>>> m_answers;
};

// The real window, and its parts found by object name, as a user finds them on the screen.
// window-> reaches the window itself.
struct TestWindow {
    explicit TestWindow(std::unique_ptr<MainWindow> window);
    MainWindow* operator->() const { return window.get(); }
    MainWindow* get() const { return window.get(); }
    MainWindow& operator*() const { return *window; }

    std::unique_ptr<MainWindow> window;
    WordListBox* wordListBox;
    QLineEdit* findWordEdit;
    QLineEdit* replacementEdit;
    QLineEdit* quickSearchEdit;
    QPushButton* addButton;
    QPushButton* aboutButton;
    QPushButton* startButton;
    QListWidget* fileNameList;
    FileListPanel* fileListPanel;
    QGroupBox* fileListGroup;
    QLabel* currentFileLabel;
    QLabel* totalProgressLabel;
    QProgressBar* currentFileProgressBar;
    QProgressBar* totalProgressBar;
    QToolBar* wordListToolBar;
    QToolBar* fileListToolBar;
    QMenuBar* menuBar;
    QMenu* wordListContextMenu;
    QAction* openFilesAction;
    QAction* startAction;
    QAction* exitAction;
    QAction* aboutAction;
    QAction* newWordListAction;
    QAction* saveWordListAction;
    QAction* saveWordListAsAction;
    QAction* addWordPairAction;
    QAction* loadWordListAction;
    QAction* clearWordListAction;
    QAction* removeWordPairAction;
};

// The descendant of parent with that object name; ends the test program when there is none.
template <typename T> T* findByName(const QObject* parent, const char* name) {
    T* found = parent->findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr) {
        qFatal("no %s named %s", T::staticMetaObject.className(), name);
    }
    return found;
}

// A temporary folder that stands in for the executable's folder: the window is given the path
// <folder>/morvella, so its default word list is <folder>/morvella.words.
class WindowFixture {
public:
    WindowFixture();
    // Removes the folder by its bytes: names that are not UTF-8 defeat the toolkit's own removal.
    ~WindowFixture();
    WindowFixture(const WindowFixture&) = delete;
    WindowFixture& operator=(const WindowFixture&) = delete;

    QString path(const QString& name) const;
    std::string bytesPath(const QString& name) const;
    std::string executablePath() const { return bytesPath(QStringLiteral("morvella")); }
    // The list beside the executable (a portable copy), and the one in the configuration folder
    // that serves when there is none beside it.
    QString defaultListPath() const { return path(QStringLiteral("morvella.words")); }
    QString configListPath() const { return path(QStringLiteral("config/morvella/morvella.words")); }
    void writeFile(const QString& name, const QByteArray& bytes) const;
    // The file's bytes; std::nullopt when it cannot be read.
    std::optional<QByteArray> readFile(const QString& name) const;

    // Creates and shows the window. Dialogs during start-up are answered as unexpected ones (OK)
    // and kept in startupDialogs. The window gets CannedFileDialogs, reachable through fileDialogs.
    TestWindow createWindow();

    QList<SeenDialog> startupDialogs;
    CannedFileDialogs* fileDialogs = nullptr;

private:
    QTemporaryDir m_dir;
};

// Runs the body of a test in a separate process of this test program (for behaviour that ends the
// process). Register a scenario once with MORVELLA_CHILD_SCENARIO(name) { ... return code; } and start
// it with runChild; the scenario's standard output comes back in the result.
struct ChildResult {
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QByteArray output;
    bool finished = false;
};
ChildResult runChild(const QString& scenario, const QStringList& arguments = {});

using ChildScenario = std::function<int(const QStringList& arguments)>;
bool registerChildScenario(const QString& name, ChildScenario scenario);

#define MORVELLA_CHILD_SCENARIO(name)                                                                        \
    static int childScenario_##name(const QStringList& arguments);                                           \
    static const bool childScenarioRegistered_##name =                                                       \
        registerChildScenario(QStringLiteral(#name), childScenario_##name);                                  \
    static int childScenario_##name([[maybe_unused]] const QStringList& arguments)

// The test program's entry: the application object of the real program (title, version, error box),
// then either a child scenario or the Qt Test run of TestClass.
int runUiTests(int argc, char** argv, const std::function<int(int, char**)>& runTests);

#define MORVELLA_UI_TEST_MAIN(TestClass)                                                                     \
    int main(int argc, char** argv) {                                                                        \
        return runUiTests(argc, argv, [](int c, char** v) {                                                  \
            TestClass test;                                                                                  \
            return QTest::qExec(&test, c, v);                                                                \
        });                                                                                                  \
    }
