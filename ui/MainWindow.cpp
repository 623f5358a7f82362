#include "ui/MainWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProxyStyle>
#include <QToolButton>
#include <QUrl>

#include <exception>
#include <iterator>

#include "ui/FileListPanel.h"
#include "ui/MorvellaApplication.h"
#include "ui/PreviewDialog.h"
#include "ui/RunController.h"
#include "ui/WordListPanel.h"
#include "ui_MainWindow.h"
#include "wordlist/WordList.h"

static void initResources() {
    Q_INIT_RESOURCE(morvella);
}

namespace {

// The icon list, in icon index order.
const char* const kPictureFiles[MainWindow::pictureCount] = {
    "00-new",   "01-open-list",  "02-save", "03-save-as", "04-add",  "05-remove",
    "06-spare", "07-open-files", "08-exit", "09-about",   "10-start"};

// One row per action, in stored order: everything an action shows comes from here.
struct ActionRow {
    QAction* Ui::MainWindow::*action;
    const char* category;
    const char* text;
    const char* hint; // the tool tip
    int picture;
    const char* shortcut; // the stored layout gives none
    bool visible = true;  // an action that is not visible is not enabled either
};

const ActionRow kActions[] = {
    {&Ui::MainWindow::openFilesAction, "File", "Load Plain Text Files",
     "Laods plain text files such as  (txt,cs,html,pas,xml etc.)", 7, ""},
    {&Ui::MainWindow::startAction, "File", "Start", "Starts the replacement process", 10, ""},
    {&Ui::MainWindow::exitAction, "File", "Exit", "Close Application", 8, ""},
    {&Ui::MainWindow::aboutAction, "File", "About", "About Application", 9, ""},
    {&Ui::MainWindow::newWordListAction, "Word List", "New", "New Word List", 0, "", false},
    {&Ui::MainWindow::saveWordListAction, "Word List", "Save List",
     "Saves the word list to default list (AppName.words)", 2, ""},
    {&Ui::MainWindow::saveWordListAsAction, "Word List", "Save As...",
     "Saves the word list to a specified file", 3, ""},
    {&Ui::MainWindow::addWordPairAction, "Word List", "Add", "Add New Word", 4, ""},
    {&Ui::MainWindow::loadWordListAction, "Word List", "Load List", "Loads a word list from specified file",
     1, ""},
    {&Ui::MainWindow::clearWordListAction, "Word List", "Clear List", "Clears the word replacment list", 5,
     ""},
    {&Ui::MainWindow::removeWordPairAction, "Word List", "Remove", "Removes selected word from list", 5, ""},
};

// Group boxes place their children in a contents area below the caption, as the stored layout does.
const QMargins kGroupBoxFrame(2, 16, 2, 2);

// Tool bar buttons as tight as their picture and caption allow, and an 8 pixel separator: the
// stored tool bars are only as wide as their group box.
class ToolBarStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        switch (metric) {
        case PM_ToolBarItemMargin:
        case PM_ToolBarItemSpacing:
        case PM_ToolBarFrameWidth:
            return 0;
        case PM_ToolBarSeparatorExtent:
            return 8;
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget) const override {
        QSize size = QProxyStyle::sizeFromContents(type, option, contents, widget);
        // The tool button pads its caption with two blanks; the picture beside it is space enough.
        if (type == CT_ToolButton && widget != nullptr) {
            size.rwidth() -= 2 * widget->fontMetrics().horizontalAdvance(QLatin1Char(' '));
        }
        return size;
    }
};

int toolBarContentWidth(QToolBar* bar) {
    int width = 0;
    for (QAction* action : bar->actions()) {
        width += bar->widgetForAction(action)->sizeHint().width();
    }
    return width;
}

// Smaller captions when the user interface font is too wide for every button to fit.
void fitToolBar(QToolBar* bar, QStyle* style) {
    bar->setStyle(style);
    for (QAction* action : bar->actions()) {
        bar->widgetForAction(action)->setStyle(style);
    }
    QFont font = bar->font();
    while (toolBarContentWidth(bar) > bar->width() && font.pointSizeF() > 6.0) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
        bar->setFont(font);
    }
}

// Tool bar buttons are named after their action: loadWordListAction is on loadWordListButton.
void nameToolButtons(QToolBar* bar, const QString& separatorName) {
    for (QAction* action : bar->actions()) {
        QWidget* button = bar->widgetForAction(action);
        if (action->isSeparator()) {
            button->setObjectName(separatorName);
            continue;
        }
        QString name = action->objectName();
        name.replace(QLatin1String("Action"), QLatin1String("Button"));
        button->setObjectName(name);
    }
}

std::string executablePathBytes(const std::optional<std::string>& given) {
    if (given) {
        return *given;
    }
    return QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
}

// A button bound to an action shows the action's caption and picture and triggers it. Its own
// caption may be changed afterwards (the Start button reads "Cancel" during a run).
void bindButton(QPushButton* button, QAction* action) {
    button->setText(action->text());
    button->setIcon(action->icon());
    QObject::connect(button, &QPushButton::clicked, action, [action] { action->trigger(); });
}

// Every handler is entered through MorvellaApplication::guarded, which shows its error.
template <typename Receiver>
void connectGuarded(QAction* action, Receiver* receiver, void (Receiver::*slot)()) {
    QObject::connect(action, &QAction::triggered, receiver,
                     [receiver, slot] { MorvellaApplication::guarded([&] { (receiver->*slot)(); }); });
}

std::vector<std::string> droppedFiles(const QMimeData* data) {
    std::vector<std::string> paths;
    if (data == nullptr) {
        return paths;
    }
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) {
            paths.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
        }
    }
    return paths;
}

} // namespace

MainWindow::MainWindow(std::optional<std::string> executablePath, QWidget* parent)
    : QMainWindow(parent), m_ui(std::make_unique<Ui::MainWindow>()),
      m_fileDialogs(std::make_unique<QtFileDialogs>()) {
    initResources();
    m_ui->setupUi(this);
    setUpActions();
    setUpLayout();

    m_wordListPanel = new WordListPanel({.findWordEdit = m_ui->findWordEdit,
                                         .replacementEdit = m_ui->replacementEdit,
                                         .wordList = m_ui->wordList,
                                         .quickSearchEdit = m_ui->quickSearchEdit,
                                         .removeWordPairAction = m_ui->removeWordPairAction},
                                        this);
    m_fileListPanel = new FileListPanel(m_ui->fileNameList, this);
    m_runController = new RunController({.window = this,
                                         .startButton = m_ui->startButton,
                                         .currentFileBar = m_ui->currentFileProgressBar,
                                         .totalBar = m_ui->totalProgressBar,
                                         .currentFileLabel = m_ui->currentFileLabel,
                                         .totalLabel = m_ui->totalProgressLabel},
                                        *m_fileListPanel, *m_wordListPanel, this);
    m_wordListPanel->setFileDialogs(m_fileDialogs.get());
    m_fileListPanel->setFileDialogs(m_fileDialogs.get());
    addFileMenuEntries();
    connectActions();
    // A line edit takes a drop of text, and a file manager's drop of files holds the paths as text
    // too: those drops go past the line edits to the window, which gathers the files.
    for (QLineEdit* edit : findChildren<QLineEdit*>()) {
        edit->installEventFilter(this);
    }

    setWindowTitle(applicationTitle());
    // An error at start-up ends the start-up only: the window is still created and shown.
    try {
        m_wordListPanel->loadDefaultWordList(
            morvella::defaultListFileFor(executablePathBytes(executablePath)));
    } catch (const std::exception& error) {
        MorvellaApplication::showErrorBox(QString::fromUtf8(error.what()));
    }
}

MainWindow::~MainWindow() = default;

QIcon MainWindow::picture(int index) {
    QIcon icon;
    if (index < 0 || index >= pictureCount) {
        return icon;
    }
    const QLatin1String name(kPictureFiles[index]);
    icon.addFile(QStringLiteral(":/images/%1.png").arg(name), QSize(16, 16));
    icon.addFile(QStringLiteral(":/images/%1@2x.png").arg(name), QSize(32, 32));
    return icon;
}

void MainWindow::setUpActions() {
    for (const ActionRow& row : kActions) {
        QAction* action = (*m_ui).*row.action;
        action->setText(QString::fromUtf8(row.text));
        // Tool bar buttons show the caption in full, "..." included.
        action->setIconText(action->text());
        action->setToolTip(QString::fromUtf8(row.hint));
        action->setIcon(picture(row.picture));
        action->setShortcut(QKeySequence(QString::fromLatin1(row.shortcut)));
        action->setProperty("category", QString::fromUtf8(row.category));
        action->setVisible(row.visible);
        // The window holds every action, in stored order.
        addAction(action);
    }

    bindButton(m_ui->addButton, m_ui->addWordPairAction);
    bindButton(m_ui->aboutButton, m_ui->aboutAction);
    bindButton(m_ui->startButton, m_ui->startAction);
    bindButton(m_ui->exitButton, m_ui->exitAction);

    nameToolButtons(m_ui->wordListToolBar, QStringLiteral("wordListToolBarSeparator"));
    nameToolButtons(m_ui->fileListToolBar, QString());
}

void MainWindow::addFileMenuEntries() {
    m_ui->fileMenu->addSeparator();
    QAction* keepLineBreaks = m_ui->fileMenu->addAction(QStringLiteral("Keep Line Breaks"));
    keepLineBreaks->setObjectName(QStringLiteral("keepLineBreaksAction"));
    keepLineBreaks->setCheckable(true);
    keepLineBreaks->setChecked(m_settings.keepLineBreaks());
    m_runController->setKeepLineBreaks(keepLineBreaks->isChecked());
    connect(keepLineBreaks, &QAction::toggled, this, [this](bool keep) {
        m_runController->setKeepLineBreaks(keep);
        m_settings.setKeepLineBreaks(keep);
    });
    m_ui->fileMenu->addSeparator();
    QAction* preview = m_ui->fileMenu->addAction(QStringLiteral("Preview"));
    preview->setObjectName(QStringLiteral("previewAction"));
    connectGuarded(preview, this, &MainWindow::showPreview);
}

void MainWindow::setUpLayout() {
    m_ui->wordListGroup->setContentsMargins(kGroupBoxFrame);
    m_ui->fileListGroup->setContentsMargins(kGroupBoxFrame);

    auto* toolBarStyle = new ToolBarStyle;
    toolBarStyle->setParent(this);
    fitToolBar(m_ui->wordListToolBar, toolBarStyle);
    fitToolBar(m_ui->fileListToolBar, toolBarStyle);

    // Labels size to their caption, as auto-size labels do. The run writes a path and a count into
    // the two progress labels, so those reach across to the end of the bars; fixed at that size, a
    // new text there asks the window for no layout pass.
    for (QLabel* label : {m_ui->findWordLabel, m_ui->replacementLabel, m_ui->fileListLabel}) {
        label->resize(label->size().expandedTo(label->sizeHint()));
    }
    for (QLabel* label : {m_ui->currentFileLabel, m_ui->totalProgressLabel}) {
        label->setFixedSize(m_ui->currentFileProgressBar->width(),
                            label->size().expandedTo(label->sizeHint()).height());
    }

    QFont searchFont(QStringLiteral("Tahoma"));
    searchFont.setPixelSize(11);
    searchFont.setFixedPitch(false);
    m_ui->quickSearchEdit->setFont(searchFont);
    QPalette searchPalette = m_ui->quickSearchEdit->palette();
    searchPalette.setColor(QPalette::Text, QColor(0x80, 0x80, 0x80));
    m_ui->quickSearchEdit->setPalette(searchPalette);

    centralWidget()->setFixedSize(672, 458);
    setFixedSize(672, 458 + menuBar()->sizeHint().height());
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    move(264, 166);
}

void MainWindow::connectActions() {
    connectGuarded(m_ui->openFilesAction, m_fileListPanel, &FileListPanel::openFiles);
    connectGuarded(m_ui->startAction, m_runController, &RunController::startOrCancelRun);
    connectGuarded(m_ui->aboutAction, this, &MainWindow::showAbout);
    connect(m_ui->exitAction, &QAction::triggered, this, [this] { close(); });
    connectGuarded(m_ui->addWordPairAction, m_wordListPanel, &WordListPanel::addWordPair);
    connectGuarded(m_ui->removeWordPairAction, m_wordListPanel, &WordListPanel::removeWordPair);
    connectGuarded(m_ui->clearWordListAction, m_wordListPanel, &WordListPanel::clearWordList);
    connectGuarded(m_ui->loadWordListAction, m_wordListPanel, &WordListPanel::loadWordList);
    connectGuarded(m_ui->saveWordListAction, m_wordListPanel, &WordListPanel::saveWordList);
    connectGuarded(m_ui->saveWordListAsAction, m_wordListPanel, &WordListPanel::saveWordListAs);
}

void MainWindow::setFileDialogs(std::unique_ptr<FileDialogs> dialogs) {
    m_fileDialogs = std::move(dialogs);
    m_wordListPanel->setFileDialogs(m_fileDialogs.get());
    m_fileListPanel->setFileDialogs(m_fileDialogs.get());
}

void MainWindow::gatherFiles(const std::vector<std::string>& paths) {
    MorvellaApplication::guarded([&] { m_fileListPanel->gatherFiles(paths); });
}

const morvella::WordList& MainWindow::wordList() const {
    return m_wordListPanel->wordList();
}

bool MainWindow::isWordListModified() const {
    return m_wordListPanel->isModified();
}

const std::string& MainWindow::defaultListFile() const {
    return m_wordListPanel->defaultListFile();
}

bool MainWindow::isStopRequested() const {
    return m_runController->isStopRequested();
}

QString MainWindow::aboutText() {
    const QString rule(48, QLatin1Char('='));
    return QStringList{
        QStringLiteral("Morvella 0.1"),
        rule,
        QStringLiteral(" This is a program to replace words in all text files "),
        QStringLiteral("if match found in word list."),
        QStringLiteral("Text files may be of any extension (*.txt;*.cs;*.pas... and all other"),
        QStringLiteral("readable plain text files)"),
        rule,
        QStringLiteral("Version ") + QCoreApplication::applicationVersion()}
        .join(QLatin1String("\r\n"));
}

void MainWindow::showAbout() {
    showMessage(this, aboutText());
}

// The run Start would make, without writing: over the same files, words and options.
void MainWindow::showPreview() {
    std::vector<std::string> files;
    for (int i = 0; i < m_fileListPanel->fileCount(); ++i) {
        files.push_back(m_fileListPanel->filePath(i));
    }
    auto* dialog = new PreviewDialog(std::move(files), wordList(), m_runController->options(), this);
    // Once the dialog has gone, Start runs as the window's own does.
    connect(dialog, &PreviewDialog::startRequested, m_ui->startAction, &QAction::trigger,
            Qt::QueuedConnection);
    dialog->open();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // A failed save keeps the window open, after the error box.
    if (MorvellaApplication::guarded([this] { m_wordListPanel->askToSaveChanges(); })) {
        event->accept();
    } else {
        event->ignore();
    }
}

// Drops anywhere on the window gather files: no child widget takes a drop of files for itself.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        if (!droppedFiles(static_cast<QDropEvent*>(event)->mimeData()).empty()) {
            // Ignored and not handled here, the event goes on to the line edit's parents.
            event->ignore();
            return true;
        }
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!droppedFiles(event->mimeData()).empty()) {
        event->acceptProposedAction();
    }
}

void MainWindow::dropEvent(QDropEvent* event) {
    const std::vector<std::string> paths = droppedFiles(event->mimeData());
    if (paths.empty()) {
        return;
    }
    event->acceptProposedAction();
    gatherFiles(paths);
}
