#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

class QProcessEnvironment;

// `corvane --forward-hook URL`: the command hook that Claude Code runs for "SessionStart"
// (which it will not post over HTTP itself). Relays the payload on standard input to the
// hook server with the session's agent id. A hook must never disturb the session: the mode
// prints nothing, always exits 0 and gives up 2 seconds after it started. Runs on a
// QCoreApplication without windows, servers or single-instance hand-off.
class HookForwarder {
public:
    static constexpr int budgetMs = 2000;

    static int run(const QString& url, const QProcessEnvironment& environment);

    // All of standard input up to end of file, or what arrived before the deadline.
    static QByteArray readStandardInput(QDeadlineTimer deadline);
    // POSTs the body as JSON; returns once answered, failed or out of time.
    static void post(const QString& url, const QByteArray& body, const QString& agentId, QDeadlineTimer deadline);
};
