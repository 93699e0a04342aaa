#include "AppState.h"

#include "core/EventLoopWait.h"
#include "platform/AppPalette.h"
#include "platform/PortalColorSchemeSource.h"
#include "settings/SettingsStore.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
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

AppState::~AppState() = default;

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

// Filled in with the past-session store: reads sessions.json.
void AppState::loadPastSessions()
{
}

// Started by the servers stage: hook server on hookServerPort, MCP server on mcpServerPort.
void AppState::startServers()
{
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

// Filled in with the terminal registry: SIGHUP and terminate every shell, drop the views.
void AppState::removeAllTerminals()
{
}

// Stopped by the servers stage.
void AppState::stopServers()
{
}

// Filled in with the usage reporter; answers whether a flush is in flight. With no
// reporter there is nothing to wait for.
bool AppState::startFinalUsageFlush()
{
    return false;
}
