/*
 * Converts a ClaudeEnvironment to and from the JSON of manager.json. Encoding writes every field,
 * leaving out the two optional strings when absent, with createdAt cut to whole seconds in UTC.
 * Decoding reads every member through Reader, which records a type mismatch instead of stopping.
 * It then rejects the record if any member failed or if createdAt has no zone. Absent optionals
 * are written as missing and read back as absent, and the date is stored to the second, so a saved
 * record reads back equal.
 */
#include "ManagerFile.h"

#include "servers/JSONValue.h"

namespace {

const QString keyKey = QStringLiteral("key");
const QString nameKey = QStringLiteral("name");
const QString folderKey = QStringLiteral("defaultWorkingDirectory");
const QString createdAtKey = QStringLiteral("createdAt");
const QString tintKey = QStringLiteral("tint");
const QString bypassKey = QStringLiteral("bypassPermissions");
const QString allowedToolsKey = QStringLiteral("allowedTools");
const QString recentFoldersKey = QStringLiteral("recentFolders");

JSONValue stringArray(const QStringList& strings)
{
    JSONValue::Array array;
    array.reserve(size_t(strings.size()));
    for (const QString& string : strings)
        array.emplace_back(string);
    return array;
}

// A missing or null member counts as absent; a member of another type fails the whole record.
struct Reader {
    const JSONValue::Object& object;
    bool failed = false;

    // JSON null and a missing key are treated alike, so any optional member may also be written as
    // null.
    const JSONValue* member(const QString& key) const
    {
        const auto it = object.find(key);
        if (it == object.end() || it->second.isNull())
            return nullptr;
        return &it->second;
    }

    std::optional<QString> optionalString(const QString& key)
    {
        const JSONValue* value = member(key);
        if (!value)
            return std::nullopt;
        if (!value->isString()) {
            failed = true;
            return std::nullopt;
        }
        return *value->asString();
    }

    QString requiredString(const QString& key)
    {
        // A required member that is missing, null or not a string sets failed; the empty string
        // returned then goes unused.
        auto value = optionalString(key);
        if (!value)
            failed = true;
        return value.value_or(QString());
    }

    bool boolOrFalse(const QString& key)
    {
        const JSONValue* value = member(key);
        if (!value)
            return false;
        if (!value->isBool()) {
            failed = true;
            return false;
        }
        return *value->asBool();
    }

    QStringList stringsOrEmpty(const QString& key)
    {
        const JSONValue* value = member(key);
        if (!value)
            return {};
        // A non-array value fails, and so does a single non-string element, which discards the
        // whole list rather than keeping the strings around it.
        const JSONValue::Array* array = value->asArray();
        if (!array) {
            failed = true;
            return {};
        }
        QStringList strings;
        strings.reserve(qsizetype(array->size()));
        for (const JSONValue& element : *array) {
            if (!element.isString()) {
                failed = true;
                return {};
            }
            strings.append(*element.asString());
        }
        return strings;
    }
};

std::optional<QDateTime> parseDate(const QString& text)
{
    // ISODateWithMs accepts text with or without milliseconds.
    const QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
    // A date without a zone would silently mean local time; the file always holds UTC.
    if (!date.isValid() || date.timeSpec() == Qt::LocalTime)
        return std::nullopt;
    // An offset such as +02:00 survives parsing and is converted here, so the record always holds
    // UTC.
    return date.toUTC();
}

} // namespace

QDateTime wholeSecondsUtc(const QDateTime& moment)
{
    // An invalid moment is passed through; encodeManagerFile then gets an empty string from
    // toString and reports the error.
    if (!moment.isValid())
        return moment;
    const qint64 ms = moment.toMSecsSinceEpoch();
    // Floors toward the past even before the epoch. ms = 1500 gives 1000. For ms = -1500, -1500 %
    // 1000 is -500, and (-500 + 1000) % 1000 is 500, so the result is -2000, not -1000.
    const qint64 floored = ms - ((ms % 1000) + 1000) % 1000;
    return QDateTime::fromMSecsSinceEpoch(floored, Qt::UTC);
}

std::expected<QByteArray, FileError> encodeManagerFile(const ClaudeEnvironment& environment)
{
    // Qt::ISODate on a UTC moment ends in Z, which parseDate accepts when reading back.
    const QString createdAt = wholeSecondsUtc(environment.createdAt).toString(Qt::ISODate);
    if (createdAt.isEmpty())
        return std::unexpected(
            FileError(QStringLiteral("Could not save the environment “%1”: its creation date is invalid.")
                          .arg(environment.name)));

    JSONValue::Object object;
    object[keyKey] = environment.key;
    object[nameKey] = environment.name;
    object[createdAtKey] = createdAt;
    if (environment.defaultWorkingDirectory)
        object[folderKey] = *environment.defaultWorkingDirectory;
    if (environment.tint)
        object[tintKey] = *environment.tint;
    object[bypassKey] = environment.bypassPermissions;
    object[allowedToolsKey] = stringArray(environment.allowedTools);
    object[recentFoldersKey] = stringArray(environment.recentFolders);
    // Slashes are escaped here, unlike in the shared files; JSON reads either form the same.
    return JSONValue(std::move(object)).encode({ .pretty = true, .escapeSlashes = true });
}

std::optional<ClaudeEnvironment> decodeManagerFile(const QByteArray& bytes)
{
    const auto root = JSONValue::decode(bytes);
    if (!root || !root->isObject())
        return std::nullopt;

    Reader reader { *root->asObject() };
    ClaudeEnvironment environment;
    environment.key = reader.requiredString(keyKey);
    environment.name = reader.requiredString(nameKey);
    const QString createdAt = reader.requiredString(createdAtKey);
    environment.defaultWorkingDirectory = reader.optionalString(folderKey);
    environment.tint = reader.optionalString(tintKey);
    environment.bypassPermissions = reader.boolOrFalse(bypassKey);
    environment.allowedTools = reader.stringsOrEmpty(allowedToolsKey);
    environment.recentFolders = reader.stringsOrEmpty(recentFoldersKey);
    // Every member has been read before this check, so failed covers all of them; the date is
    // parsed only afterwards.
    if (reader.failed)
        return std::nullopt;

    const auto date = parseDate(createdAt);
    if (!date)
        return std::nullopt;
    environment.createdAt = *date;
    return environment;
}
