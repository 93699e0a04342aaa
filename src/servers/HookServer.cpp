/*
 * Puts the hook route on a LocalHttpServer whose handler decodes each body, hands the event to
 * onEvent and answers; the lifecycle methods delegate.
 */
#include "HookServer.h"

#include "servers/LocalHttpServer.h"
#include "servers/ServerLogging.h"

HookServer::HookServer(int port, EventCallback onEvent)
{
    LocalHttpServer::Options options;
    options.port = port;
    options.path = "/hook";
    options.bodyLimit = bodyLimit;
    // An oversized body gets the same 400 as an undecodable one.
    options.bodyTooLargeStatus = 400;
    options.logCategory = &lcHookServer;
    options.unexpectedStopMessage = QStringLiteral("Hook server stopped unexpectedly: ");
    auto handler = [onEvent = std::move(onEvent)](HttpRequest request, HttpResponder respond) {
        auto event = parseHookBody(request.body);
        // A body that is not one JSON document is answered 400 and never reaches onEvent.
        if (!event) {
            respond(HttpResponse { 400, {}, {} });
            return;
        }
        // An empty callback is allowed; the request is still answered 200.
        if (onEvent)
            onEvent(std::move(request.agentId), std::move(*event));
        respond(HttpResponse { 200, "application/json", "{}" });
    };
    m_server = std::make_unique<LocalHttpServer>(std::move(options), std::move(handler));
}

HookServer::~HookServer() = default;

std::expected<void, HookServerError> HookServer::start()
{
    return m_server->start();
}

void HookServer::stop()
{
    m_server->stop();
}

bool HookServer::isStarted() const
{
    return m_server->isStarted();
}

int HookServer::port() const
{
    return m_server->port();
}
