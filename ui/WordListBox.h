#pragma once

#include <QListWidget>

class QFocusEvent;
class QMouseEvent;

// The word list widget: a single-selection list widget whose events follow the rules the word list
// panel is written against.
// - selectionChange(user) whenever the selected line changes. user is true for a change made with
//   the mouse or the keyboard, and click() follows at once; it is false for setSelectedIndex,
//   which raises nothing else.
// - click() for a left click on a line that leaves the selection as it was.
// - Nothing while the box's signals are blocked, so filling and emptying it stay silent.
class WordListBox : public QListWidget {
    Q_OBJECT
public:
    explicit WordListBox(QWidget* parent = nullptr);

    // The selected line, -1 for none.
    int selectedIndex() const;
    // Selects line index (-1: none). LineIndexError unless -1 <= index < count().
    void setSelectedIndex(int index);

signals:
    void selectionChange(bool user);
    void click();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void onItemSelectionChanged();
    void onClicked();

    bool m_settingFromCode = false;
    bool m_changedSincePress = false;
};
