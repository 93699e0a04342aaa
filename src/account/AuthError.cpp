/*
 * Builds sign-in failure values, each named constructor setting its kind and only the fields that
 * kind reads, and turns them into user-facing text.
 */
#include "AuthError.h"

AuthError AuthError::providerError(QString code, std::optional<QString> description, QString apiResource)
{
    AuthError error(Kind::providerError);
    error.m_code = std::move(code);
    error.m_providerDescription = std::move(description);
    // The API resource is stored in the message field; only description reads it, in the
    // invalid_target hint.
    error.m_message = std::move(apiResource);
    return error;
}

AuthError AuthError::tokenExchangeFailed(QString message)
{
    AuthError error(Kind::tokenExchangeFailed);
    error.m_message = std::move(message);
    return error;
}

AuthError AuthError::discoveryFailed()
{
    return AuthError(Kind::discoveryFailed);
}

AuthError AuthError::cancelled()
{
    return AuthError(Kind::cancelled);
}

AuthError AuthError::badCallback()
{
    return AuthError(Kind::badCallback);
}

AuthError AuthError::transport(QString message)
{
    AuthError error(Kind::transport);
    error.m_message = std::move(message);
    return error;
}

QString AuthError::description() const
{
    switch (m_kind) {
    case Kind::providerError: {
        QString text = QStringLiteral("Sign-in rejected by Logto: ") + m_code;
        // An empty provider description counts as missing, so no dangling dash is added.
        if (m_providerDescription && !m_providerDescription->isEmpty())
            text += QStringLiteral(" \u2014 ") + *m_providerDescription;
        // Example: code invalid_target with resource R appends a second line naming R; other codes
        // get no hint.
        if (m_code == QLatin1String("invalid_target"))
            text += QStringLiteral("\n(The API resource \"") + m_message
                + QStringLiteral("\" must exist in Logto and the app must be granted access to it.)");
        return text;
    }
    case Kind::tokenExchangeFailed:
        return QStringLiteral("Sign-in failed: ") + m_message;
    case Kind::discoveryFailed:
        return QStringLiteral("Could not reach the sign-in service");
    case Kind::cancelled:
        return QStringLiteral("Sign-in was cancelled");
    case Kind::badCallback:
        return QStringLiteral("Sign-in returned an invalid callback");
    case Kind::transport:
        return m_message;
    }
    // Reached only for a value outside the enumeration.
    return {};
}
