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
    enum class State { Idle, Running };

    RunController(const RunWidgets& widgets, const FileListPanel& files, const WordListPanel& words,
                  QObject* parent = nullptr);

    State state() const { return m_state; }
    // The options a run started now would have.
    const morvella::RunOptions& runOptions() const { return m_options; }
    bool isStopRequested() const { return m_stopRequested; }
    // Called by the run as it starts and ends: the Start button's caption follows, and a new run
    // starts with no stop requested.
    void setRunning(bool running);

public slots:
    void startOrCancelRun();

private:
    RunWidgets m_widgets;
    const FileListPanel& m_files;
    const WordListPanel& m_words;
    morvella::RunOptions m_options;
    State m_state = State::Idle;
    bool m_stopRequested = false;
};
