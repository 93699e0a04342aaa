#pragma once

#include "account/AccountState.h"
#include "account/Authenticator.h"
#include "account/BackendClient.h"
#include "account/BackendConfig.h"
#include "account/KeychainTokenStore.h"
#include "account/LogtoAuthenticator.h"

#include <QCoro/QCoroTask>

#include <QDateTime>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;

// Whether the user is signed in to the account service, and the access tokens for the two
// calls that need one. Owned by AppState, GUI thread. Construction touches neither disk nor
// keychain; load() reads "account.json" and the token item.
//
// In local mode (no account service configured, see BackendConfig) nobody signs in: signedIn
// stays false, the keychain is never touched and sendUsage fails with notSignedIn.
class AccountStore : public QObject {
    Q_OBJECT

public:
    struct Dependencies {
        // Absent: a LogtoAuthenticator / LiveBackendClient on the configuration.
        std::shared_ptr<Authenticator> authenticator;
        std::shared_ptr<BackendClient> backend;
        // How the standard authenticator opens the browser.
        BrowserOpener openBrowser;
        std::function<QDateTime()> now;
    };

    // Seconds before expiry at which an access token counts as expired.
    static constexpr int expiryMarginSeconds = 60;

    AccountStore(QString baseDirectory, QString keychainService, QString keychainAccount,
        QProcessEnvironment environment, Dependencies dependencies = {}, QObject* parent = nullptr);
    ~AccountStore() override;

    // Reads "account.json" and, unless CV_DEBUG_ACCESS_TOKEN is set, the token item. Emits
    // loaded() when done (the keychain answers asynchronously).
    QCoro::Task<void> load();
    bool isLoaded() const { return m_loaded; }

    bool isConfigured() const { return m_config.isConfigured(); }
    // The start-up error of an unusable configuration (which then runs in local mode).
    const std::optional<QString>& configurationError() const { return m_configurationError; }
    const BackendConfig& config() const { return m_config; }

    bool signedIn() const { return m_signedIn; }
    const std::optional<QString>& userEmail() const { return m_userEmail; }
    const AccountState& state() const { return m_state; }
    // The settings window and the usage notice change the state, then call saveState().
    void setState(const AccountState& state);
    const std::optional<QString>& lastError() const { return m_lastError; }
    bool telemetryNoticeDue() const { return m_signedIn && !m_state.telemetryNoticeShown; }
    bool signInRunning() const { return m_signInRunning; }
    const QString& stateFilePath() const { return m_statePath; }
    const KeychainTokenStore& keychain() const { return m_keychain; }

    QCoro::Task<void> signIn(bool signUp);
    // Ends a sign-in that waits for the browser; it ends as cancelled.
    void cancelSignIn();
    // A corvane:// URL handed over by a later launch; true when a waiting sign-in took it.
    bool handleCallback(const QUrl& url);
    QCoro::Task<void> signOut();
    QCoro::Task<std::optional<QString>> validAccessToken();
    QCoro::Task<void> setTelemetryOptIn(bool optIn);
    AsyncExpected<int, BackendError> sendUsage(std::vector<UsageSessionPayload> payloads);
    void saveState();

    // The placeholder shown as the e-mail while CV_DEBUG_ACCESS_TOKEN is set.
    static QString debugEmail();

signals:
    void changed();
    void loaded();
    void signedInChanged();
    void userEmailChanged();
    void stateChanged();
    void lastErrorChanged();
    void signInRunningChanged();

private:
    void setSignedIn(bool signedIn);
    void setUserEmail(const std::optional<QString>& email);
    void setLastError(const std::optional<QString>& error);
    void setSignInRunning(bool running);
    QCoro::Task<void> storeTokens(const AuthTokens& tokens);

    BackendConfig m_config;
    std::optional<QString> m_configurationError;
    QString m_statePath;
    KeychainTokenStore m_keychain;
    std::function<QDateTime()> m_now;
    std::optional<QString> m_debugAccessToken;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::shared_ptr<Authenticator> m_authenticator;
    std::shared_ptr<BackendClient> m_backend;

    bool m_loaded = false;
    bool m_signedIn = false;
    std::optional<QString> m_userEmail;
    AccountState m_state;
    std::optional<QString> m_lastError;
    bool m_signInRunning = false;
};
