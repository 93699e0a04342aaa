#pragma once

#include <QLoggingCategory>

// The two servers log only an unexpected end of serving, at critical level; the categories'
// threshold is warning.
Q_DECLARE_LOGGING_CATEGORY(lcHookServer)
Q_DECLARE_LOGGING_CATEGORY(lcAgentMCPServer)
