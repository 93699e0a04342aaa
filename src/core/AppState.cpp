#include "AppState.h"

#include "core/AgentMessageText.h"
#include "core/EventLoopWait.h"
#include "platform/AppPalette.h"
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
#include <QDir>
#include <QPointer>
#include <QSettings>

#include <algorithm>

namespace {

QApplication* widgetApplication()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance());
}

QGuiApplication* guiApplication()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance());
}

QString homeDirectory(const QProcessEnvironment& environment)
{
    const QString home = environment.value(QStringLiteral("HOME"));
    return home.isEmpty() ? QDir::homePath() : home;
}

} // namespace

AppState::AppState(QString baseDirectory, SettingsStore* settings, QProcessEnvironment environment, Clock clock,
    ColorSchemeSource* colorScheme, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
    , m_settings(settings)
    , m_store(std::move(baseDirectory), QDir(homeDirectory(m_environment)).filePath(QStringLiteral(".claude.json")),
          QCoreApplication::applicationFilePath())
    , m_recordStore(QDir(m_store.baseDirectory()).filePath(QStringLiteral("sessions.json")))
    , m_registry(new TerminalRegistry(
          TerminalHost { m_environment, homeDirectory(m_environment), loginShellPath(m_environment) }, this))
{
    if (!m_settings) {
        m_ownDefaults = std::make_unique<QSettings>(QStringLiteral("Corvane"), QStringLiteral("Corvane"));
        m_ownSettings = std::make_unique<SettingsStore>(*m_ownDefaults);
        m_settings = m_ownSettings.get();
    }
    connect(m_settings, &SettingsStore::changed, this, &AppState::changed);
    if (colorScheme)
        watchColorScheme(colorScheme);
}

// The servers go first: their threads post into this object until they are joined.
AppState::~AppState()
{
    stopServers();
}

void AppState::setServerPorts(int hookPort, int mcpPort)
{
    m_hookServerPort = hookPort;
    m_mcpServerPort = mcpPort;
}

QString AppState::resolveBaseDirectory(const QProcessEnvironment& environment)
{
    const QString variable = QStringLiteral("CV_BASE_DIR");
    if (environment.contains(variable))
        return environment.value(variable);
    return EnvironmentStore::defaultBaseDirectory();
}

void AppState::setSelectedAgentId(const std::optional<QString>& agentId)
{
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
        if (const auto appearance = appAppearanceFromRawValue(m_environment.value(appearanceVariable)))
            m_settings->setAppAppearance(*appearance);
    }

    setEnvironments(m_store.loadAll());
    loadPastSessions();
    refreshManagedFiles();
    startServers();
    applyAppAppearance();
    observeActivation();
    startUsageFlush();
    if (m_environment.contains(QStringLiteral("CV_DEBUG_AUTOSPAWN")))
        debugAutospawn();
}

void AppState::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;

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
    const QString theme = claudeTheme();
    bool adopted = false;
    for (ClaudeEnvironment& listed : m_environments) {
        const ClaudeEnvironment onDisk = m_store.applyingPermissionsFromDisk(listed);
        if (onDisk != listed) {
            listed = onDisk;
            adopted = true;
            (void)m_store.save(onDisk);
        }
        (void)m_store.writeSettings(onDisk, hookServerPort);
        (void)m_store.writeClaudeConfig(onDisk, mcpServerPort, theme);
    }
    if (adopted) {
        emit environmentsChanged();
        emit changed();
    }
}

std::expected<ClaudeEnvironment, FileError> AppState::createEnvironment(const EnvironmentDraft& draft)
{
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
    if (listed == m_environments.end())
        return std::nullopt;

    const ClaudeEnvironment updated = EnvironmentStore::applyingDraft(*listed, draft);
    *listed = updated;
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
        if (m_started && m_settings->appAppearance() == AppAppearance::system)
            applyAppAppearance();
    });
}

bool AppState::isApplicationActive() const
{
    return guiApplication() && QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void AppState::observeActivation()
{
    QGuiApplication* application = guiApplication();
    if (!application)
        return;
    connect(
        application, &QGuiApplication::applicationStateChanged, this,
        [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                acknowledgeSelectedSession();
        },
        Qt::QueuedConnection);
}

// Filled in with the attention handling: clears the selected session's waiting state.
void AppState::acknowledgeSelectedSession()
{
}

void AppState::loadPastSessions()
{
    m_pastSessions = m_recordStore.load();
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
    const auto found = std::find_if(m_sessions.begin(), m_sessions.end(),
        [&agentId](const SessionViewModel* session) { return session->agentId() == agentId; });
    return found == m_sessions.end() ? nullptr : *found;
}

void AppState::deliverHookEvent(const std::optional<QString>& agentId, const HookEvent& event)
{
    if (!agentId)
        return;
    SessionViewModel* session = liveSession(*agentId);
    if (!session || session->isTerminal())
        return;
    session->apply(event);
}

void AppState::addLiveSession(SessionViewModel* session)
{
    session->setParent(this);
    session->setOnTranscriptChanged(
        [self = QPointer<AppState>(this), session = QPointer<SessionViewModel>(session)](const QString& path) {
            if (self && session)
                self->startTailer(session, path);
        });
    m_sessions.append(session);
    emit sessionsChanged();
    emit changed();
}

void AppState::startTailer(SessionViewModel* session, const QString& path)
{
    const QString agentId = session->agentId();
    m_tailers.erase(agentId); // stops the tailer of an earlier transcript
    auto tailer = std::make_unique<TranscriptTailer>(
        path, [session = QPointer<SessionViewModel>(session), path](const std::vector<TranscriptUpdate>& updates) {
            if (session && session->transcriptPath() == path)
                session->applyTranscriptUpdates(updates);
        });
    tailer->start();
    m_tailers[agentId] = std::move(tailer);
}

std::vector<AgentSummary> AppState::listAgentSummaries(const std::optional<QString>& callerAgentId) const
{
    std::vector<AgentSummary> summaries;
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

    SessionViewModel* sender = fromAgentId ? liveSession(*fromAgentId) : nullptr;
    const QString composed = sender ? composeAgentMessage(*sender, text) : composeAnonymousAgentMessage(text);
    if (!m_registry->injectText(composed, receiver->agentId()))
        return AgentSendResult::refused(QStringLiteral("target terminal is gone"));

    const QDateTime now = m_clock();
    const QString unknown = QStringLiteral("unknown");
    receiver->appendAgentMessage(AgentMessage { QUuid::createUuid(), AgentMessage::Direction::incoming,
        sender ? sender->handle() : unknown, sender ? sender->displayTitle() : unknown, text, now });
    if (sender) {
        sender->appendAgentMessage(AgentMessage { QUuid::createUuid(), AgentMessage::Direction::outgoing,
            receiver->handle(), receiver->displayTitle(), text, now });
    }
    return AgentSendResult::delivered(receiver->handle());
}

// Filled in with the usage reporter: the 300-second flush timer and a first flush.
void AppState::startUsageFlush()
{
}

// Filled in with the debug hooks.
void AppState::debugAutospawn()
{
}

// Filled in with session spawning: every live Claude Code session becomes a past session.
void AppState::finishLiveSessions()
{
}

void AppState::removeAllTerminals()
{
    m_registry->removeAllTerminals();
}

void AppState::stopServers()
{
    if (m_hookServer)
        m_hookServer->stop();
    m_hookServer.reset();
    if (m_mcpServer)
        m_mcpServer->stop();
    m_mcpServer.reset();
}

// Filled in with the usage reporter; answers whether a flush is in flight. With no
// reporter there is nothing to wait for.
bool AppState::startFinalUsageFlush()
{
    return false;
}
