/*
 * Builds what agent-to-agent messaging reports about a live session and the text typed into a
 * receiving terminal. agentSummary reads a session's identity, place, state and current tool.
 * composeAgentMessage frames a message with the sender's handle, title and environment/folder and
 * ends with a send_to_agent reply hint. composeAnonymousAgentMessage is used when no sender is
 * known and points to list_agents instead.
 */
#include "AgentMessageText.h"

#include "sessions/SessionViewModel.h"

#include <algorithm>

AgentSummary agentSummary(const SessionViewModel& session)
{
    const auto& calls = session.toolCalls();
    // Searched from the newest call backwards, so when several calls are running the summary names
    // the last one recorded; none running gives no tool name.
    const auto running = std::find_if(calls.rbegin(), calls.rend(),
        [](const ToolCallRecord& call) { return call.status == ToolCallRecord::Status::running; });

    return AgentSummary {
        session.agentId(),
        session.handle(),
        session.displayTitle(),
        session.environment().name,
        session.folderName(),
        session.isWaiting() ? QStringLiteral("waiting for input") : rawValue(session.status()),
        session.modelName(),
        running == calls.rend() ? std::nullopt : std::optional<QString>(running->name),
    };
}

QString composeAgentMessage(const SessionViewModel& sender, const QString& message)
{
    return QStringLiteral("[Corvane A2A] from ") + sender.handle() + QStringLiteral(" (\"") + sender.displayTitle()
        + QStringLiteral("\" \u00B7 ") + sender.environment().name + u'/' + sender.folderName() + QStringLiteral("):\n")
        + message + QStringLiteral("\n\u2014 To reply, call send_to_agent(agent=\"") + sender.handle()
        + QStringLiteral(
            "\"). A plain-text reply stays in your terminal and will not reach them. Ignore if not relevant.");
}

QString composeAnonymousAgentMessage(const QString& message)
{
    return QStringLiteral("[Corvane A2A] from an unidentified session (\"unknown\" \u00B7 unknown):\n") + message
        + QStringLiteral("\n\u2014 Call list_agents to find the sender, then reply with send_to_agent. A plain-text "
                         "reply will not reach them.");
}
