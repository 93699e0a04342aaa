/*
 * Exercises EnvironmentStore inside a fresh temporary directory for each test. Keys are slugged
 * from names and made unique against env_-prefixed entries in a base directory. Each environment
 * lives in its own env_ folder holding a manager.json record, and the store saves, loads, removes,
 * creates and migrates these folders. The store() helper builds a new store over the same paths on
 * every call, so each check reads its state from disk. Data-driven slots pair a _data table with a
 * slot that fetches one row and checks a single store call.
 */
#include "EnvironmentTestSupport.h"
#include "TestRegistry.h"
#include "TestSupport.h"

#include "environments/EnvironmentStore.h"
#include "environments/ManagerFile.h"
#include "environments/PermissionTool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using environmenttest::environment;
using environmenttest::json;
using environmenttest::strings;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// The record saveWritesTheRecordFormat expects, compared structurally; key order and slash
// escaping are checked against the raw text separately.
const QByteArray savedRecord = R"j({
    "allowedTools": ["Bash(*)", "WebSearch"],
    "bypassPermissions": false,
    "createdAt": "2025-03-01T09:30:00Z",
    "defaultWorkingDirectory": "/home/me/src",
    "key": "work",
    "name": "Work / Client",
    "recentFolders": ["/home/me/src", "/tmp"]
})j";

// Builds a record with only the three required fields; extra must begin with a comma, and an empty
// string gives the minimal valid record.
QByteArray record(const char* extra)
{
    return QByteArray(R"j({"key": "k", "name": "n", "createdAt": "2025-03-01T09:30:00Z")j") + extra + '}';
}

} // namespace

// Every slot starts from the directory made in init. The base folder exists only once makeEntry or
// writeFile creates it, so tests can also run with base missing or with a file in its place.
class TestEnvironmentStore : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString base() const { return m_dir->filePath(QStringLiteral("base")); }
    EnvironmentStore store() const
    {
        return EnvironmentStore(
            base(), m_dir->filePath(QStringLiteral("home/.claude.json")), QStringLiteral("/usr/bin/corvane"));
    }
    // QVERIFY here returns only from this helper, so a failure is recorded but the calling test
    // goes on. An empty name just creates base itself.
    void makeEntry(const QString& name) const { QVERIFY(QDir().mkpath(base() + QLatin1Char('/') + name)); }
    void writeManager(const QString& entry, const QByteArray& bytes) const
    {
        QVERIFY(writeFile(base() + QLatin1Char('/') + entry + QStringLiteral("/manager.json"), bytes));
    }

private slots:
    // Runs before every test function and data row, so no row sees another's files; replacing the
    // pointer destroys the previous temporary directory.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    // Raw values must round-trip through permissionToolFromRawValue, and the lookup is exact: a
    // different case, the rule form and empty text all give no tool. WebSearch is the one tool
    // whose allow rule carries no (*) suffix.
    void permissionTools()
    {
        QStringList raw, rules;
        for (const PermissionTool tool : allPermissionTools()) {
            raw << rawValue(tool);
            rules << allowRule(tool);
            QCOMPARE(permissionToolFromRawValue(rawValue(tool)), tool);
        }
        QCOMPARE(raw, strings({ "Bash", "Edit", "Write", "WebFetch", "WebSearch", "NotebookEdit" }));
        QCOMPARE(rules, strings({ "Bash(*)", "Edit(*)", "Write(*)", "WebFetch(*)", "WebSearch", "NotebookEdit(*)" }));
        QVERIFY(!permissionToolFromRawValue(u"bash"));
        QVERIFY(!permissionToolFromRawValue(u"Bash(*)"));
        QVERIFY(!permissionToolFromRawValue(u""));
    }

    // The rows pin the slug rules: lower-case ASCII letters and digits are kept, every run of
    // anything else becomes one hyphen, hyphens are trimmed from both ends, and an empty result
    // falls back to environment. For example, Ünïcode gives n-code because Ü and ï count as
    // separators and the leading hyphen is trimmed.
    void keySlug_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("slug");
        QTest::addRow("words and slash") << QStringLiteral("Client A / Prod") << QStringLiteral("client-a-prod");
        QTest::addRow("accented letters") << QStringLiteral("Ünïcode") << QStringLiteral("n-code");
        QTest::addRow("punctuation only") << QStringLiteral("!!!") << QStringLiteral("environment");
        QTest::addRow("empty") << QString() << QStringLiteral("environment");
        QTest::addRow("non-ASCII only") << QStringLiteral("日本語") << QStringLiteral("environment");
        QTest::addRow("line breaks only") << QStringLiteral("\n\r\n\t") << QStringLiteral("environment");
        QTest::addRow("line breaks between") << QStringLiteral("a\nb\r\nc") << QStringLiteral("a-b-c");
        QTest::addRow("leading and trailing separators") << QStringLiteral("  --Work--  ") << QStringLiteral("work");
        QTest::addRow("runs collapse") << QStringLiteral("a  -- _ b") << QStringLiteral("a-b");
        QTest::addRow("digits") << QStringLiteral("v1.2.3") << QStringLiteral("v1-2-3");
        // The e and its combining accent are handled as one non-ASCII character, so the e is lost
        // too. That leaves caf, then one hyphen for the accented letter and the space together.
        QTest::addRow("combining accent joins its letter")
            << QStringLiteral("Cafe\u0301 Bar") << QStringLiteral("caf-bar");
        QTest::addRow("emoji between") << QStringLiteral("a\U0001F600b") << QStringLiteral("a-b");
        // Fullwidth A and B are not folded to ASCII; they become one separator that is trimmed
        // from the front, leaving c.
        QTest::addRow("fullwidth letters") << QStringLiteral("\uFF21\uFF22c") << QStringLiteral("c");
        // Lower-casing happens before non-ASCII is dropped: the Kelvin sign lower-cases to ASCII k
        // and is kept.
        QTest::addRow("Kelvin sign lower-cases to k") << QStringLiteral("\u212A9") << QStringLiteral("k9");
    }

    void keySlug()
    {
        QFETCH(QString, name);
        QFETCH(QString, slug);
        QCOMPARE(EnvironmentStore::keySlug(name), slug);
    }

    // An entry named env_ plus a candidate key takes that key, whether it is a file or a directory
    // and whether or not it holds a record. Suffixes are tried from -2 upward and the first free
    // one wins, so a gap is filled. For example, with env_work and env_work-2 present, work and
    // work-2 are skipped and work-3 comes back. Entries without the exact env_ prefix do not
    // count.
    void uniqueKey_data()
    {
        QTest::addColumn<QStringList>("directories");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        const QString work = QStringLiteral("Work");
        QTest::addRow("free") << QStringList() << QStringList() << work << QStringLiteral("work");
        QTest::addRow("taken") << strings({ "env_work" }) << QStringList() << work << QStringLiteral("work-2");
        QTest::addRow("taken twice") << strings({ "env_work", "env_work-2" }) << QStringList() << work
                                     << QStringLiteral("work-3");
        QTest::addRow("gap is reused") << strings({ "env_work", "env_work-3" }) << QStringList() << work
                                       << QStringLiteral("work-2");
        QTest::addRow("a file occupies the name")
            << QStringList() << strings({ "env_work" }) << work << QStringLiteral("work-2");
        QTest::addRow("directory without record")
            << strings({ "env_x" }) << QStringList() << QStringLiteral("x") << QStringLiteral("x-2");
        // The fallback slug is made unique in the same way as any other.
        QTest::addRow("fallback slug taken") << strings({ "env_environment" }) << QStringList() << QStringLiteral("!!!")
                                             << QStringLiteral("environment-2");
        QTest::addRow("other names do not count")
            << strings({ "work", "ENV_work" }) << QStringList() << work << QStringLiteral("work");
    }

    // writeFile creates missing parent folders, so rows that list only files still get a base
    // directory.
    void uniqueKey()
    {
        QFETCH(QStringList, directories);
        QFETCH(QStringList, files);
        QFETCH(QString, name);
        QFETCH(QString, key);
        for (const QString& directory : directories)
            makeEntry(directory);
        for (const QString& file : files)
            QVERIFY(writeFile(base() + QLatin1Char('/') + file, "x"));
        QCOMPARE(store().uniqueKey(name), key);
    }

    // A symlink to a missing target still occupies env_work, so the key moves on to work-2; an
    // existence check that follows links would report that name as free.
    void uniqueKeyCountsDanglingLinks()
    {
        makeEntry(QString());
        QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("nowhere")), base() + QStringLiteral("/env_work")));
        QCOMPARE(store().uniqueKey(QStringLiteral("Work")), QStringLiteral("work-2"));
    }

    // With no base, or with a file in its place, nothing is taken and the plain slug comes back.
    void uniqueKeyWithoutBaseDirectory()
    {
        QCOMPARE(store().uniqueKey(QStringLiteral("Work")), QStringLiteral("work"));
        QVERIFY(writeFile(base(), "not a folder"));
        QCOMPARE(store().uniqueKey(QStringLiteral("Work")), QStringLiteral("work"));
    }

    // createdAt is set an hour ahead of UTC with a fraction of a second, so the saved text must
    // show the UTC form without the fraction. The loaded record is compared only after createdAt
    // is set to that value, which shows every other field survives the round trip.
    void saveWritesTheRecordFormat()
    {
        makeEntry(QStringLiteral("env_work"));
        ClaudeEnvironment saved = environment(QStringLiteral("work"));
        saved.name = QStringLiteral("Work / Client");
        // 10:30:00.750 at +01:00 is 09:30:00 UTC once the fraction is dropped.
        saved.createdAt = QDateTime(QDate(2025, 3, 1), QTime(10, 30, 0, 750), Qt::OffsetFromUTC, 3600);
        saved.defaultWorkingDirectory = QStringLiteral("/home/me/src");
        saved.allowedTools = strings({ "Bash(*)", "WebSearch" });
        saved.recentFolders = strings({ "/home/me/src", "/tmp" });
        QVERIFY(store().save(saved));

        const QByteArray text = readFile(base() + QStringLiteral("/env_work/manager.json"));
        // Slashes inside strings are written escaped, and the newline check shows the output is
        // spread over several lines.
        QVERIFY2(text.contains(R"j("\/home\/me\/src")j"), text.constData());
        QVERIFY(text.contains(R"j("Work \/ Client")j"));
        QVERIFY(text.contains(R"j("2025-03-01T09:30:00Z")j"));
        QVERIFY(text.contains('\n'));
        CORVANE_COMPARE_JSON(json(text), json(savedRecord));
        // Sorted keys: each key appears after the one before it.
        const QList<QByteArray> keys { "allowedTools", "bypassPermissions", "createdAt", "defaultWorkingDirectory",
            "key", "name", "recentFolders" };
        for (qsizetype i = 1; i < keys.size(); ++i)
            QVERIFY(text.indexOf('"' + keys[i - 1] + '"') < text.indexOf('"' + keys[i] + '"'));

        const auto loaded = store().loadAll();
        QCOMPARE(loaded.size(), size_t(1));
        saved.createdAt = QDateTime(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC);
        QVERIFY(loaded.front() == saved);
    }

    // An unset optional is left out of the file rather than written as null, while a set tint is
    // written and loads back equal.
    void saveOmitsAbsentOptionals()
    {
        makeEntry(QStringLiteral("env_work"));
        ClaudeEnvironment saved = environment(QStringLiteral("work"));
        saved.tint = QStringLiteral("teal");
        QVERIFY(store().save(saved));
        const JSONValue written = json(readFile(base() + QStringLiteral("/env_work/manager.json")));
        QVERIFY(!written.find(u"defaultWorkingDirectory"));
        QCOMPARE(written.stringAt(u"tint"), QStringLiteral("teal"));
        QVERIFY(store().loadAll().front() == saved);
    }

    void saveFailures()
    {
        // The directory is made by whoever creates the environment, never by save.
        const auto missing = store().save(environment(QStringLiteral("gone")));
        // The failed save carries a description and leaves no env_gone folder behind.
        QVERIFY(!missing);
        QVERIFY(!missing.error().description().isEmpty());
        QVERIFY(!QFileInfo::exists(base() + QStringLiteral("/env_gone")));

        makeEntry(QStringLiteral("env_work"));
        ClaudeEnvironment undated = environment(QStringLiteral("work"));
        // An invalid createdAt cannot be written, so save fails and no manager.json appears even
        // though the folder exists.
        undated.createdAt = QDateTime();
        QVERIFY(!store().save(undated));
        QVERIFY(!QFileInfo::exists(base() + QStringLiteral("/env_work/manager.json")));
    }

    // Each good row is decoded, encoded again and compared with canonical. This checks both what
    // decode accepts and what it fills in: null or absent optionals become absent, flags become
    // false and lists become empty. Each broken row must fail to decode.
    void decodeManagerFile_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<QByteArray>("canonical"); // the record as save writes it back
        const QByteArray minimal = R"j({"allowedTools": [], "bypassPermissions": false,
            "createdAt": "2025-03-01T09:30:00Z", "key": "k", "name": "n", "recentFolders": []})j";
        const QByteArray full = R"j({"allowedTools": ["Edit(*)"], "bypassPermissions": true,
            "createdAt": "2025-03-01T09:30:00Z", "defaultWorkingDirectory": "/srv", "key": "k", "name": "n",
            "recentFolders": ["/a", "/b"], "tint": "blue"})j";

        QTest::addRow("only required keys") << record("") << true << minimal;
        QTest::addRow("null optionals and flags")
            << record(R"j(, "tint": null, "defaultWorkingDirectory": null, "bypassPermissions": null,
                         "allowedTools": null)j")
            << true << minimal;
        QTest::addRow("unknown keys ignored") << record(R"j(, "extra": {"a": 1})j") << true << minimal;
        // A zone offset is converted: 11:30 at +02:00 is the same instant as the 09:30 UTC in
        // minimal.
        QTest::addRow("other zone") << QByteArray(R"j({"key":"k","name":"n","createdAt":"2025-03-01T11:30:00+02:00"})j")
                                    << true << minimal;
        // The escaped slashes in the input decode to plain slashes, matching full.
        QTest::addRow("all fields") << record(R"j(, "tint": "blue", "defaultWorkingDirectory": "\/srv",
                "bypassPermissions": true, "allowedTools": ["Edit(*)"], "recentFolders": ["\/a", "\/b"])j")
                                    << true << full;

        // Broken rows have no canonical form; the test returns right after the decode check for
        // them.
        const auto broken = [](const char* name, const QByteArray& text) {
            QTest::addRow("%s", name) << text << false << QByteArray();
        };
        broken("empty file", "");
        broken("not JSON", "{key: k}");
        broken("truncated", R"j({"key":"k","name":"n","createdAt":"2025-03-01T09:30:00Z")j");
        broken("array", R"j([{"key":"k","name":"n","createdAt":"2025-03-01T09:30:00Z"}])j");
        broken("missing key", R"j({"name":"n","createdAt":"2025-03-01T09:30:00Z"})j");
        broken("missing name", R"j({"key":"k","createdAt":"2025-03-01T09:30:00Z"})j");
        broken("missing date", R"j({"key":"k","name":"n"})j");
        broken("null name", R"j({"key":"k","name":null,"createdAt":"2025-03-01T09:30:00Z"})j");
        broken("numeric key", R"j({"key":1,"name":"n","createdAt":"2025-03-01T09:30:00Z"})j");
        broken("date not ISO", R"j({"key":"k","name":"n","createdAt":"1 March 2025"})j");
        broken("date as number", R"j({"key":"k","name":"n","createdAt":1740821400})j");
        // A time without a zone is refused rather than read as local time.
        broken("date without zone", R"j({"key":"k","name":"n","createdAt":"2025-03-01T09:30:00"})j");
        broken("tint number", record(R"j(, "tint": 3)j"));
        broken("folder bool", record(R"j(, "defaultWorkingDirectory": true)j"));
        broken("bypass string", record(R"j(, "bypassPermissions": "true")j"));
        broken("tools string", record(R"j(, "allowedTools": "Bash(*)")j"));
        broken("tools with number", record(R"j(, "allowedTools": ["a", 1])j"));
        broken("folders object", record(R"j(, "recentFolders": {})j"));
    }

    void decodeManagerFile()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, decodes);
        QFETCH(QByteArray, canonical);
        // The leading :: selects the free function instead of this slot, which has the same name.
        const auto decoded = ::decodeManagerFile(text);
        QCOMPARE(decoded.has_value(), decodes);
        if (!decodes)
            return;
        const auto encoded = encodeManagerFile(*decoded);
        QVERIFY(encoded);
        CORVANE_COMPARE_JSON(json(*encoded), json(canonical));
    }

    // Loaded records are ordered by createdAt, not by folder name: b, a, c, then the renamed
    // record. Entries are skipped when the folder lacks the env_ prefix, when manager.json is not
    // valid JSON or not an object, when the key in the file contains path parts, when there is no
    // manager.json, when manager.json is a folder, or when the entry is a plain file.
    void loadAllSortsAndSkips()
    {
        const auto dated = [](const char* key, const char* date) {
            return QStringLiteral(R"j({"key":"%1","name":"%1","createdAt":"%2"})j")
                .arg(QLatin1String(key), QLatin1String(date))
                .toUtf8();
        };
        writeManager(QStringLiteral("env_c"), dated("c", "2025-01-03T00:00:00Z"));
        writeManager(QStringLiteral("env_a"), dated("a", "2025-01-02T00:00:00Z"));
        writeManager(QStringLiteral("env_b"), dated("b", "2025-01-01T00:00:00Z"));
        // The key inside the file is authoritative, not the directory name.
        writeManager(QStringLiteral("env_renamed"), dated("original", "2025-01-04T00:00:00Z"));
        writeManager(QStringLiteral("env_broken"), "{");
        writeManager(QStringLiteral("env_array"), "[]");
        writeManager(QStringLiteral("not_env"), dated("hidden", "2025-01-01T00:00:00Z"));
        writeManager(QStringLiteral("env_escape"), dated("../../outside", "2025-01-01T00:00:00Z"));
        makeEntry(QStringLiteral("env_empty"));
        makeEntry(QStringLiteral("env_folder/manager.json")); // a directory where the file belongs
        QVERIFY(writeFile(base() + QStringLiteral("/env_file"), "not a directory"));

        QStringList keys;
        for (const ClaudeEnvironment& loaded : store().loadAll())
            keys << loaded.key;
        QCOMPARE(keys, strings({ "b", "a", "c", "original" }));
        // Nothing read is touched.
        QCOMPARE(readFile(base() + QStringLiteral("/env_broken/manager.json")), QByteArray("{"));
    }

    // A missing base, or a file in its place, yields an empty list rather than an error.
    void loadAllWithoutAListableBase()
    {
        QVERIFY(store().loadAll().empty());
        QVERIFY(writeFile(base(), "a file where the base directory belongs"));
        QVERIFY(store().loadAll().empty());
    }

    // remove deletes the whole env_ folder, including nested session files, but keeps base.
    // Removing again, removing a key that was never created and removing under a base that is a
    // file all count as success.
    void removeDeletesTheDirectory()
    {
        writeManager(QStringLiteral("env_work"), "{}");
        QVERIFY(writeFile(base() + QStringLiteral("/env_work/projects/x/session.jsonl"), "{}\n"));
        QVERIFY(store().remove(environment(QStringLiteral("work"))));
        QVERIFY(!QFileInfo::exists(base() + QStringLiteral("/env_work")));
        QVERIFY(QFileInfo(base()).isDir());

        QVERIFY(store().remove(environment(QStringLiteral("work")))); // already gone
        QVERIFY(store().remove(environment(QStringLiteral("never")))); // never there
        QVERIFY(writeFile(m_dir->filePath(QStringLiteral("no-base")), "x"));
        const EnvironmentStore fileBase(m_dir->filePath(QStringLiteral("no-base")), QString(), QString());
        QVERIFY(fileBase.remove(environment(QStringLiteral("work"))));
    }

    // When env_linked is a symlink, remove deletes the link itself and leaves the folder it points
    // to, and that folder's files, in place.
    void removeLeavesLinkTargetsAlone()
    {
        const QString outside = m_dir->filePath(QStringLiteral("outside"));
        QVERIFY(writeFile(outside + QStringLiteral("/keep.txt"), "keep"));
        makeEntry(QString());
        QVERIFY(QFile::link(outside, base() + QStringLiteral("/env_linked")));
        QVERIFY(store().remove(environment(QStringLiteral("linked"))));
        QVERIFY(!QFileInfo(base() + QStringLiteral("/env_linked")).isSymLink());
        QCOMPARE(readFile(outside + QStringLiteral("/keep.txt")), QByteArray("keep"));

        // A key with a slash could name any folder; it is refused, not followed.
        QVERIFY(!store().remove(environment(QStringLiteral("x/../../outside"))));
        QCOMPARE(readFile(outside + QStringLiteral("/keep.txt")), QByteArray("keep"));
    }

    // The list is newest first and holds at most eight entries. The new folder goes to the front
    // and every equal entry is dropped, wherever it was. Comparison is exact text, so /a/ and /a
    // are different folders. For example, adding /9 to /1 through /8 gives /9 followed by /1
    // through /7, and /8 falls off.
    void recordingRecentFolder_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("after");
        QTest::addRow("first") << QStringList() << QStringLiteral("/a") << strings({ "/a" });
        QTest::addRow("third moves to front")
            << strings({ "/a", "/b", "/c", "/d" }) << QStringLiteral("/c") << strings({ "/c", "/a", "/b", "/d" });
        QTest::addRow("already first") << strings({ "/a", "/b" }) << QStringLiteral("/a") << strings({ "/a", "/b" });
        QTest::addRow("ninth pushes out the oldest")
            << strings({ "/1", "/2", "/3", "/4", "/5", "/6", "/7", "/8" }) << QStringLiteral("/9")
            << strings({ "/9", "/1", "/2", "/3", "/4", "/5", "/6", "/7" });
        QTest::addRow("exact comparison only")
            << strings({ "/a/", "/b" }) << QStringLiteral("/a") << strings({ "/a", "/a/", "/b" });
        // Because every equal entry is dropped, duplicates already in the list collapse as well:
        // adding /a to /a, /b, /a gives /a, /b.
        QTest::addRow("duplicates read from disk collapse")
            << strings({ "/a", "/b", "/a" }) << QStringLiteral("/a") << strings({ "/a", "/b" });
    }

    // recordingRecentFolder returns the updated copy and has also saved it, which is why loadAll
    // returns the same record.
    void recordingRecentFolder()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, folder);
        QFETCH(QStringList, after);
        makeEntry(QStringLiteral("env_work"));
        ClaudeEnvironment original = environment(QStringLiteral("work"));
        original.recentFolders = before;
        const auto updated = store().recordingRecentFolder(original, folder);
        QVERIFY(updated);
        QCOMPARE(updated->recentFolders, after);
        QVERIFY(store().loadAll().front() == *updated);
    }

    // Without the env_ folder the save cannot happen, and an error with a description comes back
    // instead of an updated copy.
    void recordingRecentFolderFailsWithoutDirectory()
    {
        const auto updated = store().recordingRecentFolder(environment(QStringLiteral("gone")), QStringLiteral("/a"));
        QVERIFY(!updated);
        QVERIFY(!updated.error().description().isEmpty());
    }

    // create slugs the name into a key, sorts allowedTools, does not keep the sub-second part of
    // the time (499 ms gives the whole second) and starts recentFolders empty. It writes
    // manager.json, settings.json and a .claude.json holding the given theme, with a bypass flag
    // that follows the draft.
    void createWritesEverything()
    {
        EnvironmentDraft draft;
        draft.name = QStringLiteral("Work");
        draft.defaultWorkingDirectory = QStringLiteral("/home/me");
        draft.tint = QStringLiteral("purple");
        draft.bypassPermissions = true;
        draft.allowedTools = strings({ "WebSearch", "Bash(*)", "Edit(*)" });
        const QDateTime now(QDate(2025, 3, 1), QTime(9, 30, 0, 499), Qt::UTC);

        const auto created = store().create(draft, now, 47711, 47712, QStringLiteral("dark"));
        QVERIFY2(created, created ? "" : qPrintable(created.error().description()));
        QCOMPARE(created->key, QStringLiteral("work"));
        QCOMPARE(created->name, QStringLiteral("Work"));
        QCOMPARE(created->allowedTools, strings({ "Bash(*)", "Edit(*)", "WebSearch" }));
        QCOMPARE(created->createdAt, QDateTime(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC));
        QVERIFY(created->recentFolders.isEmpty());

        const QString directory = store().environmentDirectory(QStringLiteral("work"));
        QCOMPARE(directory, base() + QStringLiteral("/env_work"));
        QVERIFY(QFileInfo(directory + QStringLiteral("/settings.json")).isFile());
        const JSONValue config = json(readFile(directory + QStringLiteral("/.claude.json")));
        QCOMPARE(config.stringAt(u"theme"), QStringLiteral("dark"));
        QCOMPARE(config.boolAt(u"bypassPermissionsModeAccepted"), true);
        // Reading permissions back from the files that create wrote yields the same record, so
        // those files agree with the returned environment.
        QVERIFY(store().applyingPermissionsFromDisk(*created) == *created);

        const auto loaded = store().loadAll();
        QCOMPARE(loaded.size(), size_t(1));
        QVERIFY(loaded.front() == *created);

        // The same draft again finds env_work taken and gets work-2.
        const auto second = store().create(draft, now.addSecs(1), 47711, 47712, QStringLiteral("dark"));
        QVERIFY(second);
        QCOMPARE(second->key, QStringLiteral("work-2"));

        // Renaming keeps the key, the date and the recent folders.
        EnvironmentDraft edit;
        edit.name = QStringLiteral("Home");
        ClaudeEnvironment withFolders = *second;
        withFolders.recentFolders = strings({ "/x" });
        // applyingDraft keeps key, createdAt and recentFolders from the existing record and takes
        // every other field from the draft, so anything the draft leaves unset ends up cleared.
        const ClaudeEnvironment edited = EnvironmentStore::applyingDraft(withFolders, edit);
        QCOMPARE(edited.key, QStringLiteral("work-2"));
        QCOMPARE(edited.name, QStringLiteral("Home"));
        QCOMPARE(edited.createdAt, second->createdAt);
        QCOMPARE(edited.recentFolders, strings({ "/x" }));
        QCOMPARE(edited.defaultWorkingDirectory, std::nullopt);
        QCOMPARE(edited.tint, std::nullopt);
        QVERIFY(!edited.bypassPermissions);
        QVERIFY(edited.allowedTools.isEmpty());
    }

    // When base is a file, create fails with an error that names the base path and leaves that
    // file unchanged.
    void createFailsWhenTheFolderCannotBeMade()
    {
        QVERIFY(writeFile(base(), "a file where the base directory belongs"));
        EnvironmentDraft draft;
        draft.name = QStringLiteral("Work");
        const auto created
            = store().create(draft, QDateTime::currentDateTimeUtc(), 47711, 47712, QStringLiteral("light"));
        QVERIFY(!created);
        QVERIFY(created.error().description().contains(base()));
        QCOMPARE(readFile(base()), QByteArray("a file where the base directory belongs"));
    }

    // A legacy folder is moved only when the current one is absent; when both exist, both stay as
    // they were.
    void migrateLegacyDirectory_data()
    {
        QTest::addColumn<bool>("legacy");
        QTest::addColumn<bool>("current");
        QTest::addColumn<bool>("moved");
        QTest::addRow("only legacy") << true << false << true;
        QTest::addRow("both") << true << true << false;
        QTest::addRow("only current") << false << true << false;
        QTest::addRow("neither") << false << false << false;
    }

    // home is the temporary root, so the migration only touches that directory. Afterwards
    // .claude_manager remains exactly when it existed and was not moved, and env_a's record
    // appears under .corvane only when it was moved.
    void migrateLegacyDirectory()
    {
        QFETCH(bool, legacy);
        QFETCH(bool, current);
        QFETCH(bool, moved);
        const QString home = m_dir->path();
        if (legacy)
            QVERIFY(writeFile(home + QStringLiteral("/.claude_manager/env_a/manager.json"), "legacy"));
        if (current)
            QVERIFY(writeFile(home + QStringLiteral("/.corvane/sessions.json"), "current"));
        EnvironmentStore::migrateLegacyDirectory(home);
        QCOMPARE(QFileInfo::exists(home + QStringLiteral("/.claude_manager")), legacy && !moved);
        QCOMPARE(readFile(home + QStringLiteral("/.corvane/env_a/manager.json")),
            moved ? QByteArray("legacy") : QByteArray());
        if (current)
            QCOMPARE(readFile(home + QStringLiteral("/.corvane/sessions.json")), QByteArray("current"));
    }

    // A file with the legacy name is not moved and creates no .corvane folder. A home that does
    // not exist is also accepted; the test only requires the call to return.
    void migrateIgnoresALegacyFile()
    {
        QVERIFY(writeFile(m_dir->filePath(QStringLiteral(".claude_manager")), "file"));
        EnvironmentStore::migrateLegacyDirectory(m_dir->path());
        QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral(".corvane"))));
        EnvironmentStore::migrateLegacyDirectory(m_dir->filePath(QStringLiteral("missing-home")));
    }
};

CORVANE_TEST(TestEnvironmentStore)
#include "TestEnvironmentStore.moc"
