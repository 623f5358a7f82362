/*
 * Answers modal message boxes from a queue, hands out canned file-dialog results, and keeps a
 * fixture folder with file helpers and a wrapper that looks up the main window's named widgets. It
 * also has an entry point that can rerun the test binary as a child process for one named
 * scenario. The fixture's createWindow builds the window under a ModalAnswerer to catch startup
 * dialogs, then installs the canned file dialogs before showing it. The application object made in
 * runUiTests has to exist before any of these widgets is built.
 */
#include "UiTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcessEnvironment>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolBar>

#include <filesystem>
#include <system_error>

#include "ui/FileListPanel.h"
#include "ui/MorvellaApplication.h"
#include "ui/WordListBox.h"

// Polls every 5 ms; the timer also fires inside nested event loops, so boxes shown with exec are
// answered too.
ModalAnswerer::ModalAnswerer() {
    m_timer.setInterval(5);
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::poll);
    m_timer.start();
}

ModalAnswerer::~ModalAnswerer() = default;

// Queues a reply for the next message box; replies are used in order, one per box.
ModalAnswerer& ModalAnswerer::answer(QMessageBox::StandardButton button) {
    m_answers.push_back({button, {}});
    return *this;
}

// The reply waits until ready returns true or until 5 seconds have passed on that box, whichever
// comes first.
ModalAnswerer& ModalAnswerer::answerWhen(QMessageBox::StandardButton button, std::function<bool()> ready) {
    m_answers.push_back({button, std::move(ready)});
    return *this;
}

ModalAnswerer& ModalAnswerer::pressEscape() {
    m_answers.push_back({Escape, {}});
    return *this;
}

ModalAnswerer& ModalAnswerer::closeWindow() {
    m_answers.push_back({CloseBox, {}});
    return *this;
}

// Counts boxes seen with nothing queued for them, plus every modal that was not a message box.
int ModalAnswerer::unexpected() const {
    int count = 0;
    for (const SeenDialog& dialog : m_seen) {
        count += dialog.expected ? 0 : 1;
    }
    return count;
}

void ModalAnswerer::poll() {
    QWidget* modal = QApplication::activeModalWidget();
    // m_last keeps a box from being answered again while it is still closing after its reply.
    if (modal == nullptr || modal == m_last || !modal->isVisible()) {
        return;
    }
    if (!m_answers.empty() && m_answers.front().ready) {
        // The 5-second wait restarts only when a different modal comes up, not on each poll.
        if (m_waitingFor != modal) {
            m_waitingFor = modal;
            m_waited.start();
        }
        if (!m_answers.front().ready() && m_waited.elapsed() < 5000) {
            return;
        }
    }
    m_last = modal;
    SeenDialog seen;
    seen.caption = modal->windowTitle();
    // Expected means a reply was queued when the box came up; modals that are not message boxes
    // are marked unexpected below regardless.
    seen.expected = !m_answers.empty();
    auto* box = qobject_cast<QMessageBox*>(modal);
    // Other modal windows are never answered from the queue: they are rejected or closed, and the
    // queue is left as it is.
    if (box == nullptr) {
        seen.isMessageBox = false;
        seen.expected = false;
        m_seen << seen;
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        } else {
            modal->close();
        }
        return;
    }
    seen.text = box->text();
    seen.detailedText = box->detailedText();
    seen.icon = box->icon();
    seen.buttons = box->standardButtons();
    seen.defaultButton = box->standardButton(box->defaultButton());
    seen.escapeButton = box->standardButton(box->escapeButton());
    m_seen << seen;

    int choice = QMessageBox::NoButton;
    if (!m_answers.empty()) {
        choice = m_answers.front().reply;
        m_answers.pop_front();
        // Escape and CloseBox act on the box without clicking any button.
        if (choice == Escape) {
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        if (choice == CloseBox) {
            box->close();
            return;
        }
    } else if (box->button(QMessageBox::Ok) != nullptr) {
        choice = QMessageBox::Ok;
    } else if (box->button(QMessageBox::No) != nullptr) {
        choice = QMessageBox::No;
    }
    // A queued button that the box lacks also ends in reject.
    if (QAbstractButton* button = box->button(static_cast<QMessageBox::StandardButton>(choice))) {
        button->click();
    } else {
        box->reject();
    }
}

void CannedFileDialogs::answer(std::optional<std::vector<std::string>> chosen) {
    m_answers.push_back(std::move(chosen));
}

std::optional<std::vector<std::string>> CannedFileDialogs::execute(QWidget* /*parent*/,
                                                                   const FileDialogSettings& settings) {
    // Every request is recorded, answered or not, so tests can check the settings asked for.
    asked << settings;
    if (m_answers.empty()) {
        // A request with nothing queued counts as unexpected and gets no selection.
        ++unexpected;
        return std::nullopt;
    }
    // Built in place: GCC's -O2 flow analysis takes a moved-from optional<vector> for uninitialised.
    std::optional<std::vector<std::string>> chosen;
    chosen.swap(m_answers.front());
    m_answers.pop_front();
    return chosen;
}

WindowFixture::WindowFixture() {
    // Without a list beside the executable the window keeps its list in the configuration folder:
    // one of the test's own, never the user's.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(path(QStringLiteral("config"))));
}

WindowFixture::~WindowFixture() {
    std::error_code error;
    // The error_code overload leaves a failed removal unreported instead of throwing from the
    // destructor.
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(m_dir.path()).toStdString()), error);
}

QString WindowFixture::path(const QString& name) const {
    return m_dir.filePath(name);
}

// The path in local 8-bit encoding, the form gatherFiles takes.
std::string WindowFixture::bytesPath(const QString& name) const {
    return QFile::encodeName(path(name)).toStdString();
}

void WindowFixture::writeFile(const QString& name, const QByteArray& bytes) const {
    QFile file(path(name));
    // WriteOnly truncates an existing file; a failed open or a short write aborts the whole run.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        qFatal("cannot write the test file %s", qPrintable(path(name)));
    }
}

std::optional<QByteArray> WindowFixture::readFile(const QString& name) const {
    QFile file(path(name));
    // A missing or unreadable file gives nullopt, not empty bytes.
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll();
}

// Each widget is looked up once by object name; the file list panel alone is found by type.
TestWindow::TestWindow(std::unique_ptr<MainWindow> created)
    : window(std::move(created)), wordListBox(findByName<WordListBox>(window.get(), "wordList")),
      findWordEdit(findByName<QLineEdit>(window.get(), "findWordEdit")),
      replacementEdit(findByName<QLineEdit>(window.get(), "replacementEdit")),
      quickSearchEdit(findByName<QLineEdit>(window.get(), "quickSearchEdit")),
      addButton(findByName<QPushButton>(window.get(), "addButton")),
      aboutButton(findByName<QPushButton>(window.get(), "aboutButton")),
      startButton(findByName<QPushButton>(window.get(), "startButton")),
      fileNameList(findByName<QListWidget>(window.get(), "fileNameList")),
      fileListPanel(window->findChild<FileListPanel*>()),
      fileListGroup(findByName<QGroupBox>(window.get(), "fileListGroup")),
      currentFileLabel(findByName<QLabel>(window.get(), "currentFileLabel")),
      totalProgressLabel(findByName<QLabel>(window.get(), "totalProgressLabel")),
      currentFileProgressBar(findByName<QProgressBar>(window.get(), "currentFileProgressBar")),
      totalProgressBar(findByName<QProgressBar>(window.get(), "totalProgressBar")),
      wordListToolBar(findByName<QToolBar>(window.get(), "wordListToolBar")),
      fileListToolBar(findByName<QToolBar>(window.get(), "fileListToolBar")),
      menuBar(findByName<QMenuBar>(window.get(), "menuBar")),
      wordListContextMenu(findByName<QMenu>(window.get(), "wordListContextMenu")),
      openFilesAction(findByName<QAction>(window.get(), "openFilesAction")),
      startAction(findByName<QAction>(window.get(), "startAction")),
      exitAction(findByName<QAction>(window.get(), "exitAction")),
      aboutAction(findByName<QAction>(window.get(), "aboutAction")),
      newWordListAction(findByName<QAction>(window.get(), "newWordListAction")),
      saveWordListAction(findByName<QAction>(window.get(), "saveWordListAction")),
      saveWordListAsAction(findByName<QAction>(window.get(), "saveWordListAsAction")),
      addWordPairAction(findByName<QAction>(window.get(), "addWordPairAction")),
      loadWordListAction(findByName<QAction>(window.get(), "loadWordListAction")),
      clearWordListAction(findByName<QAction>(window.get(), "clearWordListAction")),
      removeWordPairAction(findByName<QAction>(window.get(), "removeWordPairAction")) {}

TestWindow WindowFixture::createWindow() {
    std::unique_ptr<MainWindow> form;
    {
        // With nothing queued, any box shown while the window is built is answered with Ok or No
        // and recorded as unexpected; the list is kept in startupDialogs before the answerer goes
        // out of scope.
        ModalAnswerer answers;
        form = std::make_unique<MainWindow>(executablePath());
        startupDialogs = answers.seen();
    }
    auto dialogs = std::make_unique<CannedFileDialogs>();
    // The window owns the canned dialogs; fileDialogs is a plain pointer that stays valid only
    // while that window lives.
    fileDialogs = dialogs.get();
    form->setFileDialogs(std::move(dialogs));
    form->show();
    return TestWindow(std::move(form));
}

static QMap<QString, ChildScenario>& childScenarios() {
    // A function-local static is built on first use, so scenarios registered from other files'
    // static initialisers find it ready.
    static QMap<QString, ChildScenario> scenarios;
    return scenarios;
}

bool registerChildScenario(const QString& name, ChildScenario scenario) {
    // A name registered twice keeps the later scenario; the call always returns true.
    childScenarios().insert(name, std::move(scenario));
    return true;
}

ChildResult runChild(const QString& scenario, const QStringList& arguments) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child uses the offscreen platform; its stderr goes straight to this process's stderr,
    // and only stdout is captured.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                QStringList{QStringLiteral("--child"), scenario} + arguments);
    ChildResult result;
    // A child still running after 60 seconds is killed; exitCode and exitStatus are read either
    // way.
    result.finished = child.waitForFinished(60000);
    if (!result.finished) {
        child.kill();
    }
    result.exitCode = child.exitCode();
    result.exitStatus = child.exitStatus();
    result.output = child.readAllStandardOutput();
    return result;
}

int runUiTests(int argc, char** argv, const std::function<int(int, char**)>& runTests) {
    MorvellaApplication app(argc, argv);
    // Tests close windows without ending the test run.
    app.setQuitOnLastWindowClosed(false);
    const QStringList arguments = app.arguments();
    // The arguments are the program, --child, the scenario name, then the scenario's own
    // arguments.
    if (arguments.size() >= 3 && arguments.at(1) == QLatin1String("--child")) {
        const auto scenario = childScenarios().constFind(arguments.at(2));
        if (scenario == childScenarios().constEnd()) {
            qWarning("no child scenario %s", qPrintable(arguments.at(2)));
            // 125 marks an unknown scenario name.
            return 125;
        }
        return (*scenario)(arguments.mid(3));
    }
    return runTests(argc, argv);
}
