/*
 * Sits between a client and the server on m_upstreamPort: accept opens one upstream socket for
 * each accepted client, and two readyRead handlers pass bytes each way. Requests are parsed out of
 * the client's stream, queued as open Exchanges and resent with a rewritten head. The server's
 * bytes go back to the client unchanged, and each full response parsed from them completes the
 * oldest queued Exchange, which then moves to m_exchanges. Pairing by order relies on the server
 * answering one connection's requests in the order they came.
 */
#include "HttpTap.h"

#include <QTcpSocket>

#include <deque>
#include <optional>

namespace {

// One parsed message; size lets the caller drop exactly its bytes from the buffer and keep any
// that follow.
struct Message {
    QByteArray startLine;
    QByteArray head; // without the start line
    QByteArray body;
    qsizetype size = 0; // bytes taken from the stream
};

// The stored name is lowered before comparing, so lowerName must already be lower case; the first
// match wins and a missing header gives an empty array. Lines still end in '\r' after the split on
// '\n', which trimmed removes.
QByteArray headerValue(const QByteArray& head, const QByteArray& lowerName)
{
    const QList<QByteArray> lines = head.split('\n');
    for (const QByteArray& line : lines) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == lowerName)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

// One complete message at the start of `buffer`, if there is one.
std::optional<Message> takeMessage(const QByteArray& buffer)
{
    // Without the blank line that ends the head nothing is parsed, and the caller keeps its bytes
    // until more arrive.
    const int headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return std::nullopt;
    Message message;
    const int lineEnd = buffer.indexOf("\r\n");
    message.startLine = buffer.left(lineEnd);
    message.head = buffer.mid(lineEnd + 2, headEnd - lineEnd - 2);
    // A missing Content-Length reads as 0, so such a message ends right after its head.
    const qsizetype length = headerValue(message.head, "content-length").toLongLong();
    // Example: with headEnd at 60 and Content-Length 10 the message needs 60 + 4 + 10 = 74 bytes;
    // with fewer it is incomplete.
    if (buffer.size() < headEnd + 4 + length)
        return std::nullopt;
    message.body = buffer.mid(headEnd + 4, length);
    message.size = headEnd + 4 + length;
    return message;
}

} // namespace

struct HttpTap::Link {
    QTcpSocket* client = nullptr;
    QTcpSocket upstream;
    QByteArray fromClient;
    QByteArray fromUpstream;
    std::deque<Exchange> waiting;
};

HttpTap::HttpTap(quint16 upstreamPort)
    : m_upstreamPort(upstreamPort)
{
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { accept(); });
}

// Signals are cut before each link is deleted so that no handler of either socket can run on a
// freed link; the client sockets themselves belong to m_server, which created them.
HttpTap::~HttpTap()
{
    for (Link* link : m_links) {
        link->upstream.disconnect();
        link->client->disconnect();
        delete link;
    }
}

bool HttpTap::listen()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

void HttpTap::accept()
{
    while (QTcpSocket* client = m_server.nextPendingConnection()) {
        auto* link = new Link;
        link->client = client;
        m_links.push_back(link);
        link->upstream.connectToHost(QHostAddress::LocalHost, m_upstreamPort);

        QObject::connect(client, &QTcpSocket::readyRead, &m_server, [this, link] {
            link->fromClient += link->client->readAll();
            while (auto request = takeMessage(link->fromClient)) {
                link->fromClient.remove(0, request->size);
                const QList<QByteArray> parts = request->startLine.split(' ');
                Exchange exchange;
                exchange.method = parts.value(0);
                exchange.target = parts.value(1);
                exchange.agentId = headerValue(request->head, "x-agent-id");
                exchange.requestBody = request->body;
                // Queued before the request is sent, so the response that answers it finds it at
                // the front of the deque.
                link->waiting.push_back(exchange);
                QByteArray head;
                // Each head line is trimmed and ended with CRLF again, blank lines are dropped,
                // and Host is replaced by the upstream's own address and port.
                for (const QByteArray& line : request->head.split('\n')) {
                    if (line.trimmed().toLower().startsWith("host:"))
                        head += "Host: 127.0.0.1:" + QByteArray::number(m_upstreamPort) + "\r\n";
                    else if (!line.trimmed().isEmpty())
                        head += line.trimmed() + "\r\n";
                }
                link->upstream.write(request->startLine + "\r\n" + head + "\r\n" + request->body);
            }
        });
        QObject::connect(&link->upstream, &QTcpSocket::readyRead, &m_server, [this, link] {
            const QByteArray bytes = link->upstream.readAll();
            // Forwarded before any parsing, so the client receives the bytes even when they do not
            // yet form a complete response.
            link->client->write(bytes);
            link->fromUpstream += bytes;
            while (auto response = takeMessage(link->fromUpstream)) {
                link->fromUpstream.remove(0, response->size);
                // A response with no open request is consumed but not recorded.
                if (link->waiting.empty())
                    continue;
                Exchange exchange = link->waiting.front();
                link->waiting.pop_front();
                // The status code follows the 9 characters of "HTTP/1.1 ": "HTTP/1.1 200 OK" gives
                // 200.
                exchange.status = response->startLine.mid(9, 3).toInt();
                exchange.responseBody = response->body;
                m_exchanges.push_back(exchange);
            }
        });
        // Closing either side closes the other, so neither connection stays half open.
        QObject::connect(client, &QTcpSocket::disconnected, &m_server, [link] { link->upstream.disconnectFromHost(); });
        QObject::connect(
            &link->upstream, &QTcpSocket::disconnected, &m_server, [link] { link->client->disconnectFromHost(); });
    }
}
