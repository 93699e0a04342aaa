// The hook server alone, for the round-trip benchmark:
//
//   bench_hook_server [port] [--hop]
//
// Serves 127.0.0.1:<port> (0 or none: any free port) and prints "LISTENING <port>". Events are
// dropped on the server thread, or with --hop handed to the main thread's event loop as the
// application does (one queued call per event). Runs until killed.
#include "servers/HookServer.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    const bool hop = arguments.contains(QStringLiteral("--hop"));
    int port = 0;
    for (const QString& argument : arguments) {
        if (!argument.startsWith(QLatin1String("--")))
            port = argument.toInt();
    }
    HookServer server(port, [hop](std::optional<QString> agentId, HookEvent event) {
        if (!hop)
            return;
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
