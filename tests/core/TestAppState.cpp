/*
 * Tests AppState's lifecycle against a fresh temporary world for each test function. Construction
 * must leave the disk untouched. start() loads environments once and rewrites their managed JSON
 * files, and the create, update and refresh calls must keep the in-memory list and the files on
 * disk in step. Each AppState is built through AppStateWorld with a fixed clock, so timestamps are
 * predictable, and tests check both the accessors and the JSON read back from the base directory.
 * Data-driven rows cover the appearance and base-directory environment variables, and signal spies
 * count how often change signals fire.
 */
#include "AppStateWorld.h"
#include "core/AppState.h"
#include "core/AppStateError.h"
#include "servers/JSONValue.h"
#include "settings/SettingsStore.h"

#include "TestRegistry.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Registers these three types as metatypes so QTest data columns can carry them through addColumn
// and QFETCH.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(AppAppearance)
Q_DECLARE_METATYPE(TerminalAppearance)

namespace {

// The 250 ms part lets createEnvironmentWritesThenAppends show that createdAt is kept without
// milliseconds: 09:30:00.250 comes back as 09:30:00.
const QDateTime fixedNow = QDateTime(QDate(2025, 3, 1), QTime(9, 30, 0, 250), Qt::UTC);

JSONValue readJSON(const QString& path)
{
    // When decoding fails, a default-constructed JSONValue is returned, so later lookups on it
    // come back empty instead of dereferencing an empty optional.
    auto value = JSONValue::decode(testsupport::readFile(path));
    return value ? *value : JSONValue();
}

QByteArray managerJSON(const char* key, const char* name, const char* createdAt, const char* extra = "")
{
    // Plain concatenation with no escaping, so the arguments must not contain quotes, and extra is
    // spliced before the closing brace, so it must start with a comma. Example: ("work", "Work",
    // "2025-01-02T10:00:00Z") gives {"key": "work", "name": "Work", "createdAt":
    // "2025-01-02T10:00:00Z"}.
    return QByteArrayLiteral("{\"key\": \"") + key + "\", \"name\": \"" + name + "\", \"createdAt\": \"" + createdAt
        + "\"" + extra + "}";
}

EnvironmentDraft draftNamed(const QString& name)
{
    EnvironmentDraft draft;
    draft.name = name;
    return draft;
}

QString text(const std::optional<QString>& value)
{
    // Maps an absent value to the marker "<absent>", so a failing QCOMPARE prints something
    // readable and an absent value never equals an expected real string.
    return value.value_or(QStringLiteral("<absent>"));
}

std::optional<QString> permissionMode(const JSONValue& settings)
{
    // Yields nullopt when there is no permissions object at all; otherwise the result is whatever
    // stringAt gives for defaultMode.
    const JSONValue* permissions = settings.find(u"permissions");
    return permissions ? permissions->stringAt(u"defaultMode") : std::nullopt;
}

// The hook URL of one event group in a settings.json.
std::optional<QString> hookUrl(const JSONValue& settings, const QString& event)
{
    // Walks hooks, then the event, then its first group, then that group's hooks, then the first
    // handler's url. Any missing or empty step yields nullopt, and only the first group and first
    // handler are ever read.
    const JSONValue::Object* hooks = settings.objectAt(u"hooks");
    if (!hooks || !hooks->contains(event))
        return std::nullopt;
    const JSONValue::Array* groups = hooks->at(event).asArray();
    if (!groups || groups->empty())
        return std::nullopt;
    const JSONValue::Array* handlers = groups->front().arrayAt(u"hooks");
    if (!handlers || handlers->empty())
        return std::nullopt;
    return handlers->front().stringAt(u"url");
}

} // namespace

class TestAppState : public QObject {
    Q_OBJECT

    std::unique_ptr<AppStateWorld> m_world;

    // Resolves under the temporary root's "base/" folder. With the default empty argument the
    // result ends in a slash, which createEnvironmentFailureLeavesListAlone strips with
    // chopped(1).
    QString basePath(const QString& relative = {}) const
    {
        return m_world->root->filePath(QStringLiteral("base/") + relative);
    }

    std::unique_ptr<AppState> makeAppState(QProcessEnvironment environment = {})
    {
        // Every AppState made here reads the same fixed clock. The process environment is empty
        // unless a test passes one.
        return m_world->makeAppState([] { return fixedNow; }, std::move(environment));
    }

private slots:
    // A new world per test function keeps files and settings from leaking between tests. cleanup()
    // drops it.
    void init() { m_world = std::make_unique<AppStateWorld>(); }

    void cleanup() { m_world.reset(); }

    void constructionTouchesNoFiles()
    {
        auto appState = makeAppState();
        // Merely constructing AppState must not create the base directory. The checks that follow
        // pin the empty initial state, with spawnTerminals on by default.
        QVERIFY(!QFileInfo::exists(basePath()));
        QVERIFY(appState->environments().empty());
        QVERIFY(appState->sessions().isEmpty());
        QVERIFY(appState->waitingCountByEnv().isEmpty());
        QVERIFY(appState->pastSessions().empty());
        QVERIFY(!appState->selectedAgentId());
        QVERIFY(!appState->startupError());
        QVERIFY(!appState->actionError());
        QVERIFY(!appState->started());
        QVERIFY(appState->spawnTerminals());
        QCOMPARE(appState->store().baseDirectory(), m_world->base());
        QCOMPARE(appState->store().userClaudeConfig(), m_world->root->filePath(QStringLiteral("home/.claude.json")));
    }

    // Loads the environments, adopts permission edits from settings.json into manager.json,
    // and rewrites the managed keys of both Claude Code files in every environment.
    void startRefreshesManagedFiles()
    {
        // env_work and env_home are valid. env_broken's manager.json is the unparsable text "{",
        // so start() must skip it without failing the others.
        QVERIFY(testsupport::writeFile(
            basePath(QStringLiteral("env_work/manager.json")), managerJSON("work", "Work", "2025-01-02T10:00:00Z")));
        // The hand edit carries a bypass mode and an allow list with a non-string 3 that must be
        // dropped. It also has unmanaged keys (model, deny) that must survive the rewrite, and an
        // empty Stop hook list that must be replaced.
        const QByteArray settingsEditedByHand = "{\"permissions\": {\"defaultMode\": \"bypassPermissions\", "
                                                "\"allow\": [\"Bash(*)\", 3, \"Read(*)\"], \"deny\": [\"WebFetch\"]}, "
                                                "\"model\": \"opus\", \"hooks\": {\"Stop\": []}}";
        QVERIFY(testsupport::writeFile(basePath(QStringLiteral("env_work/settings.json")), settingsEditedByHand));
        QVERIFY(testsupport::writeFile(
            basePath(QStringLiteral("env_home/manager.json")), managerJSON("home", "Home", "2025-01-01T10:00:00Z")));
        QVERIFY(testsupport::writeFile(basePath(QStringLiteral("env_broken/manager.json")), "{"));

        auto appState = makeAppState();
        QSignalSpy environmentsChanged(appState.get(), &AppState::environmentsChanged);
        appState->start();
        QVERIFY(appState->started());
        QVERIFY(environmentsChanged.count() >= 1);

        // Two environments, not three, because the broken one is skipped. home comes first; its
        // earlier createdAt and its key both put it ahead of work.
        QCOMPARE(appState->environments().size(), std::size_t(2));
        QCOMPARE(appState->environments()[0].key, QStringLiteral("home"));
        const ClaudeEnvironment& work = appState->environments()[1];
        QCOMPARE(work.key, QStringLiteral("work"));
        QVERIFY(work.bypassPermissions);
        // The number 3 is discarded and the two strings keep their order.
        QCOMPARE(work.allowedTools, QStringList({ QStringLiteral("Bash(*)"), QStringLiteral("Read(*)") }));

        // The permission edits adopted from settings.json are also written back into manager.json.
        const JSONValue manager = readJSON(basePath(QStringLiteral("env_work/manager.json")));
        QVERIFY(manager.boolAt(u"bypassPermissions") == true);
        QVERIFY(manager.arrayAt(u"allowedTools") && manager.arrayAt(u"allowedTools")->size() == 2);

        // Both loaded environments get the hook URL in settings.json, plus the theme and MCP
        // server entry in .claude.json. With default settings the theme comes out as dark.
        for (const char* key : { "work", "home" }) {
            const QString directory = basePath(QStringLiteral("env_") + QLatin1String(key));
            const JSONValue settings = readJSON(directory + QStringLiteral("/settings.json"));
            QCOMPARE(text(hookUrl(settings, QStringLiteral("Stop"))), QStringLiteral("http://127.0.0.1:47711/hook"));
            const JSONValue config = readJSON(directory + QStringLiteral("/.claude.json"));
            QCOMPARE(text(config.stringAt(u"theme")), QStringLiteral("dark"));
            const JSONValue::Object* servers = config.objectAt(u"mcpServers");
            QVERIFY(servers && servers->contains(QStringLiteral("corvane")));
            QCOMPARE(text(servers->at(QStringLiteral("corvane")).stringAt(u"url")),
                QStringLiteral("http://127.0.0.1:47712/mcp"));
        }
        // The rewrite touches only the managed keys, so model and the deny list stay as the hand
        // edit left them.
        const JSONValue workSettings = readJSON(basePath(QStringLiteral("env_work/settings.json")));
        QCOMPARE(text(workSettings.stringAt(u"model")), QStringLiteral("opus"));
        QVERIFY(workSettings.objectAt(u"permissions")->contains(QStringLiteral("deny")));
        // The skipped environment gets no settings.json written.
        QVERIFY(!QFileInfo::exists(basePath(QStringLiteral("env_broken/settings.json"))));
    }

    void startRunsOnce()
    {
        auto appState = makeAppState();
        appState->start();
        QCOMPARE(appState->environments().size(), std::size_t(0));

        QVERIFY(testsupport::writeFile(
            basePath(QStringLiteral("env_late/manager.json")), managerJSON("late", "Late", "2025-01-01T10:00:00Z")));
        // start() is guarded. A second call does not rescan the base directory or emit
        // environmentsChanged, so the late environment stays unknown and its files unwritten.
        QSignalSpy environmentsChanged(appState.get(), &AppState::environmentsChanged);
        appState->start();
        QCOMPARE(environmentsChanged.count(), 0);
        QCOMPARE(appState->environments().size(), std::size_t(0));
        QVERIFY(!QFileInfo::exists(basePath(QStringLiteral("env_late/settings.json"))));
    }

    void appearanceOverride_data()
    {
        QTest::addColumn<std::optional<QString>>("variable");
        QTest::addColumn<AppAppearance>("expected");
        QTest::addColumn<bool>("written");

        // Only the exact lowercase words light, dark and system override. Capitalised, padded,
        // empty and absent values leave the stored dark in place and persist nothing.
        QTest::addRow("light") << std::optional<QString>(QStringLiteral("light")) << AppAppearance::light << true;
        QTest::addRow("dark") << std::optional<QString>(QStringLiteral("dark")) << AppAppearance::dark << true;
        QTest::addRow("system") << std::optional<QString>(QStringLiteral("system")) << AppAppearance::system << true;
        QTest::addRow("capitalised") << std::optional<QString>(QStringLiteral("Light")) << AppAppearance::dark << false;
        QTest::addRow("padded") << std::optional<QString>(QStringLiteral("light ")) << AppAppearance::dark << false;
        QTest::addRow("empty") << std::optional<QString>(QString()) << AppAppearance::dark << false;
        QTest::addRow("absent") << std::optional<QString>() << AppAppearance::dark << false;
    }

    // The stored preference is dark; a valid override replaces and persists it.
    void appearanceOverride()
    {
        QFETCH(std::optional<QString>, variable);
        QFETCH(AppAppearance, expected);
        QFETCH(bool, written);

        m_world->settings->setAppAppearance(AppAppearance::dark);
        // Deleting the settings file after storing dark means any appAppearance line found later
        // must have been written by start() itself.
        QVERIFY(QFile::remove(m_world->defaults->fileName()));

        QProcessEnvironment environment;
        if (variable)
            environment.insert(QStringLiteral("CV_APPEARANCE"), *variable);
        auto appState = makeAppState(environment);
        QSignalSpy changed(appState.get(), &AppState::changed);
        // The override is applied during start(), not at construction.
        appState->start();

        QCOMPARE(m_world->settings->appAppearance(), expected);
        const QByteArray file = testsupport::readFile(m_world->defaults->fileName());
        // For rejected rows the expected value is dark, and the file must not contain it, because
        // nothing rewrote the deleted file.
        QCOMPARE(file.contains("cv.appAppearance=" + rawValue(expected).toUtf8()), written);
        if (written)
            QVERIFY(changed.count() >= 1);
    }

    void baseDirectoryResolution_data()
    {
        QTest::addColumn<std::optional<QString>>("variable");
        QTest::addColumn<QString>("expected");

        // These rows show CV_BASE_DIR is returned verbatim: no tilde expansion, no conversion to
        // absolute, and an empty value gives an empty path. defaultBaseDirectory is used only when
        // the variable is unset.
        QTest::addRow("absolute") << std::optional<QString>(QStringLiteral("/srv/corvane"))
                                  << QStringLiteral("/srv/corvane");
        QTest::addRow("relative") << std::optional<QString>(QStringLiteral("rel/base")) << QStringLiteral("rel/base");
        QTest::addRow("tilde kept") << std::optional<QString>(QStringLiteral("~/x")) << QStringLiteral("~/x");
        QTest::addRow("empty") << std::optional<QString>(QString()) << QString();
        QTest::addRow("unset") << std::optional<QString>() << EnvironmentStore::defaultBaseDirectory();
    }

    void baseDirectoryResolution()
    {
        QFETCH(std::optional<QString>, variable);
        QFETCH(QString, expected);
        QProcessEnvironment environment;
        if (variable)
            environment.insert(QStringLiteral("CV_BASE_DIR"), *variable);
        QCOMPARE(AppState::resolveBaseDirectory(environment), expected);
    }

    // A relative, not yet existing base directory is used as given: files land relative to
    // the working directory once something is written.
    void relativeBaseDirectoryIsUsedUnchanged()
    {
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_world->root->path()));
        // The relative base then resolves inside the temporary root. The scope guard restores the
        // previous working directory even when a QVERIFY returns early.
        const auto restore = qScopeGuard([&previous] { QDir::setCurrent(previous); });

        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), m_world->home());
        // Built directly rather than through the world's factory so the relative path can be
        // passed. HOME is set to the world's home folder, which the first test shows is where the
        // store looks for .claude.json.
        AppState appState(QStringLiteral("rel/base"), m_world->settings.get(), environment, [] { return fixedNow; });
        QCOMPARE(appState.store().baseDirectory(), QStringLiteral("rel/base"));
        appState.start();
        QVERIFY(appState.environments().empty());
        // Starting with no environments creates nothing on disk, not even the rel folder.
        QVERIFY(!QFileInfo::exists(m_world->root->filePath(QStringLiteral("rel"))));

        const auto created = appState.createEnvironment(draftNamed(QStringLiteral("Client A / Prod")));
        QVERIFY2(created, created ? "" : qPrintable(created.error().description()));
        // The name "Client A / Prod" becomes the key client-a-prod, and the folder appears under
        // the relative base inside the current working directory.
        QVERIFY(QFileInfo::exists(m_world->root->filePath(QStringLiteral("rel/base/env_client-a-prod/manager.json"))));
    }

    void claudeThemeWithoutApplication_data()
    {
        QTest::addColumn<TerminalAppearance>("terminal");
        QTest::addColumn<QString>("theme");
        QTest::addRow("dark") << TerminalAppearance::dark << QStringLiteral("dark");
        QTest::addRow("light") << TerminalAppearance::light << QStringLiteral("light");
        // followApp yields dark even though the app appearance was just set to light.
        QTest::addRow("followApp counts as dark") << TerminalAppearance::followApp << QStringLiteral("dark");
    }

    void claudeThemeWithoutApplication()
    {
        QFETCH(TerminalAppearance, terminal);
        QFETCH(QString, theme);
        m_world->settings->setTerminalAppearance(terminal);
        m_world->settings->setAppAppearance(AppAppearance::light);
        auto appState = makeAppState();
        appState->applyAppAppearance();
        QCOMPARE(appState->claudeTheme(), theme);
    }

    void createEnvironmentWritesThenAppends()
    {
        // With the terminal appearance set to light, the new environment's .claude.json theme is
        // expected to be light.
        m_world->settings->setTerminalAppearance(TerminalAppearance::light);
        auto appState = makeAppState();
        appState->start();
        QSignalSpy environmentsChanged(appState.get(), &AppState::environmentsChanged);

        EnvironmentDraft draft = draftNamed(QStringLiteral("Client A / Prod"));
        draft.defaultWorkingDirectory = QStringLiteral("/srv/project");
        draft.tint = QStringLiteral("teal");
        draft.bypassPermissions = true;
        draft.allowedTools = QStringList { QStringLiteral("WebSearch"), QStringLiteral("Bash(*)") };
        const auto created = appState->createEnvironment(draft);
        QVERIFY2(created, created ? "" : qPrintable(created.error().description()));
        QCOMPARE(created->key, QStringLiteral("client-a-prod"));
        // createdAt comes from fixedNow with its 250 ms dropped.
        QCOMPARE(created->createdAt, QDateTime(QDate(2025, 3, 1), QTime(9, 30, 0), Qt::UTC));
        // Exactly one environmentsChanged for one successful create, and the listed entry equals
        // the returned value.
        QCOMPARE(environmentsChanged.count(), 1);
        QCOMPARE(appState->environments().size(), std::size_t(1));
        QCOMPARE(appState->environments().front(), *created);

        const QString directory = basePath(QStringLiteral("env_client-a-prod"));
        QCOMPARE(text(readJSON(directory + QStringLiteral("/manager.json")).stringAt(u"name")),
            QStringLiteral("Client A / Prod"));
        QCOMPARE(
            text(readJSON(directory + QStringLiteral("/.claude.json")).stringAt(u"theme")), QStringLiteral("light"));
        const JSONValue settings = readJSON(directory + QStringLiteral("/settings.json"));
        // The draft's bypassPermissions flag shows up in settings.json as permissions.defaultMode.
        // The Notification hook points at the same URL as Stop.
        QCOMPARE(text(permissionMode(settings)), QStringLiteral("bypassPermissions"));
        QCOMPARE(
            text(hookUrl(settings, QStringLiteral("Notification"))), QStringLiteral("http://127.0.0.1:47711/hook"));
    }

    void createEnvironmentFailureLeavesListAlone()
    {
        // The base directory is a file, so the environment folder cannot be made.
        QVERIFY(testsupport::writeFile(basePath().chopped(1), "not a directory"));
        auto appState = makeAppState();
        appState->start();
        QSignalSpy environmentsChanged(appState.get(), &AppState::environmentsChanged);

        const auto created = appState->createEnvironment(draftNamed(QStringLiteral("Work")));
        // A failed create returns an error with a non-empty description. The list stays empty and
        // no signal fires.
        QVERIFY(!created);
        QVERIFY(!created.error().description().isEmpty());
        QVERIFY(appState->environments().empty());
        QCOMPARE(environmentsChanged.count(), 0);
    }

    void updateEnvironmentReplacesThenWrites()
    {
        auto appState = makeAppState();
        appState->start();
        const auto created = appState->createEnvironment(draftNamed(QStringLiteral("Work")));
        QVERIFY(created);

        EnvironmentDraft edit = draftNamed(QStringLiteral("Home"));
        edit.bypassPermissions = true;
        edit.allowedTools = QStringList { QStringLiteral("Edit(*)") };
        const auto updated = appState->updateEnvironment(created->key, edit);
        QVERIFY(updated);
        // The key stays the one derived from the original name "Work" even though the name is now
        // Home, and createdAt is carried over unchanged.
        QCOMPARE(updated->key, QStringLiteral("work"));
        QCOMPARE(updated->createdAt, created->createdAt);
        QCOMPARE(appState->environments().front(), *updated);

        const QString directory = basePath(QStringLiteral("env_work"));
        QCOMPARE(text(readJSON(directory + QStringLiteral("/manager.json")).stringAt(u"name")), QStringLiteral("Home"));
        QCOMPARE(text(permissionMode(readJSON(directory + QStringLiteral("/settings.json")))),
            QStringLiteral("bypassPermissions"));
    }

    void updateEnvironmentEdgeCases()
    {
        auto appState = makeAppState();
        appState->start();
        const auto created = appState->createEnvironment(draftNamed(QStringLiteral("Work")));
        QVERIFY(created);

        // Unknown key: nothing changes, nothing is written.
        QSignalSpy environmentsChanged(appState.get(), &AppState::environmentsChanged);
        QVERIFY(!appState->updateEnvironment(QStringLiteral("gone"), draftNamed(QStringLiteral("X"))));
        QCOMPARE(environmentsChanged.count(), 0);
        QVERIFY(!QFileInfo::exists(basePath(QStringLiteral("env_gone"))));

        // Folder removed behind our back: the list still takes the edit, the write errors are
        // swallowed, and no folder is recreated.
        QVERIFY(QDir(basePath(QStringLiteral("env_work"))).removeRecursively());
        const auto updated = appState->updateEnvironment(QStringLiteral("work"), draftNamed(QStringLiteral("Renamed")));
        QVERIFY(updated);
        QCOMPARE(appState->environments().front().name, QStringLiteral("Renamed"));
        QVERIFY(!QFileInfo::exists(basePath(QStringLiteral("env_work"))));

        // A later refresh also leaves the environment listed and does not recreate its removed
        // folder.
        appState->refreshManagedFiles();
        QCOMPARE(appState->environments().size(), std::size_t(1));
        QVERIFY(!QFileInfo::exists(basePath(QStringLiteral("env_work"))));
    }

    void refreshFollowsTerminalAppearance()
    {
        auto appState = makeAppState();
        appState->start();
        QVERIFY(appState->createEnvironment(draftNamed(QStringLiteral("Work"))));
        const QString config = basePath(QStringLiteral("env_work/.claude.json"));
        QCOMPARE(text(readJSON(config).stringAt(u"theme")), QStringLiteral("dark"));

        // Changing the terminal appearance does not rewrite files by itself; the next
        // refreshManagedFiles picks it up.
        m_world->settings->setTerminalAppearance(TerminalAppearance::light);
        appState->refreshManagedFiles();
        QCOMPARE(text(readJSON(config).stringAt(u"theme")), QStringLiteral("light"));
    }

    void settingsChangesReachAppState()
    {
        auto appState = makeAppState();
        QSignalSpy changed(appState.get(), &AppState::changed);
        // Sound is set to its current value. The test expects exactly two changed emissions in
        // total from these two setter calls.
        m_world->settings->setSoundEnabled(m_world->settings->soundEnabled());
        m_world->settings->setTerminalFontSize(15);
        QCOMPARE(changed.count(), 2);
    }

    void selectionAndActionError()
    {
        auto appState = makeAppState();
        QSignalSpy selection(appState.get(), &AppState::selectedAgentIdChanged);
        appState->setSelectedAgentId(QStringLiteral("A"));
        appState->setSelectedAgentId(QStringLiteral("A"));
        appState->setSelectedAgentId(std::nullopt);
        // The repeated "A" emits nothing, so the two emissions are "A" and the clear to nullopt.
        QCOMPARE(selection.count(), 2);

        QSignalSpy actionError(appState.get(), &AppState::actionErrorChanged);
        appState->setActionError(QStringLiteral("first"));
        appState->setActionError(QStringLiteral("second"));
        QCOMPARE(appState->actionError(), QStringLiteral("second"));
        appState->setActionError(std::nullopt);
        QVERIFY(!appState->actionError());
        // Three emissions: "first", "second" and the clear. Replacing one error with another emits
        // each time.
        QCOMPARE(actionError.count(), 3);
    }

    void shutdownRunsOnce()
    {
        auto appState = makeAppState();
        appState->shutdown();
        QVERIFY(appState->hasShutDown());
        // The second shutdown is a no-op. Shutting down an AppState that never started creates no
        // files.
        appState->shutdown();
        QVERIFY(!QFileInfo::exists(basePath()));
    }

    void homeDirectoryRefusedText()
    {
        // Pins the exact user-facing wording of the home-folder refusal.
        QCOMPARE(AppStateError::homeDirectoryRefused().description(),
            QStringLiteral("Sessions can't start in your home folder: claude would pick up "
                           "~/.claude/settings.json as project settings and pierce the environment's "
                           "isolation. Pick a project folder."));
    }
};

CORVANE_TEST(TestAppState)
#include "TestAppState.moc"
