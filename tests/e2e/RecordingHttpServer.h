#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QTcpServer>

#include <utility>
#include <vector>

class QTcpSocket;

// A loopback HTTP/1.1 server that records every request and answers each with 200 "{}",
// keeping the connection open for the next one. Stands in for Corvane's own servers where
// a test only needs to see what a peer sends. Lives on the test's thread; serves while the
// test spins the event loop (QSignalSpy::wait, QTRY_*).
class RecordingHttpServer : public QObject {
    Q_OBJECT

public:
    struct Request {
        QByteArray method;
        QByteArray target;
        std::vector<std::pair<QByteArray, QByteArray>> headers; // names in lower case
        QByteArray body;

        // Value of the first header of that name (lower case), empty when missing.
        QByteArray header(const QByteArray& name) const;
        bool hasHeader(const QByteArray& name) const;
    };

    explicit RecordingHttpServer(QObject* parent = nullptr);

    // 127.0.0.1 on a free port.
    bool listen();
    quint16 port() const { return m_server.serverPort(); }
    const std::vector<Request>& requests() const { return m_requests; }
    // Requests that could not be parsed (answered 400, connection closed).
    int malformedCount() const { return m_malformed; }

signals:
    void requestReceived();

private:
    void acceptConnections();
    void readFrom(QTcpSocket* socket);

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    std::vector<Request> m_requests;
    int m_malformed = 0;
};
