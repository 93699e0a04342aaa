/*
 * Drives an AppState over a temporary AppStateWorld through the session lifecycle. It covers
 * spawning agent sessions and plain terminals, refusing the home folder, generating handles and
 * resuming past sessions. It also covers closing sessions or losing their processes, deleting
 * environments and shutting down. init builds a fresh world and a fixed clock before each test and
 * cleanup drops the world, so no state carries over between tests. Tests move m_now forward to
 * control the timestamps written into records. Past sessions are checked both in AppState's list
 * and in what recordStore reads back, and the two are expected to match.
 */
#include "AppStateWorld.h"
#include "core/AgentSystemPrompt.h"
#include "core/AppState.h"
#include "core/HandleGenerator.h"
#include "servers/JSONValue.h"
#include "sessions/SessionViewModel.h"
#include "settings/SettingsStore.h"

#include "TestRegistry.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Puts index in the top five bits of a 64-bit draw: wordBits(31) sets bits 59 to 63, and shifting
// any such value right by 59 gives back 31 whatever the low bits hold.
std::uint64_t wordBits(int index)
{
    return std::uint64_t(index) << 59;
}

} // namespace

// Starting, closing and resuming live sessions on a real AppState with real stores in a
// throw-away base directory; terminals are not started (no GUI here).
class TestSessionSpawning : public QObject {
    Q_OBJECT

    std::unique_ptr<AppStateWorld> m_world;
    // The clock AppState reads through the lambda in makeAppState; the lambda captures this, so
    // moving m_now later is seen by an AppState that already exists.
    QDateTime m_now;

    QString home() const { return m_world->home(); }
    QString project() const { return m_world->path(QStringLiteral("home/project")); }

    std::unique_ptr<AppState> makeAppState()
    {
        auto appState = m_world->makeAppState([this] { return m_now; });
        // Terminals are not started, so sessions exist only as view models.
        appState->setSpawnTerminals(false);
        return appState;
    }

    // Aborts the whole run with qFatal on failure, since every caller needs the environment to
    // continue.
    static ClaudeEnvironment createEnvironment(AppState& appState, const QString& name)
    {
        auto created = appState.createEnvironment(EnvironmentDraft { name, std::nullopt, std::nullopt, false, {} });
        if (!created)
            qFatal("environment not created: %s", qPrintable(created.error().description()));
        return *created;
    }

    // A Claude Code session that has reported its session id.
    static void reportSessionId(AppState& appState, SessionViewModel* session, const QString& sessionId)
    {
        auto payload
            = JSONValue::decode("{\"hook_event_name\":\"SessionStart\",\"session_id\":\"" + sessionId.toUtf8() + "\"}");
        QVERIFY(payload);
        // Delivering a SessionStart hook event is what gives the session its sessionId; the check
        // confirms it was taken up.
        appState.deliverHookEvent(session->agentId(), HookEvent { *payload });
        QCOMPARE(session->sessionId().value_or(QString()), sessionId);
    }

    // Keeps record order, so list comparisons also check order.
    static QStringList conversationIds(const std::vector<PastSession>& list)
    {
        QStringList ids;
        for (const PastSession& past : list)
            ids.append(past.conversationId);
        return ids;
    }

private slots:
    void init()
    {
        m_world = std::make_unique<AppStateWorld>();
        QVERIFY(QDir().mkpath(project()));
        // A fixed UTC start, so createdAt and endedAt can be compared exactly.
        m_now = QDateTime(QDate(2025, 3, 1), QTime(9, 30), Qt::UTC);
    }

    void cleanup() { m_world.reset(); }

    void homeFolderIsRefused_data()
    {
        QTest::addColumn<std::optional<QString>>("folder");
        QTest::addColumn<bool>("refused");
        // %H stands for the test's home folder.
        QTest::addRow("no folder, no default") << std::optional<QString>() << true;
        QTest::addRow("home") << std::optional<QString>(QStringLiteral("%H")) << true;
        QTest::addRow("tilde") << std::optional<QString>(QStringLiteral("~")) << true;
        QTest::addRow("tilde slash") << std::optional<QString>(QStringLiteral("~/")) << true;
        // Each of these spellings resolves to the home folder itself, so each is refused.
        QTest::addRow("trailing slash") << std::optional<QString>(QStringLiteral("%H/")) << true;
        QTest::addRow("dot component") << std::optional<QString>(QStringLiteral("%H/./")) << true;
        QTest::addRow("empty component") << std::optional<QString>(QStringLiteral("%H//.")) << true;
        QTest::addRow("up from a sub-folder") << std::optional<QString>(QStringLiteral("%H/project/..")) << true;
        // A folder below home is allowed, also when written with a tilde and a trailing slash.
        QTest::addRow("sub-folder") << std::optional<QString>(QStringLiteral("%H/project")) << false;
        QTest::addRow("sub-folder by tilde") << std::optional<QString>(QStringLiteral("~/project/")) << false;
    }

    void homeFolderIsRefused()
    {
        QFETCH(std::optional<QString>, folder);
        QFETCH(bool, refused);
        // The placeholder is replaced here because the home path is known only once the world
        // exists.
        if (folder)
            folder->replace(QStringLiteral("%H"), home());

        auto appState = makeAppState();
        const ClaudeEnvironment environment = createEnvironment(*appState, QStringLiteral("Work"));
        const auto spawned = appState->spawnSession(environment, folder, QStringLiteral("claude"));
        if (refused) {
            // A refusal leaves no trace: no session, no selection and no recent folder.
            QVERIFY(!spawned);
            QCOMPARE(spawned.error(), AppStateError::homeDirectoryRefused());
            QVERIFY(appState->sessions().isEmpty());
            QVERIFY(!appState->selectedAgentId());
            QVERIFY(appState->environments().front().recentFolders.isEmpty());
        } else {
            QVERIFY(spawned);
            // Kept as given, not standardised.
            QCOMPARE((*spawned)->workingDirectory(), *folder);
            QCOMPARE(appState->sessions(), QList<SessionViewModel*> { *spawned });
        }
    }

    void spawnedSessionIsSetUp_data()
    {
        QTest::addColumn<bool>("isTerminal");
        QTest::addColumn<bool>("acceptByDefault");
        QTest::addRow("claude") << false << true;
        QTest::addRow("claude, messages off by default") << false << false;
        QTest::addRow("plain terminal") << true << true;
    }

    void spawnedSessionIsSetUp()
    {
        QFETCH(bool, isTerminal);
        QFETCH(bool, acceptByDefault);
        // Set before the AppState is made; new sessions copy it into acceptAgentMessages.
        m_world->settings->setDefaultAcceptAgentMessages(acceptByDefault);

        auto appState = makeAppState();
        const ClaudeEnvironment environment = createEnvironment(*appState, QStringLiteral("Work"));
        auto first = appState->spawnSession(
            environment, project(), QStringLiteral("env X=1 claude"), std::nullopt, isTerminal);
        QVERIFY(first);
        SessionViewModel* session = *first;
        // A plain terminal ignores the given command and runs an interactive login shell, using
        // $SHELL with /bin/sh as fallback.
        QCOMPARE(session->startupCommand(),
            isTerminal ? QStringLiteral("\"${SHELL:-/bin/sh}\" -il") : QStringLiteral("env X=1 claude"));
        QCOMPARE(session->isTerminal(), isTerminal);
        // A plain terminal is running at once, while an agent session begins in starting.
        QCOMPARE(session->status(), isTerminal ? SessionStatus::running : SessionStatus::starting);
        // Without an override, the config directory is the environment's directory in the store.
        QCOMPARE(session->configDirectory(), appState->store().environmentDirectory(environment.key));
        QCOMPARE(session->acceptAgentMessages(), acceptByDefault);
        QCOMPARE(session->createdAt(), m_now);
        // agentId is an upper-case UUID: groups of 8, 4, 4, 4 and 12 hex digits.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-([0-9A-F]{4}-){3}[0-9A-F]{12}$"))
                    .match(session->agentId())
                    .hasMatch());
        // The session just spawned becomes the selected one.
        QCOMPARE(appState->selectedAgentId(), std::optional<QString>(session->agentId()));
        // Recent folders, in the list and on disk.
        QCOMPARE(appState->environments().front().recentFolders, QStringList { project() });
        QCOMPARE(appState->store().loadAll().front().recentFolders, QStringList { project() });

        const QString override = m_world->root->filePath(QStringLiteral("elsewhere"));
        auto second
            = appState->spawnSession(environment, project(), QStringLiteral("claude"), std::nullopt, false, override);
        QVERIFY(second);
        QCOMPARE((*second)->configDirectory(), override);
        // Two live sessions never share a handle.
        QVERIFY((*second)->handle() != session->handle());
        QCOMPARE(appState->selectedAgentId(), std::optional<QString>((*second)->agentId()));

        // A plain terminal opened from the session's row, in the session's folder.
        appState->openTerminal(*session);
        // openTerminal appends a third session at the end of the list and reports no error.
        QCOMPARE(appState->sessions().size(), 3);
        const SessionViewModel* terminal = appState->sessions().constLast();
        QVERIFY(terminal->isTerminal());
        QCOMPARE(terminal->workingDirectory(), project());
        QCOMPARE(terminal->startupCommand(), QStringLiteral("\"${SHELL:-/bin/sh}\" -il"));
        QVERIFY(!appState->actionError());
    }

    void openTerminalReportsRefusal()
    {
        auto appState = makeAppState();
        const ClaudeEnvironment environment = createEnvironment(*appState, QStringLiteral("Work"));
        // A session built directly, outside AppState, whose folder is home plus a trailing slash.
        SessionViewModel::Setup setup;
        setup.handle = QStringLiteral("amber-fox");
        setup.environment = environment;
        setup.workingDirectory = home() + u'/';
        setup.startupCommand = QStringLiteral("claude");
        const SessionViewModel atHome(setup);
        // openTerminal returns nothing; the refusal surfaces as actionError with the text of
        // homeDirectoryRefused.
        appState->openTerminal(atHome);
        QCOMPARE(appState->actionError(), std::optional<QString>(AppStateError::homeDirectoryRefused().description()));
        QVERIFY(appState->sessions().isEmpty());
    }

    void handlesUseBothListsInOrder()
    {
        // Two lists of 32 words, so five bits pick a word from each.
        QCOMPARE(HandleGenerator::adjectives().size(), 32);
        QCOMPARE(HandleGenerator::animals().size(), 32);
        QCOMPARE(HandleGenerator::adjectives().constFirst(), QStringLiteral("amber"));
        QCOMPARE(HandleGenerator::adjectives().constLast(), QStringLiteral("zesty"));
        QCOMPARE(HandleGenerator::animals().constFirst(), QStringLiteral("otter"));
        QCOMPARE(HandleGenerator::animals().constLast(), QStringLiteral("egret"));

        // The top five bits pick the word; the low bits do not matter.
        std::vector<std::uint64_t> values { wordBits(3) | 0x7ffffff, wordBits(31) };
        size_t next = 0;
        // The first draw picks adjective 3 despite its set low bits, and the second picks animal
        // 31, the last one. With no handles taken, exactly two draws are made; a third would throw
        // out_of_range from at.
        QCOMPARE(HandleGenerator::generateHandle({}, [&] { return values.at(next++); }), QStringLiteral("calm-egret"));
    }

    void handlesStayUniqueWithManySessions()
    {
        auto appState = makeAppState();
        const ClaudeEnvironment environment = createEnvironment(*appState, QStringLiteral("Work"));
        QSet<QString> handles;
        // Two lower-case words joined by a dash, optionally followed by a numeric suffix.
        const QRegularExpression shape(QStringLiteral("^[a-z]+-[a-z]+(-[0-9]+)?$"));
        for (int count = 0; count < 40; ++count) {
            auto spawned = appState->spawnSession(environment, project(), QStringLiteral("claude"));
            QVERIFY(spawned);
            QVERIFY(shape.match((*spawned)->handle()).hasMatch());
            handles.insert((*spawned)->handle());
        }
        // 40 sessions in one AppState produce 40 distinct handles.
        QCOMPARE(handles.size(), 40);
    }

    void handleSuffixAfterExhaustedDraws_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("draws");
        QTest::addRow("free") << QStringList {} << QStringLiteral("amber-otter") << 1;
        // The random source always returns 0, so every draw gives amber-otter. Free: 1 draw and 2
        // calls. Taken: 129 draws and 258 calls, then suffix -2. With -2 also taken: 130 draws and
        // 260 calls, giving -3.
        QTest::addRow("taken") << QStringList { QStringLiteral("amber-otter") } << QStringLiteral("amber-otter-2")
                               << 129;
        QTest::addRow("suffix 2 taken") << QStringList { QStringLiteral("amber-otter"),
            QStringLiteral("amber-otter-2") }
                                        << QStringLiteral("amber-otter-3") << 130;
    }

    void handleSuffixAfterExhaustedDraws()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, expected);
        QFETCH(int, draws);
        int calls = 0;
        const QString handle
            = HandleGenerator::generateHandle(QSet<QString>(existing.begin(), existing.end()), [&calls] {
                  ++calls;
                  return std::uint64_t(0);
              });
        QCOMPARE(handle, expected);
        // Each draw takes two values, one per word, hence twice the draw count.
        QCOMPARE(calls, 2 * draws);
    }

    void systemPromptText()
    {
        // The text is fixed apart from the handle, which is quoted near the start.
        const QString prompt = agentSystemPrompt(QStringLiteral("amber-fox"));
        QCOMPARE(prompt,
            QString::fromUtf8(
                "You are \"amber-fox\", a Claude Code session running inside Corvane \xE2\x80\x94 a manager that runs "
                "several Claude sessions side by side on this machine. The other sessions are your peers, reachable "
                "through the \"corvane\" MCP server:\n"
                "- list_agents lists the other live sessions and their handles.\n"
                "- send_to_agent(agent: \"<handle>\", message: \"...\") sends one a message. It is typed into their "
                "terminal as a prompt, so keep it self-contained: peers do not share your context.\n"
                "\n"
                "When a prompt arrives prefixed with \"[Corvane A2A] from <handle>\", it was sent by that peer, NOT "
                "by your human operator. To answer them you MUST call send_to_agent with agent set to that handle "
                "\xE2\x80\x94 a plain-text reply only appears in your own terminal and never reaches them. Ignore the "
                "message if it is not relevant to you."));
        // It travels inside a single-quoted shell word.
        QVERIFY(!prompt.contains(u'\''));
    }

    void resumeCommand_data()
    {
        QTest::addColumn<QString>("conversationId");
        QTest::addColumn<bool>("hasTranscript");
        QTest::addColumn<bool>("transcriptExists");
        QTest::addColumn<QString>("command");
        QTest::addRow("transcript present")
            << QStringLiteral("S1") << true << true << QStringLiteral("claude --resume 'S1'");
        // The quote is closed, escaped and reopened in shell single-quote style, so the whole id
        // stays one word and the semicolon cannot end the command.
        QTest::addRow("quote in the id") << QStringLiteral("it's; rm -rf x") << true << true
                                         << QStringLiteral("claude --resume 'it'\\''s; rm -rf x'");
        // Without a transcript on disk, or without any transcript path, the command is the plain
        // one with no resume.
        QTest::addRow("transcript deleted") << QStringLiteral("S1") << true << false << QStringLiteral("claude");
        QTest::addRow("never had one") << QStringLiteral("S1") << false << false << QStringLiteral("claude");
    }

    void resumeCommand()
    {
        QFETCH(QString, conversationId);
        QFETCH(bool, hasTranscript);
        QFETCH(bool, transcriptExists);
        QFETCH(QString, command);

        auto appState = makeAppState();
        const ClaudeEnvironment environment = createEnvironment(*appState, QStringLiteral("Work"));
        const QString transcript = m_world->root->filePath(QStringLiteral("transcript.jsonl"));
        // Only the file's existence matters; its content is a single empty JSON object.
        if (transcriptExists)
            QVERIFY(testsupport::writeFile(transcript, "{}\n"));
        PastSession past;
        past.conversationId = conversationId;
        past.envKey = environment.key;
        past.workingDirectory = project();
        if (hasTranscript)
            past.transcriptPath = transcript;
        past.title = QStringLiteral("Named");
        past.customName = QStringLiteral("Named");
        past.createdAt = m_now.addDays(-1);
        past.endedAt = m_now.addSecs(-60);
        (void)appState->recordStore().upsert(past);
        appState->start();
        QCOMPARE(appState->pastSessions().size(), size_t(1));

        // The outer value must be present and hold a non-null session; resumeOfDeletedEnvironment
        // covers a present value holding no session.
        auto resumed = appState->resumePastSession(past);
        QVERIFY(resumed && *resumed);
        QCOMPARE((*resumed)->startupCommand(), command);
        QCOMPARE((*resumed)->workingDirectory(), project());
        // The new session keeps the record it came from and takes over its custom name.
        QCOMPARE((*resumed)->resumedFrom(), std::optional<PastSession>(past));
        QCOMPARE((*resumed)->customName(), std::optional<QString>(QStringLiteral("Named")));
        // Not listed while it runs again, neither in the list nor in the file.
        QVERIFY(appState->pastSessions().empty());
        QVERIFY(appState->recordStore().load().empty());
    }

    void resumeOfDeletedEnvironment()
    {
        auto appState = makeAppState();
        PastSession past;
        past.conversationId = QStringLiteral("S1");
        past.envKey = QStringLiteral("gone");
        // For an unknown envKey the call still returns a value, but one holding no session, and
        // the reason goes to actionError.
        auto resumed = appState->resumePastSession(past);
        QVERIFY(resumed);
        QVERIFY(!*resumed);
        QCOMPARE(appState->actionError(),
            std::optional<QString>(QStringLiteral("The environment for this session no longer exists.")));
        QVERIFY(appState->sessions().isEmpty());
    }

    void closingRecordsAndReselects()
    {
        auto appState = makeAppState();
        const ClaudeEnvironment environment = createEnvironment(*appState, QStringLiteral("Work"));
        SessionViewModel* first = *appState->spawnSession(environment, project(), QStringLiteral("claude"));
        // Three sessions in creation order: an agent, a plain terminal, then a second agent.
        SessionViewModel* terminal
            = *appState->spawnSession(environment, project(), QStringLiteral("claude"), std::nullopt, true);
        SessionViewModel* last = *appState->spawnSession(environment, project(), QStringLiteral("claude"));
        const QString firstId = first->agentId();
        const QString lastId = last->agentId();
        // Only the last session reports a conversation id, so only it is stored under a real id
        // when closed.
        reportSessionId(*appState, last, QStringLiteral("S-last"));
        last->setWaiting(true);
        // A waiting session counts toward its environment in waitingCountByEnv.
        QCOMPARE(appState->waitingCountByEnv().value(environment.key), 1);

        // Closing the selected session selects the most recently created remaining one.
        m_now = m_now.addSecs(300);
        appState->closeSession(lastId);
        // The terminal was created after first, so it is the most recent remaining session.
        QCOMPARE(appState->selectedAgentId(), std::optional<QString>(terminal->agentId()));
        // The environment's entry disappears rather than staying at zero.
        QVERIFY(appState->waitingCountByEnv().isEmpty());
        const std::vector<PastSession> stored = appState->recordStore().load();
        QCOMPARE(conversationIds(stored), QStringList { QStringLiteral("S-last") });
        QCOMPARE(stored.front().endedAt, m_now);
        QCOMPARE(stored.front().envKey, environment.key);
        QCOMPARE(stored.front().workingDirectory, project());
        QCOMPARE(appState->pastSessions(), stored);

        // A plain terminal leaves nothing; an unknown or repeated id is ignored.
        appState->closeSession(terminal->agentId());
        appState->closeSession(lastId);
        appState->closeSession(QStringLiteral("NOT-LIVE"));
        // Still one record: the terminal, the repeated close and the unknown id added none.
        QCOMPARE(appState->recordStore().load().size(), size_t(1));
        // With the terminal gone, first is the only session left, so it is selected.
        QCOMPARE(appState->selectedAgentId(), std::optional<QString>(firstId));

        // The process ended by itself: recorded as a local conversation, then a second report is ignored.
        appState->processDidTerminate(firstId);
        appState->processDidTerminate(firstId);
        // Nothing is left, so nothing is selected.
        QVERIFY(appState->sessions().isEmpty());
        QVERIFY(!appState->selectedAgentId());
        QCOMPARE(conversationIds(appState->recordStore().load()),
            (QStringList { QStringLiteral("S-last"), QStringLiteral("local-") + firstId }));
    }

    void resumedSessionEnds_data()
    {
        QTest::addColumn<std::optional<QString>>("reportedId");
        QTest::addColumn<std::optional<QString>>("customName");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("title");
        // With no new conversation, S1 comes back with its old title; a rename while running
        // replaces the title.
        QTest::addRow("no conversation") << std::optional<QString>() << std::optional<QString>()
                                         << QStringList { QStringLiteral("S1") } << QStringLiteral("Old title");
        QTest::addRow("no conversation, renamed")
            << std::optional<QString>() << std::optional<QString>(QStringLiteral("Renamed"))
            << QStringList { QStringLiteral("S1") } << QStringLiteral("Renamed");
        // A reported id stores the record under that id with no title. S1 is stored again; S2
        // replaces S1, so only S2 is listed.
        QTest::addRow("same conversation") << std::optional<QString>(QStringLiteral("S1")) << std::optional<QString>()
                                           << QStringList { QStringLiteral("S1") } << QString();
        QTest::addRow("new conversation") << std::optional<QString>(QStringLiteral("S2")) << std::optional<QString>()
                                          << QStringList { QStringLiteral("S2") } << QString();
    }

    void resumedSessionEnds()
    {
        QFETCH(std::optional<QString>, reportedId);
        QFETCH(std::optional<QString>, customName);
        QFETCH(QStringList, listed);
        QFETCH(QString, title);

        auto appState = makeAppState();
        const ClaudeEnvironment environment = createEnvironment(*appState, QStringLiteral("Work"));
        PastSession past;
        past.conversationId = QStringLiteral("S1");
        past.envKey = environment.key;
        past.workingDirectory = project();
        past.title = QStringLiteral("Old title");
        past.createdAt = m_now.addDays(-1);
        past.endedAt = m_now.addSecs(-60);
        // A non-zero total shows whether the old record survives unchanged.
        past.totalTokens = 42;
        (void)appState->recordStore().upsert(past);
        // Resuming takes S1 out of the store while the session runs, as resumeCommand checks.
        SessionViewModel* session = *appState->resumePastSession(past);
        QVERIFY(session);
        if (reportedId)
            reportSessionId(*appState, session, *reportedId);
        if (customName)
            session->setCustomName(customName);

        // 600 seconds later, so endedAt differs from the old record's endedAt.
        m_now = m_now.addSecs(600);
        appState->closeSession(session->agentId());
        const std::vector<PastSession> stored = appState->recordStore().load();
        QCOMPARE(conversationIds(stored), listed);
        QCOMPARE(stored.front().endedAt, m_now);
        QCOMPARE(stored.front().title.value_or(QString()), title);
        // customName is stored as set, or empty when never set.
        QCOMPARE(stored.front().customName, customName);
        // Without a conversation the earlier record returns as it was, token totals included.
        QCOMPARE(stored.front().totalTokens, std::int64_t(reportedId ? 0 : 42));
        QCOMPARE(appState->pastSessions(), stored);
    }

    void deleteEnvironmentWaitsForItsSessions()
    {
        auto appState = makeAppState();
        const ClaudeEnvironment work = createEnvironment(*appState, QStringLiteral("Work"));
        const ClaudeEnvironment other = createEnvironment(*appState, QStringLiteral("Other"));
        auto otherSession = appState->spawnSession(other, project(), QStringLiteral("claude"));
        QVERIFY(otherSession);
        // Other gets one past session, so the deletion below can be shown to keep other
        // environments' records.
        appState->closeSession((*otherSession)->agentId());

        auto claude = appState->spawnSession(work, project(), QStringLiteral("claude"));
        auto terminal = appState->spawnSession(work, project(), QStringLiteral("claude"), std::nullopt, true);
        QVERIFY(claude && terminal);
        // Both live sessions count as active, the plain terminal included, in spawn order.
        QCOMPARE(appState->activeSessions(work.key), (QList<SessionViewModel*> { *claude, *terminal }));

        // Refused while any session is active; the message gives the count, with the singular form
        // for one.
        QVERIFY(!appState->deleteEnvironment(work));
        QCOMPARE(appState->actionError().value_or(QString()),
            QString::fromUtf8("Close the 2 active sessions in \xE2\x80\x9CWork\xE2\x80\x9D before deleting it."));
        appState->closeSession((*terminal)->agentId());
        QVERIFY(!appState->deleteEnvironment(work));
        QCOMPARE(appState->actionError().value_or(QString()),
            QString::fromUtf8("Close the 1 active session in \xE2\x80\x9CWork\xE2\x80\x9D before deleting it."));
        QCOMPARE(appState->environments().size(), size_t(2));
        // A refusal leaves both the environment and its directory on disk.
        QVERIFY(QFileInfo::exists(appState->store().environmentDirectory(work.key)));

        appState->closeSession((*claude)->agentId());
        // Closing the agent adds the second past session; the terminal added none.
        QCOMPARE(appState->pastSessions().size(), size_t(2));
        // Deleting removes the environment, its directory and its past sessions, in memory and in
        // the file.
        QVERIFY(appState->deleteEnvironment(work));
        QCOMPARE(appState->environments().size(), size_t(1));
        QCOMPARE(appState->environments().front().key, other.key);
        QVERIFY(!QFileInfo::exists(appState->store().environmentDirectory(work.key)));
        // Only the other environment's past session is left.
        QCOMPARE(appState->pastSessions().size(), size_t(1));
        QCOMPARE(appState->pastSessions().front().envKey, other.key);
        QCOMPARE(appState->recordStore().load(), appState->pastSessions());
    }

    void shutdownRecordsLiveSessionsOnce()
    {
        auto appState = makeAppState();
        const ClaudeEnvironment environment = createEnvironment(*appState, QStringLiteral("Work"));
        appState->start();
        SessionViewModel* first = *appState->spawnSession(environment, project(), QStringLiteral("claude"));
        reportSessionId(*appState, first, QStringLiteral("S1"));
        const QString secondId = (*appState->spawnSession(environment, project(), QStringLiteral("claude")))->agentId();
        // A plain terminal, for which no record is written.
        QVERIFY(appState->spawnSession(environment, project(), QStringLiteral("claude"), std::nullopt, true));

        QSignalSpy recorded(appState.get(), &AppState::pastSessionsChanged);
        appState->shutdown();
        appState->shutdown();
        // Two emissions across both calls, and two records: S1 and the local- record of the
        // session that never reported an id.
        QCOMPARE(recorded.count(), 2);
        QCOMPARE(conversationIds(appState->recordStore().load()),
            (QStringList { QStringLiteral("S1"), QStringLiteral("local-") + secondId }));
    }
};

CORVANE_TEST(TestSessionSpawning)

#include "TestSessionSpawning.moc"
