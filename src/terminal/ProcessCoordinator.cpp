/*
 * Forwards a view's processEnded signal to the callback through a zero-delay timer, so the
 * callback runs after the emitting view has returned. The timer is bound to this object, so the
 * pending call is dropped if the coordinator is destroyed first.
 */
#include "terminal/ProcessCoordinator.h"

#include "terminal/ScrollingTerminalView.h"

#include <QTimer>

ProcessCoordinator::ProcessCoordinator(QString agentId, Callback onTerminated, QObject* parent)
    : QObject(parent)
    , m_agentId(std::move(agentId))
    , m_onTerminated(std::move(onTerminated))
{
}

void ProcessCoordinator::observe(ScrollingTerminalView* view)
{
    connect(view, &ScrollingTerminalView::processEnded, this, &ProcessCoordinator::processEnded);
}

void ProcessCoordinator::processEnded()
{
    QTimer::singleShot(0, this, [this] {
        // The callback may remove the terminal and with it this coordinator: call copies.
        const QString agentId = m_agentId;
        const Callback callback = m_onTerminated;
        if (callback)
            callback(agentId);
    });
}
