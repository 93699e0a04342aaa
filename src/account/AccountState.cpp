/*
 * Converts the persisted account state to and from a JSON object. encode always writes
 * telemetryNoticeShown and writes the two strings only when they are set.
 */
#include "AccountState.h"

#include "servers/JSONValue.h"

QByteArray AccountState::encode() const
{
    JSONValue::Object object;
    object[QStringLiteral("telemetryNoticeShown")] = telemetryNoticeShown;
    if (userEmail)
        object[QStringLiteral("userEmail")] = *userEmail;
    if (userSub)
        object[QStringLiteral("userSub")] = *userSub;
    return JSONValue(std::move(object)).encode();
}

AccountState AccountState::decode(const QByteArray& data)
{
    const auto json = JSONValue::decode(data);
    if (!json || !json->isObject())
        return {};
    // A missing or non-boolean flag gives the default state.
    const auto shown = json->boolAt(u"telemetryNoticeShown");
    if (!shown)
        return {};
    // A present key of another type rejects the whole file rather than dropping only that key.
    for (const char* key : { "userEmail", "userSub" }) {
        const JSONValue* member = json->find(QString::fromLatin1(key));
        if (member && !member->isString())
            return {};
    }
    return AccountState { json->stringAt(u"userEmail"), json->stringAt(u"userSub"), *shown };
}
