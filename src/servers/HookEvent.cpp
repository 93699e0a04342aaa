/*
 * Parses hook bodies and reads the subagent fields in either key spelling.
 */
#include "HookEvent.h"

namespace {

std::optional<QString> firstString(const JSONValue& value, QStringView key, QStringView fallbackKey)
{
    // The snake_case key wins only when it holds a string; otherwise the camelCase key is tried,
    // even if the first key exists with another type.
    if (auto found = value.stringAt(key))
        return found;
    return value.stringAt(fallbackKey);
}

} // namespace

std::optional<QString> HookEvent::subagentId() const
{
    return firstString(raw, u"agent_id", u"agentId");
}

std::optional<QString> HookEvent::subagentType() const
{
    return firstString(raw, u"agent_type", u"agentType");
}

std::optional<HookEvent> parseHookBody(std::string_view body)
{
    auto decoded = JSONValue::decode(body);
    if (!decoded)
        return std::nullopt;
    return HookEvent { std::move(*decoded) };
}
