/*
 * Exercises the agent MCP server end to end over loopback sockets with the raw client. It covers
 * HTTP status and header rules, a client handshake on one keep-alive connection, tools that call
 * into an agent directory, the body size limit, and stopping with calls outstanding. init() starts
 * a fresh server for every test, created with port 0, and reads back the port it reports. The
 * fixture's directory() lambdas record each call with its thread. They then either complete it
 * later through the GUI event loop or, while m_hold is set, keep the completion callback for the
 * test to call itself. Blocking exchanges that need those completions run on a std::async thread,
 * while waitReady spins this thread's event loop until the future is ready.
 */
#include "RawHttpClient.h"
#include "TestRegistry.h"

#include "servers/AgentMCPServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <future>
#include <memory>
#include <mutex>
#include <thread>

using testsupport::postRequest;
using testsupport::RawConnection;
using testsupport::RawResponse;
using testsupport::roundTrip;

Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::string)

namespace {

// Sent as X-Agent-Id; the tests only check that it reaches the directory unchanged as the caller.
const std::string callerId = "5A1C0E7E-0000-4000-8000-000000000002";

// Fills the {port} placeholder in data-table requests, because the port is known only after init()
// has started the server.
std::string withPort(QByteArray request, int port)
{
    return request.replace("{port}", QByteArray::number(port)).toStdString();
}

// Builds a JSON-RPC 2.0 request. The id is inserted raw, so "9" gives a numeric id, and params is
// left out when empty. For example, rpc("ping", "2") gives
// {"jsonrpc":"2.0","id":2,"method":"ping"}.
std::string rpc(const std::string& method, const std::string& id, const std::string& params = {})
{
    return R"({"jsonrpc":"2.0","id":)" + id + ",\"method\":\"" + method + '"'
        + (params.empty() ? std::string() : R"(,"params":)" + params) + "}";
}

} // namespace

// The MCP server over real loopback sockets, with a directory that behaves like the
// application's: it hops to this (the GUI) thread and completes from there.
class TestAgentMCPServer : public QObject {
    Q_OBJECT

    struct Call {
        // The caller id handed to the directory; empty when the request carried no X-Agent-Id.
        std::optional<QString> caller;
        // The thread that invoked the directory, checked to differ from the test thread.
        std::thread::id calledOn;
    };

    std::unique_ptr<AgentMCPServer> m_server;
    int m_port = 0;
    // Guards m_calls and the held callbacks, which the directory lambdas touch from the server's
    // threads while the test reads them.
    std::mutex m_mutex;
    std::vector<Call> m_calls;
    std::vector<std::thread::id> m_completedOn;
    // While set, directory calls store their completion instead of answering, leaving the HTTP
    // request open.
    bool m_hold = false;
    std::vector<MCPAgentDirectory::ListDone> m_heldLists;
    std::vector<MCPAgentDirectory::SendDone> m_heldSends;

    MCPAgentDirectory directory()
    {
        MCPAgentDirectory directory;
        // Records the call under the lock. Unless held, it posts the answer to qApp with a queued
        // invoke, so done() runs on the GUI thread rather than the calling one.
        directory.listAgents = [this](std::optional<QString> caller, MCPAgentDirectory::ListDone done) {
            std::lock_guard lock(m_mutex);
            m_calls.push_back({ caller, std::this_thread::get_id() });
            if (m_hold) {
                m_heldLists.push_back(std::move(done));
                return;
            }
            QMetaObject::invokeMethod(
                qApp,
                [this, done] {
                    m_completedOn.push_back(std::this_thread::get_id());
                    // A single running agent with handle amber-fox and title Parser, which the
                    // list rows look for in the reply text.
                    done({ AgentSummary { QStringLiteral("ID"), QStringLiteral("amber-fox"), QStringLiteral("Parser"),
                        QStringLiteral("Work"), QStringLiteral("corvane"), QStringLiteral("running"), std::nullopt,
                        std::nullopt } });
                },
                Qt::QueuedConnection);
        };
        // The message text is ignored; the result reports delivery to whichever target was named.
        directory.sendMessage
            = [this](std::optional<QString> caller, QString target, QString, MCPAgentDirectory::SendDone done) {
                  std::lock_guard lock(m_mutex);
                  m_calls.push_back({ caller, std::this_thread::get_id() });
                  if (m_hold) {
                      m_heldSends.push_back(std::move(done));
                      return;
                  }
                  QMetaObject::invokeMethod(
                      qApp,
                      [this, done, target] {
                          m_completedOn.push_back(std::this_thread::get_id());
                          done(AgentSendResult::delivered(target));
                      },
                      Qt::QueuedConnection);
              };
        return directory;
    }

    // Read under the lock because the directory appends to these lists from another thread while
    // QTRY_COMPARE polls.
    std::size_t heldCount()
    {
        std::lock_guard lock(m_mutex);
        return m_heldLists.size() + m_heldSends.size();
    }

    // Runs a blocking exchange on another thread while this thread's event loop serves the
    // directory's completions.
    static std::future<std::optional<RawResponse>> exchangeAsync(int port, std::string request)
    {
        // request is captured by value, so it outlives the caller's string.
        return std::async(std::launch::async, [port, request] { return roundTrip(port, request); });
    }

    static bool waitReady(std::future<std::optional<RawResponse>>& future)
    {
        // qWaitFor processes events between checks, which lets the queued completions run on this
        // thread. It gives up after 10 seconds.
        return QTest::qWaitFor(
            [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000);
    }

private slots:
    void init()
    {
        // Everything is reset before a new server starts, so records and held callbacks from a
        // previous test cannot carry over.
        m_calls.clear();
        m_completedOn.clear();
        m_hold = false;
        m_heldLists.clear();
        m_heldSends.clear();
        m_server = std::make_unique<AgentMCPServer>(0, directory());
        QVERIFY(m_server->start());
        m_port = m_server->port();
    }

    // Destroys the server after each test; resetting an already empty pointer does nothing.
    void cleanup() { m_server.reset(); }

    void answersOverHttp_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("allow");

        // post() derives Content-Length from the body and leaves {port} for withPort to fill.
        auto post = [](const QByteArray& body) -> QByteArray {
            return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nContent-Type: application/json\r\n"
                   "Content-Length: "
                + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        };
        // The expected bodies list keys in sorted order. ping echoes the string id with an empty
        // result.
        QTest::addRow("ping") << post(R"({"jsonrpc":"2.0","id":"p","method":"ping"})") << 200
                              << QByteArray(R"({"id":"p","jsonrpc":"2.0","result":{}})") << QByteArray();
        // A body that is not JSON still gets HTTP 200, carrying a JSON-RPC parse error with a null
        // id.
        QTest::addRow("parse error") << post("{") << 200
                                     << QByteArray(R"({"error":{"code":-32700,"message":"Parse error"},"id":null,)"
                                                   R"("jsonrpc":"2.0"})")
                                     << QByteArray();
        // A notification gets 202 with an empty body.
        QTest::addRow("notification") << post(R"({"jsonrpc":"2.0","method":"notifications/initialized"})") << 202
                                      << QByteArray() << QByteArray();
        // A batch array also gets 202 with an empty body.
        QTest::addRow("batch") << post(R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])") << 202 << QByteArray()
                               << QByteArray();
        // GET and DELETE on /mcp get 405 with Allow: POST.
        QTest::addRow("GET for an event stream")
            << QByteArray("GET /mcp HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nAccept: text/event-stream\r\n\r\n") << 405
            << QByteArray() << QByteArray("POST");
        QTest::addRow("DELETE of a session") << QByteArray("DELETE /mcp HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n")
                                             << 405 << QByteArray() << QByteArray("POST");
        // Any path other than /mcp gets 404.
        QTest::addRow("other path") << QByteArray(post("{}")).replace("/mcp", "/hook") << 404 << QByteArray()
                                    << QByteArray();
        // A request with an Origin header gets 403, even though it is a valid ping.
        QTest::addRow("origin header") << QByteArray(post(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"))
                                              .replace("Content-Type", "Origin: http://localhost:3000\r\nContent-Type")
                                       << 403 << QByteArray() << QByteArray();
        // A non-JSON Content-Type gets 415 for the same valid ping.
        QTest::addRow("text/plain")
            << QByteArray(post(R"({"jsonrpc":"2.0","id":1,"method":"ping"})")).replace("application/json", "text/plain")
            << 415 << QByteArray() << QByteArray();
    }

    void answersOverHttp()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, allow);

        // Each row uses a fresh connection. Content-Length must equal the expected body's length,
        // including 0 for empty bodies.
        const auto answer = roundTrip(m_port, withPort(request, m_port));
        QVERIFY(answer);
        QCOMPARE(answer->status, status);
        QCOMPARE(QByteArray::fromStdString(answer->body), body);
        QCOMPARE(answer->header("content-length"), std::to_string(body.size()));
        // An absent Allow header reads as empty, matching rows without an allow value.
        QCOMPARE(QByteArray::fromStdString(answer->header("allow")), allow);
        if (status == 200)
            QCOMPARE(answer->header("content-type"), std::string("application/json"));
    }

    // The order in which Claude Code opens its MCP connection, on one keep-alive connection.
    void followsClaudeCodeHandshake()
    {
        // All steps share this connection, so each response must be read in full before the next
        // request goes out.
        RawConnection connection(m_port);
        const std::string agent = "X-Agent-Id: " + callerId + "\r\n";
        struct Step {
            std::string request;
            int status;
            std::string contains;
        };
        // An unknown method gets -32601 inside an HTTP 200, and initialize answers with a
        // protocolVersion different from the one requested. The GET for a stream is refused with
        // 405 without ending the connection.
        const std::vector<Step> steps {
            { postRequest(m_port, "/mcp", rpc("server/discover", "0"), agent), 200, R"("code":-32601)" },
            { postRequest(m_port, "/mcp",
                  rpc("initialize", "1", R"({"protocolVersion":"2025-11-25","capabilities":{}})"), agent),
                200, R"("protocolVersion":"2025-06-18")" },
            { postRequest(m_port, "/mcp", R"({"jsonrpc":"2.0","method":"notifications/initialized"})", agent), 202,
                "" },
            { "GET /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_port) + "\r\n" + agent
                    + "Accept: text/event-stream\r\n\r\n",
                405, "" },
            { postRequest(m_port, "/mcp", rpc("tools/list", "2"), agent), 200, R"("name":"send_to_agent")" },
        };
        for (const Step& step : steps) {
            QVERIFY(connection.send(step.request));
            const auto answer = connection.readResponse();
            QVERIFY(answer);
            QCOMPARE(answer->status, step.status);
            QVERIFY2(answer->body.find(step.contains) != std::string::npos, answer->body.c_str());
        }
        // None of the handshake methods reaches the directory.
        QVERIFY(m_calls.empty());
    }

    void toolCallsHopThreads_data()
    {
        QTest::addColumn<std::string>("arguments");
        QTest::addColumn<std::optional<QString>>("caller");
        QTest::addColumn<std::string>("text");

        // The expected texts are matched inside the raw JSON body, so their newlines and quotes
        // appear escaped.
        const auto id = std::optional(QString::fromStdString(callerId));
        const std::string list = R"({"name":"list_agents"})";
        const std::string send = R"({"name":"send_to_agent","arguments":{"agent":"amber-fox","message":"hi"}})";
        const std::string listed = "- handle: amber-fox  (use this with send_to_agent)\\n  title: Parser";
        QTest::addRow("list with X-Agent-Id") << list << id << listed;
        QTest::addRow("list without X-Agent-Id") << list << std::optional<QString>() << listed;
        QTest::addRow("send with X-Agent-Id") << send << id << std::string("Delivered to \\\"amber-fox\\\".");
        QTest::addRow("send without X-Agent-Id")
            << send << std::optional<QString>() << std::string("Delivered to \\\"amber-fox\\\".");
    }

    void toolCallsHopThreads()
    {
        QFETCH(std::string, arguments);
        QFETCH(std::optional<QString>, caller);
        QFETCH(std::string, text);

        // Rows without a caller send no X-Agent-Id header at all.
        const std::string header = caller ? "X-Agent-Id: " + caller->toStdString() + "\r\n" : std::string();
        // The exchange runs on another thread because the directory's answer arrives through this
        // thread's event loop, which must keep running meanwhile.
        auto future = exchangeAsync(m_port, postRequest(m_port, "/mcp", rpc("tools/call", "9", arguments), header));
        QVERIFY(waitReady(future));
        const auto answer = future.get();
        QVERIFY(answer);
        QCOMPARE(answer->status, 200);
        QVERIFY2(answer->body.find(text) != std::string::npos, answer->body.c_str());
        // The numeric id 9 must come back unquoted.
        QVERIFY(answer->body.find(R"("id":9)") != std::string::npos);
        QCOMPARE(m_calls.size(), std::size_t(1));
        QCOMPARE(m_calls.front().caller, caller);
        // The directory is called off the test thread, and its completion runs exactly once, on
        // the test thread.
        QVERIFY(m_calls.front().calledOn != std::this_thread::get_id());
        QCOMPARE(m_completedOn, std::vector<std::thread::id> { std::this_thread::get_id() });
    }

    void servesOthersWhileToolCallPending()
    {
        // Holding keeps the tool call's HTTP request open, so another request can be served
        // meanwhile.
        m_hold = true;
        auto pending
            = exchangeAsync(m_port, postRequest(m_port, "/mcp", rpc("tools/call", "1", R"({"name":"list_agents"})")));
        // Waits until the held call has reached the directory before pinging.
        QTRY_COMPARE(heldCount(), std::size_t(1));
        const auto ping = roundTrip(m_port, postRequest(m_port, "/mcp", rpc("ping", "2")));
        QVERIFY(ping);
        QCOMPARE(ping->status, 200);
        // The held call is still unanswered after the ping has been served.
        QVERIFY(pending.wait_for(std::chrono::seconds(0)) != std::future_status::ready);

        // Completed from another thread than the server's and this one.
        std::thread([done = m_heldLists.front()] { done({}); }).join();
        // The reply still reaches the waiting client, and an empty agent list yields the no-agents
        // text.
        QVERIFY(waitReady(pending));
        const auto answer = pending.get();
        QVERIFY(answer);
        QVERIFY(answer->body.find("No other live agents right now.") != std::string::npos);
    }

    void enforcesBodyLimit_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("status");
        // A body of exactly bodyLimit bytes is accepted; one byte more gives 413.
        QTest::addRow("exactly 4 MiB") << qint64(AgentMCPServer::bodyLimit) << 200;
        QTest::addRow("one byte over") << qint64(AgentMCPServer::bodyLimit) + 1 << 413;
    }

    void enforcesBodyLimit()
    {
        QFETCH(qint64, size);
        QFETCH(int, status);

        const std::string prefix = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\",\"pad\":\"";
        // Padding makes the whole body exactly size bytes: the prefix, then size minus the prefix
        // length minus 2 x characters, then the closing quote and brace.
        const std::string body = prefix + std::string(std::size_t(size) - prefix.size() - 2, 'x') + "\"}";
        QCOMPARE(qint64(body.size()), size);
        RawConnection connection(m_port);
        connection.send(postRequest(m_port, "/mcp", body));
        const auto answer = connection.readResponse();
        QVERIFY(answer);
        QCOMPARE(answer->status, status);
        // After a 413 the server also closes the connection.
        if (status != 200)
            QVERIFY(connection.waitClosed(5000));
    }

    // Stopping with tool calls outstanding closes their connections at once; the
    // directory's completions arriving afterwards, or after the server is gone, do nothing.
    void completionAfterStopIsHarmless()
    {
        m_hold = true;
        auto list
            = exchangeAsync(m_port, postRequest(m_port, "/mcp", rpc("tools/call", "1", R"({"name":"list_agents"})")));
        auto send = exchangeAsync(m_port,
            postRequest(m_port, "/mcp",
                rpc("tools/call", "2",
                    R"({"name":"send_to_agent","arguments":{"agent":"amber-fox","message":"hi"}})")));
        // Both calls are held, so both HTTP requests are still open when the server stops.
        QTRY_COMPARE(heldCount(), std::size_t(2));

        QElapsedTimer clock;
        clock.start();
        // stop() must return within 2 seconds even with both calls unanswered.
        m_server->stop();
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(waitReady(list));
        QVERIFY(waitReady(send));
        // Both clients see their connection closed with no response, so readResponse gives none.
        QVERIFY(!list.get());
        QVERIFY(!send.get());

        // The list completes while the stopped server still exists, and the send completes after
        // the server has been destroyed, covering both cases.
        m_heldLists.front()({});
        m_server.reset();
        m_heldSends.front()(AgentSendResult::delivered(QStringLiteral("amber-fox")));
        // The held callbacks are cleared here as well as in init, once both have run.
        m_heldLists.clear();
        m_heldSends.clear();
    }
};

CORVANE_TEST(TestAgentMCPServer)
#include "TestAgentMCPServer.moc"
