/*
 * Drives real undo scenarios through the window: files are gathered, run with the Start button,
 * then Undo Last Run is triggered from its action while a ModalAnswerer answers each confirmation
 * and report in queue order. Each test builds its own WindowFixture, so the default list
 * "morvella.words" and the text files live in a temporary folder, and checks the files' bytes on
 * disk after each step. The dialogs the answerer saw are read back by index: the run's warning and
 * completion message come first, then the undo's own boxes.
 */
#include <QtTest>

#include <QDir>

#include <string>

#include <sys/stat.h>

#include "UiTestSupport.h"

namespace {

// Only the captions, in the order the dialogs opened, so a test can compare the sequence in one
// step.
QStringList captions(const ModalAnswerer& answers) {
    QStringList result;
    for (const SeenDialog& dialog : answers.seen()) {
        result << dialog.caption;
    }
    return result;
}

// Runs the gathered files with the window's Start button, answering the warning and the message.
void runFromTheWindow(const TestWindow& form, ModalAnswerer& answers) {
    // Two answers, in order: Yes for the backup warning shown before the run, Ok for the
    // completion message after it.
    answers.answer(QMessageBox::Yes).answer(QMessageBox::Ok);
    QTest::mouseClick(form.startButton, Qt::LeftButton);
}

QAction* undoAction(const TestWindow& form) {
    // Ends the test program through findByName when the window has no action of that name.
    return findByName<QAction>(form.get(), "undoLastRunAction");
}

} // namespace

class UndoTests : public QObject {
    Q_OBJECT
private slots:
    void undoPutsBackAllButTheFilesChangedSince();
    void nothingToUndo();
    void filesBeyondTheBudgetAreNamedBeforeTheRun();
    void answeredNoChangesNothing();
};

// A run from the window, then Undo Last Run from the File menu: the confirmation names the run,
// the files the run left are put back byte for byte with their mode, a file changed since is left
// and named, and the next Undo Last Run finds no run left.
void UndoTests::undoPutsBackAllButTheFilesChangedSince() {
    // The list holds one pair, cat=dog. one.txt and two.txt contain "cat", while same.txt does not
    // and must come through the run untouched.
    WindowFixture fixture;
    fixture.writeFile(QStringLiteral("morvella.words"), QByteArrayLiteral("cat=dog\r\n"));
    fixture.writeFile(QStringLiteral("one.txt"), QByteArrayLiteral("a cat\nend"));
    fixture.writeFile(QStringLiteral("two.txt"), QByteArrayLiteral("two cats"));
    fixture.writeFile(QStringLiteral("same.txt"), QByteArrayLiteral("nothing\r\n"));
    const std::string one = fixture.bytesPath(QStringLiteral("one.txt"));
    // A mode other than the usual default, so the check after the undo shows that the mode was
    // restored and not merely left as created.
    QCOMPARE(::chmod(one.c_str(), 0640), 0);
    auto form = fixture.createWindow();
    form->gatherFiles(
        {one, fixture.bytesPath(QStringLiteral("two.txt")), fixture.bytesPath(QStringLiteral("same.txt"))});
    ModalAnswerer answers;
    runFromTheWindow(form, answers);
    // The run rewrote the lines with CRLF breaks and a final break as well as replacing the word:
    // "a cat\nend" became "a dog\r\nend\r\n".
    QCOMPARE(fixture.readFile(QStringLiteral("one.txt")), QByteArray("a dog\r\nend\r\n"));
    // Changing two.txt after the run is what the undo must detect and leave alone.
    fixture.writeFile(QStringLiteral("two.txt"), QByteArrayLiteral("changed by hand"));

    answers.answer(QMessageBox::Yes).answer(QMessageBox::Ok);
    undoAction(form)->trigger();
    // Entries 0 and 1 are the run's warning and completion message, so the undo's question and
    // report are entries 2 and 3.
    QCOMPARE(captions(answers).mid(2),
             (QStringList{QStringLiteral("Undo Last Run"), QStringLiteral("Undo Last Run")}));
    const QString question = answers.seen().at(2).text;
    QVERIFY2(question.startsWith(QStringLiteral("Undo the run of ")) &&
                 question.contains(QStringLiteral("(2 files)?")),
             qPrintable(question));
    QCOMPARE(answers.seen().at(3).text, QStringLiteral("Files put back: 1\nLeft as they are: 1"));
    QCOMPARE(answers.seen().at(3).detailedText,
             QString::fromStdString(fixture.bytesPath(QStringLiteral("two.txt"))) +
                 QStringLiteral(": changed since the run; left as it is\n"));
    QCOMPARE(fixture.readFile(QStringLiteral("one.txt")), QByteArray("a cat\nend"));
    struct stat info {};
    QCOMPARE(::stat(one.c_str(), &info), 0);
    // Only the permission bits are compared; the file-type bits of st_mode are masked off with
    // 07777.
    QCOMPARE(info.st_mode & 07777, 0640u);
    QCOMPARE(fixture.readFile(QStringLiteral("two.txt")), QByteArray("changed by hand"));
    QCOMPARE(fixture.readFile(QStringLiteral("same.txt")), QByteArray("nothing\r\n"));

    // The run was consumed by the first undo, so a single Ok answers the "no run" message.
    answers.answer(QMessageBox::Ok);
    undoAction(form)->trigger();
    QCOMPARE(answers.seen().last().text, QStringLiteral("There is no run to undo."));
    QCOMPARE(answers.unexpected(), 0);
}

void UndoTests::nothingToUndo() {
    WindowFixture fixture;
    auto form = fixture.createWindow();
    ModalAnswerer answers;
    // A fresh window has no run, so the only dialog is the message, and it takes one Ok.
    answers.answer(QMessageBox::Ok);
    undoAction(form)->trigger();
    QCOMPARE(captions(answers), QStringList{QStringLiteral("Undo Last Run")});
    QCOMPARE(answers.seen().at(0).text, QStringLiteral("There is no run to undo."));
}

// With a budget smaller than a file, the warning before the run says that file cannot be undone,
// and the completion details say so again.
void UndoTests::filesBeyondTheBudgetAreNamedBeforeTheRun() {
    WindowFixture fixture;
    QVERIFY(QDir().mkpath(fixture.path(QStringLiteral("config/morvella"))));
    // Sets the undo journal budget to 16 bytes. The configuration folder has to exist first,
    // because writeFile writes the file only.
    fixture.writeFile(QStringLiteral("config/morvella/journal.conf"), QByteArrayLiteral("size = 16\n"));
    fixture.writeFile(QStringLiteral("morvella.words"), QByteArrayLiteral("cat=dog\r\n"));
    // big.txt is 40 + 5 = 45 bytes, over the 16-byte budget; small.txt is 5 bytes and fits. That
    // yields "1 file (45 bytes)" in the warning.
    fixture.writeFile(QStringLiteral("big.txt"), QByteArray(40, 'x') + "cat\r\n");
    fixture.writeFile(QStringLiteral("small.txt"), QByteArrayLiteral("cat\r\n"));
    auto form = fixture.createWindow();
    form->gatherFiles(
        {fixture.bytesPath(QStringLiteral("big.txt")), fixture.bytesPath(QStringLiteral("small.txt"))});
    ModalAnswerer answers;
    runFromTheWindow(form, answers);
    QCOMPARE(answers.seen().at(0).text,
             QStringLiteral(
                 "It is recommended to backup your files before you proceed. Are you sure you want "
                 "to continue?\n\n1 file (45 bytes) does not fit the undo journal (16 bytes) and will be "
                 "rewritten without a way back."));
    QVERIFY2(answers.seen().at(1).detailedText.endsWith(
                 QStringLiteral("1 file was rewritten without a way back: it did not fit the undo journal.\n"
                                "To undo this run, choose Undo Last Run in the File menu.\n")),
             qPrintable(answers.seen().at(1).detailedText));
    // big.txt was still rewritten: being beyond the budget removes only the way back, not the
    // replacement.
    QCOMPARE(fixture.readFile(QStringLiteral("big.txt")), QByteArray(40, 'x') + "dog\r\n");

    answers.answer(QMessageBox::Yes).answer(QMessageBox::Ok);
    undoAction(form)->trigger();
    // The undo restores small.txt only. big.txt counts as left as it is and keeps "dog".
    QCOMPARE(answers.seen().last().text, QStringLiteral("Files put back: 1\nLeft as they are: 1"));
    QCOMPARE(fixture.readFile(QStringLiteral("small.txt")), QByteArray("cat\r\n"));
    QCOMPARE(fixture.readFile(QStringLiteral("big.txt")), QByteArray(40, 'x') + "dog\r\n");
}

void UndoTests::answeredNoChangesNothing() {
    WindowFixture fixture;
    fixture.writeFile(QStringLiteral("morvella.words"), QByteArrayLiteral("cat=dog\r\n"));
    fixture.writeFile(QStringLiteral("one.txt"), QByteArrayLiteral("cat\r\n"));
    auto form = fixture.createWindow();
    form->gatherFiles({fixture.bytesPath(QStringLiteral("one.txt"))});
    ModalAnswerer answers;
    runFromTheWindow(form, answers);
    // Escape answers the undo's confirmation, which acts as No. pending() at 0 shows the answer
    // was used by a dialog and not left over.
    answers.pressEscape();
    undoAction(form)->trigger();
    QCOMPARE(captions(answers).last(), QStringLiteral("Undo Last Run"));
    QCOMPARE(answers.pending(), 0);
    QCOMPARE(fixture.readFile(QStringLiteral("one.txt")), QByteArray("dog\r\n"));
    // The run is still there to undo.
    answers.answer(QMessageBox::Yes).answer(QMessageBox::Ok);
    undoAction(form)->trigger();
    QCOMPARE(fixture.readFile(QStringLiteral("one.txt")), QByteArray("cat\r\n"));
}

// Expands to main(): builds the application object, then either runs a child scenario or runs
// UndoTests through Qt Test.
MORVELLA_UI_TEST_MAIN(UndoTests)
#include "UndoTests.moc"
