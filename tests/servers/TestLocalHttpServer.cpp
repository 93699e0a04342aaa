/*
 * Exercises LocalHttpServer's connection handling over real sockets, with 400 ms idle and request
 * deadlines so that closes happen within the tests' waits. Each test builds a server from
 * options() and a handler, starts it, then drives it through RawConnection or roundTrip and
 * watches for answers or closed connections. Handlers receive the request and a responder. The
 * tests cover a responder called from another thread, one called twice, one never called, and a
 * handler that throws.
 */
#include "RawHttpClient.h"
#include "TestRegistry.h"

#include "servers/LocalHttpServer.h"
#include "servers/ServerLogging.h"

#include <QTest>

#include <atomic>
#include <stdexcept>
#include <thread>

using testsupport::postRequest;
using testsupport::RawConnection;
using testsupport::roundTrip;

// The connection policy of the HTTP core shared by both servers, with short deadlines so
// that the drops can be watched: idle keep-alive, trickling clients, dropped responders and
// an unexpected end of serving.
class TestLocalHttpServer : public QObject {
    Q_OBJECT

    static LocalHttpServer::Options options()
    {
        // Both deadlines are 400 ms, far below the 5000 ms and 10000 ms waits the tests allow, so
        // a close the server never makes shows up as a failed wait.
        LocalHttpServer::Options options;
        options.path = "/hook";
        options.bodyLimit = 1024;
        options.bodyTooLargeStatus = 400;
        options.logCategory = &lcHookServer;
        options.unexpectedStopMessage = QStringLiteral("Hook server stopped unexpectedly: ");
        options.idleTimeout = std::chrono::milliseconds(400);
        options.requestTimeout = std::chrono::milliseconds(400);
        return options;
    }

    // Answers every request with 200 and an empty JSON object, so the tests look only at
    // connection behaviour.
    static void answerOk(HttpRequest, HttpResponder respond)
    {
        respond(HttpResponse { 200, "application/json", "{}" });
    }

private slots:
    void closesIdleKeepAlive()
    {
        LocalHttpServer server(options(), &answerOk);
        QVERIFY(server.start());
        RawConnection connection(server.port());
        QVERIFY(connection.send(postRequest(server.port(), "/hook", "{}")));
        // The connection is left open after this answer; the test expects the 400 ms idle deadline
        // to close it before the 5000 ms wait runs out.
        QVERIFY(connection.readResponse());
        QVERIFY(connection.waitClosed(5000));
    }

    void dropsTricklingClientWhileServingOthers()
    {
        LocalHttpServer server(options(), &answerOk);
        QVERIFY(server.start());
        const int port = server.port();
        // cut records whether the server closed the trickler's connection before all bytes went
        // out; finished tells the main thread the trickler has stopped, whichever way it ended.
        std::atomic<bool> cut = false;
        std::atomic<bool> finished = false;
        std::thread trickler([port, &cut, &finished] {
            RawConnection connection(port);
            const std::string request = postRequest(port, "/hook", R"({"hook_event_name":"Stop"})");
            for (char byte : request) {
                // A failed send and an already closed connection both count as the server cutting
                // the client off.
                if (!connection.send(std::string_view(&byte, 1)) || connection.waitClosed(0)) {
                    cut = true;
                    break;
                }
                // A trickling client is defined by its pace: one byte every 50 ms.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            finished = true;
        });
        // Others are served while the trickler holds its connection open.
        for (int i = 0; i < 5; ++i) {
            const auto answer = roundTrip(port, postRequest(port, "/hook", "{}"));
            QVERIFY(answer);
            QCOMPARE(answer->status, 200);
        }
        // QTRY_VERIFY_WITH_TIMEOUT keeps the event loop turning for up to 10000 ms until the
        // trickler stops. At 50 ms a byte, eight bytes already use up the 400 ms request deadline.
        QTRY_VERIFY_WITH_TIMEOUT(finished.load(), 10000);
        trickler.join();
        // The trickler must have been cut off rather than having sent its whole request.
        QVERIFY(cut);
    }

    void answersDroppedResponderWith500()
    {
        // The handler drops its responder without calling it, and the client is expected to get
        // 500 rather than wait.
        LocalHttpServer server(options(), [](HttpRequest, HttpResponder) {});
        QVERIFY(server.start());
        const auto answer = roundTrip(server.port(), postRequest(server.port(), "/hook", "{}"));
        QVERIFY(answer);
        QCOMPARE(answer->status, 500);
    }

    void answersFromAnotherThread()
    {
        LocalHttpServer server(options(), [](HttpRequest request, HttpResponder respond) {
            // The request is moved into the detached thread and the responder copied, so the
            // answer arrives after the handler has returned.
            std::thread([request = std::move(request), respond] {
                respond(HttpResponse { 200, "application/json", request.body });
                respond(HttpResponse { 500, {}, {} }); // ignored
            }).detach();
        });
        QVERIFY(server.start());
        RawConnection connection(server.port());
        // Two requests on one kept-alive connection show that the second, ignored call did not
        // slip a 500 in front of the next answer.
        for (int i = 0; i < 2; ++i) {
            QVERIFY(connection.send(postRequest(server.port(), "/hook", R"({"echo":true})")));
            const auto answer = connection.readResponse();
            QVERIFY(answer);
            QCOMPARE(answer->status, 200);
            QCOMPARE(answer->body, std::string(R"({"echo":true})"));
        }
    }

    void logsUnexpectedEndAndStaysDown()
    {
        // The throwing handler ends serving; the logged critical message is the configured prefix
        // followed by the exception's text.
        LocalHttpServer server(options(), [](HttpRequest, HttpResponder) { throw std::runtime_error("boom"); });
        QVERIFY(server.start());
        // ignoreMessage must be registered before the message is logged, or QTest treats the
        // message as unexpected.
        QTest::ignoreMessage(QtCriticalMsg, "Hook server stopped unexpectedly: boom");
        RawConnection connection(server.port());
        QVERIFY(connection.send(postRequest(server.port(), "/hook", "{}")));
        QVERIFY(connection.waitClosed(5000));
        // QTRY_VERIFY retries until a fresh connection to the port fails.
        QTRY_VERIFY(!RawConnection(server.port()).isConnected());
        // No restart: the server counts as started until stopped.
        QVERIFY(server.start());
        // start() reported success, but the port still refuses connections.
        QVERIFY(!RawConnection(server.port()).isConnected());
        server.stop();
    }
};

CORVANE_TEST(TestLocalHttpServer)
#include "TestLocalHttpServer.moc"
