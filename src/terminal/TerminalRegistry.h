#pragma once

#include "settings/TerminalCursorStyle.h"
#include "terminal/TerminalLaunch.h"
#include "terminal/TerminalTheme.h"

#include <QFont>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class ProcessCoordinator;
class ScrollingTerminalView;
class TextInjectionQueue;

// The terminal of every live session, by agent id: starts each session's login shell with the
// session's environment and command, types text into terminals, restyles them, stops their
// processes and reports processes that end by themselves. Owns the views (they have no parent
// until a TerminalContainerView shows one). Created empty by AppState; GUI thread only.
class TerminalRegistry : public QObject {
    Q_OBJECT

public:
    using TerminationCallback = std::function<void(const QString& agentId)>;

    static constexpr int initialWidth = 840;
    static constexpr int initialHeight = 520;

    explicit TerminalRegistry(TerminalHost host = TerminalHost::current(), QObject* parent = nullptr);
    ~TerminalRegistry() override;

    // Called on the GUI thread, from a later turn of the event loop, when a terminal's process ends
    // by itself (exit, signal, or failure to start); once per terminal, never after its removal.
    void setOnProcessTerminated(TerminationCallback callback);

    // The session's terminal, started at once; an existing terminal of the agent id is returned
    // unchanged (no second process, no change of look).
    ScrollingTerminalView* startTerminal(const TerminalSession& session, const TerminalTheme& theme, const QFont& font,
        TerminalCursorStyle cursorStyle, const std::optional<QString>& systemPrompt);

    // SIGHUP and SIGTERM to the process, the view deleted, pending typing cancelled. Unknown ids are ignored.
    void removeTerminal(const QString& agentId);
    void removeAllTerminals();

    // Queues the text and then Enter for the agent's terminal; true when the terminal exists now.
    bool injectText(const QString& text, const QString& agentId);

    // Palette, colours, font and cursor of every live terminal; running programs keep running.
    void applyTerminalStyle(const TerminalTheme& theme, const QFont& font, TerminalCursorStyle cursorStyle);

    const QHash<QString, ScrollingTerminalView*>& views() const { return m_views; }
    ScrollingTerminalView* view(const QString& agentId) const { return m_views.value(agentId); }

private:
    void forget(const QString& agentId);

    TerminalHost m_host;
    QHash<QString, ScrollingTerminalView*> m_views;
    QHash<QString, ProcessCoordinator*> m_coordinators;
    QHash<QString, TextInjectionQueue*> m_injectionTasks;
    TerminationCallback m_onProcessTerminated;
};
