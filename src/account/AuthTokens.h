#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// One token set from the sign-in provider. Persisted only in the keychain, as JSON with sorted
// keys and `expiresAt` in ISO 8601 UTC with whole seconds.
struct AuthTokens {
    QString accessToken;
    std::optional<QString> refreshToken;
    std::optional<QString> idToken;
    QDateTime expiresAt;
    std::optional<QString> email;
    std::optional<QString> sub;

    QByteArray encode() const;
    // None for anything that is not a complete token item.
    static std::optional<AuthTokens> decode(const QByteArray& data);

    friend bool operator==(const AuthTokens&, const AuthTokens&) = default;
};

// A string claim of an ID token's payload, read without checking the signature (the claims
// are shown and kept, never trusted for access decisions).
std::optional<QString> idTokenClaim(const QString& idToken, const QString& claim);
