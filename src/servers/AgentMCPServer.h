#pragma once

#include "servers/HookServerError.h"
#include "servers/MCPAgentDirectory.h"

#include <cstdint>
#include <expected>
#include <memory>

class LocalHttpServer;

// The MCP server through which sessions list and message each other: JSON-RPC 2.0 on
// `POST /mcp` at 127.0.0.1:port, one request and one JSON answer per POST. It answers the
// protocol itself and forwards the two tool calls to the directory.
//
// Owned by the application object and started and stopped on its thread. Requests are read
// and answered on the server's own I/O thread; the directory's closures are called there and
// complete later from any thread, so a tool call never blocks the server.
class AgentMCPServer {
public:
    static constexpr int defaultPort = 47712;
    static constexpr std::uint64_t bodyLimit = 4 * 1024 * 1024;

    AgentMCPServer(int port, MCPAgentDirectory directory);
    ~AgentMCPServer(); // stops
    AgentMCPServer(const AgentMCPServer&) = delete;
    AgentMCPServer& operator=(const AgentMCPServer&) = delete;

    // Binds 127.0.0.1:port synchronously, so a busy port is reported here, then serves on a
    // thread of its own. Does nothing when already started.
    std::expected<void, HookServerError> start();
    // Closes the listener and every connection, including those waiting for the directory,
    // and joins the thread. A directory completion that arrives later does nothing.
    void stop();
    bool isStarted() const;
    // The port listened on while started (the chosen one when 0 was given), else `port`.
    int port() const;

private:
    std::unique_ptr<LocalHttpServer> m_server;
};
