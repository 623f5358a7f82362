/*
 * Checks the main window as a user meets it: the stored layout and tab order of every control,
 * fixed size, tool bars, menus, tool tips and pictures, the file dialog settings, loading the
 * default list at start-up, the save question on close, and the error box raised when a handler
 * throws. Each test builds a WindowFixture, a temporary folder that stands in for the executable's
 * folder, and usually reaches controls through TestWindow. Modal boxes are answered by a
 * ModalAnswerer, which must be created and loaded before the call that opens them, and file
 * dialogs by the fixture's CannedFileDialogs. The helpers in the anonymous namespace create
 * entries that cannot be read as files, throw from inside event dispatch, and read captions,
 * parents and focus order generically. The one test whose dialog ends the process runs its body as
 * a child scenario in a separate process.
 */
#include <QtTest>

#include <QAction>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMap>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include "UiTestSupport.h"
#include "text/Errors.h"
#include "ui/ListBoxLines.h"
#include "ui/MorvellaApplication.h"

namespace {

// Every error box ends with this tail. It holds three '\r' characters, which
// errorBoxTextEndsInOneFullStop counts to prove that no other line break reaches the box.
const QString kErrorTail = QStringLiteral("\r\rPress OK to ignore and risk data corruption.\r"
                                          "Press Cancel to kill the program.");
const QString kSaveQuestion = QStringLiteral("Word List has been modified. Would you like to save it?");

// A window with an empty default word list: no start-up message.
TestWindow quietForm(WindowFixture& fixture) {
    // An empty but existing default list means no "No words have been set yet" message at
    // start-up, so createWindow records no startup dialogs.
    fixture.writeFile(QStringLiteral("morvella.words"), QByteArray());
    return fixture.createWindow();
}

// A Unix socket at path: it exists and is no folder, yet no one can open it as a file.
class UnreadableEntry {
public:
    // Binding a Unix socket creates an entry at the path in the file system. Opening it with the
    // ordinary file calls fails, which is what the unreadable-list test needs.
    explicit UnreadableEntry(const QString& path) {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        // address was zeroed and at most sizeof(sun_path) - 1 bytes are copied, so the path stays
        // NUL-terminated. A longer path would be cut, and bind would then create the entry
        // elsewhere.
        std::strncpy(address.sun_path, name.constData(), sizeof(address.sun_path) - 1);
        // ok() is false when either the socket or the bind failed; the test checks ok() before
        // relying on the entry.
        m_bound = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    // Only the descriptor is closed. The entry on disk goes when the fixture removes its folder;
    // the fixture is declared first, so it outlives this object.
    ~UnreadableEntry() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    bool ok() const { return m_bound; }

private:
    int m_fd = -1;
    bool m_bound = false;
};

// Raises an error from inside event dispatch, as a failing handler does.
class FailingObject : public QObject {
public:
    explicit FailingObject(bool standardError = false) : m_standardError(standardError) {}
    // The two event types use user event numbers, so they cannot collide with Qt's own events.
    static constexpr QEvent::Type failEvent = QEvent::User;
    static constexpr QEvent::Type pumpEvent = static_cast<QEvent::Type>(QEvent::User + 1);
    // How many fail events reached the handler. Each one throws, so this counts the throws that
    // the application's error handling caught.
    int delivered = 0;
    bool pumpReturned = false;

protected:
    bool event(QEvent* event) override {
        if (event->type() == failEvent) {
            ++delivered;
            if (m_standardError) {
                throw std::runtime_error("Something broke");
            }
            // The program's own error type, carrying a path; the test expects it to be shown as
            // "Unable to open file "<path>"." with the tail appended.
            throw morvella::FileOpenError("/no/such/folder/list.words");
        }
        if (event->type() == pumpEvent) {
            // A handler that lets pending events through, as the run does between files.
            QCoreApplication::postEvent(this, new QEvent(failEvent));
            QCoreApplication::processEvents();
            pumpReturned = true;
            return true;
        }
        return QObject::event(event);
    }

private:
    bool m_standardError;
};

// Follows nextInFocusChain from the window until it comes round to the window again. The 1000 cap
// stops the walk if the chain never closes, and the window itself is left out.
QList<QWidget*> focusChain(QWidget* window) {
    QList<QWidget*> chain;
    for (QWidget* w = window->nextInFocusChain(); w != window && chain.size() < 1000;
         w = w->nextInFocusChain()) {
        chain << w;
    }
    return chain;
}

QString parentName(const MainWindow& form, const QWidget* widget) {
    const QWidget* parent = widget->parentWidget();
    // A control placed straight on the central widget is reported as "window", matching the layout
    // table. Any other parent is named by its object name.
    return parent == form.centralWidget() ? QStringLiteral("window") : parent->objectName();
}

QString captionOf(const QWidget* widget) {
    // The first matching kind wins; a widget of any other kind has no caption and yields an empty
    // string.
    if (auto* group = qobject_cast<const QGroupBox*>(widget)) {
        return group->title();
    }
    if (auto* label = qobject_cast<const QLabel*>(widget)) {
        return label->text();
    }
    if (auto* edit = qobject_cast<const QLineEdit*>(widget)) {
        return edit->text();
    }
    if (auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        return button->text();
    }
    return QString();
}

// Icons are compared by their 16 x 16 rendering, since two QIcon objects that draw the same
// picture need not compare equal.
QImage pictureOf(const QIcon& icon) {
    return icon.pixmap(QSize(16, 16)).toImage();
}

} // namespace

class WindowTests : public QObject {
    Q_OBJECT
private slots:
    void controlsMatchTheStoredLayout();
    void windowHasFixedSizeAndNoMaximise();
    void toolBarsHoldTheirButtonsSideBySide();
    void actionsShowTheirHintsAndPictures();
    void boundControlsRunTheirActionOnce();
    void menusHoldTheirItems();
    void rightClickInWordListOpensRemoveMenu();
    void onlyToolBarButtonsShowToolTips();
    void aboutShowsExactText();
    void fileDialogsKeepTheirSettings();

    void startsWithDefaultList();
    void startsWithoutDefaultList_data();
    void startsWithoutDefaultList();
    void startsWithUnreadableDefaultList();
    void wordListLinesKeepTheirBytes();

    void closingUnchangedListAsksNothing();
    void closingChangedList_data();
    void closingChangedList();
    void failedSaveOnCloseKeepsWindowOpen();
    void defaultListLivesInTheConfigurationFolder();

    void errorBoxTextEndsInOneFullStop_data();
    void errorBoxTextEndsInOneFullStop();
    void errorBoxEscapeGoesOn();
    void errorInHandlerShowsErrorBoxAndGoesOn();
    void errorInNestedPumpReturnsToThePump();
    void errorBoxCancelEndsProcessAtOnce();
};

void WindowTests::controlsMatchTheStoredLayout() {
    struct Row {
        const char* name;
        const char* kind;
        const char* parent;
        QRect geometry;
        // The captions are compared as typed. An empty string differs from nullptr: the edit must
        // show no text, whereas nullptr skips the check.
        const char* caption; // nullptr: the control has none
        // Tab indices are compared only among rows with the same parent: each parent's controls
        // must appear in the focus chain in ascending tab order.
        int tab;             // -1: not in the tab order
    };
    const Row rows[] = {
        {"mainPanel", "QFrame", "window", {8, 7, 656, 337}, nullptr, 0},
        {"wordListGroup", "QGroupBox", "mainPanel", {328, 8, 313, 321}, "Word Replacement", 0},
        {"fileListGroup", "QGroupBox", "mainPanel", {8, 8, 313, 321}, "Plain Text Files", 1},
        {"wordListToolBar", "QToolBar", "wordListGroup", {0, 0, 309, 26}, nullptr, 0},
        {"findWordLabel", "QLabel", "wordListGroup", {7, 34, 50, 14}, "Find Word", -1},
        {"replacementLabel", "QLabel", "wordListGroup", {137, 34, 62, 14}, "Replace with", -1},
        {"findWordEdit", "QLineEdit", "wordListGroup", {7, 50, 120, 21}, "", 1},
        {"replacementEdit", "QLineEdit", "wordListGroup", {137, 50, 115, 21}, "", 2},
        {"addButton", "QPushButton", "wordListGroup", {254, 50, 48, 21}, "Add", 3},
        {"wordList", "QListWidget", "wordListGroup", {7, 75, 295, 197}, nullptr, 4},
        {"quickSearchEdit", "QLineEdit", "wordListGroup", {7, 276, 295, 21}, "Quick Search", 5},
        {"fileListToolBar", "QToolBar", "fileListGroup", {0, 0, 309, 26}, nullptr, 0},
        {"fileListLabel", "QLabel", "fileListGroup", {7, 34, 72, 14}, "Plain Text Files", -1},
        {"fileNameList", "QListWidget", "fileListGroup", {8, 50, 295, 247}, nullptr, 1},
        {"currentFileLabel", "QLabel", "window", {8, 352, 102, 14}, "Current File Progress", -1},
        {"currentFileProgressBar", "QProgressBar", "window", {8, 366, 656, 16}, nullptr, 2},
        {"totalProgressLabel", "QLabel", "window", {8, 386, 70, 14}, "Total Progress", -1},
        {"totalProgressBar", "QProgressBar", "window", {8, 400, 656, 16}, nullptr, 1},
        {"aboutButton", "QPushButton", "window", {8, 424, 75, 25}, "About", 3},
        {"startButton", "QPushButton", "window", {511, 424, 75, 25}, "Start", 4},
        {"exitButton", "QPushButton", "window", {589, 424, 75, 25}, "Exit", 5},
    };
    WindowFixture fixture;
    auto form = quietForm(fixture);
    const QList<QWidget*> chain = focusChain(form.get());
    // std::map keeps both the parents and the tab indices sorted, so the check after the loop
    // visits tab 0, 1, 2... of each parent in turn.
    std::map<QString, std::map<int, qsizetype>> tabPositions; // parent -> tab index -> place in chain

    for (const Row& row : rows) {
        const QString name = QString::fromLatin1(row.name);
        auto* widget = form->findChild<QWidget*>(name);
        QVERIFY2(widget != nullptr, row.name);
        QVERIFY2(widget->inherits(row.kind), row.name);
        // The kind is checked with inherits(), so a subclass such as WordListBox satisfies the
        // "QListWidget" row.
        QCOMPARE(parentName(*form, widget), QString::fromLatin1(row.parent));

        // Places count from the parent's contents area: below a group box's caption and frame.
        const QWidget* parent = widget->parentWidget();
        QRect client = widget->geometry();
        if (qobject_cast<const QGroupBox*>(parent)) {
            // A group box of 313 x 321 leaves a 309 x 303 contents area; the stored positions of
            // its children count from that area's top-left.
            QCOMPARE(parent->contentsRect().size(), QSize(309, 303));
            client.translate(-parent->contentsRect().topLeft());
        }
        // Labels get the exact stored position but may be wider or taller than stored, and must be
        // at least as wide as their size hint so no caption is cut.
        if (qobject_cast<QLabel*>(widget)) {
            // Labels size to their caption: the place is stored, the size only a least one.
            QCOMPARE(client.topLeft(), row.geometry.topLeft());
            QVERIFY2(client.width() >= row.geometry.width() && client.height() >= row.geometry.height(),
                     row.name);
            QVERIFY2(client.width() >= widget->sizeHint().width(), row.name);
        } else {
            QCOMPARE(client, row.geometry);
        }
        if (row.caption != nullptr) {
            QCOMPARE(captionOf(widget), QString::fromUtf8(row.caption));
        }
        QVERIFY2(widget->isVisibleTo(form.get()), row.name);
        if (row.tab >= 0) {
            QVERIFY2(chain.contains(widget), row.name);
            // Records where the widget sits in the focus chain, keyed by its parent and tab index,
            // for the ordering check below.
            tabPositions[QString::fromLatin1(row.parent)][row.tab] = chain.indexOf(widget);
        }
    }
    for (const auto& [parent, order] : tabPositions) {
        qsizetype previous = -1;
        for (const auto& [tab, place] : order) {
            // Tab indices with gaps are fine; only the order of the chain positions matters. For
            // the window's controls, tab 1 (totalProgressBar) must come before tab 2
            // (currentFileProgressBar), and so on up to exitButton at 5.
            QVERIFY2(place > previous, qPrintable(parent + QStringLiteral(" tab order %1").arg(tab)));
            previous = place;
        }
    }

    QCOMPARE(form.quickSearchEdit->font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(form.quickSearchEdit->font().pixelSize(), 11);
    // The quick search box shows its placeholder-like caption in grey text and a fixed 11-pixel
    // font, while the other edits keep the application font.
    QCOMPARE(form.quickSearchEdit->palette().color(QPalette::Text), QColor(0x80, 0x80, 0x80));
    QCOMPARE(form.findWordEdit->font(), QApplication::font());
    QCOMPARE(form.wordListBox->selectionMode(), QAbstractItemView::SingleSelection);
    QVERIFY(!form.wordListBox->isSortingEnabled());
    QCOMPARE(form.totalProgressBar->minimum(), 0);
    QCOMPARE(form.totalProgressBar->value(), 0);
    QVERIFY(!form.currentFileProgressBar->isTextVisible());
}

void WindowTests::windowHasFixedSizeAndNoMaximise() {
    WindowFixture fixture;
    auto form = quietForm(fixture);
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    // Equal minimum and maximum sizes make the window fixed; the window size must equal that fixed
    // size.
    QCOMPARE(form->minimumSize(), form->maximumSize());
    QCOMPARE(form->size(), form->minimumSize());
    QCOMPARE(form->centralWidget()->size(), QSize(672, 458));
    QCOMPARE(form->centralWidget()->y(), form->menuBar()->height());
    // The 672 x 458 client area sits below the menu bar, so the window height is 458 plus the menu
    // bar's height.
    QCOMPARE(form->height(), 458 + form->menuBar()->height());
    QCOMPARE(form->menuBar(), form.menuBar);
    QCOMPARE(form->pos(), QPoint(264, 166));

    const Qt::WindowFlags flags = form->windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(form->acceptDrops());

    // Neither maximising nor an explicit resize may change the fixed size or the client area.
    form->showMaximized();
    QCOMPARE(form->size(), form->minimumSize());
    form->resize(900, 700);
    QCOMPARE(form->centralWidget()->size(), QSize(672, 458));
}

void WindowTests::toolBarsHoldTheirButtonsSideBySide() {
    WindowFixture fixture;
    auto form = quietForm(fixture);
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    struct Button {
        const char* name;
        const char* action; // nullptr: the separator
    };
    const std::pair<QToolBar*, QList<Button>> bars[] = {
        {form.wordListToolBar,
         {{"loadWordListButton", "loadWordListAction"},
          {"saveWordListButton", "saveWordListAction"},
          {"saveWordListAsButton", "saveWordListAsAction"},
          {"wordListToolBarSeparator", nullptr},
          {"clearWordListButton", "clearWordListAction"}}},
        {form.fileListToolBar, {{"openFilesButton", "openFilesAction"}}},
    };
    for (const auto& [bar, buttons] : bars) {
        QCOMPARE(bar->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
        QCOMPARE(bar->actions().size(), buttons.size());
        // Holds the right edge of the previous widget, so each widget must start to its right and
        // end inside the bar: side by side, with no overlap or overflow.
        int left = -1;
        for (const Button& expected : buttons) {
            auto* widget = bar->findChild<QWidget*>(QString::fromLatin1(expected.name));
            QVERIFY2(widget != nullptr, expected.name);
            // Every button is on the bar itself, none pushed into an overflow menu.
            QVERIFY2(widget->isVisible(), expected.name);
            QVERIFY2(widget->x() > left && widget->geometry().right() < bar->width(), expected.name);
            left = widget->geometry().right();
            if (expected.action == nullptr) {
                // The separator has no action of its own; only its 8-pixel width is checked.
                QCOMPARE(widget->width(), 8);
                continue;
            }
            auto* button = qobject_cast<QToolButton*>(widget);
            QVERIFY2(button != nullptr, expected.name);
            QCOMPARE(button->defaultAction()->objectName(), QString::fromLatin1(expected.action));
            // ToolButtonTextBesideIcon together with this check means each button shows its
            // action's caption next to its picture.
            QCOMPARE(button->text(), button->defaultAction()->text());
        }
    }
}

// What a user sees of each action, found by its caption: its tool tip and a picture; the hidden
// New action shows nowhere.
void WindowTests::actionsShowTheirHintsAndPictures() {
    // Keyed by each action's caption. The tool tip texts are compared exactly as they stand here,
    // spelling and doubled spaces included.
    const QMap<QString, QString> hints{
        {"Load Plain Text Files", "Laods plain text files such as  (txt,cs,html,pas,xml etc.)"},
        {"Start", "Starts the replacement process"},
        {"Exit", "Close Application"},
        {"About", "About Application"},
        {"New", "New Word List"},
        {"Save List", "Saves the word list to default list (AppName.words)"},
        {"Save As...", "Saves the word list to a specified file"},
        {"Add", "Add New Word"},
        {"Load List", "Loads a word list from specified file"},
        {"Clear List", "Clears the word replacment list"},
        {"Remove", "Removes selected word from list"},
    };
    WindowFixture fixture;
    auto form = quietForm(fixture);
    // The eleven pictures must match the eleven double-size files in the resources, taken in name
    // order.
    QCOMPARE(MainWindow::pictureCount, 11);
    const QStringList sharpFiles =
        QDir(QStringLiteral(":/images"))
            .entryList(QStringList{QStringLiteral("*@2x.png")}, QDir::Files, QDir::Name);
    QCOMPARE(sharpFiles.size(), 11);
    for (qsizetype i = 0; i < MainWindow::pictureCount; ++i) {
        const QIcon picture = MainWindow::picture(static_cast<int>(i));
        QCOMPARE(picture.pixmap(QSize(16, 16)).size(), QSize(16, 16));
        QVERIFY(picture.pixmap(QSize(16, 16)).hasAlphaChannel());
        // The 32 x 32 drawing serves screens with twice the pixel density.
        const QImage sharp = picture.pixmap(QSize(16, 16), 2.0).toImage();
        QCOMPARE(sharp.size(), QSize(32, 32));
        QImage drawn(QStringLiteral(":/images/") + sharpFiles.at(i));
        // The resource files are numbered with two-digit prefixes, so index 3 must be the file
        // whose name starts with "03-"; the name order then matches the picture index.
        QVERIFY(sharpFiles.at(i).startsWith(QStringLiteral("%1-").arg(i, 2, 10, QLatin1Char('0'))));
        // Both images are converted to one format first, so only the pixels are compared, not how
        // each image was stored.
        QCOMPARE(sharp.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                 drawn.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
    QStringList captions;
    for (QAction* action : form->actions()) {
        captions << action->text();
        QVERIFY2(hints.contains(action->text()), qPrintable(action->text()));
        QCOMPARE(action->toolTip(), hints.value(action->text()));
        QVERIFY2(!action->icon().isNull(), qPrintable(action->text()));
        QCOMPARE(action->icon().pixmap(QSize(16, 16)).size(), QSize(16, 16));
        QVERIFY(action->shortcut().isEmpty());
        // Every action is enabled except newWordListAction, and none has a keyboard shortcut.
        QCOMPARE(action->isEnabled(), action != form.newWordListAction);
    }
    captions.sort();
    QStringList expected = hints.keys();
    expected.sort();
    // The sorted captions must equal the sorted hint keys: every hint has an action and every
    // action a hint.
    QCOMPARE(captions, expected);
    QVERIFY(!form.newWordListAction->isVisible());
    // The New action may exist on the window but may be attached to no tool bar and no menu.
    for (QObject* user : form.newWordListAction->associatedObjects()) {
        QVERIFY2(qobject_cast<QToolBar*>(user) == nullptr && qobject_cast<QMenu*>(user) == nullptr,
                 "newWordListAction appears somewhere");
    }
}

void WindowTests::boundControlsRunTheirActionOnce() {
    WindowFixture fixture;
    auto form = quietForm(fixture);
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    struct Binding {
        const char* name; // a button, or a menu that holds the action itself
        QAction* action;
    };
    const Binding bindings[] = {
        {"addButton", form.addWordPairAction},
        {"aboutButton", form.aboutAction},
        {"startButton", form.startAction},
        {"loadWordListButton", form.loadWordListAction},
        {"saveWordListButton", form.saveWordListAction},
        {"saveWordListAsButton", form.saveWordListAsAction},
        {"clearWordListButton", form.clearWordListAction},
        {"openFilesButton", form.openFilesAction},
        {"fileMenu", form.openFilesAction},
        {"wordListMenu", form.loadWordListAction},
        {"wordListMenu", form.saveWordListAction},
        {"wordListMenu", form.saveWordListAsAction},
        {"helpMenu", form.aboutAction},
        {"wordListContextMenu", form.removeWordPairAction},
        {"fileMenu", form.exitAction},
        {"exitButton", form.exitAction},
    };
    // Whatever the handlers show on this empty window is answered as it comes.
    ModalAnswerer answers;
    // A name that is a button is clicked with the mouse. Any other name must be a menu holding the
    // action, which is then triggered directly.
    for (const auto& [name, action] : bindings) {
        // Shown again on each pass, because the Exit bindings close the window.
        form->show();
        QSignalSpy runs(action, &QAction::triggered);
        if (auto* button = form->findChild<QAbstractButton*>(QString::fromLatin1(name))) {
            QCOMPARE(button->text(), action->text());
            QCOMPARE(pictureOf(button->icon()), pictureOf(action->icon()));
            QTest::mouseClick(button, Qt::LeftButton);
        } else {
            auto* menu = form->findChild<QMenu*>(QString::fromLatin1(name));
            QVERIFY2(menu != nullptr, name);
            QVERIFY2(menu->actions().contains(action), name);
            QVERIFY(!action->icon().isNull());
            action->trigger();
        }
        // Exactly one triggered signal per click shows the control is bound once and runs its
        // action once, not twice.
        QCOMPARE(runs.count(), 1);
    }
    QVERIFY(!form->isVisible()); // the last two asked the window to close
}

void WindowTests::menusHoldTheirItems() {
    WindowFixture fixture;
    auto form = quietForm(fixture);
    // nullptr: a separator.
    const std::pair<const char*, QList<QAction*>> menus[] = {
        {"fileMenu",
         {form.openFilesAction, nullptr, form.exitAction, nullptr,
          findByName<QAction>(form.get(), "keepLineBreaksAction"), nullptr,
          findByName<QAction>(form.get(), "previewAction")}},
        {"wordListMenu",
         {form.loadWordListAction, nullptr, form.saveWordListAction, form.saveWordListAsAction}},
        {"helpMenu", {form.aboutAction}},
    };
    const QStringList titles{QStringLiteral("File"), QStringLiteral("Word List"), QStringLiteral("Help")};
    const QList<QAction*> top = form.menuBar->actions();
    QCOMPARE(top.size(), 3);
    for (qsizetype i = 0; i < top.size(); ++i) {
        QMenu* menu = top[i]->menu();
        QVERIFY(menu != nullptr);
        QCOMPARE(menu->objectName(), QString::fromLatin1(menus[i].first));
        QCOMPARE(menu->title(), titles[i]);
        const QList<QAction*> items = menu->actions();
        QCOMPARE(items.size(), menus[i].second.size());
        for (qsizetype j = 0; j < items.size(); ++j) {
            QAction* expected = menus[i].second.at(j);
            QCOMPARE(items[j]->isSeparator(), expected == nullptr);
            if (expected != nullptr) {
                QCOMPARE(items[j], expected);
            }
        }
    }
    QCOMPARE(form.wordListContextMenu->actions(), QList<QAction*>{form.removeWordPairAction});
    QCOMPARE(form.removeWordPairAction->text(), QStringLiteral("Remove"));
}

void WindowTests::rightClickInWordListOpensRemoveMenu() {
    WindowFixture fixture;
    fixture.writeFile(QStringLiteral("morvella.words"), "a=b\r\nc=d\r\n");
    auto form = fixture.createWindow();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QVERIFY(!form.wordListContextMenu->isVisible());
    QWidget* viewport = form.wordListBox->viewport();
    // A mouse-reason context menu event at (20, 5) in the viewport, on the first line of the
    // two-pair list.
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(20, 5), viewport->mapToGlobal(QPoint(20, 5)));
    QApplication::sendEvent(viewport, &click);
    // Waits until the menu is visible, since it may not show within the send.
    QTRY_VERIFY(form.wordListContextMenu->isVisible());
    QSignalSpy runs(form.removeWordPairAction, &QAction::triggered);
    form.wordListContextMenu->activeAction();
    // Triggering the Remove action stands in for clicking the menu item; the menu is then closed
    // so it does not linger into later tests.
    form.removeWordPairAction->trigger();
    form.wordListContextMenu->close();
    QCOMPARE(runs.count(), 1);
}

void WindowTests::onlyToolBarButtonsShowToolTips() {
    WindowFixture fixture;
    auto form = quietForm(fixture);
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    for (QWidget* widget : form->findChildren<QWidget*>()) {
        auto* button = qobject_cast<QToolButton*>(widget);
        // Only tool buttons on a tool bar that carry a default action may show a tip, and it must
        // be their action's tool tip. Every other widget must have none.
        if (button != nullptr && button->defaultAction() != nullptr &&
            qobject_cast<QToolBar*>(button->parentWidget())) {
            QCOMPARE(button->toolTip(), button->defaultAction()->toolTip());
            continue;
        }
        QVERIFY2(widget->toolTip().isEmpty(), qPrintable(widget->objectName()));
    }
    for (QMenu* menu : form->findChildren<QMenu*>()) {
        // Menus must not show their actions' tool tips either.
        QVERIFY2(!menu->toolTipsVisible(), qPrintable(menu->objectName()));
    }

    // Hovering shows the hint on a tool bar button, and nothing on a button.
    auto hover = [](QWidget* widget) {
        QToolTip::hideText();
        // Any tip still visible is hidden and waited out first. If it stays, the returned marker
        // makes the comparison fail with a readable value.
        if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); })) {
            return QStringLiteral("tool tip stays");
        }
        const QPoint at = widget->rect().center();
        // A synthetic tool tip request at the widget's centre is what the widget would receive on
        // hover.
        QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
        QApplication::sendEvent(widget, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    QCOMPARE(hover(form->findChild<QWidget*>(QStringLiteral("loadWordListButton"))),
             QStringLiteral("Loads a word list from specified file"));
    QCOMPARE(hover(form.addButton), QString());
    QCOMPARE(hover(form.startButton), QString());
    QToolTip::hideText();
}

void WindowTests::aboutShowsExactText() {
    const QString expected =
        QStringLiteral("Morvella 0.1\r\n"
                       "================================================\r\n"
                       " This is a program to replace words in all text files \r\n"
                       "if match found in word list.\r\n"
                       "Text files may be of any extension (*.txt;*.cs;*.pas... and all other\r\n"
                       "readable plain text files)\r\n"
                       "================================================\r\n"
                       "Version 0.1.0.0");
    WindowFixture fixture;
    auto form = quietForm(fixture);
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    ModalAnswerer answers;
    // Two Ok answers: one for the About button and one for the About action, which must show the
    // identical box.
    answers.answer(QMessageBox::Ok).answer(QMessageBox::Ok);
    QTest::mouseClick(form.aboutButton, Qt::LeftButton);
    form.aboutAction->trigger();
    QCOMPARE(answers.seen().size(), 2);
    for (const SeenDialog& seen : answers.seen()) {
        QCOMPARE(seen.caption, QStringLiteral("Morvella"));
        QCOMPARE(seen.text, expected);
        // A box with the Ok button alone and the exact text, CRLF breaks and the spaces inside
        // lines included.
        QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }
}

void WindowTests::fileDialogsKeepTheirSettings() {
    WindowFixture fixture;
    // A pair to save, so Save As shows its dialog.
    fixture.writeFile(QStringLiteral("morvella.words"), "a=b\r\n");
    auto form = fixture.createWindow();
    // The dialogs as the three actions show them, each answered Cancel.
    for (QAction* action : {form.openFilesAction, form.loadWordListAction, form.saveWordListAsAction}) {
        // std::nullopt answers Cancel; the settings of each dialog are still recorded in asked, in
        // the order the actions ran.
        fixture.fileDialogs->answer(std::nullopt);
        action->trigger();
    }
    QCOMPARE(fixture.fileDialogs->asked.size(), 3);
    struct Row {
        // A reference into asked, which outlives the rows because the fixture owns the canned
        // dialogs.
        const FileDialogSettings& settings;
        // The filter in the "caption|patterns" form the window passes; qtFilters is the Qt name
        // filter it must become.
        QString filter;
        QFileDialog::FileMode mode;
        QFileDialog::AcceptMode accept;
        QString suffix;
        QStringList qtFilters;
    };
    const Row rows[] = {
        {fixture.fileDialogs->asked.at(0),
         QStringLiteral("Any File |*.*"),
         QFileDialog::ExistingFiles,
         QFileDialog::AcceptOpen,
         QString(),
         {QStringLiteral("Any File (*)")}},
        {fixture.fileDialogs->asked.at(1),
         QStringLiteral("Word List Files (*.words)|*.words"),
         QFileDialog::ExistingFile,
         QFileDialog::AcceptOpen,
         QString(),
         {QStringLiteral("Word List Files (*.words)")}},
        {fixture.fileDialogs->asked.at(2),
         QStringLiteral("Word List Files (*.words)|*.words"),
         QFileDialog::AnyFile,
         QFileDialog::AcceptSave,
         QStringLiteral("words"),
         {QStringLiteral("Word List Files (*.words)")}},
    };
    for (const Row& row : rows) {
        QCOMPARE(row.settings.filter, row.filter);
        QFileDialog dialog;
        // Feeds the recorded settings through configureFileDialog into a real QFileDialog to check
        // the mode, the suffix and the filters that the user would get.
        configureFileDialog(dialog, row.settings);
        QCOMPARE(dialog.fileMode(), row.mode);
        QCOMPARE(dialog.acceptMode(), row.accept);
        QCOMPARE(dialog.defaultSuffix(), row.suffix);
        QCOMPARE(dialog.nameFilters(), row.qtFilters);
        // Every dialog has overwrite confirmation turned off and shows the detail view.
        QVERIFY(dialog.testOption(QFileDialog::DontConfirmOverwrite));
        QCOMPARE(dialog.viewMode(), QFileDialog::Detail);
    }
    // "*.*" shows every file on Linux, names without a dot included.
    QDir folder(fixture.path(QString()));
    fixture.writeFile(QStringLiteral("README"), "x");
    fixture.writeFile(QStringLiteral("notes.txt"), "x");
    // With "*.*" mapped to "*", README, which has no dot, is listed along with notes.txt.
    const QStringList shown = folder.entryList(QStringList{QStringLiteral("*")}, QDir::Files);
    QVERIFY(shown.contains(QStringLiteral("README")) && shown.contains(QStringLiteral("notes.txt")));
    // Patterns separated by ";" become space-separated inside the parentheses, and "*.*" becomes
    // "*": "Text|*.txt;*.*" gives "Text (*.txt *)".
    QCOMPARE(qtNameFilters(QStringLiteral("Text|*.txt;*.*")), QStringList{QStringLiteral("Text (*.txt *)")});
}

void WindowTests::startsWithDefaultList() {
    WindowFixture fixture;
    // The middle line has no "=", so it becomes no pair; the list and the list box hold two
    // entries.
    fixture.writeFile(QStringLiteral("morvella.words"), "a=b\r\nno pair here\r\nc=d\r\n");
    auto form = fixture.createWindow();
    QCOMPARE(fixture.startupDialogs.size(), 0);
    QCOMPARE(form->windowTitle(), QStringLiteral("Morvella"));
    QCOMPARE(form->defaultListFile(), fixture.bytesPath(QStringLiteral("morvella.words")));
    QCOMPARE(form->wordList().size(), 2);
    QCOMPARE(form.wordListBox->count(), 2);
    QCOMPARE(form.wordListBox->item(0)->text(), QStringLiteral("a=b"));
    QCOMPARE(form.wordListBox->item(1)->text(), QStringLiteral("c=d"));
    // After loading, no line is current or selected, the list counts as unmodified and no stop is
    // requested.
    QCOMPARE(form.wordListBox->currentRow(), -1);
    QVERIFY(form.wordListBox->selectedItems().isEmpty());
    QVERIFY(!form->isWordListModified());
    QVERIFY(!form->isStopRequested());
    // A line splits at its "=" into the two line edits.
    form.wordListBox->setCurrentRow(1);
    // The line "c=d" fills the find edit with "c" and the replacement edit with "d".
    QCOMPARE(form.findWordEdit->text(), QStringLiteral("c"));
    QCOMPARE(form.replacementEdit->text(), QStringLiteral("d"));
}

void WindowTests::startsWithoutDefaultList_data() {
    QTest::addColumn<bool>("folder");
    QTest::newRow("no entry") << false;
    QTest::newRow("a folder of that name") << true;
}

void WindowTests::startsWithoutDefaultList() {
    QFETCH(bool, folder);
    WindowFixture fixture;
    // A folder with the list's name is treated like a missing list: the same message and no error
    // box.
    if (folder) {
        QVERIFY(QDir(fixture.path(QString())).mkdir(QStringLiteral("morvella.words")));
    }
    auto form = fixture.createWindow();
    QCOMPARE(fixture.startupDialogs.size(), 1);
    const SeenDialog& message = fixture.startupDialogs.first();
    QCOMPARE(message.caption, QStringLiteral("Morvella"));
    QCOMPARE(message.text, QStringLiteral("No words have been set yet"));
    QCOMPARE(message.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QCOMPARE(form->wordList().size(), 0);
    QCOMPARE(form.wordListBox->count(), 0);
    QCOMPARE(QFileInfo(fixture.defaultListPath()).isDir(), folder);
    // The message alone; the window creates no file at start-up, and a folder found there is left
    // as a folder.
    QCOMPARE(QFileInfo::exists(fixture.defaultListPath()), folder); // nothing is created at start-up
}

void WindowTests::startsWithUnreadableDefaultList() {
    WindowFixture fixture;
    // A socket entry at the default list's path exists but cannot be opened, so loading fails with
    // an open error.
    UnreadableEntry entry(fixture.defaultListPath());
    QVERIFY(entry.ok());
    auto form = fixture.createWindow();
    QCOMPARE(fixture.startupDialogs.size(), 1);
    const SeenDialog& box = fixture.startupDialogs.first();
    QCOMPARE(box.caption, QStringLiteral("Morvella"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    // The error box, Critical with Ok and Cancel, arrives during construction. createWindow
    // answers it Ok and records it in startupDialogs.
    QCOMPARE(box.buttons, QMessageBox::Ok | QMessageBox::Cancel);
    QVERIFY2(box.text.contains(fixture.defaultListPath()), qPrintable(box.text));
    QVERIFY(box.text.endsWith(kErrorTail));
    // The window is created and shown all the same, with an empty list.
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QCOMPARE(form->windowTitle(), QStringLiteral("Morvella"));
    QCOMPARE(form->wordList().size(), 0);
    QCOMPARE(form.wordListBox->count(), 0);
}

void WindowTests::wordListLinesKeepTheirBytes() {
    WindowFixture fixture;
    // \xe9 is a single Latin-1 byte, not valid UTF-8: it checks that the line keeps its bytes
    // instead of being re-encoded.
    const QByteArray latin1("caf\xe9=tea\r\nplain=text\r\n");
    fixture.writeFile(QStringLiteral("morvella.words"), latin1);
    auto form = fixture.createWindow();
    QCOMPARE(form.wordListBox->count(), 2);
    // lineAt returns the bytes as loaded, while the item shows the same bytes decoded as UTF-8
    // text.
    QCOMPARE(lineAt(form.wordListBox, 0), std::string("caf\xe9=tea"));
    QCOMPARE(form.wordListBox->item(0)->text(), QString::fromUtf8("caf\xe9=tea"));
    QCOMPARE(lineAt(form.wordListBox, 1), std::string("plain=text"));
    // Asking for a line past the last one (index 2 of 2) throws the program's exception.
    QVERIFY_THROWS_EXCEPTION(morvella::Exception, lineAt(form.wordListBox, 2));

    // Rebuilding leaves no line selected and raises no event of the list widget.
    form.wordListBox->setCurrentRow(1);
    QSignalSpy changes(form.wordListBox, &QListWidget::itemSelectionChanged);
    // Loads the default file again through the canned Load dialog. The list box is rebuilt without
    // emitting a selection change and is left with nothing selected.
    fixture.fileDialogs->answer(std::vector{form->defaultListFile()});
    form.loadWordListAction->trigger();
    QCOMPARE(changes.count(), 0);
    QCOMPARE(form.wordListBox->count(), 2);
    QVERIFY(form.wordListBox->selectedItems().isEmpty());
    QCOMPARE(form.wordListBox->currentRow(), -1);
}

void WindowTests::closingUnchangedListAsksNothing() {
    WindowFixture fixture;
    fixture.writeFile(QStringLiteral("morvella.words"), "a=b\r\n");
    auto form = fixture.createWindow();
    ModalAnswerer answers;
    // close() returns true and no dialog appears: an unmodified list asks nothing and its file is
    // not rewritten.
    QVERIFY(form->close());
    QVERIFY(!form->isVisible());
    QCOMPARE(answers.seen().size(), 0);
    QCOMPARE(fixture.readFile(QStringLiteral("morvella.words")), QByteArray("a=b\r\n"));
}

void WindowTests::closingChangedList_data() {
    // Replies 2 and 3 are the answerer's Escape and close box, which must count as No.
    QTest::addColumn<int>("reply"); // 0 Yes, 1 No, 2 Escape, 3 the close box
    QTest::addColumn<bool>("byExitAction");
    QTest::addColumn<bool>("saved");
    QTest::newRow("Yes saves") << 0 << false << true;
    QTest::newRow("No leaves the file") << 1 << false << false;
    QTest::newRow("Escape answers No") << 2 << false << false;
    QTest::newRow("close box answers No") << 3 << false << false;
    QTest::newRow("Exit action asks the same") << 0 << true << true;
}

void WindowTests::closingChangedList() {
    QFETCH(int, reply);
    QFETCH(bool, byExitAction);
    QFETCH(bool, saved);
    WindowFixture fixture;
    fixture.writeFile(QStringLiteral("morvella.words"), "old=list\r\n");
    fixture.writeFile(QStringLiteral("other.words"), "a=b\r\nx=y\r\n");
    auto form = fixture.createWindow();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    // A list loaded from another file, then changed: its first pair added again as it is.
    fixture.fileDialogs->answer(std::vector{fixture.bytesPath(QStringLiteral("other.words"))});
    form.loadWordListAction->trigger();
    // Row 0 puts "a" and "b" in the edits, so Add offers a pair that is already there. The list
    // stays at two pairs, but it is now marked modified.
    form.wordListBox->setCurrentRow(0);
    QTest::mouseClick(form.addButton, Qt::LeftButton);
    QCOMPARE(form->wordList().size(), 2);
    QVERIFY(form->isWordListModified());

    ModalAnswerer answers;
    if (reply == 0) {
        answers.answer(QMessageBox::Yes);
    } else if (reply == 1) {
        answers.answer(QMessageBox::No);
    } else if (reply == 2) {
        answers.pressEscape();
    } else {
        answers.closeWindow();
    }
    if (byExitAction) {
        form.exitAction->trigger();
    } else {
        // Both close() and the Exit action succeed whatever the answer, since the answers here are
        // Yes and No, not a cancel.
        QVERIFY(form->close());
    }
    QVERIFY(!form->isVisible());

    QCOMPARE(answers.seen().size(), 1);
    const SeenDialog& question = answers.seen().first();
    QCOMPARE(question.caption, QStringLiteral("Modified"));
    QCOMPARE(question.text, kSaveQuestion);
    QCOMPARE(question.icon, QMessageBox::Question);
    QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(question.defaultButton, QMessageBox::Yes);
    // Yes is the default button and No the escape button, which is why Escape and the close box
    // leave the file as it was.
    QCOMPARE(question.escapeButton, QMessageBox::No);
    QCOMPARE(fixture.readFile(QStringLiteral("morvella.words")),
             saved ? QByteArray("a=b\r\nx=y\r\n") : QByteArray("old=list\r\n"));
    // The modified flag is still set after the close, whatever the answer.
    QVERIFY(form->isWordListModified());
}

void WindowTests::failedSaveOnCloseKeepsWindowOpen() {
    WindowFixture fixture;
    // A folder where the default list should be, in the configuration folder: it cannot be written.
    QVERIFY(QDir().mkpath(fixture.configListPath()));
    auto form = fixture.createWindow();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    form.findWordEdit->setText(QStringLiteral("a"));
    form.replacementEdit->setText(QStringLiteral("b"));
    QTest::mouseClick(form.addButton, Qt::LeftButton);
    QVERIFY(form->isWordListModified());

    {
        ModalAnswerer answers;
        answers.answer(QMessageBox::Yes).answer(QMessageBox::Ok);
        // The save question, answered Yes, leads to a failed save and an error box answered Ok.
        // close() then returns false and the window stays open and modified.
        QVERIFY(!form->close());
        QVERIFY(form->isVisible());
        QCOMPARE(answers.seen().size(), 2);
        QCOMPARE(answers.seen().at(0).text, kSaveQuestion);
        const SeenDialog& box = answers.seen().at(1);
        QCOMPARE(box.caption, QStringLiteral("Morvella"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QVERIFY2(box.text.contains(fixture.configListPath()), qPrintable(box.text));
        QVERIFY(box.text.endsWith(kErrorTail));
        QVERIFY(form->isWordListModified());
        QCOMPARE(form->wordList().size(), 1);
    }
    {
        ModalAnswerer answers;
        answers.answer(QMessageBox::No);
        // Answering No closes the window without saving, so the folder is left as it was.
        QVERIFY(form->close());
        QVERIFY(!form->isVisible());
        QCOMPARE(answers.seen().size(), 1);
        QCOMPARE(answers.seen().at(0).text, kSaveQuestion);
    }
    QVERIFY(QFileInfo(fixture.configListPath()).isDir());
}

// Without a list beside the executable the list lives in the configuration folder, whose folders the
// first save creates; a list beside the executable (a portable copy) wins over it.
void WindowTests::defaultListLivesInTheConfigurationFolder() {
    WindowFixture fixture;
    {
        auto form = fixture.createWindow();
        QCOMPARE(fixture.startupDialogs.size(), 1);
        QCOMPARE(fixture.startupDialogs.first().text, QStringLiteral("No words have been set yet"));
        // The list path is compared as bytes: defaultListFile holds the encoded name, not a
        // QString.
        QCOMPARE(form->defaultListFile(), QFile::encodeName(fixture.configListPath()).toStdString());
        // The configuration folders do not exist yet; the save on close creates them.
        QVERIFY(!QFileInfo::exists(fixture.path(QStringLiteral("config"))));
        form.findWordEdit->setText(QStringLiteral("a"));
        form.replacementEdit->setText(QStringLiteral("b"));
        QTest::mouseClick(form.addButton, Qt::LeftButton);
        ModalAnswerer answers;
        answers.answer(QMessageBox::Yes);
        QVERIFY(form->close());
        QCOMPARE(answers.seen().size(), 1);
    }
    QCOMPARE(fixture.readFile(QStringLiteral("config/morvella/morvella.words")), QByteArray("a=b\r\n"));
    // The created folder must carry neither group nor other read permission.
    QCOMPARE(QFileInfo(fixture.path(QStringLiteral("config/morvella"))).permissions() &
                 (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());
    // Saving to the configuration folder never creates a list beside the executable.
    QVERIFY(!QFileInfo::exists(fixture.defaultListPath()));
    {
        auto form = fixture.createWindow();
        // No message at start-up this time: the configured list is found and loaded.
        QCOMPARE(fixture.startupDialogs.size(), 0);
        QCOMPARE(form->wordList().size(), 1);
        QCOMPARE(form->wordList().at(0).findWord, std::string("a"));
    }
    // A list beside the executable now exists, so it takes precedence over the configured list.
    fixture.writeFile(QStringLiteral("morvella.words"), "portable=copy\r\n");
    {
        auto form = fixture.createWindow();
        QCOMPARE(form->defaultListFile(), QFile::encodeName(fixture.defaultListPath()).toStdString());
        QCOMPARE(form->wordList().size(), 1);
        QCOMPARE(form->wordList().at(0).findWord, std::string("portable"));
        // Save List writes the portable copy; the configured list stays as it was.
        form.wordListBox->setCurrentRow(0);
        // Selecting row 0 and clicking Add offers the existing pair again. Save List then writes
        // the portable copy, whose bytes stay the same.
        QTest::mouseClick(form.addButton, Qt::LeftButton);
        form.saveWordListAction->trigger();
        ModalAnswerer answers;
        answers.answer(QMessageBox::No);
        QVERIFY(form->close());
    }
    QCOMPARE(fixture.readFile(QStringLiteral("morvella.words")), QByteArray("portable=copy\r\n"));
    // The configured list still holds what the first window saved.
    QCOMPARE(fixture.readFile(QStringLiteral("config/morvella/morvella.words")), QByteArray("a=b\r\n"));
}

void WindowTests::errorBoxTextEndsInOneFullStop_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("no full stop") << QStringLiteral("Stream write error")
                                  << QStringLiteral("Stream write error.");
    QTest::newRow("full stop kept") << QStringLiteral("Out of bounds.") << QStringLiteral("Out of bounds.");
    QTest::newRow("path in quotes") << QStringLiteral("Unable to open file \"/a b/c.words\"")
                                    << QStringLiteral("Unable to open file \"/a b/c.words\".");
    // An empty message becomes a lone full stop before the tail.
    QTest::newRow("empty") << QString() << QStringLiteral(".");
}

void WindowTests::errorBoxTextEndsInOneFullStop() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    ModalAnswerer answers;
    answers.answer(QMessageBox::Ok);
    MorvellaApplication::showErrorBox(message);
    QCOMPARE(answers.seen().size(), 1);
    const SeenDialog& box = answers.seen().first();
    QCOMPARE(box.text, shown + kErrorTail);
    // Three '\r' characters, all from the tail, so the message part reaches the box without any of
    // its own.
    QCOMPARE(box.text.toUtf8().count('\r'), 3);
    QCOMPARE(box.caption, QStringLiteral("Morvella"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QMessageBox::Ok | QMessageBox::Cancel);
}

void WindowTests::errorBoxEscapeGoesOn() {
    // Only the Cancel button ends the program; were it otherwise this test program would end here.
    ModalAnswerer answers;
    // The first box is answered with Escape and the second with its close box. Both act as Ok,
    // which is the escape and default button, so the test program keeps running.
    answers.pressEscape().closeWindow();
    MorvellaApplication::showErrorBox(QStringLiteral("Stream write error"));
    MorvellaApplication::showErrorBox(QStringLiteral("Stream write error"));
    QCOMPARE(answers.seen().size(), 2);
    QCOMPARE(answers.seen().first().escapeButton, QMessageBox::Ok);
    QCOMPARE(answers.seen().first().defaultButton, QMessageBox::Ok);
}

void WindowTests::errorInHandlerShowsErrorBoxAndGoesOn() {
    // Covers both the program's own error type and a standard exception; each must reach the error
    // box with a trailing full stop.
    for (bool standardError : {false, true}) {
        FailingObject failing(standardError);
        ModalAnswerer answers;
        answers.answer(QMessageBox::Ok);
        QCoreApplication::postEvent(&failing, new QEvent(FailingObject::failEvent));
        // QTRY_COMPARE pumps events, and that is when the posted event is delivered and throws.
        QTRY_COMPARE(answers.seen().size(), 1);
        QCOMPARE(answers.seen().first().text,
                 (standardError ? QStringLiteral("Something broke.")
                                : QStringLiteral("Unable to open file "
                                                 "\"/no/such/folder/list.words\".")) +
                     kErrorTail);
        // After OK the event loop goes on delivering events.
        QCoreApplication::postEvent(&failing, new QEvent(FailingObject::failEvent));
        // The answer may be queued after the post: the event is not delivered until QTRY_COMPARE
        // pumps again.
        answers.answer(QMessageBox::Ok);
        QTRY_COMPARE(answers.seen().size(), 2);
        // Two deliveries show that the event loop kept dispatching after the first error was
        // answered Ok.
        QCOMPARE(failing.delivered, 2);
    }
}

void WindowTests::errorInNestedPumpReturnsToThePump() {
    FailingObject failing;
    ModalAnswerer answers;
    answers.answer(QMessageBox::Ok);
    QCoreApplication::postEvent(&failing, new QEvent(FailingObject::pumpEvent));
    // pumpReturned becomes true only if, after the error box, control went back into the handler
    // that had called processEvents, instead of the error unwinding past it.
    QTRY_VERIFY(failing.pumpReturned);
    QCOMPARE(failing.delivered, 1);
    QCOMPARE(answers.seen().size(), 1);
    QCOMPARE(answers.seen().first().icon, QMessageBox::Critical);
}

// The child: a window whose list was changed, then an error answered with Cancel.
MORVELLA_CHILD_SCENARIO(cancelErrorBox) {
    // The first argument is the executable path given by the parent test; its folder holds the
    // default list.
    const std::string executable = QFile::encodeName(arguments.value(0)).toStdString();
    MainWindow form(executable);
    // Clearing changes the list; a save would leave the default file empty.
    findByName<QAction>(&form, "clearWordListAction")->trigger();
    if (!form.isWordListModified()) {
        // A code distinct from EXIT_FAILURE, so the parent can tell a broken scenario set-up apart
        // from the expected end.
        return 3;
    }
    form.show();
    ModalAnswerer answers;
    answers.answer(QMessageBox::Cancel);
    FailingObject failing;
    QCoreApplication::postEvent(&failing, new QEvent(FailingObject::failEvent));
    // A safety exit after 20 seconds. If Cancel did not end the process, the loop returns and
    // "still running" is printed for the parent to see.
    QTimer::singleShot(20000, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    std::printf("still running\n");
    return 0;
}

void WindowTests::errorBoxCancelEndsProcessAtOnce() {
    WindowFixture fixture;
    fixture.writeFile(QStringLiteral("morvella.words"), "a=b\r\n");
    const ChildResult child =
        runChild(QStringLiteral("cancelErrorBox"), {fixture.path(QStringLiteral("morvella"))});
    QVERIFY(child.finished);
    QCOMPARE(child.exitStatus, QProcess::NormalExit);
    // A normal exit with EXIT_FAILURE and no "still running" shows that Cancel ended the process
    // from inside the error box.
    QCOMPARE(child.exitCode, EXIT_FAILURE);
    QVERIFY2(!child.output.contains("still running"), child.output.constData());
    // No save offer and no save: the default list is as it was.
    QCOMPARE(fixture.readFile(QStringLiteral("morvella.words")), QByteArray("a=b\r\n"));
}

// Expands to main(): builds the application object, then either runs a child scenario such as
// cancelErrorBox or runs WindowTests through Qt Test.
MORVELLA_UI_TEST_MAIN(WindowTests)
#include "WindowTests.moc"
