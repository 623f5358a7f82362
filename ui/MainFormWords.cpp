#include "ui/MainFormU.h"

#include <QByteArray>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVariant>

#include <memory>

#include "text/LineList.h"
#include "text/TextOps.h"
#include "ui/Dialogs.h"
#include "ui/ListBoxLines.h"
#include "ui/WordListBox.h"

namespace {

// An edit box filled from a line of the word list box keeps that line's bytes for as long as it
// shows them unchanged, so a word that is not UTF-8 is taken back exactly as it came.
const char* const kLineBytes = "morvellaLineBytes";
const char* const kLineText = "morvellaLineText";

void setEditBytes(QLineEdit* edit, const std::string& bytes) {
    const QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
    const QString shown = QString::fromUtf8(data);
    edit->setProperty(kLineBytes, data);
    edit->setProperty(kLineText, shown);
    edit->setText(shown);
}

void emptyEdit(QLineEdit* edit) {
    edit->setProperty(kLineBytes, QVariant());
    edit->setProperty(kLineText, QVariant());
    edit->clear();
}

std::string editBytes(const QLineEdit* edit) {
    const QVariant lineText = edit->property(kLineText);
    if (lineText.isValid() && lineText.toString() == edit->text())
        return edit->property(kLineBytes).toByteArray().toStdString();
    return edit->text().toUtf8().toStdString();
}

// A word the word list file could not give back: "=" and 00 split a line into fields, CR and LF
// end it. Returns the message for the user, or nothing when the word is fine.
QString wordRefusal(const std::string& word) {
    if (word.find('=') != std::string::npos)
        return QStringLiteral("A word cannot contain \"=\": the word list file would not read it back.");
    if (word.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        return QStringLiteral("A word cannot contain a line break or a NUL character: the word list file "
                              "would not read it back.");
    return {};
}

} // namespace

int TMainForm::FindLineContaining(const QListWidget* Lines, std::string_view Text) {
    if (Text.empty())
        return -1;
    const int count = Lines->count();
    for (int i = 0; i < count; ++i) {
        // Shares the line's bytes; nothing is copied or allocated per line.
        const QByteArray line = Lines->item(i)->data(Qt::UserRole).toByteArray();
        if (morvella::containsIgnoringCase(
                std::string_view(line.constData(), static_cast<std::size_t>(line.size())), Text))
            return i;
    }
    return -1;
}

void TMainForm::actAddWordExecute(QObject* Sender) {
    const std::string baseWord = editBytes(txtBaseWord);
    const std::string replacementWord = editBytes(txtReplacementWord);
    if (morvella::trimBlanks(baseWord).empty()) {
        showMessage(this, QStringLiteral("Find Word is Empty"));
        return;
    }
    if (morvella::trimBlanks(replacementWord).empty()) {
        showMessage(this, QStringLiteral("Replace with word is empty"));
        return;
    }
    // Such a pair would be shown and run, but silently dropped by the next Save.
    for (const std::string* word : {&baseWord, &replacementWord}) {
        const QString refusal = wordRefusal(*word);
        if (!refusal.isEmpty()) {
            showMessage(this, refusal);
            return;
        }
    }

    int target = -1;
    if (morvella::WordPair* pair = WordList.find(baseWord)) {
        pair->replacement = replacementWord;
        target = lstWords->selectedIndex();
    } else {
        target = WordList.append({baseWord, replacementWord});
    }
    RefreshWordListBox();
    ListModified = true;
    emptyEdit(txtBaseWord);
    emptyEdit(txtReplacementWord);
    txtBaseWord->setFocus();
    lstWords->setSelectedIndex(target);
    lstWordsClick(Sender);
}

void TMainForm::actRemoveWordExecute(QObject* /*Sender*/) {
    const int i = lstWords->selectedIndex();
    if (i == -1)
        return;
    WordList.removeAt(i);
    RefreshWordListBox();
    ListModified = true;
}

void TMainForm::actClearWordListExecute(QObject* /*Sender*/) {
    {
        const QSignalBlocker blocker(lstWords);
        lstWords->clear();
    }
    WordList.clear();
    ListModified = true;
}

void TMainForm::actLoadWordListExecute(QObject* /*Sender*/) {
    const auto chosen = executeFileDialog(dlgOpenWordList);
    if (!chosen || chosen->empty())
        return;
    try {
        WordList.loadFromFile(chosen->front());
    } catch (...) {
        // The list was emptied before the file would not open; the box must not show pairs that
        // are gone.
        RefreshWordListBox();
        throw;
    }
    RefreshWordListBox();
}

void TMainForm::actSaveWordListExecute(QObject* /*Sender*/) {
    WordList.saveToFile(DefaultListFile);
    try {
        WordList.loadFromFile(DefaultListFile);
    } catch (...) {
        RefreshWordListBox();
        throw;
    }
}

void TMainForm::actSaveWordListAsExecute(QObject* /*Sender*/) {
    if (WordList.size() == 0) {
        showMessage(this, QStringLiteral("Word replacment list is empty. Nothing to save"));
        return;
    }
    const auto chosen = executeFileDialog(dlgSaveWordList);
    if (!chosen || chosen->empty())
        return;
    const std::string& path = chosen->front();
    if (morvella::fileExistsPlain(path) &&
        !confirm(this, QStringLiteral("Overwrite"),
                 QStringLiteral("A file with the same name has been found. Would you like to replace it?"),
                 DialogType::Confirmation))
        return;
    morvella::LineList lines;
    for (int i = 0; i < lstWords->count(); ++i)
        lines.append(lineAt(lstWords, i));
    lines.save(path);
}

void TMainForm::lstWordsClick(QObject* /*Sender*/) {
    const int i = lstWords->selectedIndex();
    if (i < 0 || i >= lstWords->count())
        return;
    PairSplitter.splitStrict(lineAt(lstWords, i));
    setEditBytes(txtBaseWord, PairSplitter.at(0));
    setEditBytes(txtReplacementWord, PairSplitter.at(1));
}

void TMainForm::lstWordsSelectionChange(QObject* /*Sender*/, bool /*User*/) {
    try {
        setEditBytes(txtBaseWord, lineAt(lstWords, lstWords->selectedIndex()));
    } catch (...) {
        // With no line selected there is nothing to show; this handler never reports an error.
    }
}

void TMainForm::txtSearchChange(QObject* /*Sender*/) {
    const QByteArray text = txtSearch->text().toUtf8();
    const int i = FindLineContaining(
        lstWords, std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    if (i >= 0 && i < lstWords->count())
        lstWords->setSelectedIndex(i);
}

void TMainForm::txtSearchEnter(QObject* /*Sender*/) {
    txtSearch->clear();
}

void TMainForm::txtSearchExit(QObject* /*Sender*/) {
    txtSearch->setText(QStringLiteral("Quick Search"));
}
