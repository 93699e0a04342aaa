#pragma once

#include "ClaudeEnvironment.h"
#include "servers/JSONValue.h"

#include <QString>

#include <functional>
#include <optional>

// The keys Corvane keeps in an environment's settings.json and .claude.json, as pure
// transformations of the decoded files; EnvironmentStore does the reading and writing.

// The whole `hooks` value for a hook server on 127.0.0.1:<hookPort>. Claude Code refuses HTTP
// hooks for "SessionStart", so that event runs `hookForwarder --forward-hook <url>`, which
// posts its standard input to the same URL.
JSONValue hooksObject(int hookPort, const QString& hookForwarder);

// `text` as one single-quoted POSIX shell word.
QString shellQuoted(const QString& text);

// settings.json after a rewrite: `hooks` replaced, `permissions` merged with the record's
// bypass mode and allowed tools. A non-object input starts from an empty object.
JSONValue applyingManagedSettings(
    const JSONValue& settings, const ClaudeEnvironment& environment, int hookPort, const QString& hookForwarder);

// .claude.json after a rewrite. `userTheme` is asked only when the file holds no `theme`.
JSONValue applyingManagedClaudeConfig(const JSONValue& config, const ClaudeEnvironment& environment, int mcpPort,
    const std::optional<QString>& theme, const std::function<std::optional<QString>()>& userTheme);

// The record with `bypassPermissions` and `allowedTools` as settings.json states them; unchanged
// when `settings` is no object.
ClaudeEnvironment applyingPermissions(const ClaudeEnvironment& environment, const JSONValue& settings);
