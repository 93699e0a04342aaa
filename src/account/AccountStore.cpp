/*
 * Keeps the signed-in flag, the shown e-mail and the persisted account state on the GUI thread,
 * and connects the sign-in client, the keychain token item and the account service. The
 * constructor only reads the environment and picks collaborators; load() has to run before the
 * signed-in state is known. signIn stores tokens in the keychain and the identity in the state
 * file, and signOut clears both. validAccessToken feeds the two service calls, refreshing near
 * expiry. Each setter emits its own signal plus changed() only on a real change.
 */
#include "AccountStore.h"

#include "account/LiveBackendClient.h"
#include "servers/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>

AccountStore::AccountStore(QString baseDirectory, QString keychainService, QString keychainAccount,
    QProcessEnvironment environment, Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_statePath(QDir(baseDirectory).filePath(QStringLiteral("account.json")))
    , m_keychain(std::move(keychainService), std::move(keychainAccount))
    , m_now(dependencies.now ? std::move(dependencies.now) : [] { return QDateTime::currentDateTimeUtc(); })
{
    // A present variable counts even with an empty value; load and validAccessToken test it before
    // the keychain, so it replaces the stored tokens.
    const QString debugVariable = QStringLiteral("CV_DEBUG_ACCESS_TOKEN");
    if (environment.contains(debugVariable))
        m_debugAccessToken = environment.value(debugVariable);

    if (auto config = BackendConfig::fromEnvironment(environment)) {
        m_config = *config;
    } else {
        // The invalid configuration fails again here and yields the empty local one; its error
        // text is kept for configurationError().
        m_config = BackendConfig::fromEnvironmentOrLocal(environment);
        m_configurationError = config.error().description();
    }

    m_network = std::make_unique<QNetworkAccessManager>();
    // Injected clients win; without one and without a configuration the member stays null, which
    // later methods treat as local mode.
    if (dependencies.authenticator)
        m_authenticator = std::move(dependencies.authenticator);
    else if (m_config.isConfigured())
        m_authenticator = std::make_shared<LogtoAuthenticator>(m_config, m_network.get(), dependencies.openBrowser);
    if (dependencies.backend)
        m_backend = std::move(dependencies.backend);
    else if (m_config.isConfigured())
        m_backend = std::make_shared<LiveBackendClient>(m_config.apiBase, m_network.get());
}

AccountStore::~AccountStore() = default;

QString AccountStore::debugEmail()
{
    return QStringLiteral("developer@localhost");
}

QCoro::Task<void> AccountStore::load()
{
    QFile file(m_statePath);
    if (file.open(QIODevice::ReadOnly)) {
        // A missing file leaves the default state, and an unreadable one decodes to the default.
        m_state = AccountState::decode(file.readAll());
        emit stateChanged();
    }

    if (m_debugAccessToken) {
        setUserEmail(debugEmail());
        setSignedIn(true);
    } else if (m_authenticator) {
        // Detects the store being destroyed while the keychain read is pending, since members must
        // not be touched after that.
        const QPointer<AccountStore> self(this);
        const auto data = co_await m_keychain.loadData();
        if (!self)
            co_return;
        // Signed in only when the item decodes as a complete token set; the shown e-mail comes
        // from the state file, not the token.
        if (data && AuthTokens::decode(*data)) {
            setUserEmail(m_state.userEmail);
            setSignedIn(true);
        }
    }
    m_loaded = true;
    emit loaded();
    emit changed();
}

void AccountStore::setState(const AccountState& state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged();
    emit changed();
}

void AccountStore::setSignedIn(bool signedIn)
{
    if (signedIn == m_signedIn)
        return;
    m_signedIn = signedIn;
    emit signedInChanged();
    emit changed();
}

void AccountStore::setUserEmail(const std::optional<QString>& email)
{
    if (email == m_userEmail)
        return;
    m_userEmail = email;
    emit userEmailChanged();
    emit changed();
}

void AccountStore::setLastError(const std::optional<QString>& error)
{
    if (error == m_lastError)
        return;
    m_lastError = error;
    emit lastErrorChanged();
    emit changed();
}

void AccountStore::setSignInRunning(bool running)
{
    if (running == m_signInRunning)
        return;
    m_signInRunning = running;
    emit signInRunningChanged();
    emit changed();
}

QCoro::Task<void> AccountStore::storeTokens(const AuthTokens& tokens)
{
    co_await m_keychain.saveData(tokens.encode());
}

QCoro::Task<void> AccountStore::signIn(bool signUp)
{
    if (!m_authenticator)
        co_return;
    const QPointer<AccountStore> self(this);
    // The local copy keeps the authenticator alive across the suspension even if the store goes
    // away.
    const std::shared_ptr<Authenticator> authenticator = m_authenticator;
    setSignInRunning(true);
    const AuthResult result = (co_await authenticator->signIn(signUp)).value;
    if (!self)
        co_return;
    if (!result) {
        setSignInRunning(false);
        // Cancellation ends quietly; any other failure leaves the signed-in state as it was and
        // shows its text.
        if (result.error().kind() != AuthError::Kind::cancelled)
            setLastError(result.error().description());
        co_return;
    }
    // Tokens reach the keychain before the store reports signed in, so a validAccessToken call
    // prompted by the signals can find them.
    co_await storeTokens(*result);
    if (!self)
        co_return;
    setSignedIn(true);
    setUserEmail(result->email);
    AccountState state = m_state;
    state.userEmail = result->email;
    state.userSub = result->sub;
    // setState emits only if e-mail or sub changed, but saveState writes the file regardless.
    setState(state);
    saveState();
    setLastError(std::nullopt);
    setSignInRunning(false);
}

void AccountStore::cancelSignIn()
{
    if (m_authenticator)
        m_authenticator->cancel();
}

bool AccountStore::handleCallback(const QUrl& url)
{
    return m_authenticator && m_authenticator->handleCallback(url);
}

QCoro::Task<void> AccountStore::signOut()
{
    // The in-memory state goes first, so the screens follow at once even if the keychain is slow.
    setSignedIn(false);
    setUserEmail(std::nullopt);
    // Resetting also clears telemetryNoticeShown, so the notice is due again after the next
    // sign-in.
    setState(AccountState {});
    saveState();
    // In local mode nothing was stored, so the keychain is left alone.
    if (m_authenticator)
        co_await m_keychain.deleteItem();
}

QCoro::Task<std::optional<QString>> AccountStore::validAccessToken()
{
    if (m_debugAccessToken)
        co_return m_debugAccessToken;
    if (!m_authenticator)
        co_return std::nullopt;
    const QPointer<AccountStore> self(this);
    const std::shared_ptr<Authenticator> authenticator = m_authenticator;
    const auto data = co_await m_keychain.loadData();
    if (!self || !data)
        co_return std::nullopt;
    const auto tokens = AuthTokens::decode(*data);
    if (!tokens)
        co_return std::nullopt;
    // With the 60-second margin, a token expiring at 12:00:00 is returned only while the clock
    // reads before 11:59:00, and refreshed from then on.
    if (m_now() < tokens->expiresAt.addSecs(-expiryMarginSeconds))
        co_return tokens->accessToken;
    if (!tokens->refreshToken)
        co_return std::nullopt;
    // A failed refresh yields no token and leaves the old item and the signed-in flag as they are.
    const AuthResult refreshed = (co_await authenticator->refresh(*tokens->refreshToken)).value;
    if (!self || !refreshed)
        co_return std::nullopt;
    co_await storeTokens(*refreshed);
    co_return refreshed->accessToken;
}

QCoro::Task<void> AccountStore::setTelemetryOptIn(bool optIn)
{
    if (!m_backend)
        co_return;
    const std::shared_ptr<BackendClient> backend = m_backend;
    const auto token = co_await validAccessToken();
    if (!token)
        co_return;
    (void)(co_await backend->setTelemetryOptIn(optIn, *token)).value;
}

AsyncExpected<int, BackendError> AccountStore::sendUsage(std::vector<UsageSessionPayload> payloads)
{
    // Local mode and a missing token both report notSignedIn.
    if (!m_backend)
        co_return std::unexpected(BackendError::notSignedIn());
    const std::shared_ptr<BackendClient> backend = m_backend;
    const auto token = co_await validAccessToken();
    if (!token)
        co_return std::unexpected(BackendError::notSignedIn());
    co_return co_await backend->postUsage(std::move(payloads), *token);
}

void AccountStore::saveState()
{
    const QByteArray data = m_state.encode();
    // An empty encoding leaves the existing file as it is.
    if (data.isEmpty())
        return;
    // The base directory may not exist yet; the file is written atomically and owner-only, and the
    // write's result is ignored.
    QDir().mkpath(QFileInfo(m_statePath).absolutePath());
    (void)writeFileAtomically(m_statePath, data, FilePermissions::ownerOnly);
}
