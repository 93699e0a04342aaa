/*
 * Accepts loopback connections, keeps a byte buffer for each socket in m_buffers, and in readFrom
 * parses as many complete requests as the buffer holds, recording each and answering 200 with the
 * body "{}". A request it cannot parse is counted in m_malformed, answered 400, and its connection
 * closed with the buffer discarded. A socket's buffer is forgotten and the socket deleted when it
 * disconnects.
 */
#include "RecordingHttpServer.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace {

const QByteArray headEnd = QByteArrayLiteral("\r\n\r\n");
// Enough for any hook or MCP request of the tests; a larger body is a fault worth seeing.
constexpr qsizetype maximumBody = 16 * 1024 * 1024;

} // namespace

QByteArray RecordingHttpServer::Request::header(const QByteArray& name) const
{
    // Exact comparison: names are stored lowered, so name must be lower case as well; the first
    // match is returned.
    for (const auto& [key, value] : headers) {
        if (key == name)
            return value;
    }
    return {};
}

bool RecordingHttpServer::Request::hasHeader(const QByteArray& name) const
{
    for (const auto& header : headers) {
        if (header.first == name)
            return true;
    }
    return false;
}

RecordingHttpServer::RecordingHttpServer(QObject* parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &RecordingHttpServer::acceptConnections);
}

bool RecordingHttpServer::listen()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

void RecordingHttpServer::acceptConnections()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        // Reparenting ties the socket's lifetime to this object even if it never disconnects.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

// Takes as many complete requests from the connection's buffer as there are (a client may
// pipeline), answering each in turn.
void RecordingHttpServer::readFrom(QTcpSocket* socket)
{
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    for (;;) {
        // headLength is the index of the blank line, which is also the head's length without its
        // terminator.
        const qsizetype headLength = buffer.indexOf(headEnd);
        if (headLength < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headLength).split('\n');
        // The request line is split on single spaces and must have exactly three parts, the last
        // an HTTP/1.x version.
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        Request request;
        bool wellFormed = requestLine.size() == 3 && requestLine[2].startsWith("HTTP/1.");
        qsizetype bodyLength = 0;
        if (wellFormed) {
            request.method = requestLine[0];
            request.target = requestLine[1];
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                // A header line with no colon, or one starting with a colon, makes the whole
                // request malformed.
                if (colon <= 0) {
                    wellFormed = false;
                    break;
                }
                request.headers.emplace_back(
                    lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
        }
        if (wellFormed && request.hasHeader("transfer-encoding"))
            wellFormed = false; // the peers under test always send Content-Length
        if (wellFormed && request.hasHeader("content-length"))
            bodyLength = request.header("content-length").toLongLong(&wellFormed);
        // A bad request drops everything buffered on the connection, pipelined requests after it
        // included.
        if (!wellFormed || bodyLength < 0 || bodyLength > maximumBody) {
            ++m_malformed;
            buffer.clear();
            socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        // Example: a 120-byte head and Content-Length 7 need 120 + 4 + 7 = 131 bytes; with fewer,
        // the head is parsed again on the next read.
        const qsizetype total = headLength + headEnd.size() + bodyLength;
        if (buffer.size() < total)
            return;
        request.body = buffer.mid(headLength + headEnd.size(), bodyLength);
        buffer.remove(0, total);

        // Connection: close from the client ends the loop and the connection after this answer,
        // leaving any later buffered bytes unread.
        const bool close = request.header("connection").toLower() == "close";
        m_requests.push_back(std::move(request));
        // Content-Length 2 matches the two-byte "{}" body written next.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n");
        socket->write(close ? "Connection: close\r\n\r\n{}" : "Connection: keep-alive\r\n\r\n{}");
        // Emitted only once the request is stored, so a listener already finds it in requests().
        emit requestReceived();
        if (close) {
            socket->disconnectFromHost();
            return;
        }
    }
}
