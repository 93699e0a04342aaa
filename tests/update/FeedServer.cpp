/*
 * Serves canned HTTP responses on a loopback port. Each accepted socket gets its own buffer. Once
 * a full header block has arrived, the request path is recorded and answered from the per-path
 * map, or with 404 when no answer is set for that path.
 */
#include "FeedServer.h"

#include <QTcpSocket>

#include <memory>

FeedServer::FeedServer()
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // Drains every pending connection, because one newConnection signal can stand for several
        // queued sockets.
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            // The shared buffer lets bytes from several readyRead signals accumulate for the same
            // socket.
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                *buffer += socket->readAll();
                // Waits for the blank line that ends the headers. A request body is never read.
                if (!buffer->contains("\r\n\r\n"))
                    return;
                // Example: the request line "GET /a.xml HTTP/1.1" splits into three parts and the
                // path is "/a.xml". value(1) gives an empty array when the line has fewer parts.
                const QList<QByteArray> requestLine = buffer->left(buffer->indexOf("\r\n")).split(' ');
                const QByteArray path = requestLine.value(1);
                m_requested << path;
                const FeedAnswer answer = m_answers.value(path, FeedAnswer { 404, "not here", {} });
                // The reason phrase is always X. Connection: close matches the disconnect that
                // follows the write.
                QByteArray response = "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\n"
                    + "Content-Type: application/rss+xml\r\nConnection: close\r\nContent-Length: "
                    + QByteArray::number(answer.body.size()) + "\r\n";
                if (!answer.location.isEmpty())
                    response += "Location: " + answer.location + "\r\n";
                socket->write(response + "\r\n" + answer.body);
                socket->disconnectFromHost();
            });
        }
    });
}

QByteArray FeedServer::url(const QByteArray& path) const
{
    return "http://127.0.0.1:" + QByteArray::number(m_server.serverPort()) + path;
}
