#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

// A blocking loopback HTTP/1.1 client over a plain socket, for tests that need to send what
// no well-behaved client sends: cut bodies, bad request lines, trickled bytes, raw pipelines.
namespace testsupport {

struct RawResponse {
    int status = 0;
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;

    std::string header(const std::string& lowerName) const
    {
        const auto found = headers.find(lowerName);
        return found == headers.end() ? std::string() : found->second;
    }
};

class RawConnection {
public:
    explicit RawConnection(int port);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool isConnected() const { return m_fd >= 0; }
    // False when the peer has gone (EPIPE, reset).
    bool send(std::string_view bytes);
    void shutdownWrite();
    void close();
    // One response: status line, headers, then a Content-Length body. None on a close or
    // after `timeoutMs` without a complete response.
    std::optional<RawResponse> readResponse(int timeoutMs = 10000);
    // True when the server closes the connection (end of stream or reset) within the time.
    bool waitClosed(int timeoutMs);

private:
    bool fill(int timeoutMs);

    int m_fd = -1;
    std::string m_pending;
    bool m_eof = false;
};

// "POST <path> HTTP/1.1" with Host 127.0.0.1:port, Content-Type application/json and a
// Content-Length, then `extraHeaders` (each ending in "\r\n") and the body.
std::string postRequest(int port, std::string_view path, std::string_view body, std::string_view extraHeaders = {});

// Sends one request on a fresh connection and reads the answer.
std::optional<RawResponse> roundTrip(int port, std::string_view request, int timeoutMs = 10000);

// Open file descriptors of this process.
int openFileDescriptorCount();

} // namespace testsupport
