#include "ui/MainFormU.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFocusEvent>
#include <QMenu>
#include <QLabel>
#include <QMimeData>
#include <QProxyStyle>
#include <QSignalBlocker>
#include <QToolButton>
#include <QUrl>

#include <exception>

#include "text/TextOps.h"
#include "ui/ListBoxLines.h"
#include "ui/MorvellaApplication.h"

static void initResources() {
    Q_INIT_RESOURCE(morvella);
}

namespace {

const char* const kPictureFiles[] = {"00-new",  "01-open-list", "02-save",  "03-save-as",
                                     "04-add",  "05-remove",    "06-spare", "07-open-files",
                                     "08-exit", "09-about",     "10-start"};

// Group boxes place their children in a client area below the caption, as the stored layout does.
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
        if (type == CT_ToolButton && widget != nullptr)
            size.rwidth() -= 2 * widget->fontMetrics().horizontalAdvance(QLatin1Char(' '));
        return size;
    }
};

int toolBarContentWidth(QToolBar* bar) {
    int width = 0;
    for (QAction* action : bar->actions())
        width += bar->widgetForAction(action)->sizeHint().width();
    return width;
}

// Smaller captions when the user interface font is too wide for every button to fit.
void fitToolBar(QToolBar* bar, QStyle* style) {
    bar->setStyle(style);
    for (QAction* action : bar->actions())
        bar->widgetForAction(action)->setStyle(style);
    QFont font = bar->font();
    while (toolBarContentWidth(bar) > bar->width() && font.pointSizeF() > 6.0) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
        bar->setFont(font);
    }
}

std::string executablePathBytes(const std::optional<std::string>& given) {
    if (given)
        return *given;
    return QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
}

// A button bound to an action shows the action's caption and picture and triggers it. Its own
// caption may be changed afterwards (the Start button reads "Cancel" during a run).
void bindButton(QPushButton* button, QAction* action) {
    button->setText(action->text());
    button->setIcon(action->icon());
    QObject::connect(button, &QPushButton::clicked, action, [action] { action->trigger(); });
}

// A menu item bound to an action: its caption and picture, and choosing it triggers the action once.
void bindMenuItem(QAction* item, QAction* action) {
    item->setText(action->text());
    item->setIcon(action->icon());
    QObject::connect(item, &QAction::triggered, action, [action] { action->trigger(); });
}

std::vector<std::string> droppedFiles(const QMimeData* data) {
    std::vector<std::string> paths;
    if (data == nullptr)
        return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            paths.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
    return paths;
}

} // namespace

TMainForm::TMainForm(std::optional<std::string> executablePath, QWidget* parent)
    : QMainWindow(parent), m_executablePath(executablePathBytes(executablePath)),
      m_fileDialogs(std::make_unique<QtFileDialogs>()) {
    initResources();
    setupUi(this);
    setUpActions();
    setUpLayout();
    connectEvents();
    // An error here ends FormCreate only: the window is still created and shown.
    try {
        FormCreate(this);
    } catch (const std::exception& error) {
        MorvellaApplication::showErrorBox(QString::fromUtf8(error.what()));
    }
}

TMainForm::~TMainForm() {
    FormDestroy(this);
}

void TMainForm::setUpActions() {
    for (const char* name : kPictureFiles) {
        QIcon icon;
        icon.addFile(QStringLiteral(":/images/%1.png").arg(QLatin1String(name)), QSize(16, 16));
        icon.addFile(QStringLiteral(":/images/%1@2x.png").arg(QLatin1String(name)), QSize(32, 32));
        AppImages << icon;
    }
    AppActionList = {actLoadFiles,    actStartReplaceProcess, actExit,           actAbout,
                     actNewWordList,  actSaveWordList,        actSaveWordListAs, actAddWord,
                     actLoadWordList, actClearWordList,       actRemoveWord};
    for (QAction* action : AppActionList) {
        action->setIcon(AppImages.value(action->property("imageIndex").toInt()));
        // Tool bar buttons show the caption in full, "..." included.
        action->setIconText(action->text());
    }

    bindButton(btnAdd, actAddWord);
    bindButton(btnAbout, actAbout);
    bindButton(btnStartReplacment, actStartReplaceProcess);
    bindButton(btnClose, actExit);

    bindMenuItem(mitOpen, actLoadFiles);
    bindMenuItem(mitExit, actExit);
    bindMenuItem(mitOpenWordList, actLoadWordList);
    bindMenuItem(mitSavWordList, actSaveWordList);
    bindMenuItem(mitSaveAsWordList, actSaveWordListAs);
    bindMenuItem(mitAbout, actAbout);
    bindMenuItem(mitRemoveWord, actRemoveWord);
    mitFile->actions().at(1)->setObjectName(QStringLiteral("MenuItem9"));
    mitWordList->actions().at(1)->setObjectName(QStringLiteral("MenuItem1"));

    pmRemove = new QMenu(this);
    pmRemove->setObjectName(QStringLiteral("pmRemove"));
    pmRemove->addAction(mitRemoveWord);

    // The tool bars' buttons carry the names of the stored layout.
    const std::pair<QToolBar*, QAction*> toolButtons[] = {{tlbWordList, actLoadWordList},
                                                          {tlbWordList, actSaveWordList},
                                                          {tlbWordList, actSaveWordListAs},
                                                          {tlbWordList, actClearWordList},
                                                          {tlbFiles, actLoadFiles}};
    const char* const toolButtonNames[] = {"tbtnLoadWordList", "btnSave", "tbtnSaveAss", "tbtnClearWordList",
                                           "tbtnLoadfFiles"};
    for (std::size_t i = 0; i < std::size(toolButtons); ++i)
        toolButtons[i].first->widgetForAction(toolButtons[i].second)->setObjectName(toolButtonNames[i]);
    for (QAction* action : tlbWordList->actions())
        if (action->isSeparator())
            tlbWordList->widgetForAction(action)->setObjectName(QStringLiteral("ToolButton1"));
}

void TMainForm::setUpLayout() {
    grpWords->setContentsMargins(kGroupBoxFrame);
    grpTextFiles->setContentsMargins(kGroupBoxFrame);
    lstFiles->stackUnder(lstShortFilenames);

    auto* toolBarStyle = new ToolBarStyle;
    toolBarStyle->setParent(this);
    fitToolBar(tlbWordList, toolBarStyle);
    fitToolBar(tlbFiles, toolBarStyle);

    // Labels size to their caption, as auto-size labels do. The run writes a path and a count into
    // the two progress labels, so those reach across to the end of the bars.
    for (QLabel* label : {lblFindWord, lblReplaceWith, lblPlainTextFiles})
        label->resize(label->size().expandedTo(label->sizeHint()));
    for (QLabel* label : {lblCurrentFile, lblTotal})
        label->resize(pbCurrent->width(), label->size().expandedTo(label->sizeHint()).height());

    QFont searchFont(QStringLiteral("Tahoma"));
    searchFont.setPixelSize(11);
    searchFont.setFixedPitch(false);
    txtSearch->setFont(searchFont);
    QPalette searchPalette = txtSearch->palette();
    searchPalette.setColor(QPalette::Text, QColor(0x80, 0x80, 0x80));
    txtSearch->setPalette(searchPalette);

    centralWidget()->setFixedSize(672, 458);
    setFixedSize(672, 458 + menuBar()->sizeHint().height());
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    move(264, 166);
}

void TMainForm::connectEvents() {
    const std::pair<QAction*, void (TMainForm::*)(QObject*)> handlers[] = {
        {actLoadFiles, &TMainForm::actLoadFilesExecute},
        {actStartReplaceProcess, &TMainForm::actStartReplaceProcessExecute},
        {actExit, &TMainForm::actExitExecute},
        {actAbout, &TMainForm::actAboutExecute},
        {actSaveWordList, &TMainForm::actSaveWordListExecute},
        {actSaveWordListAs, &TMainForm::actSaveWordListAsExecute},
        {actAddWord, &TMainForm::actAddWordExecute},
        {actLoadWordList, &TMainForm::actLoadWordListExecute},
        {actClearWordList, &TMainForm::actClearWordListExecute},
        {actRemoveWord, &TMainForm::actRemoveWordExecute}};
    for (const auto& [action, handler] : handlers)
        connect(action, &QAction::triggered, this, [this, action = action, handler = handler] {
            MorvellaApplication::guarded([&] { (this->*handler)(action); });
        });

    connect(lstWords, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { pmRemove->popup(lstWords->viewport()->mapToGlobal(at)); });
    // The word list box raises its selection change and click events by the panel's rules.
    connect(lstWords, &WordListBox::selectionChange, this, [this](bool user) {
        MorvellaApplication::guarded([&] { lstWordsSelectionChange(lstWords, user); });
    });
    connect(lstWords, &WordListBox::click, this,
            [this] { MorvellaApplication::guarded([&] { lstWordsClick(lstWords); }); });
    connect(txtSearch, &QLineEdit::textChanged, this,
            [this] { MorvellaApplication::guarded([&] { txtSearchChange(txtSearch); }); });
    txtSearch->installEventFilter(this);
    connect(lstShortFilenames, &QListWidget::clicked, this,
            [this] { MorvellaApplication::guarded([&] { lstShortFilenamesClick(lstShortFilenames); }); });
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == txtSearch && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // Enter and Exit follow the focus between the window's controls. A pop-up menu (the box's
        // own, for pasting) or a switch to another window does not leave the box.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
            if (event->type() == QEvent::FocusIn)
                MorvellaApplication::guarded([this] { txtSearchEnter(txtSearch); });
            else
                MorvellaApplication::guarded([this] { txtSearchExit(txtSearch); });
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

std::optional<std::vector<std::string>> TMainForm::executeFileDialog(const FileDialogSettings& dialog) {
    return m_fileDialogs->execute(this, dialog);
}

void TMainForm::setFileDialogs(std::unique_ptr<FileDialogs> dialogs) {
    m_fileDialogs = std::move(dialogs);
}

void TMainForm::FormCreate(QObject* /*Sender*/) {
    setWindowTitle(applicationTitle());
    PairSplitter.clear();
    PairSplitter.setDelimiter('=');
    DefaultListFile = morvella::defaultListFileFor(m_executablePath);
    WordList.clear();
    if (morvella::fileExistsPlain(DefaultListFile)) {
        WordList.loadFromFile(DefaultListFile);
        RefreshWordListBox();
    } else {
        // The window is not shown yet, so the message has no parent.
        showMessage(nullptr, QStringLiteral("No words have been set yet"));
    }
}

void TMainForm::FormClose(QObject* /*Sender*/) {
    if (!ListModified)
        return;
    if (confirm(this, QStringLiteral("Modified"),
                QStringLiteral("Word List has been modified. Would you like to save it?"),
                DialogType::Confirmation))
        WordList.saveToFile(DefaultListFile);
}

void TMainForm::FormDestroy(QObject* /*Sender*/) {
    WordList.clear();
    PairSplitter.clear();
}

void TMainForm::RefreshWordListBox() {
    // Rebuilding raises no event of the list box.
    const QSignalBlocker blocker(lstWords);
    lstWords->clear();
    for (int i = 0; i < WordList.size(); ++i)
        appendLine(lstWords, morvella::wordPairLine(WordList.at(i)));
}

void TMainForm::actExitExecute(QObject* /*Sender*/) {
    close();
}

QString TMainForm::aboutText() {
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

void TMainForm::actAboutExecute(QObject* /*Sender*/) {
    showMessage(this, aboutText());
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // A failed save keeps the window open, after the error box.
    if (MorvellaApplication::guarded([this] { FormClose(this); }))
        event->accept();
    else
        event->ignore();
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
    if (!droppedFiles(event->mimeData()).empty())
        event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event) {
    const std::vector<std::string> paths = droppedFiles(event->mimeData());
    if (paths.empty())
        return;
    event->acceptProposedAction();
    MorvellaApplication::guarded([&] { FormDropFiles(this, paths); });
}
