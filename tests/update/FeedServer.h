#pragma once

#include <QByteArray>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QTcpServer>

struct FeedAnswer {
    int status = 200;
    QByteArray body;
    QByteArray location; // a Location header when not empty
};
Q_DECLARE_METATYPE(FeedAnswer)

// A loopback HTTP/1.1 server with canned answers per path, for the update checker to fetch
// from over real sockets. Answers one request per connection, then closes it.
class FeedServer : public QObject {
    Q_OBJECT

public:
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QByteArray url(const QByteArray& path) const;
    void answer(const QByteArray& path, FeedAnswer answer) { m_answers.insert(path, std::move(answer)); }
    // Paths requested so far, in order.
    const QList<QByteArray>& requested() const { return m_requested; }

    FeedServer();

private:
    QTcpServer m_server;
    QMap<QByteArray, FeedAnswer> m_answers;
    QList<QByteArray> m_requested;
};
