#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// One environment: a private Claude Code configuration directory with a display name. A plain
// value, copied and compared over all fields; the application object keeps the live list.
struct ClaudeEnvironment {
    QString key; // names the directory env_<key>; never changes after creation
    QString name;
    std::optional<QString> defaultWorkingDirectory;
    QDateTime createdAt; // UTC, whole seconds once written
    std::optional<QString> tint; // raw value of EnvironmentTint, or absent
    bool bypassPermissions = false;
    QStringList allowedTools; // Claude Code permission rules, verbatim
    QStringList recentFolders; // most recent first, no duplicates, at most 8
    friend bool operator==(const ClaudeEnvironment&, const ClaudeEnvironment&) = default;
};

inline uint qHash(const ClaudeEnvironment& environment, uint seed = 0)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, environment.key);
    seed = combine(seed, environment.name);
    seed = combine(seed, environment.defaultWorkingDirectory.value_or(QString()));
    seed = combine(seed, environment.defaultWorkingDirectory.has_value());
    seed = combine(seed, environment.createdAt);
    seed = combine(seed, environment.tint.value_or(QString()));
    seed = combine(seed, environment.tint.has_value());
    seed = combine(seed, environment.bypassPermissions);
    seed = combine(seed, qHashRange(environment.allowedTools.cbegin(), environment.allowedTools.cend()));
    seed = combine(seed, qHashRange(environment.recentFolders.cbegin(), environment.recentFolders.cend()));
    return seed;
}
