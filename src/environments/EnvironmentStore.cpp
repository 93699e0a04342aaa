/*
 * Maps environment records onto directories named env_<key> under a base directory and keeps their
 * files in step. loadAll scans those entries and decodes each manager.json. create picks a free
 * key, makes the directory with owner-only mode, then writes the record, settings.json and
 * .claude.json in that order, stopping at the first error. The two shared files are read, passed
 * with the record and current ports through the pure merge functions of ManagedFiles, and written
 * back, so keys managed elsewhere survive. Every method works from the disk and its arguments;
 * none keeps a list.
 */
#include "EnvironmentStore.h"

#include "ManagedFiles.h"
#include "ManagerFile.h"
#include "servers/JSONValue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace {

Q_LOGGING_CATEGORY(lcEnvironments, "corvane.environments", QtWarningMsg)

const QString directoryPrefix = QStringLiteral("env_");
const QString managerFileName = QStringLiteral("manager.json");
const QString settingsFileName = QStringLiteral("settings.json");
const QString claudeConfigFileName = QStringLiteral(".claude.json");

// QFileInfo::exists follows links and reports false for a dangling one, hence the extra isSymLink
// test.
bool entryExists(const QString& path)
{
    // A dangling symbolic link still occupies the name.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Only regular files are read: a FIFO put in place of a file would block the main thread.
std::optional<QByteArray> readRegularFile(const QString& path)
{
    // Missing entries, directories and special files all give nullopt here, before any open is
    // tried.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // A read error midway gives nullopt rather than a truncated buffer that might still decode.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

// Missing, unreadable and undecodable files all collapse into a null value. The merge functions
// treat any non-object as an empty object, which is how a broken file ends up replaced.
JSONValue readJSONOrNull(const QString& path)
{
    const auto bytes = readRegularFile(path);
    if (!bytes)
        return {};
    auto value = JSONValue::decode(*bytes);
    return value ? std::move(*value) : JSONValue();
}

// A key read from a file names a directory under the base directory; one with a slash could
// point anywhere, and deleting it would remove someone else's files.
bool isUsableKey(const QString& key)
{
    // A NUL is refused as well, because it would cut the name short once the path is passed on as
    // a C string.
    return !key.contains(QLatin1Char('/')) && !key.contains(QChar(0));
}

std::filesystem::path nativePath(const QString& path)
{
    // QFile::encodeName gives the bytes the platform's file calls expect, so non-ASCII names reach
    // std::filesystem intact.
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

FileError fileSystemError(const QString& what, const QString& path, const std::error_code& error)
{
    return FileError(
        QStringLiteral("Could not %1 “%2”: %3").arg(what, path, QString::fromLocal8Bit(error.message().c_str())));
}

// Pretty-printed with slashes left unescaped, unlike manager.json, and always written with
// owner-only permissions.
std::expected<void, FileError> writeJSON(const QString& path, const JSONValue& value)
{
    // Claude Code's files may hold API keys (settings.json `env`) and account details.
    return writeFileAtomically(
        path, value.encode({ .pretty = true, .escapeSlashes = false }), FilePermissions::ownerOnly);
}

} // namespace

EnvironmentStore::EnvironmentStore(QString baseDirectory, QString userClaudeConfig, QString hookForwarder)
    : m_baseDirectory(std::move(baseDirectory))
    , m_userClaudeConfig(std::move(userClaudeConfig))
    , m_hookForwarder(std::move(hookForwarder))
{
}

// Computed once, from the home path at the first call, and reused after that.
QString EnvironmentStore::defaultBaseDirectory()
{
    static const QString directory = QDir(QDir::homePath()).filePath(QStringLiteral(".corvane"));
    return directory;
}

std::vector<ClaudeEnvironment> EnvironmentStore::loadAll() const
{
    const QDir base(m_baseDirectory);
    // QDir name filters ignore case by default, so the glob can also yield names like ENV_x; the
    // case-sensitive startsWith below drops them. Listing by name makes ties in the later stable
    // sort fall back to directory order.
    const QStringList entries = base.entryList({ directoryPrefix + QLatin1Char('*') },
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);

    std::vector<ClaudeEnvironment> environments;
    for (const QString& entry : entries) {
        if (!entry.startsWith(directoryPrefix))
            continue;
        const QString path = base.filePath(entry) + QLatin1Char('/') + managerFileName;
        const auto bytes = readRegularFile(path);
        if (!bytes) {
            qCDebug(lcEnvironments) << "skipping" << entry << "without a readable" << managerFileName;
            continue;
        }
        auto environment = decodeManagerFile(*bytes);
        // The key is not compared with the directory it was found in; only keys that cannot name a
        // single directory are skipped.
        if (!environment || !isUsableKey(environment->key)) {
            qCDebug(lcEnvironments) << "skipping" << entry << "with an undecodable" << managerFileName;
            continue;
        }
        environments.push_back(std::move(*environment));
    }
    // Records with equal creation times keep the directory-name order from the listing.
    std::ranges::stable_sort(environments, {}, &ClaudeEnvironment::createdAt);
    return environments;
}

QString EnvironmentStore::environmentDirectory(const QString& key) const
{
    return m_baseDirectory + QLatin1Char('/') + directoryPrefix + key;
}

// Lower-cases, then walks grapheme clusters. Each cluster that is one ASCII letter or digit is
// copied, and any other run becomes a single hyphen. "My Env!" gives "my-env", "Café" gives "caf"
// in either Unicode form, and a name with no ASCII letters or digits gives "environment".
QString EnvironmentStore::keySlug(const QString& name)
{
    const QString lower = name.toLower();
    QString slug;
    bool pendingSeparator = false;

    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, lower);
    qsizetype start = 0;
    for (qsizetype end = graphemes.toNextBoundary(); end != -1; end = graphemes.toNextBoundary()) {
        // Only a grapheme of one ASCII scalar is taken over; "e" with a combining accent is not.
        const QChar only = lower.at(start);
        // The length test rejects surrogate pairs and combining sequences before the ASCII test,
        // which only looks at their first unit.
        const bool taken = end - start == 1 && only.unicode() < 128 && only.isLetterOrNumber();
        start = end;
        if (!taken) {
            pendingSeparator = true;
            continue;
        }
        // The hyphen is deferred until the next taken character. This drops leading and trailing
        // separators and collapses runs, so "--a  b--" gives "a-b".
        if (pendingSeparator && !slug.isEmpty())
            slug += QLatin1Char('-');
        pendingSeparator = false;
        slug += only;
    }
    return slug.isEmpty() ? QStringLiteral("environment") : slug;
}

QString EnvironmentStore::uniqueKey(const QString& name) const
{
    const QString slug = keySlug(name);
    QString candidate = slug;
    // Any occupied name is skipped, plain files and dangling links included. For slug "work", with
    // env_work and env_work-2 present, the result is "work-3". The mkdir in create fails rather
    // than reuse a name taken after this check.
    for (qint64 counter = 2; entryExists(environmentDirectory(candidate)); ++counter)
        candidate = slug + QLatin1Char('-') + QString::number(counter);
    return candidate;
}

QString EnvironmentStore::managedFilePath(const ClaudeEnvironment& environment, const QString& fileName) const
{
    return environmentDirectory(environment.key) + QLatin1Char('/') + fileName;
}

std::expected<void, FileError> EnvironmentStore::save(const ClaudeEnvironment& environment) const
{
    // An invalid createdAt fails here, before anything touches the disk.
    const auto bytes = encodeManagerFile(environment);
    if (!bytes)
        return std::unexpected(bytes.error());
    return writeFileAtomically(managedFilePath(environment, managerFileName), *bytes);
}

std::expected<void, FileError> EnvironmentStore::remove(const ClaudeEnvironment& environment) const
{
    const QString directory = environmentDirectory(environment.key);
    // A key with a slash would make the built path reach into another directory, so nothing is
    // deleted for it.
    if (!isUsableKey(environment.key))
        return std::unexpected(FileError(
            QStringLiteral("Could not delete “%1”: the environment key is not a folder name.").arg(directory)));
    // A missing directory counts as already removed, so deleting twice succeeds.
    if (!entryExists(directory))
        return {};
    // remove_all deletes a symbolic link itself, never what it points to.
    std::error_code error;
    std::filesystem::remove_all(nativePath(directory), error);
    if (error)
        return std::unexpected(fileSystemError(QStringLiteral("delete"), directory, error));
    return {};
}

std::expected<ClaudeEnvironment, FileError> EnvironmentStore::recordingRecentFolder(
    const ClaudeEnvironment& environment, const QString& folder) const
{
    ClaudeEnvironment updated = environment;
    // Removing before prepending keeps the list free of duplicates: with [a, b, c] and folder b
    // the result is [b, a, c].
    updated.recentFolders.removeAll(folder);
    updated.recentFolders.prepend(folder);
    // A ninth entry is cut from the end, which drops the oldest folder.
    if (updated.recentFolders.size() > maximumRecentFolders)
        updated.recentFolders.erase(updated.recentFolders.begin() + maximumRecentFolders, updated.recentFolders.end());
    // The caller gets the updated copy only after it was saved, so its live list never runs ahead
    // of the disk.
    if (auto saved = save(updated); !saved)
        return std::unexpected(saved.error());
    return updated;
}

std::expected<void, FileError> EnvironmentStore::writeSettings(const ClaudeEnvironment& environment, int hookPort) const
{
    const QString path = managedFilePath(environment, settingsFileName);
    // The current file is read first so that keys written by Claude Code survive; only hooks and
    // permissions change.
    const JSONValue settings = applyingManagedSettings(readJSONOrNull(path), environment, hookPort, m_hookForwarder);
    return writeJSON(path, settings);
}

std::expected<void, FileError> EnvironmentStore::writeClaudeConfig(
    const ClaudeEnvironment& environment, int mcpPort, std::optional<QString> theme) const
{
    const QString path = managedFilePath(environment, claudeConfigFileName);
    // The user's own config is read lazily, only if the merge asks for a theme because this
    // environment's file has none.
    const auto userTheme = [this]() { return readJSONOrNull(m_userClaudeConfig).stringAt(QStringLiteral("theme")); };
    const JSONValue config = applyingManagedClaudeConfig(readJSONOrNull(path), environment, mcpPort, theme, userTheme);
    return writeJSON(path, config);
}

ClaudeEnvironment EnvironmentStore::applyingPermissionsFromDisk(const ClaudeEnvironment& environment) const
{
    // A missing or broken settings.json reads as null, for which the record comes back unchanged.
    return applyingPermissions(environment, readJSONOrNull(managedFilePath(environment, settingsFileName)));
}

std::expected<ClaudeEnvironment, FileError> EnvironmentStore::create(
    const EnvironmentDraft& draft, const QDateTime& now, int hookPort, int mcpPort, const QString& theme) const
{
    ClaudeEnvironment environment;
    // The key comes from the name only here; later edits through applyingDraft keep it, so the
    // directory name may stop matching the display name.
    environment.key = uniqueKey(draft.name);
    environment.name = draft.name;
    environment.defaultWorkingDirectory = draft.defaultWorkingDirectory;
    // Whole seconds, so that the record in the live list equals the one read back later.
    environment.createdAt = wholeSecondsUtc(now);
    environment.tint = draft.tint;
    environment.bypassPermissions = draft.bypassPermissions;
    environment.allowedTools = draft.allowedTools;
    // Only creation sorts the rules; applyingDraft copies them in the draft's order.
    std::sort(environment.allowedTools.begin(), environment.allowedTools.end());

    const QString directory = environmentDirectory(environment.key);
    std::error_code error;
    // create_directories succeeds when the base already exists. The environment directory goes
    // through mkdir so it gets mode 0700 and fails with EEXIST instead of being reused.
    std::filesystem::create_directories(nativePath(m_baseDirectory), error);
    if (!error && ::mkdir(QFile::encodeName(directory).constData(), 0700) != 0)
        error = std::error_code(errno, std::generic_category());
    if (error)
        return std::unexpected(fileSystemError(QStringLiteral("create"), directory, error));

    // The record comes first, so if a shared file then fails, the directory still holds a readable
    // manager.json and loadAll will list it.
    if (auto saved = save(environment); !saved)
        return std::unexpected(saved.error());
    if (auto written = writeSettings(environment, hookPort); !written)
        return std::unexpected(written.error());
    if (auto written = writeClaudeConfig(environment, mcpPort, theme); !written)
        return std::unexpected(written.error());
    return environment;
}

ClaudeEnvironment EnvironmentStore::applyingDraft(const ClaudeEnvironment& environment, const EnvironmentDraft& draft)
{
    ClaudeEnvironment edited = environment;
    // Key, createdAt and recentFolders are kept from the existing record.
    edited.name = draft.name;
    edited.defaultWorkingDirectory = draft.defaultWorkingDirectory;
    edited.tint = draft.tint;
    edited.bypassPermissions = draft.bypassPermissions;
    edited.allowedTools = draft.allowedTools;
    return edited;
}

void EnvironmentStore::migrateLegacyDirectory(const QString& homeDirectory)
{
    const QDir home(homeDirectory);
    const QString legacy = home.filePath(QStringLiteral(".claude_manager"));
    const QString current = home.filePath(QStringLiteral(".corvane"));
    // Nothing moves unless the legacy path is a directory and the new name is wholly free, a
    // dangling link included, so nothing at the new name is overwritten.
    if (!QFileInfo(legacy).isDir() || entryExists(current))
        return;
    // std::rename fails if the two names lie on different file systems; any failure is logged at
    // debug level and the legacy directory stays where it was.
    if (std::rename(QFile::encodeName(legacy).constData(), QFile::encodeName(current).constData()) != 0)
        qCDebug(lcEnvironments) << "could not move" << legacy << "to" << current << std::strerror(errno);
}
