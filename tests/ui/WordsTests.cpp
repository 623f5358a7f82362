/*
 * Drives the main window through simulated keys, mouse clicks, canned file-dialog answers and
 * answered message boxes. After each step it checks the word list widget, the find word and
 * replacement edits, the window's word list and its modified flag. Each test builds a
 * WindowFixture, which can write files before createWindow so the window starts with those lines,
 * and can read files back afterwards to check saves. The helpers below type, click and read rows.
 * BoxEvents records the widget's selectionChange and click signals in order, so a test can compare
 * them and clear them with take(). Answers for dialogs and message boxes are always queued before
 * the step that opens them.
 */
#include <QtTest>

#include <algorithm>
#include <utility>

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>

#include "UiTestSupport.h"
#include "text/Errors.h"
#include "ui/ListBoxLines.h"
#include "ui/WordListBox.h"

namespace {

// Replaces the text of a line edit the way a user does: select all, then type.
// Text with a control character in it is pasted, as nobody can type it.
void typeInto(QLineEdit* edit, const QString& text) {
    // Ctrl+A then Delete empties the edit first, so the new text replaces what was there instead
    // of being inserted into it.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    // A single code point below 0x20, such as the \n in "a\nb", sends the whole text by Ctrl+V
    // paste instead of key by key; this overwrites the application clipboard.
    if (std::any_of(text.begin(), text.end(), [](QChar ch) { return ch.unicode() < 0x20; })) {
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        return;
    }
    for (const QChar ch : text) {
        // Each character goes as its own key click with Key_unknown and the character as the event
        // text, so the edit inserts the event text and not a key code; letter case and blanks
        // arrive as given.
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

// Clicks the centre of the row's visual rectangle on the viewport, where the list widget takes its
// mouse events; the row must be in range, as item() gives a null item otherwise.
void clickLine(QListWidget* box, int row, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(box->viewport(), button, {}, box->visualItemRect(box->item(row)).center());
}

// Reads the displayed text of every row in row order, for comparison with an expected QStringList.
QStringList lines(const QListWidget* box) {
    QStringList result;
    for (int i = 0; i < box->count(); ++i) {
        result << box->item(i)->text();
    }
    return result;
}

// Returns the bytes a row keeps under Qt::UserRole; the non-UTF-8 test compares these rather than
// the displayed QString.
QByteArray lineBytes(const QListWidget* box, int row) {
    return box->item(row)->data(Qt::UserRole).toByteArray();
}

// Finds the tool button by object name among all the window's descendants and clicks it. QVERIFY2
// returns from this helper only, so a missing button marks the test failed but the caller still
// goes on.
void pressTool(const TestWindow& form, const char* name) {
    auto* button = form->findChild<QToolButton*>(QLatin1String(name));
    QVERIFY2(button != nullptr, name);
    QTest::mouseClick(button, Qt::LeftButton);
}

// Rebuilds the word list widget as Load List does, from the default word list file.
void reloadWordList(WindowFixture& fixture, const TestWindow& form) {
    // The answer is queued before the action fires, so the dialog the action opens takes the
    // default file's path at once.
    fixture.fileDialogs->answer(std::vector{form->defaultListFile()});
    form.loadWordListAction->trigger();
}

// The events of the word list widget, in the order they were raised.
class BoxEvents {
public:
    // Both connections use m_context as their context object, so they are cut when this object is
    // destroyed and never write into a destroyed BoxEvents.
    explicit BoxEvents(WordListBox* box) {
        QObject::connect(box, &WordListBox::selectionChange, &m_context,
                         [this](bool user) { events << (user ? "selection(user)" : "selection(code)"); });
        QObject::connect(box, &WordListBox::click, &m_context, [this] { events << "click"; });
    }
    // Returns the events gathered so far and leaves the list empty, so each check sees only what
    // the last step raised.
    QStringList take() { return std::exchange(events, {}); }
    QStringList events;

private:
    // Serves only as the context of the connections; it is declared after events, so it is
    // destroyed first, before the list the lambdas append to.
    QObject m_context;
};

// Shared by the data rows for "=" in either word; it is compared with the message box text in
// full.
const QString kEqualsRefused =
    QStringLiteral("A word cannot contain \"=\": the word list file would not read it back.");

} // namespace

// Each private slot is one QtTest case, run in declaration order; a slot ending in _data fills the
// table that its namesake then runs once per row.
class WordsTests : public QObject {
    Q_OBJECT
private slots:
    void addsNewPairs();
    void updatesThePairOfTheSelectedLine();
    void updatesWithNothingSelected();
    void refusesMissingAndUnreadableWords_data();
    void refusesMissingAndUnreadableWords();
    void selectsWithMouseAndKeyboard();
    void selectionFromCodeRaisesOnlyItsChange();
    void quickSearchSelectsFirstMatchingLine();
    void quickSearchGivesBackItsPlaceholder();
    void removesOnlyTheSelectedPair();
    void clearsTheList();
    void loadReplacesTheList();
    void failedLoadEmptiesTheBox();
    void saveWritesDefaultFileAndCloseStillAsks();
    void saveAsWritesTheLines();
    void saveAsAsksBeforeReplacing();
    void wordsThatAreNotUtf8KeepTheirBytes();
};

void WordsTests::addsNewPairs() {
    WindowFixture fixture;
    auto form = fixture.createWindow();
    // Waits for activation so that focus checks and key clicks reach the window.
    QVERIFY(QTest::qWaitForWindowActive(form.get()));

    typeInto(form.findWordEdit, QStringLiteral("cat"));
    typeInto(form.replacementEdit, QStringLiteral("dog"));
    QTest::mouseClick(form.addButton, Qt::LeftButton);
    // A new find word appends one line, shown as find word, "=", replacement.
    QCOMPARE(lines(form.wordListBox), QStringList{"cat=dog"});
    QCOMPARE(form.wordListBox->selectedIndex(), 0);
    QCOMPARE(form.findWordEdit->text(), QStringLiteral("cat"));
    QCOMPARE(form.replacementEdit->text(), QStringLiteral("dog"));
    // Focus returns to the find word edit after Add; QTRY_VERIFY polls because the focus change
    // can arrive after the click returns.
    QTRY_VERIFY(form.findWordEdit->hasFocus());
    QVERIFY(form->isWordListModified());

    typeInto(form.findWordEdit, QStringLiteral("bird"));
    typeInto(form.replacementEdit, QStringLiteral("fish"));
    QTest::mouseClick(form.addButton, Qt::LeftButton);
    // The second new pair goes to the end and becomes the selected line, index 1.
    QCOMPARE(lines(form.wordListBox), (QStringList{"cat=dog", "bird=fish"}));
    QCOMPARE(form.wordListBox->selectedIndex(), 1);
    QCOMPARE(form.findWordEdit->text(), QStringLiteral("bird"));
    QCOMPARE(form.replacementEdit->text(), QStringLiteral("fish"));

    // The lookup is exact: another letter case or a leading blank is another find word.
    typeInto(form.findWordEdit, QStringLiteral("Cat"));
    // Neither "Cat" nor " cat" matches the stored "cat", so both are added as new pairs.
    typeInto(form.replacementEdit, QStringLiteral("Dog"));
    QTest::mouseClick(form.addButton, Qt::LeftButton);
    typeInto(form.findWordEdit, QStringLiteral(" cat"));
    typeInto(form.replacementEdit, QStringLiteral("dog "));
    QTest::mouseClick(form.addButton, Qt::LeftButton);
    // Four lines prove no match was found by case or by trimming; the stored words of pair 3 keep
    // their leading and trailing blanks byte for byte.
    QCOMPARE(lines(form.wordListBox), (QStringList{"cat=dog", "bird=fish", "Cat=Dog", " cat=dog "}));
    QCOMPARE(form->wordList().size(), 4);
    QCOMPARE(QByteArray::fromStdString(form->wordList().at(3).findWord), QByteArray(" cat"));
    QCOMPARE(QByteArray::fromStdString(form->wordList().at(3).replacement), QByteArray("dog "));
    QCOMPARE(form.wordListBox->selectedIndex(), 3);
}

void WordsTests::updatesThePairOfTheSelectedLine() {
    WindowFixture fixture;
    fixture.writeFile(QStringLiteral("morvella.words"), "cat=dog\r\nbird=fish\r\n");
    auto form = fixture.createWindow();

    // A click on a line copies its two words into the two edits.
    clickLine(form.wordListBox, 0);
    QCOMPARE(form.findWordEdit->text(), QStringLiteral("cat"));
    typeInto(form.replacementEdit, QStringLiteral("cow"));
    QTest::mouseClick(form.addButton, Qt::LeftButton);

    QCOMPARE(lines(form.wordListBox), (QStringList{"cat=cow", "bird=fish"}));
    QCOMPARE(form->wordList().size(), 2);
    QCOMPARE(form.wordListBox->selectedIndex(), 0);
    QCOMPARE(form.findWordEdit->text(), QStringLiteral("cat"));
    QCOMPARE(form.replacementEdit->text(), QStringLiteral("cow"));
    QVERIFY(form->isWordListModified());
}

// With no line selected, a find word that is already listed still updates that pair in place;
// afterwards the selection stays at -1 and both edits are emptied, unlike an update made from a
// selected line.
void WordsTests::updatesWithNothingSelected() {
    WindowFixture fixture;
    fixture.writeFile(QStringLiteral("morvella.words"), "cat=dog\r\nbird=fish\r\n");
    auto form = fixture.createWindow();

    typeInto(form.findWordEdit, QStringLiteral("bird"));
    typeInto(form.replacementEdit, QStringLiteral("eel"));
    QTest::mouseClick(form.addButton, Qt::LeftButton);

    QCOMPARE(lines(form.wordListBox), (QStringList{"cat=dog", "bird=eel"}));
    QCOMPARE(form.wordListBox->selectedIndex(), -1);
    QCOMPARE(form.findWordEdit->text(), QString());
    QCOMPARE(form.replacementEdit->text(), QString());
    QVERIFY(form->isWordListModified());
}

// Each row gives the typed find word, the typed replacement and the one message the window must
// show.
void WordsTests::refusesMissingAndUnreadableWords_data() {
    QTest::addColumn<QString>("findWord");
    QTest::addColumn<QString>("replacementWord");
    QTest::addColumn<QString>("message");
    // Converts from UTF-8 so the rows can be written as plain literals.
    const auto row = [](const char* name, const char* base, const char* replacement, const QString& message) {
        QTest::newRow(name) << QString::fromUtf8(base) << QString::fromUtf8(replacement) << message;
    };
    const QString emptyFind = QStringLiteral("Find Word is Empty");
    const QString emptyReplacement = QStringLiteral("Replace with word is empty");
    const QString lineBreak =
        QStringLiteral("A word cannot contain a line break or a NUL character: the word "
                       "list file would not read it back.");
    row("empty find word", "", "dog", emptyFind);
    // Blanks alone count as an empty word.
    row("blank find word", "   ", "dog", emptyFind);
    row("blank replacement", "cat", "  ", emptyReplacement);
    // With both words blank only the find word message is expected, so the find word is checked
    // before the replacement.
    row("both blank", " ", " ", emptyFind);
    row("= in find word", "a=b", "c", kEqualsRefused);
    row("= in replacement", "a", "b=c", kEqualsRefused);
    row("= alone", "=", "x", kEqualsRefused);
    // These rows hold control characters, so typeInto pastes them rather than typing them.
    row("pasted line break", "a\nb", "c", lineBreak);
    row("pasted carriage return", "a", "b\rc", lineBreak);
}

// Starts with the single line selected and types the row's words; the Add must show exactly one OK
// box and leave the list, the selection, both edits and the modified flag as they were.
void WordsTests::refusesMissingAndUnreadableWords() {
    QFETCH(QString, findWord);
    QFETCH(QString, replacementWord);
    QFETCH(QString, message);
    WindowFixture fixture;
    fixture.writeFile(QStringLiteral("morvella.words"), "cat=dog\r\n");
    auto form = fixture.createWindow();
    clickLine(form.wordListBox, 0);
    typeInto(form.findWordEdit, findWord);
    typeInto(form.replacementEdit, replacementWord);

    // Queued before the click because the box is modal and the click returns only after it is
    // answered.
    ModalAnswerer answers;
    answers.answer(QMessageBox::Ok);
    QTest::mouseClick(form.addButton, Qt::LeftButton);

    // One box only: a refused Add stops at its first message.
    QCOMPARE(answers.seen().size(), 1);
    QCOMPARE(answers.seen().at(0).caption, QStringLiteral("Morvella"));
    QCOMPARE(answers.seen().at(0).text, message);
    QCOMPARE(answers.seen().at(0).buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(lines(form.wordListBox), QStringList{"cat=dog"});
    QCOMPARE(form->wordList().size(), 1);
    QCOMPARE(form.wordListBox->selectedIndex(), 0);
    QCOMPARE(form.findWordEdit->text(), findWord);
    QCOMPARE(form.replacementEdit->text(), replacementWord);
    QVERIFY(!form->isWordListModified());
}

// A click on a new line raises selection(user) and then click; the click is what fills the edits,
// as the repeated click on the same line shows.
void WordsTests::selectsWithMouseAndKeyboard() {
    WindowFixture fixture;
    fixture.writeFile(QStringLiteral("morvella.words"), "a=b\r\nc=d\r\ne=f\r\n");
    auto form = fixture.createWindow();
    BoxEvents events(form.wordListBox);

    clickLine(form.wordListBox, 1);
    // The user selection comes first, then the click.
    QCOMPARE(events.take(), (QStringList{"selection(user)", "click"}));
    QCOMPARE(form.wordListBox->selectedIndex(), 1);
    QCOMPARE(form.findWordEdit->text(), QStringLiteral("c"));
    QCOMPARE(form.replacementEdit->text(), QStringLiteral("d"));

    // A click on the selected line: only the click, which fills the boxes again.
    form.findWordEdit->clear();
    clickLine(form.wordListBox, 1);
    QCOMPARE(events.take(), QStringList{"click"});
    QCOMPARE(form.findWordEdit->text(), QStringLiteral("c"));

    // Keyboard moves raise the same two events as a mouse click, so they fill the edits the same
    // way.
    QTest::keyClick(form.wordListBox, Qt::Key_Down);
    QCOMPARE(events.take(), (QStringList{"selection(user)", "click"}));
    QCOMPARE(form.wordListBox->selectedIndex(), 2);
    QCOMPARE(form.findWordEdit->text(), QStringLiteral("e"));
    QCOMPARE(form.replacementEdit->text(), QStringLiteral("f"));

    // At the last line Down changes nothing and raises nothing.
    QTest::keyClick(form.wordListBox, Qt::Key_Down);
    QCOMPARE(events.take(), QStringList());

    // Home goes to row 0 from row 2 and fills the edits with its words.
    QTest::keyClick(form.wordListBox, Qt::Key_Home);
    QCOMPARE(events.take(), (QStringList{"selection(user)", "click"}));
    QCOMPARE(form.findWordEdit->text(), QStringLiteral("a"));

    // Coming into a box without a selected line, Down selects the first line.
    reloadWordList(fixture, form);
    // Reloading fills the box with no selected line and raises no event.
    QCOMPARE(events.take(), QStringList());
    // Focus is given with Tab as reason, as when the user tabs into the box; Down then selects row
    // 0, as there is no current line to move from.
    form.wordListBox->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(form.wordListBox->hasFocus());
    QTest::keyClick(form.wordListBox, Qt::Key_Down);
    QCOMPARE(form.wordListBox->selectedIndex(), 0);
    QCOMPARE(events.take(), (QStringList{"selection(user)", "click"}));
}

// setSelectedIndex raises selection(code) only when the index changes, and never click; the
// handler of a code selection puts the whole line, "c=d", into the find word edit without
// splitting it.
void WordsTests::selectionFromCodeRaisesOnlyItsChange() {
    WindowFixture fixture;
    fixture.writeFile(QStringLiteral("morvella.words"), "a=b\r\nc=d\r\n");
    auto form = fixture.createWindow();
    BoxEvents events(form.wordListBox);

    form.wordListBox->setSelectedIndex(1);
    QCOMPARE(events.take(), QStringList{"selection(code)"});
    QCOMPARE(form.findWordEdit->text(), QStringLiteral("c=d"));
    // The same index again raises nothing.
    form.wordListBox->setSelectedIndex(1);
    QCOMPARE(events.take(), QStringList());
    form.wordListBox->setSelectedIndex(-1);
    QCOMPARE(events.take(), QStringList{"selection(code)"});
    // With no line to read, the handler drops its error and leaves the box as it was.
    QCOMPARE(form.findWordEdit->text(), QStringLiteral("c=d"));
    // Index 2 is past the two lines, so setSelectedIndex throws LineIndexError instead of
    // selecting.
    bool refused = false;
    try {
        form.wordListBox->setSelectedIndex(2);
    } catch (const morvella::LineIndexError&) {
        refused = true;
    }
    QVERIFY(refused);

    // Filling and emptying raise nothing and leave no line selected.
    form.wordListBox->setSelectedIndex(0);
    // Drops the selection(code) raised by index 0, so the next take shows only what reload and
    // clear raise.
    events.take();
    reloadWordList(fixture, form);
    QCOMPARE(form.wordListBox->selectedIndex(), -1);
    form.clearWordListAction->trigger();
    QCOMPARE(events.take(), QStringList());

    // A line edit raises one change for every change of its text, none for the same text.
    QSignalSpy changes(form.quickSearchEdit, &QLineEdit::textChanged);
    // The edit starts with its placeholder text, so "x" is a change.
    form.quickSearchEdit->setText(QStringLiteral("x"));
    form.quickSearchEdit->setText(QStringLiteral("x"));
    QTest::keyClicks(form.quickSearchEdit, QStringLiteral("yz"));
    form.quickSearchEdit->clear();
    // Four changes: "x", "xy", "xyz", then empty; the second setText("x") changes nothing and
    // emits nothing.
    QCOMPARE(changes.size(), 4);
}

// The box is searched as the user types in the quick search edit; a hit selects the line from
// code, so the find word edit gets the whole line while the replacement edit keeps "kept".
void WordsTests::quickSearchSelectsFirstMatchingLine() {
    WindowFixture fixture;
    fixture.writeFile(QStringLiteral("morvella.words"), "apple=pie\r\ngrape=fruit\r\n");
    auto form = fixture.createWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    typeInto(form.replacementEdit, QStringLiteral("kept"));
    BoxEvents events(form.wordListBox);

    QTest::mouseClick(form.quickSearchEdit, Qt::LeftButton);
    QTRY_VERIFY(form.quickSearchEdit->hasFocus());
    QCOMPARE(form.quickSearchEdit->text(), QString());

    // "RAP" matches "grape=fruit" with case ignored, selecting row 1 with one selection(code)
    // event.
    QTest::keyClicks(form.quickSearchEdit, QStringLiteral("RAP"));
    QCOMPARE(form.wordListBox->selectedIndex(), 1);
    QCOMPARE(form.findWordEdit->text(), QStringLiteral("grape=fruit"));
    QCOMPARE(form.replacementEdit->text(), QStringLiteral("kept"));
    QCOMPARE(events.take(), QStringList{"selection(code)"});

    // No match keeps the selection; a match across the "=" finds the first line.
    QTest::keyClicks(form.quickSearchEdit, QStringLiteral("X"));
    // The text is now "RAPX", which no line contains, so the selection stays at 1.
    QCOMPARE(form.wordListBox->selectedIndex(), 1);
    // "=" is in both lines; the first, row 0, wins.
    typeInto(form.quickSearchEdit, QStringLiteral("="));
    QCOMPARE(form.wordListBox->selectedIndex(), 0);
    QCOMPARE(form.findWordEdit->text(), QStringLiteral("apple=pie"));
    // "E=F" with case ignored is only in "grape=fruit"; "apple=pie" holds "e=p", so row 1 is
    // selected.
    typeInto(form.quickSearchEdit, QStringLiteral("E=F"));
    QCOMPARE(form.wordListBox->selectedIndex(), 1);
    // Empty text finds no line rather than the first, and matching ignores case.
    QCOMPARE(findLineContaining(form.wordListBox, ""), -1);
    QCOMPARE(findLineContaining(form.wordListBox, "PIE"), 0);
    QCOMPARE(findLineContaining(form.wordListBox, "pear"), -1);
}

// The edit shows "Quick Search" as real text while unfocused: gaining focus empties it, losing
// focus puts it back, and that text is then searched like typed text.
void WordsTests::quickSearchGivesBackItsPlaceholder() {
    WindowFixture fixture;
    fixture.writeFile(QStringLiteral("morvella.words"), "a=b\r\nquick search=x\r\n");
    auto form = fixture.createWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QCOMPARE(form.quickSearchEdit->text(), QStringLiteral("Quick Search"));

    // Clicking in empties the placeholder before any typing.
    QTest::mouseClick(form.quickSearchEdit, Qt::LeftButton);
    QTRY_VERIFY(form.quickSearchEdit->hasFocus());
    QCOMPARE(form.quickSearchEdit->text(), QString());
    QTest::keyClicks(form.quickSearchEdit, QStringLiteral("a="));
    QCOMPARE(form.wordListBox->selectedIndex(), 0);

    // Leaving puts the placeholder back, and the search for it selects the line that holds it.
    QTest::mouseClick(form.findWordEdit, Qt::LeftButton);
    QTRY_VERIFY(form.findWordEdit->hasFocus());
    QCOMPARE(form.quickSearchEdit->text(), QStringLiteral("Quick Search"));
    // The restored "Quick Search" matches "quick search=x" with case ignored, so row 1 is selected
    // and its whole line lands in the find word edit.
    QCOMPARE(form.wordListBox->selectedIndex(), 1);
    QCOMPARE(form.findWordEdit->text(), QStringLiteral("quick search=x"));

    // Its own context menu does not leave the box: what was typed stays.
    QTest::mouseClick(form.quickSearchEdit, Qt::LeftButton);
    QTRY_VERIFY(form.quickSearchEdit->hasFocus());
    QTest::keyClicks(form.quickSearchEdit, QStringLiteral("b"));
    // A focus-out with PopupFocusReason is sent by hand, as a context menu would cause; the edit
    // keeps "b" and does not restore the placeholder.
    QFocusEvent popupOut(QEvent::FocusOut, Qt::PopupFocusReason);
    QApplication::sendEvent(form.quickSearchEdit, &popupOut);
    QCOMPARE(form.quickSearchEdit->text(), QStringLiteral("b"));
}

// Remove acts only on a selected line: with none it changes nothing and leaves the flag clear.
void WordsTests::removesOnlyTheSelectedPair() {
    WindowFixture fixture;
    fixture.writeFile(QStringLiteral("morvella.words"), "a=b\r\nc=d\r\ne=f\r\n");
    auto form = fixture.createWindow();

    form.removeWordPairAction->trigger();
    QCOMPARE(lines(form.wordListBox), (QStringList{"a=b", "c=d", "e=f"}));
    QVERIFY(!form->isWordListModified());

    // After selecting row 1 and typing a replacement, Remove drops exactly that pair from box and
    // list, clears the selection and leaves both edits as they were.
    clickLine(form.wordListBox, 1);
    typeInto(form.replacementEdit, QStringLiteral("typed"));
    form.removeWordPairAction->trigger();
    QCOMPARE(lines(form.wordListBox), (QStringList{"a=b", "e=f"}));
    QCOMPARE(form->wordList().size(), 2);
    // Row 1 now holds "e": later pairs move down by one.
    QCOMPARE(QByteArray::fromStdString(form->wordList().at(1).findWord), QByteArray("e"));
    QCOMPARE(form.wordListBox->selectedIndex(), -1);
    QCOMPARE(form.findWordEdit->text(), QStringLiteral("c"));
    QCOMPARE(form.replacementEdit->text(), QStringLiteral("typed"));
    QVERIFY(form->isWordListModified());
}

void WordsTests::clearsTheList() {
    WindowFixture fixture;
    auto form = fixture.createWindow();
    // Clearing marks the list modified even when it was already empty.
    pressTool(form, "clearWordListButton");
    QVERIFY(form->isWordListModified());

    fixture.writeFile(QStringLiteral("morvella.words"), "a=b\r\nc=d\r\n");
    // A second window from the same fixture loads the file written just before it.
    auto filled = fixture.createWindow();
    clickLine(filled.wordListBox, 0);
    pressTool(filled, "clearWordListButton");
    QCOMPARE(filled.wordListBox->count(), 0);
    QCOMPARE(filled->wordList().size(), 0);
    // Clear leaves the edits untouched; "a" is still there from the click.
    QCOMPARE(filled.findWordEdit->text(), QStringLiteral("a"));
    QVERIFY(filled->isWordListModified());
}

void WordsTests::loadReplacesTheList() {
    WindowFixture fixture;
    // Ten lines in the default file make a cancelled or failed load show as a count other than 10.
    QByteArray ten;
    for (int i = 0; i < 10; ++i) {
        ten += "w" + QByteArray::number(i) + "=r\r\n";
    }
    fixture.writeFile(QStringLiteral("morvella.words"), ten);
    // Five lines split at CR LF, CR and LF: "no pair" has no "=" and "a=b=c" has two, so only the
    // x, y and z pairs load.
    fixture.writeFile(QStringLiteral("other.words"), "x=1\r\nno pair\r\ny=2\ra=b=c\nz=3");
    auto form = fixture.createWindow();
    QCOMPARE(form.wordListBox->count(), 10);
    const std::string defaultListFile = form->defaultListFile();

    // An empty answer is a cancelled dialog: the list stays as it was.
    fixture.fileDialogs->answer(std::nullopt);
    pressTool(form, "loadWordListButton");
    QCOMPARE(form.wordListBox->count(), 10);

    fixture.fileDialogs->answer(std::vector{fixture.bytesPath(QStringLiteral("other.words"))});
    pressTool(form, "loadWordListButton");
    // Both loads asked the dialog; the second asked to open, not save, with the word list filter.
    QCOMPARE(fixture.fileDialogs->asked.size(), 2);
    QCOMPARE(fixture.fileDialogs->asked.at(1).filter, QStringLiteral("Word List Files (*.words)|*.words"));
    QVERIFY(!fixture.fileDialogs->asked.at(1).save);
    QCOMPARE(lines(form.wordListBox), (QStringList{"x=1", "y=2", "z=3"}));
    QCOMPARE(form->wordList().size(), 3);
    // Loading another file does not change which file Save writes.
    QCOMPARE(form->defaultListFile(), defaultListFile);
    QVERIFY(!form->isWordListModified());

    // Loading does not count as a change: closing asks nothing.
    ModalAnswerer answers;
    // With the modified flag clear, close shows no box; the answerer would record one if it did.
    form->close();
    QCOMPARE(answers.seen().size(), 0);
}

void WordsTests::failedLoadEmptiesTheBox() {
    WindowFixture fixture;
    fixture.writeFile(QStringLiteral("morvella.words"), "a=b\r\nc=d\r\n");
    auto form = fixture.createWindow();
    clickLine(form.wordListBox, 1);

    // A path in the fixture folder that was never written, so it cannot be opened.
    fixture.fileDialogs->answer(std::vector{fixture.bytesPath(QStringLiteral("missing.words"))});
    ModalAnswerer answers;
    answers.answer(QMessageBox::Ok);
    pressTool(form, "loadWordListButton");

    QCOMPARE(answers.seen().size(), 1);
    QCOMPARE(answers.seen().at(0).icon, QMessageBox::Critical);
    // The box text starts with the path in quotes; on failure the message is printed so it can be
    // read.
    QVERIFY2(answers.seen().at(0).text.startsWith(QStringLiteral("Unable to open file \"") +
                                                  fixture.path(QStringLiteral("missing.words"))),
             qPrintable(answers.seen().at(0).text));
    // The failed load still empties the list and the box, and the flag stays clear.
    QCOMPARE(form->wordList().size(), 0);
    QCOMPARE(form.wordListBox->count(), 0);
    QVERIFY(!form->isWordListModified());
}

void WordsTests::saveWritesDefaultFileAndCloseStillAsks() {
    WindowFixture fixture;
    // The default file ends its line with LF only.
    fixture.writeFile(QStringLiteral("morvella.words"), "a=b\n");
    auto form = fixture.createWindow();
    typeInto(form.findWordEdit, QStringLiteral("cat"));
    typeInto(form.replacementEdit, QStringLiteral("dog"));
    QTest::mouseClick(form.addButton, Qt::LeftButton);
    clickLine(form.wordListBox, 0);

    pressTool(form, "saveWordListButton");
    // Save rewrites the default file with CR LF after every line, the LF-only line included.
    QCOMPARE(fixture.readFile(QStringLiteral("morvella.words")), QByteArray("a=b\r\ncat=dog\r\n"));
    QCOMPARE(form->wordList().size(), 2);
    QCOMPARE(QByteArray::fromStdString(form->wordList().at(1).replacement), QByteArray("dog"));
    QCOMPARE(lines(form.wordListBox), (QStringList{"a=b", "cat=dog"}));
    QCOMPARE(form.wordListBox->selectedIndex(), 0);
    // Save leaves the selection as it was and does not clear the modified flag.
    QVERIFY(form->isWordListModified());

    // The menu item saves the same way; the save does not end the question on close.
    fixture.writeFile(QStringLiteral("morvella.words"), "");
    // The file was emptied first, so this compare proves the menu action wrote it again.
    form.saveWordListAction->trigger();
    QCOMPARE(fixture.readFile(QStringLiteral("morvella.words")), QByteArray("a=b\r\ncat=dog\r\n"));
    ModalAnswerer answers;
    // No answers the save question, so close goes on without saving.
    answers.answer(QMessageBox::No);
    form->close();
    QCOMPARE(answers.seen().size(), 1);
    QCOMPARE(answers.seen().at(0).caption, QStringLiteral("Modified"));
    QCOMPARE(answers.seen().at(0).text,
             QStringLiteral("Word List has been modified. Would you like to save it?"));
}

void WordsTests::saveAsWritesTheLines() {
    WindowFixture fixture;
    auto form = fixture.createWindow();

    ModalAnswerer answers;
    answers.answer(QMessageBox::Ok);
    // With an empty list, Save As shows one box and opens no file dialog.
    pressTool(form, "saveWordListAsButton");
    QCOMPARE(answers.seen().size(), 1);
    QCOMPARE(answers.seen().at(0).text, QStringLiteral("Word replacment list is empty. Nothing to save"));
    QCOMPARE(fixture.fileDialogs->asked.size(), 0);

    // Two pairs typed through the edits; QLatin1String suits these ASCII words.
    for (const auto& [base, replacement] : {std::pair{"a", "b"}, std::pair{"c", "d"}}) {
        typeInto(form.findWordEdit, QLatin1String(base));
        typeInto(form.replacementEdit, QLatin1String(replacement));
        QTest::mouseClick(form.addButton, Qt::LeftButton);
    }
    fixture.fileDialogs->answer(std::vector{fixture.bytesPath(QStringLiteral("pairs.words"))});
    // The dialog is asked in save mode with the word list extension as default.
    pressTool(form, "saveWordListAsButton");
    QCOMPARE(fixture.fileDialogs->asked.size(), 1);
    QVERIFY(fixture.fileDialogs->asked.at(0).save);
    QCOMPARE(fixture.fileDialogs->asked.at(0).defaultExt, QStringLiteral(".words"));
    // Compares the exact bytes of the written file, given as hex.
    QCOMPARE(fixture.readFile(QStringLiteral("pairs.words")), QByteArray::fromHex("613d620d0a633d640d0a"));
    // Still one box: a new file needs no overwrite question.
    QCOMPARE(answers.seen().size(), 1);

    // Cancelling the dialog writes nothing.
    fixture.fileDialogs->answer(std::nullopt);
    form.saveWordListAsAction->trigger();
    QCOMPARE(fixture.readFile(QStringLiteral("cancelled.words")), std::nullopt);
}

void WordsTests::saveAsAsksBeforeReplacing() {
    WindowFixture fixture;
    fixture.writeFile(QStringLiteral("morvella.words"), "a=b\r\n");
    fixture.writeFile(QStringLiteral("old.words"), "old");
    auto form = fixture.createWindow();
    const std::string target = fixture.bytesPath(QStringLiteral("old.words"));

    ModalAnswerer answers;
    // The answerer gives No to the first box and Yes to the second; each Save As to the existing
    // path asks once.
    answers.answer(QMessageBox::No).answer(QMessageBox::Yes);
    fixture.fileDialogs->answer(std::vector{target});
    pressTool(form, "saveWordListAsButton");
    QCOMPARE(answers.seen().size(), 1);
    const SeenDialog question = answers.seen().at(0);
    QCOMPARE(question.caption, QStringLiteral("Overwrite"));
    QCOMPARE(question.text,
             QStringLiteral("A file with the same name has been found. Would you like to replace it?"));
    QCOMPARE(question.icon, QMessageBox::Question);
    QCOMPARE(question.defaultButton, QMessageBox::Yes);
    // No leaves the existing file as it was.
    QCOMPARE(fixture.readFile(QStringLiteral("old.words")), QByteArray("old"));

    fixture.fileDialogs->answer(std::vector{target});
    pressTool(form, "saveWordListAsButton");
    QCOMPARE(answers.seen().size(), 2);
    // Yes replaces it with the list's single line.
    QCOMPARE(fixture.readFile(QStringLiteral("old.words")), QByteArray("a=b\r\n"));
}

void WordsTests::wordsThatAreNotUtf8KeepTheirBytes() {
    // Latin-1: "café=thé" and "naïve=x", not valid UTF-8.
    const QByteArray list("caf\xE9=th\xE9\r\nna\xEFve=x\r\n");
    WindowFixture fixture;
    fixture.writeFile(QStringLiteral("latin1.words"), list);
    auto form = fixture.createWindow();
    fixture.fileDialogs->answer(std::vector{fixture.bytesPath(QStringLiteral("latin1.words"))});
    // The pairs are loaded from a file other than the default one.
    pressTool(form, "loadWordListButton");
    // The row's UserRole data keeps the file's bytes unchanged.
    QCOMPARE(lineBytes(form.wordListBox, 0), QByteArray("caf\xE9=th\xE9"));

    // Picked into the line edits and added back unchanged: the same pair, the same bytes.
    clickLine(form.wordListBox, 0);
    // The picked words are added back unchanged, so the same find word bytes match pair 0, which
    // is updated in place: still two pairs.
    QTest::mouseClick(form.addButton, Qt::LeftButton);
    QCOMPARE(form->wordList().size(), 2);
    QCOMPARE(QByteArray::fromStdString(form->wordList().at(0).findWord), QByteArray("caf\xE9"));
    QCOMPARE(QByteArray::fromStdString(form->wordList().at(0).replacement), QByteArray("th\xE9"));
    QCOMPARE(lineBytes(form.wordListBox, 0), QByteArray("caf\xE9=th\xE9"));

    fixture.fileDialogs->answer(std::vector{fixture.bytesPath(QStringLiteral("copy.words"))});
    pressTool(form, "saveWordListAsButton");
    // Saving writes the loaded file back byte for byte.
    QCOMPARE(fixture.readFile(QStringLiteral("copy.words")), list);

    // A typed replacement goes in as UTF-8; the untouched find word keeps its bytes.
    clickLine(form.wordListBox, 1);
    typeInto(form.replacementEdit, QStringLiteral("na\u00efve"));
    QTest::mouseClick(form.addButton, Qt::LeftButton);
    QCOMPARE(form->wordList().size(), 2);
    QCOMPARE(QByteArray::fromStdString(form->wordList().at(1).findWord), QByteArray("na\xEFve"));
    // U+00EF typed in the edit is stored as its two UTF-8 bytes C3 AF, while the find word keeps
    // its single byte EF.
    QCOMPARE(QByteArray::fromStdString(form->wordList().at(1).replacement), QByteArray("na\xC3\xAFve"));

    // Typing over a picked word drops its bytes.
    clickLine(form.wordListBox, 0);
    typeInto(form.findWordEdit, QStringLiteral("tea"));
    QTest::mouseClick(form.addButton, Qt::LeftButton);
    // "tea" is a new find word, so a third pair is appended; its replacement was not retyped and
    // keeps its original byte.
    QCOMPARE(form->wordList().size(), 3);
    QCOMPARE(QByteArray::fromStdString(form->wordList().at(2).findWord), QByteArray("tea"));
    QCOMPARE(QByteArray::fromStdString(form->wordList().at(2).replacement), QByteArray("th\xE9"));
}

MORVELLA_UI_TEST_MAIN(WordsTests)
#include "WordsTests.moc"
