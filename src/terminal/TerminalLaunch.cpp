/*
 * Builds what a session's child process is started with: the shell to run, the command text it
 * runs and the environment it gets. TerminalHost::current() reads the machine once; loginShellPath
 * is the only function that looks at the password database and the file system. The rest are pure
 * string work. A caller passes the session command through appendSystemPrompt and then
 * sessionShellCommand, and builds the environment with sessionEnvironment, which uses sessionPath
 * for PATH.
 */
#include "terminal/TerminalLaunch.h"

#include <QDir>
#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

namespace {

// Requiring an absolute path means a relative value, which would depend on the current directory,
// is never accepted as the shell.
bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isAbsolute() && info.isFile() && info.isExecutable();
}

} // namespace

TerminalHost TerminalHost::current()
{
    TerminalHost host;
    host.environment = QProcessEnvironment::systemEnvironment();
    host.homeDirectory = QDir::homePath();
    // The shell is looked up against the same environment stored on the host, so $SHELL is read
    // from it.
    host.loginShell = loginShellPath(host.environment);
    return host;
}

QString loginShellPath(const QProcessEnvironment& environment)
{
    // The password entry is tried before $SHELL; a null entry or a null pw_shell falls through.
    // getpwuid returns static storage, so the text is copied into a QString at once.
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_shell) {
        const QString shell = QString::fromLocal8Bit(entry->pw_shell);
        if (isExecutableFile(shell))
            return shell;
    }
    const QString shell = environment.value(QStringLiteral("SHELL"));
    if (isExecutableFile(shell))
        return shell;
    // Neither candidate names an executable file, so /bin/sh is returned without being checked.
    return QStringLiteral("/bin/sh");
}

QString singleQuotedContent(const QString& text)
{
    QString quoted = text;
    // Inside single quotes nothing can be escaped, so each ' closes the quote, adds an escaped
    // quote and reopens it. Example: it's becomes it'\''s, and 'it'\''s' reads back as it's.
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return quoted;
}

QString appendSystemPrompt(const QString& command, const std::optional<QString>& prompt)
{
    if (!prompt || prompt->isEmpty())
        return command;
    // SectionSkipEmpty skips leading spaces, so indentation does not hide the first word; the
    // comparison is exact, so a path or a suffix on that word does not match.
    const QString firstWord = command.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    if (firstWord != QLatin1String("claude"))
        return command;
    // The escaped prompt is wrapped in single quotes, so the shell passes it as one argument with
    // no expansion of $ or backticks.
    return command + QLatin1String(" --append-system-prompt '") + singleQuotedContent(*prompt) + QLatin1Char('\'');
}

QString sessionShellCommand(const QString& workingDirectory, const QString& command)
{
    // Only the folder is quoted, because the command is already shell text that may carry its own
    // quoting. && skips the program when cd fails, and exec replaces the shell so the terminal's
    // process is the program itself.
    return QLatin1String("cd '") + singleQuotedContent(workingDirectory) + QLatin1String("' && exec ") + command;
}

QString sessionPath(const std::optional<QString>& inheritedPath, const QString& homeDirectory)
{
    // SkipEmptyParts drops empty components, such as from "::" or a trailing ':', which a shell
    // would read as the current directory.
    QStringList components = inheritedPath.value_or(QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin"))
                                 .split(QLatin1Char(':'), Qt::SkipEmptyParts);
    const QStringList preferred { QStringLiteral("/usr/local/bin"), QStringLiteral("/opt/homebrew/bin"),
        homeDirectory + QLatin1String("/.local/bin") };
    // Each prepend goes to the front, so the last listed ends up first: PATH "/usr/bin" with home
    // /h gives /h/.local/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin. Directories already
    // present keep their place.
    for (const QString& directory : preferred) {
        if (!components.contains(directory))
            components.prepend(directory);
    }
    return components.join(QLatin1Char(':'));
}

QProcessEnvironment sessionEnvironment(const QProcessEnvironment& inherited, const QString& homeDirectory,
    const QString& configDirectory, const QString& agentId)
{
    // Starts empty instead of copying inherited, so the prefix filter below can leave variables
    // out.
    QProcessEnvironment environment;
    const QStringList names = inherited.keys();
    for (const QString& name : names) {
        // startsWith is case-sensitive here. An inherited config-directory variable is dropped by
        // this filter and set again below.
        if (name.startsWith(QLatin1String("CLAUDE")) || name.startsWith(QLatin1String("AI_AGENT")))
            continue;
        environment.insert(name, inherited.value(name));
    }
    environment.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
    environment.insert(QStringLiteral("COLORTERM"), QStringLiteral("truecolor"));
    // Set only when missing, so the user's own locale is kept.
    if (!environment.contains(QStringLiteral("LANG")))
        environment.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    environment.insert(QStringLiteral("CLAUDE_CONFIG_DIR"), configDirectory);
    environment.insert(QStringLiteral("CLAUDE_MGR_AGENT_ID"), agentId);
    const QString pathName = QStringLiteral("PATH");
    // PATH is read from inherited so that a missing PATH (nullopt, which takes the default list)
    // differs from an empty one, which yields only the three preferred directories.
    const std::optional<QString> path
        = inherited.contains(pathName) ? std::optional<QString>(inherited.value(pathName)) : std::nullopt;
    environment.insert(pathName, sessionPath(path, homeDirectory));
    return environment;
}
