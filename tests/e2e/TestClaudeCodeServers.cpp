#include "environments/EnvironmentStore.h"
#include "servers/AgentMCPServer.h"
#include "servers/HookServer.h"

#include "ChildProcess.h"
#include "HttpTap.h"
#include "MessagesApiFixture.h"
#include "TestRegistry.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <algorithm>
#include <mutex>
#include <thread>

// The real Claude Code (the pinned npm package) against Corvane's own hook and MCP servers,
// in an environment written by the environment store: its hooks arrive at onEvent with the
// expanded agent id, its MCP client goes through the whole handshake, and a scripted model
// that calls mcp__corvane__list_agents gets the directory's answer into its transcript.
// Only the Anthropic API is a fixture.

namespace {

const QString apiKey = QStringLiteral("sk-ant-api03-corvane-e2e-fixture-0123456789abcdefghij");
constexpr int claudeTimeoutMs = 90000;
const QString toolResultText = QStringLiteral("- handle: amber-fox  (use this with send_to_agent)\n"
                                              "  title: Fix the parser\n"
                                              "  environment: Work\n"
                                              "  folder: corvane\n"
                                              "  status: running\n"
                                              "  activity: Bash");

QString claudeExecutable()
{
    return testsupport::sourcePath(QStringLiteral("tests/node_modules/@anthropic-ai/claude-code-linux-x64/claude"));
}

QJsonObject readObject(const QString& path)
{
    return QJsonDocument::fromJson(testsupport::readFile(path)).object();
}

std::vector<QJsonObject> readLines(const QByteArray& bytes)
{
    std::vector<QJsonObject> lines;
    for (const QByteArray& line : bytes.split('\n')) {
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (document.isObject())
            lines.push_back(document.object());
    }
    return lines;
}

// The JSON-RPC method of a request body, or the empty string.
QString rpcMethod(const QByteArray& body)
{
    return QJsonDocument::fromJson(body).object().value(QStringLiteral("method")).toString();
}

struct ReceivedHook {
    std::optional<QString> agentId;
    HookEvent event;
    std::thread::id thread;
};

} // namespace

class TestClaudeCodeServers : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qRegisterMetaType<QProcess::ExitStatus>();
        QVERIFY2(QFileInfo(claudeExecutable()).isExecutable(),
            qPrintable(QStringLiteral("Claude Code is not installed at ") + claudeExecutable()
                + QStringLiteral("; scripts/install-deps installs it (npm ci in tests/)")));
    }

    void claudeCodeReachesHookAndMcpServers()
    {
        QTemporaryDir base, project, home;
        QVERIFY(base.isValid() && project.isValid() && home.isValid());
        const QString agentId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        const QString projectPath = QDir(project.path()).canonicalPath();

        std::mutex mutex;
        std::vector<ReceivedHook> hooks;
        HookServer hookServer(0, [&](std::optional<QString> id, HookEvent event) {
            std::lock_guard lock(mutex);
            hooks.push_back({ std::move(id), std::move(event), std::this_thread::get_id() });
        });
        QVERIFY(hookServer.start());

        // Like the application's directory: hop to this (the GUI) thread and answer from there.
        std::vector<std::optional<QString>> listCallers;
        std::vector<std::thread::id> listCalledOn;
        MCPAgentDirectory directory;
        directory.listAgents = [&](std::optional<QString> caller, MCPAgentDirectory::ListDone done) {
            {
                std::lock_guard lock(mutex);
                listCalledOn.push_back(std::this_thread::get_id());
            }
            QMetaObject::invokeMethod(
                qApp,
                [&listCallers, caller, done] {
                    listCallers.push_back(caller);
                    done({ AgentSummary { QStringLiteral("ID"), QStringLiteral("amber-fox"),
                        QStringLiteral("Fix the parser"), QStringLiteral("Work"), QStringLiteral("corvane"),
                        QStringLiteral("running"), std::nullopt, QStringLiteral("Bash") } });
                },
                Qt::QueuedConnection);
        };
        directory.sendMessage = [](std::optional<QString>, QString, QString, MCPAgentDirectory::SendDone done) {
            done(AgentSendResult::notFound());
        };
        AgentMCPServer mcpServer(0, directory);
        QVERIFY(mcpServer.start());
        HttpTap tap(quint16(mcpServer.port()));
        QVERIFY(tap.listen());

        MessagesApiFixture api;
        const auto apiStarted
            = api.start(testsupport::sourcePath(QStringLiteral("tests/fixtures/scripts/servers-mcp-tool.json")),
                home.filePath(QStringLiteral("api-requests.jsonl")));
        QVERIFY2(apiStarted, qPrintable(apiStarted ? QString() : apiStarted.error()));

        // The SessionStart command hook is not under test here; /bin/true stands in for the
        // forwarder.
        EnvironmentStore store(base.path(), home.filePath(QStringLiteral(".claude.json")), QStringLiteral("/bin/true"));
        EnvironmentDraft draft;
        draft.name = QStringLiteral("Servers");
        const auto created = store.create(
            draft, QDateTime::currentDateTimeUtc(), hookServer.port(), tap.port(), QStringLiteral("dark"));
        QVERIFY2(created, qPrintable(created ? QString() : created.error().description()));
        const QString configDirectory = store.environmentDirectory(created->key);
        // Keys Claude Code itself keeps: the approved API key and the trusted folder.
        const QString configPath = QDir(configDirectory).filePath(QStringLiteral(".claude.json"));
        QJsonObject config = readObject(configPath);
        QVERIFY(!config.isEmpty());
        config.insert(QStringLiteral("customApiKeyResponses"),
            QJsonObject { { QStringLiteral("approved"), QJsonArray { apiKey.right(20) } },
                { QStringLiteral("rejected"), QJsonArray {} } });
        config.insert(QStringLiteral("projects"),
            QJsonObject { { projectPath, QJsonObject { { QStringLiteral("hasTrustDialogAccepted"), true } } } });
        QVERIFY(testsupport::writeFile(configPath, QJsonDocument(config).toJson()));

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString& name : environment.keys()) {
            if (name.startsWith(QLatin1String("CLAUDE")) || name.startsWith(QLatin1String("ANTHROPIC_"))
                || name.startsWith(QLatin1String("XDG_")))
                environment.remove(name);
        }
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("CLAUDE_CONFIG_DIR"), configDirectory);
        environment.insert(QStringLiteral("CLAUDE_MGR_AGENT_ID"), agentId);
        environment.insert(QStringLiteral("ANTHROPIC_BASE_URL"), api.baseUrl());
        environment.insert(QStringLiteral("ANTHROPIC_API_KEY"), apiKey);
        // MCP tools are otherwise deferred behind Claude Code's tool search.
        environment.insert(QStringLiteral("ENABLE_TOOL_SEARCH"), QStringLiteral("false"));

        ChildProcess claude;
        claude.setProgram(claudeExecutable());
        claude.setArguments({ QStringLiteral("-p"), QStringLiteral("list the agents"), QStringLiteral("--allowedTools"),
            QStringLiteral("mcp__corvane__list_agents"), QStringLiteral("--output-format"),
            QStringLiteral("stream-json"), QStringLiteral("--verbose") });
        claude.setWorkingDirectory(projectPath);
        claude.setProcessEnvironment(environment);
        claude.setStandardInputFile(QProcess::nullDevice());
        QSignalSpy finished(&claude, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
        claude.start();
        QVERIFY2(claude.waitForStarted(10000), qPrintable(claude.errorString()));
        if (!finished.wait(claudeTimeoutMs)) {
            claude.kill();
            claude.waitForFinished(5000);
            QFAIL(qPrintable(QStringLiteral("claude did not finish: ")
                + QString::fromUtf8(claude.readAllStandardOutput() + claude.readAllStandardError())));
        }
        const QByteArray output = claude.readAllStandardOutput();
        QVERIFY2(claude.exitStatus() == QProcess::NormalExit && claude.exitCode() == 0,
            qPrintable(QString::fromUtf8(output + claude.readAllStandardError())));

        // Its MCP client connected and offered both tools to the model.
        const std::vector<QJsonObject> messages = readLines(output);
        const auto initMessage = std::find_if(messages.begin(), messages.end(), [](const QJsonObject& message) {
            return message.value(QStringLiteral("subtype")).toString() == QLatin1String("init");
        });
        QVERIFY2(initMessage != messages.end(), output.constData());
        const QJsonObject init = *initMessage;
        const QJsonArray servers = init.value(QStringLiteral("mcp_servers")).toArray();
        QVERIFY2(servers.contains(QJsonObject { { QStringLiteral("name"), QStringLiteral("corvane") },
                     { QStringLiteral("status"), QStringLiteral("connected") },
                     { QStringLiteral("source"), QStringLiteral("user") } }),
            QJsonDocument(servers).toJson(QJsonDocument::Compact).constData());
        const QJsonArray tools = init.value(QStringLiteral("tools")).toArray();
        QVERIFY(tools.contains(QStringLiteral("mcp__corvane__list_agents")));
        QVERIFY(tools.contains(QStringLiteral("mcp__corvane__send_to_agent")));

        // What it said to the MCP server and what the server answered, in order.
        const std::vector<HttpTap::Exchange>& exchanges = tap.exchanges();
        QVERIFY(!exchanges.empty());
        QStringList sequence;
        for (const HttpTap::Exchange& exchange : exchanges) {
            QCOMPARE(exchange.target, QByteArray("/mcp"));
            QCOMPARE(exchange.agentId, agentId.toUtf8());
            const QString method
                = exchange.method == "POST" ? rpcMethod(exchange.requestBody) : QString::fromLatin1(exchange.method);
            sequence << method + QLatin1Char(' ') + QString::number(exchange.status);
            if (method == QLatin1String("server/discover")) {
                QCOMPARE(QJsonDocument::fromJson(exchange.responseBody)[QStringLiteral("error")][QStringLiteral("code")]
                             .toInt(),
                    -32601);
            }
            if (method == QLatin1String("initialize")) {
                QCOMPARE(QJsonDocument::fromJson(
                             exchange.responseBody)[QStringLiteral("result")][QStringLiteral("protocolVersion")]
                             .toString(),
                    QStringLiteral("2025-06-18"));
            }
        }
        const QStringList expectedOrder { QStringLiteral("server/discover 200"), QStringLiteral("initialize 200"),
            QStringLiteral("notifications/initialized 202"), QStringLiteral("GET 405"),
            QStringLiteral("tools/list 200"), QStringLiteral("tools/call 200") };
        qsizetype at = -1;
        for (const QString& step : expectedOrder) {
            const qsizetype found = sequence.indexOf(step, at + 1);
            QVERIFY2(found > at,
                qPrintable(
                    step + QStringLiteral(" missing or out of order in: ") + sequence.join(QStringLiteral(", "))));
            at = found;
        }

        // The tool call reached the directory with the caller's agent id: called on the
        // server's thread, answered from this one.
        QCOMPARE(listCallers, std::vector<std::optional<QString>> { agentId });
        QCOMPARE(listCalledOn.size(), std::size_t(1));
        QVERIFY(listCalledOn.front() != std::this_thread::get_id());

        // Hook events arrived with the expanded agent id, on the server's thread.
        auto sawSessionEnd = [&] {
            std::lock_guard lock(mutex);
            return std::any_of(hooks.begin(), hooks.end(), [](const ReceivedHook& hook) {
                return hook.event.raw.stringAt(u"hook_event_name") == QStringLiteral("SessionEnd");
            });
        };
        QTRY_VERIFY_WITH_TIMEOUT(sawSessionEnd(), 10000);
        std::lock_guard lock(mutex);
        QStringList events;
        QString transcriptPath;
        for (const ReceivedHook& hook : hooks) {
            QCOMPARE(hook.agentId, std::optional(agentId));
            QVERIFY(hook.thread != std::this_thread::get_id());
            const QString event = hook.event.raw.stringAt(u"hook_event_name").value_or(QString());
            events << event + QLatin1Char(' ') + hook.event.raw.stringAt(u"tool_name").value_or(QString());
            if (const auto path = hook.event.raw.stringAt(u"transcript_path"))
                transcriptPath = *path;
        }
        for (const QString& expected :
            { QStringLiteral("UserPromptSubmit "), QStringLiteral("PreToolUse mcp__corvane__list_agents"),
                QStringLiteral("PostToolUse mcp__corvane__list_agents"), QStringLiteral("Stop "),
                QStringLiteral("SessionEnd ") })
            QVERIFY2(events.contains(expected), qPrintable(events.join(QStringLiteral(", "))));

        // The tool's text reached the transcript as the tool result.
        QVERIFY2(QFileInfo::exists(transcriptPath), qPrintable(transcriptPath));
        bool found = false;
        for (const QJsonObject& line : readLines(testsupport::readFile(transcriptPath))) {
            const QJsonArray content = line[QStringLiteral("message")][QStringLiteral("content")].toArray();
            for (const QJsonValue& block : content) {
                if (block[QStringLiteral("type")].toString() != QLatin1String("tool_result"))
                    continue;
                for (const QJsonValue& part : block[QStringLiteral("content")].toArray())
                    found = found || part[QStringLiteral("text")].toString() == toolResultText;
            }
        }
        QVERIFY2(found, "the list_agents text is not in the transcript");
    }
};

CORVANE_TEST(TestClaudeCodeServers)
#include "TestClaudeCodeServers.moc"
