#pragma once

#include "servers/MCPAgentDirectory.h"

#include <QString>

class SessionViewModel;

// What agent-to-agent messaging shows of a session, and the text typed into the receiving
// terminal: a prefix the receiving agent recognises, the sender, the message, a reply hint.

AgentSummary agentSummary(const SessionViewModel& session);
QString composeAgentMessage(const SessionViewModel& sender, const QString& message);
QString composeAnonymousAgentMessage(const QString& message);
