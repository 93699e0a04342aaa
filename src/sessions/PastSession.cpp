/*
 * Converts a PastSession to and from the JSON object stored in sessions.json. Writing puts dates
 * in UTC with whole seconds and leaves out absent optional strings. Reading is strict, so one
 * malformed field rejects the whole record, and SessionRecordStore then treats the whole file as
 * unreadable.
 */
#include "PastSession.h"

#include <cmath>

namespace {

// Writes createdAt and endedAt; converting to UTC first makes the ISODate text end in Z.
QString isoDate(const QDateTime& date)
{
    // An invalid date would be written as "" and make the whole file unreadable.
    if (!date.isValid())
        return QStringLiteral("1970-01-01T00:00:00Z");
    QDateTime utc = date.toUTC();
    // Drops milliseconds, so 10:15:30.456Z is written as 10:15:30Z with no fractional part.
    utc.setTime(QTime(utc.time().hour(), utc.time().minute(), utc.time().second()));
    return utc.toString(Qt::ISODate);
}

std::optional<QDateTime> dateAt(const JSONValue& object, QStringView key)
{
    const auto text = object.stringAt(key);
    if (!text)
        return std::nullopt;
    // Qt::ISODate accepts a Z suffix or a numeric offset; a string with neither comes back as
    // LocalTime and is rejected below.
    const QDateTime date = QDateTime::fromString(*text, Qt::ISODate);
    // A date without a zone would be read as local time; the file never holds one.
    if (!date.isValid() || date.timeSpec() == Qt::LocalTime)
        return std::nullopt;
    // A date with an offset such as +02:00 is converted, so every loaded date is in UTC.
    return date.toUTC();
}

std::optional<std::int64_t> integerAt(const JSONValue& object, QStringView key)
{
    const auto number = object.numberAt(key);
    // A fractional count such as 12.5 rejects the record instead of being rounded, while 12.0 is
    // accepted as 12.
    if (!number || !std::isfinite(*number) || std::trunc(*number) != *number)
        return std::nullopt;
    constexpr double limit = 9223372036854775808.0; // 2^63
    // 2^63 itself would overflow int64, hence the >= test; -2^63 is the smallest int64 and is
    // allowed.
    if (*number >= limit || *number < -limit)
        return std::nullopt;
    return std::int64_t(*number);
}

// Absent when missing or null; fails (outer none) on any other non-string value.
std::optional<std::optional<QString>> optionalStringAt(const JSONValue& object, QStringView key)
{
    const JSONValue* value = object.find(key);
    if (!value || value->isNull())
        return std::optional<QString>();
    if (const QString* text = value->asString())
        return std::optional<QString>(*text);
    return std::nullopt;
}

} // namespace

JSONValue toJSON(const PastSession& past)
{
    JSONValue::Object object {
        { QStringLiteral("conversationId"), past.conversationId },
        { QStringLiteral("envKey"), past.envKey },
        { QStringLiteral("workingDirectory"), past.workingDirectory },
        { QStringLiteral("createdAt"), isoDate(past.createdAt) },
        { QStringLiteral("endedAt"), isoDate(past.endedAt) },
        { QStringLiteral("totalTokens"), qint64(past.totalTokens) },
        { QStringLiteral("inputTokens"), qint64(past.inputTokens) },
        { QStringLiteral("outputTokens"), qint64(past.outputTokens) },
        { QStringLiteral("cacheCreationTokens"), qint64(past.cacheCreationTokens) },
        { QStringLiteral("cacheReadTokens"), qint64(past.cacheReadTokens) },
        { QStringLiteral("turns"), qint64(past.turns) },
    };
    // Only present strings are added, so an absent title leaves no key at all, and reading accepts
    // that as missing.
    const auto addOptional = [&object](const char* key, const std::optional<QString>& value) {
        if (value)
            object.emplace(QString::fromLatin1(key), *value);
    };
    addOptional("transcriptPath", past.transcriptPath);
    addOptional("title", past.title);
    addOptional("customName", past.customName);
    addOptional("model", past.model);
    return object;
}

std::optional<PastSession> pastSessionFromJSON(const JSONValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    PastSession past;
    const auto conversationId = value.stringAt(u"conversationId");
    const auto envKey = value.stringAt(u"envKey");
    const auto workingDirectory = value.stringAt(u"workingDirectory");
    // The nested optionals let the check below tell a wrong-typed optional field, which rejects
    // the record, from an absent one, which is kept as none.
    const auto transcriptPath = optionalStringAt(value, u"transcriptPath");
    const auto title = optionalStringAt(value, u"title");
    const auto customName = optionalStringAt(value, u"customName");
    const auto model = optionalStringAt(value, u"model");
    const auto createdAt = dateAt(value, u"createdAt");
    const auto endedAt = dateAt(value, u"endedAt");
    const auto totalTokens = integerAt(value, u"totalTokens");
    const auto inputTokens = integerAt(value, u"inputTokens");
    const auto outputTokens = integerAt(value, u"outputTokens");
    const auto cacheCreationTokens = integerAt(value, u"cacheCreationTokens");
    const auto cacheReadTokens = integerAt(value, u"cacheReadTokens");
    const auto turns = integerAt(value, u"turns");
    // All fields are read first and checked together, and any single failure discards the record
    // rather than filling in defaults.
    if (!conversationId || !envKey || !workingDirectory || !transcriptPath || !title || !customName || !model
        || !createdAt || !endedAt || !totalTokens || !inputTokens || !outputTokens || !cacheCreationTokens
        || !cacheReadTokens || !turns)
        return std::nullopt;
    return PastSession {
        .conversationId = *conversationId,
        .envKey = *envKey,
        .workingDirectory = *workingDirectory,
        .transcriptPath = *transcriptPath,
        .title = *title,
        .customName = *customName,
        .model = *model,
        .createdAt = *createdAt,
        .endedAt = *endedAt,
        .totalTokens = *totalTokens,
        .inputTokens = *inputTokens,
        .outputTokens = *outputTokens,
        .cacheCreationTokens = *cacheCreationTokens,
        .cacheReadTokens = *cacheReadTokens,
        .turns = *turns,
    };
}
