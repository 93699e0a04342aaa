/*
 * Builds account-service failure values through named constructors that set only the fields their
 * kind uses, and maps each kind to user-facing text.
 */
#include "BackendError.h"

BackendError BackendError::http(int statusCode)
{
    BackendError error(Kind::http);
    // Only the http kind carries a status code; the others keep zero.
    error.m_statusCode = statusCode;
    return error;
}

BackendError BackendError::invalidResponse()
{
    return BackendError(Kind::invalidResponse);
}

BackendError BackendError::notSignedIn()
{
    return BackendError(Kind::notSignedIn);
}

BackendError BackendError::telemetryDisabled()
{
    return BackendError(Kind::telemetryDisabled);
}

BackendError BackendError::transport(QString message)
{
    BackendError error(Kind::transport);
    error.m_message = std::move(message);
    return error;
}

BackendError BackendError::insecureEndpoint()
{
    return BackendError(Kind::insecureEndpoint);
}

QString BackendError::description() const
{
    switch (m_kind) {
    case Kind::http:
        // Example: http(503) reads "Backend returned HTTP 503".
        return QStringLiteral("Backend returned HTTP ") + QString::number(m_statusCode);
    case Kind::invalidResponse:
        return QStringLiteral("Unexpected backend response");
    case Kind::notSignedIn:
        return QStringLiteral("Not signed in");
    case Kind::telemetryDisabled:
        return QStringLiteral("Usage sharing is disabled for this account");
    case Kind::transport:
        // Transport failures pass the system's text through with no prefix.
        return m_message;
    case Kind::insecureEndpoint:
        return QStringLiteral("The account service must be reached over https; the token was not sent");
    }
    // Reached only for a value outside the enumeration.
    return {};
}
