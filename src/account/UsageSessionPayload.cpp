/*
 * Converts ended sessions into usage records and turns those records to and from JSON. The
 * countFields table pairs each JSON key with an int64 member, so toJSON() and fromJSON() walk the
 * same twelve keys. Dates go out as second-precision UTC ISO text through isoDate() and come back
 * through parseIsoDate().
 */
#include "UsageSessionPayload.h"

#include "sessions/SessionViewModel.h"

#include <cmath>
#include <limits>

namespace {

struct CountField {
    const char* key;
    std::int64_t UsageSessionPayload::*member;
};

// Adding a counter here puts it into both encoding and decoding and makes it mandatory when
// decoding.
constexpr CountField countFields[] = {
    { "durationSeconds", &UsageSessionPayload::durationSeconds },
    { "tokensIn", &UsageSessionPayload::tokensIn },
    { "tokensOut", &UsageSessionPayload::tokensOut },
    { "cacheWrite", &UsageSessionPayload::cacheWrite },
    { "cacheRead", &UsageSessionPayload::cacheRead },
    { "contextHighWater", &UsageSessionPayload::contextHighWater },
    { "turns", &UsageSessionPayload::turns },
    { "toolCalls", &UsageSessionPayload::toolCalls },
    { "failedToolCalls", &UsageSessionPayload::failedToolCalls },
    { "subagents", &UsageSessionPayload::subagents },
    { "subagentTokens", &UsageSessionPayload::subagentTokens },
    { "envCount", &UsageSessionPayload::envCount },
};

std::optional<std::int64_t> integerOf(const JSONValue& object, const char* key)
{
    // Accepts only finite whole numbers within ±9.2e18. For example, 42 passes, while 3.5 or a
    // missing key gives nullopt.
    const auto number = object.numberAt(QString::fromLatin1(key));
    // 2^63 itself is not representable; everything below it is.
    if (!number || !std::isfinite(*number) || std::trunc(*number) != *number || *number < -9.2e18 || *number > 9.2e18)
        return std::nullopt;
    return std::int64_t(*number);
}

} // namespace

QString isoDate(const QDateTime& date)
{
    const QDateTime utc = date.toUTC();
    // Drops the milliseconds, so 10:15:30.750 UTC becomes 10:15:30, and the text ends in "Z".
    return utc.addMSecs(-utc.time().msec()).toString(Qt::ISODate);
}

std::optional<QDateTime> parseIsoDate(const QString& text)
{
    QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    // A valid date given with an offset is turned into UTC, so it compares alike with values from
    // isoDate().
    return date.toUTC();
}

JSONValue UsageSessionPayload::toJSON() const
{
    JSONValue::Object object;
    object[QStringLiteral("conversationId")] = conversationId;
    // model is written only when known, and fromJSON() reads it back as optional.
    if (model)
        object[QStringLiteral("model")] = *model;
    object[QStringLiteral("startedAt")] = isoDate(startedAt);
    object[QStringLiteral("endedAt")] = isoDate(endedAt);
    for (const CountField& field : countFields)
        object[QString::fromLatin1(field.key)] = qint64(this->*field.member);
    return JSONValue(std::move(object));
}

std::optional<UsageSessionPayload> UsageSessionPayload::fromJSON(const JSONValue& value)
{
    UsageSessionPayload payload;
    const auto conversation = value.stringAt(u"conversationId");
    const auto started = value.stringAt(u"startedAt");
    const auto ended = value.stringAt(u"endedAt");
    // conversationId and both dates are required strings, and the dates must also parse; otherwise
    // the record is refused.
    if (!conversation || !started || !ended)
        return std::nullopt;
    const auto startedAt = parseIsoDate(*started);
    const auto endedAt = parseIsoDate(*ended);
    if (!startedAt || !endedAt)
        return std::nullopt;
    payload.conversationId = *conversation;
    payload.model = value.stringAt(u"model");
    payload.startedAt = *startedAt;
    payload.endedAt = *endedAt;
    for (const CountField& field : countFields) {
        const auto count = integerOf(value, field.key);
        // A single missing or non-integer counter refuses the whole record.
        if (!count)
            return std::nullopt;
        payload.*field.member = *count;
    }
    return payload;
}

std::optional<UsageSessionPayload> usagePayload(const SessionViewModel& session, int envCount, const QDateTime& endedAt)
{
    const auto& sessionId = session.sessionId();
    // A session without an id yields no record.
    if (!sessionId)
        return std::nullopt;
    UsageSessionPayload payload;
    payload.conversationId = *sessionId;
    payload.model = session.modelName();
    payload.startedAt = session.createdAt();
    payload.endedAt = endedAt;
    const qint64 milliseconds = session.createdAt().msecsTo(endedAt);
    // Duration is in whole seconds, rounded down: 2,999 ms gives 2. Anything under one second,
    // including an end before the start, gives 0.
    payload.durationSeconds = milliseconds < 1000 ? 0 : milliseconds / 1000;
    const TokenStats& tokens = session.tokens();
    payload.tokensIn = tokens.totalInputTokens;
    payload.tokensOut = tokens.totalOutputTokens;
    payload.cacheWrite = tokens.totalCacheCreationTokens;
    payload.cacheRead = tokens.totalCacheReadTokens;
    payload.contextHighWater = tokens.contextHighWater;
    payload.turns = tokens.assistantMessageCount;
    payload.toolCalls = std::int64_t(session.toolCalls().size());
    // failedToolCalls counts only calls whose status is failed, while toolCalls counts all of
    // them.
    for (const ToolCallRecord& call : session.toolCalls()) {
        if (call.status == ToolCallRecord::Status::failed)
            ++payload.failedToolCalls;
    }
    payload.subagents = std::int64_t(session.subagents().size());
    for (const SubagentRecord& subagent : session.subagents())
        payload.subagentTokens += subagent.totalTokens.value_or(0);
    payload.envCount = envCount;
    return payload;
}
