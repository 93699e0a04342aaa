/*
 * Formats bind failures and checks synchronously whether a loopback port can be bound.
 */
#include "HookServerError.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

QString HookServerError::description() const
{
    char buffer[256];
    // GNU strerror_r: returns the text, which may or may not live in `buffer`.
    const char* text = strerror_r(m_errorNumber, buffer, sizeof buffer);
    return QStringLiteral("Cannot bind 127.0.0.1:") + QString::number(m_port) + QStringLiteral(" (")
        + QString::fromLocal8Bit(text) + QStringLiteral(")");
}

std::expected<void, HookServerError> checkPortAvailable(int port)
{
    // A port outside 0–65535 is reported as EINVAL without any socket being opened.
    if (port < 0 || port > 65535)
        return std::unexpected(HookServerError::portUnavailable(port, EINVAL));
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::unexpected(HookServerError::portUnavailable(port, errno));
    // With SO_REUSEADDR, a port still in TIME_WAIT counts as free; a live listener still makes
    // bind fail.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    // Port 0 lets the kernel choose a port, so it always passes when a socket can be bound at all.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // errno is saved before close, which could overwrite it.
    const int bindError = errno;
    ::close(fd);
    if (bound != 0)
        return std::unexpected(HookServerError::portUnavailable(port, bindError));
    return {};
}
