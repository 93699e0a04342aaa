// Hook to model: from a hook request written to the application's hook server to the live
// session model's change signal on the GUI thread, over 1,000 events (target: p99 under 5 ms).
// The application state runs as in Corvane (servers on their threads, the hop to the GUI
// thread); a client thread posts PreToolUse and PostToolUse events of a realistic 2 KiB
// payload on one keep-alive connection, as Claude Code does.
//
//   bench_hook_to_model [events]

#include "core/AppState.h"
#include "servers/HookServer.h"
#include "servers/JSONValue.h"
#include "sessions/SessionViewModel.h"
#include "settings/SettingsStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

// Opens a blocking TCP connection to the loopback address on the given port and returns its
// descriptor, or -1 when the connect fails, in which case the socket is closed first.
int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    // TCP_NODELAY turns off Nagle's algorithm, so each small request leaves at once instead of
    // waiting to be coalesced with later writes, which would add a delay to every measured
    // latency.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Reads one response (headers and a Content-Length body); false on a closed connection.
bool readResponse(int fd, QByteArray& buffer)
{
    char chunk[4096];
    for (;;) {
        // A response is complete once its blank line has arrived and the body announced by
        // Content-Length follows it; until then another chunk is read and the check runs again.
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end >= 0) {
            // Headers are lowercased because HTTP header names are case-insensitive. The offset 15
            // is the length of "content-length:". A response without that header counts as having
            // an empty body.
            const QByteArray headers = buffer.left(end).toLower();
            qsizetype length = 0;
            if (const qsizetype at = headers.indexOf("content-length:"); at >= 0)
                length = headers.mid(at + 15, headers.indexOf('\r', at) - at - 15).trimmed().toLongLong();
            // Example: headers ending at offset 120 with Content-Length 2 need 126 bytes in the
            // buffer. Only the complete response is removed, so any bytes that follow it stay for
            // the next call.
            if (buffer.size() >= end + 4 + length) {
                buffer.remove(0, end + 4 + length);
                return true;
            }
        }
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got <= 0)
            return false;
        buffer.append(chunk, qsizetype(got));
    }
}

// Builds one keep-alive POST to /hook whose X-Agent-Id header carries the agent id of the session
// added below.
QByteArray request(const QByteArray& body, const QString& agentId, int port)
{
    return "POST /hook HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
        + "\r\nContent-Type: application/json\r\nConnection: keep-alive\r\nX-Agent-Id: " + agentId.toUtf8()
        + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // At least two events, so that at least one pre and post pair is sent; 1,000 when no count is
    // given.
    const int events = argc > 1 ? std::max(2, std::atoi(argv[1])) : 1000;

    QFile payloadFile(QStringLiteral(CORVANE_SOURCE_DIR "/bench/servers/pretooluse-2k.json"));
    if (!payloadFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(payloadFile.fileName()));
        return 1;
    }
    // The payload file is decoded once, and every request starts from a copy of its object.
    auto payload = JSONValue::decode(payloadFile.readAll());
    if (!payload || !payload->isObject()) {
        std::fprintf(stderr, "the payload is not a JSON object\n");
        return 1;
    }

    // Settings, the HOME of the environment and the application base all point into a temporary
    // directory, which is removed when root goes out of scope.
    QTemporaryDir root;
    QSettings defaults(root.filePath(QStringLiteral("defaults.conf")), QSettings::NativeFormat);
    SettingsStore settings(defaults);
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
    AppState app(root.filePath(QStringLiteral("base")), &settings, environment, {});
    // Port 0 lets the system pick free ports; the hook server's actual port is read back only
    // after start() has succeeded.
    app.setServerPorts(0, 0);
    app.setSpawnTerminals(false);
    app.start();
    if (!app.hookServer()) {
        std::fprintf(stderr, "%s\n", qPrintable(app.startupError().value_or(QStringLiteral("no hook server"))));
        return 1;
    }
    SessionViewModel::Setup setup;
    setup.handle = QStringLiteral("amber-fox");
    setup.configDirectory = root.path();
    setup.workingDirectory = root.path();
    setup.startupCommand = QStringLiteral("claude");
    auto* session = new SessionViewModel(std::move(setup));
    app.addLiveSession(session);
    const int port = app.hookServer()->port();

    // Pre and post events of one call each, alternating: each changes the tool call list once.
    std::vector<QByteArray> requests;
    requests.reserve(std::size_t(events));
    // Requests i and i+1 for an even i share the id toolu_bench_<i/2>. For example, 4 and 5 both
    // use toolu_bench_2: the even one keeps the payload's event name, and the odd one becomes a
    // PostToolUse with a small response.
    for (int i = 0; i < events; ++i) {
        JSONValue::Object object = *payload->asObject();
        const QString toolUseId = QStringLiteral("toolu_bench_%1").arg(i / 2);
        object[QStringLiteral("tool_use_id")] = toolUseId;
        if (i % 2 == 1) {
            object[QStringLiteral("hook_event_name")] = QStringLiteral("PostToolUse");
            object[QStringLiteral("tool_response")]
                = JSONValue::Object { { QStringLiteral("stdout"), QStringLiteral("ok") } };
        }
        // Every request is encoded before the timing starts, so the client thread only writes
        // prepared bytes.
        requests.push_back(request(JSONValue(std::move(object)).encode(), session->agentId(), port));
    }

    // The client thread fills sent by index, while changed grows on the GUI thread. They are
    // paired by index after join(), so the figures assume exactly one change signal per event, in
    // sending order.
    std::vector<SteadyClock::time_point> sent(std::size_t(events), SteadyClock::time_point {});
    std::vector<SteadyClock::time_point> changed;
    changed.reserve(std::size_t(events));
    // Each timestamp is taken when the signal reaches this handler, and the last expected signal
    // ends the event loop.
    QObject::connect(session, &SessionViewModel::toolCallsChanged, [&] {
        changed.push_back(SteadyClock::now());
        if (int(changed.size()) == events)
            application.quit();
    });

    bool clientFailed = false;
    std::thread client([&] {
        const int fd = connectTo(port);
        if (fd < 0) {
            clientFailed = true;
            // The quit is queued because the event loop belongs to the main thread, not to this
            // client thread.
            QMetaObject::invokeMethod(&application, &QCoreApplication::quit, Qt::QueuedConnection);
            return;
        }
        QByteArray buffer;
        for (int i = 0; i < events; ++i) {
            // The send time is taken before the write, so the latency includes the socket
            // transfer, the server's parsing and the hop to the GUI thread.
            sent[std::size_t(i)] = SteadyClock::now();
            const QByteArray& bytes = requests[std::size_t(i)];
            // The next request goes out only after this response has been read, so at most one
            // event is in flight at a time.
            if (::write(fd, bytes.constData(), std::size_t(bytes.size())) != bytes.size()
                || !readResponse(fd, buffer)) {
                clientFailed = true;
                break;
            }
            // Claude Code's hooks come one at a time; a short pause keeps the events apart.
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        ::close(fd);
    });
    // The client thread is joined before shutdown and before sent is read, so its writes are
    // complete.
    application.exec();
    client.join();
    app.shutdown();
    // Fewer change signals than events counts as a failure, since the index pairing below would
    // then be wrong.
    if (clientFailed || int(changed.size()) != events) {
        std::fprintf(stderr, "only %zu of %d events reached the model\n", changed.size(), events);
        return 1;
    }

    std::vector<double> latencies;
    for (int i = 0; i < events; ++i)
        latencies.push_back(
            std::chrono::duration<double, std::milli>(changed[std::size_t(i)] - sent[std::size_t(i)]).count());
    // Percentiles are read by index from the sorted list: with 1,000 events, p50 is element 500
    // and p99 is element 990.
    std::sort(latencies.begin(), latencies.end());
    const double p50 = latencies[latencies.size() / 2];
    const double p99 = latencies[latencies.size() * 99 / 100];
    std::printf("hook to model over %d events (2 KiB PreToolUse/PostToolUse, one keep-alive connection)\n", events);
    std::printf("  p50 %.3f ms   p99 %.3f ms   max %.3f ms   target p99 < 5 ms  %s\n", p50, p99, latencies.back(),
        p99 < 5.0 ? "met" : "MISSED");
    return 0;
}
