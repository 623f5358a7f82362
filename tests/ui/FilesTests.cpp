/*
 * Drives the main window through Qt Test to check how files are gathered and how a replacement run
 * behaves. It covers gathering by handler, drop, dialog and command line, the guard and warning
 * messages, complete, stopped and failing runs, runs disturbed mid-way, closing during a run,
 * paint pacing and the line-break option. Helpers in the anonymous namespace build word lists and
 * sample texts and work out the expected rewrite with the same LineList and replaceAll calls. They
 * also snapshot the bars, labels and Start button as one line of text. Event filters (PaintedRun,
 * ShownWith) and posted callbacks (EveryPass) watch or act inside the run's own event loop passes,
 * so a test can press, clear, gather or close when the run reaches a chosen file.
 */
#include <QtTest>

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QScreen>
#include <QUrl>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "UiTestSupport.h"
#include "ui/FileArguments.h"
#include "ui/FileListPanel.h"
#include "text/LineList.h"
#include "text/TextOps.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The pairs of the default word list of most runs: a chain, and a word that is not UTF-8.
const Pairs kPairs = {{"a", "b"}, {"b", "c"}, {"\xe9t\xe9", "summer"}};

// Builds the bytes of a word list file: one find=replacement line per pair, in the given order,
// each ended with CR LF; {{"a", "b"}} gives "a=b\r\n", and an empty list gives empty bytes.
QByteArray wordListFile(const Pairs& pairs) {
    QByteArray bytes;
    for (const auto& [find, replacement] : pairs) {
        bytes += QByteArray::fromStdString(find) + '=' + QByteArray::fromStdString(replacement) + "\r\n";
    }
    return bytes;
}

// A text with every kind of line break and no final one, different for every file.
QByteArray sampleText(int number) {
    // The number leads the text, and with kPairs the words a, ab and b of the first line all end
    // as c or cc (a to b to c, ab to bb to cc), as the expected text at the end of
    // completeRunRewritesAndResets shows.
    return "file " + QByteArray::number(number) + ": a ab b \xe9t\xe9\nsecond a\r\nthird\rlast a";
}

// What a run makes of a file: the text form of its lines, with each pair applied in turn to the
// text the pairs before it left.
QByteArray rewritten(const QByteArray& original, const Pairs& pairs) {
    // Loading through LineList first means the expected bytes carry the line breaks and final
    // break that text() gives back; with the default option that is CR LF throughout, as the
    // literal in completeRunRewritesAndResets pins down.
    morvella::LineList lines;
    lines.setText(std::string_view(original.constData(), static_cast<std::size_t>(original.size())));
    for (const auto& [find, replacement] : pairs) {
        // Each pair runs over the whole text the previous pair left, so the chain a=b then b=c
        // turns every a into c; the result is loaded back into lines before the next pair.
        lines.setText(morvella::replaceAll(lines.text(), find, replacement));
    }
    return QByteArray::fromStdString(lines.text());
}

// The value over the maximum, such as "0/3" for the current-file bar before a run with three word
// list lines.
QString barView(const QProgressBar* bar) {
    return QStringLiteral("%1/%2").arg(bar->value()).arg(bar->maximum());
}

// The bars and labels of the run in one line.
QString progressView(const TestWindow& form) {
    // The order is current-file label, total label, current-file bar, total bar; kIdleView,
    // PaintedRun::view and every expected string in these tests follow it.
    return QStringLiteral("%1 | %2 | pbCurrent %3 | pbTotal %4")
        .arg(form.currentFileLabel->text(), form.totalProgressLabel->text(),
             barView(form.currentFileProgressBar), barView(form.totalProgressBar));
}

// The run's part of the window in one line, for comparing whole states at once.
QString runView(const TestWindow& form) {
    // The button reads Start while idle and Cancel while a run is on, as the expected strings of
    // the run tests show.
    return progressView(form) + QStringLiteral(" | ") + form.startButton->text();
}

// The bars and labels of the run as they were last painted, in the form of progressView: what the
// screen shows. Counts the paint events of the bars too.
class PaintedRun : public QObject {
public:
    // The filter goes on these four widgets only, not on the application, so barPaints counts
    // nothing but the bars' own paints.
    explicit PaintedRun(const TestWindow& form) : m_form(form) {
        for (QWidget* widget : QList<QWidget*>{form.currentFileLabel, form.totalProgressLabel,
                                               form.currentFileProgressBar, form.totalProgressBar}) {
            // The filter returns false, so installing it changes nothing the widgets draw.
            widget->installEventFilter(this);
        }
    }

    // A widget that has not painted yet gives an empty string from QHash::value, so until all four
    // have painted this view differs from progressView.
    QString view() const {
        return QStringLiteral("%1 | %2 | pbCurrent %3 | pbTotal %4")
            .arg(m_painted.value(m_form.currentFileLabel), m_painted.value(m_form.totalProgressLabel),
                 m_painted.value(m_form.currentFileProgressBar), m_painted.value(m_form.totalProgressBar));
    }

    // For ModalAnswerer::answerWhen: whether the screen shows what the window holds, keeping in
    // seen what it showed.
    std::function<bool()> showsTheWindow(QString& seen) const {
        // Both this PaintedRun and seen are captured by reference and must outlive the answerer's
        // calls; each call overwrites seen, so afterwards it holds the view from the last check
        // made.
        return [this, &seen] {
            seen = view();
            return seen == progressView(m_form);
        };
    }

    // Counts paint events of the two bars only, not of the labels; barsPaintAtTheScreensPace sets
    // a bound on it.
    int barPaints = 0;

protected:
    // On each Paint it keeps the text the widget holds at that moment, which is what that paint
    // draws; only the last paint of each widget is kept.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            if (auto* bar = qobject_cast<QProgressBar*>(watched)) {
                m_painted[watched] = barView(bar);
                ++barPaints;
            } else if (auto* label = qobject_cast<QLabel*>(watched)) {
                m_painted[watched] = label->text();
            }
        }
        // Returning false lets every event, paints included, go on to the widget unchanged.
        return false;
    }

private:
    // Held by reference, so the window's form must live as long as this filter does.
    const TestWindow& m_form;
    QHash<const QObject*, QString> m_painted;
};

// An idle window's run area: %1 is the current-file bar's maximum, which follows the lines of the
// word list widget, and %2 the total bar's maximum, the number of files; after a run the values go
// back to 0 but the maximums stay.
const QString kIdleView =
    QStringLiteral("Current File Progress | Total Progress | pbCurrent 0/%1 | pbTotal 0/%2 | Start");

// Records the run's part of the window at the moment each message box is shown, before anyone
// answers it: "<caption>: <runView>".
class ShownWith : public QObject {
public:
    // The filter goes on the whole application, because a message box is a new top-level widget
    // whose events no filter on the window sees. The destructor removes it so later tests are not
    // recorded.
    explicit ShownWith(const TestWindow& form) : m_form(form) { qApp->installEventFilter(this); }
    ~ShownWith() override { qApp->removeEventFilter(this); }

    // One entry per message box shown, in order; captions holds the titles alone, which the child
    // scenario prints.
    QStringList views;
    QStringList captions;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A Show event arrives as the box becomes visible, so runView records the window exactly
        // as the run left it when the message appeared.
        if (event->type() == QEvent::Show) {
            if (auto* box = qobject_cast<QMessageBox*>(watched)) {
                views << box->windowTitle() + QStringLiteral(": ") + runView(m_form);
                captions << box->windowTitle();
            }
        }
        return false;
    }

private:
    const TestWindow& m_form;
};

// Calls step once in every pass of the event loop, so once in every pump of a run, until it
// returns true. Each call is a posted event that the next pass delivers.
class EveryPass : public QObject {
public:
    // Posts the first call at once; a step that finds nothing to do returns false and keeps the
    // chain going, so it works whether the first pass comes before or inside the run.
    explicit EveryPass(std::function<bool()> step) : m_step(std::move(step)) { post(); }

private:
    // Each call posts one queued call to itself, and only a false result posts the next, so at
    // most one call is pending. The call is tied to this object, so destroying the EveryPass drops
    // any pending call.
    void post() {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!m_step()) {
                    post();
                }
            },
            Qt::QueuedConnection);
    }

    // Steps capture test locals by reference, so those locals must outlive this object.
    std::function<bool()> m_step;
};

// Titles of the dialogs the answerer saw, in the order they came.
QStringList captions(const ModalAnswerer& answers) {
    QStringList result;
    for (const SeenDialog& dialog : answers.seen()) {
        result << dialog.caption;
    }
    return result;
}

// The item texts of a list widget, top to bottom.
QStringList names(const QListWidget* box) {
    QStringList result;
    for (int i = 0; i < box->count(); ++i) {
        result << box->item(i)->text();
    }
    return result;
}

// The panel's paths as bytes, in its order, for comparing with the byte paths that were gathered.
std::vector<std::string> paths(const FileListPanel* panel) {
    std::vector<std::string> result;
    for (int i = 0; i < panel->fileCount(); ++i) {
        result.push_back(panel->filePath(i));
    }
    return result;
}

// Writes raw bytes to a byte path, so names that are not UTF-8 can be made; any failure, opening
// included since the stream then stays failed, ends the whole test program through qFatal rather
// than one test.
void writeBytes(const std::string& path, const QByteArray& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.constData(), bytes.size());
    if (!file) {
        qFatal("cannot write %s", path.c_str());
    }
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty array, since the
// failed stream yields no characters.
QByteArray readBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(file), {}));
}

// Text files in the fixture's folder, each with its own text.
struct TextFiles {
    // Names relative to the fixture folder, the texts as written and the byte paths to gather, all
    // three in the same order.
    QStringList names;
    QList<QByteArray> texts;
    std::vector<std::string> paths;
};

TextFiles writeTextFiles(const WindowFixture& fixture, const QStringList& names) {
    TextFiles files;
    for (const QString& name : names) {
        // A name with a slash after its first character gets its folders made first, so
        // "sub/f3.txt" makes sub.
        const int slash = static_cast<int>(name.lastIndexOf(QLatin1Char('/')));
        if (slash > 0 && !QDir(fixture.path(QString())).mkpath(name.left(slash))) {
            qFatal("cannot make a folder for %s", qPrintable(name));
        }
        files.names << name;
        // Each text is numbered by its position from 1 and ends with its name, so texts differ
        // even between two sets in one fixture, as the f and g sets of fileListReplacedDuringRun
        // both start at 1.
        files.texts << sampleText(static_cast<int>(files.texts.size()) + 1) + name.toUtf8();
        // The byte path is what the tests gather and compare with the panel's paths.
        files.paths.push_back(fixture.bytesPath(name));
        fixture.writeFile(name, files.texts.last());
    }
    return files;
}

// Writes f1.txt to f5.txt by default; another prefix lets a second set of five sit beside the
// first.
TextFiles writeFiveFiles(const WindowFixture& fixture, const QString& prefix = QStringLiteral("f")) {
    QStringList names;
    for (int i = 1; i <= 5; ++i) {
        names << prefix + QString::number(i) + QStringLiteral(".txt");
    }
    return writeTextFiles(fixture, names);
}

// The current-file label while a run is on; the EveryPass steps poll for it to know which file the
// run has reached.
QString currentFileCaption(const std::string& path) {
    return QStringLiteral("Current File: ") + QString::fromUtf8(path);
}

} // namespace

// Each slot is one test; a slot ending in _data supplies the rows that Qt Test runs the slot of
// the same name with.
class FilesTests : public QObject {
    Q_OBJECT
private slots:
    void gatheringReplacesTheSet_data();
    void gatheringReplacesTheSet();
    void cancelledDialogChangesNothing();
    void dropOnAnyChildGathersFiles();

    void guardsStopBeforeAnything_data();
    void guardsStopBeforeAnything();
    void warningAnsweredNoTouchesNothing();
    void completeRunRewritesAndResets_data();
    void completeRunRewritesAndResets();
    void runReachesAwkwardNames();
    void pressDuringSecondFile_data();
    void pressDuringSecondFile();
    void wordListClearedDuringRun();
    void failingThirdFileEndsTheRun_data();
    void failingThirdFileEndsTheRun();
    void fileListReplacedDuringRun_data();
    void fileListReplacedDuringRun();
    void closingDuringRunEndsProgramAfterRun();
    void barsPaintAtTheScreensPace();
    void keepLineBreaksIsRememberedAndRuns();
};

// Each way in: the drop handler itself, a real drop event sent to the window, the open dialog, and
// the command line (names relative to the current folder, as a shell passes them).
enum class Channel { Handler, DropEvent, Dialog, Arguments };

// Crosses every row with every channel, so each case of gathering is checked through all four ways
// in.
void FilesTests::gatheringReplacesTheSet_data() {
    QTest::addColumn<int>("channel");
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<QStringList>("accepted");

    struct Row {
        const char* name;
        QStringList offered;
        QStringList accepted;
        bool utf8 = true; // a drop delivers URLs, so only names that are UTF-8
    };
    // The accepted lists show what gathering keeps: .words files in any case, non-text files,
    // folders and missing files are left out, while a file inside a folder named .words is kept,
    // and a duplicate stays duplicated.
    const Row rows[] = {
        {"three files in the order given", {"two", "one.txt", "Three.TXT"}, {"two", "one.txt", "Three.TXT"}},
        {"word lists in any case left out",
         {"one.txt", "list.words", "UPPER.WORDS", "Mixed.WoRdS", "notes.words.txt"},
         {"one.txt", "notes.words.txt"}},
        {"non-text files, folders and missing files refused",
         {"image.png", "folder", "two", "folder.words/inner", "missing.txt"},
         {"two", "folder.words/inner"}},
        {"nothing acceptable empties the set", {"list.words", "image.png", "folder"}, {}},
        {"a path given twice is listed twice", {"one.txt", "one.txt"}, {"one.txt", "one.txt"}},
        {"non-ASCII names", {QStringLiteral("caf\u00e9.txt")}, {QStringLiteral("caf\u00e9.txt")}},
        {"a name that is not UTF-8 keeps its bytes", {"latin\\xe9.txt"}, {"latin\\xe9.txt"}, false},
        {"blanks, quotes, a line break and leading dashes",
         {"with blank.txt", "it's \"quoted\".txt", "line\nbreak.txt", "-n", "--words=x.txt"},
         {"with blank.txt", "it's \"quoted\".txt", "line\nbreak.txt", "-n", "--words=x.txt"}},
    };
    // Each channel with the name that leads its row names, such as "dialog: non-ASCII names".
    const std::pair<Channel, const char*> channels[] = {{Channel::Handler, "handler"},
                                                        {Channel::DropEvent, "drop event"},
                                                        {Channel::Dialog, "dialog"},
                                                        {Channel::Arguments, "arguments"}};
    for (const auto& [channel, channelName] : channels) {
        for (const Row& row : rows) {
            // Only the drop event skips rows, and only those marked as not UTF-8, since a URL
            // cannot carry such a name.
            if (row.utf8 || channel != Channel::DropEvent) {
                QTest::addRow("%s: %s", channelName, row.name)
                    << static_cast<int>(channel) << row.offered << row.accepted;
            }
        }
    }
}

void FilesTests::gatheringReplacesTheSet() {
    QFETCH(int, channel);
    QFETCH(QStringList, offered);
    QFETCH(QStringList, accepted);

    WindowFixture fixture;
    // "\\xe9" in a name stands for the single byte E9.
    const auto bytesOf = [&](const QString& name) {
        // encodeName gives the path in the file system's bytes; the marker is replaced after
        // encoding, so the single byte goes in raw instead of being encoded itself.
        QByteArray bytes = QFile::encodeName(fixture.path(name));
        bytes.replace("\\xe9", "\xe9");
        return bytes.toStdString();
    };
    // Every name any row offers is created, missing.txt aside, so a refusal comes from the kind of
    // file and not from its absence.
    for (const char* name : {"one.txt", "two", "Three.TXT", "notes.words.txt", "old.txt", "with blank.txt",
                             "it's \"quoted\".txt", "line\nbreak.txt", "-n", "--words=x.txt"}) {
        fixture.writeFile(QString::fromLatin1(name), "plain text\r\n");
    }
    for (const char* name : {"list.words", "UPPER.WORDS", "Mixed.WoRdS"}) {
        fixture.writeFile(QString::fromLatin1(name), "a=b\r\n");
    }
    // Binary bytes with NULs; the explicit length keeps the NULs, which the constructor from a
    // bare char pointer would stop at.
    fixture.writeFile(QStringLiteral("image.png"), QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    fixture.writeFile(QStringLiteral("caf\u00e9.txt"), "plain text\r\n");
    // Both folders exist, so "folder" is refused as a folder and "folder.words/inner" can be a
    // file within one.
    QVERIFY(QDir(fixture.path(QString())).mkpath(QStringLiteral("folder")));
    QVERIFY(QDir(fixture.path(QString())).mkpath(QStringLiteral("folder.words")));
    fixture.writeFile(QStringLiteral("folder.words/inner"), "plain text\r\n");
    // writeBytes takes the byte path, since a name that is not UTF-8 cannot go through writeFile's
    // QString name.
    writeBytes(bytesOf(QStringLiteral("latin\\xe9.txt")), "plain text\r\n");

    auto form = fixture.createWindow();
    // An earlier set, which every way of gathering replaces.
    form->gatherFiles({fixture.bytesPath(QStringLiteral("old.txt"))});
    // The earlier set is shown before any channel runs, so the final checks prove it was replaced
    // and not added to.
    QCOMPARE(names(form.fileNameList), QStringList{QStringLiteral("old.txt")});

    // Every channel is offered the same byte paths, built as bytesOf builds them.
    std::vector<std::string> offeredPaths;
    for (const QString& name : offered) {
        offeredPaths.push_back(bytesOf(name));
    }
    switch (static_cast<Channel>(channel)) {
    case Channel::Handler:
        form->gatherFiles(offeredPaths);
        break;
    case Channel::DropEvent: {
        QMimeData data;
        QList<QUrl> urls;
        for (const std::string& path : offeredPaths) {
            // decodeName turns each byte path back into a QString for the URL.
            urls << QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(path)));
        }
        data.setUrls(urls);
        // The point lies in the file list but is mapped to window coordinates, because both events
        // go to the window itself.
        const QPoint at = form.fileNameList->mapTo(form.get(), QPoint(10, 10));
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.get(), &enter);
        // The enter must be accepted, or a real drag would never deliver the drop.
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.get(), &drop);
        QVERIFY(drop.isAccepted());
        break;
    }
    case Channel::Arguments: {
        // argv[0] is the program name; the rest are the bare names, relative, with the same byte
        // marker replaced as bytesOf does.
        std::vector<std::string> arguments{"morvella"};
        for (const QString& name : offered) {
            QByteArray bytes = QFile::encodeName(name);
            bytes.replace("\\xe9", "\xe9");
            arguments.push_back(bytes.toStdString());
        }
        // The pointers stay valid because arguments is neither changed nor destroyed while argv is
        // used.
        std::vector<const char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(argument.c_str());
        }
        const QString before = QDir::currentPath();
        // fileArguments must resolve the relative names against the current folder to give the
        // absolute byte paths compared next, so the folder is set to the fixture and put back
        // right after.
        QVERIFY(QDir::setCurrent(fixture.path(QString())));
        const std::vector<std::string> files = fileArguments(static_cast<int>(argv.size()), argv.data());
        QVERIFY(QDir::setCurrent(before));
        QCOMPARE(files, offeredPaths);
        form->gatherFiles(files);
        break;
    }
    case Channel::Dialog:
        // The fake dialog answers with the offered paths; the checks after it record what the
        // window asked for: one dialog, the filter "Any File |*.*", several files allowed, and
        // open rather than save.
        fixture.fileDialogs->answer(offeredPaths);
        form.openFilesAction->trigger();
        QCOMPARE(fixture.fileDialogs->asked.size(), 1);
        QCOMPARE(fixture.fileDialogs->asked.at(0).filter, QStringLiteral("Any File |*.*"));
        QVERIFY(fixture.fileDialogs->asked.at(0).allowMultiSelect);
        QVERIFY(!fixture.fileDialogs->asked.at(0).save);
        break;
    }

    std::vector<std::string> expectedPaths;
    QStringList expectedNames;
    for (const QString& name : accepted) {
        expectedPaths.push_back(bytesOf(name));
        // The listed name is the file-name part of the byte path read as UTF-8, so a byte that is
        // not UTF-8 shows as U+FFFD.
        expectedNames << QString::fromUtf8(morvella::fileNamePart(expectedPaths.back()));
    }
    QCOMPARE(paths(form.fileListPanel), expectedPaths);
    QCOMPARE(names(form.fileNameList), expectedNames);
}

// A first dialog sets one file; the second, answered with nullopt as a cancel, must leave that set
// as it was rather than empty it.
void FilesTests::cancelledDialogChangesNothing() {
    WindowFixture fixture;
    fixture.writeFile(QStringLiteral("one.txt"), "plain\r\n");
    fixture.writeFile(QStringLiteral("two.txt"), "plain\r\n");
    auto form = fixture.createWindow();
    fixture.fileDialogs->answer(std::vector<std::string>{fixture.bytesPath(QStringLiteral("one.txt"))});
    form.openFilesAction->trigger();
    fixture.fileDialogs->answer(std::nullopt);
    form.openFilesAction->trigger();
    QCOMPARE(fixture.fileDialogs->asked.size(), 2);
    QCOMPARE(paths(form.fileListPanel),
             std::vector<std::string>{fixture.bytesPath(QStringLiteral("one.txt"))});
    QCOMPARE(names(form.fileNameList), QStringList{QStringLiteral("one.txt")});
}

// A file manager's drop lands on whatever widget lies under the pointer: every one of them, the
// line edits and list widgets included, leaves it to the window, which gathers the files.
void FilesTests::dropOnAnyChildGathersFiles() {
    WindowFixture fixture;
    fixture.writeFile(QStringLiteral("old.txt"), "plain\r\n");
    fixture.writeFile(QStringLiteral("one.txt"), "plain\r\n");
    auto form = fixture.createWindow();
    // Waiting for the window to be exposed makes every child visible with its real geometry before
    // the drops.
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QMimeData data;
    // File managers offer the path as plain text besides the URL.
    data.setUrls({QUrl::fromLocalFile(fixture.path(QStringLiteral("one.txt")))});
    data.setText(fixture.path(QStringLiteral("one.txt")));

    int dropped = 0;
    // Each visible child gets its own drop; children that are windows of their own are skipped.
    for (QWidget* widget : form->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(form.get()) || widget->isWindow()) {
            continue;
        }
        // Object and class name label each failure, so a failing widget can be found.
        const QByteArray name =
            widget->objectName().toUtf8() + " (" + widget->metaObject()->className() + ")";
        // Reset to old.txt before every drop, so each widget's drop is seen to replace the set.
        form->gatherFiles({fixture.bytesPath(QStringLiteral("old.txt"))});
        // The center in the widget's own coordinates, since the events go straight to that widget.
        const QPoint at = widget->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &enter);
        QVERIFY2(enter.isAccepted(), name.constData());
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &drop);
        QVERIFY2(drop.isAccepted(), name.constData());
        QVERIFY2(names(form.fileNameList) == QStringList{QStringLiteral("one.txt")}, name.constData());
        QVERIFY2(paths(form.fileListPanel) ==
                     std::vector<std::string>{fixture.bytesPath(QStringLiteral("one.txt"))},
                 name.constData());
        ++dropped;
    }
    // The line edits, the list widgets and the rest of the window's parts.
    QVERIFY(form.findWordEdit->isVisibleTo(form.get()) && form.fileNameList->isVisibleTo(form.get()));
    // At least 20 widgets must have taken a drop, so the loop cannot pass by finding only a few
    // children.
    QVERIFY2(dropped >= 20, QByteArray::number(dropped).constData());
    // The line edits kept their text: no path was typed into them.
    QCOMPARE(form.findWordEdit->text(), QString());
    QCOMPARE(form.replacementEdit->text(), QString());
    // The quick search edit starts with this text, and it must still be there after all the drops.
    QCOMPARE(form.quickSearchEdit->text(), QStringLiteral("Quick Search"));
}

void FilesTests::guardsStopBeforeAnything_data() {
    QTest::addColumn<bool>("files");
    QTest::addColumn<bool>("words");
    QTest::addColumn<QString>("message");
    // When files and words are both missing, only the no-files message is expected, so files are
    // checked first.
    const QString noFiles = QStringLiteral("No plain text files loaded");
    QTest::newRow("no files") << false << true << noFiles;
    QTest::newRow("no files and no words") << false << false << noFiles;
    QTest::newRow("no words") << true << false
                              << QStringLiteral(
                                     "No words for replacement.Add some words to replace then, try again.");
}

void FilesTests::guardsStopBeforeAnything() {
    QFETCH(bool, files);
    QFETCH(bool, words);
    QFETCH(QString, message);

    WindowFixture fixture;
    if (words) {
        // Written before the window exists, since the window loads morvella.words when it is
        // created (completeRunRewritesAndResets counts three items right after creation).
        fixture.writeFile(QStringLiteral("morvella.words"), wordListFile(kPairs));
    }
    // The files are written in every row, so unchanged contents afterwards show that nothing was
    // rewritten.
    const TextFiles five = writeFiveFiles(fixture);
    auto form = fixture.createWindow();
    if (files) {
        form->gatherFiles(five.paths);
    }
    // The run area before the press; the guard must leave it exactly like this.
    const QString idle = runView(form);

    ModalAnswerer answers;
    QTest::mouseClick(form.startButton, Qt::LeftButton);
    QCOMPARE(answers.seen().size(), 1);
    // The guard box has the program's name as its caption and only an Ok button.
    QCOMPARE(answers.seen().at(0).caption, QStringLiteral("Morvella"));
    QCOMPARE(answers.seen().at(0).text, message);
    QCOMPARE(answers.seen().at(0).buttons, QMessageBox::Ok);
    QCOMPARE(runView(form), idle);
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(fixture.readFile(five.names.at(i)), five.texts.at(i));
    }
}

void FilesTests::warningAnsweredNoTouchesNothing() {
    WindowFixture fixture;
    fixture.writeFile(QStringLiteral("morvella.words"), wordListFile(kPairs));
    const TextFiles five = writeFiveFiles(fixture);
    auto form = fixture.createWindow();
    form->gatherFiles(five.paths);
    const QString idle = runView(form);

    ModalAnswerer answers;
    // Only the first box is answered, with No; a run that started anyway would bring more boxes
    // than the single one checked.
    answers.answer(QMessageBox::No);
    QTest::mouseClick(form.startButton, Qt::LeftButton);
    QCOMPARE(answers.seen().size(), 1);
    const SeenDialog& warning = answers.seen().at(0);
    QCOMPARE(warning.caption, QStringLiteral("Warning"));
    QCOMPARE(warning.text,
             QStringLiteral("It is recommended to backup your files before you proceed. Are you "
                            "sure you want to continue?"));
    QCOMPARE(warning.icon, QMessageBox::Warning);
    QCOMPARE(warning.buttons, QMessageBox::Yes | QMessageBox::No);
    // Yes is the default button and No the escape button, so Escape answers the warning with No.
    QCOMPARE(warning.defaultButton, QMessageBox::Yes);
    QCOMPARE(warning.escapeButton, QMessageBox::No);
    QCOMPARE(runView(form), idle);
    // The action reads Start like the button, so no run was begun behind the warning.
    QCOMPARE(form.startAction->text(), QStringLiteral("Start"));
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(fixture.readFile(five.names.at(i)), five.texts.at(i));
    }
}

// boxLines sets the lines of the word list widget at the run, while the file always holds the
// three pairs of kPairs; the current bar's maximum follows the widget, and its value stops at that
// maximum: 3/3, 1/1 and 3/5.
void FilesTests::completeRunRewritesAndResets_data() {
    QTest::addColumn<int>("boxLines"); // lines of the word list widget; the word list holds kPairs
    QTest::addColumn<int>("pairsBarAtEnd");
    QTest::newRow("box and list agree") << 3 << 3;
    QTest::newRow("more pairs than lines: the bar stops at its maximum") << 1 << 1;
    QTest::newRow("fewer pairs than lines: the bar ends below its maximum") << 5 << 3;
}

void FilesTests::completeRunRewritesAndResets() {
    QFETCH(int, boxLines);
    QFETCH(int, pairsBarAtEnd);

    WindowFixture fixture;
    fixture.writeFile(QStringLiteral("morvella.words"), wordListFile(kPairs));
    const QByteArray original = sampleText(1);
    fixture.writeFile(QStringLiteral("only.txt"), original);
    auto form = fixture.createWindow();
    QCOMPARE(form.wordListBox->count(), 3);
    // Only the widget changes, by removing lines from the top or adding "x=y"; the rewrite checked
    // at the end still uses all three pairs.
    while (form.wordListBox->count() > boxLines) {
        delete form.wordListBox->takeItem(0);
    }
    while (form.wordListBox->count() < boxLines) {
        form.wordListBox->addItem(QStringLiteral("x=y"));
    }
    const std::string path = fixture.bytesPath(QStringLiteral("only.txt"));
    form->gatherFiles({path});

    ShownWith shown(form);
    PaintedRun painted(form);
    QString behindInfo;
    ModalAnswerer answers;
    // Yes answers the warning at once; the Ok waits until the painted state matches the window, so
    // behindInfo holds what the screen showed under the Info box.
    answers.answer(QMessageBox::Yes).answerWhen(QMessageBox::Ok, painted.showsTheWindow(behindInfo));
    QTest::mouseClick(form.startButton, Qt::LeftButton);

    QCOMPARE(captions(answers), (QStringList{QStringLiteral("Warning"), QStringLiteral("Info")}));
    const SeenDialog& info = answers.seen().at(1);
    QCOMPARE(info.text, QStringLiteral("Word replacement complete"));
    QCOMPARE(info.icon, QMessageBox::NoIcon);
    QCOMPARE(info.buttons, QMessageBox::Ok);
    // In sampleText(1), a occurs 5 times (a, ab, second a, last, a); b then occurs 7 times, 2 from
    // the text and 5 made by a=b; 5 + 7 + 1 = 13. The third pair's find shows U+FFFD for its bytes
    // that are not UTF-8.
    QCOMPARE(info.detailedText,
             QStringLiteral("Files changed: 1 of 1\nOccurrences replaced: 13\n\n"
                            "Occurrences per pair:\n5\ta=b\n7\tb=c\n1\t\uFFFDt\uFFFD=summer\n"));
    const QString atEnd =
        QStringLiteral("%1 | Total Progress 1/1 | pbCurrent %2/%3 | pbTotal 1/1")
            .arg(currentFileCaption(path), QString::number(pairsBarAtEnd), QString::number(boxLines));
    // The button still reads Cancel while Info shows: the run only ends once the message is
    // answered.
    QCOMPARE(shown.views.at(1), QStringLiteral("Info: ") + atEnd + QStringLiteral(" | Cancel"));
    // The screen shows them too while the message waits.
    QCOMPARE(behindInfo, atEnd);
    // After the answer the bars are back to 0 but keep their maximums: boxLines lines and one
    // file.
    QCOMPARE(runView(form), kIdleView.arg(boxLines).arg(1));
    QCOMPARE(fixture.readFile(QStringLiteral("only.txt")), rewritten(original, kPairs));
    // Pins what rewritten gives: CR LF after every line, the last one included.
    QCOMPARE(rewritten(original, kPairs),
             QByteArray("file 1: c cc c summer\r\nsecond c\r\nthird\r\nlcst c\r\n"));
}

// Names with blanks, quotes, a line break, leading dashes and a byte that is not UTF-8: the run
// rewrites exactly those files, and the files whose names they resemble stay as they were.
void FilesTests::runReachesAwkwardNames() {
    WindowFixture fixture;
    fixture.writeFile(QStringLiteral("morvella.words"), wordListFile(kPairs));
    const QByteArray original = sampleText(1);
    std::vector<std::string> gathered;
    for (const char* name :
         {"with blank.txt", "it's \"quoted\".txt", "line\nbreak.txt", "-n", "--words=x.txt"}) {
        gathered.push_back(fixture.bytesPath(QString::fromLatin1(name)));
        writeBytes(gathered.back(), original);
    }
    // A raw byte appended to a byte path, so this name is not UTF-8.
    gathered.push_back(fixture.bytesPath(QStringLiteral("latin")) + "\xe9.txt");
    writeBytes(gathered.back(), original);
    std::string folder = fixture.bytesPath(QStringLiteral("x"));
    // bytesPath of "x" without its last byte is the fixture folder with its trailing separator.
    folder.pop_back();
    std::vector<std::string> lookalikes;
    // Pieces of the names split at blanks or line breaks, a name without its dashes, and the latin
    // name spelled with other bytes; none of them may be touched.
    for (const char* name : {"with", "blank.txt", "line", "break.txt", "n", "latin\xc3\xa9.txt"}) {
        lookalikes.push_back(folder + name);
        writeBytes(lookalikes.back(), original);
    }
    auto form = fixture.createWindow();
    form->gatherFiles(gathered);
    QCOMPARE(paths(form.fileListPanel), gathered);

    ModalAnswerer answers;
    answers.answer(QMessageBox::Yes).answer(QMessageBox::Ok);
    QTest::mouseClick(form.startButton, Qt::LeftButton);
    QCOMPARE(captions(answers), (QStringList{QStringLiteral("Warning"), QStringLiteral("Info")}));
    for (const std::string& path : gathered) {
        // Compared as raw bytes, so a name the run mangled would leave its file unchanged and fail
        // here.
        QVERIFY2(readBytes(path) == rewritten(original, kPairs), path.c_str());
    }
    for (const std::string& path : lookalikes) {
        QVERIFY2(readBytes(path) == original, path.c_str());
    }
}

void FilesTests::pressDuringSecondFile_data() {
    QTest::addColumn<bool>("stop");
    QTest::newRow("answered Yes: stops after the second file") << true;
    QTest::newRow("answered No: the run goes on") << false;
}

void FilesTests::pressDuringSecondFile() {
    QFETCH(bool, stop);

    WindowFixture fixture;
    fixture.writeFile(QStringLiteral("morvella.words"), wordListFile(kPairs));
    const TextFiles five = writeFiveFiles(fixture);
    auto form = fixture.createWindow();
    form->gatherFiles(five.paths);

    ShownWith shown(form);
    PaintedRun painted(form);
    QString behindQuestion;
    ModalAnswerer answers;
    // Three answers in order: Yes to the start warning, the chosen answer to the stop question,
    // held until the screen matches the window, and Ok to the Info box.
    answers.answer(QMessageBox::Yes)
        .answerWhen(stop ? QMessageBox::Yes : QMessageBox::No, painted.showsTheWindow(behindQuestion))
        .answer(QMessageBox::Ok);
    QString pressedWith;
    // Waits for the second file's caption, records the run area, and presses the button, which
    // reads Cancel by then, from inside the run's own pass, which brings up the stop question.
    EveryPass press([&] {
        if (form.currentFileLabel->text() != currentFileCaption(five.paths[1])) {
            return false;
        }
        pressedWith = runView(form);
        QTest::mouseClick(form.startButton, Qt::LeftButton);
        return true;
    });
    // The whole run, its pumps and every box, happens inside this click, as the checks right after
    // it show.
    QTest::mouseClick(form.startButton, Qt::LeftButton);

    // The press came while the second file was loaded and its pairs not yet applied; the question
    // stands over the bars and labels as they were then, on the screen too.
    const QString atPress = QStringLiteral("%1 | Total Progress 1/5 | pbCurrent 0/3 | pbTotal 1/5")
                                .arg(currentFileCaption(five.paths[1]));
    QCOMPARE(pressedWith, atPress + QStringLiteral(" | Cancel"));
    QCOMPARE(behindQuestion, atPress);
    QCOMPARE(captions(answers),
             (QStringList{QStringLiteral("Warning"), QStringLiteral("Warning"), QStringLiteral("Info")}));
    // Answered Yes, the run still finishes the second file and stops; answered No, it does all
    // five.
    const int done = stop ? 2 : 5;
    QCOMPARE(
        shown.views.at(2),
        QStringLiteral("Info: %1 | Total Progress %2/5 | pbCurrent 3/3 | pbTotal %2/5 | Cancel")
            .arg(currentFileCaption(five.paths[static_cast<std::size_t>(done - 1)]), QString::number(done)));
    QCOMPARE(runView(form), kIdleView.arg(3).arg(5));
    const QString details = answers.seen().at(2).detailedText;
    // The line counts against the files done, not the files gathered: "Files changed: 2 of 2" when
    // stopped.
    QVERIFY2(details.startsWith(QStringLiteral("Files changed: %1 of %1\n").arg(done)), qPrintable(details));
    QCOMPARE(details.contains(QStringLiteral("Stopped before the last file.")), stop);
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(fixture.readFile(five.names.at(i)),
                 i < done ? rewritten(five.texts.at(i), kPairs) : five.texts.at(i));
    }
}

void FilesTests::wordListClearedDuringRun() {
    WindowFixture fixture;
    fixture.writeFile(QStringLiteral("morvella.words"), wordListFile(kPairs));
    const TextFiles five = writeFiveFiles(fixture);
    auto form = fixture.createWindow();
    form->gatherFiles(five.paths);

    ModalAnswerer answers;
    // Yes to the start warning, then two Oks, one for the no-words message and one for Info.
    answers.answer(QMessageBox::Yes).answer(QMessageBox::Ok).answer(QMessageBox::Ok);
    bool cleared = false;
    // Clears the list once, on the second file, then presses the button on the fourth file and
    // ends.
    EveryPass events([&] {
        // Clear List while the second file waits for its pairs.
        if (!cleared && form.currentFileLabel->text() == currentFileCaption(five.paths[1])) {
            QTest::mouseClick(form.wordListToolBar->widgetForAction(form.clearWordListAction),
                              Qt::LeftButton);
            cleared = true;
        }
        if (form.currentFileLabel->text() != currentFileCaption(five.paths[3])) {
            return false;
        }
        QTest::mouseClick(form.startButton, Qt::LeftButton);
        return true;
    });
    QTest::mouseClick(form.startButton, Qt::LeftButton);

    QCOMPARE(captions(answers),
             (QStringList{QStringLiteral("Warning"), QStringLiteral("Morvella"), QStringLiteral("Info")}));
    QCOMPARE(answers.seen().at(1).text,
             QStringLiteral("No words for replacement.Add some words to replace then, try again."));
    QCOMPARE(runView(form), kIdleView.arg(3).arg(5));
    QCOMPARE(fixture.readFile(five.names.at(0)), rewritten(five.texts.at(0), kPairs));
    for (int i = 1; i < 5; ++i) {
        // Files 2 to 5 are still written back with no pairs: their words stay, but the round trip
        // through LineList brings their line breaks to the normalized form.
        QCOMPARE(fixture.readFile(five.names.at(i)), rewritten(five.texts.at(i), {}));
    }
}

void FilesTests::failingThirdFileEndsTheRun_data() {
    QTest::addColumn<bool>("writeFails");
    QTest::newRow("removed before it is read") << false;
    QTest::newRow("its folder gone before it is written") << true;
}

void FilesTests::failingThirdFileEndsTheRun() {
    QFETCH(bool, writeFails);

    WindowFixture fixture;
    fixture.writeFile(QStringLiteral("morvella.words"), wordListFile(kPairs));
    // The third file sits in its own folder, so removing that folder stops it from being written
    // back.
    const TextFiles five = writeTextFiles(fixture, {QStringLiteral("f1.txt"), QStringLiteral("f2.txt"),
                                                    QStringLiteral("sub/f3.txt"), QStringLiteral("f4.txt"),
                                                    QStringLiteral("f5.txt")});
    auto form = fixture.createWindow();
    form->gatherFiles(five.paths);
    // The EveryPass exists only in the write-fails row; in the other row nothing needs to act
    // during the run.
    std::unique_ptr<EveryPass> removeFolder;
    if (writeFails) {
        // Once the third file is in memory, its folder goes, so it cannot be written back.
        removeFolder = std::make_unique<EveryPass>([&] {
            if (form.currentFileLabel->text() != currentFileCaption(five.paths[2])) {
                return false;
            }
            // True only once the removal succeeds; a failed removal is tried again in the next
            // pass.
            return QDir(fixture.path(QStringLiteral("sub"))).removeRecursively();
        });
    } else {
        // The read-fail row removes the third file before the run, so opening it fails.
        QVERIFY(QFile::remove(fixture.path(five.names.at(2))));
    }

    ShownWith shown(form);
    PaintedRun painted(form);
    QString behindError;
    ModalAnswerer answers;
    answers.answer(QMessageBox::Yes).answerWhen(QMessageBox::Ok, painted.showsTheWindow(behindError));
    QTest::mouseClick(form.startButton, Qt::LeftButton);

    QCOMPARE(captions(answers), (QStringList{QStringLiteral("Warning"), QStringLiteral("Morvella")}));
    const SeenDialog& error = answers.seen().at(1);
    // The message separates its lines with CR; "create" is expected for the failed write and
    // "open" for the failed read.
    QCOMPARE(error.text, QStringLiteral("Unable to %1 file \"%2\".\r\rPress OK to ignore and risk data "
                                        "corruption.\rPress Cancel to kill the program.")
                             .arg(writeFails ? QStringLiteral("create") : QStringLiteral("open"),
                                  fixture.path(five.names.at(2))));
    QCOMPARE(error.icon, QMessageBox::Critical);
    // Bars and labels stay as the failure left them; only the button is back to Start. The label
    // names the third file only once it was read.
    const QString progressAtFailure = QStringLiteral("%1 | Total Progress 2/5 | pbCurrent 3/3 | pbTotal 2/5")
                                          .arg(currentFileCaption(five.paths[writeFails ? 2 : 1]));
    const QString atFailure = progressAtFailure + QStringLiteral(" | Start");
    QCOMPARE(shown.views.at(1), QStringLiteral("Morvella: ") + atFailure);
    QCOMPARE(behindError, progressAtFailure);
    QCOMPARE(runView(form), atFailure);
    // The third file is not checked, as its folder or the file itself is gone.
    for (int i : {0, 1}) {
        QCOMPARE(fixture.readFile(five.names.at(i)), rewritten(five.texts.at(i), kPairs));
    }
    for (int i : {3, 4}) {
        QCOMPARE(fixture.readFile(five.names.at(i)), five.texts.at(i));
    }
}

void FilesTests::fileListReplacedDuringRun_data() {
    QTest::addColumn<int>("newFiles");
    QTest::newRow("a list as long goes on with its third file") << 5;
    QTest::newRow("a shorter list ends the run out of bounds") << 1;
}

void FilesTests::fileListReplacedDuringRun() {
    QFETCH(int, newFiles);

    WindowFixture fixture;
    fixture.writeFile(QStringLiteral("morvella.words"), wordListFile(kPairs));
    // Ten files in one fixture: f1.txt to f5.txt and g1.txt to g5.txt.
    const TextFiles first = writeFiveFiles(fixture, QStringLiteral("f"));
    const TextFiles second = writeFiveFiles(fixture, QStringLiteral("g"));
    auto form = fixture.createWindow();
    form->gatherFiles(first.paths);
    // When the second file's caption shows, the g set is gathered instead: all five, or only the
    // first.
    EveryPass drop([&] {
        if (form.currentFileLabel->text() != currentFileCaption(first.paths[1])) {
            return false;
        }
        // The first newFiles byte paths of the g set, built from an iterator range.
        form->gatherFiles({second.paths.begin(), second.paths.begin() + newFiles});
        return true;
    });

    ShownWith shown(form);
    ModalAnswerer answers;
    answers.answer(QMessageBox::Yes).answer(QMessageBox::Ok);
    QTest::mouseClick(form.startButton, Qt::LeftButton);

    std::vector<bool> firstDone(5, false);
    std::vector<bool> secondDone(5, false);
    firstDone[0] = firstDone[1] = true;
    // With five new paths the run goes on at the third place of the new list, so g3 to g5 are
    // rewritten and f3 to f5 are not.
    if (newFiles == 5) {
        secondDone[2] = secondDone[3] = secondDone[4] = true;
        QCOMPARE(captions(answers), (QStringList{QStringLiteral("Warning"), QStringLiteral("Info")}));
        QCOMPARE(shown.views.at(1),
                 QStringLiteral("Info: %1 | Total Progress 5/5 | pbCurrent 3/3 | pbTotal 5/5 | Cancel")
                     .arg(currentFileCaption(second.paths[4])));
        QCOMPARE(runView(form), kIdleView.arg(3).arg(5));
    } else {
        QCOMPARE(captions(answers), (QStringList{QStringLiteral("Warning"), QStringLiteral("Morvella")}));
        QCOMPARE(answers.seen().at(1).text,
                 QStringLiteral("Out of bounds.\r\rPress OK to ignore and risk data "
                                "corruption.\rPress Cancel to kill the program."));
        // The count of files done is taken against the new list.
        QCOMPARE(runView(form),
                 QStringLiteral("%1 | Total Progress 2/1 | pbCurrent 3/3 | pbTotal 2/5 | Start")
                     .arg(currentFileCaption(first.paths[1])));
    }
    // Each file is either rewritten with all pairs or left exactly as written; no file is half
    // done.
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(fixture.readFile(first.names.at(i)),
                 firstDone[i] ? rewritten(first.texts.at(i), kPairs) : first.texts.at(i));
        QCOMPARE(fixture.readFile(second.names.at(i)),
                 secondDone[i] ? rewritten(second.texts.at(i), kPairs) : second.texts.at(i));
    }
}

// The real program's ending: the last window closed ends the event loop. The window is closed
// while the second of five files waits for its pairs, with a changed word list to offer for saving.
MORVELLA_CHILD_SCENARIO(closeDuringRun) {
    // Quitting on the last window closed is switched on, so the close inside the run is what can
    // end QApplication::exec below.
    QApplication::setQuitOnLastWindowClosed(true);
    WindowFixture fixture;
    fixture.writeFile(QStringLiteral("morvella.words"), wordListFile(kPairs));
    const TextFiles five = writeFiveFiles(fixture);
    auto form = fixture.createWindow();
    form->gatherFiles(five.paths);
    // The list changed: its first pair added again as it is.
    form.wordListBox->setCurrentRow(0);
    QTest::mouseClick(form.addButton, Qt::LeftButton);
    // The default list file is removed, so "saved" in the output can only come from the save the
    // Modified box offers.
    QFile::remove(fixture.defaultListPath());

    ShownWith shown(form);
    ModalAnswerer answers;
    // Yes to the start warning and Yes to the Modified box that the close brings.
    answers.answer(QMessageBox::Yes).answer(QMessageBox::Yes);
    QString closedWith;
    EveryPass close([&] {
        if (form.currentFileLabel->text() != currentFileCaption(five.paths[1])) {
            return false;
        }
        form->close();
        // Taken after close returns, so it shows whether the run was still on at that moment.
        closedWith = runView(form);
        return true;
    });
    // The click is queued into the loop that exec starts, so the run happens inside the program's
    // real event loop.
    QTimer::singleShot(0, form.get(), [&] { QTest::mouseClick(form.startButton, Qt::LeftButton); });
    const int code = QApplication::exec();

    int done = 0;
    for (int i = 0; i < 5; ++i) {
        // Counts the files that match their fully rewritten text.
        done += fixture.readFile(five.names.at(i)) == rewritten(five.texts.at(i), kPairs) ? 1 : 0;
    }
    QTextStream out(stdout);
    // section(1) drops the current-file label, which holds the fixture path and differs from run
    // to run.
    out << "closed with: " << closedWith.section(QLatin1Char('|'), 1) << "\n"
        << "loop ended with " << code << " and: " << runView(form) << "\n"
        << "dialogs shown: " << shown.captions.join(QStringLiteral(", "))
        << "; answered: " << captions(answers).join(QStringLiteral(", ")) << "\n"
        << "files rewritten: " << done << "\n"
        << "default list: "
        << (fixture.readFile(QStringLiteral("morvella.words")) == wordListFile(kPairs) ? "saved" : "missing")
        << "\n";
    // Always 0; the results travel in the output, which closingDuringRunEndsProgramAfterRun
    // compares.
    return 0;
}

void FilesTests::closingDuringRunEndsProgramAfterRun() {
    // The scenario runs in a child process, since its exec and quit would end this test program.
    const ChildResult result = runChild(QStringLiteral("closeDuringRun"));
    QVERIFY(result.finished);
    QCOMPARE(result.exitStatus, QProcess::NormalExit);
    QCOMPARE(result.exitCode, 0);
    // The save offer came at once, the run went on to its end, and only then did the loop end.
    QCOMPARE(QString::fromUtf8(result.output),
             QStringLiteral("closed with:  Total Progress 1/5 | pbCurrent 0/3 | pbTotal 1/5 | Cancel\n"
                            "loop ended with 0 and: Current File Progress | Total Progress | pbCurrent 0/3 | "
                            "pbTotal 0/5 | Start\n"
                            "dialogs shown: Warning, Modified; answered: Warning, Modified\n"
                            "files rewritten: 5\n"
                            "default list: saved\n"));
}

// A run of many files with many pairs reports thousands of steps; the bars are painted at most once
// a frame (and once more after the completion message), yet what the run left is on the screen
// while that message waits.
void FilesTests::barsPaintAtTheScreensPace() {
    // 3 + 97 = 100 pairs; the 97 absent words never match, so only kPairs change the texts, yet
    // every pair is a step of the run.
    Pairs pairs = kPairs;
    for (int i = 0; i < 97; ++i) {
        pairs.emplace_back("absent" + std::to_string(i), "x");
    }
    WindowFixture fixture;
    fixture.writeFile(QStringLiteral("morvella.words"), wordListFile(pairs));
    QStringList names;
    for (int i = 0; i < 300; ++i) {
        names << QStringLiteral("m%1.txt").arg(i);
    }
    // 300 files, each with its own text.
    const TextFiles files = writeTextFiles(fixture, names);
    auto form = fixture.createWindow();
    form->gatherFiles(files.paths);
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));

    PaintedRun painted(form);
    QString behindInfo;
    ModalAnswerer answers;
    answers.answer(QMessageBox::Yes).answerWhen(QMessageBox::Ok, painted.showsTheWindow(behindInfo));
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(form.startButton, Qt::LeftButton);
    // The elapsed time covers the whole run and the wait under the Info box.
    const qint64 elapsedMs = clock.elapsed();

    QCOMPARE(captions(answers), (QStringList{QStringLiteral("Warning"), QStringLiteral("Info")}));
    QCOMPARE(behindInfo, QStringLiteral("%1 | Total Progress 300/300 | pbCurrent 100/100 | pbTotal 300/300")
                             .arg(currentFileCaption(files.paths.back())));
    // The frame length is at least 60 per second: a screen reporting a lower rate still counts
    // 16.7 ms frames. At 60 Hz, 500 ms gives 500 / 16.7 = 29 frames, plus 1 is 30, and the bound
    // is 2 * (30 + 2) = 64 bar paints.
    const double frameMs = 1000.0 / std::max(60.0, form->screen()->refreshRate());
    const auto frames = static_cast<int>(static_cast<double>(elapsedMs) / frameMs) + 1;
    QVERIFY2(
        painted.barPaints <= 2 * (frames + 2),
        qPrintable(QStringLiteral("%1 paints of the bars in %2 ms").arg(painted.barPaints).arg(elapsedMs)));
    // Afterwards the bars keep their maximums: 100 pairs and 300 files.
    QCOMPARE(runView(form), kIdleView.arg(100).arg(300));
    for (int i = 0; i < 300; ++i) {
        QCOMPARE(fixture.readFile(names.at(i)), rewritten(files.texts.at(i), pairs));
    }
}

// Checked in the File menu, the choice outlives the window (it is kept in the configuration
// folder) and the run leaves every byte outside the replacements as it was: a file without an
// occurrence is not written at all.
void FilesTests::keepLineBreaksIsRememberedAndRuns() {
    WindowFixture fixture;
    fixture.writeFile(QStringLiteral("morvella.words"), QByteArrayLiteral("cat=dog\r\n"));
    fixture.writeFile(QStringLiteral("mixed.txt"), QByteArrayLiteral("a cat\nthe cat\r\rend"));
    fixture.writeFile(QStringLiteral("none.txt"), QByteArrayLiteral("no\nmatch"));
    const std::string none = fixture.bytesPath(QStringLiteral("none.txt"));
    // The file's state before any run, to prove later that the run did not rewrite it.
    struct stat before {};
    QCOMPARE(::stat(none.c_str(), &before), 0);
    {
        auto form = fixture.createWindow();
        auto* keep = findByName<QAction>(form.get(), "keepLineBreaksAction");
        QVERIFY(keep->isCheckable());
        QCOMPARE(keep->text(), QStringLiteral("Keep Line Breaks"));
        QVERIFY(!keep->isChecked());
        keep->trigger();
        QVERIFY(keep->isChecked());
    }
    // The choice lives in the fixture's configuration folder, in morvella.conf.
    QVERIFY(QFile::exists(fixture.path(QStringLiteral("config/morvella/morvella.conf"))));

    auto form = fixture.createWindow();
    QVERIFY(findByName<QAction>(form.get(), "keepLineBreaksAction")->isChecked());
    form->gatherFiles({fixture.bytesPath(QStringLiteral("mixed.txt")), none});
    ModalAnswerer answers;
    answers.answer(QMessageBox::Yes).answer(QMessageBox::Ok);
    QTest::mouseClick(form.startButton, Qt::LeftButton);
    QCOMPARE(captions(answers), (QStringList{QStringLiteral("Warning"), QStringLiteral("Info")}));
    // The LF, CR and CR breaks stay as they were and no final break is added; only the
    // replacements change.
    QCOMPARE(fixture.readFile(QStringLiteral("mixed.txt")), QByteArray("a dog\nthe dog\r\rend"));
    QCOMPARE(fixture.readFile(QStringLiteral("none.txt")), QByteArray("no\nmatch"));
    struct stat after {};
    QCOMPARE(::stat(none.c_str(), &after), 0);
    // Same inode and same modification time down to the nanosecond: the file was neither replaced
    // nor written.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);

    // Unchecked again, the run brings line breaks to CR LF and ends the text with one, as before.
    findByName<QAction>(form.get(), "keepLineBreaksAction")->trigger();
    // The same answerer gets answers for the second run.
    answers.answer(QMessageBox::Yes).answer(QMessageBox::Ok);
    QTest::mouseClick(form.startButton, Qt::LeftButton);
    // With the option off, even a file without an occurrence is written, with CR LF breaks and a
    // final one.
    QCOMPARE(fixture.readFile(QStringLiteral("none.txt")), QByteArray("no\r\nmatch\r\n"));
}

// Expands to the program's main, running the FilesTests slots.
MORVELLA_UI_TEST_MAIN(FilesTests)
#include "FilesTests.moc"
