/*
 * Repeats a condition until it holds or a deadline passes; the event-handling wait is the plain
 * one around a condition that first runs the event loop.
 */
#include "Polling.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs, int intervalMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        // Looked at after the condition, so a timeout of 0 still asks once.
        if (deadline.hasExpired())
            return false;
        QThread::msleep(intervalMs);
    }
    return true;
}

bool WaitHandlingEvents(const std::function<bool()>& condition, int timeoutMs, int intervalMs) {
    return WaitUntil(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, intervalMs);
            return condition();
        },
        timeoutMs, intervalMs);
}
