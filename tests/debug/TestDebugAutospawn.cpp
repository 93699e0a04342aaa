/*
 * Tests what happens when a real AppState starts with CV_DEBUG_AUTOSPAWN set, whatever its value.
 * It must create or reuse an environment keyed "debug", open one session in it, write the debug
 * info file, and start a timer that keeps rewriting the state file. Each test gets a fresh
 * AppStateWorld. startAppState turns "NAME=value" strings into the process environment, switches
 * terminal spawning off and then starts. Failure cases check that the error lands in startupError
 * and that no session, timer or info-file write follows.
 */
#include "AppStateWorld.h"
#include "account/UsageReporter.h"
#include "core/AppState.h"
#include "core/AppStateError.h"
#include "core/DebugHooks.h"
#include "sessions/SessionViewModel.h"

#include "TestRegistry.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

namespace {

JSONValue readJSON(const QString& path)
{
    auto decoded = JSONValue::decode(testsupport::readFile(path));
    // Content that does not decode yields a null value, so the accessors used on it find nothing.
    return decoded ? *decoded : JSONValue();
}

// Another Corvane or test may write the fixed /tmp files too: a snapshot counts only when it
// lists this agent.
bool stateListsAgent(const QString& agentId, JSONValue* snapshot = nullptr)
{
    const JSONValue state = readJSON(debughooks::stateFilePath);
    // The snapshot is stored before the check, so the caller gets the last read even when it did
    // not match.
    if (snapshot)
        *snapshot = state;
    const JSONValue::Array* sessions = state.arrayAt(u"sessions");
    if (!sessions)
        return false;
    return std::any_of(sessions->begin(), sessions->end(),
        [&](const JSONValue& session) { return session.stringAt(u"agentId") == agentId; });
}

} // namespace

// `start` with CV_DEBUG_AUTOSPAWN on a real AppState in a throw-away base directory; no
// terminals are started (the end-to-end test runs the real thing).
class TestDebugAutospawn : public QObject {
    Q_OBJECT

    std::unique_ptr<AppStateWorld> m_world;

    std::unique_ptr<AppState> startAppState(const QStringList& variables)
    {
        QProcessEnvironment environment;
        // section(u'=', 1) keeps everything after the first '='. So "A=b=c" gives A the value
        // "b=c", and "CV_DEBUG_AUTOSPAWN=" gives an empty value that is still set.
        for (const QString& variable : variables)
            environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        auto appState = m_world->makeAppState({}, environment);
        // This must be switched off before start(), which is where the autospawned session is
        // opened.
        appState->setSpawnTerminals(false);
        appState->start();
        return appState;
    }

    static QTimer* dumpTimer(const AppState& appState)
    {
        // Looked up by object name among the AppState's descendants. A null result means no timer
        // was created.
        return appState.findChild<QTimer*>(QStringLiteral("debugDumpTimer"));
    }

private slots:
    void init()
    {
        m_world = std::make_unique<AppStateWorld>();
        QVERIFY(QDir().mkpath(m_world->home()));
        // The home folder is what one failure row passes as the working directory. The project
        // folder is the override in the second data row.
        QVERIFY(QDir().mkpath(m_world->path(QStringLiteral("project"))));
    }
    void cleanup() { m_world.reset(); }

    void spawnsInNewDebugEnvironment_data()
    {
        QTest::addColumn<bool>("overrides");
        QTest::addRow("defaults, empty trigger") << false;
        QTest::addRow("folder, command and configuration overridden") << true;
    }
    void spawnsInNewDebugEnvironment()
    {
        QFETCH(bool, overrides);
        const QString project = m_world->path(QStringLiteral("project"));
        const QString configDirectory = m_world->path(QStringLiteral("config"));
        // An empty value is enough to trigger the spawn.
        QStringList variables { QStringLiteral("CV_DEBUG_AUTOSPAWN=") };
        if (overrides) {
            variables << QStringLiteral("CV_DEBUG_CWD=") + project
                      << QStringLiteral("CV_DEBUG_STARTUP_COMMAND=claude --model haiku")
                      << QStringLiteral("CV_DEBUG_CONFIG_DIR=") + configDirectory;
        }
        auto appState = startAppState(variables);
        QCOMPARE(appState->startupError(), std::nullopt);

        QCOMPARE(appState->environments().size(), std::size_t(1));
        const ClaudeEnvironment& environment = appState->environments().front();
        QCOMPARE(environment.key, QStringLiteral("debug"));
        QCOMPARE(environment.name, QStringLiteral("debug"));
        // The environment's own default stays /tmp in both rows. Only the session receives the
        // overridden folder.
        QCOMPARE(environment.defaultWorkingDirectory, std::optional<QString>(QStringLiteral("/tmp")));
        QVERIFY(!environment.bypassPermissions);
        const QString environmentDirectory = appState->store().environmentDirectory(QStringLiteral("debug"));
        // A newly created environment must get these three files in its directory.
        for (const char* file : { "manager.json", "settings.json", ".claude.json" })
            QVERIFY2(QFileInfo::exists(QDir(environmentDirectory).filePath(QString::fromLatin1(file))), file);

        QCOMPARE(appState->sessions().size(), 1);
        const SessionViewModel* session = appState->sessions().front();
        QCOMPARE(session->workingDirectory(), overrides ? project : QStringLiteral("/tmp"));
        QCOMPARE(
            session->startupCommand(), overrides ? QStringLiteral("claude --model haiku") : QStringLiteral("claude"));
        // Without an override, the session uses the environment's directory as its configuration
        // directory.
        QCOMPARE(session->configDirectory(), overrides ? configDirectory : environmentDirectory);
        QCOMPARE(appState->selectedAgentId(), std::optional<QString>(session->agentId()));

        // The info file names the environment's own directory, even when overridden.
        const JSONValue info = readJSON(debughooks::infoFilePath);
        QCOMPARE(info.stringAt(u"agentId"), std::optional<QString>(session->agentId()));
        QCOMPARE(info.stringAt(u"envDir"), std::optional<QString>(environmentDirectory));
        QCOMPARE(info.numberAt(u"hookPort"), std::optional<double>(47711));
        QCOMPARE(info.numberAt(u"mcpPort"), std::optional<double>(47712));
        struct stat status { };
        QCOMPARE(::stat(QFile::encodeName(debughooks::infoFilePath).constData(), &status), 0);
        // Only the permission bits are compared: the info file must be readable and writable by
        // its owner alone.
        QCOMPARE(status.st_mode & 07777, mode_t(0600));

        QTimer* timer = dumpTimer(*appState);
        QVERIFY(timer && timer->isActive());
        QCOMPARE(timer->interval(), 1000);
        // The timer fires every second, so up to five seconds gives it several writes to produce a
        // state file listing this agent.
        QTRY_VERIFY_WITH_TIMEOUT(stateListsAgent(session->agentId()), 5000);
    }

    // An environment keyed "debug" is used as it is: nothing is created or rewritten for it.
    void usesExistingDebugEnvironment()
    {
        {
            // The first AppState lives only in this block. It creates an environment named "Debug"
            // and is destroyed before the second AppState reads the same base directory.
            auto first = m_world->makeAppState();
            QVERIFY(first->createEnvironment(
                EnvironmentDraft { QStringLiteral("Debug"), std::nullopt, std::nullopt, false, {} }));
        }
        auto appState = startAppState({ QStringLiteral("CV_DEBUG_AUTOSPAWN=1"),
            QStringLiteral("CV_DEBUG_CWD=") + m_world->path(QStringLiteral("project")) });
        QCOMPARE(appState->startupError(), std::nullopt);
        QCOMPARE(appState->environments().size(), std::size_t(1));
        QCOMPARE(appState->environments().front().name, QStringLiteral("Debug"));
        // A second environment would need a key of its own, and this checks that none appeared
        // under "debug-2".
        QVERIFY(!QFileInfo::exists(appState->store().environmentDirectory(QStringLiteral("debug-2"))));
        QCOMPARE(appState->sessions().size(), 1);
        QCOMPARE(appState->sessions().front()->environment().key, QStringLiteral("debug"));
        QVERIFY(dumpTimer(*appState));
    }

    // The account and the usage queue as the application object holds them.
    void stateShowsAccountAndQueue()
    {
        std::vector<QueuedUsage> queue(2);
        for (QueuedUsage& record : queue) {
            // Each record's address is different, so each record gets a different conversation id.
            record.payload.conversationId = QStringLiteral("c-") + QString::number(qintptr(&record));
            record.payload.startedAt = record.payload.endedAt = QDateTime::currentDateTimeUtc();
            record.queuedAt = QDateTime::currentDateTimeUtc();
        }
        // The queue file is written before start so the usage reporter loads both records at
        // startup. The state then reports 2 queued and not signed in.
        QVERIFY(testsupport::writeFile(
            QDir(m_world->base()).filePath(QStringLiteral("usage-queue.json")), UsageReporter::encodeQueue(queue)));
        auto appState = startAppState({ QStringLiteral("CV_DEBUG_AUTOSPAWN=") });
        QCOMPARE(appState->usageReporter().queuedCount(), 2);
        QCOMPARE(appState->sessions().size(), 1);
        JSONValue state;
        QTRY_VERIFY_WITH_TIMEOUT(stateListsAgent(appState->sessions().front()->agentId(), &state), 5000);
        QCOMPARE(state.numberAt(u"usageQueued"), std::optional<double>(2));
        QCOMPARE(state.boolAt(u"signedIn"), std::optional<bool>(false));
    }

    void notRequested()
    {
        // A working-directory override alone, without CV_DEBUG_AUTOSPAWN, creates nothing.
        auto appState = startAppState({ QStringLiteral("CV_DEBUG_CWD=/tmp") });
        QVERIFY(appState->environments().empty());
        QVERIFY(appState->sessions().isEmpty());
        QVERIFY(!dumpTimer(*appState));
    }

    // A failed step goes to the banner; no session, no debug files, no timer.
    void failures_data()
    {
        QTest::addColumn<bool>("baseIsAFile");
        QTest::addColumn<bool>("cwdIsHome");
        QTest::addColumn<QString>("errorStart");
        // errorStart is compared as a prefix: the banner text begins with the step name and a
        // colon, followed by the error's description.
        QTest::addRow("home folder refused")
            << false << true
            << QStringLiteral("debugAutospawn: ") + AppStateError::homeDirectoryRefused().description();
        QTest::addRow("environment folder cannot be made")
            << true << false << QStringLiteral("debugAutospawn: Could not");
    }
    void failures()
    {
        QFETCH(bool, baseIsAFile);
        QFETCH(bool, cwdIsHome);
        QFETCH(QString, errorStart);
        if (baseIsAFile)
            QVERIFY(testsupport::writeFile(m_world->base(), "not a folder"));
        QStringList variables { QStringLiteral("CV_DEBUG_AUTOSPAWN") + u'=' };
        if (cwdIsHome)
            variables << QStringLiteral("CV_DEBUG_CWD=") + m_world->home() + u'/';
        // If the info file does not exist, both timestamps are invalid and still compare equal. So
        // this only asserts that no write happened.
        const QDateTime before = QFileInfo(debughooks::infoFilePath).lastModified();
        auto appState = startAppState(variables);
        QVERIFY(appState->startupError());
        QVERIFY2(appState->startupError()->startsWith(errorStart), qPrintable(*appState->startupError()));
        QVERIFY(appState->sessions().isEmpty());
        QVERIFY(!dumpTimer(*appState));
        QCOMPARE(QFileInfo(debughooks::infoFilePath).lastModified(), before);
        // The environment was made before the refused spawn and stays.
        QCOMPARE(appState->environments().size(), std::size_t(cwdIsHome ? 1 : 0));
    }
};

CORVANE_TEST(TestDebugAutospawn)
#include "TestDebugAutospawn.moc"
