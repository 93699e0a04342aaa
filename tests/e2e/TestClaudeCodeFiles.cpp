#include "environments/EnvironmentStore.h"
#include "environments/PermissionTool.h"
#include "servers/JSONValue.h"

#include "ChildProcess.h"
#include "MessagesApiFixture.h"
#include "RecordingHttpServer.h"
#include "TestRegistry.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <expected>
#include <type_traits>
#include <vector>

#include <sys/types.h>

// The real Claude Code (the pinned npm package) against the files Corvane writes: it must
// post its hooks, with the agent id, where settings.json says, run the SessionStart
// forwarder, connect to the MCP entry of .claude.json and honour the environment's
// permissions; and what it writes into those files must survive Corvane's next rewrite.
// Only the Anthropic API is a fixture. Captured hook payloads are kept as fixtures for the
// tests of the session model: tests/fixtures/hooks/, refreshed with CORVANE_UPDATE_FIXTURES=1.

namespace {

const QString fixtureApiKey = QStringLiteral("sk-ant-api03-corvane-e2e-fixture-0123456789abcdefghij");
constexpr int claudeTimeoutMs = 90000;

QString claudeExecutable()
{
    return testsupport::sourcePath(QStringLiteral("tests/node_modules/@anthropic-ai/claude-code-linux-x64/claude"));
}

// The corvane executable is the SessionStart hook's forwarder.
QString forwarderExecutable()
{
    return testsupport::buildPath(QStringLiteral("src/corvane"));
}

// For QVERIFY2, which evaluates its message even when the check passes.
template <typename T, typename E> QString errorText(const std::expected<T, E>& result)
{
    if (result)
        return {};
    if constexpr (std::is_same_v<E, QString>)
        return result.error();
    else
        return result.error().description();
}

QString canonical(const QString& path)
{
    return QDir(path).canonicalPath();
}

QJsonObject readObject(const QString& path)
{
    return QJsonDocument::fromJson(testsupport::readFile(path)).object();
}

bool writeObject(const QString& path, const QJsonObject& object)
{
    return testsupport::writeFile(path, QJsonDocument(object).toJson());
}

QString compact(const QJsonValue& value)
{
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    return value.toVariant().toString();
}

// Nothing of the machine's own Claude Code setup may leak in (CLAUDE_*, ANTHROPIC_*), and
// nothing may be written outside the temporary home (XDG_* would point elsewhere).
QProcessEnvironment claudeEnvironment(
    const QString& home, const QString& configDirectory, const QString& agentId, const QString& apiBaseUrl)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QStringList names = environment.keys();
    for (const QString& name : names) {
        if (name.startsWith(QLatin1String("CLAUDE")) || name.startsWith(QLatin1String("ANTHROPIC_"))
            || name.startsWith(QLatin1String("XDG_")))
            environment.remove(name);
    }
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("CLAUDE_CONFIG_DIR"), configDirectory);
    environment.insert(QStringLiteral("CLAUDE_MGR_AGENT_ID"), agentId);
    environment.insert(QStringLiteral("ANTHROPIC_BASE_URL"), apiBaseUrl);
    environment.insert(QStringLiteral("ANTHROPIC_API_KEY"), fixtureApiKey);
    return environment;
}

// Processes that inherited the agent id: claude and whatever it started (hook commands, the
// forwarder, tool commands), found even after they were re-parented.
std::vector<pid_t> processesWithAgentId(const QString& agentId)
{
    const QByteArray entry = QByteArrayLiteral("CLAUDE_MGR_AGENT_ID=") + agentId.toUtf8();
    std::vector<pid_t> found;
    const QStringList names = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        bool numeric = false;
        const pid_t pid = name.toInt(&numeric);
        if (numeric
            && testsupport::readFile(QStringLiteral("/proc/") + name + QStringLiteral("/environ"))
                   .split('\0')
                   .contains(entry))
            found.push_back(pid);
    }
    return found;
}

// Without the keys Corvane manages, to compare what else a rewrite kept.
QJsonObject withoutManagedConfigKeys(QJsonObject config)
{
    config.remove(QStringLiteral("hasCompletedOnboarding"));
    config.remove(QStringLiteral("theme"));
    config.remove(QStringLiteral("bypassPermissionsModeAccepted"));
    const std::pair<QString, QString> managedEntries[] = {
        { QStringLiteral("mcpServers"), QStringLiteral("corvane") },
        { QStringLiteral("cachedGrowthBookFeatures"), QStringLiteral("tengu_pewter_brook") },
    };
    for (const auto& [key, entry] : managedEntries) {
        QJsonObject object = config.value(key).toObject();
        object.remove(entry);
        if (object.isEmpty())
            config.remove(key);
        else
            config.insert(key, object);
    }
    return config;
}

QJsonObject withoutManagedSettingsKeys(QJsonObject settings)
{
    settings.remove(QStringLiteral("hooks"));
    settings.remove(QStringLiteral("permissions"));
    return settings;
}

// One Corvane base directory, project folder and home, all temporary; two loopback listeners
// standing in for Corvane's hook and MCP servers; the Messages API fixture.
struct Sandbox {
    QTemporaryDir base;
    QTemporaryDir project;
    QTemporaryDir home;
    RecordingHttpServer hooks;
    RecordingHttpServer mcp;
    MessagesApiFixture api;
    EnvironmentStore store { base.path(), home.filePath(QStringLiteral(".claude.json")), forwarderExecutable() };
    QString agentId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    ClaudeEnvironment environment;

    // Whatever a failed test left running.
    ~Sandbox()
    {
        for (const pid_t pid : processesWithAgentId(agentId))
            ::kill(pid, SIGKILL);
    }

    QString projectPath() const { return canonical(project.path()); }
    QString environmentDirectory() const { return store.environmentDirectory(environment.key); }
    QString settingsPath() const { return QDir(environmentDirectory()).filePath(QStringLiteral("settings.json")); }
    QString configPath() const { return QDir(environmentDirectory()).filePath(QStringLiteral(".claude.json")); }

    std::vector<QJsonObject> hookPayloads() const
    {
        std::vector<QJsonObject> payloads;
        for (const RecordingHttpServer::Request& request : hooks.requests())
            payloads.push_back(QJsonDocument::fromJson(request.body).object());
        return payloads;
    }

    bool hasHookEvent(const QString& name) const
    {
        const std::vector<QJsonObject> payloads = hookPayloads();
        return std::any_of(payloads.begin(), payloads.end(), [&](const QJsonObject& payload) {
            return payload.value(QStringLiteral("hook_event_name")).toString() == name;
        });
    }

    // The first payload of the event (for the tool, when given); empty when there is none.
    QJsonObject hookEvent(const QString& name, const QString& toolName = {}) const
    {
        for (const QJsonObject& payload : hookPayloads()) {
            if (payload.value(QStringLiteral("hook_event_name")).toString() == name
                && (toolName.isEmpty() || payload.value(QStringLiteral("tool_name")).toString() == toolName))
                return payload;
        }
        return {};
    }

    // The temporary paths replaced by stable ones, so that committed fixtures read alike
    // from one capture to the next: the base directory becomes /home/user/.corvane, the
    // project /home/user/project (also in the transcript folder's name), the home /home/user.
    QJsonObject normalised(const QJsonObject& payload) const
    {
        QString text = QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact));
        const QString transcriptPath = payload.value(QStringLiteral("transcript_path")).toString();
        const QString transcriptFolder
            = transcriptPath.isEmpty() ? QString() : QFileInfo(transcriptPath).dir().dirName();
        const std::pair<QString, QString> replacements[] = {
            { base.path(), QStringLiteral("/home/user/.corvane") },
            { canonical(base.path()), QStringLiteral("/home/user/.corvane") },
            { transcriptFolder, QStringLiteral("-home-user-project") },
            { project.path(), QStringLiteral("/home/user/project") },
            { projectPath(), QStringLiteral("/home/user/project") },
            { home.path(), QStringLiteral("/home/user") },
            { canonical(home.path()), QStringLiteral("/home/user") },
        };
        for (const auto& [from, to] : replacements) {
            if (!from.isEmpty())
                text.replace(from, to);
        }
        return QJsonDocument::fromJson(text.toUtf8()).object();
    }
};

} // namespace

class TestClaudeCodeFiles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void promptRunReachesHooksMcpAndApi();
    void toolRunReachesToolAndSubagentHooks();

private:
    void prepare(Sandbox& sandbox, const EnvironmentDraft& draft, const QString& scriptName);
    void runClaude(Sandbox& sandbox, const QStringList& arguments, QByteArray& output);
    void checkHookRequests(const Sandbox& sandbox);
    void keepFixtures(const Sandbox& sandbox);

    QSet<QString> m_updatedFixtures;
};

void TestClaudeCodeFiles::initTestCase()
{
    qRegisterMetaType<QProcess::ExitStatus>();
    const QString claude = claudeExecutable();
    QVERIFY2(QFileInfo(claude).isExecutable(),
        qPrintable(QStringLiteral("Claude Code is not installed at ") + claude
            + QStringLiteral("; scripts/install-deps installs it (npm ci in tests/)")));
    QVERIFY2(QFileInfo(forwarderExecutable()).isExecutable(),
        qPrintable(QStringLiteral("the corvane executable, the SessionStart hook's forwarder, is not built at ")
            + forwarderExecutable()));

    QTemporaryDir home;
    QVERIFY(home.isValid());
    ChildProcess version;
    version.setProcessEnvironment(claudeEnvironment(home.path(), home.path(), QStringLiteral("-"), QString()));
    version.start(claude, { QStringLiteral("--version") });
    QVERIFY2(version.waitForFinished(30000), qPrintable(QStringLiteral("claude --version: ") + version.errorString()));
    QCOMPARE(QString::fromUtf8(version.readAllStandardOutput()).trimmed(), QStringLiteral("2.1.328 (Claude Code)"));
}

// Creates the environment the way the environment sheet does, adds the keys that Claude
// Code itself keeps in .claude.json (API key approval, folder trust), rewrites the managed
// files as at start-up, and checks that those keys survived.
void TestClaudeCodeFiles::prepare(Sandbox& sandbox, const EnvironmentDraft& draft, const QString& scriptName)
{
    QVERIFY(sandbox.base.isValid() && sandbox.project.isValid() && sandbox.home.isValid());
    QVERIFY(sandbox.hooks.listen());
    QVERIFY(sandbox.mcp.listen());
    const auto started = sandbox.api.start(testsupport::sourcePath(QStringLiteral("tests/e2e/scripts/") + scriptName),
        sandbox.home.filePath(QStringLiteral("api-requests.jsonl")));
    QVERIFY2(started, qPrintable(errorText(started)));

    const auto created = sandbox.store.create(
        draft, QDateTime::currentDateTimeUtc(), sandbox.hooks.port(), sandbox.mcp.port(), QStringLiteral("dark"));
    QVERIFY2(created, qPrintable(errorText(created)));
    sandbox.environment = *created;

    const QJsonObject claudeCodeKeys {
        { QStringLiteral("customApiKeyResponses"),
            QJsonObject { { QStringLiteral("approved"), QJsonArray { fixtureApiKey.right(20) } },
                { QStringLiteral("rejected"), QJsonArray {} } } },
        { QStringLiteral("projects"),
            QJsonObject {
                { sandbox.projectPath(), QJsonObject { { QStringLiteral("hasTrustDialogAccepted"), true } } } } },
    };
    QJsonObject config = readObject(sandbox.configPath());
    QVERIFY2(!config.isEmpty(), "create wrote no .claude.json");
    for (auto it = claudeCodeKeys.begin(); it != claudeCodeKeys.end(); ++it)
        config.insert(it.key(), it.value());
    QVERIFY(writeObject(sandbox.configPath(), config));

    const auto settingsWritten = sandbox.store.writeSettings(sandbox.environment, sandbox.hooks.port());
    QVERIFY2(settingsWritten, qPrintable(errorText(settingsWritten)));
    const auto configWritten
        = sandbox.store.writeClaudeConfig(sandbox.environment, sandbox.mcp.port(), QStringLiteral("dark"));
    QVERIFY2(configWritten, qPrintable(errorText(configWritten)));

    const QJsonObject rewritten = readObject(sandbox.configPath());
    for (auto it = claudeCodeKeys.begin(); it != claudeCodeKeys.end(); ++it) {
        QVERIFY2(rewritten.value(it.key()) == it.value(),
            qPrintable(
                it.key() + QStringLiteral(" did not survive the rewrite: ") + compact(rewritten.value(it.key()))));
    }
    // The ports the listeners run on are the ones the files name.
    const QJsonObject settings = readObject(sandbox.settingsPath());
    QCOMPARE(settings[QStringLiteral("hooks")][QStringLiteral("UserPromptSubmit")][0][QStringLiteral("hooks")][0]
                     [QStringLiteral("url")]
                         .toString(),
        QStringLiteral("http://127.0.0.1:%1/hook").arg(sandbox.hooks.port()));
    QCOMPARE(rewritten[QStringLiteral("mcpServers")][QStringLiteral("corvane")][QStringLiteral("url")].toString(),
        QStringLiteral("http://127.0.0.1:%1/mcp").arg(sandbox.mcp.port()));
}

// Runs claude in the project folder with the environment's directory and waits for it while
// the listeners serve; afterwards nothing it started may still be running.
void TestClaudeCodeFiles::runClaude(Sandbox& sandbox, const QStringList& arguments, QByteArray& output)
{
    ChildProcess claude;
    claude.setProgram(claudeExecutable());
    claude.setArguments(arguments);
    claude.setWorkingDirectory(sandbox.projectPath());
    claude.setProcessEnvironment(
        claudeEnvironment(sandbox.home.path(), sandbox.environmentDirectory(), sandbox.agentId, sandbox.api.baseUrl()));
    claude.setStandardInputFile(QProcess::nullDevice());
    QSignalSpy finished(&claude, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    claude.start();
    QVERIFY2(claude.waitForStarted(10000), qPrintable(QStringLiteral("cannot start claude: ") + claude.errorString()));
    if (!finished.wait(claudeTimeoutMs)) {
        claude.kill();
        claude.waitForFinished(5000);
        QFAIL(qPrintable(QStringLiteral("claude did not finish within %1 s; it wrote: ").arg(claudeTimeoutMs / 1000)
            + QString::fromUtf8(claude.readAllStandardOutput() + claude.readAllStandardError())));
    }
    output = claude.readAllStandardOutput();
    const QByteArray errors = claude.readAllStandardError();
    QVERIFY2(claude.exitStatus() == QProcess::NormalExit && claude.exitCode() == 0,
        qPrintable(QStringLiteral("claude failed with exit code %1: ").arg(claude.exitCode())
            + QString::fromUtf8(output + errors)));
    QVERIFY2(errors.isEmpty(), qPrintable(QStringLiteral("claude complained: ") + QString::fromUtf8(errors)));

    QTRY_VERIFY2_WITH_TIMEOUT(processesWithAgentId(sandbox.agentId).empty(),
        "processes started by claude are still running after it ended", 10000);
}

// Every hook request, the forwarder's included, is one that Corvane's hook server accepts.
void TestClaudeCodeFiles::checkHookRequests(const Sandbox& sandbox)
{
    QCOMPARE(sandbox.hooks.malformedCount(), 0);
    const QByteArray host = QByteArrayLiteral("127.0.0.1:") + QByteArray::number(sandbox.hooks.port());
    for (const RecordingHttpServer::Request& request : sandbox.hooks.requests()) {
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("/hook"));
        QCOMPARE(request.header("x-agent-id"), sandbox.agentId.toUtf8());
        QCOMPARE(request.header("host"), host);
        QVERIFY2(
            request.header("content-type").startsWith("application/json"), request.header("content-type").constData());
        QVERIFY(!request.hasHeader("origin"));
        QVERIFY2(QJsonDocument::fromJson(request.body).isObject(), request.body.left(200).constData());
    }

    const std::vector<QJsonObject> payloads = sandbox.hookPayloads();
    QVERIFY(!payloads.empty());
    const QString sessionId = payloads.front().value(QStringLiteral("session_id")).toString();
    QVERIFY(!sessionId.isEmpty());
    const QString transcriptPath = payloads.front().value(QStringLiteral("transcript_path")).toString();
    QVERIFY2(transcriptPath.startsWith(sandbox.environmentDirectory() + QStringLiteral("/projects/")),
        qPrintable(transcriptPath));
    QVERIFY2(QFileInfo::exists(transcriptPath), qPrintable(transcriptPath));
    for (const QJsonObject& payload : payloads) {
        const QString event = payload.value(QStringLiteral("hook_event_name")).toString();
        QVERIFY2(payload.value(QStringLiteral("session_id")).toString() == sessionId, qPrintable(event));
        QVERIFY2(payload.value(QStringLiteral("transcript_path")).toString() == transcriptPath, qPrintable(event));
        QVERIFY2(payload.value(QStringLiteral("cwd")).toString() == sandbox.projectPath(), qPrintable(event));
    }
    // Claude Code kept to CLAUDE_CONFIG_DIR: no configuration of its own in the home folder.
    QVERIFY(!QFileInfo::exists(sandbox.home.filePath(QStringLiteral(".claude"))));
    QVERIFY(!QFileInfo::exists(sandbox.home.filePath(QStringLiteral(".claude.json"))));
}

// The first payload of each event (and tool) becomes a fixture: written under the build
// folder always, into the source tree when asked; otherwise the committed fixture must still
// have the keys the real Claude Code sends.
void TestClaudeCodeFiles::keepFixtures(const Sandbox& sandbox)
{
    const bool update = qEnvironmentVariableIsSet("CORVANE_UPDATE_FIXTURES");
    QSet<QString> seen;
    for (const QJsonObject& payload : sandbox.hookPayloads()) {
        QString name = payload.value(QStringLiteral("hook_event_name")).toString();
        if (payload.contains(QStringLiteral("tool_name")))
            name += QLatin1Char('-') + payload.value(QStringLiteral("tool_name")).toString();
        if (seen.contains(name))
            continue;
        seen.insert(name);
        const QJsonObject normalised = sandbox.normalised(payload);
        const auto decoded = JSONValue::decode(QJsonDocument(normalised).toJson(QJsonDocument::Compact));
        QVERIFY(decoded);
        JSONValue::EncodeOptions options;
        options.pretty = true;
        const QByteArray pretty = decoded->encode(options) + '\n';
        const QString fileName = name + QStringLiteral(".json");
        QVERIFY(testsupport::writeFile(testsupport::buildPath(QStringLiteral("captured-hooks/") + fileName), pretty));
        const QString committedPath = testsupport::sourcePath(QStringLiteral("tests/fixtures/hooks/") + fileName);
        if (update) {
            // The first capture of a name in this test run is the one kept.
            if (!m_updatedFixtures.contains(name))
                QVERIFY(testsupport::writeFile(committedPath, pretty));
            m_updatedFixtures.insert(name);
            continue;
        }
        QVERIFY2(QFileInfo::exists(committedPath),
            qPrintable(QStringLiteral("no fixture tests/fixtures/hooks/") + fileName
                + QStringLiteral("; write it with CORVANE_UPDATE_FIXTURES=1")));
        const QJsonObject committed = readObject(committedPath);
        QVERIFY2(normalised.keys() == committed.keys(),
            qPrintable(QStringLiteral("tests/fixtures/hooks/") + fileName + QStringLiteral(" has the keys ")
                + committed.keys().join(QLatin1Char(',')) + QStringLiteral(", Claude Code sent ")
                + normalised.keys().join(QLatin1Char(','))
                + QStringLiteral("; refresh the fixtures with CORVANE_UPDATE_FIXTURES=1")));
    }
}

void TestClaudeCodeFiles::promptRunReachesHooksMcpAndApi()
{
    Sandbox sandbox;
    EnvironmentDraft draft;
    draft.name = QStringLiteral("E2E");
    prepare(sandbox, draft, QStringLiteral("hello.json"));
    if (QTest::currentTestFailed())
        return;
    QByteArray output;
    runClaude(sandbox, { QStringLiteral("-p"), QStringLiteral("hello") }, output);
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(output.trimmed(), QByteArray("Hello from the scripted API."));
    const std::vector<QJsonObject> apiRequests = sandbox.api.loggedRequests();
    QVERIFY(std::any_of(apiRequests.begin(), apiRequests.end(), [](const QJsonObject& request) {
        return request[QStringLiteral("path")].toString().startsWith(QLatin1String("/v1/messages"))
            && request[QStringLiteral("body")][QStringLiteral("stream")].toBool()
            && request[QStringLiteral("headers")].toObject().contains(QStringLiteral("x-api-key"));
    }));

    QTRY_VERIFY_WITH_TIMEOUT(sandbox.hasHookEvent(QStringLiteral("SessionEnd")), 10000);
    checkHookRequests(sandbox);
    if (QTest::currentTestFailed())
        return;
    const QJsonObject sessionStart = sandbox.hookEvent(QStringLiteral("SessionStart"));
    QVERIFY2(!sessionStart.isEmpty(), "the SessionStart payload did not come through corvane --forward-hook");
    QCOMPARE(sessionStart.value(QStringLiteral("source")).toString(), QStringLiteral("startup"));
    QCOMPARE(sandbox.hookEvent(QStringLiteral("UserPromptSubmit")).value(QStringLiteral("prompt")).toString(),
        QStringLiteral("hello"));
    QVERIFY(sandbox.hasHookEvent(QStringLiteral("Stop")));
    QVERIFY(sandbox.hookEvent(QStringLiteral("SessionEnd")).value(QStringLiteral("reason")).isString());

    // The MCP entry of .claude.json was read, its header expanded the same way.
    QVERIFY2(!sandbox.mcp.requests().empty(), "claude never contacted the MCP server entry");
    for (const RecordingHttpServer::Request& request : sandbox.mcp.requests()) {
        QCOMPARE(request.target, QByteArray("/mcp"));
        QCOMPARE(request.header("x-agent-id"), sandbox.agentId.toUtf8());
    }

    // Claude Code has now written keys of its own into both files; a rewrite keeps them all.
    const QJsonObject configBefore = readObject(sandbox.configPath());
    const QJsonObject settingsBefore = readObject(sandbox.settingsPath());
    QVERIFY(!configBefore.isEmpty() && !settingsBefore.isEmpty());
    QVERIFY(sandbox.store.writeSettings(sandbox.environment, sandbox.hooks.port()));
    QVERIFY(sandbox.store.writeClaudeConfig(sandbox.environment, sandbox.mcp.port(), QStringLiteral("dark")));
    const QJsonObject configKept = withoutManagedConfigKeys(readObject(sandbox.configPath()));
    QVERIFY2(configKept == withoutManagedConfigKeys(configBefore),
        qPrintable(QStringLiteral("before: ") + compact(withoutManagedConfigKeys(configBefore))
            + QStringLiteral("\nafter: ") + compact(configKept)));
    const QJsonObject settingsKept = withoutManagedSettingsKeys(readObject(sandbox.settingsPath()));
    QVERIFY2(settingsKept == withoutManagedSettingsKeys(settingsBefore),
        qPrintable(QStringLiteral("before: ") + compact(withoutManagedSettingsKeys(settingsBefore))
            + QStringLiteral("\nafter: ") + compact(settingsKept)));

    keepFixtures(sandbox);
}

void TestClaudeCodeFiles::toolRunReachesToolAndSubagentHooks()
{
    Sandbox sandbox;
    EnvironmentDraft draft;
    draft.name = QStringLiteral("E2E tools");
    draft.allowedTools = QStringList { allowRule(PermissionTool::bash) };
    prepare(sandbox, draft, QStringLiteral("tool-calls.json"));
    if (QTest::currentTestFailed())
        return;
    QByteArray output;
    runClaude(sandbox, { QStringLiteral("-p"), QStringLiteral("run the tools") }, output);
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(output.trimmed(), QByteArray("All done."));
    // In print mode a command that changes files runs only when settings.json allows it.
    QVERIFY2(QFileInfo::exists(QDir(sandbox.projectPath()).filePath(QStringLiteral("corvane-e2e-marker"))),
        "the pre-approved Bash command did not run");

    QTRY_VERIFY_WITH_TIMEOUT(sandbox.hasHookEvent(QStringLiteral("SessionEnd")), 10000);
    checkHookRequests(sandbox);
    if (QTest::currentTestFailed())
        return;

    const QJsonObject bash = sandbox.hookEvent(QStringLiteral("PostToolUse"), QStringLiteral("Bash"));
    QCOMPARE(bash[QStringLiteral("tool_response")][QStringLiteral("stdout")].toString(), QStringLiteral("fixture-ran"));
    QCOMPARE(bash[QStringLiteral("tool_input")][QStringLiteral("command")].toString(),
        QStringLiteral("touch corvane-e2e-marker && echo fixture-ran"));
    const QJsonObject failure = sandbox.hookEvent(QStringLiteral("PostToolUseFailure"), QStringLiteral("Bash"));
    QVERIFY2(failure.value(QStringLiteral("error")).toString().contains(QLatin1String("Exit code 3")),
        qPrintable(compact(failure)));

    const QJsonObject subagentStart = sandbox.hookEvent(QStringLiteral("SubagentStart"));
    const QString subagentId = subagentStart.value(QStringLiteral("agent_id")).toString();
    QVERIFY2(!subagentId.isEmpty(), qPrintable(compact(subagentStart)));
    QCOMPARE(subagentStart.value(QStringLiteral("agent_type")).toString(), QStringLiteral("general-purpose"));
    QCOMPARE(
        sandbox.hookEvent(QStringLiteral("SubagentStop")).value(QStringLiteral("agent_id")).toString(), subagentId);
    const QJsonObject agent = sandbox.hookEvent(QStringLiteral("PostToolUse"), QStringLiteral("Agent"));
    QCOMPARE(agent[QStringLiteral("tool_response")][QStringLiteral("agentId")].toString(), subagentId);

    // Every finished tool call was announced first, under the same id.
    QSet<QString> announced;
    for (const QJsonObject& payload : sandbox.hookPayloads()) {
        const QString event = payload.value(QStringLiteral("hook_event_name")).toString();
        const QString toolUseId = payload.value(QStringLiteral("tool_use_id")).toString();
        if (event == QLatin1String("PreToolUse"))
            announced.insert(toolUseId);
        else if (event.startsWith(QLatin1String("PostToolUse")))
            QVERIFY2(announced.contains(toolUseId), qPrintable(event + QLatin1Char(' ') + toolUseId));
    }
    QCOMPARE(announced.size(), 3);

    keepFixtures(sandbox);
}

CORVANE_TEST(TestClaudeCodeFiles)
#include "TestClaudeCodeFiles.moc"
