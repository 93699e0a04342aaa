#pragma once

#include "servers/JSONValue.h"
#include "servers/MCPAgentDirectory.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

// What the agent MCP server answers, as plain functions without I/O. JSON-RPC 2.0 over
// single POST requests: no streaming, no sessions.
namespace mcp {

inline constexpr const char* protocolVersion = "2025-06-18";

// The HTTP answer to one POST /mcp body: 200 with a JSON-RPC response, or 202 with an empty
// body for notifications and anything that is not a single request object.
struct HttpAnswer {
    unsigned status = 200;
    QByteArray body; // compact JSON, empty for 202

    friend bool operator==(const HttpAnswer&, const HttpAnswer&) = default;
};

// Decodes `body` and answers it through `done`, at once or (for tool calls) when the
// directory completes, on whatever thread that happens.
void handleBody(std::string_view body, std::optional<QString> callerAgentId, const MCPAgentDirectory& directory,
    std::function<void(HttpAnswer)> done);

// Answers one request object with a non-null `id`; `done` receives the JSON-RPC response.
void handleRequest(const JSONValue& request, std::optional<QString> callerAgentId, const MCPAgentDirectory& directory,
    std::function<void(JSONValue response)> done);

JSONValue toolDefinitions();
QString formatAgentList(const std::vector<AgentSummary>& agents);
JSONValue textResult(const QString& text);
JSONValue errorResult(const QString& text);
JSONValue sendResult(const AgentSendResult& result, const QString& requestedHandle);

} // namespace mcp
