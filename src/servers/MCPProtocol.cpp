/*
 * Answers JSON-RPC 2.0 bodies for the MCP server. handleBody decodes the HTTP body and filters out
 * messages without an id, handleRequest picks the method, and callTool runs the two tools through
 * the MCPAgentDirectory closures. Each request ends in one call to done, made at once or when the
 * directory answers, and Completion makes a dropped directory callback still answer with a
 * fallback. The text helpers build tool results; errorResult marks tool-level failures that still
 * travel as JSON-RPC successes.
 */
#include "MCPProtocol.h"

#include <QStringList>

#include <atomic>
#include <memory>

namespace mcp {

namespace {

using Object = JSONValue::Object;
using Array = JSONValue::Array;

// Builds a JSON string from UTF-8 literal text.
JSONValue string(const char* utf8)
{
    return JSONValue(QString::fromUtf8(utf8));
}

// Success envelope that echoes the request id.
JSONValue success(const JSONValue& id, JSONValue result)
{
    return Object { { QStringLiteral("jsonrpc"), string("2.0") }, { QStringLiteral("id"), id },
        { QStringLiteral("result"), std::move(result) } };
}

// Error envelope with a numeric code and a message, echoing the request id.
JSONValue failure(const JSONValue& id, int code, const QString& message)
{
    return Object { { QStringLiteral("jsonrpc"), string("2.0") }, { QStringLiteral("id"), id },
        { QStringLiteral("error"),
            Object {
                { QStringLiteral("code"), JSONValue(code) }, { QStringLiteral("message"), JSONValue(message) } } } };
}

// Hands a completion to a closure that lives elsewhere: the first call counts, and a
// completion dropped uncalled completes with `fallback`.
template <typename T> class Completion {
public:
    // Copies share one State. When the last copy goes, the destructor completes with fallback
    // unless a value was already given.
    Completion(std::function<void(T)> then, T fallback)
        : m_state(std::make_shared<State>(std::move(then), std::move(fallback)))
    {
    }
    void operator()(T value) const { m_state->complete(std::move(value)); }

private:
    struct State {
        State(std::function<void(T)> then, T fallback)
            : then(std::move(then))
            , fallback(std::move(fallback))
        {
        }
        ~State() { complete(std::move(fallback)); }
        void complete(T value)
        {
            // The exchange makes the first completion win, even when completions race across
            // threads.
            if (!called.exchange(true))
                then(std::move(value));
        }
        std::function<void(T)> then;
        T fallback;
        std::atomic<bool> called { false };
    };
    std::shared_ptr<State> m_state;
};

void callTool(const JSONValue& request, std::optional<QString> callerAgentId, const MCPAgentDirectory& directory,
    std::function<void(JSONValue)> done)
{
    // A missing id is echoed as null.
    const JSONValue id = request.find(u"id") ? *request.find(u"id") : JSONValue();
    const JSONValue* params = request.find(u"params");
    // Non-object params are treated as absent, so the name becomes empty and falls through to
    // "Unknown tool".
    if (params && !params->isObject())
        params = nullptr;
    const QString name = params ? params->stringAt(u"name").value_or(QString()) : QString();
    const JSONValue* arguments = params ? params->find(u"arguments") : nullptr;

    if (name == QLatin1String("list_agents")) {
        Completion<std::vector<AgentSummary>> completion(
            [id, done = std::move(done)](
                std::vector<AgentSummary> agents) { done(success(id, textResult(formatAgentList(agents)))); },
            {});
        // With no listAgents closure, the completion dies at the end of this scope and answers
        // with its empty fallback, which formats as "No other live agents right now."
        if (directory.listAgents)
            directory.listAgents(std::move(callerAgentId), completion);
        return;
    }
    if (name == QLatin1String("send_to_agent")) {
        const auto agent = arguments ? arguments->stringAt(u"agent") : std::nullopt;
        const auto message = arguments ? arguments->stringAt(u"message") : std::nullopt;
        // A missing argument or an empty message is answered as a tool result flagged isError
        // rather than as a JSON-RPC error, so the caller reads the text.
        if (!agent || !message || message->isEmpty()) {
            done(success(id,
                errorResult(
                    QStringLiteral("send_to_agent requires 'agent' (a handle from list_agents) and 'message'."))));
            return;
        }
        Completion<AgentSendResult> completion(
            [id, handle = *agent, done = std::move(done)](
                AgentSendResult result) { done(success(id, sendResult(result, handle))); },
            AgentSendResult::refused(QStringLiteral("app is shutting down")));
        if (directory.sendMessage)
            directory.sendMessage(std::move(callerAgentId), *agent, *message, completion);
        return;
    }
    // -32602 is the JSON-RPC invalid-params code; a missing name yields the bare "Unknown tool "
    // text.
    done(failure(id, -32602, QStringLiteral("Unknown tool ") + name));
}

} // namespace

void handleBody(std::string_view body, std::optional<QString> callerAgentId, const MCPAgentDirectory& directory,
    std::function<void(HttpAnswer)> done)
{
    auto decoded = JSONValue::decode(body);
    if (!decoded) {
        // Undecodable JSON gets a parse-error object with a null id, sent with status 200.
        done(HttpAnswer { 200, failure(JSONValue(), -32700, QStringLiteral("Parse error")).encode() });
        return;
    }
    const JSONValue* id = decoded->find(u"id");
    // Non-objects, and messages with no id or a null id, get no JSON reply, only 202 with an empty
    // body.
    if (!decoded->isObject() || !id || id->isNull()) {
        done(HttpAnswer { 202, {} });
        return;
    }
    handleRequest(*decoded, std::move(callerAgentId), directory, [done = std::move(done)](JSONValue response) {
        QByteArray encoded = response.encode();
        // An empty encoding is replaced by "{}" so that the HTTP body is never empty.
        done(HttpAnswer { 200, encoded.isEmpty() ? QByteArrayLiteral("{}") : std::move(encoded) });
    });
}

void handleRequest(const JSONValue& request, std::optional<QString> callerAgentId, const MCPAgentDirectory& directory,
    std::function<void(JSONValue response)> done)
{
    const JSONValue id = request.find(u"id") ? *request.find(u"id") : JSONValue();
    const auto method = request.stringAt(u"method");
    // A request without a string method gets -32600 and goes no further.
    if (!method) {
        done(failure(id, -32600, QStringLiteral("Invalid request")));
        return;
    }
    if (*method == QLatin1String("initialize")) {
        done(success(id,
            Object { { QStringLiteral("protocolVersion"), string(protocolVersion) },
                { QStringLiteral("capabilities"), Object { { QStringLiteral("tools"), Object {} } } },
                { QStringLiteral("serverInfo"),
                    Object { { QStringLiteral("name"), string("Corvane") },
                        { QStringLiteral("version"), string("0.1.0") } } } }));
        return;
    }
    if (*method == QLatin1String("ping")) {
        done(success(id, Object {}));
        return;
    }
    if (*method == QLatin1String("tools/list")) {
        done(success(id, Object { { QStringLiteral("tools"), toolDefinitions() } }));
        return;
    }
    if (*method == QLatin1String("tools/call")) {
        callTool(request, std::move(callerAgentId), directory, std::move(done));
        return;
    }
    done(failure(id, -32601, QStringLiteral("Method not found")));
}

// Builds the two tool definitions that tools/list returns: list_agents takes no arguments, and
// send_to_agent's schema requires both agent and message.
JSONValue toolDefinitions()
{
    auto stringProperty = [](const char* description) {
        return JSONValue(Object {
            { QStringLiteral("type"), string("string") }, { QStringLiteral("description"), string(description) } });
    };
    JSONValue listAgents = Object {
        { QStringLiteral("name"), string("list_agents") },
        { QStringLiteral("description"),
            string("List the other live Claude Code sessions managed by Corvane on this machine: their handle, title, "
                   "environment, folder, status and current activity. Use a handle with send_to_agent to message that "
                   "session.") },
        { QStringLiteral("inputSchema"),
            Object { { QStringLiteral("type"), string("object") }, { QStringLiteral("properties"), Object {} } } },
    };
    JSONValue sendToAgent = Object {
        { QStringLiteral("name"), string("send_to_agent") },
        { QStringLiteral("description"),
            string("Send a message to another live session. It is typed into that session's terminal as a prompt "
                   "prefixed \"[Corvane A2A] from <your handle>\", so the peer knows it came from you and can reply by "
                   "calling send_to_agent back. Keep it self-contained \u2014 the receiving agent has none of your "
                   "context.") },
        { QStringLiteral("inputSchema"),
            Object {
                { QStringLiteral("type"), string("object") },
                { QStringLiteral("properties"),
                    Object { { QStringLiteral("agent"),
                                 stringProperty("Target agent handle from list_agents (e.g. \"amber-fox\").") },
                        { QStringLiteral("message"), stringProperty("The message to deliver.") } } },
                { QStringLiteral("required"), Array { string("agent"), string("message") } },
            } },
    };
    return Array { std::move(listAgents), std::move(sendToAgent) };
}

QString formatAgentList(const std::vector<AgentSummary>& agents)
{
    if (agents.empty())
        return QStringLiteral("No other live agents right now.");
    QStringList blocks;
    // For example, an agent with no model and no activity gives five lines, starting with "-
    // handle: ". Blocks are joined by a single newline, so each new agent starts at its "-
    // handle:" line.
    for (const AgentSummary& agent : agents) {
        QStringList lines {
            QStringLiteral("- handle: ") + agent.handle + QStringLiteral("  (use this with send_to_agent)"),
            QStringLiteral("  title: ") + agent.title,
            QStringLiteral("  environment: ") + agent.environment,
            QStringLiteral("  folder: ") + agent.folder,
            QStringLiteral("  status: ") + agent.status,
        };
        if (agent.model)
            lines << QStringLiteral("  model: ") + *agent.model;
        if (agent.currentActivity)
            lines << QStringLiteral("  activity: ") + *agent.currentActivity;
        blocks << lines.join(QLatin1Char('\n'));
    }
    return blocks.join(QLatin1Char('\n'));
}

JSONValue textResult(const QString& text)
{
    return Object { { QStringLiteral("content"),
        Array {
            Object { { QStringLiteral("type"), string("text") }, { QStringLiteral("text"), JSONValue(text) } } } } };
}

JSONValue errorResult(const QString& text)
{
    JSONValue result = textResult(text);
    // asObject is non-null here, since textResult always builds an object.
    result.asObject()->insert_or_assign(QStringLiteral("isError"), JSONValue(true));
    return result;
}

JSONValue sendResult(const AgentSendResult& result, const QString& requestedHandle)
{
    switch (result.kind()) {
    case AgentSendResult::Kind::delivered:
        return textResult(QStringLiteral("Delivered to \"") + result.targetTitle() + QStringLiteral("\"."));
    case AgentSendResult::Kind::refused:
        return errorResult(QStringLiteral("Not delivered: ") + result.reason());
    // notFound carries no text, so the message names the handle the sender asked for.
    case AgentSendResult::Kind::notFound:
        break;
    }
    return errorResult(QStringLiteral("No live agent with handle ") + requestedHandle
        + QStringLiteral(". Call list_agents for current handles."));
}

} // namespace mcp
