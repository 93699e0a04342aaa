#pragma once

#include <QString>

#include <optional>

// Why a sign-in or refresh failed; description() is the text the user sees.
class AuthError {
public:
    enum class Kind {
        providerError,
        tokenExchangeFailed,
        discoveryFailed,
        cancelled,
        badCallback,
        // A transport failure (no connection, time-out, TLS); the message is the system's text.
        transport,
    };

    // `apiResource` is named in the hint that follows an invalid_target rejection.
    static AuthError providerError(QString code, std::optional<QString> description, QString apiResource);
    static AuthError tokenExchangeFailed(QString message);
    static AuthError discoveryFailed();
    static AuthError cancelled();
    static AuthError badCallback();
    static AuthError transport(QString message);

    Kind kind() const { return m_kind; }
    const QString& code() const { return m_code; }
    const std::optional<QString>& providerDescription() const { return m_providerDescription; }
    const QString& message() const { return m_message; }
    QString description() const;

    friend bool operator==(const AuthError&, const AuthError&) = default;

private:
    explicit AuthError(Kind kind)
        : m_kind(kind)
    {
    }

    Kind m_kind;
    QString m_code;
    std::optional<QString> m_providerDescription;
    QString m_message; // tokenExchangeFailed and transport; the API resource for providerError
};
