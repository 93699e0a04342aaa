/*
 * Defines the two servers' logging categories, both showing warnings and above.
 */
#include "ServerLogging.h"

Q_LOGGING_CATEGORY(lcHookServer, "HookServer", QtWarningMsg)
Q_LOGGING_CATEGORY(lcAgentMCPServer, "AgentMCPServer", QtWarningMsg)
