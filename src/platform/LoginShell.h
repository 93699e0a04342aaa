#pragma once

#include <QString>

class QProcessEnvironment;

// The shell that sessions and plain terminals run in: the user's login shell from the
// password database, then $SHELL, then /bin/sh. Many Linux users have no zsh, so Corvane
// never assumes one.
class LoginShell {
public:
    static QString path(const QProcessEnvironment& environment);
};
