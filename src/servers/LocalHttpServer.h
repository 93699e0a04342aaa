#pragma once

#include "servers/HookServerError.h"

#include <QLoggingCategory>
#include <QString>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// One POST request that passed the screening (HttpScreening.h), with its body in full.
struct HttpRequest {
    std::optional<QString> agentId; // the first X-Agent-Id header
    std::string body;
};

struct HttpResponse {
    unsigned status = 200;
    std::string contentType; // none when empty
    std::string body;
};

// Completes one request. Callable from any thread, once (later calls are ignored); after the
// server stopped, a call does nothing. When the last copy is dropped uncalled, the request is
// answered 500 so that the connection is never left hanging.
class HttpResponder {
public:
    void operator()(HttpResponse response) const;

    struct State;
    explicit HttpResponder(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
    }

private:
    std::shared_ptr<State> m_state;
};

// The HTTP/1.1 core shared by the hook and the MCP server: one route on 127.0.0.1, served
// with Boost.Beast on one Asio I/O thread that this object starts and joins.
//
// Owned by its server object and driven (start, stop, destruction) from one thread, in
// practice the GUI thread. The handler runs on the I/O thread and must not block it; it
// answers through the responder, at once or later from any thread.
//
// Connection policy, per connection:
// - idle keep-alive: closed after `idleTimeout` without the first byte of a next request.
//   Claude Code keeps its connections open and reuses them after a turn's idle minute, so
//   this is well above a minute, to keep a server-side close from racing a reused request;
// - a request in progress (head and body, from its first byte) must arrive within
//   `requestTimeout`, and the response must be taken within the same time: a client that
//   trickles bytes is dropped and holds up no one, since every connection is asynchronous;
// - heads above 16 KiB get 431, bodies above `bodyLimit` get `bodyTooLargeStatus`, both
//   with the connection closed; an answer that leaves request bytes unread closes the
//   connection after draining the rest for at most two seconds, so that the client
//   reads the answer instead of a reset.
class LocalHttpServer {
public:
    struct Options {
        int port = 0; // 0 picks a free port (tests)
        std::string path;
        std::uint64_t bodyLimit = 0;
        unsigned bodyTooLargeStatus = 413;
        bool methodNotAllowedOnPath = false;
        const QLoggingCategory& (*logCategory)() = nullptr;
        QString unexpectedStopMessage; // followed by the error's text
        std::chrono::milliseconds idleTimeout = std::chrono::seconds(120);
        std::chrono::milliseconds requestTimeout = std::chrono::seconds(10);
    };
    using Handler = std::function<void(HttpRequest request, HttpResponder respond)>;

    LocalHttpServer(Options options, Handler handler);
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    // Checks the port, binds and listens synchronously, then serves on a new thread. Does
    // nothing when already started.
    std::expected<void, HookServerError> start();
    // Closes the listener and every connection, including those that wait for a handler's
    // answer, and joins the thread. Safe to call when not started.
    void stop();
    bool isStarted() const { return m_run != nullptr; }
    // The port listened on while started (the chosen one when 0 was asked), else the
    // configured one.
    int port() const;

    class Run;

private:
    Options m_options;
    Handler m_handler;
    std::unique_ptr<Run> m_run;
};
