#include "ui/WordListBox.h"

#include <QFocusEvent>
#include <QItemSelectionModel>
#include <QMouseEvent>

#include "text/Errors.h"

WordListBox::WordListBox(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Every line is one line of text in one font; measuring each of a long list would take seconds.
    setUniformItemSizes(true);
    connect(this, &QListWidget::itemSelectionChanged, this, &WordListBox::onItemSelectionChanged);
    connect(this, &QAbstractItemView::clicked, this, &WordListBox::onClicked);
}

int WordListBox::selectedIndex() const {
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void WordListBox::setSelectedIndex(int index) {
    if (index < -1 || index >= count()) {
        throw morvella::LineIndexError(index);
    }
    if (index == selectedIndex()) {
        return;
    }
    m_settingFromCode = true;
    if (index == -1) {
        selectionModel()->clear();
    } else {
        selectionModel()->setCurrentIndex(model()->index(index, 0), QItemSelectionModel::ClearAndSelect);
    }
    m_settingFromCode = false;
}

void WordListBox::onItemSelectionChanged() {
    // Read and reset at once: a handler may open a dialog, and the user may pick a line meanwhile.
    const bool user = !m_settingFromCode;
    m_settingFromCode = false;
    if (!user) {
        emit selectionChange(false);
        return;
    }
    m_changedSincePress = true;
    emit selectionChange(true);
    emit click();
}

void WordListBox::mousePressEvent(QMouseEvent* event) {
    m_changedSincePress = false;
    QListWidget::mousePressEvent(event);
}

void WordListBox::onClicked() {
    // A click that changed the selection has raised click() with that change already.
    if (!m_changedSincePress) {
        emit click();
    }
}

void WordListBox::focusInEvent(QFocusEvent* event) {
    QListWidget::focusInEvent(event);
    // Coming in without a selected line, the view makes the first line current without selecting
    // it, so the Down key would select the second line. With no current line it selects the first.
    if (selectedIndex() == -1 && currentIndex().isValid()) {
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
}
