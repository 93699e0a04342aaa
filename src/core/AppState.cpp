/*
 * Holds the application's state: the environment list, live sessions, past sessions and the
 * selection, tied to the terminal registry, the hook and MCP servers, the account store and the
 * usage reporter. The constructor wires these and creates its own settings store and clock when
 * none is given; the notifier, sound player and color scheme source are created on first use.
 * start() runs once to load files, start the servers and begin usage flushing; shutdown() turns
 * live Claude sessions into past ones, removes terminals, stops the servers and waits, bounded,
 * for a final usage flush. Server callbacks arrive on other threads and are re-posted onto this
 * object's thread, and most changes emit a specific signal followed by changed().
 */
#include "AppState.h"

#include "account/AccountStore.h"
#include "account/UsageReporter.h"
#include "core/AgentMessageText.h"
#include "core/AgentSystemPrompt.h"
#include "core/DebugHooks.h"
#include "core/EventLoopWait.h"
#include "core/HandleGenerator.h"
#include "platform/AppPalette.h"
#include "platform/CanberraSoundPlayer.h"
#include "platform/DBusNotifier.h"
#include "platform/PortalColorSchemeSource.h"
#include "servers/AgentMCPServer.h"
#include "servers/HookServer.h"
#include "sessions/SessionViewModel.h"
#include "sessions/TranscriptTailer.h"
#include "settings/SettingsStore.h"
#include "terminal/TerminalFont.h"
#include "terminal/TerminalRegistry.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>
#include <QTimer>

#include <algorithm>

namespace {

// Null when the running application is not a QApplication, which callers use to skip palette work.
QApplication* widgetApplication()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance());
}

QGuiApplication* guiApplication()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance());
}

// The usage reporter's sender; fails as not signed in once the account store is gone.
AsyncExpected<int, BackendError> sendUsageThrough(
    QPointer<AccountStore> account, std::vector<UsageSessionPayload> payloads)
{
    // The QPointer is checked on every send, so a reporter outliving the account store gets
    // notSignedIn instead of a dead pointer.
    if (!account)
        co_return std::unexpected(BackendError::notSignedIn());
    co_return co_await account->sendUsage(std::move(payloads));
}

QString homeDirectory(const QProcessEnvironment& environment)
{
    const QString home = environment.value(QStringLiteral("HOME"));
    // An unset or empty HOME falls back to Qt's home path.
    return home.isEmpty() ? QDir::homePath() : home;
}

// Tilde expansion, then empty, "." and ".." components collapsed and a trailing "/" dropped, so
// that every spelling of one folder compares equal.
QString standardizedPath(const QString& path, const QString& home)
{
    QString expanded = path;
    // Only "~" and "~/..." are expanded; "~name" stays as written. Example: "~/src/../x/" with
    // home "/home/a" becomes "/home/a/src/../x/", which cleanPath turns into "/home/a/x".
    if (path == u'~' || path.startsWith(QStringLiteral("~/")))
        expanded = home + path.mid(1);
    return QDir::cleanPath(expanded);
}

} // namespace

// Members are built in declaration order, and m_store and m_registry read m_environment, so it has
// to be built before them. The store gets the base directory, ".claude.json" under HOME and this
// executable's path; past sessions live in "sessions.json" beside it.
AppState::AppState(QString baseDirectory, SettingsStore* settings, QProcessEnvironment environment, Clock clock,
    ColorSchemeSource* colorScheme, Notifier* notifier, SoundPlayer* soundPlayer, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
    , m_settings(settings)
    , m_notifier(notifier)
    , m_soundPlayer(soundPlayer)
    , m_store(std::move(baseDirectory), QDir(homeDirectory(m_environment)).filePath(QStringLiteral(".claude.json")),
          QCoreApplication::applicationFilePath())
    , m_recordStore(QDir(m_store.baseDirectory()).filePath(QStringLiteral("sessions.json")))
    , m_registry(new TerminalRegistry(
          TerminalHost { m_environment, homeDirectory(m_environment), loginShellPath(m_environment) }, this))
{
    // Without an injected store the settings rest on a QSettings owned here; it is created first
    // because the SettingsStore is built on it.
    if (!m_settings) {
        m_ownDefaults = std::make_unique<QSettings>(QStringLiteral("Corvane"), QStringLiteral("Corvane"));
        m_ownSettings = std::make_unique<SettingsStore>(*m_ownDefaults);
        m_settings = m_ownSettings.get();
    }
    connect(m_settings, &SettingsStore::changed, this, &AppState::changed);
    if (colorScheme)
        watchColorScheme(colorScheme);
    // Guarded by a QPointer because the registry may report a terminated process after this object
    // is gone.
    m_registry->setOnProcessTerminated([self = QPointer<AppState>(this)](const QString& agentId) {
        if (self)
            self->processDidTerminate(agentId);
    });

    AccountStore::Dependencies account;
    account.openBrowser = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    account.now = m_clock;
    m_accountStore = new AccountStore(
        m_store.baseDirectory(), tokenKeychainService(), tokenKeychainAccount(), m_environment, account, this);
    connect(m_accountStore, &AccountStore::changed, this, &AppState::changed);
    const QPointer<AppState> self(this);
    // The reporter keeps its queue in "usage-queue.json" and uploads only while all three hold:
    // the account is configured, usage sharing is on and the user is signed in.
    m_usageReporter = new UsageReporter(
        QDir(m_store.baseDirectory()).filePath(QStringLiteral("usage-queue.json")),
        [self] {
            return self && self->m_accountStore->isConfigured() && self->m_settings->usageSharingEnabled()
                && self->m_accountStore->signedIn();
        },
        [account = QPointer<AccountStore>(m_accountStore)](
            std::vector<UsageSessionPayload> payloads) { return sendUsageThrough(account, std::move(payloads)); },
        m_clock, this);
    // Relayed because shutdown() waits for finalUsageFlushFinished.
    connect(m_usageReporter, &UsageReporter::flushFinished, this, &AppState::finalUsageFlushFinished);
}

// The servers go first: their threads post into this object until they are joined.
AppState::~AppState()
{
    stopServers();
}

void AppState::setServerPorts(int hookPort, int mcpPort)
{
    // The servers bind these ports in startServers, so a change takes effect only before start().
    m_hookServerPort = hookPort;
    m_mcpServerPort = mcpPort;
}

QString AppState::resolveBaseDirectory(const QProcessEnvironment& environment)
{
    const QString variable = QStringLiteral("CV_BASE_DIR");
    // CV_BASE_DIR wins even when set to an empty string, since only its presence is tested.
    if (environment.contains(variable))
        return environment.value(variable);
    return EnvironmentStore::defaultBaseDirectory();
}

void AppState::setSelectedAgentId(const std::optional<QString>& agentId)
{
    // Setting the same id again emits nothing. While the application is in front, selecting a
    // session counts as looking at it: its waiting flag and any pending bell dismissal are
    // cleared.
    if (agentId == m_selectedAgentId)
        return;
    m_selectedAgentId = agentId;
    emit selectedAgentIdChanged();
    emit changed();
    if (isApplicationActive())
        acknowledgeSelectedSession();
}

void AppState::setActionError(const std::optional<QString>& message)
{
    m_actionError = message;
    emit actionErrorChanged();
    emit changed();
}

void AppState::setEnvironments(std::vector<ClaudeEnvironment> environments)
{
    m_environments = std::move(environments);
    emit environmentsChanged();
    emit changed();
}

void AppState::start()
{
    if (m_started)
        return;
    m_started = true;

    const QString appearanceVariable = QStringLiteral("CV_APPEARANCE");
    if (m_environment.contains(appearanceVariable)) {
        // An unrecognised CV_APPEARANCE value is ignored; a recognised one is written into the
        // stored settings, not just applied for this run.
        if (const auto appearance = appAppearanceFromRawValue(m_environment.value(appearanceVariable)))
            m_settings->setAppAppearance(*appearance);
    }

    // A configuration error is reported as the startup error, but start-up carries on.
    if (const auto& error = m_accountStore->configurationError()) {
        m_startupError = *error;
        emit startupErrorChanged();
        emit changed();
    }
    // Environments are loaded before refreshManagedFiles, which rewrites files for each listed
    // environment.
    setEnvironments(m_store.loadAll());
    loadPastSessions();
    m_usageReporter->load();
    // The keychain answers later; the first flush waits for it.
    connect(m_accountStore, &AccountStore::loaded, m_usageReporter,
        [reporter = m_usageReporter] { reporter->startFlush(); });
    // The result is discarded; the empty continuation only lets the load run with this object as
    // its context.
    QCoro::connect(m_accountStore->load(), this, [] {});
    refreshManagedFiles();
    startServers();
    applyAppAppearance();
    observeActivation();
    // Starts the periodic flush timer, and flushes at once only if the account store has already
    // loaded.
    startUsageFlush();
    if (m_environment.contains(QStringLiteral("CV_DEBUG_AUTOSPAWN")))
        debugAutospawn();
}

void AppState::shutdown()
{
    // Runs at most once.
    if (m_shutDown)
        return;
    m_shutDown = true;

    // Sessions are finished first, while their models still exist, so their records and usage are
    // queued; the servers stop next so no hook event or agent message arrives during the final
    // flush.
    finishLiveSessions();
    removeAllTerminals();
    stopServers();
    // The flush finishes its bookkeeping on this thread, so the wait keeps the event loop
    // running; a flush still going after the bound is abandoned with the process.
    waitForSignalWhileServing(
        this, &AppState::finalUsageFlushFinished, finalFlushBound, [this] { return startFinalUsageFlush(); });
}

void AppState::refreshManagedFiles()
{
    // Computed once and written into every environment's Claude config.
    const QString theme = claudeTheme();
    bool adopted = false;
    for (ClaudeEnvironment& listed : m_environments) {
        // Permissions edited on disk are adopted into the listed environment and saved; settings
        // and Claude config are rewritten for every environment either way, and write results are
        // discarded.
        const ClaudeEnvironment onDisk = m_store.applyingPermissionsFromDisk(listed);
        if (onDisk != listed) {
            listed = onDisk;
            adopted = true;
            (void)m_store.save(onDisk);
        }
        (void)m_store.writeSettings(onDisk, hookServerPort);
        (void)m_store.writeClaudeConfig(onDisk, mcpServerPort, theme);
    }
    // Signals only when at least one environment took on values from disk.
    if (adopted) {
        emit environmentsChanged();
        emit changed();
    }
}

std::expected<ClaudeEnvironment, FileError> AppState::createEnvironment(const EnvironmentDraft& draft)
{
    // On failure the error is returned and the list is left unchanged.
    auto created = m_store.create(draft, m_clock(), hookServerPort, mcpServerPort, claudeTheme());
    if (!created)
        return created;
    m_environments.push_back(*created);
    emit environmentsChanged();
    emit changed();
    return created;
}

std::optional<ClaudeEnvironment> AppState::updateEnvironment(const QString& key, const EnvironmentDraft& draft)
{
    const auto listed = std::find_if(m_environments.begin(), m_environments.end(),
        [&key](const ClaudeEnvironment& environment) { return environment.key == key; });
    // An unknown key returns nullopt and writes nothing.
    if (listed == m_environments.end())
        return std::nullopt;

    const ClaudeEnvironment updated = EnvironmentStore::applyingDraft(*listed, draft);
    *listed = updated;
    // The list is updated and signalled before the files are written; the write results are
    // discarded.
    emit environmentsChanged();
    emit changed();

    (void)m_store.save(updated);
    (void)m_store.writeSettings(updated, hookServerPort);
    (void)m_store.writeClaudeConfig(updated, mcpServerPort, claudeTheme());
    return updated;
}

void AppState::applyAppAppearance()
{
    QApplication* application = widgetApplication();
    // Without a widget application there is no palette to set, and effectiveAppearanceChanged is
    // not emitted.
    if (!application)
        return;
    AppPalette::apply(*application, effectiveAppearanceIsDark());
    emit effectiveAppearanceChanged();
}

// Derived from the preference rather than from the palette last applied: the managed files
// are rewritten at start-up before the appearance is applied, and must already name the
// theme that the terminals will show.
bool AppState::effectiveAppearanceIsDark() const
{
    // Without a QApplication the answer is always dark.
    if (!widgetApplication())
        return true;
    switch (m_settings->appAppearance()) {
    case AppAppearance::light:
        return false;
    case AppAppearance::dark:
        return true;
    case AppAppearance::system:
        break;
    }
    // Only the system preference consults the color scheme source, which may create the portal
    // source here.
    return colorScheme().prefersDark();
}

QString AppState::claudeTheme() const
{
    switch (m_settings->terminalAppearance()) {
    case TerminalAppearance::dark:
        return QStringLiteral("dark");
    case TerminalAppearance::light:
        return QStringLiteral("light");
    case TerminalAppearance::followApp:
        break;
    }
    // followApp takes the application's effective appearance. Example: terminal followApp, app
    // system, desktop preferring light gives "light".
    return effectiveAppearanceIsDark() ? QStringLiteral("dark") : QStringLiteral("light");
}

const TerminalTheme& AppState::terminalTheme() const
{
    return terminalThemeFor(m_settings->terminalAppearance(), effectiveAppearanceIsDark());
}

QFont AppState::terminalFont() const
{
    return terminalFontFor(m_settings->terminalFontName(), m_settings->terminalFontSize());
}

ColorSchemeSource& AppState::colorScheme() const
{
    // Created on first use on the session bus, parented to this object and wired like an injected
    // source; the method is const, so this is cast away for the change.
    if (!m_colorScheme) {
        auto* portal = new PortalColorSchemeSource(QDBusConnection::sessionBus(), const_cast<AppState*>(this));
        const_cast<AppState*>(this)->watchColorScheme(portal);
    }
    return *m_colorScheme;
}

void AppState::watchColorScheme(ColorSchemeSource* source)
{
    m_colorScheme = source;
    // A desktop switching between light and dark while Corvane follows it.
    connect(source, &ColorSchemeSource::changed, this, [this] {
        // Ignored before start() or while the app appearance is fixed to light or dark.
        if (!m_started || m_settings->appAppearance() != AppAppearance::system)
            return;
        applyAppAppearance();
        // Terminals that follow the application, and Claude Code's own theme, change with it.
        m_registry->applyTerminalStyle(terminalTheme(), terminalFont(), m_settings->terminalCursorStyle());
        refreshManagedFiles();
    });
}

bool AppState::isApplicationActive() const
{
    // An m_activeCheck, when set, replaces the real application state.
    if (m_activeCheck)
        return m_activeCheck();
    return guiApplication() && QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void AppState::observeActivation()
{
    QGuiApplication* application = guiApplication();
    if (!application)
        return;
    // Queued, so the acknowledgement runs from the event loop rather than inside the state-change
    // emission.
    connect(
        application, &QGuiApplication::applicationStateChanged, this,
        [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                acknowledgeSelectedSession();
        },
        Qt::QueuedConnection);
}

void AppState::acknowledgeSelectedSession()
{
    if (!m_selectedAgentId)
        return;
    SessionViewModel* session = liveSession(*m_selectedAgentId);
    if (!session)
        return;
    // Any pending timed dismissal is dropped, since the waiting flag is cleared now.
    cancelBellDismiss(session->agentId());
    if (session->isWaiting())
        session->setWaiting(false);
}

void AppState::loadPastSessions()
{
    setPastSessions(m_recordStore.load());
}

void AppState::setPastSessions(std::vector<PastSession> list)
{
    m_pastSessions = std::move(list);
    emit pastSessionsChanged();
    emit changed();
}

void AppState::startServers()
{
    // Both callbacks run on the servers' own threads. A call queued to this object is
    // discarded if the object is gone by then, and the servers are joined before that.
    auto hookServer
        = std::make_unique<HookServer>(m_hookServerPort, [this](std::optional<QString> agentId, HookEvent event) {
              QMetaObject::invokeMethod(
                  this,
                  [this, agentId = std::move(agentId), event = std::move(event)] { deliverHookEvent(agentId, event); },
                  Qt::QueuedConnection);
          });
    std::optional<QString> failure;
    // A server that fails to start is destroyed and the other is still tried. Only the last
    // failure is kept, so when both fail the MCP message is the one reported.
    if (auto started = hookServer->start()) {
        m_hookServer = std::move(hookServer);
    } else {
        failure = QStringLiteral("Hook server failed to start on port %1: %2")
                      .arg(QString::number(m_hookServerPort), started.error().description());
    }

    auto mcpServer = std::make_unique<AgentMCPServer>(m_mcpServerPort, makeAgentDirectory());
    if (auto started = mcpServer->start()) {
        m_mcpServer = std::move(mcpServer);
    } else {
        failure = QStringLiteral("MCP server failed to start on port %1: %2")
                      .arg(QString::number(m_mcpServerPort), started.error().description());
    }

    // A failure is reported but does not stop start().
    if (failure) {
        m_startupError = failure;
        emit startupErrorChanged();
        emit changed();
    }
}

MCPAgentDirectory AppState::makeAgentDirectory()
{
    // A `done` dropped uncalled, because this object went away before the queued call ran,
    // answers as the server documents: no agents, or "app is shutting down".
    MCPAgentDirectory directory;
    // Both requests are answered on this object's thread, where the live session list is read.
    directory.listAgents = [this](std::optional<QString> caller, MCPAgentDirectory::ListDone done) {
        QMetaObject::invokeMethod(
            this, [this, caller = std::move(caller), done = std::move(done)] { done(listAgentSummaries(caller)); },
            Qt::QueuedConnection);
    };
    directory.sendMessage
        = [this](std::optional<QString> from, QString target, QString message, MCPAgentDirectory::SendDone done) {
              QMetaObject::invokeMethod(
                  this,
                  [this, from = std::move(from), target = std::move(target), message = std::move(message),
                      done = std::move(done)] { done(deliverAgentMessage(from, target, message)); },
                  Qt::QueuedConnection);
          };
    return directory;
}

SessionViewModel* AppState::liveSession(const QString& agentId) const
{
    // Linear search by agent id; null when no live session has it.
    const auto found = std::find_if(m_sessions.begin(), m_sessions.end(),
        [&agentId](const SessionViewModel* session) { return session->agentId() == agentId; });
    return found == m_sessions.end() ? nullptr : *found;
}

void AppState::deliverHookEvent(const std::optional<QString>& agentId, const HookEvent& event)
{
    // Events with no agent id, for an unknown session, or for a plain terminal are dropped.
    if (!agentId)
        return;
    SessionViewModel* session = liveSession(*agentId);
    if (!session || session->isTerminal())
        return;
    session->apply(event);
}

std::expected<SessionViewModel*, AppStateError> AppState::spawnSession(const ClaudeEnvironment& environment,
    const std::optional<QString>& folder, const QString& command, const std::optional<PastSession>& resumedFrom,
    bool isTerminal, const std::optional<QString>& configDirectoryOverride)
{
    const QString home = homeDirectory(m_environment);
    QString workingDirectory = home;
    // The working directory is the given folder, else the environment's default, else home; empty
    // strings count as absent.
    if (folder && !folder->isEmpty())
        workingDirectory = *folder;
    else if (environment.defaultWorkingDirectory && !environment.defaultWorkingDirectory->isEmpty())
        workingDirectory = *environment.defaultWorkingDirectory;
    // Home is refused in every spelling: "~", "~/" and "/home/a/." all standardize to "/home/a".
    // With neither a folder nor a default the choice falls to home, so such a spawn is always
    // refused.
    if (standardizedPath(workingDirectory, home) == standardizedPath(home, home))
        return std::unexpected(AppStateError::homeDirectoryRefused());

    // The handles of all live sessions are passed to the generator.
    QSet<QString> handles;
    for (const SessionViewModel* live : std::as_const(m_sessions))
        handles.insert(live->handle());

    auto* session = new SessionViewModel(
        SessionViewModel::Setup {
            .handle = HandleGenerator::generateHandle(handles),
            .environment = environment,
            .configDirectory = configDirectoryOverride.value_or(m_store.environmentDirectory(environment.key)),
            .workingDirectory = workingDirectory,
            // The user's own shell; many systems have no zsh.
            .startupCommand = isTerminal ? QStringLiteral("\"${SHELL:-/bin/sh}\" -il") : command,
            .isTerminal = isTerminal,
            .resumedFrom = resumedFrom,
            .acceptAgentMessages = m_settings->defaultAcceptAgentMessages(),
        },
        m_clock);
    // The session is listed even when m_spawnTerminals is off and no process is started.
    addLiveSession(session);

    if (m_spawnTerminals) {
        std::optional<QString> prompt;
        // The peer prompt is given only to Claude sessions, and only while agent messaging is on.
        if (!isTerminal && m_settings->mcpEnabled())
            prompt = agentSystemPrompt(session->handle());
        m_registry->startTerminal(TerminalSession { session->agentId(), session->configDirectory(),
                                      session->workingDirectory(), session->startupCommand() },
            terminalTheme(), terminalFont(), m_settings->terminalCursorStyle(), prompt);
    }

    // When recording the folder yields an updated environment, the listed copy is replaced so
    // recent folders show at once.
    if (auto recorded = m_store.recordingRecentFolder(environment, workingDirectory)) {
        const auto listed = std::find_if(m_environments.begin(), m_environments.end(),
            [&environment](const ClaudeEnvironment& candidate) { return candidate.key == environment.key; });
        if (listed != m_environments.end()) {
            *listed = *recorded;
            emit environmentsChanged();
            emit changed();
        }
    }

    // A new session always becomes the selected one.
    setSelectedAgentId(session->agentId());
    return session;
}

void AppState::closeSession(const QString& agentId)
{
    SessionViewModel* session = liveSession(agentId);
    if (!session)
        return;
    // Claude sessions are recorded as past sessions; plain terminals leave nothing. The registry
    // terminal is removed in both cases, after the model is dropped.
    if (session->isTerminal())
        discardTerminal(session);
    else
        finishSession(session);
    m_registry->removeTerminal(agentId);
}

void AppState::processDidTerminate(const QString& agentId)
{
    SessionViewModel* session = liveSession(agentId);
    if (!session)
        return;
    // Marked ended first, then closed through the same path as a user close.
    session->markEnded();
    closeSession(agentId);
}

void AppState::finishSession(SessionViewModel* session)
{
    // A session already dropped is ignored, so a second finish records nothing.
    if (!m_sessions.contains(session))
        return;
    const QDateTime now = m_clock();
    const PastSession record = session->makePastSession(now);
    const std::optional<PastSession>& resumedFrom = session->resumedFrom();

    // A "local-" id means the resumed session never reached a conversation. Example: "abc" resumed
    // but never prompted; "abc" is stored again with the new end time, and no usage is queued.
    if (resumedFrom && record.conversationId.startsWith(QStringLiteral("local-"))) {
        // Resumed but never talked to: the earlier conversation comes back as it was, newly ended.
        PastSession earlier = *resumedFrom;
        earlier.endedAt = now;
        if (const auto& name = session->customName(); name && !name->isEmpty()) {
            earlier.title = name;
            earlier.customName = name;
        }
        setPastSessions(m_recordStore.upsert(earlier));
    } else {
        // A resumed session that got a new conversation id replaces its earlier record; usage is
        // queued only in this branch.
        if (resumedFrom && resumedFrom->conversationId != record.conversationId)
            (void)m_recordStore.remove(resumedFrom->conversationId);
        setPastSessions(m_recordStore.upsert(record));
        enqueueUsage(*session);
    }

    dropLiveSession(session);
    if (m_settings->notifySessionEnded())
        postSessionEndedNotification(*session);
}

void AppState::discardTerminal(SessionViewModel* session)
{
    if (m_sessions.contains(session))
        dropLiveSession(session);
}

// Tailer, pending clearing, list, waiting counts and selection; the model is deleted once the current event is done.
void AppState::dropLiveSession(SessionViewModel* session)
{
    // Erasing the tailer ends it with the session.
    m_tailers.erase(session->agentId());
    cancelBellDismiss(session->agentId());
    m_sessions.removeOne(session);
    emit sessionsChanged();
    emit changed();
    recomputeWaitingCounts();
    if (m_selectedAgentId == session->agentId()) {
        // The selection falls to the last remaining session, or to none.
        setSelectedAgentId(
            m_sessions.isEmpty() ? std::nullopt : std::optional<QString>(m_sessions.constLast()->agentId()));
    }
    // Deleted later, so callers within the current event still hold a valid pointer.
    session->deleteLater();
}

void AppState::openTerminal(const SessionViewModel& session)
{
    // Opens a shell in the same environment and folder; with isTerminal set, spawnSession replaces
    // the command with the user's shell.
    auto spawned
        = spawnSession(session.environment(), session.workingDirectory(), QStringLiteral("claude"), std::nullopt, true);
    if (!spawned)
        setActionError(spawned.error().description());
}

std::expected<SessionViewModel*, AppStateError> AppState::resumePastSession(const PastSession& past)
{
    const auto environment = std::find_if(m_environments.begin(), m_environments.end(),
        [&past](const ClaudeEnvironment& candidate) { return candidate.key == past.envKey; });
    if (environment == m_environments.end()) {
        setActionError(QStringLiteral("The environment for this session no longer exists."));
        return nullptr;
    }

    QString command = QStringLiteral("claude");
    // Resumes only when the transcript file still exists, otherwise starts a fresh claude; the id
    // is placed inside single quotes through singleQuotedContent.
    if (past.transcriptPath && QFileInfo::exists(*past.transcriptPath))
        command = QStringLiteral("claude --resume '") + singleQuotedContent(past.conversationId) + u'\'';

    auto spawned = spawnSession(*environment, past.workingDirectory, command, past);
    if (!spawned)
        return spawned;
    (*spawned)->setCustomName(past.customName);
    // Listed again when the resumed session ends.
    setPastSessions(m_recordStore.remove(past.conversationId));
    return spawned;
}

void AppState::closeAllSessions()
{
    // Ids are copied first because closeSession removes sessions from m_sessions while the loop
    // runs.
    QStringList agentIds;
    for (const SessionViewModel* session : std::as_const(m_sessions))
        agentIds.append(session->agentId());
    for (const QString& agentId : std::as_const(agentIds))
        closeSession(agentId);
}

QList<SessionViewModel*> AppState::activeSessions(const QString& environmentKey) const
{
    QList<SessionViewModel*> active;
    for (SessionViewModel* session : m_sessions) {
        // Ended sessions do not count as active.
        if (session->environment().key == environmentKey && session->status() != SessionStatus::ended)
            active.append(session);
    }
    return active;
}

bool AppState::deleteEnvironment(const ClaudeEnvironment& environment)
{
    const qsizetype active = activeSessions(environment.key).size();
    // Deletion is refused while sessions are active; the message adds "s" for any count but one,
    // so 1 gives "session" and 3 gives "sessions".
    if (active > 0) {
        setActionError(
            QStringLiteral("Close the %1 active session%2 in \u201C%3\u201D before deleting it.")
                .arg(QString::number(active), active == 1 ? QString() : QStringLiteral("s"), environment.name));
        return false;
    }
    if (auto removed = m_store.remove(environment); !removed) {
        setActionError(
            QStringLiteral("Couldn't delete \u201C%1\u201D: %2").arg(environment.name, removed.error().description()));
        return false;
    }
    // The list and past sessions change only after the store removed the environment.
    std::vector<ClaudeEnvironment> remaining;
    std::copy_if(m_environments.begin(), m_environments.end(), std::back_inserter(remaining),
        [&environment](const ClaudeEnvironment& listed) { return listed.key != environment.key; });
    setEnvironments(std::move(remaining));
    setPastSessions(m_recordStore.removeAll(environment.key));
    return true;
}

void AppState::addLiveSession(SessionViewModel* session)
{
    // Each callback holds QPointers, so it does nothing once this object or the session is gone.
    session->setParent(this);
    const QPointer<AppState> self(this);
    const QPointer<SessionViewModel> weakSession(session);
    session->setOnTranscriptChanged([self, weakSession](const QString& path) {
        if (self && weakSession)
            self->startTailer(weakSession, path);
    });
    session->setOnAttentionNeeded([self, weakSession] {
        if (self && weakSession)
            self->handleAttention(weakSession);
    });
    session->setOnWaitingChanged([self] {
        if (self)
            self->recomputeWaitingCounts();
    });
    m_sessions.append(session);
    emit sessionsChanged();
    emit changed();
}

// A watched session stays quiet and clears itself; any other one beeps, and notifies when the
// application is in the background.
void AppState::handleAttention(SessionViewModel* session)
{
    const bool active = isApplicationActive();
    // Watched means the application is in front and this session is selected.
    const bool watched = active && m_selectedAgentId == session->agentId();
    if (m_settings->soundEnabled() && !watched)
        soundPlayer().playAttentionSound();
    if (m_settings->notifyInBackground() && !active)
        postNotification(QStringLiteral("Claude is waiting"), session->displayTitle());
    if (watched)
        scheduleBellDismiss(session);
}

void AppState::scheduleBellDismiss(SessionViewModel* session)
{
    const QString agentId = session->agentId();
    // One timer per agent: a new one replaces any pending dismissal.
    cancelBellDismiss(agentId);
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(m_bellDismissDelay);
    connect(timer, &QTimer::timeout, this, [this, timer, agentId, weakSession = QPointer<SessionViewModel>(session)] {
        if (weakSession)
            weakSession->setWaiting(false);
        // The entry is erased only if it still maps to this timer, so a replacement scheduled
        // meanwhile stays in place.
        if (auto found = m_bellDismissTasks.find(agentId); found != m_bellDismissTasks.end() && found->second == timer)
            m_bellDismissTasks.erase(found);
        timer->deleteLater();
    });
    m_bellDismissTasks[agentId] = timer;
    timer->start();
}

void AppState::cancelBellDismiss(const QString& agentId)
{
    const auto found = m_bellDismissTasks.find(agentId);
    if (found == m_bellDismissTasks.end())
        return;
    found->second->stop();
    found->second->deleteLater();
    m_bellDismissTasks.erase(found);
}

// The body is the session's title; it goes to the notifier only, never into a log.
void AppState::postNotification(const QString& title, const QString& body)
{
    notifier().postNotification(title, body);
}

Notifier& AppState::notifier()
{
    // A DBus notifier on the session bus is created on first use when none was injected.
    if (!m_notifier) {
        m_ownNotifier = std::make_unique<DBusNotifier>(QDBusConnection::sessionBus());
        m_notifier = m_ownNotifier.get();
    }
    return *m_notifier;
}

SoundPlayer& AppState::soundPlayer()
{
    // Created on first use when none was injected.
    if (!m_soundPlayer) {
        m_ownSoundPlayer = std::make_unique<CanberraSoundPlayer>();
        m_soundPlayer = m_ownSoundPlayer.get();
    }
    return *m_soundPlayer;
}

void AppState::recomputeWaitingCounts()
{
    // Counts waiting sessions per environment key; keys with none are absent, and signals fire
    // only when the map differs.
    QMap<QString, int> counts;
    for (const SessionViewModel* session : std::as_const(m_sessions)) {
        if (session->isWaiting())
            ++counts[session->environment().key];
    }
    if (counts == m_waitingCountByEnv)
        return;
    m_waitingCountByEnv = std::move(counts);
    emit waitingCountsChanged();
    emit changed();
}

void AppState::enqueueUsage(const SessionViewModel& session)
{
    // The environment count is the number listed now; nothing is queued when usagePayload returns
    // none.
    if (const auto payload = usagePayload(session, int(m_environments.size()), m_clock()))
        m_usageReporter->enqueue(*payload);
}

void AppState::postSessionEndedNotification(const SessionViewModel& session)
{
    postNotification(QStringLiteral("Session ended"), session.displayTitle());
}

void AppState::startTailer(SessionViewModel* session, const QString& path)
{
    const QString agentId = session->agentId();
    m_tailers.erase(agentId); // stops the tailer of an earlier transcript
    auto tailer = std::make_unique<TranscriptTailer>(
        path, [session = QPointer<SessionViewModel>(session), path](const std::vector<TranscriptUpdate>& updates) {
            // Updates are applied only while the session still points at this path, so a late
            // batch from a replaced transcript is ignored.
            if (session && session->transcriptPath() == path)
                session->applyTranscriptUpdates(updates);
        });
    tailer->start();
    m_tailers[agentId] = std::move(tailer);
}

std::vector<AgentSummary> AppState::listAgentSummaries(const std::optional<QString>& callerAgentId) const
{
    std::vector<AgentSummary> summaries;
    // Plain terminals, ended sessions and the caller itself are left out.
    for (const SessionViewModel* session : m_sessions) {
        if (session->isTerminal() || session->status() == SessionStatus::ended)
            continue;
        if (callerAgentId && session->agentId() == *callerAgentId)
            continue;
        summaries.push_back(agentSummary(*session));
    }
    return summaries;
}

AgentSendResult AppState::deliverAgentMessage(
    const std::optional<QString>& fromAgentId, const QString& target, const QString& text)
{
    // Checks run in order: messaging enabled, a live Claude session matched by handle or agent id,
    // the receiver accepting, then injection; messages are recorded only after injection succeeds.
    if (!m_settings->mcpEnabled())
        return AgentSendResult::refused(QStringLiteral("agent messaging is disabled in Corvane settings"));

    const auto found = std::find_if(m_sessions.begin(), m_sessions.end(), [&target](const SessionViewModel* session) {
        return (session->handle() == target || session->agentId() == target) && !session->isTerminal()
            && session->status() != SessionStatus::ended;
    });
    if (found == m_sessions.end())
        return AgentSendResult::notFound();
    SessionViewModel* receiver = *found;
    if (!receiver->acceptAgentMessages())
        return AgentSendResult::refused(
            u'"' + receiver->handle() + QStringLiteral("\" is not accepting agent messages"));

    // An unknown or no longer live sender gets the anonymous text and is recorded as "unknown".
    SessionViewModel* sender = fromAgentId ? liveSession(*fromAgentId) : nullptr;
    const QString composed = sender ? composeAgentMessage(*sender, text) : composeAnonymousAgentMessage(text);
    if (!m_registry->injectText(composed, receiver->agentId()))
        return AgentSendResult::refused(QStringLiteral("target terminal is gone"));

    const QDateTime now = m_clock();
    const QString unknown = QStringLiteral("unknown");
    receiver->appendAgentMessage(AgentMessage { QUuid::createUuid(), AgentMessage::Direction::incoming,
        sender ? sender->handle() : unknown, sender ? sender->displayTitle() : unknown, text, now });
    // Only a known sender gets an outgoing record.
    if (sender) {
        sender->appendAgentMessage(AgentMessage { QUuid::createUuid(), AgentMessage::Direction::outgoing,
            receiver->handle(), receiver->displayTitle(), text, now });
    }
    return AgentSendResult::delivered(receiver->handle());
}

void AppState::startUsageFlush()
{
    m_usageReporter->startFlushTimer(UsageReporter::flushInterval);
    if (m_accountStore->isLoaded())
        m_usageReporter->startFlush();
}

void AppState::debugAutospawn()
{
    // Failures become the startup error, prefixed with "debugAutospawn: ".
    auto fail = [this](const QString& description) {
        m_startupError = QStringLiteral("debugAutospawn: ") + description;
        emit startupErrorChanged();
        emit changed();
    };
    const auto listed = std::find_if(m_environments.begin(), m_environments.end(),
        [](const ClaudeEnvironment& candidate) { return candidate.key == debughooks::environmentKey; });
    // Reuses the environment keyed by debughooks::environmentKey, or creates it with "/tmp" as its
    // default folder.
    ClaudeEnvironment environment;
    if (listed != m_environments.end()) {
        environment = *listed;
    } else {
        EnvironmentDraft draft;
        draft.name = debughooks::environmentKey;
        draft.defaultWorkingDirectory = QStringLiteral("/tmp");
        auto created = createEnvironment(draft);
        if (!created) {
            fail(created.error().description());
            return;
        }
        environment = *created;
    }

    const DebugSpawnOptions options = DebugSpawnOptions::fromEnvironment(m_environment);
    auto spawned = spawnSession(
        environment, options.workingDirectory, options.command, std::nullopt, false, options.configDirectory);
    if (!spawned) {
        fail(spawned.error().description());
        return;
    }

    (void)debughooks::writeFile(debughooks::infoFilePath,
        debughooks::infoJSON(
            (*spawned)->agentId(), m_store.environmentDirectory(environment.key), hookServerPort, mcpServerPort));

    const QString timerName = QStringLiteral("debugDumpTimer");
    // Any earlier dump timer is deleted, so repeated calls keep one timer writing state every
    // second.
    delete findChild<QTimer*>(timerName, Qt::FindDirectChildrenOnly);
    auto* timer = new QTimer(this);
    timer->setObjectName(timerName);
    timer->setInterval(1000);
    connect(timer, &QTimer::timeout, this, [this] { debughooks::writeState(*this); });
    timer->start();
}

// Every live Claude Code session becomes a past session; plain terminals leave nothing.
void AppState::finishLiveSessions()
{
    // Copied because finishSession removes entries from m_sessions.
    const QList<SessionViewModel*> live = m_sessions;
    for (SessionViewModel* session : live) {
        if (!session->isTerminal())
            finishSession(session);
    }
}

void AppState::removeAllTerminals()
{
    m_registry->removeAllTerminals();
}

void AppState::stopServers()
{
    // Each server is stopped before its pointer is reset; a second call finds null pointers and
    // does nothing.
    if (m_hookServer)
        m_hookServer->stop();
    m_hookServer.reset();
    if (m_mcpServer)
        m_mcpServer->stop();
    m_mcpServer.reset();
}

// Answers whether an upload is in flight; an upload already running is waited for too.
bool AppState::startFinalUsageFlush()
{
    // The || short-circuits, so no second flush is started while one runs.
    return m_usageReporter->flushing() || m_usageReporter->startFlush();
}
