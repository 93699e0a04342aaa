#pragma once

#include "servers/JSONValue.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

// One tool call of a session, from its PreToolUse event to its completion. Inputs and responses
// above `payloadLimit` bytes of compact JSON are not kept; their previews always are.
struct ToolCallRecord {
    enum class Status { running, succeeded, failed };

    static constexpr qsizetype payloadLimit = 262144;
    static constexpr int previewLimit = 200;

    QUuid id;
    std::optional<QString> toolUseId;
    QString name;
    QString inputPreview; // empty when there is no input
    std::optional<JSONValue> input;
    bool inputTruncated = false;
    QDateTime startedAt;
    Status status = Status::running;
    std::optional<QString> resultPreview;
    std::optional<JSONValue> response;
    bool responseTruncated = false;
    std::optional<QDateTime> endedAt;

    // Fills the input fields from `value` (none: no input).
    void setInput(const JSONValue* value);
    // Completes the call with `value` as its response (none: no response).
    void complete(Status result, const JSONValue* value, const QDateTime& now);

    friend bool operator==(const ToolCallRecord&, const ToolCallRecord&) = default;
};

// "running", "succeeded" or "failed", as the views and the debug state file name them.
QString rawValue(ToolCallRecord::Status status);
