/*
 * Tests the debug hooks: how DebugSpawnOptions reads its variables, the shape and values of the
 * state and info JSON, and how writeFile puts them on disk. busyState builds one state document
 * from a SessionViewModel fed with captured hook fixtures, transcript updates, an agent message
 * and a notification, plus one past session. valueAt walks slash-separated paths, so each expected
 * key is one table row with its JSON type, and stateValues then checks key counts and concrete
 * values. The file tests cover permission bits under several umasks, key order and indentation, a
 * symbolic link at the target, and a target folder that does not exist.
 */
#include "core/DebugHooks.h"
#include "servers/HookEvent.h"
#include "sessions/SessionViewModel.h"

#include "TestRegistry.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <sys/stat.h>

// Lets QTest carry these two types in data columns so QFETCH can read them.
Q_DECLARE_METATYPE(JSONValue::Type)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

HookEvent capturedEvent(const QString& name)
{
    // Fixtures are read from the source tree. An unreadable one stops the whole run through
    // qFatal, since every state check depends on them.
    const QByteArray bytes
        = testsupport::readFile(testsupport::sourcePath(QStringLiteral("tests/fixtures/hooks/") + name));
    auto event = parseHookBody(std::string_view(bytes.constData(), size_t(bytes.size())));
    if (!event)
        qFatal("unreadable hook fixture %s", qPrintable(name));
    return *event;
}

HookEvent notificationEvent()
{
    // The body is parsed like a real hook request. Its message is what stateValues expects as
    // lastNotification.
    auto event = parseHookBody("{\"hook_event_name\":\"Notification\",\"notification_type\":\"permission_prompt\","
                               "\"message\":\"Claude needs your permission to use Bash\"}");
    return *event;
}

// A session that has seen a little of everything the state file reports.
std::unique_ptr<SessionViewModel> busySession()
{
    ClaudeEnvironment environment;
    environment.key = QStringLiteral("debug");
    environment.name = QStringLiteral("debug");
    auto session = std::make_unique<SessionViewModel>(SessionViewModel::Setup {
        .handle = QStringLiteral("amber-fox"),
        .environment = environment,
        .configDirectory = QStringLiteral("/base/env_debug"),
        .workingDirectory = QStringLiteral("/tmp/project"),
        .startupCommand = QStringLiteral("claude"),
        .isTerminal = false,
        .resumedFrom = std::nullopt,
        .acceptAgentMessages = true,
    });
    // Order matters here. The Bash call gets both its Pre and Post events and ends as succeeded.
    // The Agent call only gets PreToolUse, so it stays running as toolCalls/1.
    session->apply(capturedEvent(QStringLiteral("UserPromptSubmit.json")));
    session->apply(capturedEvent(QStringLiteral("PreToolUse-Bash.json")));
    session->apply(capturedEvent(QStringLiteral("PostToolUse-Bash.json")));
    session->apply(capturedEvent(QStringLiteral("PreToolUse-Agent.json")));
    session->apply(capturedEvent(QStringLiteral("SubagentStart.json")));
    // Two usage updates and one thinking update. The token figures expected in stateValues are
    // derived from these two usages.
    session->applyTranscriptUpdates({ TranscriptUpdate::makeUsage(TokenUsage { 10, 20, 300, 4000 }),
        TranscriptUpdate::makeUsage(TokenUsage { 1, 2, 3, 4 }),
        TranscriptUpdate::makeThinking(QStringLiteral("hmm…")) });
    session->appendAgentMessage(
        AgentMessage { QUuid::createUuid(), AgentMessage::Direction::outgoing, QStringLiteral("calm-owl"),
            QStringLiteral("Other work"), QStringLiteral("ping"), QDateTime::currentDateTimeUtc() });
    // Applied last, so the session ends up waiting with this message as its last notification.
    session->apply(notificationEvent());
    return session;
}

// The value at a path such as "toolCalls/0/name"; null when missing.
JSONValue valueAt(const JSONValue& root, const QString& path)
{
    const JSONValue* value = &root;
    // Each step is tried as an array index first, then as a member name. For example,
    // "toolCalls/0/name" takes member toolCalls, then element 0, then member name. A step that
    // matches neither gives a null value.
    for (const QString& step : path.split(u'/')) {
        bool isIndex = false;
        const int index = step.toInt(&isIndex);
        if (isIndex && value->asArray() && index < int(value->asArray()->size()))
            value = &value->asArray()->at(size_t(index));
        else if (const JSONValue* member = value->find(step))
            value = member;
        else
            return JSONValue();
    }
    return *value;
}

QStringList names(std::initializer_list<const char*> list)
{
    QStringList result;
    for (const char* name : list)
        result << QString::fromLatin1(name);
    return result;
}

QStringList keysOf(const JSONValue& value)
{
    QStringList keys;
    // A value that is not an object yields an empty list.
    if (const auto* object = value.asObject()) {
        for (const auto& [key, member] : *object)
            keys << key;
    }
    return keys;
}

QString stringOf(const JSONValue& value)
{
    // The placeholder matches no expected value, so a wrong type shows up as a readable mismatch.
    return value.asString() ? *value.asString() : QStringLiteral("<not a string>");
}

mode_t modeOf(const QString& path)
{
    // lstat describes a link itself rather than its target. The zeroed struct stays zero if the
    // call fails, and a zero mode fails both the S_ISREG and the 0600 checks.
    struct stat info { };
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode;
}

} // namespace

// The debug variables, the JSON of both debug files, and how they are written.
class TestDebugHooks : public QObject {
    Q_OBJECT

private slots:
    void optionsFromEnvironment_data()
    {
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<QString>("workingDirectory");
        QTest::addColumn<QString>("command");
        QTest::addColumn<std::optional<QString>>("configDirectory");
        // With nothing set, the working directory is /tmp, the command is the default one and
        // there is no configuration directory.
        QTest::addRow("none set") << QStringList {} << QStringLiteral("/tmp") << QStringLiteral("claude")
                                  << std::optional<QString>();
        QTest::addRow("all set") << QStringList { QStringLiteral("CV_DEBUG_CWD=/srv/work"),
            QStringLiteral("CV_DEBUG_STARTUP_COMMAND=claude --model opus"), QStringLiteral("CV_DEBUG_CONFIG_DIR=/cfg") }
                                 << QStringLiteral("/srv/work") << QStringLiteral("claude --model opus")
                                 << std::optional<QString>(QStringLiteral("/cfg"));
        // Present but empty is a value, not an absence.
        QTest::addRow("empty values") << QStringList { QStringLiteral("CV_DEBUG_CWD="),
            QStringLiteral("CV_DEBUG_STARTUP_COMMAND="), QStringLiteral("CV_DEBUG_CONFIG_DIR=") }
                                      << QString() << QString() << std::optional<QString>(QString());
    }
    void optionsFromEnvironment()
    {
        QFETCH(QStringList, variables);
        QFETCH(QString, workingDirectory);
        QFETCH(QString, command);
        QFETCH(std::optional<QString>, configDirectory);
        QProcessEnvironment environment;
        for (const QString& variable : variables)
            environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        const DebugSpawnOptions options = DebugSpawnOptions::fromEnvironment(environment);
        QCOMPARE(options.workingDirectory, workingDirectory);
        QCOMPARE(options.command, command);
        QCOMPARE(options.configDirectory, configDirectory);
    }

    void requestedByPresenceAlone()
    {
        QProcessEnvironment environment;
        QVERIFY(!DebugSpawnOptions::requested(environment));
        // Presence alone triggers the spawn, even with an empty value.
        environment.insert(QStringLiteral("CV_DEBUG_AUTOSPAWN"), QString());
        QVERIFY(DebugSpawnOptions::requested(environment));
    }

    // Every key of the state file with its JSON type, from a session that has seen prompts,
    // tool calls, a subagent, an agent message, tokens, thinking and a notification.
    void stateKeysAndTypes_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<JSONValue::Type>("type");
        using T = JSONValue::Type;
        const std::pair<const char*, T> rows[] = {
            { "selectedAgentId", T::string },
            { "signedIn", T::boolean },
            { "usageQueued", T::number },
            { "pastSessions/0/conversationId", T::string },
            { "pastSessions/0/envKey", T::string },
            { "pastSessions/0/title", T::string },
            { "pastSessions/0/totalTokens", T::number },
            { "sessions/0/agentId", T::string },
            { "sessions/0/handle", T::string },
            { "sessions/0/status", T::string },
            { "sessions/0/isWaiting", T::boolean },
            { "sessions/0/sessionId", T::string },
            { "sessions/0/transcriptPath", T::string },
            { "sessions/0/model", T::string },
            { "sessions/0/title", T::string },
            { "sessions/0/prompts/0", T::string },
            { "sessions/0/toolCalls/0/name", T::string },
            { "sessions/0/toolCalls/0/status", T::string },
            { "sessions/0/toolCalls/0/input", T::string },
            { "sessions/0/toolCalls/0/result", T::string },
            { "sessions/0/toolCalls/0/hasFullInput", T::boolean },
            { "sessions/0/toolCalls/0/hasFullResponse", T::boolean },
            { "sessions/0/subagents/0/id", T::string },
            { "sessions/0/subagents/0/type", T::string },
            { "sessions/0/subagents/0/status", T::string },
            { "sessions/0/subagents/0/totalTokens", T::number },
            { "sessions/0/subagents/0/toolUseCount", T::number },
            { "sessions/0/agentMessages/0/direction", T::string },
            { "sessions/0/agentMessages/0/counterpart", T::string },
            { "sessions/0/agentMessages/0/counterpartTitle", T::string },
            { "sessions/0/agentMessages/0/text", T::string },
            { "sessions/0/tokens/total", T::number },
            { "sessions/0/tokens/in", T::number },
            { "sessions/0/tokens/out", T::number },
            { "sessions/0/tokens/cacheWrite", T::number },
            { "sessions/0/tokens/cacheRead", T::number },
            { "sessions/0/tokens/context", T::number },
            { "sessions/0/tokens/contextHigh", T::number },
            { "sessions/0/tokens/turns", T::number },
            { "sessions/0/thinkingChars", T::number },
            { "sessions/0/lastNotification", T::string },
        };
        // Each path doubles as the row name, so a failing row names the key it checks.
        for (const auto& [path, type] : rows)
            QTest::newRow(path) << QString::fromLatin1(path) << type;
    }
    void stateKeysAndTypes()
    {
        QFETCH(QString, path);
        QFETCH(JSONValue::Type, type);
        const JSONValue state = busyState();
        const JSONValue value = valueAt(state, path);
        // A null value means the path did not resolve to anything.
        QVERIFY2(!value.isNull(), qPrintable(path + QStringLiteral(" is missing")));
        QCOMPARE(value.type(), type);
    }

    // No key beyond those of the table, and the values a test driver reads.
    void stateValues()
    {
        const JSONValue state = busyState();
        // keysOf lists keys in the order the object yields them, and the expected list is
        // alphabetical.
        QCOMPARE(keysOf(state), names({ "pastSessions", "selectedAgentId", "sessions", "signedIn", "usageQueued" }));
        const JSONValue session = valueAt(state, QStringLiteral("sessions/0"));
        // These counts equal the rows of the type table for each object: 15 session keys, 6 per
        // tool call, 5 per subagent, 4 per agent message and 8 under tokens. A new key has to be
        // added to both the table and these counts.
        QCOMPARE(keysOf(session).size(), 15);
        QCOMPARE(keysOf(valueAt(session, QStringLiteral("toolCalls/0"))).size(), 6);
        QCOMPARE(keysOf(valueAt(session, QStringLiteral("subagents/0"))).size(), 5);
        QCOMPARE(keysOf(valueAt(session, QStringLiteral("agentMessages/0"))).size(), 4);
        QCOMPARE(keysOf(valueAt(session, QStringLiteral("tokens"))).size(), 8);

        // text gives a placeholder for non-strings, and number gives -1 for missing or non-numeric
        // values. Either way, a wrong type fails the comparison.
        const auto text = [&](const char* path) { return stringOf(valueAt(session, QString::fromLatin1(path))); };
        const auto number
            = [&](const char* path) { return valueAt(session, QString::fromLatin1(path)).asNumber().value_or(-1); };
        QCOMPARE(text("status"), QStringLiteral("running"));
        // The notification applied last leaves the session waiting.
        QCOMPARE(valueAt(session, QStringLiteral("isWaiting")).asBool(), std::optional<bool>(true));
        QCOMPARE(text("sessionId"), QStringLiteral("7cf76be3-ad69-4aec-a518-9de6d93e6d88"));
        QCOMPARE(text("model"), QString()); // none reported: empty, not absent
        QCOMPARE(text("prompts/0"), QStringLiteral("hello"));
        QCOMPARE(text("toolCalls/0/name"), QStringLiteral("Bash"));
        QCOMPARE(text("toolCalls/0/status"), QStringLiteral("succeeded"));
        // The Agent call never got a PostToolUse event, so it is still running with an empty
        // result.
        QCOMPARE(text("toolCalls/1/status"), QStringLiteral("running"));
        QCOMPARE(text("toolCalls/1/result"), QString());
        QCOMPARE(valueAt(session, QStringLiteral("toolCalls/0/hasFullInput")).asBool(), std::optional<bool>(true));
        QCOMPARE(text("subagents/0/type"), QStringLiteral("general-purpose"));
        QCOMPARE(text("subagents/0/status"), QStringLiteral("running"));
        QCOMPARE(number("subagents/0/totalTokens"), 0.0);
        QCOMPARE(text("agentMessages/0/direction"), QStringLiteral("out"));
        QCOMPARE(text("agentMessages/0/counterpart"), QStringLiteral("calm-owl"));
        // The total adds every field of both usages: 10 + 20 + 300 + 4000 = 4330, plus 1 + 2 + 3 +
        // 4 = 10. Each of in, out, cacheWrite and cacheRead sums one field across both usages, for
        // example in = 10 + 1 = 11.
        QCOMPARE(number("tokens/total"), 4330.0 + 10.0);
        QCOMPARE(number("tokens/in"), 11.0);
        QCOMPARE(number("tokens/out"), 22.0);
        QCOMPARE(number("tokens/cacheWrite"), 303.0);
        QCOMPARE(number("tokens/cacheRead"), 4004.0);
        // 8 equals 1 + 3 + 4, the in, cacheWrite and cacheRead of the last usage. 4310 equals 10 +
        // 300 + 4000 from the first usage, the larger of the two.
        QCOMPARE(number("tokens/context"), 8.0);
        QCOMPARE(number("tokens/contextHigh"), 4310.0);
        // One turn is counted per usage update.
        QCOMPARE(number("tokens/turns"), 2.0);
        // "hmm…" is four characters, because the ellipsis is a single character.
        QCOMPARE(number("thinkingChars"), 4.0);
        QCOMPARE(text("lastNotification"), QStringLiteral("Claude needs your permission to use Bash"));
    }

    // The timer keeps writing while no session is live.
    void emptyState()
    {
        // Default options with no sessions. selectedAgentId must still be present, as an empty
        // string.
        const JSONValue state = debughooks::stateJSON({});
        QCOMPARE(stringOf(valueAt(state, QStringLiteral("selectedAgentId"))), QString());
        QVERIFY(valueAt(state, QStringLiteral("sessions")).asArray()->empty());
        QVERIFY(valueAt(state, QStringLiteral("pastSessions")).asArray()->empty());
    }

    void infoFile()
    {
        const JSONValue info
            = debughooks::infoJSON(QStringLiteral("A-1"), QStringLiteral("/b/env_debug"), 47711, 47712);
        QCOMPARE(keysOf(info), names({ "agentId", "envDir", "hookPort", "mcpPort" }));
        QCOMPARE(info.numberAt(u"hookPort"), std::optional<double>(47711));
        QCOMPARE(info.numberAt(u"mcpPort"), std::optional<double>(47712));
    }

    // Pretty, keys sorted at every level, owner-only whatever the umask or the mode of the file
    // it replaces.
    void writtenFile_data()
    {
        QTest::addColumn<int>("umask");
        QTest::addColumn<bool>("existing");
        // A umask of 0 masks nothing and 077 masks every group and other bit. The result must be
        // 0600 either way.
        QTest::addRow("permissive umask, new file") << 0 << false;
        QTest::addRow("strict umask, new file") << 077 << false;
        QTest::addRow("replaces a world-readable file") << 022 << true;
    }
    void writtenFile()
    {
        QFETCH(int, umask);
        QFETCH(bool, existing);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("corvane_state.json"));
        if (existing) {
            QVERIFY(testsupport::writeFile(path, "old"));
            // The old file starts with wider permissions, so the check below shows they are not
            // carried over.
            QFile::setPermissions(path, QFileDevice::Permissions(0x6644));
        }
        // umask is process-wide, so it is restored right after the write and cannot affect later
        // tests.
        const mode_t previous = ::umask(mode_t(umask));
        const auto written = debughooks::writeFile(path, busyState());
        ::umask(previous);
        QVERIFY2(written, qPrintable(written ? QString() : written.error().description()));
        QCOMPARE(modeOf(path) & 07777, mode_t(0600));
        QVERIFY(S_ISREG(modeOf(path)));

        const QByteArray text = testsupport::readFile(path);
        // A newline and two spaces before a top-level key show the output is indented rather than
        // compact.
        QVERIFY(text.contains("\n  \"pastSessions\": ["));
        const auto decoded = JSONValue::decode(text);
        QVERIFY(decoded);
        // busyState reuses one static session, so this second call produces the same agent id and
        // contents as the written document.
        QCOMPARE(*decoded, busyState());
        // Sorted keys, in the text itself.
        QVERIFY(text.indexOf("\"pastSessions\"") < text.indexOf("\"selectedAgentId\""));
        // Each pair sits in one object: the session, then its tokens, then the session again.
        QVERIFY(text.indexOf("\"agentId\"") < text.indexOf("\"agentMessages\""));
        QVERIFY(text.indexOf("\"cacheRead\"") < text.indexOf("\"cacheWrite\""));
        QVERIFY(text.indexOf("\"toolCalls\"") < text.indexOf("\"transcriptPath\""));
    }

    // Anyone can put a link where the file goes in /tmp: the link itself is replaced, what it
    // points at is left alone.
    void linkAtTargetReplaced_data()
    {
        QTest::addColumn<bool>("dangling");
        QTest::addRow("link to a file") << false;
        QTest::addRow("dangling link") << true;
    }
    void linkAtTargetReplaced()
    {
        QFETCH(bool, dangling);
        QTemporaryDir folder;
        const QString victim = folder.filePath(QStringLiteral("victim"));
        const QString path = folder.filePath(QStringLiteral("corvane_debug.json"));
        if (!dangling)
            QVERIFY(testsupport::writeFile(victim, "precious"));
        // The path becomes a symbolic link to victim. In the dangling row, victim does not exist.
        QVERIFY(QFile::link(victim, path));

        QVERIFY(debughooks::writeFile(path, debughooks::infoJSON(QStringLiteral("A"), QStringLiteral("/e"), 1, 2)));
        // After the write, the path is a regular file rather than the link.
        QVERIFY(!QFileInfo(path).isSymLink());
        QVERIFY(JSONValue::decode(testsupport::readFile(path)));
        QCOMPARE(modeOf(path) & 07777, mode_t(0600));
        // The link's target is neither created nor changed.
        QCOMPARE(QFileInfo::exists(victim), !dangling);
        if (!dangling)
            QCOMPARE(testsupport::readFile(victim), QByteArray("precious"));
    }

    void unwritableTargetFails()
    {
        QTemporaryDir folder;
        // The parent folder "missing" does not exist, so the write must fail.
        const auto written = debughooks::writeFile(
            folder.filePath(QStringLiteral("missing/corvane_state.json")), debughooks::stateJSON({}));
        QVERIFY(!written);
        // Nothing at all may be left in the folder after the failed write.
        QVERIFY(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    }

private:
    static JSONValue busyState()
    {
        // A static session is created once and shared by every call, so its agent id stays the
        // same between calls. That is what lets two busyState results compare equal.
        static const auto session = busySession();
        PastSession past;
        past.conversationId = QStringLiteral("c73cd2b3");
        past.envKey = QStringLiteral("debug");
        past.totalTokens = 42;
        const std::vector<PastSession> pastSessions { past };
        const QList<SessionViewModel*> sessions { session.get() };
        // The vectors pointed to here are locals that stay alive until stateJSON returns.
        return debughooks::stateJSON({ session->agentId(), true, 3, &pastSessions, &sessions });
    }
};

CORVANE_TEST(TestDebugHooks)
#include "TestDebugHooks.moc"
