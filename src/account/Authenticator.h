#pragma once

#include "account/AuthError.h"
#include "account/AuthTokens.h"

#include "account/AsyncExpected.h"

#include <QUrl>

#include <expected>

using AuthResult = std::expected<AuthTokens, AuthError>;

// The sign-in client the account store uses. GUI thread.
class Authenticator {
public:
    virtual ~Authenticator() = default;

    // The whole interactive flow; `signUp` opens the provider on its account-creation screen.
    virtual AsyncExpected<AuthTokens, AuthError> signIn(bool signUp) = 0;
    virtual AsyncExpected<AuthTokens, AuthError> refresh(QString refreshToken) = 0;

    // A corvane:// URL that reached this process; true when a waiting sign-in took it.
    virtual bool handleCallback(const QUrl&) { return false; }
    // Ends a sign-in that waits for the browser as cancelled; no effect otherwise.
    virtual void cancel() { }
};
