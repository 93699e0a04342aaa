#pragma once

#include "servers/JSONValue.h"

#include <QString>

#include <optional>
#include <string_view>

// One hook request of Claude Code: the decoded body, whatever its shape. The session model
// reads its keys; a body that is no object is carried along and ignored there.
struct HookEvent {
    JSONValue raw;

    // `agent_id`, else `agentId`, when a string.
    std::optional<QString> subagentId() const;
    // `agent_type`, else `agentType`, when a string.
    std::optional<QString> subagentType() const;

    friend bool operator==(const HookEvent&, const HookEvent&) = default;
};

// What a hook request body means: the event, or nothing when the body is not one JSON
// document (an empty body included).
std::optional<HookEvent> parseHookBody(std::string_view body);
