#pragma once

#include "account/Authenticator.h"
#include "account/BackendConfig.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <optional>

class QNetworkAccessManager;

// Opens a URL in the user's browser; true when a browser was started.
using BrowserOpener = std::function<bool(const QUrl&)>;

// Sign-in with the OpenID provider: authorization code with PKCE in the user's browser, the
// answer coming back as a corvane://callback URL that a later launch hands to this process.
// Keeps nothing between flows except the one that waits for its callback. GUI thread.
class LogtoAuthenticator : public QObject, public Authenticator {
    Q_OBJECT

public:
    static constexpr int tokenRequestTimeoutMs = 60'000;

    LogtoAuthenticator(
        BackendConfig config, QNetworkAccessManager* network, BrowserOpener openBrowser, QObject* parent = nullptr);
    ~LogtoAuthenticator() override;

    const BackendConfig& config() const { return m_config; }

    AsyncExpected<AuthTokens, AuthError> signIn(bool signUp) override;
    AsyncExpected<AuthTokens, AuthError> refresh(QString refreshToken) override;
    bool handleCallback(const QUrl& url) override;
    void cancel() override;
    bool isWaitingForCallback() const { return m_waiting.has_value(); }

    struct Discovery {
        QUrl authorizationEndpoint;
        QUrl tokenEndpoint;
    };

    // The pieces of a flow, exposed for tests.
    static QString randomURLSafe(int length);
    static QString codeChallenge(const QString& verifier);
    static QUrl authorizationUrl(const BackendConfig& config, const QUrl& authorizationEndpoint, const QString& state,
        const QString& challenge, bool signUp);
    // The authorization code of a callback, or why it is refused.
    static std::expected<QString, AuthError> codeFromCallback(
        const QUrl& callback, const QString& expectedState, const QString& apiResource);
    // Names unchanged, values with every byte but [A-Za-z0-9] percent-encoded.
    static QByteArray formBody(const QList<std::pair<QString, QString>>& fields);

signals:
    // The browser was opened and the flow now waits for the callback (or cancel()).
    void waitingForCallback();
    void callbackReceived(const QUrl& url);
    void cancelled();
    // Ends the wait of the flow in progress: the callback URL, or an empty URL when cancelled.
    void callbackOutcome(const QUrl& url);

private:
    AsyncExpected<Discovery, AuthError> discover();
    AsyncExpected<AuthTokens, AuthError> requestTokens(QUrl tokenEndpoint, QList<std::pair<QString, QString>> fields);

    struct Waiting {
        QString state;
    };

    BackendConfig m_config;
    QPointer<QNetworkAccessManager> m_network;
    BrowserOpener m_openBrowser;
    std::optional<Waiting> m_waiting;
    // A cancel that came while discovery still ran; the flow ends as soon as it resumes.
    bool m_flowRunning = false;
    bool m_cancelRequested = false;
};
