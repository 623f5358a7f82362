#include "ui/WordListPanel.h"

#include <QAction>
#include <QByteArray>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>

#include <string_view>

#include "files/LineListFile.h"
#include "text/TextOps.h"
#include "ui/ByteLineEdit.h"
#include "ui/ListBoxLines.h"
#include "ui/MorvellaApplication.h"
#include "ui/WordListBox.h"

namespace {

const FileDialogSettings kOpenWordListDialog{
    .filter = QStringLiteral("Word List Files (*.words)|*.words"),
};
const FileDialogSettings kSaveWordListDialog{
    .filter = QStringLiteral("Word List Files (*.words)|*.words"),
    .defaultExt = QStringLiteral(".words"),
    .save = true,
};

// A word the word list file could not give back: "=" and 00 split a line into fields, CR and LF
// end it. Returns the message for the user, or nothing when the word is fine.
QString wordRefusal(const std::string& word) {
    if (word.find('=') != std::string::npos) {
        return QStringLiteral("A word cannot contain \"=\": the word list file would not read it back.");
    }
    if (word.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
        return QStringLiteral("A word cannot contain a line break or a NUL character: the word list file "
                              "would not read it back.");
    }
    return {};
}

} // namespace

WordListPanel::WordListPanel(const Widgets& widgets, QWidget* window)
    : QObject(window), m_widgets(widgets), m_window(window), m_contextMenu(new QMenu(window)) {
    m_contextMenu->setObjectName(QStringLiteral("wordListContextMenu"));
    m_contextMenu->addAction(m_widgets.removeWordPairAction);
    m_pairSplitter.setDelimiter('=');

    WordListBox* box = m_widgets.wordList;
    connect(box, &QWidget::customContextMenuRequested, this,
            [this, box](const QPoint& at) { m_contextMenu->popup(box->viewport()->mapToGlobal(at)); });
    // The word list widget raises its selection change and click events by the panel's rules.
    connect(box, &WordListBox::selectionChange, this,
            [this] { MorvellaApplication::guarded([this] { showSelectedLine(); }); });
    connect(box, &WordListBox::click, this,
            [this] { MorvellaApplication::guarded([this] { splitSelectedLine(); }); });
    connect(m_widgets.quickSearchEdit, &QLineEdit::textChanged, this,
            [this] { MorvellaApplication::guarded([this] { searchWordList(); }); });
    m_widgets.quickSearchEdit->installEventFilter(this);
}

void WordListPanel::setFileDialogs(FileDialogs* dialogs) {
    m_fileDialogs = dialogs;
}

int WordListPanel::lineCount() const {
    return m_widgets.wordList->count();
}

void WordListPanel::loadDefaultWordList(const std::string& defaultListFile) {
    m_defaultListFile = defaultListFile;
    m_wordList.clear();
    if (morvella::fileExistsPlain(m_defaultListFile)) {
        m_wordList.loadFromFile(m_defaultListFile);
        refreshWordList();
    } else {
        // The window is not shown yet, so the message has no parent.
        showMessage(nullptr, QStringLiteral("No words have been set yet"));
    }
}

void WordListPanel::askToSaveChanges() {
    if (!m_modified) {
        return;
    }
    if (confirm(m_window, QStringLiteral("Modified"),
                QStringLiteral("Word List has been modified. Would you like to save it?"),
                DialogType::Confirmation)) {
        morvella::createFoldersFor(m_defaultListFile);
        m_wordList.saveToFile(m_defaultListFile);
    }
}

void WordListPanel::refreshWordList() {
    // Rebuilding raises no event of the list widget.
    const QSignalBlocker blocker(m_widgets.wordList);
    m_widgets.wordList->clear();
    for (int i = 0; i < m_wordList.size(); ++i) {
        appendLine(m_widgets.wordList, morvella::wordPairLine(m_wordList.at(i)));
    }
}

void WordListPanel::addWordPair() {
    const std::string findWord = m_widgets.findWordEdit->bytes();
    const std::string replacement = m_widgets.replacementEdit->bytes();
    if (morvella::trimBlanks(findWord).empty()) {
        showMessage(m_window, QStringLiteral("Find Word is Empty"));
        return;
    }
    if (morvella::trimBlanks(replacement).empty()) {
        showMessage(m_window, QStringLiteral("Replace with word is empty"));
        return;
    }
    // Such a pair would be shown and run, but silently dropped by the next Save.
    for (const std::string* word : {&findWord, &replacement}) {
        const QString refusal = wordRefusal(*word);
        if (!refusal.isEmpty()) {
            showMessage(m_window, refusal);
            return;
        }
    }

    int target = -1;
    if (morvella::WordPair* pair = m_wordList.find(findWord)) {
        pair->replacement = replacement;
        target = m_widgets.wordList->selectedIndex();
    } else {
        target = m_wordList.append({findWord, replacement});
    }
    refreshWordList();
    m_modified = true;
    m_widgets.findWordEdit->clearBytes();
    m_widgets.replacementEdit->clearBytes();
    m_widgets.findWordEdit->setFocus();
    m_widgets.wordList->setSelectedIndex(target);
    splitSelectedLine();
}

void WordListPanel::removeWordPair() {
    const int i = m_widgets.wordList->selectedIndex();
    if (i == -1) {
        return;
    }
    m_wordList.removeAt(i);
    refreshWordList();
    m_modified = true;
}

void WordListPanel::clearWordList() {
    {
        const QSignalBlocker blocker(m_widgets.wordList);
        m_widgets.wordList->clear();
    }
    m_wordList.clear();
    m_modified = true;
}

void WordListPanel::loadWordList() {
    const auto chosen = m_fileDialogs->execute(m_window, kOpenWordListDialog);
    if (!chosen || chosen->empty()) {
        return;
    }
    try {
        m_wordList.loadFromFile(chosen->front());
    } catch (...) {
        // The list was emptied before the file would not open; the box must not show pairs that
        // are gone.
        refreshWordList();
        throw;
    }
    refreshWordList();
}

void WordListPanel::saveWordList() {
    // The configuration folder may not exist before the list is first saved.
    morvella::createFoldersFor(m_defaultListFile);
    m_wordList.saveToFile(m_defaultListFile);
    try {
        m_wordList.loadFromFile(m_defaultListFile);
    } catch (...) {
        refreshWordList();
        throw;
    }
}

void WordListPanel::saveWordListAs() {
    if (m_wordList.size() == 0) {
        showMessage(m_window, QStringLiteral("Word replacment list is empty. Nothing to save"));
        return;
    }
    const auto chosen = m_fileDialogs->execute(m_window, kSaveWordListDialog);
    if (!chosen || chosen->empty()) {
        return;
    }
    const std::string& path = chosen->front();
    if (morvella::fileExistsPlain(path) &&
        !confirm(m_window, QStringLiteral("Overwrite"),
                 QStringLiteral("A file with the same name has been found. Would you like to replace it?"),
                 DialogType::Confirmation)) {
        return;
    }
    morvella::LineList lines;
    for (int i = 0; i < m_widgets.wordList->count(); ++i) {
        lines.append(lineAt(m_widgets.wordList, i));
    }
    morvella::saveLineList(lines, path);
}

// A click on a line, or a selection by the user: both words into their line edits.
void WordListPanel::splitSelectedLine() {
    const int i = m_widgets.wordList->selectedIndex();
    if (i < 0 || i >= m_widgets.wordList->count()) {
        return;
    }
    m_pairSplitter.splitStrict(lineAt(m_widgets.wordList, i));
    m_widgets.findWordEdit->setBytes(m_pairSplitter.at(0));
    m_widgets.replacementEdit->setBytes(m_pairSplitter.at(1));
}

// Any change of the selection: the whole line into the find word box.
void WordListPanel::showSelectedLine() {
    try {
        m_widgets.findWordEdit->setBytes(lineAt(m_widgets.wordList, m_widgets.wordList->selectedIndex()));
    } catch (...) {
        // With no line selected there is nothing to show; this handler never reports an error.
    }
}

void WordListPanel::searchWordList() {
    const QByteArray text = m_widgets.quickSearchEdit->text().toUtf8();
    const int i = findLineContaining(
        m_widgets.wordList, std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    if (i >= 0 && i < m_widgets.wordList->count()) {
        m_widgets.wordList->setSelectedIndex(i);
    }
}

bool WordListPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_widgets.quickSearchEdit &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // Entering and leaving follow the focus between the window's controls. A pop-up menu (the
        // box's own, for pasting) or a switch to another window does not leave the box.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
            QLineEdit* search = m_widgets.quickSearchEdit;
            if (event->type() == QEvent::FocusIn) {
                MorvellaApplication::guarded([search] { search->clear(); });
            } else {
                MorvellaApplication::guarded([search] { search->setText(QStringLiteral("Quick Search")); });
            }
        }
    }
    return QObject::eventFilter(watched, event);
}
