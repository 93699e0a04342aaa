#pragma once

#include <QString>

#include <expected>

// Why a local server could not start. Shared by the hook and the MCP server.
class HookServerError {
public:
    enum class Kind { portUnavailable };

    static HookServerError portUnavailable(int port, int errorNumber)
    {
        return HookServerError(Kind::portUnavailable, port, errorNumber);
    }

    Kind kind() const { return m_kind; }
    int port() const { return m_port; }
    int errorNumber() const { return m_errorNumber; }
    // "Cannot bind 127.0.0.1:<port> (<the C library's text for the error>)"
    QString description() const;

    friend bool operator==(const HookServerError&, const HookServerError&) = default;

private:
    HookServerError(Kind kind, int port, int errorNumber)
        : m_kind(kind)
        , m_port(port)
        , m_errorNumber(errorNumber)
    {
    }

    Kind m_kind;
    int m_port;
    int m_errorNumber;
};

// Binds (and closes) a throw-away IPv4 socket with SO_REUSEADDR on 127.0.0.1:port, so that a
// busy port is reported synchronously, before any serving starts.
std::expected<void, HookServerError> checkPortAvailable(int port);
