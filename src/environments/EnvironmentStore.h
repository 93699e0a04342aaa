#pragma once

#include "ClaudeEnvironment.h"
#include "EnvironmentDraft.h"
#include "servers/AtomicFile.h"

#include <QString>

#include <expected>
#include <optional>
#include <vector>

// Environment directories under the base directory: env_<key>/manager.json holds the record,
// env_<key>/settings.json and env_<key>/.claude.json are shared with Claude Code, which owns
// every key but the few written here. Holds no list of its own (the application object keeps
// the live one) and no mutable state. Owned by the application object; main thread only.
class EnvironmentStore {
public:
    // hookForwarder: absolute path of the corvane executable that Claude Code runs for the
    // "SessionStart" command hook (`'<path>' --forward-hook http://127.0.0.1:<P>/hook`).
    EnvironmentStore(QString baseDirectory, QString userClaudeConfig, QString hookForwarder);

    static QString defaultBaseDirectory(); // ~/.corvane
    const QString& baseDirectory() const { return m_baseDirectory; }
    const QString& userClaudeConfig() const { return m_userClaudeConfig; }
    const QString& hookForwarder() const { return m_hookForwarder; }

    // Every env_* entry with a readable record, oldest first. Never fails.
    std::vector<ClaudeEnvironment> loadAll() const;
    QString environmentDirectory(const QString& key) const;
    static QString keySlug(const QString& name);
    // The slug of `name`, then slug-2, slug-3, … until no entry env_<candidate> exists.
    QString uniqueKey(const QString& name) const;

    // Writes manager.json; the directory must exist.
    std::expected<void, FileError> save(const ClaudeEnvironment& environment) const;
    // Removes the environment directory with everything in it; a missing one is no error.
    std::expected<void, FileError> remove(const ClaudeEnvironment& environment) const;
    // `folder` moved to the front of the recent folders (at most 8), saved.
    std::expected<ClaudeEnvironment, FileError> recordingRecentFolder(
        const ClaudeEnvironment& environment, const QString& folder) const;

    // Rewrite the managed keys of settings.json and .claude.json; a missing or broken file is
    // replaced, a missing environment directory is an error.
    std::expected<void, FileError> writeSettings(const ClaudeEnvironment& environment, int hookPort) const;
    std::expected<void, FileError> writeClaudeConfig(
        const ClaudeEnvironment& environment, int mcpPort, std::optional<QString> theme) const;
    // The record with bypass mode and allowed tools as settings.json now states them.
    ClaudeEnvironment applyingPermissionsFromDisk(const ClaudeEnvironment& environment) const;

    // Key, createdAt = now (whole seconds, UTC), folder, record and both managed files.
    // On the first failure returns its error (what was written stays on disk).
    std::expected<ClaudeEnvironment, FileError> create(
        const EnvironmentDraft& draft, const QDateTime& now, int hookPort, int mcpPort, const QString& theme) const;
    // Editing: copy of `environment` with name, folder, tint, bypass and tools from the draft.
    static ClaudeEnvironment applyingDraft(const ClaudeEnvironment& environment, const EnvironmentDraft& draft);

    // Moves ~/.claude_manager to ~/.corvane when only the former exists; errors dropped.
    static void migrateLegacyDirectory(const QString& homeDirectory);

    static constexpr int maximumRecentFolders = 8;

private:
    QString managedFilePath(const ClaudeEnvironment& environment, const QString& fileName) const;

    QString m_baseDirectory;
    QString m_userClaudeConfig;
    QString m_hookForwarder;
};
