#pragma once

#include "MessagesApiFixture.h"

#include "AppStateWorld.h"

#include "environments/ClaudeEnvironment.h"

#include <QString>
#include <QStringList>

#include <expected>
#include <memory>

class Notifier;
class SessionViewModel;
class SoundPlayer;

// The application's real AppState with its servers on ephemeral ports and real terminals
// (offscreen), one environment whose Claude Code files point at those servers, and the real
// interactive `claude` (the pinned binary, found as "claude" on the login shell's PATH) talking
// to the scripted Messages API fixture.
class LiveSessionWorld {
public:
    static constexpr int claudeTimeoutMs = 60000;

    LiveSessionWorld();
    ~LiveSessionWorld();
    LiveSessionWorld(const LiveSessionWorld&) = delete;
    LiveSessionWorld& operator=(const LiveSessionWorld&) = delete;

    // `script` is a file name in tests/e2e/scripts; `folders` are project folders made and
    // trusted in advance. Notifier and sound player stay owned by the caller (null: none).
    std::expected<void, QString> start(
        const QString& script, const QStringList& folders, Notifier* notifier, SoundPlayer* soundPlayer);

    AppState& app() const { return *m_app; }
    const ClaudeEnvironment& environment() const { return m_environment; }
    MessagesApiFixture& api() { return m_api; }
    QString folder(const QString& name) const;
    QString sessionsFile() const;

    // The terminal's screen as text (empty once the terminal is gone).
    QString screen(const QString& agentId) const;
    // Waits until Claude Code in the session's terminal shows its prompt and accepts input.
    bool waitUntilReady(SessionViewModel* session, int timeoutMs = claudeTimeoutMs) const;
    // Types a prompt and Enter, as the registry types agent messages.
    void type(SessionViewModel* session, const QString& text) const;

    // Extra settings for the environment's settings.json (kept by Corvane's rewrites).
    static std::expected<void, QString> mergeSettings(const QString& configDirectory, const QJsonObject& extra);

private:
    AppStateWorld m_world;
    MessagesApiFixture m_api;
    std::unique_ptr<AppState> m_app;
    ClaudeEnvironment m_environment;
};
