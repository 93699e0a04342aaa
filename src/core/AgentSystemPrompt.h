#pragma once

#include <QString>

// Appended to every Claude Code session's system prompt while agent messaging is on: who the
// session is among its peers and how to reach them. Contains no single quote.
QString agentSystemPrompt(const QString& handle);
