/*
 * Reads the tool_response of a finished subagent's tool event into optional fields, accepting
 * either spelling of the agent id key.
 */
#include "SubagentTelemetry.h"

#include <cmath>

namespace {

std::optional<std::int64_t> integerAt(const JSONValue& value, QStringView key)
{
    const auto number = value.numberAt(key);
    if (!number || !std::isfinite(*number))
        return std::nullopt;
    // For example, 12.9 becomes 12 and -3.7 becomes -3, while 1e19 lies at or above 2^63 and reads
    // as absent.
    const double truncated = std::trunc(*number);
    // 2^63 is exactly representable; every double below it and at or above -2^63 fits.
    constexpr double limit = 9223372036854775808.0;
    if (truncated >= limit || truncated < -limit)
        return std::nullopt;
    return static_cast<std::int64_t>(truncated);
}

} // namespace

std::optional<SubagentTelemetry> SubagentTelemetry::from(const JSONValue* value)
{
    if (!value || !value->isObject())
        return std::nullopt;
    SubagentTelemetry telemetry;
    telemetry.agentId = value->stringAt(u"agentId");
    if (!telemetry.agentId)
        telemetry.agentId = value->stringAt(u"agent_id");
    telemetry.totalTokens = integerAt(*value, u"totalTokens");
    telemetry.totalToolUseCount = integerAt(*value, u"totalToolUseCount");
    telemetry.totalDurationMs = integerAt(*value, u"totalDurationMs");
    // A response that carries only a tool count or a duration is not taken as subagent telemetry.
    if (!telemetry.agentId && !telemetry.totalTokens)
        return std::nullopt;
    return telemetry;
}
