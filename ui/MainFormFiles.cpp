#include "ui/MainFormU.h"

void TMainForm::actLoadFilesExecute(QObject* /*Sender*/) {}

void TMainForm::FormDropFiles(QObject* /*Sender*/, const std::vector<std::string>& /*FileNames*/) {}

void TMainForm::lstShortFilenamesClick(QObject* /*Sender*/) {}

void TMainForm::actStartReplaceProcessExecute(QObject* /*Sender*/) {}
