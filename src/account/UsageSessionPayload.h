#pragma once

#include "servers/JSONValue.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

class SessionViewModel;

// The anonymous usage record of one ended session: numbers, dates, the model name and Claude
// Code's conversation id, nothing else.
struct UsageSessionPayload {
    QString conversationId;
    std::optional<QString> model;
    QDateTime startedAt;
    QDateTime endedAt;
    std::int64_t durationSeconds = 0;
    std::int64_t tokensIn = 0;
    std::int64_t tokensOut = 0;
    std::int64_t cacheWrite = 0;
    std::int64_t cacheRead = 0;
    std::int64_t contextHighWater = 0;
    std::int64_t turns = 0;
    std::int64_t toolCalls = 0;
    std::int64_t failedToolCalls = 0;
    std::int64_t subagents = 0;
    std::int64_t subagentTokens = 0;
    std::int64_t envCount = 0;

    JSONValue toJSON() const;
    static std::optional<UsageSessionPayload> fromJSON(const JSONValue& value);

    friend bool operator==(const UsageSessionPayload&, const UsageSessionPayload&) = default;
};

// None when Claude Code never reported a session id.
std::optional<UsageSessionPayload> usagePayload(
    const SessionViewModel& session, int envCount, const QDateTime& endedAt);

// ISO 8601 in UTC with whole seconds, the one date form of Corvane's account files.
QString isoDate(const QDateTime& date);
std::optional<QDateTime> parseIsoDate(const QString& text);
