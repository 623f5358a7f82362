/*
 * Drives the preview dialog through the main window as a user would, and checks what it lists and
 * shows against files written into a fixture folder. Each test writes a word list pairing cat with
 * dog and some input files, gathers them into a window and opens the preview from the File menu.
 * It waits with the QTRY macros because results appear while the event loop runs. Snapshots of
 * every file's bytes and modification time, taken before and after, show that previewing and
 * closing leave the files untouched, while Start in the dialog rewrites them.
 */
#include <QtTest>

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTreeWidget>

#include <map>

#include "UiTestSupport.h"
#include "ui/PreviewDialog.h"

namespace {

// Every file's bytes and modification time.
using Snapshot = std::map<QString, std::pair<QByteArray, QDateTime>>;

// Reads each named file through the fixture; a file that cannot be read is stored with empty
// bytes, so snapshots compare content and time only.
Snapshot snapshot(const WindowFixture& fixture, const QStringList& names) {
    Snapshot taken;
    for (const QString& name : names) {
        taken[name] = {fixture.readFile(name).value_or(QByteArray()),
                       QFileInfo(fixture.path(name)).lastModified()};
    }
    return taken;
}

// Encodes text as UTF-16 little-endian behind a byte order mark, one code unit at a time, low byte
// first: U+00E9 becomes E9 then 00.
QByteArray utf16le(const QString& text) {
    QByteArray bytes("\xFF\xFE", 2);
    for (const QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

// Opens the preview from the File menu, as a user does.
QPointer<PreviewDialog> openPreview(const TestWindow& form) {
    auto* fileMenu = findByName<QMenu>(form.get(), "fileMenu");
    auto* preview = findByName<QAction>(form.get(), "previewAction");
    // Aborts the whole run, not just this test, when the action is not in the File menu.
    if (!fileMenu->actions().contains(preview)) {
        qFatal("Preview is not in the File menu");
    }
    // The active modal widget is read right after trigger returns, so this relies on the dialog
    // being shown without blocking; the result is null if no modal is up or it is not a
    // PreviewDialog.
    preview->trigger();
    return qobject_cast<PreviewDialog*>(QApplication::activeModalWidget());
}

QStringList rows(const QTreeWidget* list) {
    QStringList shown;
    // Each row reads column 0, a colon and column 1, e.g. "b.txt: 3 occurrences".
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        shown << list->topLevelItem(i)->text(0) + QStringLiteral(": ") + list->topLevelItem(i)->text(1);
    }
    return shown;
}

// The words the changes shown mark as replaced, in order.
QStringList markedWords(const QTextBrowser* changes) {
    QStringList marked;
    for (QTextBlock block = changes->document()->begin(); block.isValid(); block = block.next()) {
        // A fragment is a run of characters with one format, so neighbouring marked characters
        // come back as one word.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().boolProperty(PreviewDialog::replacedWordProperty)) {
                marked << it.fragment().text();
            }
        }
    }
    return marked;
}

void select(QTreeWidget* list, const QString& name) {
    const QList<QTreeWidgetItem*> found = list->findItems(name, Qt::MatchExactly, 0);
    // On failure QVERIFY returns from this helper only; the calling test goes on, with the failure
    // already recorded.
    QVERIFY(found.size() == 1);
    list->setCurrentItem(found.first());
}

} // namespace

// QtTest runs each private slot as a separate test function, and each one builds its own fixture
// folder and window.
class PreviewTests : public QObject {
    Q_OBJECT
private slots:
    void listsTheChangesAndWritesNothing();
    void closesMidWork();
    void startRunsTheRun();
};

void PreviewTests::listsTheChangesAndWritesNothing() {
    WindowFixture fixture;
    fixture.writeFile(QStringLiteral("morvella.words"), "cat=dog\r\n");
    const QStringList names{QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("breaks.txt"),
                            QStringLiteral("same.txt"), QStringLiteral("utf16.txt")};
    // a.txt has CRLF breaks and one cat; b.txt has three cats on LF lines; breaks.txt has no cat
    // and LF breaks with no final break; same.txt has neither a cat nor an LF break; utf16.txt
    // holds one cat after a non-ASCII letter.
    fixture.writeFile(names[0], "one\r\na cat\r\n");
    fixture.writeFile(names[1], "cat cat\ncat\n");
    fixture.writeFile(names[2], "a\nb");
    fixture.writeFile(names[3], "nothing\r\n");
    fixture.writeFile(names[4], utf16le(QStringLiteral("caf\u00e9 cat\r\n")));
    const Snapshot before = snapshot(fixture, names);
    auto form = fixture.createWindow();
    std::vector<std::string> paths;
    for (const QString& name : names) {
        paths.push_back(fixture.bytesPath(name));
    }
    form->gatherFiles(paths);

    QPointer<PreviewDialog> dialog = openPreview(form);
    QVERIFY(dialog != nullptr);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Preview"));
    auto* status = findByName<QLabel>(dialog, "previewStatus");
    auto* list = findByName<QTreeWidget>(dialog, "previewFileList");
    auto* changes = findByName<QTextBrowser>(dialog, "previewChanges");
    // QTRY_COMPARE keeps the event loop running until the work finishes: four files change,
    // same.txt does not, and the progress bar then stands at all five files.
    QTRY_COMPARE(status->text(), QStringLiteral("Files that would change: 4 of 5"));
    QCOMPARE(findByName<QProgressBar>(dialog, "previewProgress")->value(), 5);
    QCOMPARE(rows(list),
             (QStringList{QStringLiteral("a.txt: 1 occurrence"), QStringLiteral("b.txt: 3 occurrences"),
                          QStringLiteral("breaks.txt: only line breaks"),
                          QStringLiteral("utf16.txt: 1 occurrence")}));

    // The first file is shown at once; lines that change next to each other go before, then after.
    QVERIFY(changes->toPlainText().contains(QStringLiteral("- a cat\n+ a dog")));
    select(list, QStringLiteral("b.txt"));
    // b.txt's two neighbouring changed lines give both removed lines first and both added lines
    // after, not interleaved.
    QVERIFY(changes->toPlainText().contains(QStringLiteral("- cat cat\n- cat\n+ dog dog\n+ dog")));
    // Each replaced word is marked in both the removed and the added lines: three cats, then three
    // dogs.
    QCOMPARE(markedWords(changes),
             (QStringList{QStringLiteral("cat"), QStringLiteral("cat"), QStringLiteral("cat"),
                          QStringLiteral("dog"), QStringLiteral("dog"), QStringLiteral("dog")}));
    select(list, QStringLiteral("utf16.txt"));
    // Prints the decoded text on failure, so a misread byte order mark shows in the log.
    QVERIFY2(changes->toPlainText().contains(QStringLiteral("- caf\u00e9 cat\n+ caf\u00e9 dog")),
             qPrintable(changes->toPlainText()));
    select(list, QStringLiteral("breaks.txt"));
    QVERIFY(changes->toPlainText().contains(QStringLiteral("Only the line breaks change")));

    QTest::mouseClick(findByName<QPushButton>(dialog, "previewCloseButton"), Qt::LeftButton);
    // The QPointer goes null only when the dialog is deleted, so closing must destroy it, not just
    // hide it.
    QTRY_VERIFY(dialog.isNull());
    // Same bytes and same modification times for all five files: the preview wrote nothing.
    QVERIFY(snapshot(fixture, names) == before);

    // With the run's own options: kept line breaks change nothing of their own.
    findByName<QAction>(form.get(), "keepLineBreaksAction")->trigger();
    dialog = openPreview(form);
    QVERIFY(dialog != nullptr);
    // breaks.txt drops out, since with the kept line breaks its only change is gone.
    QTRY_COMPARE(findByName<QLabel>(dialog, "previewStatus")->text(),
                 QStringLiteral("Files that would change: 3 of 5"));
    QCOMPARE(rows(findByName<QTreeWidget>(dialog, "previewFileList")),
             (QStringList{QStringLiteral("a.txt: 1 occurrence"), QStringLiteral("b.txt: 3 occurrences"),
                          QStringLiteral("utf16.txt: 1 occurrence")}));
    dialog->close();
    QTRY_VERIFY(dialog.isNull());
    QVERIFY(snapshot(fixture, names) == before);
}

// Closed while it looks at large files, the preview goes at once and leaves them as they were.
void PreviewTests::closesMidWork() {
    WindowFixture fixture;
    fixture.writeFile(QStringLiteral("morvella.words"), "cat=dog\r\n");
    QStringList names;
    std::vector<std::string> paths;
    // Each file is one cat line, then 8 << 20 = 8,388,608 'x' bytes, large enough that the preview
    // is still working when it is closed.
    const QByteArray text = QByteArray("a cat\r\n") + QByteArray(8 << 20, 'x') + "\r\n";
    for (int i = 0; i < 8; ++i) {
        names << QStringLiteral("big%1.txt").arg(i);
        fixture.writeFile(names.last(), text);
        paths.push_back(fixture.bytesPath(names.last()));
    }
    const Snapshot before = snapshot(fixture, names);
    auto form = fixture.createWindow();
    form->gatherFiles(paths);

    QPointer<PreviewDialog> dialog = openPreview(form);
    QVERIFY(dialog != nullptr);
    auto* progress = findByName<QProgressBar>(dialog, "previewProgress");
    // Waits until at least one file is done, so the close lands while the rest are in progress.
    QTRY_VERIFY(progress->value() >= 1);
    QTest::mouseClick(findByName<QPushButton>(dialog, "previewCloseButton"), Qt::LeftButton);
    // Within QTRY_VERIFY's default wait the dialog must be deleted, and no other modal window may
    // be left behind.
    QTRY_VERIFY(dialog.isNull());
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QVERIFY(snapshot(fixture, names) == before);
}

// Start in the dialog closes it and runs the run as the window's Start does: warning, run, message.
void PreviewTests::startRunsTheRun() {
    WindowFixture fixture;
    fixture.writeFile(QStringLiteral("morvella.words"), "cat=dog\r\n");
    fixture.writeFile(QStringLiteral("a.txt"), "a cat\n");
    auto form = fixture.createWindow();
    form->gatherFiles({fixture.bytesPath(QStringLiteral("a.txt"))});

    QPointer<PreviewDialog> dialog = openPreview(form);
    QVERIFY(dialog != nullptr);
    // Waits until a.txt has been looked at, so Start is pressed on finished preview results.
    QTRY_COMPARE(findByName<QTreeWidget>(dialog, "previewFileList")->topLevelItemCount(), 1);
    QTest::mouseClick(findByName<QPushButton>(dialog, "previewStartButton"), Qt::LeftButton);
    // The answerer is made after the click returns, so the warning must come up later from the
    // event loop; Yes answers it and Ok answers the completion message.
    ModalAnswerer answers;
    answers.answer(QMessageBox::Yes).answer(QMessageBox::Ok);
    // Both answers used means both boxes appeared, in that order.
    QTRY_COMPARE(answers.pending(), 0);
    QVERIFY(dialog.isNull());
    QCOMPARE(answers.seen().at(0).caption, QStringLiteral("Warning"));
    QCOMPARE(answers.seen().at(1).text, QStringLiteral("Word replacement complete"));
    // The run turns the LF break into CRLF as well as replacing the word.
    QCOMPARE(fixture.readFile(QStringLiteral("a.txt")), QByteArray("a dog\r\n"));
}

// The class is declared in this file, so its moc output is included at the end.
MORVELLA_UI_TEST_MAIN(PreviewTests)
#include "PreviewTests.moc"
