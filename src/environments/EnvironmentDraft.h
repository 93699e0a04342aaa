#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What the environment form holds when the user creates or edits an environment.
struct EnvironmentDraft {
    QString name; // trimmed by the caller
    std::optional<QString> defaultWorkingDirectory;
    std::optional<QString> tint;
    bool bypassPermissions = false;
    QStringList allowedTools; // chosen rules; create sorts them ascending
};
