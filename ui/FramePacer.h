#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

// Keeps a few widgets that a long job on the event thread keeps changing from painting more often
// than the screen refreshes. While it lives their updates are off, so a new value or text only
// changes the widget; they are painted in the event passes of processEvents() when a frame is due,
// and whenever a modal dialog opens over the window, since the job then waits for the user.
class FramePacer : public QObject {
public:
    FramePacer(QWidget* window, const QList<QWidget*>& widgets);
    ~FramePacer() override; // the widgets paint as usual again, their latest state first

    // Lets pending events through once, as QCoreApplication::processEvents() does.
    void processEvents();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setPainting(bool painting);

    QPointer<QWidget> m_window;
    QList<QPointer<QWidget>> m_widgets;
    QElapsedTimer m_lastFrame; // invalid until the first frame
    qint64 m_frameNs;
    bool m_painting = true;
};
