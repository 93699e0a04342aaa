#pragma once

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

// Waits for `signal` of `sender` without blocking the thread: the local event loop keeps
// serving timers, sockets and queued calls, so work that finishes on this thread can still
// finish. Connects before calling `begin`, which starts the work and answers whether there
// is anything to wait for. Returns true when the signal came within `bound` (or nothing was
// started), false when the wait was abandoned.
template <typename Sender, typename Signal>
bool waitForSignalWhileServing(
    const Sender* sender, Signal signal, std::chrono::milliseconds bound, const std::function<bool()>& begin)
{
    QEventLoop loop;
    bool arrived = false;
    const QMetaObject::Connection connection = QObject::connect(sender, signal, &loop, [&arrived, &loop] {
        arrived = true;
        loop.quit();
    });
    if (begin() && !arrived) {
        QTimer::singleShot(bound, &loop, &QEventLoop::quit);
        loop.exec();
    } else {
        arrived = true;
    }
    QObject::disconnect(connection);
    return arrived;
}
