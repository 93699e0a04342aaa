/*
 * Serializes a token set as JSON for the keychain, parses it back all-or-nothing, and reads single
 * claims from an ID token's payload. decode requires a string access token and a parseable ISO
 * expiry.
 */
#include "AuthTokens.h"

#include "account/UsageSessionPayload.h"
#include "servers/JSONValue.h"

QByteArray AuthTokens::encode() const
{
    JSONValue::Object object;
    object[QStringLiteral("accessToken")] = accessToken;
    object[QStringLiteral("expiresAt")] = isoDate(expiresAt);
    // One key-to-member table keeps encode's optional keys in step with the list that decode
    // checks.
    const std::pair<const char*, const std::optional<QString>*> optionals[]
        = { { "refreshToken", &refreshToken }, { "idToken", &idToken }, { "email", &email }, { "sub", &sub } };
    for (const auto& [key, value] : optionals) {
        if (*value)
            object[QString::fromLatin1(key)] = **value;
    }
    return JSONValue(std::move(object)).encode();
}

std::optional<AuthTokens> AuthTokens::decode(const QByteArray& data)
{
    const auto json = JSONValue::decode(data);
    if (!json)
        return std::nullopt;
    const auto access = json->stringAt(u"accessToken");
    const auto expires = json->stringAt(u"expiresAt");
    if (!access || !expires)
        return std::nullopt;
    const auto expiresAt = parseIsoDate(*expires);
    if (!expiresAt)
        return std::nullopt;
    // An optional key holding another type makes the item unreadable rather than half-read.
    for (const char* key : { "refreshToken", "idToken", "email", "sub" }) {
        const JSONValue* member = json->find(QString::fromLatin1(key));
        if (member && !member->isString())
            return std::nullopt;
    }
    return AuthTokens { *access, json->stringAt(u"refreshToken"), json->stringAt(u"idToken"), *expiresAt,
        json->stringAt(u"email"), json->stringAt(u"sub") };
}

std::optional<QString> idTokenClaim(const QString& idToken, const QString& claim)
{
    // Reads the second non-empty dot-separated piece; fewer than two non-empty pieces give no
    // claim.
    const QStringList pieces = idToken.split(u'.', Qt::SkipEmptyParts);
    if (pieces.size() < 2)
        return std::nullopt;
    QByteArray payload = pieces[1].toLatin1();
    // Base64url without padding becomes standard base64 that the strict decoder accepts: for
    // example, 22 characters become 24 with two '='.
    payload.replace('-', '+').replace('_', '/');
    while (payload.size() % 4 != 0)
        payload.append('=');
    const auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const auto json = JSONValue::decode(*decoded);
    if (!json)
        return std::nullopt;
    return json->stringAt(claim);
}
