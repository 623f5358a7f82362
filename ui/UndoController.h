#pragma once

#include <QObject>

class QWidget;
class RunController;

// Undo Last Run: puts the files of the latest run not yet undone back as they were before it,
// each only where it is still as the run left it, after a confirmation that names the run.
class UndoController : public QObject {
    Q_OBJECT
public:
    UndoController(QWidget* window, const RunController& runs, QObject* parent = nullptr);

public slots:
    void undoLastRun();

private:
    QWidget* m_window;
    const RunController& m_runs;
};
