/*
 * Sends one request through the given manager, awaits its finished reply and sorts the outcome. An
 * HTTP status makes an answer even when an error is also set; otherwise a network error gives its
 * text.
 */
#include "NetworkReply.h"

#include <QCoro/QCoroNetworkReply>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

AsyncExpected<NetworkAnswer, QString> exchange(
    QNetworkAccessManager* network, QNetworkRequest request, QByteArray method, QByteArray body)
{
    if (!network)
        co_return std::unexpected(QStringLiteral("The network is not available"));
    // GET goes through get(); every other method, including POST and PUT, goes through
    // sendCustomRequest with the body.
    QNetworkReply* sent = method == "GET" ? network->get(request) : network->sendCustomRequest(request, method, body);
    const QPointer<QNetworkReply> reply = sent;
    co_await reply.data();
    if (!reply)
        co_return std::unexpected(QStringLiteral("The request was abandoned"));
    reply->deleteLater();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        co_return NetworkAnswer { status.toInt(), reply->readAll() };
    if (reply->error() != QNetworkReply::NoError)
        co_return std::unexpected(reply->errorString());
    co_return NetworkAnswer { std::nullopt, reply->readAll() };
}
