#pragma once

#include "servers/AtomicFile.h"
#include "servers/JSONValue.h"
#include "sessions/PastSession.h"

#include <QList>
#include <QProcessEnvironment>
#include <QString>

#include <expected>
#include <optional>
#include <vector>

class AppState;
class SessionViewModel;

// Debug hooks for automated runs: CV_DEBUG_AUTOSPAWN makes start-up spawn one session in the
// "debug" environment, describe it in the debug info file and write a snapshot of the live
// state to the state file every second. Both files live in /tmp, which every user can write:
// they are replaced atomically (a link standing there is replaced, never followed) and are
// readable by their owner only.
struct DebugSpawnOptions {
    QString workingDirectory; // CV_DEBUG_CWD, else "/tmp"
    QString command; // CV_DEBUG_STARTUP_COMMAND, else "claude"
    std::optional<QString> configDirectory; // CV_DEBUG_CONFIG_DIR, else the environment's own

    // Presence counts, also with an empty value.
    static bool requested(const QProcessEnvironment& environment);
    static DebugSpawnOptions fromEnvironment(const QProcessEnvironment& environment);
};

namespace debughooks {

inline const QString environmentKey = QStringLiteral("debug");
inline const QString infoFilePath = QStringLiteral("/tmp/corvane_debug.json");
inline const QString stateFilePath = QStringLiteral("/tmp/corvane_state.json");

// The debug info file: {agentId, envDir, hookPort, mcpPort}.
JSONValue infoJSON(const QString& agentId, const QString& environmentDirectory, int hookPort, int mcpPort);

// One element of the state file's `sessions`: the fifteen keys, every one present.
JSONValue sessionJSON(const SessionViewModel& session);

struct StateSnapshot {
    std::optional<QString> selectedAgentId;
    bool signedIn = false;
    qint64 usageQueued = 0;
    const std::vector<PastSession>* pastSessions = nullptr;
    const QList<SessionViewModel*>* sessions = nullptr;
};
// The state file's object; missing lists count as empty.
JSONValue stateJSON(const StateSnapshot& snapshot);

// Pretty-printed (keys sorted), atomically, mode 0600.
std::expected<void, FileError> writeFile(const QString& path, const JSONValue& value);

// The application object's state as the state file shows it, written to `path`; failures are
// ignored, as a missed snapshot is replaced a second later.
void writeState(const AppState& state, const QString& path = stateFilePath);

} // namespace debughooks
