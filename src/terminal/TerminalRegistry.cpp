/*
 * Keeps, per agent id, a terminal view, a ProcessCoordinator observing it and, once text is typed,
 * a TextInjectionQueue. All three hashes are keyed by agent id, and forget() clears an id from all
 * of them together. startTerminal builds the environment and command with the TerminalLaunch
 * helpers and starts the login shell in the view; removeTerminal signals the process and deletes
 * the view. A view destroyed elsewhere is dropped through its destroyed signal, which
 * removeTerminal disconnects first.
 */
#include "terminal/TerminalRegistry.h"

#include "terminal/ProcessCoordinator.h"
#include "terminal/ScrollingTerminalView.h"
#include "terminal/TextInjectionQueue.h"

#include <QPointer>

#include <csignal>

TerminalRegistry::TerminalRegistry(TerminalHost host, QObject* parent)
    : QObject(parent)
    , m_host(std::move(host))
{
}

TerminalRegistry::~TerminalRegistry()
{
    removeAllTerminals();
}

void TerminalRegistry::setOnProcessTerminated(TerminationCallback callback)
{
    m_onProcessTerminated = std::move(callback);
}

ScrollingTerminalView* TerminalRegistry::startTerminal(const TerminalSession& session, const TerminalTheme& theme,
    const QFont& font, TerminalCursorStyle cursorStyle, const std::optional<QString>& systemPrompt)
{
    // The lookup comes first, so a repeated call returns the running view without touching its
    // look or its process.
    if (ScrollingTerminalView* existing = m_views.value(session.agentId))
        return existing;

    auto* view = new ScrollingTerminalView;
    // A view with no parent keeps this size until a container's layout resizes it.
    view->resize(initialWidth, initialHeight);

    // The coordinator is deleted via deleteLater and may call back after the registry is gone, so
    // the lambda holds a QPointer and checks it first.
    QPointer<TerminalRegistry> registry(this);
    auto* coordinator = new ProcessCoordinator(session.agentId, [registry](const QString& agentId) {
        if (registry && registry->m_onProcessTerminated)
            registry->m_onProcessTerminated(agentId);
    });
    // Set up before startLoginShell below, ahead of any output or exit of the process.
    coordinator->observe(view);

    view->applyLook(theme, font, cursorStyle);

    const QStringList environment
        = sessionEnvironment(m_host.environment, m_host.homeDirectory, session.configDirectory, session.agentId)
              .toStringList();
    const QString command
        = sessionShellCommand(session.workingDirectory, appendSystemPrompt(session.startupCommand, systemPrompt));
    view->startLoginShell(m_host.loginShell, command, environment);

    m_views.insert(session.agentId, view);
    m_coordinators.insert(session.agentId, coordinator);
    // A view deleted by someone else (a parent widget) is forgotten rather than left dangling.
    connect(view, &QObject::destroyed, this, [this, agentId = session.agentId] { forget(agentId); });
    return view;
}

void TerminalRegistry::removeTerminal(const QString& agentId)
{
    ScrollingTerminalView* view = m_views.value(agentId);
    if (!view)
        return;
    // Disconnected first: the delete below emits destroyed, and the lambda would call forget a
    // second time.
    disconnect(view, &QObject::destroyed, this, nullptr);

    // The pid check keeps a process id of 0 or below from being signalled.
    if (view->isProcessRunning() && view->processId() > 0)
        view->signalProcess(SIGHUP);
    view->terminateProcess();
    view->hide();
    view->setParent(nullptr);
    // forget runs while the view still exists, so the typing queue is cancelled before the view it
    // points to is deleted.
    forget(agentId);
    // QTermWidget closes the pseudo-terminal and reaps the process (SIGKILL after 2 s at most).
    delete view;
}

void TerminalRegistry::removeAllTerminals()
{
    // The keys are copied first because removeTerminal removes entries from m_views during the
    // loop.
    const QStringList agentIds = m_views.keys();
    for (const QString& agentId : agentIds)
        removeTerminal(agentId);
}

void TerminalRegistry::forget(const QString& agentId)
{
    m_views.remove(agentId);
    // Either may be the caller (an end-of-process task, a typing step): delete them from the event loop.
    if (ProcessCoordinator* coordinator = m_coordinators.take(agentId))
        coordinator->deleteLater();
    if (TextInjectionQueue* queue = m_injectionTasks.take(agentId)) {
        queue->cancel();
        queue->deleteLater();
    }
}

bool TerminalRegistry::injectText(const QString& text, const QString& agentId)
{
    ScrollingTerminalView* view = m_views.value(agentId);
    if (!view)
        return false;
    // operator[] inserts a null entry for a new id, which the next line fills, so each agent id
    // gets one queue that later texts reuse.
    TextInjectionQueue*& queue = m_injectionTasks[agentId];
    if (!queue)
        queue = new TextInjectionQueue(view, this);
    queue->enqueue(text);
    return true;
}

void TerminalRegistry::applyTerminalStyle(
    const TerminalTheme& theme, const QFont& font, TerminalCursorStyle cursorStyle)
{
    // std::as_const keeps the loop from detaching the shared hash.
    for (ScrollingTerminalView* view : std::as_const(m_views))
        view->applyLook(theme, font, cursorStyle);
}
