/*
 * Feeds request bodies straight into mcp::handleBody with an MCPAgentDirectory whose closures
 * answer at once, then compares the single answer's status and bytes with expected JSON built by
 * small helpers. The helpers write members in alphabetical order and insert ids and texts
 * unescaped, so expected texts must already be JSON-escaped. RecordingDirectory records who asked
 * and what was sent, so tests can check that the caller passes through. Other tests build bare
 * directories to show late, repeated or dropped completions. Tool definitions and agent-list text
 * are compared byte for byte.
 */
#include "TestRegistry.h"

#include "servers/MCPProtocol.h"

#include <QTest>

// QTest data columns can hold these types only after they are registered with the meta-type
// system.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::vector<AgentSummary>)

namespace {

// Lists nobody; delivers to "amber-fox", refuses "busy-owl", knows no one else. Completes at
// once, so the answers are synchronous.
struct RecordingDirectory {
    // One entry per listAgents call, holding the caller it was given.
    std::vector<std::optional<QString>> listCallers;
    // One entry per sendMessage call, holding the caller it was given.
    std::vector<std::optional<QString>> sendCallers;
    // Target handle and message text of each sendMessage call, in call order.
    std::vector<std::pair<QString, QString>> sends;
    // What listAgents reports; empty unless a test fills it.
    std::vector<AgentSummary> agents;

    // The closures capture this, so the RecordingDirectory must outlive every call made through
    // the returned directory.
    MCPAgentDirectory directory()
    {
        MCPAgentDirectory directory;
        directory.listAgents = [this](std::optional<QString> caller, MCPAgentDirectory::ListDone done) {
            listCallers.push_back(caller);
            done(agents);
        };
        directory.sendMessage
            = [this](std::optional<QString> caller, QString target, QString message, MCPAgentDirectory::SendDone done) {
                  sendCallers.push_back(caller);
                  sends.emplace_back(target, message);
                  // Only these two handles are known; any other target yields notFound.
                  if (target == QLatin1String("amber-fox"))
                      done(AgentSendResult::delivered(target));
                  else if (target == QLatin1String("busy-owl"))
                      done(AgentSendResult::refused(QStringLiteral("\"busy-owl\" is not accepting agent messages")));
                  else
                      done(AgentSendResult::notFound());
              };
        return directory;
    }
};

// Runs handleBody and keeps its answer only if the callback fired exactly once before handleBody
// returned. No answer, or two answers, give nullopt, which the callers' QVERIFY turns into a
// failure. Because the answer must arrive synchronously, this suits only directories that complete
// at once.
std::optional<mcp::HttpAnswer> answer(
    const QByteArray& body, const MCPAgentDirectory& directory, std::optional<QString> caller = std::nullopt)
{
    std::optional<mcp::HttpAnswer> result;
    int calls = 0;
    mcp::handleBody(std::string_view(body.constData(), std::size_t(body.size())), std::move(caller), directory,
        [&](mcp::HttpAnswer answer) {
            ++calls;
            result = std::move(answer);
        });
    return calls == 1 ? result : std::nullopt;
}

// Builds an expected tool result. escapedText goes in raw, so quotes must already appear as
// backslash-quote in the bytes, and isError adds the flag after content. For id "1" and text ok
// the result is {"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"ok","type":"text"}]}}.
QByteArray textResult(const char* id, const QByteArray& escapedText, bool isError = false)
{
    return QByteArray(R"({"id":)") + id + ",\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"" + escapedText
        + "\",\"type\":\"text\"}]" + (isError ? R"(,"isError":true)" : "") + "}}";
}

// Builds an expected JSON-RPC error. id is a raw JSON token, so passing "null" gives the null id
// used for parse errors.
QByteArray error(const char* id, int code, const char* message)
{
    return QByteArray(R"({"error":{"code":)") + QByteArray::number(code) + ",\"message\":\"" + message
        + "\"},\"id\":" + id + R"(,"jsonrpc":"2.0"})";
}

// Every malformed send_to_agent call in answers_data expects this one result, which is a tool
// error rather than a JSON-RPC error.
const QByteArray argumentsError
    = textResult("1", "send_to_agent requires 'agent' (a handle from list_agents) and 'message'.", true);

// Wraps params, taken as raw JSON, into a tools/call request with id 1, so a test can pass any
// JSON value, even an array, as params.
QByteArray toolCall(const QByteArray& params)
{
    return R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":)" + params + "}";
}

} // namespace

// The meaning of POST /mcp bodies: JSON-RPC dispatch, the MCP handshake, the tool calls and
// their exact texts, without sockets.
class TestMCPProtocol : public QObject {
    Q_OBJECT

private slots:
    // Each row gives a request body, the HTTP status and the exact answer bytes; an empty expected
    // body goes with 202.
    void answers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<unsigned>("status");
        QTest::addColumn<QByteArray>("response");

        // The same handshake answer comes back whatever protocolVersion the client asks for,
        // newer, older or none.
        const QByteArray initialized
            = R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2025-06-18",)"
              R"("serverInfo":{"name":"Corvane","version":"0.1.0"}}})";
        QTest::addRow("initialize asking a newer version")
            << QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
                          R"("capabilities":{},"clientInfo":{"name":"claude-code","version":"2.1.328"}}})")
            << 200u << initialized;
        QTest::addRow("initialize asking an older version")
            << QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})")
            << 200u << initialized;
        QTest::addRow("initialize without params")
            << QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"initialize"})") << 200u << initialized;
        QTest::addRow("ping") << QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"ping"})") << 200u
                              << QByteArray(R"({"id":1,"jsonrpc":"2.0","result":{}})");
        // Methods the server does not implement get -32601 inside a 200 answer, not an HTTP error.
        QTest::addRow("discovery probe") << QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"server/discover"})") << 200u
                                         << error("1", -32601, "Method not found");
        QTest::addRow("resources/list") << QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"resources/list"})") << 200u
                                        << error("1", -32601, "Method not found");
        // A missing or non-string method is an invalid request (-32600), while a missing jsonrpc
        // member is tolerated.
        QTest::addRow("no method") << QByteArray(R"({"jsonrpc":"2.0","id":1})") << 200u
                                   << error("1", -32600, "Invalid request");
        QTest::addRow("method not a string")
            << QByteArray(R"({"jsonrpc":"2.0","id":1,"method":5})") << 200u << error("1", -32600, "Invalid request");
        QTest::addRow("no jsonrpc member still answered") << QByteArray(R"({"id":1,"method":"ping"})") << 200u
                                                          << QByteArray(R"({"id":1,"jsonrpc":"2.0","result":{}})");
        // Unparseable bodies, the empty one included, get -32700 with a null id, since no id could
        // be read.
        QTest::addRow("invalid json") << QByteArray(R"({"jsonrpc":"2.0","id":1,)") << 200u
                                      << error("null", -32700, "Parse error");
        QTest::addRow("empty body") << QByteArray() << 200u << error("null", -32700, "Parse error");
        // Batches, bare non-object values, notifications without an id and requests whose id is
        // null all get 202 with no body, so none of them is answered as a request.
        QTest::addRow("batch") << QByteArray(R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])") << 202u << QByteArray();
        QTest::addRow("bare number") << QByteArray("3") << 202u << QByteArray();
        QTest::addRow("bare string") << QByteArray(R"("ping")") << 202u << QByteArray();
        QTest::addRow("notification") << QByteArray(R"({"jsonrpc":"2.0","method":"notifications/initialized"})") << 202u
                                      << QByteArray();
        QTest::addRow("id null") << QByteArray(R"({"jsonrpc":"2.0","id":null,"method":"ping"})") << 202u
                                 << QByteArray();

        // Tool-name problems share -32602 with the name appended. When no string name can be
        // found, including when params is not an object or is absent, the name part is empty.
        QTest::addRow("unknown tool") << toolCall(R"({"name":"foo","arguments":{}})") << 200u
                                      << error("1", -32602, "Unknown tool foo");
        QTest::addRow("tool without name")
            << toolCall(R"({"arguments":{}})") << 200u << error("1", -32602, "Unknown tool ");
        QTest::addRow("tool name not a string")
            << toolCall(R"({"name":7})") << 200u << error("1", -32602, "Unknown tool ");
        QTest::addRow("params not an object")
            << toolCall(R"([{"name":"list_agents"}])") << 200u << error("1", -32602, "Unknown tool ");
        QTest::addRow("tools/call without params") << QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"tools/call"})")
                                                   << 200u << error("1", -32602, "Unknown tool ");

        // With RecordingDirectory listing nobody, list_agents returns the fixed empty-list text,
        // and any arguments value is ignored.
        QTest::addRow("list_agents with nobody else")
            << toolCall(R"({"name":"list_agents"})") << 200u << textResult("1", "No other live agents right now.");
        QTest::addRow("list_agents ignores its arguments")
            << toolCall(R"({"name":"list_agents","arguments":"anything"})") << 200u
            << textResult("1", "No other live agents right now.");

        // The handle is quoted in the text; the doubled escapes here leave backslash-quote in the
        // expected JSON bytes.
        QTest::addRow("send delivered") << toolCall(
            R"({"name":"send_to_agent","arguments":{"agent":"amber-fox","message":"hi"}})")
                                        << 200u << textResult("1", "Delivered to \\\"amber-fox\\\".");
        // A refusal prefixes the directory's reason with "Not delivered: " and marks the result as
        // an error.
        QTest::addRow("send refused") << toolCall(
            R"({"name":"send_to_agent","arguments":{"agent":"busy-owl","message":"hi"}})")
                                      << 200u
                                      << textResult("1",
                                             "Not delivered: \\\"busy-owl\\\" is not accepting agent messages", true);
        // An unknown handle is named without quotes, and the text points back to list_agents.
        QTest::addRow("send to nobody")
            << toolCall(R"({"name":"send_to_agent","arguments":{"agent":"ghost-cat","message":"hi"}})") << 200u
            << textResult("1", "No live agent with handle ghost-cat. Call list_agents for current handles.", true);
        // An empty message counts as missing; wrong types and a non-object arguments value give
        // the same arguments error.
        QTest::addRow("send with an empty message")
            << toolCall(R"({"name":"send_to_agent","arguments":{"agent":"amber-fox","message":""}})") << 200u
            << argumentsError;
        QTest::addRow("send without message")
            << toolCall(R"({"name":"send_to_agent","arguments":{"agent":"amber-fox"}})") << 200u << argumentsError;
        QTest::addRow("send with a numeric message")
            << toolCall(R"({"name":"send_to_agent","arguments":{"agent":"amber-fox","message":3}})") << 200u
            << argumentsError;
        QTest::addRow("send with a numeric agent")
            << toolCall(R"({"name":"send_to_agent","arguments":{"agent":1,"message":"hi"}})") << 200u << argumentsError;
        QTest::addRow("send with arguments not an object")
            << toolCall(R"({"name":"send_to_agent","arguments":["amber-fox","hi"]})") << 200u << argumentsError;
        QTest::addRow("send without arguments") << toolCall(R"({"name":"send_to_agent"})") << 200u << argumentsError;
    }

    // Each row gets a fresh RecordingDirectory, so no row sees calls recorded by another.
    void answers()
    {
        QFETCH(QByteArray, body);
        QFETCH(unsigned, status);
        QFETCH(QByteArray, response);

        RecordingDirectory recording;
        const auto result = answer(body, recording.directory());
        QVERIFY(result);
        QCOMPARE(result->status, status);
        QCOMPARE(result->body, response);
    }

    // Ids of each JSON type except null, which answers_data shows gets no answer, must come back
    // unchanged in type and form.
    void echoesIdWithItsType_data()
    {
        QTest::addColumn<QByteArray>("id");

        QTest::addRow("integer") << QByteArray("7");
        QTest::addRow("string") << QByteArray(R"("7")");
        QTest::addRow("zero") << QByteArray("0");
        QTest::addRow("negative") << QByteArray("-3");
        // A fraction such as 1.5 must come back neither rounded nor turned into a string.
        QTest::addRow("fraction") << QByteArray("1.5");
        QTest::addRow("true") << QByteArray("true");
        QTest::addRow("false") << QByteArray("false");
        QTest::addRow("object") << QByteArray(R"({"a":[1,"x"]})");
        QTest::addRow("array") << QByteArray(R"([1,"x"])");
        // An empty string is still an id and must be answered.
        QTest::addRow("empty string") << QByteArray(R"("")");
    }

    void echoesIdWithItsType()
    {
        QFETCH(QByteArray, id);

        RecordingDirectory recording;
        // The id is placed last in the request but expected first in the answer, so the check
        // covers member order as well.
        const auto result = answer(R"({"jsonrpc":"2.0","method":"ping","id":)" + id + "}", recording.directory());
        QVERIFY(result);
        QCOMPARE(result->status, 200u);
        QCOMPARE(result->body, R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":{}})");
    }

    void listsToolsByteForByte()
    {
        // The definitions as the model sees them; any drift in a description changes what the
        // model is told about messaging.
        const QByteArray expected
            = R"({"id":2,"jsonrpc":"2.0","result":{"tools":[)"
              "{\"description\":\"List the other live Claude Code sessions managed by Corvane on this machine: their "
              R"(handle, title, environment, folder, status and current activity. Use a handle with send_to_agent to )"
              "message that "
              "session.\",\"inputSchema\":{\"properties\":{},\"type\":\"object\"},\"name\":\"list_agents\"},"
              "{\"description\":\"Send a message to another live session. It is typed into that session's terminal as "
              "a "
              "prompt prefixed \\\"[Corvane A2A] from <your handle>\\\", so the peer knows it came from you and can "
              "reply "
              R"(by calling send_to_agent back. Keep it self-contained )"
              "\xE2\x80\x94"
              " the receiving agent has none of your "
              "context.\",\"inputSchema\":{\"properties\":{\"agent\":{\"description\":"
              "\"Target agent handle from list_agents (e.g. \\\"amber-fox\\\").\",\"type\":\"string\"},\"message\":"
              R"({"description":"The message to deliver.","type":"string"}},"required":["agent","message"],)"
              R"("type":"object"},"name":"send_to_agent"}]}})";
        // The id 2 in the expected answer shows the id is taken from the request rather than
        // fixed.
        RecordingDirectory recording;
        const auto result = answer(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})", recording.directory());
        QVERIFY(result);
        QCOMPARE(result->body, expected);
        // The order of the two tools is part of the answer.
        const auto tools = mcp::toolDefinitions();
        QCOMPARE(tools.asArray()->at(0).stringAt(u"name"), QStringLiteral("list_agents"));
        QCOMPARE(tools.asArray()->at(1).stringAt(u"name"), QStringLiteral("send_to_agent"));
    }

    // Rows pair agent summaries with the text formatAgentList must produce.
    void formatsAgentList_data()
    {
        QTest::addColumn<std::vector<AgentSummary>>("agents");
        QTest::addColumn<QString>("text");

        // All eight fields are set; the first one, ID-1, never appears in the expected text.
        const AgentSummary full { QStringLiteral("ID-1"), QStringLiteral("amber-fox"), QStringLiteral("Fix the parser"),
            QStringLiteral("Work"), QStringLiteral("corvane"), QStringLiteral("running"),
            QStringLiteral("claude-opus-4"), QStringLiteral("Bash") };
        // Model and activity are absent, so their lines are left out.
        AgentSummary bare { QStringLiteral("ID-2"), QStringLiteral("quiet-owl"), QStringLiteral("New session"),
            QStringLiteral("Personal"), QStringLiteral("notes"), QStringLiteral("waiting for input"), std::nullopt,
            std::nullopt };
        // A copy of bare with only activity added, showing that the two optional lines are dropped
        // independently.
        AgentSummary activityOnly = bare;
        activityOnly.currentActivity = QStringLiteral("Read");

        // No agents gives the fixed sentence instead of an empty string.
        QTest::addRow("nobody") << std::vector<AgentSummary> {} << QStringLiteral("No other live agents right now.");
        // A block starts with a handle line carrying the send_to_agent hint, followed by field
        // lines indented by two spaces, with no trailing newline.
        QTest::addRow("all fields") << std::vector<AgentSummary> { full }
                                    << QStringLiteral("- handle: amber-fox  (use this with send_to_agent)\n"
                                                      "  title: Fix the parser\n"
                                                      "  environment: Work\n"
                                                      "  folder: corvane\n"
                                                      "  status: running\n"
                                                      "  model: claude-opus-4\n"
                                                      "  activity: Bash");
        // Blocks follow input order and are joined by a single newline; two entries with the same
        // handle both appear.
        QTest::addRow("two blocks in order, optional lines left out")
            << std::vector<AgentSummary> { bare, activityOnly }
            << QStringLiteral("- handle: quiet-owl  (use this with send_to_agent)\n"
                              "  title: New session\n"
                              "  environment: Personal\n"
                              "  folder: notes\n"
                              "  status: waiting for input\n"
                              "- handle: quiet-owl  (use this with send_to_agent)\n"
                              "  title: New session\n"
                              "  environment: Personal\n"
                              "  folder: notes\n"
                              "  status: waiting for input\n"
                              "  activity: Read");
    }

    void formatsAgentList()
    {
        QFETCH(std::vector<AgentSummary>, agents);
        QFETCH(QString, text);

        // The text is checked twice: directly, and through a list_agents call whose JSON is
        // decoded, so the escaping of newlines plays no part.
        QCOMPARE(mcp::formatAgentList(agents), text);
        // And the same text reaches the tool result.
        RecordingDirectory recording;
        recording.agents = agents;
        const auto result = answer(toolCall(R"({"name":"list_agents"})"), recording.directory());
        QVERIFY(result);
        const auto decoded = JSONValue::decode(result->body);
        QVERIFY(decoded);
        const auto* content = decoded->objectAt(u"result")->at(QStringLiteral("content")).asArray();
        // The listing comes back as exactly one content item holding the whole text, with no
        // isError member.
        QCOMPARE(content->size(), std::size_t(1));
        QCOMPARE(content->front().stringAt(u"text"), text);
        QVERIFY(!decoded->objectAt(u"result")->contains(QStringLiteral("isError")));
    }

    // One row passes a caller value and the other none; both must reach the directory unchanged.
    void passesCallerToDirectory_data()
    {
        QTest::addColumn<std::optional<QString>>("caller");
        QTest::addRow("with X-Agent-Id") << std::optional(QStringLiteral("5A1C0E7E-0000-4000-8000-000000000001"));
        QTest::addRow("without X-Agent-Id") << std::optional<QString>();
    }

    void passesCallerToDirectory()
    {
        QFETCH(std::optional<QString>, caller);

        RecordingDirectory recording;
        const auto directory = recording.directory();
        // One directory copy serves both calls, so each recorded caller list must hold exactly one
        // entry equal to the row's caller.
        QVERIFY(answer(toolCall(R"({"name":"list_agents"})"), directory, caller));
        // The JSON escape \n in the message must reach the directory as a real newline.
        QVERIFY(answer(toolCall("{\"name\":\"send_to_agent\",\"arguments\":{\"agent\":\"amber-fox\",\"message\":\"line "
                                "one\\nline two\"}}"),
            directory, caller));
        QCOMPARE(recording.listCallers, std::vector<std::optional<QString>> { caller });
        QCOMPARE(recording.sendCallers, std::vector<std::optional<QString>> { caller });
        QCOMPARE(recording.sends.size(), std::size_t(1));
        QCOMPARE(recording.sends.front().first, QStringLiteral("amber-fox"));
        QCOMPARE(recording.sends.front().second, QStringLiteral("line one\nline two"));
    }

    // Here sendMessage stores its completion instead of calling it, so the answer can only come
    // later.
    void answersOnceWhenDirectoryCompletesLater()
    {
        MCPAgentDirectory::SendDone pending;
        MCPAgentDirectory directory;
        directory.sendMessage = [&](std::optional<QString>, QString, QString, MCPAgentDirectory::SendDone done) {
            pending = std::move(done);
        };
        std::vector<mcp::HttpAnswer> answers;
        const QByteArray body = toolCall(R"({"name":"send_to_agent","arguments":{"agent":"a","message":"m"}})");
        mcp::handleBody(std::string_view(body.constData(), std::size_t(body.size())), std::nullopt, directory,
            [&](mcp::HttpAnswer answer) { answers.push_back(std::move(answer)); });
        // Nothing is answered while the completion is pending.
        QVERIFY(answers.empty());
        QVERIFY(pending);
        pending(AgentSendResult::delivered(QStringLiteral("a")));
        // A second completion is ignored, leaving one answer, the delivered one.
        pending(AgentSendResult::notFound());
        QCOMPARE(answers.size(), std::size_t(1));
        QCOMPARE(answers.front().body, textResult("1", "Delivered to \\\"a\\\"."));
        // Destroying the used completion must not add a dropped-completion answer.
        pending = nullptr;
        QCOMPARE(answers.size(), std::size_t(1));
    }

    // A completion that is dropped uncalled, or a directory without closures, answers as if
    // the application were gone instead of leaving the request hanging.
    void droppedCompletionAnswersAsShutDown_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("withClosures");
        QTest::addColumn<QByteArray>("response");

        // A lost list answers as an empty listing, not an error, while a lost send is an error
        // saying the app is shutting down.
        const QByteArray list = toolCall(R"({"name":"list_agents"})");
        const QByteArray send = toolCall(R"({"name":"send_to_agent","arguments":{"agent":"a","message":"m"}})");
        const QByteArray nobody = textResult("1", "No other live agents right now.");
        const QByteArray shuttingDown = textResult("1", "Not delivered: app is shutting down", true);
        QTest::addRow("list, completion dropped") << list << true << nobody;
        QTest::addRow("send, completion dropped") << send << true << shuttingDown;
        QTest::addRow("list, no closure") << list << false << nobody;
        QTest::addRow("send, no closure") << send << false << shuttingDown;
    }

    // When withClosures is false, the directory's function objects stay empty.
    void droppedCompletionAnswersAsShutDown()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, withClosures);
        QFETCH(QByteArray, response);

        MCPAgentDirectory directory;
        if (withClosures) {
            // These closures let done go out of scope without calling it.
            directory.listAgents = [](std::optional<QString>, MCPAgentDirectory::ListDone) {};
            directory.sendMessage = [](std::optional<QString>, QString, QString, MCPAgentDirectory::SendDone) {};
        }
        // answer still requires exactly one synchronous answer, so the dropped or missing
        // completion must be answered before handleBody returns.
        const auto result = answer(body, directory);
        QVERIFY(result);
        QCOMPARE(result->body, response);
    }
};

CORVANE_TEST(TestMCPProtocol)
#include "TestMCPProtocol.moc"
