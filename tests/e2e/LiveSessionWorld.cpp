#include "LiveSessionWorld.h"

#include "TestSupport.h"

#include "environments/EnvironmentStore.h"
#include "servers/AgentMCPServer.h"
#include "servers/HookServer.h"
#include "sessions/SessionViewModel.h"
#include "terminal/ScrollingTerminalView.h"
#include "terminal/TerminalRegistry.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

const QString apiKey = QStringLiteral("sk-ant-api03-corvane-e2e-fixture-0123456789abcdefghij");

QString claudeExecutable()
{
    return testsupport::sourcePath(QStringLiteral("tests/node_modules/@anthropic-ai/claude-code-linux-x64/claude"));
}

QJsonObject readObject(const QString& path)
{
    return QJsonDocument::fromJson(testsupport::readFile(path)).object();
}

bool writeObject(const QString& path, const QJsonObject& object)
{
    return testsupport::writeFile(path, QJsonDocument(object).toJson());
}

} // namespace

LiveSessionWorld::LiveSessionWorld() = default;

LiveSessionWorld::~LiveSessionWorld()
{
    if (m_app)
        m_app->shutdown();
}

QString LiveSessionWorld::folder(const QString& name) const
{
    return QDir(m_world.path(QStringLiteral("projects"))).canonicalPath() + QLatin1Char('/') + name;
}

QString LiveSessionWorld::sessionsFile() const
{
    return QDir(m_world.base()).filePath(QStringLiteral("sessions.json"));
}

std::expected<void, QString> LiveSessionWorld::start(
    const QString& script, const QStringList& folders, Notifier* notifier, SoundPlayer* soundPlayer)
{
    if (!QFileInfo(claudeExecutable()).isExecutable())
        return std::unexpected(QStringLiteral("Claude Code is not installed at ") + claudeExecutable()
            + QStringLiteral("; scripts/install-deps installs it (npm ci in tests/)"));
    const QDir root(m_world.root->path());
    for (const QString& name : folders) {
        if (!root.mkpath(QStringLiteral("projects/") + name))
            return std::unexpected(QStringLiteral("cannot make the project folder ") + name);
    }
    // Like a user's installation in ~/.local/bin; a login shell's profile may reset PATH.
    const QString home = m_world.home();
    if (!root.mkpath(QStringLiteral("home/.local/bin"))
        || !QFile::link(claudeExecutable(), home + QStringLiteral("/.local/bin/claude"))
        || !testsupport::writeFile(home + QStringLiteral("/.profile"), "PATH=\"$HOME/.local/bin:$PATH\"\n"))
        return std::unexpected(QStringLiteral("cannot install claude into the test home"));

    const QString scriptPath
        = script.isEmpty() ? QString() : testsupport::sourcePath(QStringLiteral("tests/e2e/scripts/") + script);
    if (auto started = m_api.start(scriptPath, m_world.path(QStringLiteral("api-requests.jsonl"))); !started)
        return started;

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : environment.keys()) {
        if (name.startsWith(QLatin1String("CLAUDE")) || name.startsWith(QLatin1String("ANTHROPIC_"))
            || name.startsWith(QLatin1String("XDG_")) || name == QLatin1String("DBUS_SESSION_BUS_ADDRESS"))
            environment.remove(name);
    }
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
    environment.insert(QStringLiteral("CV_BASE_DIR"), m_world.base());
    environment.insert(QStringLiteral("ANTHROPIC_BASE_URL"), m_api.baseUrl());
    environment.insert(QStringLiteral("ANTHROPIC_API_KEY"), apiKey);
    // No update checks against the registry from inside a test.
    environment.insert(QStringLiteral("DISABLE_AUTOUPDATER"), QStringLiteral("1"));
    // MCP tools are otherwise deferred behind Claude Code's tool search.
    environment.insert(QStringLiteral("ENABLE_TOOL_SEARCH"), QStringLiteral("false"));

    m_app = std::make_unique<AppState>(
        m_world.base(), m_world.settings.get(), environment, Clock {}, nullptr, notifier, soundPlayer);
    m_app->setServerPorts(0, 0);
    m_app->setSpawnTerminals(true);
    m_app->start();
    if (m_app->startupError())
        return std::unexpected(*m_app->startupError());

    EnvironmentDraft draft;
    draft.name = QStringLiteral("Work");
    auto created = m_app->createEnvironment(draft);
    if (!created)
        return std::unexpected(created.error().description());
    m_environment = *created;

    // The files as the application writes them, but naming this run's ports, and the
    // SessionStart forwarder of the real executable rather than of this test program.
    const EnvironmentStore store(
        m_world.base(), home + QStringLiteral("/.claude.json"), QStringLiteral(CORVANE_EXECUTABLE));
    if (auto written = store.writeSettings(m_environment, m_app->hookServer()->port()); !written)
        return std::unexpected(written.error().description());
    if (auto written = store.writeClaudeConfig(m_environment, m_app->mcpServer()->port(), QStringLiteral("dark"));
        !written)
        return std::unexpected(written.error().description());

    // What Claude Code itself keeps once a user has answered its questions: the approved API
    // key, the trusted folders and the offers already seen.
    const QString configDirectory = store.environmentDirectory(m_environment.key);
    const QString configPath = QDir(configDirectory).filePath(QStringLiteral(".claude.json"));
    QJsonObject config = readObject(configPath);
    config.insert(QStringLiteral("customApiKeyResponses"),
        QJsonObject { { QStringLiteral("approved"), QJsonArray { apiKey.right(20) } },
            { QStringLiteral("rejected"), QJsonArray {} } });
    QJsonObject projects;
    for (const QString& name : folders)
        projects.insert(folder(name), QJsonObject { { QStringLiteral("hasTrustDialogAccepted"), true } });
    config.insert(QStringLiteral("projects"), projects);
    // Offers seen often enough (the fullscreen renderer, auto mode as the default): either
    // would take the first keys.
    config.insert(QStringLiteral("fullscreenUpsellSeenCount"), 3);
    config.insert(QStringLiteral("hasSeenAutoDefaultNudge"), true);
    if (!writeObject(configPath, config))
        return std::unexpected(QStringLiteral("cannot write ") + configPath);
    // Claude Code's own default is to decide permissions itself; a user who wants to be asked
    // chooses the default mode.
    return mergeSettings(configDirectory,
        QJsonObject { { QStringLiteral("permissions"),
            QJsonObject { { QStringLiteral("defaultMode"), QStringLiteral("default") } } } });
}

std::expected<void, QString> LiveSessionWorld::mergeSettings(const QString& configDirectory, const QJsonObject& extra)
{
    const QString path = QDir(configDirectory).filePath(QStringLiteral("settings.json"));
    QJsonObject settings = readObject(path);
    for (auto it = extra.begin(); it != extra.end(); ++it)
        settings.insert(it.key(), it.value());
    if (!writeObject(path, settings))
        return std::unexpected(QStringLiteral("cannot write ") + path);
    return {};
}

QString LiveSessionWorld::screen(const QString& agentId) const
{
    ScrollingTerminalView* view = m_app ? m_app->registry().view(agentId) : nullptr;
    if (!view)
        return {};
    view->setSelectionStart(0, 0);
    view->setSelectionEnd(view->screenLinesCount() - 1, view->screenColumnsCount() - 1);
    return view->selectedText(true);
}

bool LiveSessionWorld::waitUntilReady(SessionViewModel* session, int timeoutMs) const
{
    // The prompt's footer is drawn once the input box takes keys.
    const QString agentId = session->agentId();
    return QTest::qWaitFor([&] { return screen(agentId).contains(QStringLiteral("for shortcuts")); }, timeoutMs);
}

void LiveSessionWorld::type(SessionViewModel* session, const QString& text) const
{
    m_app->registry().injectText(text, session->agentId());
}
