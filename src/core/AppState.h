#pragma once

#include "core/AppStateError.h"
#include "core/Clock.h"
#include "environments/ClaudeEnvironment.h"
#include "environments/EnvironmentDraft.h"
#include "environments/EnvironmentStore.h"
#include "servers/AtomicFile.h"
#include "servers/HookEvent.h"
#include "servers/MCPAgentDirectory.h"
#include "sessions/PastSession.h"
#include "sessions/SessionRecordStore.h"
#include "terminal/TerminalTheme.h"

#include <QFont>

#include <QList>
#include <QMap>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>

#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class AccountStore;
class AgentMCPServer;
class ColorSchemeSource;
class Notifier;
class QTimer;
class HookServer;
class QSettings;
class SessionViewModel;
class SettingsStore;
class SoundPlayer;
class TerminalRegistry;
class TranscriptTailer;
class UsageReporter;

// The application object: one per process, created by main() and owned there until the
// process ends, on the GUI thread. It owns the stores, holds the lists the views show and is
// the only place that changes them; views read it and call its operations. Construction
// reads and writes no files; start() runs the start-up sequence once, shutdown() the orderly
// end (called when the application is about to quit).
class AppState : public QObject {
    Q_OBJECT

public:
    static constexpr int hookServerPort = 47711;
    static constexpr int mcpServerPort = 47712;
    static constexpr std::chrono::seconds finalFlushBound { 3 };
    // How long a watched session shows its waiting state before it clears itself.
    static constexpr std::chrono::milliseconds bellDismissDelay { 5000 };

    // `settings`, `colorScheme`, `notifier` and `soundPlayer` stay owned by the caller; without
    // them AppState makes its own on the user's QSettings ("Corvane"/"Corvane"), the desktop
    // portal, org.freedesktop.Notifications on the session bus and libcanberra (the last three
    // on first use).
    AppState(QString baseDirectory, SettingsStore* settings, QProcessEnvironment environment, Clock clock,
        ColorSchemeSource* colorScheme = nullptr, Notifier* notifier = nullptr, SoundPlayer* soundPlayer = nullptr,
        QObject* parent = nullptr);
    ~AppState() override;

    // CV_BASE_DIR exactly as given when the variable exists (relative, missing or empty
    // alike), else ~/.corvane.
    static QString resolveBaseDirectory(const QProcessEnvironment& environment);

    const std::vector<ClaudeEnvironment>& environments() const { return m_environments; }
    const QList<SessionViewModel*>& sessions() const { return m_sessions; }
    // Live sessions waiting for input, per environment key; keys with no waiting session are absent.
    const QMap<QString, int>& waitingCountByEnv() const { return m_waitingCountByEnv; }
    // Closed sessions, most recently ended first.
    const std::vector<PastSession>& pastSessions() const { return m_pastSessions; }
    // Replaces the list, for example with what the record store returns after a removal.
    void setPastSessions(std::vector<PastSession> list);

    const std::optional<QString>& selectedAgentId() const { return m_selectedAgentId; }
    void setSelectedAgentId(const std::optional<QString>& agentId);

    // Set by start-up steps only, never cleared.
    const std::optional<QString>& startupError() const { return m_startupError; }
    // Set by failed user actions, cleared by the alert that shows it.
    const std::optional<QString>& actionError() const { return m_actionError; }
    void setActionError(const std::optional<QString>& message);

    SettingsStore& settings() const { return *m_settings; }
    const EnvironmentStore& store() const { return m_store; }
    const SessionRecordStore& recordStore() const { return m_recordStore; }
    TerminalRegistry& registry() const { return *m_registry; }
    AccountStore& accountStore() const { return *m_accountStore; }
    UsageReporter& usageReporter() const { return *m_usageReporter; }
    // The account name of the token item in the keychain.
    static QString tokenKeychainAccount() { return QStringLiteral("default"); }
    // Present only while the server runs.
    HookServer* hookServer() const { return m_hookServer.get(); }
    AgentMCPServer* mcpServer() const { return m_mcpServer.get(); }
    // Tests listen elsewhere than the fixed ports; the managed files keep naming the fixed
    // ones. Must be called before start().
    void setServerPorts(int hookPort, int mcpPort);
    const QProcessEnvironment& processEnvironment() const { return m_environment; }
    bool started() const { return m_started; }
    bool hasShutDown() const { return m_shutDown; }
    bool spawnTerminals() const { return m_spawnTerminals; }
    void setSpawnTerminals(bool spawn) { m_spawnTerminals = spawn; }

    void start();
    void shutdown();

    // Adopts permission edits from every environment's settings.json, then rewrites the
    // managed keys of both Claude Code files. Errors are ignored: the files are best effort.
    void refreshManagedFiles();
    // The environment sheet's "Create": the record, its folder and both files, then the list.
    std::expected<ClaudeEnvironment, FileError> createEnvironment(const EnvironmentDraft& draft);
    // The environment sheet's "Save": the list first, then the files (errors ignored). Gives
    // the updated record, or nothing when the environment is gone.
    std::optional<ClaudeEnvironment> updateEnvironment(const QString& key, const EnvironmentDraft& draft);

    // Fusion with Corvane's palette: forced light or dark, or the desktop's preference for
    // "system". Does nothing without a QApplication.
    void applyAppAppearance();
    // Dark when the appearance is dark, or "system" on a desktop that prefers dark; also when
    // there is no QApplication at all.
    bool effectiveAppearanceIsDark() const;
    // "dark" or "light": the theme written into every environment's .claude.json.
    QString claudeTheme() const;

    // The palette and font every terminal shows, from the terminal preferences.
    const TerminalTheme& terminalTheme() const;
    QFont terminalFont() const;

    // Clears the waiting state of the selected session and cancels its automatic clearing: the
    // user is looking at it. Called on activation and on selection changes while active.
    void acknowledgeSelectedSession();
    // Whether the application is the active one; tests replace the desktop's answer (a
    // QCoreApplication is never active). An empty function restores it.
    void setApplicationActiveCheck(std::function<bool()> check) { m_activeCheck = std::move(check); }
    // Tests shorten the automatic clearing.
    void setBellDismissDelayForTesting(std::chrono::milliseconds delay) { m_bellDismissDelay = delay; }
    // Whether an automatic clearing is pending for the agent id.
    bool hasPendingBellDismiss(const QString& agentId) const { return m_bellDismissTasks.contains(agentId); }

    // A hook event for the live session with that agent id; dropped without an agent id, for
    // unknown agents and for plain terminals. GUI thread: the hook server's callback hops here.
    void deliverHookEvent(const std::optional<QString>& agentId, const HookEvent& event);

    // The two tools of the MCP server; GUI thread (the directory's closures hop here).
    std::vector<AgentSummary> listAgentSummaries(const std::optional<QString>& callerAgentId) const;
    AgentSendResult deliverAgentMessage(
        const std::optional<QString>& fromAgentId, const QString& target, const QString& text);

    // Starts a live session in the folder (else the environment's default folder, else home) and
    // selects it. A plain terminal runs the user's shell instead of `command`. The home folder
    // itself is refused: claude would read ~/.claude/settings.json as project settings there.
    std::expected<SessionViewModel*, AppStateError> spawnSession(const ClaudeEnvironment& environment,
        const std::optional<QString>& folder, const QString& command,
        const std::optional<PastSession>& resumedFrom = std::nullopt, bool isTerminal = false,
        const std::optional<QString>& configDirectoryOverride = std::nullopt);
    // A Claude Code session becomes a past session, a plain terminal leaves nothing; the process
    // gets SIGHUP. Unknown agent ids are ignored.
    void closeSession(const QString& agentId);
    // The session's process ended by itself.
    void processDidTerminate(const QString& agentId);
    // Records a Claude Code session that ends and drops it from `sessions`; the caller removes
    // the terminal.
    void finishSession(SessionViewModel* session);
    // Drops a plain terminal from `sessions` without recording anything.
    void discardTerminal(SessionViewModel* session);
    // A plain terminal in the session's folder; a failure goes to `actionError`.
    void openTerminal(const SessionViewModel& session);
    // "claude --resume" while the transcript exists, else a fresh "claude" in the same folder.
    // Null (with `actionError` set) when the session's environment is gone.
    std::expected<SessionViewModel*, AppStateError> resumePastSession(const PastSession& past);
    void closeAllSessions();
    // Live sessions of the environment that have not ended, plain terminals included.
    QList<SessionViewModel*> activeSessions(const QString& environmentKey) const;
    // Refused while the environment has active sessions; the reason goes to `actionError`.
    bool deleteEnvironment(const ClaudeEnvironment& environment);

    // Takes a new live session model (owned from now on), wires its callbacks and appends it
    // to `sessions`.
    void addLiveSession(SessionViewModel* session);

    // Follows the session's transcript, replacing a tailer that followed another file.
    void startTailer(SessionViewModel* session, const QString& path);

signals:
    // Any observable change, including every preference assignment.
    void changed();
    void environmentsChanged();
    void sessionsChanged();
    void waitingCountsChanged();
    void pastSessionsChanged();
    void selectedAgentIdChanged();
    void startupErrorChanged();
    void actionErrorChanged();
    void effectiveAppearanceChanged();
    void finalUsageFlushFinished();

private:
    ColorSchemeSource& colorScheme() const;
    void watchColorScheme(ColorSchemeSource* source);
    void setEnvironments(std::vector<ClaudeEnvironment> environments);
    bool isApplicationActive() const;

    SessionViewModel* liveSession(const QString& agentId) const;
    MCPAgentDirectory makeAgentDirectory();

    void loadPastSessions();
    void dropLiveSession(SessionViewModel* session);
    void handleAttention(SessionViewModel* session);
    void scheduleBellDismiss(SessionViewModel* session);
    void cancelBellDismiss(const QString& agentId);
    void postNotification(const QString& title, const QString& body);
    Notifier& notifier();
    SoundPlayer& soundPlayer();
    void recomputeWaitingCounts();
    void enqueueUsage(const SessionViewModel& session);
    void postSessionEndedNotification(const SessionViewModel& session);
    void startServers();
    void observeActivation();
    void startUsageFlush();
    void debugAutospawn();
    void finishLiveSessions();
    void removeAllTerminals();
    void stopServers();
    bool startFinalUsageFlush();

    QProcessEnvironment m_environment;
    Clock m_clock;
    std::unique_ptr<QSettings> m_ownDefaults;
    std::unique_ptr<SettingsStore> m_ownSettings;
    SettingsStore* m_settings = nullptr;
    mutable ColorSchemeSource* m_colorScheme = nullptr;
    std::unique_ptr<Notifier> m_ownNotifier;
    Notifier* m_notifier = nullptr;
    std::unique_ptr<SoundPlayer> m_ownSoundPlayer;
    SoundPlayer* m_soundPlayer = nullptr;
    std::function<bool()> m_activeCheck;
    std::chrono::milliseconds m_bellDismissDelay = bellDismissDelay;
    // At most one pending automatic clearing per agent id; the timers are children of this object.
    std::map<QString, QTimer*> m_bellDismissTasks;
    EnvironmentStore m_store;
    SessionRecordStore m_recordStore;
    TerminalRegistry* m_registry = nullptr;
    int m_hookServerPort = hookServerPort;
    int m_mcpServerPort = mcpServerPort;
    std::unique_ptr<HookServer> m_hookServer;
    std::unique_ptr<AgentMCPServer> m_mcpServer;
    std::map<QString, std::unique_ptr<TranscriptTailer>> m_tailers;
    AccountStore* m_accountStore = nullptr;
    UsageReporter* m_usageReporter = nullptr;

    std::vector<ClaudeEnvironment> m_environments;
    QList<SessionViewModel*> m_sessions;
    QMap<QString, int> m_waitingCountByEnv;
    std::vector<PastSession> m_pastSessions;
    std::optional<QString> m_selectedAgentId;
    std::optional<QString> m_startupError;
    std::optional<QString> m_actionError;
    bool m_started = false;
    bool m_shutDown = false;
    bool m_spawnTerminals = true;
};
