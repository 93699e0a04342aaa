#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

// How a session's child process is started: the login shell, its command line and its
// environment. Plain functions without I/O apart from TerminalHost::current().

// What the registry takes from the machine; tests pass their own.
struct TerminalHost {
    QProcessEnvironment environment; // the application's own process environment
    QString homeDirectory;
    QString loginShell; // absolute path of the shell started with -l -c

    static TerminalHost current();
};

// The fields of a live session that a terminal needs.
struct TerminalSession {
    QString agentId;
    QString configDirectory; // becomes CLAUDE_CONFIG_DIR
    QString workingDirectory;
    QString startupCommand; // shell text, e.g. "claude" or "claude --resume 'id'"
};

// The user's login shell: the password database entry, then $SHELL, then /bin/sh; the first that
// names an executable file.
QString loginShellPath(const QProcessEnvironment& environment);

// The text for the inside of a single-quoted shell word: every ' becomes '\''.
QString singleQuotedContent(const QString& text);

// The command with " --append-system-prompt '<prompt>'" added when there is a non-empty prompt and
// the command's first word is exactly "claude"; otherwise the command unchanged.
QString appendSystemPrompt(const QString& command, const std::optional<QString>& prompt);

// "cd '<folder>' && exec <command>": the login shell changes into the folder and becomes the program.
QString sessionShellCommand(const QString& workingDirectory, const QString& command);

// PATH for the child: the given PATH (or /usr/bin:/bin:/usr/sbin:/sbin when absent) without empty
// components, with /usr/local/bin, /opt/homebrew/bin and <home>/.local/bin put in front, in that
// order, unless already present.
QString sessionPath(const std::optional<QString>& inheritedPath, const QString& homeDirectory);

// The child's complete environment, derived from the application's: no variable whose name begins
// with "CLAUDE" or "AI_AGENT" is inherited; TERM, COLORTERM, LANG (when absent), CLAUDE_CONFIG_DIR,
// CLAUDE_MGR_AGENT_ID and PATH are set.
QProcessEnvironment sessionEnvironment(const QProcessEnvironment& inherited, const QString& homeDirectory,
    const QString& configDirectory, const QString& agentId);
