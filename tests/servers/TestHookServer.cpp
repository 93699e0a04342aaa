/*
 * Runs a real HookServer on a loopback port for each test and talks to it over raw sockets through
 * the test-support client, so status lines, headers, connection closing and descriptor use are all
 * observable. init starts a server on port 0 and records the port it reports. The server's
 * callback appends each event, with its agent id and calling thread, to a list under a mutex,
 * because it runs on the server's own thread. Most tests end with verifyStillServing, which posts
 * one more event, so event counts are checked before it runs. cleanup destroys the server.
 */
#include "RawHttpClient.h"
#include "TestRegistry.h"

#include "servers/HookServer.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTest>

#include <arpa/inet.h>
#include <cerrno>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using testsupport::postRequest;
using testsupport::RawConnection;
using testsupport::roundTrip;

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Sent in X-Agent-Id headers and expected back as the callback's agent id.
const std::string agentId = "5A1C0E7E-0000-4000-8000-000000000001";

// Data rows are built before init picks the port, so they carry a {port} placeholder that this
// replaces with the current server's port.
std::string replacePort(QByteArray request, int port)
{
    return request.replace("{port}", QByteArray::number(port)).toStdString();
}

// Builds a JSON string document of exactly size bytes, quotes included; size 5 gives a quote,
// three a characters and a quote. The sizes used here are the body limit and one more, far above
// the two quotes.
std::string jsonStringOfSize(std::size_t size)
{
    return '"' + std::string(size - 2, 'a') + '"';
}

} // namespace

// The hook server over real loopback sockets: answers, limits, bad input, keep-alive,
// the port check and stopping.
class TestHookServer : public QObject {
    Q_OBJECT

    struct Received {
        std::optional<QString> agentId;
        HookEvent event;
        // Thread that ran the callback, compared with the test's own thread to show that events
        // arrive on the server's thread.
        std::thread::id thread;
    };

    std::unique_ptr<HookServer> m_server;
    int m_port = 0;
    // Guards m_received, which the callback fills from the server thread while tests read it.
    std::mutex m_mutex;
    std::vector<Received> m_received;

    std::size_t receivedCount()
    {
        std::lock_guard lock(m_mutex);
        return m_received.size();
    }

    void verifyStillServing()
    {
        // Adds one event to m_received when it succeeds.
        const auto answer = roundTrip(m_port, postRequest(m_port, "/hook", R"({"hook_event_name":"Stop"})"));
        QVERIFY(answer);
        QCOMPARE(answer->status, 200);
    }

private slots:
    void init()
    {
        m_received.clear();
        // Port 0 lets the server pick a free port, which port() reports after start.
        m_server = std::make_unique<HookServer>(0, [this](std::optional<QString> agentId, HookEvent event) {
            std::lock_guard lock(m_mutex);
            m_received.push_back({ std::move(agentId), std::move(event), std::this_thread::get_id() });
        });
        QVERIFY(m_server->start());
        m_port = m_server->port();
        QVERIFY(m_port > 0);
    }

    void cleanup() { m_server.reset(); }

    void answersRequests_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("events");
        QTest::addColumn<std::optional<QString>>("agentId");

        const auto id = std::optional(QString::fromStdString(agentId));
        const std::optional<QString> none;
        const QByteArray head = "POST /hook HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nContent-Type: application/json\r\n";
        // Content-Length is computed from the body, so each row stays consistent if its body
        // changes.
        auto post = [&](const QByteArray& headers, const QByteArray& body) -> QByteArray {
            return head + headers + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        };
        const QByteArray event = R"({"hook_event_name":"PreToolUse","session_id":"s1","tool_name":"Bash"})";

        QTest::addRow("event with agent id")
            << post("X-Agent-Id: " + QByteArray::fromStdString(agentId) + "\r\n", event) << 200 << QByteArray("{}") << 1
            << id;
        QTest::addRow("header name in any case")
            << post("x-AGENT-id: " + QByteArray::fromStdString(agentId) + "\r\n", event) << 200 << QByteArray("{}") << 1
            << id;
        QTest::addRow("first of two agent ids")
            << post("X-Agent-Id: " + QByteArray::fromStdString(agentId) + "\r\nX-Agent-Id: other\r\n", event) << 200
            << QByteArray("{}") << 1 << id;
        QTest::addRow("without agent id") << post({}, event) << 200 << QByteArray("{}") << 1 << none;
        QTest::addRow("json array") << post({}, "[1,2,3]") << 200 << QByteArray("{}") << 1 << none;
        QTest::addRow("bare number") << post({}, "42") << 200 << QByteArray("{}") << 1 << none;
        // Two chunks of 5 and 2 bytes join to {"a":1} before parsing, so the chunked body is
        // accepted like a sized one.
        QTest::addRow("chunked body") << head + "Transfer-Encoding: chunked\r\n\r\n5\r\n{\"a\":\r\n2\r\n1}\r\n0\r\n\r\n"
                                      << 200 << QByteArray("{}") << 1 << none;
        // Refusals carry an empty body and produce no event; only accepted requests answer {} with
        // a JSON content type.
        QTest::addRow("empty body") << post({}, {}) << 400 << QByteArray() << 0 << none;
        QTest::addRow("invalid json") << post({}, R"({"hook_event_name":)") << 400 << QByteArray() << 0 << none;
        QTest::addRow("GET on the route")
            << QByteArray("GET /hook HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n") << 404 << QByteArray() << 0 << none;
        // The replace touches only the request line, the one place /hook appears in this request.
        QTest::addRow("other path") << QByteArray(post({}, event)).replace("/hook", "/other") << 404 << QByteArray()
                                    << 0 << none;
        QTest::addRow("foreign host") << QByteArray(post({}, event)).replace("127.0.0.1:{port}", "evil.example:{port}")
                                      << 403 << QByteArray() << 0 << none;
        QTest::addRow("origin header") << post("Origin: https://evil.example\r\n", event) << 403 << QByteArray() << 0
                                       << none;
        QTest::addRow("form content type")
            << QByteArray(post({}, event)).replace("application/json", "application/x-www-form-urlencoded") << 415
            << QByteArray() << 0 << none;
    }

    void answersRequests()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, events);
        QFETCH(std::optional<QString>, agentId);

        const auto answer = roundTrip(m_port, replacePort(request, m_port));
        QVERIFY(answer);
        QCOMPARE(answer->status, status);
        QCOMPARE(QByteArray::fromStdString(answer->body), body);
        // Content-Length must match the body for refusals too, where it is 0.
        QCOMPARE(answer->header("content-length"), std::to_string(body.size()));
        if (status == 200)
            QCOMPARE(answer->header("content-type"), std::string("application/json"));
        // onEvent runs before the answer leaves, on the server's thread.
        QCOMPARE(receivedCount(), std::size_t(events));
        if (events) {
            // The first event is this row's, since verifyStillServing has not run yet in this
            // test.
            QCOMPARE(m_received.front().agentId, agentId);
            QVERIFY(m_received.front().thread != std::this_thread::get_id());
        }
        verifyStillServing();
    }

    void passesBodyThrough()
    {
        const std::string body = "{\"hook_event_name\":\"PostToolUse\",\"tool_input\":{\"command\":\"ls\"},\"tool_"
                                 "response\":{\"stdout\":\"a\\nb\"}}";
        QVERIFY(roundTrip(m_port, postRequest(m_port, "/hook", body)));
        QCOMPARE(receivedCount(), std::size_t(1));
        // The whole body, nested objects and the escaped newline included, must reach the callback
        // as raw JSON equal to its decoding.
        QCOMPARE(m_received.front().event.raw, *JSONValue::decode(body));
    }

    void enforcesBodyLimit_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<int>("status");

        // The limit applies both to a Content-Length body and to the chunk data of a chunked body:
        // exactly the limit is served, and one byte more is refused.
        QTest::addRow("exactly 10 MiB") << qint64(HookServer::bodyLimit) << false << 200;
        QTest::addRow("one byte over") << qint64(HookServer::bodyLimit) + 1 << false << 400;
        QTest::addRow("chunked, exactly 10 MiB") << qint64(HookServer::bodyLimit) << true << 200;
        QTest::addRow("chunked, one byte over") << qint64(HookServer::bodyLimit) + 1 << true << 400;
    }

    void enforcesBodyLimit()
    {
        QFETCH(qint64, size);
        QFETCH(bool, chunked);
        QFETCH(int, status);

        const std::string body = jsonStringOfSize(std::size_t(size));
        std::string request;
        if (chunked) {
            char length[32];
            // Chunk sizes are hexadecimal, so the whole body goes as one chunk whose length %zx
            // prints; 255 bytes would give ff.
            std::snprintf(length, sizeof length, "%zx", body.size());
            request = "POST /hook HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_port)
                + "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n" + length + "\r\n" + body
                + "\r\n0\r\n\r\n";
        } else {
            request = postRequest(m_port, "/hook", body);
        }
        RawConnection connection(m_port);
        // The answer to a refused body may come while it is still being sent.
        connection.send(request);
        const auto answer = connection.readResponse();
        QVERIFY(answer);
        QCOMPARE(answer->status, status);
        QCOMPARE(receivedCount(), std::size_t(status == 200 ? 1 : 0));
        // After a refused body the server sends an empty answer and closes the connection, which
        // waitClosed must see within five seconds.
        if (status != 200) {
            QCOMPARE(answer->header("content-length"), std::string("0"));
            QVERIFY(connection.waitClosed(5000));
        }
        verifyStillServing();
    }

    void rejectsMalformedRequests_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");

        // Each malformed head or framing gets 400, and the server closes the connection without
        // calling the callback. A 20000-byte header line gets 431 instead.
        QTest::addRow("garbage request line") << QByteArray("GARBAGE\r\n\r\n") << 400;
        QTest::addRow("unknown HTTP version")
            << QByteArray("POST /hook HTTP/9.1\r\nHost: 127.0.0.1:{port}\r\n\r\n") << 400;
        QTest::addRow("header line without colon")
            << QByteArray("POST /hook HTTP/1.1\r\nHost 127.0.0.1:{port}\r\n\r\n") << 400;
        QTest::addRow("content length not a number") << QByteArray(
            "POST /hook HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nContent-Type: application/json\r\n"
            "Content-Length: ten\r\n\r\n") << 400;
        QTest::addRow("two different content lengths")
            << QByteArray("POST /hook HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nContent-Type: application/json\r\n"
                          "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}")
            << 400;
        QTest::addRow("bad chunk size") << QByteArray(
            "POST /hook HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nContent-Type: application/json\r\n"
            "Transfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n")
                                        << 400;
        QTest::addRow("oversized headers") << QByteArray("POST /hook HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nX-Padding: "
            + QByteArray(20000, 'p') + "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}")
                                           << 431;
    }

    void rejectsMalformedRequests()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);

        RawConnection connection(m_port);
        QVERIFY(connection.send(replacePort(request, m_port)));
        const auto answer = connection.readResponse();
        QVERIFY(answer);
        QCOMPARE(answer->status, status);
        QVERIFY(connection.waitClosed(5000));
        QCOMPARE(receivedCount(), std::size_t(0));
        verifyStillServing();
    }

    void survivesCutBodies()
    {
        // Content-Length promises 1000 bytes, but only the start of a JSON object follows, so the
        // body never completes.
        const std::string head = "POST /hook HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_port)
            + "\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n{\"hook_event_name\":";
        {
            // The client hangs up in the middle of the body.
            RawConnection gone(m_port);
            QVERIFY(gone.send(head));
        }
        // The client stops sending but waits for an answer.
        RawConnection halfClosed(m_port);
        QVERIFY(halfClosed.send(head));
        // With the write side shut, the server sees the end of input before the promised length
        // and must answer 400 rather than wait for more.
        halfClosed.shutdownWrite();
        const auto answer = halfClosed.readResponse();
        QVERIFY(answer);
        QCOMPARE(answer->status, 400);
        QVERIFY(halfClosed.waitClosed(5000));
        QCOMPARE(receivedCount(), std::size_t(0));
        verifyStillServing();
    }

    void keepsConnectionsAlive()
    {
        RawConnection connection(m_port);
        // Three requests on one connection each get 200, so the server keeps the connection open
        // after each answer.
        for (int i = 0; i < 3; ++i) {
            QVERIFY(connection.send(postRequest(m_port, "/hook", R"({"n":1})")));
            const auto answer = connection.readResponse();
            QVERIFY(answer);
            QCOMPARE(answer->status, 200);
        }
        // Pipelined: both requests in one write, answered in order; a refusal in between
        // that read its whole request keeps the connection.
        QVERIFY(connection.send(postRequest(m_port, "/hook", R"({"n":2})") + "GET /hook HTTP/1.1\r\nHost: 127.0.0.1:"
            + std::to_string(m_port) + "\r\n\r\n" + postRequest(m_port, "/hook", R"({"n":3})")));
        // The middle GET gets 404, yet the third request is still read and served. With the three
        // earlier requests the callback has seen 3 + 2 = 5 events, the last with n equal to 3.
        for (int status : { 200, 404, 200 }) {
            const auto answer = connection.readResponse();
            QVERIFY(answer);
            QCOMPARE(answer->status, status);
        }
        QCOMPARE(receivedCount(), std::size_t(5));
        QCOMPARE(m_received.back().event.raw.numberAt(u"n"), 3.0);
    }

    void honoursExpectContinue()
    {
        const std::string body = R"({"hook_event_name":"Stop"})";
        RawConnection connection(m_port);
        QVERIFY(connection.send("POST /hook HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_port)
            + "\r\nContent-Type: application/json\r\nExpect: 100-continue\r\nContent-Length: "
            + std::to_string(body.size()) + "\r\n\r\n"));
        // The 100 interim answer arrives after the head alone; only then is the body sent, and it
        // is answered with 200.
        const auto interim = connection.readResponse();
        QVERIFY(interim);
        QCOMPARE(interim->status, 100);
        QVERIFY(connection.send(body));
        const auto answer = connection.readResponse();
        QVERIFY(answer);
        QCOMPARE(answer->status, 200);
    }

    void startIsIdempotent()
    {
        // A second start on a running server succeeds and keeps the same port.
        QVERIFY(m_server->start());
        QCOMPARE(m_server->port(), m_port);
        QVERIFY(m_server->isStarted());
        verifyStillServing();
    }

    void reportsBusyPort()
    {
        // Another program listening on the port.
        const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Binding to port 0 on loopback and reading the address back with getsockname yields a
        // port that this socket now holds.
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        QCOMPARE(::listen(holder, 1), 0);
        socklen_t length = sizeof address;
        ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
        const int busy = ntohs(address.sin_port);
        const auto closeHolder = qScopeGuard([holder] { ::close(holder); });
        // An empty callback is enough, since this server never gets to accept a request.
        HookServer second(busy, {});
        const auto started = second.start();
        QVERIFY(!started);
        QCOMPARE(started.error().port(), busy);
        QCOMPARE(started.error().errorNumber(), EADDRINUSE);
        QCOMPARE(started.error().description(),
            QStringLiteral("Cannot bind 127.0.0.1:%1 (Address already in use)").arg(busy));
        QVERIFY(!second.isStarted());
        // stop is also called on a server that never started, and it must return normally.
        second.stop();
        // The same port is refused while this server holds it.
        QVERIFY(!HookServer(m_port, {}).start());
    }

    void leavesNoDescriptorsBehind()
    {
        verifyStillServing();
        const int baseline = testsupport::openFileDescriptorCount();
        const std::string request = postRequest(m_port, "/hook", R"({"hook_event_name":"Stop"})");
        // Runs 10000 connections: half send one request, and half close right after connecting.
        // With the earlier event from verifyStillServing, the even iterations give 1 + 5000 = 5001
        // events.
        for (int i = 0; i < 10000; ++i) {
            RawConnection connection(m_port);
            QVERIFY(connection.isConnected());
            if (i % 2 == 0) {
                QVERIFY(connection.send(request));
                const auto answer = connection.readResponse();
                QVERIFY(answer);
                QCOMPARE(answer->status, 200);
            }
        }
        // Fewer is fine: a connection of an earlier test may still have been draining.
        QTRY_VERIFY_WITH_TIMEOUT(testsupport::openFileDescriptorCount() <= baseline, 10000);
        QCOMPARE(receivedCount(), std::size_t(5001));
    }

    void stopsPromptlyWithConnectionsOpen()
    {
        std::vector<std::unique_ptr<RawConnection>> clients;
        // Sixteen keep-alive connections that already got their answer and now sit idle.
        for (int i = 0; i < 16; ++i) {
            auto idle = std::make_unique<RawConnection>(m_port);
            QVERIFY(idle->send(postRequest(m_port, "/hook", "{}")));
            QVERIFY(idle->readResponse());
            clients.push_back(std::move(idle));
        }
        for (int i = 0; i < 8; ++i) {
            auto inFlight = std::make_unique<RawConnection>(m_port);
            // Odd i sends only the first 20 bytes, even i all but the last 5, so each of these
            // connections waits mid-request.
            const std::string request = postRequest(m_port, "/hook", R"({"hook_event_name":"Stop"})");
            // Half of them in the head, half in the body.
            QVERIFY(inFlight->send(request.substr(0, i % 2 ? 20 : request.size() - 5)));
            clients.push_back(std::move(inFlight));
        }
        // Four more connect and never send, so stop must also end connections that have no request
        // at all.
        for (int i = 0; i < 4; ++i)
            clients.push_back(std::make_unique<RawConnection>(m_port)); // connected, silent

        QElapsedTimer clock;
        clock.start();
        // stop must close all 28 connections, whatever state each is in, together with the
        // listening socket, within the time checked below.
        m_server->stop();
        // Well below the three-second grace that would only guard against a stuck handler.
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!m_server->isStarted());
        for (auto& client : clients)
            QVERIFY(client->waitClosed(2000));
        // A fresh connection is refused once the listening socket is gone.
        QVERIFY(!RawConnection(m_port).isConnected());

        // It can be started again afterwards.
        QVERIFY(m_server->start());
        // The restarted server may get a different port, so m_port follows it for
        // verifyStillServing.
        m_port = m_server->port();
        verifyStillServing();
    }
};

CORVANE_TEST(TestHookServer)
#include "TestHookServer.moc"
