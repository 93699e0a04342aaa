/*
 * Exercises AppState with its hook and MCP servers listening on loopback, sending real HTTP POSTs
 * through QNetworkAccessManager. makeAppState sets both server ports before start(). addSession
 * registers SessionViewModels in a "work" environment as live sessions, and hook routing and the
 * agent tools look these up by agent id or handle. The tests cover bind failures, dropping of hook
 * events that lack a live non-terminal target, the agent listing, message refusals, the composed
 * message text, and shutdown.
 */
#include "AppStateWorld.h"
#include "core/AgentMessageText.h"
#include "core/AppState.h"
#include "servers/AgentMCPServer.h"
#include "servers/HookServer.h"
#include "servers/JSONValue.h"
#include "sessions/SessionViewModel.h"
#include "settings/SettingsStore.h"

#include "TestRegistry.h"
#include "TestSupport.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Status 0 with an empty body is what post returns when no reply finishes in time, and also what a
// refused connection gives.
struct Answer {
    int status = 0;
    QByteArray body;
};

// A real HTTP request over loopback, as Claude Code sends it.
Answer post(int port, const QString& path, const QByteArray& body, const std::optional<QString>& agentId = {})
{
    // The network manager lives only for this call. The spy waits up to 10 s unless the reply has
    // already finished.
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    if (agentId)
        request.setRawHeader("X-Agent-Id", agentId->toUtf8());
    QNetworkReply* reply = network.post(request, body);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished() && !finished.wait(10000))
        return {};
    // A failed connection leaves the status attribute unset, and converting that with toInt gives
    // 0.
    Answer answer { reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll() };
    reply->deleteLater();
    return answer;
}

QString toolText(const QByteArray& body)
{
    // Extracts result.content[0].text from a JSON-RPC reply, returning an empty string at any
    // missing step.
    const auto decoded = JSONValue::decode(body);
    if (!decoded)
        return {};
    const JSONValue::Object* result = decoded->objectAt(u"result");
    if (!result || !result->contains(QStringLiteral("content")))
        return {};
    const JSONValue::Array* content = result->at(QStringLiteral("content")).asArray();
    return content && !content->empty() ? content->front().stringAt(u"text").value_or(QString()) : QString();
}

QByteArray toolCall(const QByteArray& name, const QByteArray& arguments = "{}")
{
    // Builds a JSON-RPC 2.0 tools/call request with id 1. arguments must already be JSON object
    // text; name is inserted unescaped.
    return "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"" + name
        + "\",\"arguments\":" + arguments + "}}";
}

// Holds a loopback port so that a server cannot bind it.
std::unique_ptr<QTcpServer> occupyPort()
{
    auto server = std::make_unique<QTcpServer>();
    // Port 0 makes the OS pick a free port. The caller reads serverPort() and either keeps the
    // holder to block the port or resets it to free it.
    server->listen(QHostAddress::LocalHost, 0);
    return server;
}

} // namespace

// AppState with its two servers over real loopback HTTP: start-up failures, hook routing to
// live sessions, and the agent directory behind the MCP tools.
class TestAppStateServers : public QObject {
    Q_OBJECT

    std::unique_ptr<AppStateWorld> m_world;

    std::unique_ptr<AppState> makeAppState(int hookPort = 0, int mcpPort = 0)
    {
        // The clock is fixed at 09:30 UTC on the same date as the other test file.
        auto appState = m_world->makeAppState([] { return QDateTime(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC); });
        // The ports must be set before start(). Both default to 0 here.
        appState->setServerPorts(hookPort, mcpPort);
        return appState;
    }

    SessionViewModel* addSession(AppState& appState, const QString& handle, bool isTerminal = false)
    {
        ClaudeEnvironment environment;
        environment.key = QStringLiteral("work");
        environment.name = QStringLiteral("Work");
        // A terminal session runs the shell command instead of claude. The working directory
        // /home/user/project is where the "project" folder and titles in the listings come from.
        auto* session = new SessionViewModel(SessionViewModel::Setup { handle, environment,
            m_world->root->filePath(QStringLiteral("base/env_work")), QStringLiteral("/home/user/project"),
            isTerminal ? QStringLiteral("${SHELL:-/bin/sh}") : QStringLiteral("claude"), isTerminal, std::nullopt,
            true });
        appState.addLiveSession(session);
        return session;
    }

private slots:
    void init() { m_world = std::make_unique<AppStateWorld>(); }

    void cleanup() { m_world.reset(); }

    void busyPortIsReported_data()
    {
        QTest::addColumn<bool>("hookBusy");
        QTest::addColumn<bool>("mcpBusy");
        QTest::addColumn<QString>("messageStart");
        QTest::addRow("hook port taken") << true << false << QStringLiteral("Hook server failed to start on port ");
        QTest::addRow("mcp port taken") << false << true << QStringLiteral("MCP server failed to start on port ");
        // The later failure replaces the earlier message.
        QTest::addRow("both taken") << true << true << QStringLiteral("MCP server failed to start on port ");
    }

    void busyPortIsReported()
    {
        QFETCH(bool, hookBusy);
        QFETCH(bool, mcpBusy);
        QFETCH(QString, messageStart);

        // Both ports are taken first so their numbers are known. Holders for the rows that are not
        // busy are then released so AppState can bind those ports.
        auto hookHolder = occupyPort();
        auto mcpHolder = occupyPort();
        const int hookPort = hookHolder->serverPort();
        const int mcpPort = mcpHolder->serverPort();
        if (!hookBusy)
            hookHolder.reset();
        if (!mcpBusy)
            mcpHolder.reset();

        auto appState = makeAppState(hookPort, mcpPort);
        appState->start();

        // When both ports are busy the MCP message is expected, so the port named in the message
        // is the MCP one.
        const int busyPort = mcpBusy ? mcpPort : hookPort;
        QCOMPARE(appState->startupError().value_or(QString()),
            messageStart + QString::number(busyPort) + QStringLiteral(": Cannot bind 127.0.0.1:")
                + QString::number(busyPort) + QStringLiteral(" (Address already in use)"));
        // A server that failed to bind leaves its accessor null, while the other server still
        // runs.
        QCOMPARE(appState->hookServer() != nullptr, !hookBusy);
        QCOMPARE(appState->mcpServer() != nullptr, !mcpBusy);
        // The server that did start serves.
        if (!hookBusy)
            QCOMPARE(post(appState->hookServer()->port(), QStringLiteral("/hook"), "{}").status, 200);
    }

    void hookEventsReachTheirSession()
    {
        auto appState = makeAppState();
        appState->start();
        QVERIFY(!appState->startupError());
        SessionViewModel* claude = addSession(*appState, QStringLiteral("amber-fox"));
        SessionViewModel* terminal = addSession(*appState, QStringLiteral("brisk-owl"), true);
        const int port = appState->hookServer()->port();
        const QByteArray payload = testsupport::readFile(
            testsupport::sourcePath(QStringLiteral("tests/fixtures/hooks/UserPromptSubmit.json")));
        // The fixture must exist and be non-empty, or every post below would test nothing.
        QVERIFY(!payload.isEmpty());

        // Dropped: no agent id, an unknown one, a plain terminal. Answered 200 "{}" all the same.
        for (const std::optional<QString>& agentId : { std::optional<QString>(),
                 std::optional<QString>(QStringLiteral("NOT-LIVE")), std::optional<QString>(terminal->agentId()) }) {
            const Answer answer = post(port, QStringLiteral("/hook"), payload, agentId);
            QCOMPARE(answer.status, 200);
            QCOMPARE(answer.body, QByteArray("{}"));
        }

        const Answer answer = post(port, QStringLiteral("/hook"), payload, claude->agentId());
        QCOMPARE(answer.status, 200);
        // Polls rather than checking once, because the session update is not assumed to have
        // happened when the reply arrives.
        QTRY_COMPARE(claude->prompts().size(), size_t(1));
        QCOMPARE(claude->status(), SessionStatus::running);
        QVERIFY(claude->sessionId());
        // The earlier events were handled before this one (one queue) and changed nothing.
        QVERIFY(terminal->prompts().empty());
        QVERIFY(!terminal->sessionId());
    }

    void transcriptStartsATailer()
    {
        auto appState = makeAppState();
        SessionViewModel* session = addSession(*appState, QStringLiteral("amber-fox"));
        const QString transcript = m_world->root->filePath(QStringLiteral("transcript.jsonl"));
        QVERIFY(testsupport::writeFile(transcript, "{\"type\":\"ai-title\",\"aiTitle\":\"Fix the flaky test\"}\n"));
        auto payload = JSONValue::decode(
            "{\"hook_event_name\":\"Stop\",\"session_id\":\"S1\",\"transcript_path\":\"" + transcript.toUtf8() + "\"}");
        QVERIFY(payload);
        // Delivered directly, without starting the servers. The Stop event's transcript_path
        // points at a file whose only line carries an ai-title.
        appState->deliverHookEvent(session->agentId(), HookEvent { *payload });
        // Polls until the started tailer has read the transcript and the title reaches the
        // session.
        QTRY_COMPARE(session->aiTitle().value_or(QString()), QStringLiteral("Fix the flaky test"));
    }

    void listAgentsThroughMCP()
    {
        auto appState = makeAppState();
        appState->start();
        const int port = appState->mcpServer()->port();
        // With no live sessions, list_agents answers with this fixed sentence.
        QCOMPARE(toolText(post(port, QStringLiteral("/mcp"), toolCall("list_agents")).body),
            QStringLiteral("No other live agents right now."));

        SessionViewModel* caller = addSession(*appState, QStringLiteral("amber-fox"));
        SessionViewModel* other = addSession(*appState, QStringLiteral("brisk-owl"));
        addSession(*appState, QStringLiteral("calm-elk"), true);
        other->setWaiting(true);

        // Passing the caller's id leaves out the caller itself and the plain terminal calm-elk.
        // brisk-owl shows as waiting because setWaiting(true) was called on it.
        QCOMPARE(toolText(post(port, QStringLiteral("/mcp"), toolCall("list_agents"), caller->agentId()).body),
            QStringLiteral("- handle: brisk-owl  (use this with send_to_agent)\n"
                           "  title: project \u2014 Work\n"
                           "  environment: Work\n"
                           "  folder: project\n"
                           "  status: waiting for input"));
        // Without a caller id every live Claude Code session is listed, plain terminals never.
        const QString all = toolText(post(port, QStringLiteral("/mcp"), toolCall("list_agents")).body);
        QVERIFY(all.contains(QStringLiteral("handle: amber-fox")));
        QVERIFY(all.contains(QStringLiteral("handle: brisk-owl")));
        QVERIFY(!all.contains(QStringLiteral("calm-elk")));
    }

    void sendRefusals_data()
    {
        QTest::addColumn<bool>("messagingEnabled");
        QTest::addColumn<bool>("targetAccepts");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("expected");
        // Disabled messaging is reported before the target is resolved, so a known and an unknown
        // handle get the same text. Unknown handles and plain terminals share one message.
        // Acceptance is checked next, and the last row gets past acceptance to reach "terminal is
        // gone".
        const QString disabled = QStringLiteral("Not delivered: agent messaging is disabled in Corvane settings");
        QTest::addRow("messaging off, known target") << false << true << QStringLiteral("brisk-owl") << disabled;
        QTest::addRow("messaging off, unknown target") << false << true << QStringLiteral("nobody") << disabled;
        QTest::addRow("unknown handle")
            << true << true << QStringLiteral("nobody")
            << QStringLiteral("No live agent with handle nobody. Call list_agents for current handles.");
        QTest::addRow("plain terminal is no target")
            << true << true << QStringLiteral("calm-elk")
            << QStringLiteral("No live agent with handle calm-elk. Call list_agents for current handles.");
        QTest::addRow("target not accepting")
            << true << false << QStringLiteral("brisk-owl")
            << QStringLiteral("Not delivered: \"brisk-owl\" is not accepting agent messages");
        QTest::addRow("target has no terminal")
            << true << true << QStringLiteral("brisk-owl") << QStringLiteral("Not delivered: target terminal is gone");
    }

    void sendRefusals()
    {
        QFETCH(bool, messagingEnabled);
        QFETCH(bool, targetAccepts);
        QFETCH(QString, target);
        QFETCH(QString, expected);

        m_world->settings->setMcpEnabled(messagingEnabled);
        auto appState = makeAppState();
        appState->start();
        SessionViewModel* sender = addSession(*appState, QStringLiteral("amber-fox"));
        SessionViewModel* receiver = addSession(*appState, QStringLiteral("brisk-owl"));
        addSession(*appState, QStringLiteral("calm-elk"), true);
        receiver->setAcceptAgentMessages(targetAccepts);

        // target is inserted unescaped, so these rows use handles with no quotes.
        const QByteArray arguments = "{\"agent\":\"" + target.toUtf8() + "\",\"message\":\"hello\"}";
        const Answer answer = post(appState->mcpServer()->port(), QStringLiteral("/mcp"),
            toolCall("send_to_agent", arguments), sender->agentId());
        // Refusals still come back as HTTP 200, with the reason in the tool result text.
        QCOMPARE(answer.status, 200);
        QCOMPARE(toolText(answer.body), expected);
        // A refusal changes nothing.
        QVERIFY(sender->agentMessages().empty());
        QVERIFY(receiver->agentMessages().empty());
    }

    void composedText()
    {
        auto appState = makeAppState();
        SessionViewModel* sender = addSession(*appState, QStringLiteral("amber-fox"));
        // The header names the sender's handle, title, environment and folder, and the footer
        // tells the receiver how to reply through send_to_agent.
        QCOMPARE(composeAgentMessage(*sender, QStringLiteral("line one\nline two")),
            QStringLiteral("[Corvane A2A] from amber-fox (\"project \u2014 Work\" \u00B7 Work/project):\n"
                           "line one\nline two\n"
                           "\u2014 To reply, call send_to_agent(agent=\"amber-fox\"). A plain-text reply stays in "
                           "your terminal and will not reach them. Ignore if not relevant."));
        // With no sender session, both the title and the location read "unknown".
        QCOMPARE(composeAnonymousAgentMessage(QStringLiteral("hi")),
            QStringLiteral("[Corvane A2A] from an unidentified session (\"unknown\" \u00B7 unknown):\nhi\n"
                           "\u2014 Call list_agents to find the sender, then reply with send_to_agent. A plain-text "
                           "reply will not reach them."));
    }

    void shutdownStopsBothServers()
    {
        auto appState = makeAppState();
        appState->start();
        // The port is read before shutdown, because hookServer() is null afterwards.
        const int hookPort = appState->hookServer()->port();
        appState->shutdown();
        QVERIFY(!appState->hookServer());
        QVERIFY(!appState->mcpServer());
        QCOMPARE(post(hookPort, QStringLiteral("/hook"), "{}").status, 0); // connection refused
    }
};

CORVANE_TEST(TestAppStateServers)
#include "TestAppStateServers.moc"
