#include "ui/MainFormU.h"

int TMainForm::FindLineContaining(const QListWidget* /*Lines*/, std::string_view /*Text*/) {
    return -1;
}

void TMainForm::actAddWordExecute(QObject* /*Sender*/) {}

void TMainForm::actRemoveWordExecute(QObject* /*Sender*/) {}

void TMainForm::actClearWordListExecute(QObject* /*Sender*/) {}

void TMainForm::actLoadWordListExecute(QObject* /*Sender*/) {}

void TMainForm::actSaveWordListExecute(QObject* /*Sender*/) {}

void TMainForm::actSaveWordListAsExecute(QObject* /*Sender*/) {}

void TMainForm::lstWordsClick(QObject* /*Sender*/) {}

void TMainForm::lstWordsSelectionChange(QObject* /*Sender*/, bool /*User*/) {}

void TMainForm::txtSearchChange(QObject* /*Sender*/) {}

void TMainForm::txtSearchEnter(QObject* /*Sender*/) {}

void TMainForm::txtSearchExit(QObject* /*Sender*/) {}
