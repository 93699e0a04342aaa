#pragma once

#include <QString>

// Why a call to the account service failed; description() is the user-facing text.
class BackendError {
public:
    enum class Kind {
        http,
        invalidResponse,
        notSignedIn,
        telemetryDisabled,
        // A transport failure; the message is the system's text.
        transport,
        // The base URL would send the token in the clear; nothing was sent.
        insecureEndpoint,
    };

    static BackendError http(int statusCode);
    static BackendError invalidResponse();
    static BackendError notSignedIn();
    static BackendError telemetryDisabled();
    static BackendError transport(QString message);
    static BackendError insecureEndpoint();

    Kind kind() const { return m_kind; }
    int statusCode() const { return m_statusCode; }
    QString description() const;

    friend bool operator==(const BackendError&, const BackendError&) = default;

private:
    explicit BackendError(Kind kind)
        : m_kind(kind)
    {
    }

    Kind m_kind;
    int m_statusCode = 0;
    QString m_message;
};
