#pragma once

#include <QObject>

#include "ui/WindowRunHost.h"

class FileListPanel;
class WordListPanel;

// The Start action: runs the replacement over the gathered files with the word list, or, pressed
// during a run (the button then reads "Cancel"), asks that run to stop after the current file.
class RunController : public QObject {
    Q_OBJECT
public:
    RunController(const RunWidgets& widgets, const FileListPanel& files, const WordListPanel& words,
                  QObject* parent = nullptr);

    bool isStopRequested() const { return m_stopRequested; }

public slots:
    void startOrCancelRun();

private:
    RunWidgets m_widgets;
    const FileListPanel& m_files;
    const WordListPanel& m_words;
    bool m_stopRequested = false; // written by the run and by a press during it
};
