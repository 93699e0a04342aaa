/*
 * Runs the OpenID authorization-code flow with PKCE and the token requests that follow it.
 * signIn() discovers the endpoints, builds the authorization URL from a fresh verifier and state,
 * opens the browser and then waits on callbackOutcome, which handleCallback() or cancel() emits.
 * The URL that comes back is checked by codeFromCallback(), and the code is traded for tokens in
 * requestTokens(), which refresh() also uses with a refresh-token grant. Between calls the only
 * shared state is m_waiting, which marks the flow awaiting its callback, and the two flags that
 * let cancel() reach a flow still in discovery.
 */
#include "LogtoAuthenticator.h"

#include "account/NetworkReply.h"
#include "servers/JSONValue.h"

#include <QCoro/QCoroSignal>

#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QRandomGenerator>

#include <algorithm>

Q_LOGGING_CATEGORY(lcSignIn, "corvane.account.signin", QtWarningMsg)

namespace {

QByteArray base64url(const QByteArray& bytes)
{
    // URL-safe base64 without '=' padding, so the output can go into a query without escaping.
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Only an absolute URL that parses in strict mode counts as an endpoint. A missing string, a
// relative path or a malformed URL gives nullopt.
std::optional<QUrl> parsedEndpoint(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    return url;
}

} // namespace

LogtoAuthenticator::LogtoAuthenticator(
    BackendConfig config, QNetworkAccessManager* network, BrowserOpener openBrowser, QObject* parent)
    : QObject(parent)
    , m_config(std::move(config))
    , m_network(network)
    , m_openBrowser(std::move(openBrowser))
{
}

LogtoAuthenticator::~LogtoAuthenticator() = default;

// Draws `length` random bytes from the system generator, base64url-encodes them and keeps the
// first `length` characters. This works because encoding only lengthens: 64 bytes encode to 86
// characters, of which 64 remain.
QString LogtoAuthenticator::randomURLSafe(int length)
{
    QByteArray bytes(length, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return QString::fromLatin1(base64url(bytes).left(length));
}

// The S256 challenge is the SHA-256 of the verifier's UTF-8 bytes in base64url without padding, so
// it is always 43 characters for the 32-byte digest.
QString LogtoAuthenticator::codeChallenge(const QString& verifier)
{
    return QString::fromLatin1(base64url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)));
}

QUrl LogtoAuthenticator::authorizationUrl(const BackendConfig& config, const QUrl& authorizationEndpoint,
    const QString& state, const QString& challenge, bool signUp)
{
    QList<std::pair<QString, QString>> items = {
        { QStringLiteral("client_id"), config.logtoClientId },
        { QStringLiteral("redirect_uri"), config.redirectUri() },
        { QStringLiteral("response_type"), QStringLiteral("code") },
        { QStringLiteral("scope"), config.scopes.join(u' ') },
        { QStringLiteral("resource"), config.apiResource },
        { QStringLiteral("state"), state },
        { QStringLiteral("code_challenge"), challenge },
        { QStringLiteral("code_challenge_method"), QStringLiteral("S256") },
        { QStringLiteral("prompt"), QStringLiteral("consent") },
    };
    // Sign-up only appends first_screen and interaction_mode; every other item matches a sign-in
    // URL.
    if (signUp) {
        items.append({ QStringLiteral("first_screen"), QStringLiteral("register") });
        items.append({ QStringLiteral("interaction_mode"), QStringLiteral("signUp") });
    }
    // Values are encoded completely, so a configured value cannot add or split parameters.
    QByteArray query;
    for (const auto& [name, value] : items) {
        if (!query.isEmpty())
            query += '&';
        // Names are written as Latin-1 without encoding because they are the fixed literals above.
        // A scope list "openid email" goes out as openid%20email.
        query += name.toLatin1() + '=' + QUrl::toPercentEncoding(value);
    }
    QUrl url = authorizationEndpoint;
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

std::expected<QString, AuthError> LogtoAuthenticator::codeFromCallback(
    const QUrl& callback, const QString& expectedState, const QString& apiResource)
{
    if (!callback.isValid() || !callback.hasQuery())
        return std::unexpected(AuthError::badCallback());
    // Raw items: "+" in a description is turned into a space below, after decoding.
    struct Item {
        QString name;
        std::optional<QString> value;
    };
    QList<Item> items;
    // Splitting the still-encoded query means an encoded '&' or '=' inside a value cannot break an
    // item apart. Empty pieces from "&&" are skipped.
    for (const QString& piece : callback.query(QUrl::FullyEncoded).split(u'&', Qt::SkipEmptyParts)) {
        // A piece without '=' keeps its whole text as the name and gets no value, so a bare "code"
        // is present but valueless and is refused below.
        const qsizetype equals = piece.indexOf(u'=');
        const QString name = QUrl::fromPercentEncoding(piece.left(equals < 0 ? piece.size() : equals).toUtf8());
        std::optional<QString> value;
        if (equals >= 0)
            value = QUrl::fromPercentEncoding(piece.mid(equals + 1).toUtf8());
        items.append({ name, value });
    }
    if (items.isEmpty())
        return std::unexpected(AuthError::badCallback());
    // Returns the first item with that name, so when a parameter such as state is duplicated, only
    // the first copy is examined.
    const auto first = [&items](QLatin1String name) -> const Item* {
        for (const Item& item : items) {
            if (item.name == name)
                return &item;
        }
        return nullptr;
    };

    // A provider error wins over the state check, but only when the error item carries a value. A
    // bare "error" falls through to the state and code checks.
    if (const Item* error = first(QLatin1String("error")); error && error->value) {
        std::optional<QString> description;
        if (const Item* text = first(QLatin1String("error_description")); text && text->value)
            description = QString(*text->value).replace(u'+', u' ');
        return std::unexpected(AuthError::providerError(*error->value, description, apiResource));
    }
    const Item* state = first(QLatin1String("state"));
    if (!state || !state->value || *state->value != expectedState)
        return std::unexpected(AuthError::badCallback());
    const Item* code = first(QLatin1String("code"));
    if (!code || !code->value)
        return std::unexpected(AuthError::badCallback());
    return *code->value;
}

QByteArray LogtoAuthenticator::formBody(const QList<std::pair<QString, QString>>& fields)
{
    // Everything but letters and digits is encoded, also "-", ".", "_" and "~".
    const auto encode = [](const QString& value) {
        QByteArray out;
        // Each UTF-8 byte outside [A-Za-z0-9] becomes '%' and two uppercase hex digits,
        // zero-padded: a space is %20, a newline %0A and "é" %C3%A9.
        for (const char byte : value.toUtf8()) {
            const auto c = static_cast<unsigned char>(byte);
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
                out += char(c);
            else
                out += '%' + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
        }
        return out;
    };
    QByteArray body;
    for (const auto& [name, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        body += name.toUtf8() + '=' + encode(value);
    }
    return body;
}

AsyncExpected<LogtoAuthenticator::Discovery, AuthError> LogtoAuthenticator::discover()
{
    if (m_config.logtoEndpoint.isEmpty())
        co_return std::unexpected(AuthError::discoveryFailed());
    QUrl url = m_config.logtoEndpoint;
    QString path = url.path();
    // The well-known path goes below the configured one. "/tenant" becomes
    // "/tenant/oidc/.well-known/openid-configuration", and "/" becomes
    // "/oidc/.well-known/openid-configuration".
    if (!path.endsWith(u'/'))
        path += u'/';
    url.setPath(path + QStringLiteral("oidc/.well-known/openid-configuration"));
    const auto answer = (co_await exchange(m_network, QNetworkRequest(url), "GET", {})).value;
    if (!answer)
        co_return std::unexpected(AuthError::discoveryFailed());
    // The HTTP status is not examined; the body alone decides. It must be JSON that holds both
    // endpoints as absolute URLs.
    const auto json = JSONValue::decode(answer->body);
    if (!json)
        co_return std::unexpected(AuthError::discoveryFailed());
    const auto authorization = parsedEndpoint(json->stringAt(u"authorization_endpoint"));
    const auto token = parsedEndpoint(json->stringAt(u"token_endpoint"));
    if (!authorization || !token)
        co_return std::unexpected(AuthError::discoveryFailed());
    co_return Discovery { *authorization, *token };
}

AsyncExpected<AuthTokens, AuthError> LogtoAuthenticator::signIn(bool signUp)
{
    // m_flowRunning covers only discovery, so a cancel() during that wait leaves m_cancelRequested
    // for the check after it. A stale request from an earlier flow is cleared here.
    m_flowRunning = true;
    m_cancelRequested = false;
    const QPointer<LogtoAuthenticator> self(this);
    const auto discovery = (co_await discover()).value;
    // The object may have been destroyed while discovery ran; then no member may be touched, and
    // the flow ends as cancelled.
    if (!self)
        co_return std::unexpected(AuthError::cancelled());
    m_flowRunning = false;
    if (std::exchange(m_cancelRequested, false))
        co_return std::unexpected(AuthError::cancelled());
    if (!discovery)
        co_return std::unexpected(discovery.error());

    const QString verifier = randomURLSafe(64);
    const QString state = randomURLSafe(24);
    const QUrl url
        = authorizationUrl(m_config, discovery->authorizationEndpoint, state, codeChallenge(verifier), signUp);

    // A newer flow replaces an older one that still waits; the older one ends as cancelled.
    if (m_waiting)
        emit callbackOutcome(QUrl());
    // The older flow wakes with an empty URL and so ends cancelled. From here on, m_waiting holds
    // this flow's state, which the check after the wait compares.
    m_waiting = Waiting { state };
    auto outcome = qCoro(this, &LogtoAuthenticator::callbackOutcome);
    // A missing opener, or one that returns false, ends the flow and clears m_waiting, so a later
    // handleCallback() is refused.
    if (!m_openBrowser || !m_openBrowser(url)) {
        m_waiting.reset();
        co_return std::unexpected(AuthError::tokenExchangeFailed(QStringLiteral("no web browser could be opened")));
    }
    emit waitingForCallback();
    const QUrl callback = co_await std::move(outcome);
    // The callback counts only if this flow still owns m_waiting and the URL is not empty. The
    // entry is cleared only while it is still this flow's, so a newer flow's wait is left alone.
    if (!m_waiting || m_waiting->state != state || callback.isEmpty()) {
        if (m_waiting && m_waiting->state == state)
            m_waiting.reset();
        co_return std::unexpected(AuthError::cancelled());
    }
    m_waiting.reset();

    // The state parameter carried in the callback URL itself is checked here, against this flow's
    // state.
    const auto code = codeFromCallback(callback, state, m_config.apiResource);
    if (!code)
        co_return std::unexpected(code.error());
    QList<std::pair<QString, QString>> fields;
    fields.append({ QStringLiteral("grant_type"), QStringLiteral("authorization_code") });
    fields.append({ QStringLiteral("code"), *code });
    fields.append({ QStringLiteral("redirect_uri"), m_config.redirectUri() });
    fields.append({ QStringLiteral("client_id"), m_config.logtoClientId });
    fields.append({ QStringLiteral("code_verifier"), verifier });
    fields.append({ QStringLiteral("resource"), m_config.apiResource });
    co_return co_await requestTokens(discovery->tokenEndpoint, std::move(fields));
}

AsyncExpected<AuthTokens, AuthError> LogtoAuthenticator::refresh(QString refreshToken)
{
    // Discovery runs again on every refresh. A refresh cannot be cancelled and does not touch
    // m_waiting.
    const auto discovery = (co_await discover()).value;
    if (!discovery)
        co_return std::unexpected(discovery.error());
    QList<std::pair<QString, QString>> fields;
    fields.append({ QStringLiteral("grant_type"), QStringLiteral("refresh_token") });
    fields.append({ QStringLiteral("refresh_token"), refreshToken });
    fields.append({ QStringLiteral("client_id"), m_config.logtoClientId });
    fields.append({ QStringLiteral("resource"), m_config.apiResource });
    co_return co_await requestTokens(discovery->tokenEndpoint, std::move(fields));
}

bool LogtoAuthenticator::handleCallback(const QUrl& url)
{
    // A callback is taken only while a flow waits, and only when the scheme equals the configured
    // redirect scheme and the host is exactly "callback". Anything else returns false.
    if (!m_waiting)
        return false;
    if (url.scheme() != m_config.redirectScheme || url.host() != QLatin1String("callback"))
        return false;
    emit callbackReceived(url);
    // callbackReceived goes out first. callbackOutcome then wakes the waiting signIn(), which
    // clears m_waiting itself.
    emit callbackOutcome(url);
    return true;
}

void LogtoAuthenticator::cancel()
{
    if (m_flowRunning)
        m_cancelRequested = true;
    if (!m_waiting)
        return;
    // m_waiting is cleared before the empty outcome is emitted, so the woken signIn() finds no
    // wait of its own and returns cancelled.
    m_waiting.reset();
    emit cancelled();
    emit callbackOutcome(QUrl());
}

AsyncExpected<AuthTokens, AuthError> LogtoAuthenticator::requestTokens(
    QUrl tokenEndpoint, QList<std::pair<QString, QString>> fields)
{
    // The code, the verifier and refresh tokens never travel in the clear.
    if (!BackendConfig::mayCarryTokens(tokenEndpoint)) {
        qCWarning(lcSignIn) << "refused a token endpoint without https:" << tokenEndpoint.host();
        co_return std::unexpected(
            AuthError::tokenExchangeFailed(QStringLiteral("the token endpoint does not use https")));
    }
    QNetworkRequest request(tokenEndpoint);
    request.setTransferTimeout(tokenRequestTimeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    const auto answer = (co_await exchange(m_network, request, "POST", formBody(fields))).value;
    if (!answer)
        co_return std::unexpected(AuthError::transport(answer.error()));
    // A non-2xx status, or no status at all, fails. The body is passed on as the message only if
    // decoding and re-encoding it as UTF-8 gives the same bytes; otherwise the message is
    // "unknown".
    if (!answer->status || *answer->status < 200 || *answer->status > 299) {
        const QString text = QString::fromUtf8(answer->body);
        const bool validUtf8 = text.toUtf8() == answer->body;
        co_return std::unexpected(AuthError::tokenExchangeFailed(validUtf8 ? text : QStringLiteral("unknown")));
    }

    const auto json = JSONValue::decode(answer->body);
    const auto accessToken = json ? json->stringAt(u"access_token") : std::nullopt;
    const auto present = [&json](QStringView key) { return json && json->find(key); };
    // Optional fields may be absent, but when present they must have the right type. For example,
    // a refresh_token that is a number fails the whole response.
    const bool typed = json && (!present(u"refresh_token") || json->stringAt(u"refresh_token"))
        && (!present(u"id_token") || json->stringAt(u"id_token"))
        && (!present(u"expires_in") || json->numberAt(u"expires_in"));
    if (!accessToken || !typed)
        co_return std::unexpected(AuthError::tokenExchangeFailed(QStringLiteral("malformed token response")));
    AuthTokens tokens;
    tokens.accessToken = *accessToken;
    tokens.refreshToken = json->stringAt(u"refresh_token");
    tokens.idToken = json->stringAt(u"id_token");
    // A lifetime beyond a year is as good as a year; a negative one has expired already.
    const double expiresIn = std::clamp(json->numberAt(u"expires_in").value_or(3600), -1.0, 365.0 * 86400);
    tokens.expiresAt = QDateTime::currentDateTimeUtc().addMSecs(qint64(expiresIn * 1000));
    // email and sub are filled only from an ID token; without one, neither is set here.
    if (tokens.idToken) {
        tokens.email = idTokenClaim(*tokens.idToken, QStringLiteral("email"));
        tokens.sub = idTokenClaim(*tokens.idToken, QStringLiteral("sub"));
    }
    co_return tokens;
}
