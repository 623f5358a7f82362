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
#include "ui/WordListBox.h"

namespace {

// Replaces the text of an edit box the way a user does: select all, then type.
// Text with a control character in it is pasted, as nobody can type it.
void typeInto(QLineEdit* edit, const QString& text) {
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    if (std::any_of(text.begin(), text.end(), [](QChar ch) { return ch.unicode() < 0x20; })) {
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        return;
    }
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

void clickLine(QListWidget* box, int row, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(box->viewport(), button, {}, box->visualItemRect(box->item(row)).center());
}

QStringList lines(const QListWidget* box) {
    QStringList result;
    for (int i = 0; i < box->count(); ++i)
        result << box->item(i)->text();
    return result;
}

QByteArray lineBytes(const QListWidget* box, int row) {
    return box->item(row)->data(Qt::UserRole).toByteArray();
}

void pressTool(TMainForm& form, const char* name) {
    auto* button = form.findChild<QToolButton*>(QLatin1String(name));
    QVERIFY2(button != nullptr, name);
    QTest::mouseClick(button, Qt::LeftButton);
}

// The events of the word list box, in the order they were raised.
class BoxEvents {
public:
    explicit BoxEvents(WordListBox* box) {
        QObject::connect(box, &WordListBox::selectionChange, &m_context,
                         [this](bool user) { events << (user ? "selection(user)" : "selection(code)"); });
        QObject::connect(box, &WordListBox::click, &m_context, [this] { events << "click"; });
    }
    QStringList take() { return std::exchange(events, {}); }
    QStringList events;

private:
    QObject m_context;
};

const QString kEqualsRefused =
    QStringLiteral("A word cannot contain \"=\": the word list file would not read it back.");

} // namespace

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
    auto form = fixture.createForm();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));

    typeInto(form->txtBaseWord, QStringLiteral("cat"));
    typeInto(form->txtReplacementWord, QStringLiteral("dog"));
    QTest::mouseClick(form->btnAdd, Qt::LeftButton);
    QCOMPARE(lines(form->lstWords), QStringList{"cat=dog"});
    QCOMPARE(form->lstWords->selectedIndex(), 0);
    QCOMPARE(form->txtBaseWord->text(), QStringLiteral("cat"));
    QCOMPARE(form->txtReplacementWord->text(), QStringLiteral("dog"));
    QTRY_VERIFY(form->txtBaseWord->hasFocus());
    QVERIFY(form->ListModified);

    typeInto(form->txtBaseWord, QStringLiteral("bird"));
    typeInto(form->txtReplacementWord, QStringLiteral("fish"));
    QTest::mouseClick(form->btnAdd, Qt::LeftButton);
    QCOMPARE(lines(form->lstWords), (QStringList{"cat=dog", "bird=fish"}));
    QCOMPARE(form->lstWords->selectedIndex(), 1);
    QCOMPARE(form->txtBaseWord->text(), QStringLiteral("bird"));
    QCOMPARE(form->txtReplacementWord->text(), QStringLiteral("fish"));

    // The lookup is exact: another letter case or a leading blank is another find word.
    typeInto(form->txtBaseWord, QStringLiteral("Cat"));
    typeInto(form->txtReplacementWord, QStringLiteral("Dog"));
    QTest::mouseClick(form->btnAdd, Qt::LeftButton);
    typeInto(form->txtBaseWord, QStringLiteral(" cat"));
    typeInto(form->txtReplacementWord, QStringLiteral("dog "));
    QTest::mouseClick(form->btnAdd, Qt::LeftButton);
    QCOMPARE(lines(form->lstWords), (QStringList{"cat=dog", "bird=fish", "Cat=Dog", " cat=dog "}));
    QCOMPARE(form->WordList.size(), 4);
    QCOMPARE(QByteArray::fromStdString(form->WordList.at(3).findWord), QByteArray(" cat"));
    QCOMPARE(QByteArray::fromStdString(form->WordList.at(3).replacement), QByteArray("dog "));
    QCOMPARE(form->lstWords->selectedIndex(), 3);
}

void WordsTests::updatesThePairOfTheSelectedLine() {
    WindowFixture fixture;
    fixture.writeFile(QStringLiteral("morvella.words"), "cat=dog\r\nbird=fish\r\n");
    auto form = fixture.createForm();

    clickLine(form->lstWords, 0);
    QCOMPARE(form->txtBaseWord->text(), QStringLiteral("cat"));
    typeInto(form->txtReplacementWord, QStringLiteral("cow"));
    QTest::mouseClick(form->btnAdd, Qt::LeftButton);

    QCOMPARE(lines(form->lstWords), (QStringList{"cat=cow", "bird=fish"}));
    QCOMPARE(form->WordList.size(), 2);
    QCOMPARE(form->lstWords->selectedIndex(), 0);
    QCOMPARE(form->txtBaseWord->text(), QStringLiteral("cat"));
    QCOMPARE(form->txtReplacementWord->text(), QStringLiteral("cow"));
    QVERIFY(form->ListModified);
}

void WordsTests::updatesWithNothingSelected() {
    WindowFixture fixture;
    fixture.writeFile(QStringLiteral("morvella.words"), "cat=dog\r\nbird=fish\r\n");
    auto form = fixture.createForm();

    typeInto(form->txtBaseWord, QStringLiteral("bird"));
    typeInto(form->txtReplacementWord, QStringLiteral("eel"));
    QTest::mouseClick(form->btnAdd, Qt::LeftButton);

    QCOMPARE(lines(form->lstWords), (QStringList{"cat=dog", "bird=eel"}));
    QCOMPARE(form->lstWords->selectedIndex(), -1);
    QCOMPARE(form->txtBaseWord->text(), QString());
    QCOMPARE(form->txtReplacementWord->text(), QString());
    QVERIFY(form->ListModified);
}

void WordsTests::refusesMissingAndUnreadableWords_data() {
    QTest::addColumn<QString>("baseWord");
    QTest::addColumn<QString>("replacementWord");
    QTest::addColumn<QString>("message");
    const auto row = [](const char* name, const char* base, const char* replacement, const QString& message) {
        QTest::newRow(name) << QString::fromUtf8(base) << QString::fromUtf8(replacement) << message;
    };
    const QString emptyFind = QStringLiteral("Find Word is Empty");
    const QString emptyReplacement = QStringLiteral("Replace with word is empty");
    const QString lineBreak =
        QStringLiteral("A word cannot contain a line break or a NUL character: the word "
                       "list file would not read it back.");
    row("empty find word", "", "dog", emptyFind);
    row("blank find word", "   ", "dog", emptyFind);
    row("blank replacement", "cat", "  ", emptyReplacement);
    row("both blank", " ", " ", emptyFind);
    row("= in find word", "a=b", "c", kEqualsRefused);
    row("= in replacement", "a", "b=c", kEqualsRefused);
    row("= alone", "=", "x", kEqualsRefused);
    row("pasted line break", "a\nb", "c", lineBreak);
    row("pasted carriage return", "a", "b\rc", lineBreak);
}

void WordsTests::refusesMissingAndUnreadableWords() {
    QFETCH(QString, baseWord);
    QFETCH(QString, replacementWord);
    QFETCH(QString, message);
    WindowFixture fixture;
    fixture.writeFile(QStringLiteral("morvella.words"), "cat=dog\r\n");
    auto form = fixture.createForm();
    clickLine(form->lstWords, 0);
    typeInto(form->txtBaseWord, baseWord);
    typeInto(form->txtReplacementWord, replacementWord);

    ModalAnswerer answers;
    answers.answer(QMessageBox::Ok);
    QTest::mouseClick(form->btnAdd, Qt::LeftButton);

    QCOMPARE(answers.seen().size(), 1);
    QCOMPARE(answers.seen().at(0).caption, QStringLiteral("Morvella"));
    QCOMPARE(answers.seen().at(0).text, message);
    QCOMPARE(answers.seen().at(0).buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(lines(form->lstWords), QStringList{"cat=dog"});
    QCOMPARE(form->WordList.size(), 1);
    QCOMPARE(form->lstWords->selectedIndex(), 0);
    QCOMPARE(form->txtBaseWord->text(), baseWord);
    QCOMPARE(form->txtReplacementWord->text(), replacementWord);
    QVERIFY(!form->ListModified);
}

void WordsTests::selectsWithMouseAndKeyboard() {
    WindowFixture fixture;
    fixture.writeFile(QStringLiteral("morvella.words"), "a=b\r\nc=d\r\ne=f\r\n");
    auto form = fixture.createForm();
    BoxEvents events(form->lstWords);

    clickLine(form->lstWords, 1);
    QCOMPARE(events.take(), (QStringList{"selection(user)", "click"}));
    QCOMPARE(form->lstWords->selectedIndex(), 1);
    QCOMPARE(form->txtBaseWord->text(), QStringLiteral("c"));
    QCOMPARE(form->txtReplacementWord->text(), QStringLiteral("d"));

    // A click on the selected line: only the click, which fills the boxes again.
    form->txtBaseWord->clear();
    clickLine(form->lstWords, 1);
    QCOMPARE(events.take(), QStringList{"click"});
    QCOMPARE(form->txtBaseWord->text(), QStringLiteral("c"));

    QTest::keyClick(form->lstWords, Qt::Key_Down);
    QCOMPARE(events.take(), (QStringList{"selection(user)", "click"}));
    QCOMPARE(form->lstWords->selectedIndex(), 2);
    QCOMPARE(form->txtBaseWord->text(), QStringLiteral("e"));
    QCOMPARE(form->txtReplacementWord->text(), QStringLiteral("f"));

    // At the last line Down changes nothing and raises nothing.
    QTest::keyClick(form->lstWords, Qt::Key_Down);
    QCOMPARE(events.take(), QStringList());

    QTest::keyClick(form->lstWords, Qt::Key_Home);
    QCOMPARE(events.take(), (QStringList{"selection(user)", "click"}));
    QCOMPARE(form->txtBaseWord->text(), QStringLiteral("a"));

    // Coming into a box without a selected line, Down selects the first line.
    form->RefreshWordListBox();
    QCOMPARE(events.take(), QStringList());
    form->lstWords->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(form->lstWords->hasFocus());
    QTest::keyClick(form->lstWords, Qt::Key_Down);
    QCOMPARE(form->lstWords->selectedIndex(), 0);
    QCOMPARE(events.take(), (QStringList{"selection(user)", "click"}));
}

void WordsTests::selectionFromCodeRaisesOnlyItsChange() {
    WindowFixture fixture;
    fixture.writeFile(QStringLiteral("morvella.words"), "a=b\r\nc=d\r\n");
    auto form = fixture.createForm();
    BoxEvents events(form->lstWords);

    form->lstWords->setSelectedIndex(1);
    QCOMPARE(events.take(), QStringList{"selection(code)"});
    QCOMPARE(form->txtBaseWord->text(), QStringLiteral("c=d"));
    form->lstWords->setSelectedIndex(1);
    QCOMPARE(events.take(), QStringList());
    form->lstWords->setSelectedIndex(-1);
    QCOMPARE(events.take(), QStringList{"selection(code)"});
    // With no line to read, the handler drops its error and leaves the box as it was.
    QCOMPARE(form->txtBaseWord->text(), QStringLiteral("c=d"));
    bool refused = false;
    try {
        form->lstWords->setSelectedIndex(2);
    } catch (const morvella::LineIndexError&) {
        refused = true;
    }
    QVERIFY(refused);

    // Filling and emptying raise nothing and leave no line selected.
    form->lstWords->setSelectedIndex(0);
    events.take();
    form->RefreshWordListBox();
    QCOMPARE(form->lstWords->selectedIndex(), -1);
    form->actClearWordList->trigger();
    QCOMPARE(events.take(), QStringList());

    // An edit box raises one change for every change of its text, none for the same text.
    QSignalSpy changes(form->txtSearch, &QLineEdit::textChanged);
    form->txtSearch->setText(QStringLiteral("x"));
    form->txtSearch->setText(QStringLiteral("x"));
    QTest::keyClicks(form->txtSearch, QStringLiteral("yz"));
    form->txtSearch->clear();
    QCOMPARE(changes.size(), 4);
}

void WordsTests::quickSearchSelectsFirstMatchingLine() {
    WindowFixture fixture;
    fixture.writeFile(QStringLiteral("morvella.words"), "apple=pie\r\ngrape=fruit\r\n");
    auto form = fixture.createForm();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    typeInto(form->txtReplacementWord, QStringLiteral("kept"));
    BoxEvents events(form->lstWords);

    QTest::mouseClick(form->txtSearch, Qt::LeftButton);
    QTRY_VERIFY(form->txtSearch->hasFocus());
    QCOMPARE(form->txtSearch->text(), QString());

    QTest::keyClicks(form->txtSearch, QStringLiteral("RAP"));
    QCOMPARE(form->lstWords->selectedIndex(), 1);
    QCOMPARE(form->txtBaseWord->text(), QStringLiteral("grape=fruit"));
    QCOMPARE(form->txtReplacementWord->text(), QStringLiteral("kept"));
    QCOMPARE(events.take(), QStringList{"selection(code)"});

    // No match keeps the selection; a match across the "=" finds the first line.
    QTest::keyClicks(form->txtSearch, QStringLiteral("X"));
    QCOMPARE(form->lstWords->selectedIndex(), 1);
    typeInto(form->txtSearch, QStringLiteral("="));
    QCOMPARE(form->lstWords->selectedIndex(), 0);
    QCOMPARE(form->txtBaseWord->text(), QStringLiteral("apple=pie"));
    typeInto(form->txtSearch, QStringLiteral("E=F"));
    QCOMPARE(form->lstWords->selectedIndex(), 1);
    QCOMPARE(TMainForm::FindLineContaining(form->lstWords, ""), -1);
    QCOMPARE(TMainForm::FindLineContaining(form->lstWords, "PIE"), 0);
    QCOMPARE(TMainForm::FindLineContaining(form->lstWords, "pear"), -1);
}

void WordsTests::quickSearchGivesBackItsPlaceholder() {
    WindowFixture fixture;
    fixture.writeFile(QStringLiteral("morvella.words"), "a=b\r\nquick search=x\r\n");
    auto form = fixture.createForm();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QCOMPARE(form->txtSearch->text(), QStringLiteral("Quick Search"));

    QTest::mouseClick(form->txtSearch, Qt::LeftButton);
    QTRY_VERIFY(form->txtSearch->hasFocus());
    QCOMPARE(form->txtSearch->text(), QString());
    QTest::keyClicks(form->txtSearch, QStringLiteral("a="));
    QCOMPARE(form->lstWords->selectedIndex(), 0);

    // Leaving puts the placeholder back, and the search for it selects the line that holds it.
    QTest::mouseClick(form->txtBaseWord, Qt::LeftButton);
    QTRY_VERIFY(form->txtBaseWord->hasFocus());
    QCOMPARE(form->txtSearch->text(), QStringLiteral("Quick Search"));
    QCOMPARE(form->lstWords->selectedIndex(), 1);
    QCOMPARE(form->txtBaseWord->text(), QStringLiteral("quick search=x"));

    // Its own context menu does not leave the box: what was typed stays.
    QTest::mouseClick(form->txtSearch, Qt::LeftButton);
    QTRY_VERIFY(form->txtSearch->hasFocus());
    QTest::keyClicks(form->txtSearch, QStringLiteral("b"));
    QFocusEvent popupOut(QEvent::FocusOut, Qt::PopupFocusReason);
    QApplication::sendEvent(form->txtSearch, &popupOut);
    QCOMPARE(form->txtSearch->text(), QStringLiteral("b"));
}

void WordsTests::removesOnlyTheSelectedPair() {
    WindowFixture fixture;
    fixture.writeFile(QStringLiteral("morvella.words"), "a=b\r\nc=d\r\ne=f\r\n");
    auto form = fixture.createForm();

    form->mitRemoveWord->trigger();
    QCOMPARE(lines(form->lstWords), (QStringList{"a=b", "c=d", "e=f"}));
    QVERIFY(!form->ListModified);

    clickLine(form->lstWords, 1);
    typeInto(form->txtReplacementWord, QStringLiteral("typed"));
    form->mitRemoveWord->trigger();
    QCOMPARE(lines(form->lstWords), (QStringList{"a=b", "e=f"}));
    QCOMPARE(form->WordList.size(), 2);
    QCOMPARE(QByteArray::fromStdString(form->WordList.at(1).findWord), QByteArray("e"));
    QCOMPARE(form->lstWords->selectedIndex(), -1);
    QCOMPARE(form->txtBaseWord->text(), QStringLiteral("c"));
    QCOMPARE(form->txtReplacementWord->text(), QStringLiteral("typed"));
    QVERIFY(form->ListModified);
}

void WordsTests::clearsTheList() {
    WindowFixture fixture;
    auto form = fixture.createForm();
    pressTool(*form, "tbtnClearWordList");
    QVERIFY(form->ListModified);

    fixture.writeFile(QStringLiteral("morvella.words"), "a=b\r\nc=d\r\n");
    auto filled = fixture.createForm();
    clickLine(filled->lstWords, 0);
    pressTool(*filled, "tbtnClearWordList");
    QCOMPARE(filled->lstWords->count(), 0);
    QCOMPARE(filled->WordList.size(), 0);
    QCOMPARE(filled->txtBaseWord->text(), QStringLiteral("a"));
    QVERIFY(filled->ListModified);
}

void WordsTests::loadReplacesTheList() {
    WindowFixture fixture;
    QByteArray ten;
    for (int i = 0; i < 10; ++i)
        ten += "w" + QByteArray::number(i) + "=r\r\n";
    fixture.writeFile(QStringLiteral("morvella.words"), ten);
    fixture.writeFile(QStringLiteral("other.words"), "x=1\r\nno pair\r\ny=2\ra=b=c\nz=3");
    auto form = fixture.createForm();
    QCOMPARE(form->lstWords->count(), 10);
    const std::string defaultListFile = form->DefaultListFile;

    fixture.fileDialogs->answer(std::nullopt);
    pressTool(*form, "tbtnLoadWordList");
    QCOMPARE(form->lstWords->count(), 10);

    fixture.fileDialogs->answer(std::vector{fixture.bytesPath(QStringLiteral("other.words"))});
    pressTool(*form, "tbtnLoadWordList");
    QCOMPARE(fixture.fileDialogs->asked.size(), 2);
    QCOMPARE(fixture.fileDialogs->asked.at(1).filter, QStringLiteral("Word List Files (*.words)|*.words"));
    QVERIFY(!fixture.fileDialogs->asked.at(1).save);
    QCOMPARE(lines(form->lstWords), (QStringList{"x=1", "y=2", "z=3"}));
    QCOMPARE(form->WordList.size(), 3);
    QCOMPARE(form->DefaultListFile, defaultListFile);
    QVERIFY(!form->ListModified);

    // Loading does not count as a change: closing asks nothing.
    ModalAnswerer answers;
    form->close();
    QCOMPARE(answers.seen().size(), 0);
}

void WordsTests::failedLoadEmptiesTheBox() {
    WindowFixture fixture;
    fixture.writeFile(QStringLiteral("morvella.words"), "a=b\r\nc=d\r\n");
    auto form = fixture.createForm();
    clickLine(form->lstWords, 1);

    fixture.fileDialogs->answer(std::vector{fixture.bytesPath(QStringLiteral("missing.words"))});
    ModalAnswerer answers;
    answers.answer(QMessageBox::Ok);
    pressTool(*form, "tbtnLoadWordList");

    QCOMPARE(answers.seen().size(), 1);
    QCOMPARE(answers.seen().at(0).icon, QMessageBox::Critical);
    QVERIFY2(answers.seen().at(0).text.startsWith(QStringLiteral("Unable to open file \"") +
                                                  fixture.path(QStringLiteral("missing.words"))),
             qPrintable(answers.seen().at(0).text));
    QCOMPARE(form->WordList.size(), 0);
    QCOMPARE(form->lstWords->count(), 0);
    QVERIFY(!form->ListModified);
}

void WordsTests::saveWritesDefaultFileAndCloseStillAsks() {
    WindowFixture fixture;
    fixture.writeFile(QStringLiteral("morvella.words"), "a=b\n");
    auto form = fixture.createForm();
    typeInto(form->txtBaseWord, QStringLiteral("cat"));
    typeInto(form->txtReplacementWord, QStringLiteral("dog"));
    QTest::mouseClick(form->btnAdd, Qt::LeftButton);
    clickLine(form->lstWords, 0);

    pressTool(*form, "btnSave");
    QCOMPARE(fixture.readFile(QStringLiteral("morvella.words")), QByteArray("a=b\r\ncat=dog\r\n"));
    QCOMPARE(form->WordList.size(), 2);
    QCOMPARE(QByteArray::fromStdString(form->WordList.at(1).replacement), QByteArray("dog"));
    QCOMPARE(lines(form->lstWords), (QStringList{"a=b", "cat=dog"}));
    QCOMPARE(form->lstWords->selectedIndex(), 0);
    QVERIFY(form->ListModified);

    // The menu item saves the same way; the save does not end the question on close.
    fixture.writeFile(QStringLiteral("morvella.words"), "");
    form->mitSavWordList->trigger();
    QCOMPARE(fixture.readFile(QStringLiteral("morvella.words")), QByteArray("a=b\r\ncat=dog\r\n"));
    ModalAnswerer answers;
    answers.answer(QMessageBox::No);
    form->close();
    QCOMPARE(answers.seen().size(), 1);
    QCOMPARE(answers.seen().at(0).caption, QStringLiteral("Modified"));
    QCOMPARE(answers.seen().at(0).text,
             QStringLiteral("Word List has been modified. Would you like to save it?"));
}

void WordsTests::saveAsWritesTheLines() {
    WindowFixture fixture;
    auto form = fixture.createForm();

    ModalAnswerer answers;
    answers.answer(QMessageBox::Ok);
    pressTool(*form, "tbtnSaveAss");
    QCOMPARE(answers.seen().size(), 1);
    QCOMPARE(answers.seen().at(0).text, QStringLiteral("Word replacment list is empty. Nothing to save"));
    QCOMPARE(fixture.fileDialogs->asked.size(), 0);

    for (const auto& [base, replacement] : {std::pair{"a", "b"}, std::pair{"c", "d"}}) {
        typeInto(form->txtBaseWord, QLatin1String(base));
        typeInto(form->txtReplacementWord, QLatin1String(replacement));
        QTest::mouseClick(form->btnAdd, Qt::LeftButton);
    }
    fixture.fileDialogs->answer(std::vector{fixture.bytesPath(QStringLiteral("pairs.words"))});
    pressTool(*form, "tbtnSaveAss");
    QCOMPARE(fixture.fileDialogs->asked.size(), 1);
    QVERIFY(fixture.fileDialogs->asked.at(0).save);
    QCOMPARE(fixture.fileDialogs->asked.at(0).defaultExt, QStringLiteral(".words"));
    QCOMPARE(fixture.readFile(QStringLiteral("pairs.words")), QByteArray::fromHex("613d620d0a633d640d0a"));
    QCOMPARE(answers.seen().size(), 1);

    // Cancelling the dialog writes nothing.
    fixture.fileDialogs->answer(std::nullopt);
    form->mitSaveAsWordList->trigger();
    QCOMPARE(fixture.readFile(QStringLiteral("cancelled.words")), std::nullopt);
}

void WordsTests::saveAsAsksBeforeReplacing() {
    WindowFixture fixture;
    fixture.writeFile(QStringLiteral("morvella.words"), "a=b\r\n");
    fixture.writeFile(QStringLiteral("old.words"), "old");
    auto form = fixture.createForm();
    const std::string target = fixture.bytesPath(QStringLiteral("old.words"));

    ModalAnswerer answers;
    answers.answer(QMessageBox::No).answer(QMessageBox::Yes);
    fixture.fileDialogs->answer(std::vector{target});
    pressTool(*form, "tbtnSaveAss");
    QCOMPARE(answers.seen().size(), 1);
    const SeenDialog question = answers.seen().at(0);
    QCOMPARE(question.caption, QStringLiteral("Overwrite"));
    QCOMPARE(question.text,
             QStringLiteral("A file with the same name has been found. Would you like to replace it?"));
    QCOMPARE(question.icon, QMessageBox::Question);
    QCOMPARE(question.defaultButton, QMessageBox::Yes);
    QCOMPARE(fixture.readFile(QStringLiteral("old.words")), QByteArray("old"));

    fixture.fileDialogs->answer(std::vector{target});
    pressTool(*form, "tbtnSaveAss");
    QCOMPARE(answers.seen().size(), 2);
    QCOMPARE(fixture.readFile(QStringLiteral("old.words")), QByteArray("a=b\r\n"));
}

void WordsTests::wordsThatAreNotUtf8KeepTheirBytes() {
    // Latin-1: "café=thé" and "naïve=x", not valid UTF-8.
    const QByteArray list("caf\xE9=th\xE9\r\nna\xEFve=x\r\n");
    WindowFixture fixture;
    fixture.writeFile(QStringLiteral("latin1.words"), list);
    auto form = fixture.createForm();
    fixture.fileDialogs->answer(std::vector{fixture.bytesPath(QStringLiteral("latin1.words"))});
    pressTool(*form, "tbtnLoadWordList");
    QCOMPARE(lineBytes(form->lstWords, 0), QByteArray("caf\xE9=th\xE9"));

    // Picked into the edit boxes and added back unchanged: the same pair, the same bytes.
    clickLine(form->lstWords, 0);
    QTest::mouseClick(form->btnAdd, Qt::LeftButton);
    QCOMPARE(form->WordList.size(), 2);
    QCOMPARE(QByteArray::fromStdString(form->WordList.at(0).findWord), QByteArray("caf\xE9"));
    QCOMPARE(QByteArray::fromStdString(form->WordList.at(0).replacement), QByteArray("th\xE9"));
    QCOMPARE(lineBytes(form->lstWords, 0), QByteArray("caf\xE9=th\xE9"));

    fixture.fileDialogs->answer(std::vector{fixture.bytesPath(QStringLiteral("copy.words"))});
    pressTool(*form, "tbtnSaveAss");
    QCOMPARE(fixture.readFile(QStringLiteral("copy.words")), list);

    // A typed replacement goes in as UTF-8; the untouched find word keeps its bytes.
    clickLine(form->lstWords, 1);
    typeInto(form->txtReplacementWord, QStringLiteral("na\u00efve"));
    QTest::mouseClick(form->btnAdd, Qt::LeftButton);
    QCOMPARE(form->WordList.size(), 2);
    QCOMPARE(QByteArray::fromStdString(form->WordList.at(1).findWord), QByteArray("na\xEFve"));
    QCOMPARE(QByteArray::fromStdString(form->WordList.at(1).replacement), QByteArray("na\xC3\xAFve"));

    // Typing over a picked word drops its bytes.
    clickLine(form->lstWords, 0);
    typeInto(form->txtBaseWord, QStringLiteral("tea"));
    QTest::mouseClick(form->btnAdd, Qt::LeftButton);
    QCOMPARE(form->WordList.size(), 3);
    QCOMPARE(QByteArray::fromStdString(form->WordList.at(2).findWord), QByteArray("tea"));
    QCOMPARE(QByteArray::fromStdString(form->WordList.at(2).replacement), QByteArray("th\xE9"));
}

MORVELLA_UI_TEST_MAIN(WordsTests)
#include "WordsTests.moc"
