#pragma once

#include "ChildProcess.h"

#include <QJsonObject>
#include <QString>

#include <expected>
#include <vector>

// The scripted Messages API (tests/fixtures/messages-api.mjs) in a Node child process, for
// pointing the real Claude Code at with ANTHROPIC_BASE_URL. Stopped when destroyed.
class MessagesApiFixture {
public:
    MessagesApiFixture() = default;
    ~MessagesApiFixture();
    MessagesApiFixture(const MessagesApiFixture&) = delete;
    MessagesApiFixture& operator=(const MessagesApiFixture&) = delete;

    // Starts the fixture with a script (empty: answer "OK" to everything) and logs every
    // request to `logPath`; returns once it listens, or a message saying why it could not.
    std::expected<void, QString> start(const QString& scriptPath, const QString& logPath);
    void stop();

    QString baseUrl() const;
    // The requests logged so far, oldest first: {"method", "path", "headers", "body"}.
    std::vector<QJsonObject> loggedRequests() const;

private:
    ChildProcess m_process;
    QString m_logPath;
    quint16 m_port = 0;
};
