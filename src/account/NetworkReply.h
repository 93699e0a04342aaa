#pragma once

#include "account/AsyncExpected.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>

#include <expected>
#include <optional>

class QNetworkAccessManager;

// What came back from one request: the HTTP status (absent when the answer was not HTTP, as
// from a file: URL) and the body.
struct NetworkAnswer {
    std::optional<int> status;
    QByteArray body;
};

// Sends one request and waits for the whole answer. A transport failure (no connection,
// time-out, TLS) gives the system's text; an HTTP error status is an answer, not a failure.
AsyncExpected<NetworkAnswer, QString> exchange(
    QNetworkAccessManager* network, QNetworkRequest request, QByteArray method, QByteArray body);
