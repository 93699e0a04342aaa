/*
 * Builds the JSON documents of the debug hooks and writes them to disk. DebugSpawnOptions reads
 * the CV_DEBUG_* variables, falling back to fixed defaults. The debughooks functions turn a
 * session, past sessions and a StateSnapshot into JSONValue objects through small converters in
 * the anonymous namespace. Optional text is emitted as an empty string, so every key is always
 * present. writeState fills a snapshot from the AppState getters, pointing at its lists rather
 * than copying them, then hands the converted object to writeFile, which encodes it and replaces
 * the file atomically with owner-only permissions.
 */
#include "DebugHooks.h"

#include "account/AccountStore.h"
#include "account/UsageReporter.h"
#include "core/AppState.h"
#include "sessions/SessionViewModel.h"

namespace {

const QString autospawnVariable = QStringLiteral("CV_DEBUG_AUTOSPAWN");

// A missing value becomes an empty string rather than null, so each of these keys always carries a
// string.
QString orEmpty(const std::optional<QString>& value)
{
    return value.value_or(QString());
}

// The full input and response are never written, only whether they exist; the short previews are
// written as they are, and the status as its raw value.
JSONValue toolCallJSON(const ToolCallRecord& call)
{
    return JSONValue::Object {
        { QStringLiteral("name"), call.name },
        { QStringLiteral("status"), rawValue(call.status) },
        { QStringLiteral("input"), call.inputPreview },
        { QStringLiteral("result"), orEmpty(call.resultPreview) },
        { QStringLiteral("hasFullInput"), call.input.has_value() },
        { QStringLiteral("hasFullResponse"), call.response.has_value() },
    };
}

// Missing totals count as zero, so a subagent that has reported nothing yet shows 0. Any status
// other than running is written as "finished".
JSONValue subagentJSON(const SubagentRecord& subagent)
{
    return JSONValue::Object {
        { QStringLiteral("id"), subagent.id },
        { QStringLiteral("type"), orEmpty(subagent.agentType) },
        { QStringLiteral("status"),
            subagent.status == SubagentRecord::Status::running ? QStringLiteral("running")
                                                               : QStringLiteral("finished") },
        { QStringLiteral("totalTokens"), qint64(subagent.totalTokens.value_or(0)) },
        { QStringLiteral("toolUseCount"), qint64(subagent.totalToolUseCount.value_or(0)) },
    };
}

// Only the incoming direction maps to "in"; every other direction is written as "out".
JSONValue agentMessageJSON(const AgentMessage& message)
{
    return JSONValue::Object {
        { QStringLiteral("direction"),
            message.direction == AgentMessage::Direction::incoming ? QStringLiteral("in") : QStringLiteral("out") },
        { QStringLiteral("counterpart"), message.counterpartHandle },
        { QStringLiteral("counterpartTitle"), message.counterpartTitle },
        { QStringLiteral("text"), message.text },
    };
}

JSONValue tokensJSON(const TokenStats& tokens)
{
    // The total sums the four counters, for example in 100, out 20, cache write 5 and cache read
    // 75 give 200; the context figures and the turn count stay out of it.
    const std::int64_t total = tokens.totalInputTokens + tokens.totalOutputTokens + tokens.totalCacheCreationTokens
        + tokens.totalCacheReadTokens;
    return JSONValue::Object {
        { QStringLiteral("total"), qint64(total) },
        { QStringLiteral("in"), qint64(tokens.totalInputTokens) },
        { QStringLiteral("out"), qint64(tokens.totalOutputTokens) },
        { QStringLiteral("cacheWrite"), qint64(tokens.totalCacheCreationTokens) },
        { QStringLiteral("cacheRead"), qint64(tokens.totalCacheReadTokens) },
        { QStringLiteral("context"), qint64(tokens.lastContextTokens) },
        { QStringLiteral("contextHigh"), qint64(tokens.contextHighWater) },
        { QStringLiteral("turns"), qint64(tokens.assistantMessageCount) },
    };
}

JSONValue pastSessionJSON(const PastSession& past)
{
    return JSONValue::Object {
        { QStringLiteral("conversationId"), past.conversationId },
        { QStringLiteral("envKey"), past.envKey },
        { QStringLiteral("title"), orEmpty(past.title) },
        { QStringLiteral("totalTokens"), qint64(past.totalTokens) },
    };
}

// Converts any range with a known size into a JSON array in the same order, one converted element
// per entry; reserving first avoids regrowth.
template <typename T, typename F> JSONValue arrayOf(const T& list, F&& convert)
{
    JSONValue::Array array;
    array.reserve(std::size(list));
    for (const auto& element : list)
        array.push_back(convert(element));
    return array;
}

} // namespace

// Only the autospawn variable decides; setting the other CV_DEBUG_* variables alone spawns
// nothing.
bool DebugSpawnOptions::requested(const QProcessEnvironment& environment)
{
    return environment.contains(autospawnVariable);
}

DebugSpawnOptions DebugSpawnOptions::fromEnvironment(const QProcessEnvironment& environment)
{
    DebugSpawnOptions options;
    const QString cwd = QStringLiteral("CV_DEBUG_CWD");
    const QString command = QStringLiteral("CV_DEBUG_STARTUP_COMMAND");
    const QString configDirectory = QStringLiteral("CV_DEBUG_CONFIG_DIR");
    // A present but empty variable is used as it is, so an empty CV_DEBUG_CWD gives an empty
    // working directory rather than "/tmp".
    options.workingDirectory = environment.contains(cwd) ? environment.value(cwd) : QStringLiteral("/tmp");
    options.command = environment.contains(command) ? environment.value(command) : QStringLiteral("claude");
    if (environment.contains(configDirectory))
        options.configDirectory = environment.value(configDirectory);
    return options;
}

namespace debughooks {

JSONValue infoJSON(const QString& agentId, const QString& environmentDirectory, int hookPort, int mcpPort)
{
    return JSONValue::Object {
        { QStringLiteral("agentId"), agentId },
        { QStringLiteral("envDir"), environmentDirectory },
        { QStringLiteral("hookPort"), hookPort },
        { QStringLiteral("mcpPort"), mcpPort },
    };
}

// The thinking text itself is left out and only its length in characters is written; prompts are
// reduced to their text.
JSONValue sessionJSON(const SessionViewModel& session)
{
    return JSONValue::Object {
        { QStringLiteral("agentId"), session.agentId() },
        { QStringLiteral("handle"), session.handle() },
        { QStringLiteral("status"), rawValue(session.status()) },
        { QStringLiteral("isWaiting"), session.isWaiting() },
        { QStringLiteral("sessionId"), orEmpty(session.sessionId()) },
        { QStringLiteral("transcriptPath"), orEmpty(session.transcriptPath()) },
        { QStringLiteral("model"), orEmpty(session.modelName()) },
        { QStringLiteral("title"), session.displayTitle() },
        { QStringLiteral("prompts"),
            arrayOf(session.prompts(), [](const PromptRecord& prompt) { return JSONValue(prompt.text); }) },
        { QStringLiteral("toolCalls"), arrayOf(session.toolCalls(), toolCallJSON) },
        { QStringLiteral("subagents"), arrayOf(session.subagents(), subagentJSON) },
        { QStringLiteral("agentMessages"), arrayOf(session.agentMessages(), agentMessageJSON) },
        { QStringLiteral("tokens"), tokensJSON(session.tokens()) },
        { QStringLiteral("thinkingChars"), qint64(session.thinking().size()) },
        { QStringLiteral("lastNotification"), orEmpty(session.lastNotification()) },
    };
}

// A null list pointer gives an empty array. Each session pointer in the list is dereferenced, so
// the list must hold no null entries.
JSONValue stateJSON(const StateSnapshot& snapshot)
{
    return JSONValue::Object {
        { QStringLiteral("selectedAgentId"), orEmpty(snapshot.selectedAgentId) },
        { QStringLiteral("signedIn"), snapshot.signedIn },
        { QStringLiteral("usageQueued"), snapshot.usageQueued },
        { QStringLiteral("pastSessions"),
            snapshot.pastSessions ? arrayOf(*snapshot.pastSessions, pastSessionJSON) : JSONValue::Array {} },
        { QStringLiteral("sessions"),
            snapshot.sessions
                ? arrayOf(*snapshot.sessions, [](const SessionViewModel* session) { return sessionJSON(*session); })
                : JSONValue::Array {} },
    };
}

std::expected<void, FileError> writeFile(const QString& path, const JSONValue& value)
{
    QByteArray encoded = value.encode(JSONValue::EncodeOptions { .pretty = true });
    // An empty encoding counts as failure and nothing is written, so a file already there keeps
    // its previous content.
    if (encoded.isEmpty())
        return std::unexpected(FileError(QStringLiteral("The debug state could not be encoded.")));
    // Appended only after the check, so the emptiness test sees just the encoder's output.
    encoded += '\n';
    return writeFileAtomically(path, encoded, FilePermissions::ownerOnly);
}

void writeState(const AppState& state, const QString& path)
{
    StateSnapshot snapshot;
    snapshot.selectedAgentId = state.selectedAgentId();
    snapshot.signedIn = state.accountStore().signedIn();
    snapshot.usageQueued = state.usageReporter().queuedCount();
    // The snapshot points into the state's own lists, which must not change before stateJSON
    // returns; here both happen within this one call.
    snapshot.pastSessions = &state.pastSessions();
    snapshot.sessions = &state.sessions();
    (void)writeFile(path, stateJSON(snapshot));
}

} // namespace debughooks
