/*
 * Picks the shell for sessions, trying the password-database entry, then SHELL, then /bin/sh.
 */
#include "LoginShell.h"

#include <QFileInfo>
#include <QProcessEnvironment>

#include <pwd.h>
#include <unistd.h>

namespace {

bool isRunnableShell(const QString& path)
{
    const QFileInfo info(path);
    // A relative path, a directory or a non-executable file fails, so the next source is tried.
    return info.isAbsolute() && info.isFile() && info.isExecutable();
}

} // namespace

QString LoginShell::path(const QProcessEnvironment& environment)
{
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_shell) {
        const QString shell = QString::fromLocal8Bit(entry->pw_shell);
        if (isRunnableShell(shell))
            return shell;
    }
    const QString shell = environment.value(QStringLiteral("SHELL"));
    if (isRunnableShell(shell))
        return shell;
    return QStringLiteral("/bin/sh");
}
