// The hook server alone, for the round-trip benchmark: serves 127.0.0.1:<port> (0: any free
// port), prints "LISTENING <port>", and hands every event to the main thread's event loop as
// the application does. Runs until killed.
#include "servers/HookServer.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int port = argc > 1 ? std::atoi(argv[1]) : 0;
    HookServer server(port, [](std::optional<QString> agentId, HookEvent event) {
        QMetaObject::invokeMethod(
            qApp, [agentId = std::move(agentId), event = std::move(event)] { Q_UNUSED(event) }, Qt::QueuedConnection);
    });
    if (auto started = server.start(); !started) {
        std::fprintf(stderr, "%s\n", qPrintable(started.error().description()));
        return 1;
    }
    std::printf("LISTENING %d\n", server.port());
    std::fflush(stdout);
    return app.exec();
}
