#pragma once

#include <QObject>

#include <string>

#include "text/LineList.h"
#include "ui/Dialogs.h"
#include "wordlist/WordList.h"

class ByteLineEdit;
class QAction;
class QLineEdit;
class QMenu;
class WordListBox;

// The word list panel: the two line edits, the word list widget, the quick search box and the six
// list actions. It owns the word list and its modified flag; the box mirrors the list.
class WordListPanel : public QObject {
    Q_OBJECT
public:
    struct Widgets {
        ByteLineEdit* findWordEdit = nullptr;
        ByteLineEdit* replacementEdit = nullptr;
        WordListBox* wordList = nullptr;
        QLineEdit* quickSearchEdit = nullptr;
        QAction* removeWordPairAction = nullptr; // offered by the box's context menu
    };

    // window: the parent of the panel's messages and dialogs.
    WordListPanel(const Widgets& widgets, QWidget* window);

    // The file dialogs to ask; the caller keeps them alive.
    void setFileDialogs(FileDialogs* dialogs);

    // Start-up: loads the default word list file if it exists, else says that there is none.
    void loadDefaultWordList(const std::string& defaultListFile);
    // Shutdown: offers to save a changed list to the default file.
    void askToSaveChanges();

    const morvella::WordList& wordList() const { return m_wordList; }
    const std::string& defaultListFile() const { return m_defaultListFile; }
    // Set by adding, removing and clearing; never reset.
    bool isModified() const { return m_modified; }
    // The number of lines the word list widget shows (it can differ from the list's size).
    int lineCount() const;

public slots:
    void addWordPair();
    void removeWordPair();
    void clearWordList();
    void loadWordList();
    void saveWordList();
    void saveWordListAs();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshWordList();
    void splitSelectedLine();
    void showSelectedLine();
    void searchWordList();

    Widgets m_widgets;
    QWidget* m_window;
    QMenu* m_contextMenu;
    FileDialogs* m_fileDialogs = nullptr;

    morvella::WordList m_wordList;
    morvella::LineList m_pairSplitter; // only for splitStrict at "="
    std::string m_defaultListFile;
    bool m_modified = false;
};
