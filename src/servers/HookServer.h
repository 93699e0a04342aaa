#pragma once

#include "servers/HookEvent.h"
#include "servers/HookServerError.h"

#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

class LocalHttpServer;

// Receives Claude Code's hook requests on `POST /hook` at 127.0.0.1:port and hands each
// decoded event, with the request's `X-Agent-Id`, to `onEvent`; every well-formed request is
// answered 200 "{}" at once, so Claude Code never waits on the application.
//
// Owned by the application object and started and stopped on its thread. `onEvent` is called
// on the server's own I/O thread, possibly while the owner's thread runs: it must only hand
// the event over (post it to the GUI thread) and return.
class HookServer {
public:
    using EventCallback = std::function<void(std::optional<QString> agentId, HookEvent event)>;

    static constexpr int defaultPort = 47711;
    static constexpr std::uint64_t bodyLimit = 10 * 1024 * 1024;

    HookServer(int port, EventCallback onEvent);
    ~HookServer(); // stops
    HookServer(const HookServer&) = delete;
    HookServer& operator=(const HookServer&) = delete;

    // Binds 127.0.0.1:port synchronously, so a busy port is reported here, then serves on a
    // thread of its own. Does nothing when already started.
    std::expected<void, HookServerError> start();
    // Closes the listener and every connection and joins the thread; returns promptly even
    // with requests in flight. Safe when not started.
    void stop();
    bool isStarted() const;
    // The port listened on while started (the chosen one when 0 was given), else `port`.
    int port() const;

private:
    std::unique_ptr<LocalHttpServer> m_server;
};
