#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

// A subagent that Claude Code started for the session, with the totals it reported.
struct SubagentRecord {
    enum class Status { running, finished };

    QString id; // Claude Code's agent id, or a new UUID text when it gave none
    std::optional<QString> agentType;
    std::optional<QString> descriptionText;
    Status status = Status::running;
    std::optional<std::int64_t> totalTokens;
    std::optional<std::int64_t> totalToolUseCount;
    std::optional<std::int64_t> totalDurationMs;
    QDateTime startedAt;
    std::optional<QDateTime> endedAt;

    friend bool operator==(const SubagentRecord&, const SubagentRecord&) = default;
};
