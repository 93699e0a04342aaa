#pragma once

#include <QByteArray>
#include <QTcpServer>

#include <vector>

class QTcpSocket;

// A loopback proxy in front of one of Corvane's servers that records every request and the
// answer the server gave, so that a test sees what a real peer and the server said to each
// other. The Host header is rewritten to the server's port (the server refuses any other).
// Requests and answers must carry a Content-Length (or none for an empty body). Lives on the
// test's thread; serves while the test spins the event loop.
class HttpTap {
public:
    struct Exchange {
        QByteArray method;
        QByteArray target;
        QByteArray agentId; // X-Agent-Id, empty when missing
        QByteArray requestBody;
        int status = 0;
        QByteArray responseBody;
    };

    explicit HttpTap(quint16 upstreamPort);
    ~HttpTap();
    HttpTap(const HttpTap&) = delete;
    HttpTap& operator=(const HttpTap&) = delete;

    bool listen();
    quint16 port() const { return m_server.serverPort(); }
    // Answered exchanges, in the order of their answers.
    const std::vector<Exchange>& exchanges() const { return m_exchanges; }

private:
    struct Link;
    void accept();

    quint16 m_upstreamPort;
    QTcpServer m_server;
    std::vector<Link*> m_links;
    std::vector<Exchange> m_exchanges;
};
