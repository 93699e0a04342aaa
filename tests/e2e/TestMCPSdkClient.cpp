/*
 * Starts the MCP SDK client script under node as a child process, points it at an AgentMCPServer
 * and checks the one JSON object the script prints on stdout. The test supplies an
 * MCPAgentDirectory whose two callbacks record each caller id and each send. Each callback then
 * answers through a queued call on the application object, so replies reach the server later, from
 * this thread's event loop. Each data row decides whether an agent id is passed to the script. The
 * test then compares the reported protocol and server versions, the served tools, each tool's text
 * result, and the recorded callers and sends.
 */
#include "servers/AgentMCPServer.h"
#include "servers/MCPProtocol.h"

#include "ChildProcess.h"
#include "TestRegistry.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

// QTest data columns and QFETCH need the optional string registered as a metatype, or this column
// type cannot be stored in a row.
Q_DECLARE_METATYPE(std::optional<QString>)

// The official MCP TypeScript SDK client (Streamable HTTP transport, tests/fixtures/
// mcp-client.mjs) against the agent MCP server: it connects, lists both tools and calls them,
// with and without X-Agent-Id, while the directory answers from this (the GUI) thread.
class TestMCPSdkClient : public QObject {
    Q_OBJECT

private slots:
    // QSignalSpy stores the finished signal's arguments as QVariants, which needs the ExitStatus
    // metatype registered before any spy is created.
    void initTestCase() { qRegisterMetaType<QProcess::ExitStatus>(); }

    void sdkClientConnectsListsAndCalls_data()
    {
        QTest::addColumn<std::optional<QString>>("agentId");
        // In this row the id becomes the script's last argument, and both directory callbacks must
        // then see exactly this id as their caller.
        QTest::addRow("with X-Agent-Id") << std::optional(QStringLiteral("5A1C0E7E-0000-4000-8000-00000000000A"));
        QTest::addRow("without X-Agent-Id") << std::optional<QString>();
    }

    void sdkClientConnectsListsAndCalls()
    {
        QFETCH(std::optional<QString>, agentId);

        std::vector<std::optional<QString>> callers;
        std::vector<std::pair<QString, QString>> sends;
        MCPAgentDirectory directory;
        // The reply is deferred to a queued call on qApp, so it runs later on this thread's event
        // loop rather than inside the request. caller and done are copied because the lambda
        // outlives this call. callers is taken by reference, which holds only because the test
        // waits for the client to finish before these vectors go out of scope.
        directory.listAgents = [&](std::optional<QString> caller, MCPAgentDirectory::ListDone done) {
            QMetaObject::invokeMethod(
                qApp,
                [&callers, caller, done] {
                    callers.push_back(caller);
                    done({ AgentSummary { QStringLiteral("ID"), QStringLiteral("amber-fox"), QStringLiteral("Parser"),
                        QStringLiteral("Work"), QStringLiteral("corvane"), QStringLiteral("waiting for input"),
                        QStringLiteral("claude-opus-4"), std::nullopt } });
                },
                Qt::QueuedConnection);
        };
        // Records the caller and the target and message pair, then reports delivery to that
        // target; the expected reply text below is built from the target handle.
        directory.sendMessage
            = [&](std::optional<QString> caller, QString target, QString message, MCPAgentDirectory::SendDone done) {
                  QMetaObject::invokeMethod(
                      qApp,
                      [&callers, &sends, caller, target, message, done] {
                          callers.push_back(caller);
                          sends.emplace_back(target, message);
                          done(AgentSendResult::delivered(target));
                      },
                      Qt::QueuedConnection);
              };
        // The script is given server.port() in its URL, not the value passed here.
        AgentMCPServer server(0, directory);
        QVERIFY(server.start());

        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        QVERIFY2(!node.isEmpty(), "node is not on PATH (scripts/install-deps installs it)");
        QStringList arguments { testsupport::sourcePath(QStringLiteral("tests/fixtures/mcp-client.mjs")),
            QStringLiteral("http://127.0.0.1:%1/mcp").arg(server.port()) };
        if (agentId)
            arguments << *agentId;
        ChildProcess client;
        // The spy is attached before start, so a client that exits quickly cannot emit finished
        // unseen. QSignalSpy::wait keeps the event loop running, which is what lets the queued
        // directory replies above run at all.
        QSignalSpy finished(&client, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
        client.start(node, arguments);
        QVERIFY2(client.waitForStarted(10000), qPrintable(client.errorString()));
        QVERIFY2(finished.wait(60000), "the SDK client did not finish");
        const QByteArray output = client.readAllStandardOutput();
        // On a non-zero exit the failure message is the script's stderr.
        QVERIFY2(client.exitCode() == 0, client.readAllStandardError().constData());

        // An empty object here means the output was not JSON or not an object, so the raw output
        // is shown.
        const QJsonObject result = QJsonDocument::fromJson(output).object();
        QVERIFY2(!result.isEmpty(), output.constData());
        QCOMPARE(result[QStringLiteral("protocolVersion")].toString(), QStringLiteral("2025-06-18"));
        QCOMPARE(result[QStringLiteral("serverVersion")].toObject(),
            (QJsonObject { { QStringLiteral("name"), QStringLiteral("Corvane") },
                { QStringLiteral("version"), QStringLiteral("0.1.0") } }));
        // The SDK read the tool definitions exactly as served.
        QCOMPARE(result[QStringLiteral("tools")].toArray(),
            QJsonDocument::fromJson(mcp::toolDefinitions().encode()).array());

        // Reads the text of the first content item stored under key; a missing key yields an empty
        // string, so the comparison fails instead of crashing.
        auto text = [&](const char* key) {
            return result[QLatin1String(key)][QStringLiteral("content")][0][QStringLiteral("text")].toString();
        };
        QCOMPARE(text("listAgents"),
            mcp::formatAgentList({ AgentSummary { QStringLiteral("ID"), QStringLiteral("amber-fox"),
                QStringLiteral("Parser"), QStringLiteral("Work"), QStringLiteral("corvane"),
                QStringLiteral("waiting for input"), QStringLiteral("claude-opus-4"), std::nullopt } }));
        QCOMPARE(text("sendToAgent"), QStringLiteral("Delivered to \"amber-fox\"."));
        // A send without a message comes back as a tool result flagged isError; the unknown tool
        // below is instead a protocol error carrying a code and a message.
        QCOMPARE(text("sendWithoutMessage"),
            QStringLiteral("send_to_agent requires 'agent' (a handle from list_agents) and 'message'."));
        QVERIFY(result[QStringLiteral("sendWithoutMessage")][QStringLiteral("isError")].toBool());
        QVERIFY(!result[QStringLiteral("sendToAgent")].toObject().contains(QStringLiteral("isError")));
        QCOMPARE(result[QStringLiteral("unknownTool")][QStringLiteral("code")].toInt(), -32602);
        QVERIFY(result[QStringLiteral("unknownTool")][QStringLiteral("message")].toString().endsWith(
            QLatin1String("Unknown tool no_such_tool")));

        // Exactly one list and one send reach the directory, both with the same caller: the id in
        // one row and nullopt in the other. The send without a message never reaches the
        // directory, which is why sends holds a single pair.
        QCOMPARE(callers, (std::vector<std::optional<QString>> { agentId, agentId }));
        QCOMPARE(sends,
            (std::vector<std::pair<QString, QString>> {
                { QStringLiteral("amber-fox"), QStringLiteral("hello from the SDK") } }));
    }
};

CORVANE_TEST(TestMCPSdkClient)
#include "TestMCPSdkClient.moc"
