#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <vector>

// One live session as `list_agents` describes it; filled by the application object.
struct AgentSummary {
    QString id;
    QString handle;
    QString title;
    QString environment;
    QString folder;
    QString status;
    std::optional<QString> model;
    std::optional<QString> currentActivity;

    friend bool operator==(const AgentSummary&, const AgentSummary&) = default;
};

// The outcome of `send_to_agent`.
class AgentSendResult {
public:
    enum class Kind { delivered, refused, notFound };

    static AgentSendResult delivered(QString targetTitle) { return { Kind::delivered, std::move(targetTitle) }; }
    static AgentSendResult refused(QString reason) { return { Kind::refused, std::move(reason) }; }
    static AgentSendResult notFound() { return { Kind::notFound, {} }; }

    Kind kind() const { return m_kind; }
    // `delivered`: the target's title as reported to the sender.
    const QString& targetTitle() const { return m_text; }
    // `refused`: why, shown to the sending agent.
    const QString& reason() const { return m_text; }

    friend bool operator==(const AgentSendResult&, const AgentSendResult&) = default;

private:
    AgentSendResult(Kind kind, QString text)
        : m_kind(kind)
        , m_text(std::move(text))
    {
    }

    Kind m_kind;
    QString m_text;
};

// How the MCP server reaches the application object for its two tools. Both closures are
// called on the MCP server's I/O thread and must not block it: they hand the work to the
// GUI thread and call `done` when the answer is known, from any thread, exactly once. A
// `done` that is dropped uncalled (the application object went away meanwhile) answers as
// if it were gone: no agents, or `refused` "app is shutting down". Calling `done` after the
// server stopped is harmless.
struct MCPAgentDirectory {
    using ListDone = std::function<void(std::vector<AgentSummary> agents)>;
    using SendDone = std::function<void(AgentSendResult result)>;

    std::function<void(std::optional<QString> callerAgentId, ListDone done)> listAgents;
    std::function<void(std::optional<QString> fromAgentId, QString target, QString message, SendDone done)> sendMessage;
};
