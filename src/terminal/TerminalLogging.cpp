/*
 * Defines the terminal logging category, with messages below warning level off by default.
 */
#include "terminal/TerminalLogging.h"

Q_LOGGING_CATEGORY(lcTerminal, "corvane.terminal", QtWarningMsg)
