#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

// Polls `condition` for up to `ms` milliseconds, for what happens in other
// processes; `pumpEvents` also lets this thread's event loop turn meanwhile.
inline bool waitFor(const std::function<bool()>& condition, int ms, bool pumpEvents = false)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > ms)
            return false;
        if (pumpEvents)
            QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    return true;
}
