#pragma once

#include "servers/JSONValue.h"

#include <QString>

#include <cstdint>
#include <optional>

// What a finished subagent reports in the `tool_response` of its tool event.
struct SubagentTelemetry {
    std::optional<QString> agentId;
    std::optional<std::int64_t> totalTokens;
    std::optional<std::int64_t> totalToolUseCount;
    std::optional<std::int64_t> totalDurationMs;

    // None when `value` is absent or no object, or when it has neither an agent id nor a
    // token count. Numbers are truncated toward zero; one outside 64 bits counts as absent.
    static std::optional<SubagentTelemetry> from(const JSONValue* value);

    friend bool operator==(const SubagentTelemetry&, const SubagentTelemetry&) = default;
};
