#pragma once

#include "servers/HookEvent.h"
#include "sessions/SessionViewModel.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// Helpers shared by the session-tracking tests.
namespace sessiontest {

// A clock that tests move by hand.
struct ManualClock {
    QDateTime current = QDateTime(QDate(2026, 3, 1), QTime(12, 0, 0), Qt::UTC);
    SessionViewModel::Clock function()
    {
        return [this] { return current; };
    }
};

ClaudeEnvironment testEnvironment();
std::unique_ptr<SessionViewModel> makeModel(ManualClock& clock, bool isTerminal = false,
    const QString& workingDirectory = QStringLiteral("/home/user/project"));

HookEvent hookEvent(const QByteArray& json);
// The hook bodies captured from the real Claude Code, in arrival order.
std::vector<HookEvent> capturedHookSequence();
// One captured hook body of tests/fixtures/hooks/.
HookEvent capturedHook(const QString& fileName);

// The model's observable state as "key=value" lines, for comparing whole states.
QStringList describe(const SessionViewModel& model);

} // namespace sessiontest
