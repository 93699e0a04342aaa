#pragma once

#include "environments/ClaudeEnvironment.h"
#include "sessions/AgentMessage.h"
#include "sessions/PastSession.h"
#include "sessions/PromptRecord.h"
#include "sessions/SessionStatus.h"
#include "sessions/SubagentRecord.h"
#include "sessions/TokenStats.h"
#include "sessions/ToolCallRecord.h"
#include "sessions/TranscriptUpdate.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

struct HookEvent;

// The live model of one session (Claude Code in a terminal, or a plain terminal): identity,
// status, waiting state, prompts, tool calls, subagents, agent messages, thinking, tokens and
// title. Fed by hook events (apply) and transcript updates (applyTranscriptUpdates). Created
// and owned by the application object; GUI thread only. Every observable field has a change
// signal, and `changed` follows each change.
class SessionViewModel : public QObject {
    Q_OBJECT

public:
    // What the application object fixes at creation.
    struct Setup {
        QString handle;
        ClaudeEnvironment environment;
        QString configDirectory;
        QString workingDirectory;
        QString startupCommand;
        bool isTerminal = false;
        std::optional<PastSession> resumedFrom;
        bool acceptAgentMessages = true;
    };
    using Clock = std::function<QDateTime()>;

    // A new agent id is made here; `clock` (default: the system clock) dates creation, records
    // and completions.
    explicit SessionViewModel(Setup setup, Clock clock = {}, QObject* parent = nullptr);

    const QString& agentId() const { return m_agentId; }
    const QString& handle() const { return m_setup.handle; }
    const ClaudeEnvironment& environment() const { return m_setup.environment; }
    const QString& configDirectory() const { return m_setup.configDirectory; }
    const QString& workingDirectory() const { return m_setup.workingDirectory; }
    // The working folder's own name, as titles and agent messages show it.
    QString folderName() const;
    const QString& startupCommand() const { return m_setup.startupCommand; }
    bool isTerminal() const { return m_setup.isTerminal; }
    const QDateTime& createdAt() const { return m_createdAt; }
    const std::optional<PastSession>& resumedFrom() const { return m_setup.resumedFrom; }

    const std::optional<QString>& sessionId() const { return m_sessionId; }
    const std::optional<QString>& transcriptPath() const { return m_transcriptPath; }
    const std::optional<QString>& modelName() const { return m_modelName; }
    SessionStatus status() const { return m_status; }
    const std::optional<QString>& aiTitle() const { return m_aiTitle; }
    const std::optional<QString>& customName() const { return m_customName; }
    bool isWaiting() const { return m_isWaiting; }
    const std::vector<PromptRecord>& prompts() const { return m_prompts; }
    const std::vector<ToolCallRecord>& toolCalls() const { return m_toolCalls; }
    const std::vector<SubagentRecord>& subagents() const { return m_subagents; }
    const std::vector<AgentMessage>& agentMessages() const { return m_agentMessages; }
    const QString& thinking() const { return m_thinking; }
    const TokenStats& tokens() const { return m_tokens; }
    const std::optional<QString>& lastNotification() const { return m_lastNotification; }
    bool acceptAgentMessages() const { return m_acceptAgentMessages; }

    void setCustomName(const std::optional<QString>& name);
    void setAcceptAgentMessages(bool accept);
    void appendAgentMessage(AgentMessage message);

    // Called synchronously from apply() and setWaiting(); set by the application object.
    void setOnTranscriptChanged(std::function<void(const QString& path)> callback);
    void setOnAttentionNeeded(std::function<void()> callback);
    void setOnWaitingChanged(std::function<void()> callback);

    // Interprets one hook event of this session. Malformed payloads change only what their
    // well-formed keys say.
    void apply(const HookEvent& event);
    void applyTranscriptUpdates(const std::vector<TranscriptUpdate>& updates);
    void setWaiting(bool waiting);
    // The terminal process ended.
    void markEnded();

    // The title shown everywhere: the user's name, else (terminals) "Terminal — <folder>", else
    // the automatic title, else "<folder> — <environment name>".
    QString displayTitle() const;
    PastSession makePastSession(const QDateTime& endedAt) const;

signals:
    void changed();
    void sessionIdChanged();
    void transcriptPathChanged();
    void modelNameChanged();
    void statusChanged();
    void aiTitleChanged();
    void customNameChanged();
    void waitingChanged();
    void promptsChanged();
    void toolCallsChanged();
    void subagentsChanged();
    void agentMessagesChanged();
    void thinkingChanged();
    void tokensChanged();
    void lastNotificationChanged();
    void acceptAgentMessagesChanged();

private:
    QDateTime now() const;
    void applyIdentity(const JSONValue& payload);
    void completeToolCall(const JSONValue& payload, ToolCallRecord::Status result);
    void applySubagentTelemetry(const JSONValue& payload);
    void startSubagent(const HookEvent& event);
    void stopSubagent(const HookEvent& event);
    void finishRunningSubagents();
    void endSession(const JSONValue& payload);
    void enterWaiting();

    void setSessionId(const std::optional<QString>& value);
    void setTranscriptPath(const std::optional<QString>& value);
    void setModelName(const std::optional<QString>& value);
    void setStatus(SessionStatus value);
    void setAiTitle(const std::optional<QString>& value);
    void setThinking(const QString& value);
    void setTokens(const TokenStats& value);
    void setLastNotification(const std::optional<QString>& value);

    Setup m_setup;
    Clock m_clock;
    QString m_agentId;
    QDateTime m_createdAt;

    std::optional<QString> m_sessionId;
    std::optional<QString> m_transcriptPath;
    std::optional<QString> m_modelName;
    SessionStatus m_status = SessionStatus::starting;
    std::optional<QString> m_aiTitle;
    std::optional<QString> m_customName;
    bool m_isWaiting = false;
    std::vector<PromptRecord> m_prompts;
    std::vector<ToolCallRecord> m_toolCalls;
    std::vector<SubagentRecord> m_subagents;
    std::vector<AgentMessage> m_agentMessages;
    QString m_thinking;
    TokenStats m_tokens;
    std::optional<QString> m_lastNotification;
    bool m_acceptAgentMessages = true;

    std::function<void(const QString&)> m_onTranscriptChanged;
    std::function<void()> m_onAttentionNeeded;
    std::function<void()> m_onWaitingChanged;
};
