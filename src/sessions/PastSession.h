#pragma once

#include "servers/JSONValue.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

// The record kept of a Claude Code session after it ended, so that it can be listed and resumed.
// Identified by `conversationId`; the field names are the keys of sessions.json.
struct PastSession {
    QString conversationId; // Claude Code's session id, or "local-" + the agent id
    QString envKey;
    QString workingDirectory;
    std::optional<QString> transcriptPath;
    std::optional<QString> title;
    std::optional<QString> customName;
    std::optional<QString> model;
    QDateTime createdAt;
    QDateTime endedAt;
    std::int64_t totalTokens = 0;
    std::int64_t inputTokens = 0;
    std::int64_t outputTokens = 0;
    std::int64_t cacheCreationTokens = 0;
    std::int64_t cacheReadTokens = 0;
    std::int64_t turns = 0;

    friend bool operator==(const PastSession&, const PastSession&) = default;
};

// The object written to sessions.json: dates in UTC with whole seconds, absent strings omitted.
JSONValue toJSON(const PastSession& past);
// None unless every required key holds a value of its type (integers: integral numbers within
// 64 bits; dates: ISO 8601 with a time zone); an optional string may be missing or null.
std::optional<PastSession> pastSessionFromJSON(const JSONValue& value);
