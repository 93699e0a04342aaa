/*
 * Puts the MCP route on a LocalHttpServer: each screened POST body goes with its agent id to
 * mcp::handleBody, whose answer becomes the HTTP response. The lifecycle methods delegate.
 */
#include "AgentMCPServer.h"

#include "servers/LocalHttpServer.h"
#include "servers/MCPProtocol.h"
#include "servers/ServerLogging.h"

AgentMCPServer::AgentMCPServer(int port, MCPAgentDirectory directory)
{
    LocalHttpServer::Options options;
    options.port = port;
    options.path = "/mcp";
    options.bodyLimit = bodyLimit;
    // The 400 of the hook route would read as a malformed request; this one is too large.
    options.bodyTooLargeStatus = 413;
    // A non-POST request on /mcp is answered 405 instead of 404.
    options.methodNotAllowedOnPath = true;
    options.logCategory = &lcAgentMCPServer;
    options.unexpectedStopMessage = QStringLiteral("MCP server stopped unexpectedly: ");
    // The handler takes over the directory; respond is copied into the completion, so the answer
    // may come later from another thread.
    auto handler = [directory = std::move(directory)](HttpRequest request, HttpResponder respond) {
        mcp::handleBody(request.body, std::move(request.agentId), directory, [respond](mcp::HttpAnswer answer) {
            // 202 is sent with no content type and no body; every other status carries the answer
            // body as JSON.
            if (answer.status == 202)
                respond(HttpResponse { 202, {}, {} });
            else
                respond(HttpResponse { answer.status, "application/json", answer.body.toStdString() });
        });
    };
    m_server = std::make_unique<LocalHttpServer>(std::move(options), std::move(handler));
}

AgentMCPServer::~AgentMCPServer() = default;

std::expected<void, HookServerError> AgentMCPServer::start()
{
    return m_server->start();
}

void AgentMCPServer::stop()
{
    m_server->stop();
}

bool AgentMCPServer::isStarted() const
{
    return m_server->isStarted();
}

int AgentMCPServer::port() const
{
    return m_server->port();
}
