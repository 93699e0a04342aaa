/*
 * Exercises the hook server's request logic as plain functions, and every test is data driven with
 * one input and its required outcome per row. parseHookBody turns a body into a HookEvent whose
 * accessors read subagent ids from the JSON. SubagentTelemetry::from reads usage figures from an
 * already decoded JSON value. HookServerError::portUnavailable builds the bind error.
 * screenRequest maps a request head and route rules to an HTTP status, where zero means the
 * request passes. The rows pin down precedence between key spellings, numeric edge cases and the
 * order in which screening checks apply.
 */
#include "TestRegistry.h"

#include "servers/HookEvent.h"
#include "servers/HookServerError.h"
#include "servers/HttpScreening.h"
#include "servers/SubagentTelemetry.h"

#include <QTest>

#include <cerrno>

// Registers optional strings and optional 64-bit integers as metatypes so they can serve as QTest
// data columns.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<qint64>)

// What a hook request and its parts mean, without sockets: body decoding, the subagent
// lookups, subagent telemetry, the bind error text and the request screening.
class TestHookParsing : public QObject {
    Q_OBJECT

private slots:
    void parsesBody_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("isObject");

        // Any JSON document is accepted, including arrays, bare numbers and null; isObject then
        // tells whether the root is an object. Empty or blank bodies, broken JSON, two documents
        // back to back and bytes that are not UTF-8 are refused.
        QTest::addRow("object") << QByteArray(R"({"hook_event_name":"Stop","session_id":"s"})") << true << true;
        QTest::addRow("array") << QByteArray("[1,2]") << true << false;
        QTest::addRow("bare number") << QByteArray("42") << true << false;
        QTest::addRow("null") << QByteArray("null") << true << false;
        QTest::addRow("empty body") << QByteArray() << false << false;
        QTest::addRow("whitespace only") << QByteArray(" \n ") << false << false;
        QTest::addRow("invalid json") << QByteArray(R"({"a":)") << false << false;
        QTest::addRow("two documents") << QByteArray("{} {}") << false << false;
        QTest::addRow("invalid utf-8") << QByteArray("\"\xff\"") << false << false;
    }

    void parsesBody()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, accepted);
        QFETCH(bool, isObject);

        // The string_view points into the fetched QByteArray, which lives until the function
        // returns and so outlives the call.
        const auto event = parseHookBody(std::string_view(body.constData(), std::size_t(body.size())));
        QCOMPARE(event.has_value(), accepted);
        if (event)
            QCOMPARE(event->raw.isObject(), isObject);
    }

    void looksUpSubagent_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<std::optional<QString>>("subagentId");
        QTest::addColumn<std::optional<QString>>("subagentType");

        const std::optional<QString> none;
        // Snake-case keys are read first. A camel-case key is used only when the snake-case one is
        // missing or not a string. A body that parses but is not an object yields neither value.
        QTest::addRow("snake case") << QByteArray(R"({"agent_id":"a1","agent_type":"Explore"})")
                                    << std::optional(QStringLiteral("a1")) << std::optional(QStringLiteral("Explore"));
        QTest::addRow("camel case") << QByteArray(R"({"agentId":"a2","agentType":"Plan"})")
                                    << std::optional(QStringLiteral("a2")) << std::optional(QStringLiteral("Plan"));
        QTest::addRow("snake case wins over camel case")
            << QByteArray(R"({"agent_id":"snake","agentId":"camel","agent_type":"s","agentType":"c"})")
            << std::optional(QStringLiteral("snake")) << std::optional(QStringLiteral("s"));
        QTest::addRow("snake case of the wrong type falls back")
            << QByteArray(R"({"agent_id":7,"agentId":"camel","agent_type":null,"agentType":"c"})")
            << std::optional(QStringLiteral("camel")) << std::optional(QStringLiteral("c"));
        QTest::addRow("neither a string") << QByteArray(R"({"agent_id":1,"agentId":true})") << none << none;
        QTest::addRow("missing") << QByteArray(R"({"hook_event_name":"Stop"})") << none << none;
        QTest::addRow("not an object") << QByteArray(R"(["agent_id","a"])") << none << none;
    }

    void looksUpSubagent()
    {
        QFETCH(QByteArray, body);
        QFETCH(std::optional<QString>, subagentId);
        QFETCH(std::optional<QString>, subagentType);

        const auto event = parseHookBody(std::string_view(body.constData(), std::size_t(body.size())));
        // Every row here is a valid JSON document, so parsing must succeed before the lookups are
        // checked.
        QVERIFY(event);
        QCOMPARE(event->subagentId(), subagentId);
        QCOMPARE(event->subagentType(), subagentType);
    }

    void buildsTelemetry_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("present");
        QTest::addColumn<std::optional<QString>>("agentId");
        QTest::addColumn<std::optional<qint64>>("totalTokens");
        QTest::addColumn<std::optional<qint64>>("totalToolUseCount");
        QTest::addColumn<std::optional<qint64>>("totalDurationMs");

        const std::optional<QString> noId;
        const std::optional<qint64> none;
        // Telemetry is present only when there is a string id or a numeric token total. Counts and
        // duration alone, or numbers given as strings with no id, give none.
        QTest::addRow("all fields") << QByteArray(
            R"({"agentId":"x","totalTokens":1200,"totalToolUseCount":3,"totalDurationMs":4500})")
                                    << true << std::optional(QStringLiteral("x")) << std::optional<qint64>(1200)
                                    << std::optional<qint64>(3) << std::optional<qint64>(4500);
        // Unlike the subagent lookup on HookEvent, here the camel-case id wins and the snake-case
        // id is only the fallback when the camel-case one is not a string.
        QTest::addRow("camel case id wins") << QByteArray(R"({"agentId":"camel","agent_id":"snake"})") << true
                                            << std::optional(QStringLiteral("camel")) << none << none << none;
        QTest::addRow("snake case id when camel case is no string")
            << QByteArray(R"({"agentId":5,"agent_id":"snake"})") << true << std::optional(QStringLiteral("snake"))
            << none << none << none;
        QTest::addRow("tokens alone") << QByteArray(R"({"totalTokens":10})") << true << noId
                                      << std::optional<qint64>(10) << none << none;
        // Fractions are cut toward zero on both signs: 10.9 gives 10, -2.7 gives -2 and 0.5 gives
        // 0.
        QTest::addRow("truncated toward zero")
            << QByteArray(R"({"totalTokens":10.9,"totalToolUseCount":-2.7,"totalDurationMs":0.5})") << true << noId
            << std::optional<qint64>(10) << std::optional<qint64>(-2) << std::optional<qint64>(0);
        // 1e19 and -1e19 lie outside the qint64 range of about plus or minus 9.22e18, so both
        // fields are absent. The id alone still makes the telemetry present.
        QTest::addRow("beyond 64 bits counts as absent")
            << QByteArray(R"({"agentId":"x","totalTokens":1e19,"totalDurationMs":-1e19})") << true
            << std::optional(QStringLiteral("x")) << none << none << none;
        // 2^63 is 9223372036854775808, and the next double below it is 1024 less. That value is
        // the largest double that still fits in qint64 and must come back unchanged.
        QTest::addRow("largest double below 2^63")
            << QByteArray(R"({"totalTokens":9223372036854774784})") << true << noId
            << std::optional<qint64>(9223372036854774784LL) << none << none;
        QTest::addRow("numbers as strings count as absent")
            << QByteArray(R"({"agentId":"x","totalTokens":"12"})") << true << std::optional(QStringLiteral("x")) << none
            << none << none;
        QTest::addRow("only counts and duration is not enough")
            << QByteArray(R"({"totalToolUseCount":3,"totalDurationMs":4500})") << false << noId << none << none << none;
        QTest::addRow("string tokens and no id")
            << QByteArray(R"({"totalTokens":"5"})") << false << noId << none << none << none;
        QTest::addRow("not an object") << QByteArray(R"("text")") << false << noId << none << none << none;
    }

    void buildsTelemetry()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, present);
        QFETCH(std::optional<QString>, agentId);
        QFETCH(std::optional<qint64>, totalTokens);
        QFETCH(std::optional<qint64>, totalToolUseCount);
        QFETCH(std::optional<qint64>, totalDurationMs);

        // Decoded first because from takes a pointer to a JSON value, not raw bytes.
        const auto value = JSONValue::decode(json);
        QVERIFY(value);
        const auto telemetry = SubagentTelemetry::from(&*value);
        QCOMPARE(telemetry.has_value(), present);
        if (!telemetry)
            return;
        QCOMPARE(telemetry->agentId, agentId);
        QCOMPARE(telemetry->totalTokens, totalTokens);
        QCOMPARE(telemetry->totalToolUseCount, totalToolUseCount);
        QCOMPARE(telemetry->totalDurationMs, totalDurationMs);
    }

    void noTelemetryWithoutValue() { QVERIFY(!SubagentTelemetry::from(nullptr)); }

    void describesBindError_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("errorNumber");
        QTest::addColumn<QString>("description");

        // The description names the loopback address, the port and, in parentheses, the system
        // message for the error number, while port() and errorNumber() keep the raw values.
        QTest::addRow("in use") << 47711 << EADDRINUSE
                                << QStringLiteral("Cannot bind 127.0.0.1:47711 (Address already in use)");
        QTest::addRow("denied") << 80 << EACCES << QStringLiteral("Cannot bind 127.0.0.1:80 (Permission denied)");
    }

    void describesBindError()
    {
        QFETCH(int, port);
        QFETCH(int, errorNumber);
        QFETCH(QString, description);

        const auto error = HookServerError::portUnavailable(port, errorNumber);
        QCOMPARE(error.description(), description);
        QCOMPARE(error.port(), port);
        QCOMPARE(error.errorNumber(), errorNumber);
    }

    void screensRequests_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("host"); // "-" for none
        QTest::addColumn<int>("hostCount");
        QTest::addColumn<bool>("hasOrigin");
        QTest::addColumn<QByteArray>("contentType"); // "-" for none
        QTest::addColumn<bool>("methodNotAllowed");
        QTest::addColumn<unsigned>("status");

        const QByteArray json = "application/json";
        const QByteArray host = "127.0.0.1:4000";
        // A zero status means the request passes screening. Host and origin are checked before the
        // path, so an Origin header on a wrong path still gives 403 rather than 404. The method is
        // checked before the content type, so a GET without one gives 404 or 405, not 415.
        QTest::addRow("what Claude Code sends")
            << QByteArray("POST") << QByteArray("/hook") << host << 1 << false << json << false << 0u;
        QTest::addRow("localhost") << QByteArray("POST") << QByteArray("/hook") << QByteArray("localhost:4000") << 1
                                   << false << json << false << 0u;
        QTest::addRow("localhost in capitals") << QByteArray("POST") << QByteArray("/hook")
                                               << QByteArray("LOCALHOST:4000") << 1 << false << json << false << 0u;
        QTest::addRow("charset parameter") << QByteArray("POST") << QByteArray("/hook") << host << 1 << false
                                           << QByteArray("Application/JSON; charset=utf-8") << false << 0u;
        QTest::addRow("query string") << QByteArray("POST") << QByteArray("/hook?x=1") << host << 1 << false << json
                                      << false << 0u;
        QTest::addRow("rebound host name") << QByteArray("POST") << QByteArray("/hook")
                                           << QByteArray("evil.example:4000") << 1 << false << json << false << 403u;
        QTest::addRow("host without port") << QByteArray("POST") << QByteArray("/hook") << QByteArray("127.0.0.1") << 1
                                           << false << json << false << 403u;
        QTest::addRow("other port") << QByteArray("POST") << QByteArray("/hook") << QByteArray("127.0.0.1:4001") << 1
                                    << false << json << false << 403u;
        QTest::addRow("port with suffix") << QByteArray("POST") << QByteArray("/hook") << QByteArray("127.0.0.1:40000")
                                          << 1 << false << json << false << 403u;
        // Exactly one Host header is required; none or two give 403.
        QTest::addRow("no host") << QByteArray("POST") << QByteArray("/hook") << QByteArray("-") << 0 << false << json
                                 << false << 403u;
        QTest::addRow("two hosts") << QByteArray("POST") << QByteArray("/hook") << host << 2 << false << json << false
                                   << 403u;
        QTest::addRow("origin") << QByteArray("POST") << QByteArray("/hook") << host << 1 << true << json << false
                                << 403u;
        QTest::addRow("origin on a wrong path")
            << QByteArray("POST") << QByteArray("/x") << host << 1 << true << json << false << 403u;
        // The path must equal the route exactly once a query string is dropped: /hook?x=1 passes,
        // while /hooks and /other give 404.
        QTest::addRow("other path") << QByteArray("POST") << QByteArray("/other") << host << 1 << false << json << false
                                    << 404u;
        QTest::addRow("path prefix") << QByteArray("POST") << QByteArray("/hooks") << host << 1 << false << json
                                     << false << 404u;
        // A GET on the route gives 404 when the rules' third field is false; when it is true, GET
        // and DELETE give 405 instead.
        QTest::addRow("GET on the hook route")
            << QByteArray("GET") << QByteArray("/hook") << host << 1 << false << QByteArray("-") << false << 404u;
        QTest::addRow("GET on the MCP route")
            << QByteArray("GET") << QByteArray("/hook") << host << 1 << false << QByteArray("-") << true << 405u;
        QTest::addRow("DELETE on the MCP route")
            << QByteArray("DELETE") << QByteArray("/hook") << host << 1 << false << QByteArray("-") << true << 405u;
        // The media type is compared without regard to letter case, and parameters such as charset
        // are ignored, but it must be exactly application/json. application/jsonx, other types or
        // a missing header give 415.
        QTest::addRow("form post") << QByteArray("POST") << QByteArray("/hook") << host << 1 << false
                                   << QByteArray("application/x-www-form-urlencoded") << false << 415u;
        QTest::addRow("text/plain post") << QByteArray("POST") << QByteArray("/hook") << host << 1 << false
                                         << QByteArray("text/plain") << false << 415u;
        QTest::addRow("json prefix only") << QByteArray("POST") << QByteArray("/hook") << host << 1 << false
                                          << QByteArray("application/jsonx") << false << 415u;
        QTest::addRow("no content type") << QByteArray("POST") << QByteArray("/hook") << host << 1 << false
                                         << QByteArray("-") << false << 415u;
    }

    void screensRequests()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, host);
        QFETCH(int, hostCount);
        QFETCH(bool, hasOrigin);
        QFETCH(QByteArray, contentType);
        QFETCH(bool, methodNotAllowed);
        QFETCH(unsigned, status);

        // The views point into the fetched byte arrays, which live until the function returns, so
        // they stay valid through screenRequest.
        auto view
            = [](const QByteArray& bytes) { return std::string_view(bytes.constData(), std::size_t(bytes.size())); };
        RequestHead head;
        head.method = view(method);
        head.target = view(target);
        if (host != "-")
            head.host = view(host);
        head.hostCount = hostCount;
        head.hasOrigin = hasOrigin;
        if (contentType != "-")
            head.contentType = view(contentType);
        // RouteRules takes the route path, the port the Host header must carry and the flag from
        // the row.
        QCOMPARE(screenRequest(head, RouteRules { "/hook", 4000, methodNotAllowed }), status);
    }
};

CORVANE_TEST(TestHookParsing)
#include "TestHookParsing.moc"
