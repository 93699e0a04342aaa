/*
 * Tests how EnvironmentStore writes the per-environment settings.json and .claude.json files, and
 * how it reads permissions back from settings.json. Each test starts from a fresh QTemporaryDir
 * made by init, which also creates the directory of the environment named "work". store() builds a
 * new EnvironmentStore on each call from a base directory, a user config path under home and the
 * fixed forwarder path. The data-driven tests seed existing files, call writeSettings or
 * writeClaudeConfig with a hook or MCP port, and compare the parsed result as JSON. Key order and
 * whitespace therefore matter only where a test checks the raw bytes.
 */
#include "EnvironmentTestSupport.h"
#include "TestRegistry.h"
#include "TestSupport.h"

#include "environments/EnvironmentStore.h"
#include "environments/ManagedFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using environmenttest::environment;
using environmenttest::json;
using environmenttest::strings;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// The forwarder path holds a space and an apostrophe, so the default settings also check shell
// quoting. In the expected command below, the apostrophe is written by closing the single-quoted
// word, adding an escaped quote and reopening the word.
const QString forwarder = QStringLiteral("/opt/Corvane Beta/it's/corvane");

// settings.json for hook port 47711 and the forwarder above, without `permissions`.
const QByteArray expectedSettingsTemplate = R"j({
  "hooks": {
    "SessionStart": [{"hooks": [{"type": "command",
        "command": "@COMMAND@"}]}],
    "SessionEnd": [{"hooks": [{"type": "http", "url": "http://127.0.0.1:47711/hook",
        "headers": {"X-Agent-Id": "${CLAUDE_MGR_AGENT_ID}"}, "allowedEnvVars": ["CLAUDE_MGR_AGENT_ID"]}]}],
    "UserPromptSubmit": [{"hooks": [{"type": "http", "url": "http://127.0.0.1:47711/hook",
        "headers": {"X-Agent-Id": "${CLAUDE_MGR_AGENT_ID}"}, "allowedEnvVars": ["CLAUDE_MGR_AGENT_ID"]}]}],
    "Stop": [{"hooks": [{"type": "http", "url": "http://127.0.0.1:47711/hook",
        "headers": {"X-Agent-Id": "${CLAUDE_MGR_AGENT_ID}"}, "allowedEnvVars": ["CLAUDE_MGR_AGENT_ID"]}]}],
    "PreToolUse": [{"matcher": "*", "hooks": [{"type": "http", "url": "http://127.0.0.1:47711/hook",
        "headers": {"X-Agent-Id": "${CLAUDE_MGR_AGENT_ID}"}, "allowedEnvVars": ["CLAUDE_MGR_AGENT_ID"]}]}],
    "PostToolUse": [{"matcher": "*", "hooks": [{"type": "http", "url": "http://127.0.0.1:47711/hook",
        "headers": {"X-Agent-Id": "${CLAUDE_MGR_AGENT_ID}"}, "allowedEnvVars": ["CLAUDE_MGR_AGENT_ID"]}]}],
    "PostToolUseFailure": [{"matcher": "*", "hooks": [{"type": "http", "url": "http://127.0.0.1:47711/hook",
        "headers": {"X-Agent-Id": "${CLAUDE_MGR_AGENT_ID}"}, "allowedEnvVars": ["CLAUDE_MGR_AGENT_ID"]}]}],
    "SubagentStart": [{"hooks": [{"type": "http", "url": "http://127.0.0.1:47711/hook",
        "headers": {"X-Agent-Id": "${CLAUDE_MGR_AGENT_ID}"}, "allowedEnvVars": ["CLAUDE_MGR_AGENT_ID"]}]}],
    "SubagentStop": [{"hooks": [{"type": "http", "url": "http://127.0.0.1:47711/hook",
        "headers": {"X-Agent-Id": "${CLAUDE_MGR_AGENT_ID}"}, "allowedEnvVars": ["CLAUDE_MGR_AGENT_ID"]}]}],
    "Notification": [{"hooks": [{"type": "http", "url": "http://127.0.0.1:47711/hook",
        "headers": {"X-Agent-Id": "${CLAUDE_MGR_AGENT_ID}"}, "allowedEnvVars": ["CLAUDE_MGR_AGENT_ID"]}]}]
  }
})j";

// The command, quoted for the shell, as JSON text (kept out of the raw string above, where
// moc would read its quotes as character literals).
const QByteArray expectedSettings
    = QByteArray(expectedSettingsTemplate)
          .replace("\"@COMMAND@\"",
              JSONValue(
                  QStringLiteral("'/opt/Corvane Beta/it'\\''s/corvane' --forward-hook http://127.0.0.1:47711/hook"))
                  .encode());

// Takes the object by value and sets one member on that copy, replacing any existing value for the
// key, so the caller's JSON stays as it was. The caller must pass a JSON object, because
// asObject() is dereferenced directly.
JSONValue withMember(JSONValue object, const QString& key, const JSONValue& value)
{
    (*object.asObject())[key] = value;
    return object;
}

// Reads the command of the first handler in the first SessionStart group, or returns an empty
// string when that handler has no string command. The caller must pass a hooks object that has
// SessionStart with at least one group and one handler.
QString sessionStartCommand(const JSONValue& hooks)
{
    const JSONValue& group = hooks.find(u"SessionStart")->asArray()->front();
    return group.arrayAt(u"hooks")->front().stringAt(u"command").value_or(QString());
}

} // namespace

// Inside a class body moc takes "//" in a raw string for a comment: JSON texts below write "\/".
class TestManagedFiles : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // This is the user-level config that writeClaudeConfig may read a theme from. It sits under
    // home/ in the temporary directory, and init never creates it.
    QString userConfig() const { return m_dir->filePath(QStringLiteral("home/.claude.json")); }
    // A new store is built on every call, so no in-memory state carries over between calls within
    // a test; only the files on disk do.
    EnvironmentStore store() const
    {
        return EnvironmentStore(m_dir->filePath(QStringLiteral("base")), userConfig(), forwarder);
    }
    // Builds a path inside the "work" environment directory as the store names it, so the tests
    // follow any change to that layout.
    QString file(const QString& name) const
    {
        return store().environmentDirectory(QStringLiteral("work")) + QLatin1Char('/') + name;
    }
    QString settingsPath() const { return file(QStringLiteral("settings.json")); }
    QString configPath() const { return file(QStringLiteral(".claude.json")); }

private slots:
    // Runs before each test function and before each data row. Every case therefore starts with an
    // empty temporary directory holding only the work environment directory. The previous
    // QTemporaryDir and its contents are removed when it is replaced.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QVERIFY(QDir().mkpath(store().environmentDirectory(QStringLiteral("work"))));
    }

    // With no existing file and a record using the default permissions, the written file must
    // equal the hooks template exactly and contain no permissions key.
    void settingsForAnEmptyDirectory()
    {
        QVERIFY(store().writeSettings(environment(QStringLiteral("work")), 47711));
        const QByteArray text = readFile(settingsPath());
        CORVANE_COMPARE_JSON(json(text), json(expectedSettings));
        // These raw-text checks need the URL written with plain slashes, and the output
        // pretty-printed over several lines rather than packed onto one.
        QVERIFY(text.contains("\"http://127.0.0.1:47711/hook\""));
        QVERIFY(!text.contains("\\/"));
        QVERIFY(text.contains('\n'));
        // Account details and API keys may live in Claude Code's files.
        QCOMPARE(QFileInfo(settingsPath()).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    }

    // Calls hooksObject directly with port 5000. All 10 events of the template must target that
    // port: HTTP handlers through their url, and the SessionStart command through the forward-hook
    // URL at its end, hence endsWith rather than equality.
    void hookPortIsTheOneGiven()
    {
        const JSONValue hooks = hooksObject(5000, QStringLiteral("/bin/corvane"));
        QCOMPARE(hooks.asObject()->size(), size_t(10));
        for (const auto& [event, groups] : *hooks.asObject()) {
            const JSONValue& handler = groups.asArray()->front().arrayAt(u"hooks")->front();
            // Uses the url if present, then the command, then an empty string. An empty string
            // fails the check, and the message names the event.
            const QString target = handler.stringAt(u"url").value_or(handler.stringAt(u"command").value_or(QString()));
            QVERIFY2(target.endsWith(QStringLiteral("http://127.0.0.1:5000/hook")), qPrintable(event));
        }
    }

    // These paths break naive quoting: a space, an apostrophe, command substitution, backticks,
    // double quotes, a backslash, a glob character and a trailing quote.
    void forwarderCommandIsOneShellWord_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addRow("plain") << QStringLiteral("/usr/bin/corvane");
        QTest::addRow("space and quote") << forwarder;
        QTest::addRow("shell syntax") << QStringLiteral("/tmp/$(touch pwned);`x` \"y\" \\z*/corvane");
        QTest::addRow("trailing quote") << QStringLiteral("/tmp/a'");
    }

    void forwarderCommandIsOneShellWord()
    {
        // A real shell must see the whole path as the first word and run nothing else.
        QFETCH(QString, path);
        const QString command = sessionStartCommand(hooksObject(47711, path));
        QProcess shell;
        shell.setWorkingDirectory(m_dir->path());
        // printf prints each shell word on its own line, so the output shows exactly how sh split
        // the command. The working directory is the temporary one, so a stray touch would create
        // pwned there, and the last check looks for that file.
        shell.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), QStringLiteral("printf '%s\\n' ") + command });
        // The timeout is ten seconds, given in milliseconds.
        QVERIFY(shell.waitForFinished(10000));
        QCOMPARE(QString::fromUtf8(shell.readAllStandardOutput()),
            path + QStringLiteral("\n--forward-hook\nhttp://127.0.0.1:47711/hook\n"));
        QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("pwned"))));
    }

    // Each row gives an existing settings.json, the record's bypass flag and allowed tools, and
    // the expected file without hooks. The rows show that a bypassPermissions defaultMode is
    // removed when bypass is off while other modes stay. They also show that allow is replaced by
    // the given tools in order, that deny and ask stay, and that an emptied permissions object is
    // dropped. Input that is not an object, or cannot be decoded, is treated as an empty object.
    void settingsMerge_data()
    {
        QTest::addColumn<QByteArray>("existing"); // empty: no file
        QTest::addColumn<bool>("bypass");
        QTest::addColumn<QStringList>("tools");
        QTest::addColumn<QByteArray>("expectedWithoutHooks");

        QTest::addRow("no file, nothing to allow") << QByteArray() << false << QStringList() << QByteArray("{}");
        QTest::addRow("no file, bypass and tools")
            << QByteArray() << true << strings({ "Bash(*)", "Read(*)" })
            << QByteArray(
                   R"j({"permissions": {"defaultMode": "bypassPermissions", "allow": ["Bash(*)", "Read(*)"]}})j");
        QTest::addRow("tools keep their order")
            << QByteArray() << false << strings({ "Write(*)", "Bash(*)" })
            << QByteArray(R"j({"permissions": {"allow": ["Write(*)", "Bash(*)"]}})j");
        QTest::addRow("bypass off removes our mode and the empty object")
            << QByteArray(R"j({"permissions": {"defaultMode": "bypassPermissions", "allow": ["Bash(*)"]}})j") << false
            << QStringList() << QByteArray("{}");
        QTest::addRow("bypass off keeps another mode")
            << QByteArray(R"j({"permissions": {"defaultMode": "acceptEdits"}})j") << false << QStringList()
            << QByteArray(R"j({"permissions": {"defaultMode": "acceptEdits"}})j");
        QTest::addRow("bypass off keeps a non-string mode")
            << QByteArray(R"j({"permissions": {"defaultMode": 1}})j") << false << QStringList()
            << QByteArray(R"j({"permissions": {"defaultMode": 1}})j");
        QTest::addRow("bypass on overrides another mode")
            << QByteArray(R"j({"permissions": {"defaultMode": "plan"}})j") << true << QStringList()
            << QByteArray(R"j({"permissions": {"defaultMode": "bypassPermissions"}})j");
        QTest::addRow("deny and ask rules stay")
            << QByteArray(R"j({"permissions": {"deny": ["Bash(rm *)"], "ask": ["Write(*)"], "allow": ["Edit(*)"]}})j")
            << false << QStringList()
            << QByteArray(R"j({"permissions": {"deny": ["Bash(rm *)"], "ask": ["Write(*)"]}})j");
        QTest::addRow("permissions not an object")
            << QByteArray(R"j({"permissions": ["Bash(*)"]})j") << false << strings({ "Edit(*)" })
            << QByteArray(R"j({"permissions": {"allow": ["Edit(*)"]}})j");
        QTest::addRow("permissions not an object, nothing to write")
            << QByteArray(R"j({"permissions": "x"})j") << false << QStringList() << QByteArray("{}");
        // Any existing hooks object is replaced whole, including unknown events and extra groups.
        // Other top-level keys survive, including a URL with an escaped slash and an integer too
        // large for 32 bits.
        QTest::addRow("user hooks and extra groups are replaced, other keys stay")
            << QByteArray(
                   R"j({"hooks": {"Stop": [{"hooks": []}, {"hooks": [{"type": "command", "command": "say"}]}], )j"
                   R"j("Custom": []}, "model": "opus", "env": {"ANTHROPIC_BASE_URL": "http:\/\/x/y"}, )j"
                   R"j("big": 12345678901})j")
            << false << QStringList()
            << QByteArray(R"j({"model": "opus", "env": {"ANTHROPIC_BASE_URL": "http:\/\/x/y"}, "big": 12345678901})j");
        QTest::addRow("array replaced") << QByteArray(R"j([1, 2])j") << false << QStringList() << QByteArray("{}");
        QTest::addRow("string replaced") << QByteArray(R"j("settings")j") << false << QStringList() << QByteArray("{}");
        QTest::addRow("null replaced") << QByteArray("null") << true << QStringList()
                                       << QByteArray(R"j({"permissions": {"defaultMode": "bypassPermissions"}})j");
        QTest::addRow("undecodable replaced")
            << QByteArray(R"j({"permissions": {)j") << false << QStringList() << QByteArray("{}");
        // The byte \xff is not valid UTF-8, so the whole file counts as undecodable and is
        // replaced.
        QTest::addRow("not UTF-8 replaced")
            << QByteArray("{\"a\": \"\xff\"}") << false << QStringList() << QByteArray("{}");
    }

    // An empty `existing` means no file, so the file is written only when the row gives text. The
    // expected JSON is the row's object with the template's hooks member added, so each row lists
    // only the part outside hooks.
    void settingsMerge()
    {
        QFETCH(QByteArray, existing);
        QFETCH(bool, bypass);
        QFETCH(QStringList, tools);
        QFETCH(QByteArray, expectedWithoutHooks);
        if (!existing.isEmpty())
            QVERIFY(writeFile(settingsPath(), existing));

        QVERIFY(store().writeSettings(environment(QStringLiteral("work"), bypass, tools), 47711));
        const JSONValue expected
            = withMember(json(expectedWithoutHooks), QStringLiteral("hooks"), *json(expectedSettings).find(u"hooks"));
        CORVANE_COMPARE_JSON(json(readFile(settingsPath())), expected);
    }

    void settingsReplacesAFifo()
    {
        // A FIFO cannot be read without blocking; it counts as unreadable and is replaced.
        QCOMPARE(::mkfifo(QFile::encodeName(settingsPath()).constData(), 0600), 0);
        // Bypass is on and one tool is given, so the written permissions object must hold exactly
        // two members, defaultMode and allow. Reading must return the record unchanged instead of
        // blocking, and writing must replace the FIFO with a regular file.
        const ClaudeEnvironment record = environment(QStringLiteral("work"), true, strings({ "Bash(*)" }));
        QVERIFY(store().applyingPermissionsFromDisk(record) == record);
        QVERIFY(store().writeSettings(record, 47711));
        QVERIFY(QFileInfo(settingsPath()).isFile());
        QCOMPARE(json(readFile(settingsPath())).objectAt(u"permissions")->size(), size_t(2));
    }

    // A settings file with mode 0 cannot be opened by a non-root user. The store must leave the
    // record as it is and overwrite the file with the default output, dropping the bypass mode the
    // file held.
    void unreadableFilesAreTreatedAsMissing()
    {
        if (::geteuid() == 0)
            QSKIP("root reads files whatever their mode; the FIFO and directory cases cover unreadable input");
        QVERIFY(writeFile(settingsPath(), R"j({"permissions": {"defaultMode": "bypassPermissions"}})j"));
        QVERIFY(QFile::setPermissions(settingsPath(), QFile::Permissions()));
        const ClaudeEnvironment record = environment(QStringLiteral("work"));
        QVERIFY(store().applyingPermissionsFromDisk(record) == record);
        QVERIFY(store().writeSettings(record, 47711));
        CORVANE_COMPARE_JSON(json(readFile(settingsPath())), json(expectedSettings));
    }

    void directoryInPlaceOfAFile()
    {
        // Nothing can be read, and a directory cannot be replaced by a file: a clear error.
        QVERIFY(QDir().mkpath(settingsPath() + QStringLiteral("/inner")));
        QVERIFY(QDir().mkpath(configPath() + QStringLiteral("/inner")));
        const ClaudeEnvironment record = environment(QStringLiteral("work"), true);
        // Reading treats the directory as absent. Both writers then fail, the settings error names
        // the path, and the directory keeps its contents.
        QVERIFY(store().applyingPermissionsFromDisk(record) == record);
        const auto settings = store().writeSettings(record, 47711);
        QVERIFY(!settings);
        QVERIFY(settings.error().description().contains(settingsPath()));
        QVERIFY(!store().writeClaudeConfig(record, 47712, QStringLiteral("dark")));
        QVERIFY(QFileInfo(settingsPath() + QStringLiteral("/inner")).isDir());
    }

    // For an environment whose directory was never created, both writers fail with a non-empty
    // description, and neither creates the directory.
    void writersNeedTheDirectory()
    {
        const ClaudeEnvironment gone = environment(QStringLiteral("gone"));
        const auto settings = store().writeSettings(gone, 47711);
        QVERIFY(!settings);
        QVERIFY(!settings.error().description().isEmpty());
        const auto config = store().writeClaudeConfig(gone, 47712, QStringLiteral("dark"));
        QVERIFY(!config);
        QVERIFY(!config.error().description().isEmpty());
        QVERIFY(!QFileInfo::exists(store().environmentDirectory(QStringLiteral("gone"))));
    }

    // Each row gives the settings.json text and the bypass flag and tools expected after
    // applyingPermissionsFromDisk. A missing, undecodable or non-object file leaves the record
    // alone. An object file replaces both fields: a missing or wrongly typed part reads as off or
    // empty, and only the string entries of allow are kept, in order.
    void permissionsFromDisk_data()
    {
        QTest::addColumn<QByteArray>("settings"); // empty: no file
        QTest::addColumn<bool>("bypass");
        QTest::addColumn<QStringList>("tools");
        // The record starts with bypass on and one tool, so "unchanged" is visible.
        const QStringList unchanged = strings({ "Keep(*)" });

        QTest::addRow("no file") << QByteArray() << true << unchanged;
        QTest::addRow("undecodable") << QByteArray("{") << true << unchanged;
        QTest::addRow("array") << QByteArray("[]") << true << unchanged;
        QTest::addRow("no permissions") << QByteArray("{}") << false << QStringList();
        QTest::addRow("permissions not an object")
            << QByteArray(R"j({"permissions": true})j") << false << QStringList();
        QTest::addRow("bypass mode") << QByteArray(R"j({"permissions": {"defaultMode": "bypassPermissions"}})j") << true
                                     << QStringList();
        QTest::addRow("other mode") << QByteArray(R"j({"permissions": {"defaultMode": "acceptEdits"}})j") << false
                                    << QStringList();
        QTest::addRow("mode of another type")
            << QByteArray(R"j({"permissions": {"defaultMode": true}})j") << false << QStringList();
        QTest::addRow("allow with other types")
            << QByteArray(R"j({"permissions": {"allow": ["Bash(*)", 3, "Read(*)", null, ["x"]]}})j") << false
            << strings({ "Bash(*)", "Read(*)" });
        QTest::addRow("allow not an array")
            << QByteArray(R"j({"permissions": {"allow": "Bash(*)"}})j") << false << QStringList();
    }

    // The test also sets recentFolders, so the final equality shows that only the two permission
    // fields change.
    void permissionsFromDisk()
    {
        QFETCH(QByteArray, settings);
        QFETCH(bool, bypass);
        QFETCH(QStringList, tools);
        if (!settings.isEmpty())
            QVERIFY(writeFile(settingsPath(), settings));
        ClaudeEnvironment record = environment(QStringLiteral("work"), true, strings({ "Keep(*)" }));
        record.recentFolders = strings({ "/a" });
        const ClaudeEnvironment result = store().applyingPermissionsFromDisk(record);
        QCOMPARE(result.bypassPermissions, bypass);
        QCOMPARE(result.allowedTools, tools);
        record.bypassPermissions = bypass;
        record.allowedTools = tools;
        QVERIFY(result == record);
    }

    // Round trip: after writeSettings, the permissions in the file are replaced by a hand edit.
    // Reading must adopt the edit, and writing the adopted record must reproduce the edited
    // permissions exactly.
    void handEditedPermissionsSurviveARefresh()
    {
        const ClaudeEnvironment record = environment(QStringLiteral("work"), true, strings({ "Bash(*)" }));
        QVERIFY(store().writeSettings(record, 47711));
        const JSONValue handEdited = json(R"j({"defaultMode": "acceptEdits", "allow": ["Edit(*)"]})j");
        QVERIFY(writeFile(settingsPath(),
            withMember(json(readFile(settingsPath())), QStringLiteral("permissions"), handEdited).encode()));

        const ClaudeEnvironment adopted = store().applyingPermissionsFromDisk(record);
        QVERIFY(!adopted.bypassPermissions);
        QCOMPARE(adopted.allowedTools, strings({ "Edit(*)" }));
        QVERIFY(store().writeSettings(adopted, 47711));
        CORVANE_COMPARE_JSON(*json(readFile(settingsPath())).find(u"permissions"), handEdited);
    }

    // Each row gives an existing .claude.json, a user-level .claude.json, the bypass flag, the
    // theme passed in and the expected result. Every expected value is `managed` plus the keys of
    // that row.
    void claudeConfig_data()
    {
        QTest::addColumn<QByteArray>("existing"); // empty: no file
        QTest::addColumn<QByteArray>("user"); // empty: no user file
        QTest::addColumn<bool>("bypass");
        QTest::addColumn<QString>("theme"); // null: none passed
        QTest::addColumn<QByteArray>("expected");

        // This is the result for a file that has none of these keys, apart from theme. The rows
        // below show which of these keys keep a value already in the file. The slashes are written
        // \/ because of the note above the class.
        const QByteArray managed = R"j({"hasCompletedOnboarding": true,
            "hasSeenAutoDefaultNudge": true, "fullscreenUpsellSeenCount": 3,
            "cachedGrowthBookFeatures": {"tengu_pewter_brook": false},
            "mcpServers": {"corvane": {"type": "http", "url": "http:\/\/127.0.0.1:47712/mcp",
                                       "headers": {"X-Agent-Id": "${CLAUDE_MGR_AGENT_ID}"}}}})j";
        // Parses `managed` and sets each key of `extra` on top of it, so a duplicate key takes the
        // row's value. Returns the encoded text so it fits a QByteArray column.
        const auto with = [&](const char* extra) {
            JSONValue result = json(managed);
            const JSONValue additions = json(extra);
            for (const auto& [key, value] : *additions.asObject())
                (*result.asObject())[key] = value;
            return result.encode();
        };
        const QString dark = QStringLiteral("dark");

        // The rows show the theme precedence. A passed theme wins; otherwise an existing theme of
        // any type stays; otherwise a string theme from the user file is copied; otherwise no
        // theme is written.
        QTest::addRow("empty directory, theme passed")
            << QByteArray() << QByteArray() << false << dark << with(R"j({"theme": "dark"})j");
        QTest::addRow("empty directory, no theme anywhere")
            << QByteArray() << QByteArray() << false << QString() << with("{}");
        QTest::addRow("theme copied from the user's file")
            << QByteArray() << QByteArray(R"j({"theme": "light-daltonized", "other": 1})j") << false << QString()
            << with(R"j({"theme": "light-daltonized"})j");
        QTest::addRow("passed theme overrides the user's")
            << QByteArray() << QByteArray(R"j({"theme": "light"})j") << false << dark << with(R"j({"theme": "dark"})j");
        QTest::addRow("existing theme is not replaced by the user's")
            << QByteArray(R"j({"theme": "dark"})j") << QByteArray(R"j({"theme": "light"})j") << false << QString()
            << with(R"j({"theme": "dark"})j");
        QTest::addRow("existing theme of another type stays without a passed theme")
            << QByteArray(R"j({"theme": 7})j") << QByteArray(R"j({"theme": "light"})j") << false << QString()
            << with(R"j({"theme": 7})j");
        QTest::addRow("passed theme overrides an existing one")
            << QByteArray(R"j({"theme": "light"})j") << QByteArray() << false << dark << with(R"j({"theme": "dark"})j");
        QTest::addRow("user file undecodable")
            << QByteArray() << QByteArray("{\"theme\": ") << false << QString() << with("{}");
        QTest::addRow("user file an array")
            << QByteArray() << QByteArray(R"j(["dark"])j") << false << QString() << with("{}");
        QTest::addRow("user theme not a string")
            << QByteArray() << QByteArray(R"j({"theme": null})j") << false << QString() << with("{}");
        // Existing onboarding values stay even when false or of another type, and so does a count
        // of zero. The managed values only fill in keys that are missing.
        QTest::addRow("onboarding false and a seen count stay")
            << QByteArray(R"j({"hasCompletedOnboarding": false, "fullscreenUpsellSeenCount": 0})j") << QByteArray()
            << false << dark
            << with(R"j({"hasCompletedOnboarding": false, "fullscreenUpsellSeenCount": 0, "theme": "dark"})j");
        QTest::addRow("onboarding of another type stays")
            << QByteArray(R"j({"hasCompletedOnboarding": "no"})j") << QByteArray() << false << dark
            << with(R"j({"hasCompletedOnboarding": "no", "theme": "dark"})j");
        // bypassPermissionsModeAccepted is set to true when bypass is on. When bypass is off, a
        // value already in the file is left in place.
        QTest::addRow("bypass accepted when on")
            << QByteArray() << QByteArray() << true << dark
            << with(R"j({"theme": "dark", "bypassPermissionsModeAccepted": true})j");
        QTest::addRow("bypass off leaves an earlier acceptance")
            << QByteArray(R"j({"bypassPermissionsModeAccepted": true})j") << QByteArray() << false << dark
            << with(R"j({"theme": "dark", "bypassPermissionsModeAccepted": true})j");
        // An existing true flag stays, and so do the other flags beside it. A non-boolean flag, or
        // a features value that is not an object, ends up as the managed false.
        QTest::addRow("feature flag true and others stay")
            << QByteArray(R"j({"cachedGrowthBookFeatures": {"tengu_pewter_brook": true, "other_flag": "x"}})j")
            << QByteArray() << false << dark
            << with(
                   R"j({"theme": "dark", "cachedGrowthBookFeatures": {"tengu_pewter_brook": true, "other_flag": "x"}})j");
        QTest::addRow("feature flag of another type becomes false")
            << QByteArray(R"j({"cachedGrowthBookFeatures": {"tengu_pewter_brook": "true"}})j") << QByteArray() << false
            << dark << with(R"j({"theme": "dark"})j");
        QTest::addRow("features not an object") << QByteArray(R"j({"cachedGrowthBookFeatures": [true]})j")
                                                << QByteArray() << false << dark << with(R"j({"theme": "dark"})j");
        // Other MCP servers are kept, but the corvane entry is rewritten whole, dropping extra
        // fields such as timeout.
        QTest::addRow("other MCP servers stay, ours is rewritten whole")
            << QByteArray(R"j({"mcpServers": {"mine": {"command": "npx", "args": ["srv"]},
                 "corvane": {"type": "sse", "url": "http:\/\/old", "timeout": 5}}})j")
            << QByteArray() << false << dark
            << with(R"j({"theme": "dark", "mcpServers": {"mine": {"command": "npx", "args": ["srv"]},
                 "corvane": {"type": "http", "url": "http:\/\/127.0.0.1:47712/mcp",
                             "headers": {"X-Agent-Id": "${CLAUDE_MGR_AGENT_ID}"}}}})j");
        QTest::addRow("MCP servers not an object") << QByteArray(R"j({"mcpServers": "none"})j") << QByteArray() << false
                                                   << dark << with(R"j({"theme": "dark"})j");
        QTest::addRow("Claude Code's own keys stay")
            << QByteArray(R"j({"userID": "abc", "projects": {"/home/me": {"hasTrustDialogAccepted": true}},
                 "numStartups": 3})j")
            << QByteArray() << false << dark << with(R"j({"theme": "dark", "userID": "abc", "numStartups": 3,
                 "projects": {"/home/me": {"hasTrustDialogAccepted": true}}})j");
        QTest::addRow("array replaced") << QByteArray(R"j([{"theme": "light"}])j") << QByteArray() << false << dark
                                        << with(R"j({"theme": "dark"})j");
        QTest::addRow("undecodable replaced") << QByteArray("{\"hasCompletedOnboarding\": false,") << QByteArray()
                                              << false << dark << with(R"j({"theme": "dark"})j");
    }

    // Only a null QString, not merely an empty one, means no theme was passed, and it becomes
    // nullopt. After writing, the raw text must hold the MCP URL with plain slashes, and the user
    // file must be byte-for-byte unchanged.
    void claudeConfig()
    {
        QFETCH(QByteArray, existing);
        QFETCH(QByteArray, user);
        QFETCH(bool, bypass);
        QFETCH(QString, theme);
        QFETCH(QByteArray, expected);
        if (!existing.isEmpty())
            QVERIFY(writeFile(configPath(), existing));
        if (!user.isEmpty())
            QVERIFY(writeFile(userConfig(), user));

        const std::optional<QString> passed = theme.isNull() ? std::nullopt : std::optional(theme);
        QVERIFY(store().writeClaudeConfig(environment(QStringLiteral("work"), bypass), 47712, passed));
        const QByteArray text = readFile(configPath());
        CORVANE_COMPARE_JSON(json(text), json(expected));
        QVERIFY(text.contains("\"http://127.0.0.1:47712/mcp\""));
        if (!user.isEmpty())
            QCOMPARE(readFile(userConfig()), user); // read only
    }

    // A user config path that is a directory is read as absent, so writing succeeds and no theme
    // is added.
    void userConfigThatIsADirectory()
    {
        QVERIFY(QDir().mkpath(userConfig()));
        QVERIFY(store().writeClaudeConfig(environment(QStringLiteral("work")), 47712, std::nullopt));
        QVERIFY(!json(readFile(configPath())).find(u"theme"));
    }
};

CORVANE_TEST(TestManagedFiles)
#include "TestManagedFiles.moc"
