#pragma once

// Mouse notifications delivered to a control as the window system would deliver them.

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QWidget>

inline void SendEnter(QWidget* control) {
    QEnterEvent event(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(control, &event);
}

inline void SendLeave(QWidget* control) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(control, &event);
}

inline void SendPress(QWidget* control, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    QMouseEvent event(QEvent::MouseButtonPress, at, control->mapToGlobal(at), button, button,
                      Qt::NoModifier);
    QApplication::sendEvent(control, &event);
}

inline void SendRelease(QWidget* control, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    QMouseEvent event(QEvent::MouseButtonRelease, at, control->mapToGlobal(at), button,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(control, &event);
}

// A move of the pointer to `at` with the left button held.
inline void SendDrag(QWidget* control, QPoint at) {
    QMouseEvent event(QEvent::MouseMove, at, control->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(control, &event);
}
