#pragma once

#include "account/BackendClient.h"

#include <QUrl>

class QNetworkAccessManager;

// HTTP client of the account service's JSON API; every call carries the bearer token. Holds no
// state besides its base URL; the network manager stays owned by the caller. GUI thread.
class LiveBackendClient : public BackendClient {
public:
    LiveBackendClient(QUrl baseURL, QNetworkAccessManager* network);

    const QUrl& baseURL() const { return m_baseURL; }

    AsyncExpected<void, BackendError> setTelemetryOptIn(bool optIn, QString accessToken) override;
    AsyncExpected<int, BackendError> postUsage(std::vector<UsageSessionPayload> payloads, QString accessToken) override;

    // `path` appended to the base URL's path without a doubled slash.
    static QUrl endpoint(const QUrl& baseURL, const QString& path);

private:
    AsyncExpected<QByteArray, BackendError> send(QByteArray method, QString path, QByteArray body, QString accessToken);

    QUrl m_baseURL;
    QNetworkAccessManager* m_network;
};
