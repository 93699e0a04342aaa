#pragma once

#include <optional>
#include <string_view>

// The request head as far as the local servers look at it before any handler runs.
struct RequestHead {
    std::string_view method;
    std::string_view target;
    std::optional<std::string_view> host; // the first Host header
    int hostCount = 0;
    bool hasOrigin = false;
    std::optional<std::string_view> contentType;
};

struct RouteRules {
    std::string_view path; // "/hook", "/mcp"
    int port = 0; // the port actually listened on
    // The MCP transport requires 405 for a GET on the endpoint when no event stream is
    // offered; the hook route answers other methods with 404 like any unknown route.
    bool methodNotAllowedOnPath = false;
};

// Loopback servers are reachable from any web page the user opens: a page can post to them
// (cross-site, without preflight for form-like content types) or reach them under its own
// host name after DNS rebinding. Claude Code sends `Host: 127.0.0.1:<port>`, a JSON content
// type and no `Origin`, so requests that differ are refused before any handler runs.
//
// Returns 0 when the request goes to the handler, otherwise the status to refuse it with:
// 403 (foreign Host, several Hosts, or any Origin), 404 (other path), 405 or 404 (other
// method), 415 (POST without a JSON content type).
unsigned screenRequest(const RequestHead& head, const RouteRules& rules);

bool isAllowedHost(std::string_view host, int port);
// "application/json", any case, parameters such as "; charset=utf-8" allowed.
bool isJsonContentType(std::string_view contentType);
