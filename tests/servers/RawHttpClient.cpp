#include "RawHttpClient.h"

#include <QDir>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

RawConnection::RawConnection(int port)
{
    // SOCK_CLOEXEC keeps the descriptor out of any child process started by exec.
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // On a socket or connect failure m_fd stays -1, which isConnected() reports and fill() refuses
    // to read.
    if (m_fd < 0)
        return;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    // TCP_NODELAY turns off Nagle batching, so small writes go out at once instead of being
    // coalesced.
    const int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

RawConnection::~RawConnection()
{
    close();
}

void RawConnection::close()
{
    // Resetting to -1 makes close repeatable, so the destructor does nothing after an explicit
    // close.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool RawConnection::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would end the process.
        const ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        // An interrupted call is retried. A partial write advances the view, and the loop
        // continues until every byte is sent.
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes.remove_prefix(std::size_t(sent));
    }
    return true;
}

void RawConnection::shutdownWrite()
{
    ::shutdown(m_fd, SHUT_WR);
}

bool RawConnection::fill(int timeoutMs)
{
    if (m_eof || m_fd < 0)
        return false;
    // A timeout or poll error returns false without setting m_eof, so a later call can still read.
    pollfd descriptor { m_fd, POLLIN, 0 };
    const int ready = ::poll(&descriptor, 1, timeoutMs);
    if (ready <= 0)
        return false;
    char buffer[65536];
    const ssize_t received = ::recv(m_fd, buffer, sizeof buffer, 0);
    // Zero bytes means an orderly close and a negative value means a reset or error. Both mark the
    // end of the stream, after which fill always returns false.
    if (received <= 0) {
        m_eof = true;
        return false;
    }
    m_pending.append(buffer, std::size_t(received));
    return true;
}

std::optional<RawResponse> RawConnection::readResponse(int timeoutMs)
{
    // One deadline spans the whole response. remaining() is floored at 0 because a negative poll
    // timeout would wait forever.
    QElapsedTimer clock;
    clock.start();
    auto remaining = [&] { return std::max(0, timeoutMs - int(clock.elapsed())); };
    std::size_t headEnd;
    while ((headEnd = m_pending.find("\r\n\r\n")) == std::string::npos) {
        if (!fill(remaining()))
            return std::nullopt;
    }
    RawResponse response;
    const std::string head = m_pending.substr(0, headEnd);
    // Removes the head and its 4-byte terminator, leaving any body bytes buffered.
    m_pending.erase(0, headEnd + 4);
    std::size_t lineEnd = head.find("\r\n");
    const std::string statusLine = head.substr(0, lineEnd);
    // Needs at least "HTTP/1.1 200" (12 characters). The three digits at offset 9 are the code;
    // for example, "HTTP/1.1 404 Not Found" gives 404.
    if (statusLine.size() < 12)
        return std::nullopt;
    response.status = std::stoi(statusLine.substr(9, 3));
    // The last header line has no CRLF after it, so npos means taking the rest of the head. Lines
    // without a colon are skipped.
    while (lineEnd != std::string::npos) {
        const std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon);
        // Names are lower-cased, and a repeated header keeps only its last value.
        for (char& c : name)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        // Only leading spaces are stripped from the value.
        while (!value.empty() && value.front() == ' ')
            value.erase(0, 1);
        response.headers[name] = value;
    }
    // A missing Content-Length counts as a zero-length body.
    const std::size_t length
        = std::stoul(response.header("content-length").empty() ? std::string("0") : response.header("content-length"));
    while (m_pending.size() < length) {
        if (!fill(remaining()))
            return std::nullopt;
    }
    response.body = m_pending.substr(0, length);
    // Bytes beyond this body stay buffered for the next response on the same connection.
    m_pending.erase(0, length);
    return response;
}

bool RawConnection::waitClosed(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // Keeps reading and buffering until end of stream or until the time is up.
    while (!m_eof) {
        const int remaining = timeoutMs - int(clock.elapsed());
        if (remaining <= 0)
            return false;
        fill(remaining);
    }
    return true;
}

std::string postRequest(int port, std::string_view path, std::string_view body, std::string_view extraHeaders)
{
    std::string request = "POST ";
    request += path;
    // Content-Length comes from body.size() in bytes. The blank line ending the head is added
    // after extraHeaders.
    request += " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)
        + "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    request += extraHeaders;
    request += "\r\n";
    request += body;
    return request;
}

std::optional<RawResponse> roundTrip(int port, std::string_view request, int timeoutMs)
{
    // The connection closes when this returns, so each call uses exactly one connection for one
    // request.
    RawConnection connection(port);
    if (!connection.isConnected() || !connection.send(request))
        return std::nullopt;
    return connection.readResponse(timeoutMs);
}

int openFileDescriptorCount()
{
    // QDir::System is included because the entries are symbolic links, many of which point at
    // sockets or pipes rather than files.
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

} // namespace testsupport
