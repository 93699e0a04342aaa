/*
 * Builds and sends the account service's JSON requests. Each public call encodes its body and
 * hands it to send(). send() resolves the URL with endpoint(), refuses any scheme but http or
 * https and any URL that BackendConfig::mayCarryTokens rejects, and attaches the bearer token. It
 * then turns the reply from exchange() into a body or a BackendError. Only the base URL and the
 * borrowed network manager are kept between calls.
 */
#include "LiveBackendClient.h"

#include "account/BackendConfig.h"
#include "account/NetworkReply.h"
#include "servers/JSONValue.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>

LiveBackendClient::LiveBackendClient(QUrl baseURL, QNetworkAccessManager* network)
    : m_baseURL(std::move(baseURL))
    , m_network(network)
{
}

// Trims every trailing slash from the base path and every leading slash from `path`, then joins
// them with one slash. Base path "/v1/" and "/api/usage" give "/v1/api/usage"; an empty base path
// gives "/api/usage". Scheme, host and query of the base URL are kept.
QUrl LiveBackendClient::endpoint(const QUrl& baseURL, const QString& path)
{
    QUrl url = baseURL;
    QString basePath = url.path();
    while (basePath.endsWith(u'/'))
        basePath.chop(1);
    QString relative = path;
    while (relative.startsWith(u'/'))
        relative.remove(0, 1);
    url.setPath(basePath + u'/' + relative);
    return url;
}

// Sends {"optIn": <bool>} with PUT. The answer's body is ignored; only success or the BackendError
// from send() matters.
AsyncExpected<void, BackendError> LiveBackendClient::setTelemetryOptIn(bool optIn, QString accessToken)
{
    JSONValue::Object body;
    body[QStringLiteral("optIn")] = optIn;
    const auto answer
        = (co_await send("PUT", QStringLiteral("/api/telemetry"), JSONValue(std::move(body)).encode(), accessToken))
              .value;
    if (!answer)
        co_return std::unexpected(answer.error());
    co_return Outcome<void, BackendError> {};
}

AsyncExpected<int, BackendError> LiveBackendClient::postUsage(
    std::vector<UsageSessionPayload> payloads, QString accessToken)
{
    JSONValue::Array sessions;
    sessions.reserve(payloads.size());
    for (const UsageSessionPayload& payload : payloads)
        sessions.push_back(payload.toJSON());
    JSONValue::Object wrapper;
    wrapper[QStringLiteral("sessions")] = JSONValue(std::move(sessions));
    const QByteArray body = JSONValue(std::move(wrapper)).encode();
    if (body.isEmpty())
        co_return std::unexpected(BackendError::invalidResponse());

    const auto answer = (co_await send("POST", QStringLiteral("/api/usage"), body, accessToken)).value;
    if (!answer)
        co_return std::unexpected(answer.error());
    // The server's "accepted" count wins when it is a number from 0 to 10^9. Otherwise, for
    // example with an empty or non-JSON 2xx body, every sent payload counts as accepted.
    if (const auto json = JSONValue::decode(*answer)) {
        if (const auto accepted = json->numberAt(u"accepted"); accepted && *accepted >= 0 && *accepted <= 1e9)
            co_return int(*accepted);
    }
    co_return int(payloads.size());
}

AsyncExpected<QByteArray, BackendError> LiveBackendClient::send(
    QByteArray method, QString path, QByteArray body, QString accessToken)
{
    const QUrl url = endpoint(m_baseURL, path);
    const QString scheme = url.scheme().toLower();
    // Only HTTP can answer; a file: or other base is refused before anything is written.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        co_return std::unexpected(BackendError::invalidResponse());
    if (!BackendConfig::mayCarryTokens(url))
        co_return std::unexpected(BackendError::insecureEndpoint());

    QNetworkRequest request(url);
    request.setTransferTimeout(60'000);
    request.setRawHeader("Authorization", "Bearer " + accessToken.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const auto answer = (co_await exchange(m_network, request, method, body)).value;
    if (!answer)
        co_return std::unexpected(BackendError::transport(answer.error()));
    if (!answer->status)
        co_return std::unexpected(BackendError::invalidResponse());
    const int status = *answer->status;
    // 403 is checked before the 2xx range, so it maps to telemetryDisabled rather than to a plain
    // HTTP error.
    if (status == 403)
        co_return std::unexpected(BackendError::telemetryDisabled());
    if (status < 200 || status > 299)
        co_return std::unexpected(BackendError::http(status));
    co_return answer->body;
}
