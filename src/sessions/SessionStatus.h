#pragma once

#include <QString>

// Where a live session stands: starting until Claude Code reports in, running, or ended.
enum class SessionStatus { starting, running, ended };

inline QString rawValue(SessionStatus status)
{
    switch (status) {
    case SessionStatus::starting:
        return QStringLiteral("starting");
    case SessionStatus::running:
        return QStringLiteral("running");
    case SessionStatus::ended:
        break;
    }
    return QStringLiteral("ended");
}
