#pragma once

#include <QObject>

#include "run/ReplaceRun.h"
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
    bool isStopRequested() const { return m_stopRequested; }
    // Called by the run as it starts and ends: the Start button's caption follows, and a new run
    // starts with no stop requested.
    void setRunning(bool running);
    // The options the runs to come are given.
    const morvella::RunOptions& options() const { return m_options; }

public slots:
    void startOrCancelRun();
    // Whether the runs to come leave every byte outside the replacements as it was.
    void setKeepLineBreaks(bool keep) { m_options.keepLineBreaks = keep; }

private:
    RunWidgets m_widgets;
    const FileListPanel& m_files;
    const WordListPanel& m_words;
    State m_state = State::Idle;
    bool m_stopRequested = false;
    morvella::RunOptions m_options;
};
