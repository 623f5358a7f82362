#include "ui/FramePacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>

#include <utility>

FramePacer::FramePacer(QWidget* window, const QList<QWidget*>& widgets) : m_window(window) {
    // A screen that reports no usable rate is taken for a common one.
    qreal rate = window != nullptr && window->screen() != nullptr ? window->screen()->refreshRate() : 60.0;
    if (!(rate >= 24.0 && rate <= 500.0)) {
        rate = 60.0;
    }
    m_frameNs = static_cast<qint64>(1e9 / rate);
    for (QWidget* widget : widgets) {
        m_widgets << widget;
    }
    setPainting(false);
    if (m_window != nullptr) {
        m_window->installEventFilter(this);
    }
}

FramePacer::~FramePacer() {
    if (m_window != nullptr) {
        m_window->removeEventFilter(this);
    }
    setPainting(true);
}

void FramePacer::processEvents() {
    if (!m_lastFrame.isValid() || m_lastFrame.nsecsElapsed() >= m_frameNs) {
        setPainting(true);
    }
    QCoreApplication::processEvents();
    setPainting(false);
}

bool FramePacer::eventFilter(QObject* watched, QEvent* event) {
    // A dialog opened in an event pass: what the widgets hold must be on the screen while it waits.
    if (watched == m_window && event->type() == QEvent::WindowBlocked) {
        setPainting(true);
    }
    return QObject::eventFilter(watched, event);
}

void FramePacer::setPainting(bool painting) {
    if (painting == m_painting) {
        return;
    }
    m_painting = painting;
    if (painting) {
        m_lastFrame.start();
    }
    // Turning updates on schedules a paint of the whole widget.
    for (QWidget* widget : std::as_const(m_widgets)) {
        if (widget != nullptr) {
            widget->setUpdatesEnabled(painting);
        }
    }
}
