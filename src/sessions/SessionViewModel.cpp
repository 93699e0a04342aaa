/*
 * Keeps the live state of one Claude Code session for the interface. Two feeds update it: hook
 * events through apply, and parsed transcript entries through applyTranscriptUpdates. Each change
 * goes through a setter that compares first and emits the field's signal plus changed only when
 * the value differs. Tool calls, prompts, subagents and agent messages are lists that only grow,
 * and their entries are updated in place. Optional callbacks report a new transcript path, entry
 * into waiting and any waiting change, and makePastSession turns the final state into the stored
 * record.
 */
#include "SessionViewModel.h"

#include "servers/HookEvent.h"
#include "servers/SubagentTelemetry.h"

#include <QUuid>

#include <cstdint>
#include <initializer_list>

namespace {

QString newUuidText()
{
    // Used for the agent id and for subagents whose events name no id; each call gives a new
    // value, so such subagents never match an existing record.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// What a file manager would call the folder's name: "/a/b/" gives "b", "/" gives "/".
QString lastPathComponent(const QString& path)
{
    int end = path.size();
    // Trailing slashes are stripped but one character is always kept, so "/a/b//" becomes "/a/b"
    // and "/" stays "/".
    while (end > 1 && path[end - 1] == QLatin1Char('/'))
        --end;
    const QString trimmed = path.left(end);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    // Without a slash, lastIndexOf returns -1 and mid(0) gives the whole string, so "repo" stays
    // "repo"; an empty path gives an empty name.
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

// Claude Code starts subagents in the background and answers their tool call at once; the
// answer then names the agent but says nothing about its end, which SubagentStop reports.
bool isBackgroundLaunch(const JSONValue* response)
{
    // Either marker counts: isAsync true, or a status of async_launched. A null response is never
    // a launch.
    return response
        && (response->boolAt(u"isAsync") == true || response->stringAt(u"status") == QLatin1String("async_launched"));
}

template <typename T> bool assign(T& member, const T& value)
{
    // Returns whether the value changed, so that setters emit signals only on a real change.
    if (member == value)
        return false;
    member = value;
    return true;
}

// Counts come from files and payloads anyone can write; wrapping keeps a hostile value from
// being undefined behaviour, and real sessions stay far below the 64-bit range.
std::int64_t wrappingSum(std::initializer_list<std::int64_t> values)
{
    std::uint64_t sum = 0;
    // Unsigned addition wraps modulo 2^64, and converting back gives the two's-complement result,
    // so INT64_MAX plus 1 becomes INT64_MIN.
    for (const std::int64_t value : values)
        sum += std::uint64_t(value);
    return std::int64_t(sum);
}

} // namespace

SessionViewModel::SessionViewModel(Setup setup, Clock clock, QObject* parent)
    : QObject(parent)
    , m_setup(std::move(setup))
    , m_clock(std::move(clock))
    , m_agentId(newUuidText())
{
    // The creation time comes from now(), so an injected clock controls it too.
    m_createdAt = now();
    // A terminal session counts as running at once; others stay starting until a SessionStart or a
    // prompt arrives.
    m_status = m_setup.isTerminal ? SessionStatus::running : SessionStatus::starting;
    m_acceptAgentMessages = m_setup.acceptAgentMessages;
}

QDateTime SessionViewModel::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

void SessionViewModel::setOnTranscriptChanged(std::function<void(const QString&)> callback)
{
    m_onTranscriptChanged = std::move(callback);
}

void SessionViewModel::setOnAttentionNeeded(std::function<void()> callback)
{
    m_onAttentionNeeded = std::move(callback);
}

void SessionViewModel::setOnWaitingChanged(std::function<void()> callback)
{
    m_onWaitingChanged = std::move(callback);
}

void SessionViewModel::apply(const HookEvent& event)
{
    const JSONValue& payload = event.raw;
    // An event without a name becomes Unknown, which matches no branch below, so only its identity
    // fields are applied.
    const QString name = payload.stringAt(u"hook_event_name").value_or(QStringLiteral("Unknown"));

    if (name == QLatin1String("SessionEnd")) {
        // SessionEnd is handled before identity, so the end of another conversation cannot
        // overwrite the session id, reset the tokens or change the transcript path.
        endSession(payload);
        return;
    }
    if (payload.isObject())
        applyIdentity(payload);

    if (name == QLatin1String("SessionStart")) {
        setStatus(SessionStatus::running);
        if (const auto model = payload.stringAt(u"model"))
            setModelName(model);
    } else if (name == QLatin1String("UserPromptSubmit")) {
        setStatus(SessionStatus::running);
        setWaiting(false);
        // A new prompt means the previous turn is over, so subagents still marked running are
        // closed.
        finishRunningSubagents();
        // A prompt without text is not recorded, but the status and waiting changes above still
        // apply.
        if (auto prompt = payload.stringAt(u"prompt")) {
            m_prompts.push_back(PromptRecord { QUuid::createUuid(), std::move(*prompt), now() });
            emit promptsChanged();
            emit changed();
        }
    } else if (name == QLatin1String("PreToolUse")) {
        setWaiting(false);
        ToolCallRecord record;
        record.id = QUuid::createUuid();
        // The tool_use_id is kept so that the matching PostToolUse finds this call; calls without
        // one are matched by name instead.
        record.toolUseId = payload.stringAt(u"tool_use_id");
        record.name = payload.stringAt(u"tool_name").value_or(QStringLiteral("?"));
        record.setInput(payload.find(u"tool_input"));
        record.startedAt = now();
        m_toolCalls.push_back(std::move(record));
        emit toolCallsChanged();
        emit changed();
    } else if (name == QLatin1String("PostToolUse") || name == QLatin1String("PostToolUseFailure")) {
        setWaiting(false);
        completeToolCall(payload,
            name == QLatin1String("PostToolUse") ? ToolCallRecord::Status::succeeded : ToolCallRecord::Status::failed);
        // Any completed tool whose response has an agent id or a token count is taken as a
        // subagent's result.
        applySubagentTelemetry(payload);
    } else if (name == QLatin1String("SubagentStart")) {
        startSubagent(event);
    } else if (name == QLatin1String("SubagentStop")) {
        stopSubagent(event);
    } else if (name == QLatin1String("Stop")) {
        finishRunningSubagents();
        // Claude Code sends its idle Notification only a minute after the turn ends; waiting
        // from Stop keeps a finished session from looking busy meanwhile.
        enterWaiting();
    } else if (name == QLatin1String("Notification")) {
        // The message is stored even when absent, which clears the last notification to none.
        setLastNotification(payload.stringAt(u"message"));
        enterWaiting();
    }
}

void SessionViewModel::applyIdentity(const JSONValue& payload)
{
    // Only a present session id that differs is applied; events without one keep the current id.
    if (auto sessionId = payload.stringAt(u"session_id"); sessionId && sessionId != m_sessionId) {
        // The first id is taken without a reset, since nothing was known before it.
        if (m_sessionId) {
            // A new conversation in the same terminal (/clear, /resume): what the transcript
            // told about the old one no longer holds.
            setTokens(TokenStats {});
            setThinking(QString());
            setAiTitle(std::nullopt);
            setStatus(SessionStatus::running);
        }
        setSessionId(sessionId);
    }
    if (auto path = payload.stringAt(u"transcript_path"); path && path != m_transcriptPath) {
        setTranscriptPath(path);
        // The callback gets the path only when it changed, so repeated events with the same path
        // do not call it again.
        if (m_onTranscriptChanged)
            m_onTranscriptChanged(*path);
    }
}

void SessionViewModel::completeToolCall(const JSONValue& payload, ToolCallRecord::Status result)
{
    ToolCallRecord* target = nullptr;
    if (const auto toolUseId = payload.stringAt(u"tool_use_id")) {
        // With an id, only that exact call is completed; an unknown id completes nothing and does
        // not fall back to matching by name.
        const auto it = std::ranges::find(m_toolCalls, toolUseId, &ToolCallRecord::toolUseId);
        if (it != m_toolCalls.end())
            target = &*it;
    } else {
        const QString name = payload.stringAt(u"tool_name").value_or(QStringLiteral("?"));
        // Searching from the end picks the most recent running call of that name, so with two
        // running Read calls the second is completed first.
        for (auto it = m_toolCalls.rbegin(); it != m_toolCalls.rend(); ++it) {
            if (it->status == ToolCallRecord::Status::running && it->name == name) {
                target = &*it;
                break;
            }
        }
    }
    if (!target)
        return;
    target->complete(result, payload.find(u"tool_response"), now());
    emit toolCallsChanged();
    emit changed();
}

void SessionViewModel::applySubagentTelemetry(const JSONValue& payload)
{
    if (!payload.isObject())
        return;
    const JSONValue* response = payload.find(u"tool_response");
    const auto telemetry = SubagentTelemetry::from(response);
    if (!telemetry)
        return;
    // Telemetry without an agent id gets a new id and so always becomes a new record.
    const QString id = telemetry->agentId.value_or(newUuidText());
    auto it = std::ranges::find(m_subagents, id, &SubagentRecord::id);
    if (it == m_subagents.end()) {
        SubagentRecord record;
        record.id = id;
        record.startedAt = now();
        m_subagents.push_back(std::move(record));
        it = std::prev(m_subagents.end());
    }
    // A background launch only registers the subagent; its end comes later through SubagentStop or
    // finishRunningSubagents.
    if (!isBackgroundLaunch(response)) {
        it->status = SubagentRecord::Status::finished;
        // An end time already set is kept, so a repeated report does not move it.
        if (!it->endedAt)
            it->endedAt = now();
    }
    // Counts are overwritten only when reported, so a later partial report keeps the earlier
    // values.
    if (telemetry->totalTokens)
        it->totalTokens = telemetry->totalTokens;
    if (telemetry->totalToolUseCount)
        it->totalToolUseCount = telemetry->totalToolUseCount;
    if (telemetry->totalDurationMs)
        it->totalDurationMs = telemetry->totalDurationMs;
    emit subagentsChanged();
    emit changed();
}

void SessionViewModel::startSubagent(const HookEvent& event)
{
    const QString id = event.subagentId().value_or(newUuidText());
    // A repeated start for a known id is ignored, which keeps the original type, description and
    // start time.
    if (std::ranges::find(m_subagents, id, &SubagentRecord::id) != m_subagents.end())
        return;
    SubagentRecord record;
    record.id = id;
    record.agentType = event.subagentType();
    record.descriptionText = event.raw.stringAt(u"description");
    record.startedAt = now();
    m_subagents.push_back(std::move(record));
    emit subagentsChanged();
    emit changed();
}

void SessionViewModel::stopSubagent(const HookEvent& event)
{
    const auto id = event.subagentId();
    // A stop without an id, or for an unknown subagent, changes nothing; unlike
    // finishRunningSubagents, a stop replaces any earlier end time.
    if (!id)
        return;
    const auto it = std::ranges::find(m_subagents, *id, &SubagentRecord::id);
    if (it == m_subagents.end())
        return;
    it->status = SubagentRecord::Status::finished;
    it->endedAt = now();
    emit subagentsChanged();
    emit changed();
}

void SessionViewModel::finishRunningSubagents()
{
    bool any = false;
    for (SubagentRecord& subagent : m_subagents) {
        if (subagent.status != SubagentRecord::Status::running)
            continue;
        subagent.status = SubagentRecord::Status::finished;
        if (!subagent.endedAt)
            subagent.endedAt = now();
        any = true;
    }
    if (any) {
        emit subagentsChanged();
        emit changed();
    }
}

void SessionViewModel::endSession(const JSONValue& payload)
{
    // Compared as optionals: a session that never learnt its id ends only on a SessionEnd that
    // also carries none.
    if (payload.stringAt(u"session_id") != m_sessionId)
        return; // another conversation's end
    const auto reason = payload.stringAt(u"reason");
    // /clear and /resume end one conversation but keep the process, whose next events bring the
    // new id to applyIdentity.
    if (reason == QLatin1String("resume") || reason == QLatin1String("clear"))
        return; // the process goes on with a new conversation
    setStatus(SessionStatus::ended);
    setWaiting(false);
}

void SessionViewModel::enterWaiting()
{
    // The attention callback fires only on entering waiting, so a Stop followed by a Notification
    // calls it once.
    const bool wasWaiting = m_isWaiting;
    setWaiting(true);
    if (!wasWaiting && m_onAttentionNeeded)
        m_onAttentionNeeded();
}

void SessionViewModel::applyTranscriptUpdates(const std::vector<TranscriptUpdate>& updates)
{
    if (updates.empty())
        return;
    // Changes are built on copies and applied once at the end, so a batch emits each signal at
    // most once.
    TokenStats tokens = m_tokens;
    QString thinking = m_thinking;
    std::optional<QString> title = m_aiTitle;
    for (const TranscriptUpdate& update : updates) {
        switch (update.kind) {
        case TranscriptUpdate::Kind::usage:
            tokens.add(update.usage);
            break;
        case TranscriptUpdate::Kind::thinking:
            // Thinking blocks are joined with a blank line, so "a" then "b" gives "a\n\nb".
            if (!thinking.isEmpty())
                thinking += QLatin1String("\n\n");
            thinking += update.text;
            break;
        case TranscriptUpdate::Kind::title:
            // The last title in the batch wins.
            title = update.text;
            break;
        }
    }
    setTokens(tokens);
    setThinking(thinking);
    setAiTitle(title);
}

void SessionViewModel::setWaiting(bool waiting)
{
    if (m_isWaiting == waiting)
        return;
    m_isWaiting = waiting;
    emit waitingChanged();
    emit changed();
    // The callback runs after the signals, both on entering and on leaving waiting.
    if (m_onWaitingChanged)
        m_onWaitingChanged();
}

void SessionViewModel::markEnded()
{
    // Ends the session without the session id check that endSession makes.
    setStatus(SessionStatus::ended);
    setWaiting(false);
}

void SessionViewModel::setCustomName(const std::optional<QString>& name)
{
    if (m_customName == name)
        return;
    m_customName = name;
    emit customNameChanged();
    emit changed();
}

void SessionViewModel::setAcceptAgentMessages(bool accept)
{
    if (m_acceptAgentMessages == accept)
        return;
    m_acceptAgentMessages = accept;
    emit acceptAgentMessagesChanged();
    emit changed();
}

void SessionViewModel::appendAgentMessage(AgentMessage message)
{
    m_agentMessages.push_back(std::move(message));
    emit agentMessagesChanged();
    emit changed();
}

QString SessionViewModel::folderName() const
{
    return lastPathComponent(m_setup.workingDirectory);
}

QString SessionViewModel::displayTitle() const
{
    // An empty custom name counts as none and falls through to the derived titles.
    if (m_customName && !m_customName->isEmpty())
        return *m_customName;
    const QString folder = lastPathComponent(m_setup.workingDirectory);
    // Terminal sessions never show the AI title, only the folder.
    if (m_setup.isTerminal)
        return QStringLiteral("Terminal — ") + folder;
    if (m_aiTitle && !m_aiTitle->isEmpty())
        return *m_aiTitle;
    return folder + QStringLiteral(" — ") + m_setup.environment.name;
}

PastSession SessionViewModel::makePastSession(const QDateTime& endedAt) const
{
    // A session that never got an id from Claude Code is stored under "local-" plus the agent id,
    // which is new for each view model. The stored title prefers the custom name over the AI
    // title, and either may be none. The total sums the four counts, so 100 input, 50 output, 10
    // cache creation and 1000 cache read give 1160.
    return PastSession {
        .conversationId = m_sessionId.value_or(QStringLiteral("local-") + m_agentId),
        .envKey = m_setup.environment.key,
        .workingDirectory = m_setup.workingDirectory,
        .transcriptPath = m_transcriptPath,
        .title = m_customName ? m_customName : m_aiTitle,
        .customName = m_customName,
        .model = m_modelName,
        .createdAt = m_createdAt,
        .endedAt = endedAt,
        .totalTokens = wrappingSum({ m_tokens.totalInputTokens, m_tokens.totalOutputTokens,
            m_tokens.totalCacheCreationTokens, m_tokens.totalCacheReadTokens }),
        .inputTokens = m_tokens.totalInputTokens,
        .outputTokens = m_tokens.totalOutputTokens,
        .cacheCreationTokens = m_tokens.totalCacheCreationTokens,
        .cacheReadTokens = m_tokens.totalCacheReadTokens,
        .turns = m_tokens.assistantMessageCount,
    };
}

void SessionViewModel::setSessionId(const std::optional<QString>& value)
{
    // Every setter below follows this pattern: assign compares, and the signals follow only a
    // change.
    if (assign(m_sessionId, value)) {
        emit sessionIdChanged();
        emit changed();
    }
}

void SessionViewModel::setTranscriptPath(const std::optional<QString>& value)
{
    if (assign(m_transcriptPath, value)) {
        emit transcriptPathChanged();
        emit changed();
    }
}

void SessionViewModel::setModelName(const std::optional<QString>& value)
{
    if (assign(m_modelName, value)) {
        emit modelNameChanged();
        emit changed();
    }
}

void SessionViewModel::setStatus(SessionStatus value)
{
    if (assign(m_status, value)) {
        emit statusChanged();
        emit changed();
    }
}

void SessionViewModel::setAiTitle(const std::optional<QString>& value)
{
    if (assign(m_aiTitle, value)) {
        emit aiTitleChanged();
        emit changed();
    }
}

void SessionViewModel::setThinking(const QString& value)
{
    if (assign(m_thinking, value)) {
        emit thinkingChanged();
        emit changed();
    }
}

void SessionViewModel::setTokens(const TokenStats& value)
{
    if (assign(m_tokens, value)) {
        emit tokensChanged();
        emit changed();
    }
}

void SessionViewModel::setLastNotification(const std::optional<QString>& value)
{
    if (assign(m_lastNotification, value)) {
        emit lastNotificationChanged();
        emit changed();
    }
}
