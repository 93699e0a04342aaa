/*
 * Drives the real interactive Claude Code through LiveSessionWorld against a scripted Messages API
 * and checks what the application reports: tool-call steps, waiting states, sounds and desktop
 * notifications, agent-to-agent messages, recorded and resumed sessions, shutdown on SIGTERM, and
 * commands that end at once. Notifications travel over a private D-Bus, with NotificationServer on
 * one named connection and the notifier under test on another; both are opened in initTestCase and
 * closed in cleanupTestCase. Each test builds its own world, so the bus is all they share. Helpers
 * read /proc and probe with signal 0 to confirm no terminal process outlives its session.
 */
#include "LiveSessionWorld.h"
#include "PrivateBus.h"
#include "TestRegistry.h"
#include "TestSupport.h"

#include "platform/DBusNotifier.h"
#include "platform/SoundPlayer.h"
#include "platform/TerminationSignal.h"
#include "sessions/SessionRecordStore.h"
#include "sessions/SessionViewModel.h"
#include "terminal/ScrollingTerminalView.h"
#include "terminal/TerminalRegistry.h"

#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QMultiMap>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <csignal>

// Whole sessions of the real interactive Claude Code in the application's real terminals,
// hook and MCP servers: what a user sees in Corvane while Claude Code works, waits, talks to
// another session, ends and resumes. Only the Anthropic API is a fixture.

namespace {

// The same limit the world uses for its own waits on Claude Code.
constexpr int timeoutMs = LiveSessionWorld::claudeTimeoutMs;

// A notification server reduced to Notify(), on the test's private bus.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // Each notification shown, as "summary: body", in the order Notify was called.
    QStringList shown; // "summary: body"

public slots:
    // Advertises only body text to the notifier that asks.
    QStringList GetCapabilities() { return { QStringLiteral("body") }; }

    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
        const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout)
    {
        Q_UNUSED(appName)
        Q_UNUSED(replacesId)
        Q_UNUSED(appIcon)
        Q_UNUSED(actions)
        Q_UNUSED(hints)
        Q_UNUSED(expireTimeout)
        shown << summary + QStringLiteral(": ") + body;
        // The id is the count so far, so ids run 1, 2, 3 and never repeat; replacesId is ignored,
        // so each call adds a line instead of replacing one.
        return uint(shown.size());
    }
};

struct CountingSoundPlayer : SoundPlayer {
    int played = 0;
    // Counts each call instead of playing anything, so tests can compare exact numbers of sounds.
    void playAttentionSound() override { ++played; }
};

QString jsonText(const std::optional<JSONValue>& value)
{
    // An absent value gives an empty string, which matches no expected JSON text and contains
    // nothing.
    return value ? QString::fromUtf8(value->encode()) : QString();
}

bool processExists(qint64 pid)
{
    // Signal 0 only probes: success, or any error other than ESRCH (such as EPERM for another
    // user's process), means the pid is still in use. Pids of 0 or below count as absent, since
    // kill would address a process group.
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno != ESRCH);
}

// The process and every process below it, from /proc.
QList<qint64> withDescendants(qint64 root)
{
    // Maps each parent pid to its children, built from every numeric entry in /proc.
    QMultiMap<qint64, qint64> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        const QByteArray stat = testsupport::readFile(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        // The command name in parentheses may contain spaces, so the fields are taken from after
        // the last ')' and its following space; fields[0] is then the state and fields[1] the
        // parent pid.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            children.insert(fields[1].toLongLong(), pid);
    }
    // Breadth-first: found grows while it is walked, so each appended child has its own children
    // looked up later. Example: root 100 with child 200, whose child is 300, gives [100, 200,
    // 300].
    QList<qint64> found { root };
    for (qsizetype i = 0; i < found.size(); ++i)
        found += children.values(found[i]);
    return found;
}

} // namespace

class TestLiveSessions : public QObject {
    Q_OBJECT

    testsupport::PrivateBus m_bus;

    // Two separate connections to the same private bus, so the notifier reaches the notification
    // object as a different peer than the one serving it.
    QDBusConnection serverConnection() const { return QDBusConnection(QStringLiteral("live-notifications")); }
    QDBusConnection clientConnection() const { return QDBusConnection(QStringLiteral("live-client")); }

private slots:
    void initTestCase()
    {
        // Both named connections must exist before any test, since each test looks them up by
        // name.
        QVERIFY2(m_bus.start(), "dbus-daemon could not start (scripts/install-deps installs it)");
        QVERIFY(QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("live-notifications")).isConnected());
        QVERIFY(QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("live-client")).isConnected());
    }

    void cleanupTestCase()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("live-notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("live-client"));
    }

    // A prompt, a tool call, a finished turn and a permission prompt, with the application in
    // the background: the model follows each step, and each wait beeps and notifies once.
    void sessionWorksAndWaits()
    {
        NotificationServer server;
        // Registered under the standard notification name and path, where the notifier sends its
        // calls; the guard below unregisters them even when a check fails and returns early.
        QVERIFY(serverConnection().registerService(QStringLiteral("org.freedesktop.Notifications")));
        QVERIFY(serverConnection().registerObject(
            QStringLiteral("/org/freedesktop/Notifications"), &server, QDBusConnection::ExportAllSlots));
        const auto unregister = qScopeGuard([this] {
            serverConnection().unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
            serverConnection().unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        });
        DBusNotifier notifier(clientConnection());
        CountingSoundPlayer sound;

        LiveSessionWorld world;
        const auto started
            = world.start(QStringLiteral("live-session.json"), { QStringLiteral("alpha") }, &notifier, &sound);
        QVERIFY2(started, qPrintable(started ? QString() : started.error()));
        QVERIFY(
            testsupport::writeFile(world.folder(QStringLiteral("alpha")) + QStringLiteral("/notes.md"), "# Notes\n"));
        AppState& app = world.app();
        app.settings().setSoundEnabled(true);
        app.settings().setNotifyInBackground(true);
        // The check always answers false, so the application never sees itself as active and, with
        // notifyInBackground on, each wait notifies.
        app.setApplicationActiveCheck([] { return false; });

        auto spawned
            = app.spawnSession(world.environment(), world.folder(QStringLiteral("alpha")), QStringLiteral("claude"));
        QVERIFY(spawned);
        SessionViewModel* session = *spawned;
        // The session reports starting at once and running only after Claude Code has begun.
        QCOMPARE(session->status(), SessionStatus::starting);
        QTRY_COMPARE_WITH_TIMEOUT(session->status(), SessionStatus::running, timeoutMs);
        QVERIFY(session->sessionId());
        QVERIFY2(world.waitUntilReady(session), qPrintable(world.screen(session->agentId())));

        // Every status a tool call goes through, as the model showed it.
        QStringList toolSteps;
        QElapsedTimer sinceToolEnd;
        // Records a step for the latest tool call on every change; sinceToolEnd starts when that
        // call leaves running, and the waiting handler below reads it to time the delay.
        connect(session, &SessionViewModel::toolCallsChanged, this, [&] {
            const ToolCallRecord& last = session->toolCalls().back();
            toolSteps << last.name
                    + (last.status == ToolCallRecord::Status::running ? QStringLiteral(" running")
                                                                      : QStringLiteral(" ended"));
            if (last.status != ToolCallRecord::Status::running)
                sinceToolEnd.start();
        });
        qint64 toolEndToWaitingMs = -1;
        connect(session, &SessionViewModel::waitingChanged, this, [&] {
            // The toolEndToWaitingMs < 0 test keeps only the first wait after a tool call has
            // ended.
            if (session->isWaiting() && sinceToolEnd.isValid() && toolEndToWaitingMs < 0)
                toolEndToWaitingMs = sinceToolEnd.elapsed();
        });

        world.type(session, QStringLiteral("look at the notes"));
        // The typed text must arrive as exactly one prompt with the same wording.
        QTRY_COMPARE_WITH_TIMEOUT(session->prompts().size(), std::size_t(1), timeoutMs);
        QCOMPARE(session->prompts().front().text, QStringLiteral("look at the notes"));

        // The listing runs and succeeds; then the turn ends and the session waits at once.
        QTRY_VERIFY2_WITH_TIMEOUT(session->isWaiting(), qPrintable(world.screen(session->agentId())), timeoutMs);
        // Exactly two changes for the one Bash call: its start and its end.
        QCOMPARE(toolSteps, (QStringList { QStringLiteral("Bash running"), QStringLiteral("Bash ended") }));
        const ToolCallRecord& listing = session->toolCalls().front();
        QCOMPARE(listing.status, ToolCallRecord::Status::succeeded);
        QCOMPARE(jsonText(listing.input), QStringLiteral("{\"command\":\"ls\",\"description\":\"List the files\"}"));
        QVERIFY2(
            jsonText(listing.response).contains(QStringLiteral("notes.md")), qPrintable(jsonText(listing.response)));
        qInfo("tool call ended to waiting: %lld ms", toolEndToWaitingMs);
        // The tool's end comes before the turn's; the idle Notification would be a minute late.
        QVERIFY(toolEndToWaitingMs >= 0 && toolEndToWaitingMs < 2000);
        // This wait came from the turn's end, not from a Notification, so none is recorded yet.
        QVERIFY(!session->lastNotification());
        QCOMPARE(app.waitingCountByEnv().value(world.environment().key), 1);
        QCOMPARE(sound.played, 1);
        // QTRY because the D-Bus call reaches the server only once the event loop runs.
        QTRY_COMPARE(server.shown.size(), 1);
        QVERIFY(server.shown.front().startsWith(QStringLiteral("Claude is waiting: ")));

        // Usage of both answers (counted once per message), thinking and the automatic title.
        QTRY_COMPARE_WITH_TIMEOUT(session->tokens().assistantMessageCount, std::int64_t(2), timeoutMs);
        // These totals follow the usage figures scripted for the answers in live-session.json.
        QCOMPARE(session->tokens().totalInputTokens, std::int64_t(1240));
        QCOMPARE(session->tokens().totalOutputTokens, std::int64_t(115));
        QCOMPARE(session->tokens().totalCacheCreationTokens, std::int64_t(300));
        QCOMPARE(session->tokens().totalCacheReadTokens, std::int64_t(11500));
        QCOMPARE(session->thinking(), QStringLiteral("Listing the folder finds the notes."));
        QTRY_COMPARE_WITH_TIMEOUT(
            session->aiTitle().value_or(QString()), QStringLiteral("Looking at the notes"), timeoutMs);
        QCOMPARE(session->displayTitle(), QStringLiteral("Looking at the notes"));

        // A command that needs the user's permission: Claude Code says so with a Notification.
        world.type(session, QStringLiteral("make a marker"));
        QTRY_COMPARE_WITH_TIMEOUT(session->prompts().size(), std::size_t(2), timeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(session->toolCalls().size(), std::size_t(2), timeoutMs);
        // Once the second tool call exists but before the permission prompt shows, the session is
        // working, not waiting.
        QVERIFY(!session->isWaiting());
        QTRY_VERIFY2_WITH_TIMEOUT(session->isWaiting(), qPrintable(world.screen(session->agentId())), timeoutMs);
        // This wait comes from Claude Code's Notification, so lastNotification holds its text
        // while the tool call is still running.
        QCOMPARE(session->lastNotification(), QStringLiteral("Claude needs your permission"));
        QCOMPARE(session->toolCalls().back().status, ToolCallRecord::Status::running);
        QCOMPARE(app.waitingCountByEnv().value(world.environment().key), 1);
        QCOMPARE(sound.played, 2);
        QTRY_COMPARE(server.shown.size(), 2);
        // The notification's body is the session's automatic title from the first turn.
        QCOMPARE(server.shown.back(), QStringLiteral("Claude is waiting: Looking at the notes"));

        // "Yes" is preselected; the command runs and the turn ends: one more wait, one more signal.
        app.registry().view(session->agentId())->sendInput(QStringLiteral("\r"));
        QTRY_COMPARE_WITH_TIMEOUT(session->toolCalls().back().status, ToolCallRecord::Status::succeeded, timeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(session->isWaiting(), timeoutMs);
        // The marker file shows that the command really ran in the project folder.
        QVERIFY(QFileInfo::exists(world.folder(QStringLiteral("alpha")) + QStringLiteral("/marker-file")));
        QCOMPARE(sound.played, 3);
        QTRY_COMPARE(server.shown.size(), 3);
        QTRY_COMPARE_WITH_TIMEOUT(session->tokens().assistantMessageCount, std::int64_t(4), timeoutMs);
        QCOMPARE(session->tokens().totalOutputTokens, std::int64_t(145));

        // Claude Code's own idle Notification, a minute after the turn's end, finds the session
        // waiting already: no second sound or notification.
        QTRY_COMPARE_WITH_TIMEOUT(
            session->lastNotification().value_or(QString()), QStringLiteral("Claude is waiting for your input"), 90000);
        QVERIFY(session->isWaiting());
        // The counts stay at three: the idle Notification neither beeps nor notifies a second
        // time.
        QCOMPARE(sound.played, 3);
        QCOMPARE(server.shown.size(), 3);
    }

    // Session A lists the agents and sends B a message through Corvane's MCP server; B gets it
    // typed as its next prompt. A is closed and resumed into the same conversation.
    void sessionsTalkThenCloseAndResume()
    {
        LiveSessionWorld world;
        const auto started = world.start(QStringLiteral("agent-messages.json"),
            { QStringLiteral("alpha"), QStringLiteral("beta") }, nullptr, nullptr);
        QVERIFY2(started, qPrintable(started ? QString() : started.error()));
        AppState& app = world.app();
        app.settings().setSoundEnabled(false);
        app.settings().setNotifyInBackground(false);
        app.settings().setNotifySessionEnded(false);
        // Allowing the two MCP tools in settings.json lets the scripted calls run without a
        // permission prompt that would hold up A's turn.
        const auto allowed = LiveSessionWorld::mergeSettings(app.store().environmentDirectory(world.environment().key),
            QJsonObject { { QStringLiteral("permissions"),
                QJsonObject { { QStringLiteral("defaultMode"), QStringLiteral("default") },
                    { QStringLiteral("allow"),
                        QJsonArray { QStringLiteral("mcp__corvane__list_agents"),
                            QStringLiteral("mcp__corvane__send_to_agent") } } } } });
        QVERIFY2(allowed, qPrintable(allowed ? QString() : allowed.error()));

        auto spawnedA
            = app.spawnSession(world.environment(), world.folder(QStringLiteral("alpha")), QStringLiteral("claude"));
        auto spawnedB
            = app.spawnSession(world.environment(), world.folder(QStringLiteral("beta")), QStringLiteral("claude"));
        QVERIFY(spawnedA && spawnedB);
        SessionViewModel* a = *spawnedA;
        SessionViewModel* b = *spawnedB;
        QVERIFY2(world.waitUntilReady(a), qPrintable(world.screen(a->agentId())));
        QVERIFY2(world.waitUntilReady(b), qPrintable(world.screen(b->agentId())));
        // Both conversation ids must be known; A's is compared later with the record written when
        // A closes.
        QTRY_VERIFY_WITH_TIMEOUT(a->sessionId() && b->sessionId(), timeoutMs);

        // list_agents from A names B and not A.
        world.type(a, QStringLiteral("who else is here"));
        // Waits for the first tool call to finish either way; its response is read next.
        QTRY_VERIFY2_WITH_TIMEOUT(
            !a->toolCalls().empty() && a->toolCalls().front().status != ToolCallRecord::Status::running,
            qPrintable(world.screen(a->agentId())), timeoutMs);
        const QString listed = jsonText(a->toolCalls().front().response);
        QVERIFY2(listed.contains(QStringLiteral("handle: ") + b->handle()), qPrintable(listed));
        // A's own handle is absent, so the listing leaves out the agent that asked.
        QVERIFY2(!listed.contains(a->handle()), qPrintable(listed));
        QTRY_VERIFY_WITH_TIMEOUT(a->isWaiting(), timeoutMs);

        // send_to_agent from A: B's next prompt is the composed message.
        world.type(a, QStringLiteral("ask ") + b->handle() + QStringLiteral(" for a review"));
        QTRY_COMPARE_WITH_TIMEOUT(b->prompts().size(), std::size_t(1), timeoutMs);
        const QString received = b->prompts().front().text;
        // B receives the message wrapped with a prefix naming the sender and a reply hint after
        // the text.
        QVERIFY2(received.startsWith(QStringLiteral("[Corvane A2A] from ") + a->handle()), qPrintable(received));
        QVERIFY2(
            received.contains(QStringLiteral("\nPlease review the parser.\n\u2014 To reply")), qPrintable(received));
        // One message on each side: outgoing on A naming B, incoming on B holding only the text.
        QCOMPARE(a->agentMessages().size(), std::size_t(1));
        QCOMPARE(a->agentMessages().front().direction, AgentMessage::Direction::outgoing);
        QCOMPARE(a->agentMessages().front().counterpartHandle, b->handle());
        QCOMPARE(b->agentMessages().size(), std::size_t(1));
        QCOMPARE(b->agentMessages().front().direction, AgentMessage::Direction::incoming);
        QCOMPARE(b->agentMessages().front().text, QStringLiteral("Please review the parser."));
        QTRY_COMPARE_WITH_TIMEOUT(a->toolCalls().size(), std::size_t(2), timeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(a->toolCalls().back().status, ToolCallRecord::Status::succeeded, timeoutMs);
        QVERIFY2(jsonText(a->toolCalls().back().response).contains(b->handle()),
            qPrintable(jsonText(a->toolCalls().back().response)));
        // A's fourth answer must be counted before closing, so the record below carries final
        // totals.
        QTRY_COMPARE_WITH_TIMEOUT(a->tokens().assistantMessageCount, std::int64_t(4), timeoutMs);

        // Closing A records it with its conversation and token totals.
        const QString conversationId = *a->sessionId();
        // The pid is read while the terminal's view still exists; the view goes with the session.
        const qint64 pidA = app.registry().view(a->agentId())->processId();
        app.closeSession(a->agentId());
        QTRY_VERIFY_WITH_TIMEOUT(!processExists(pidA), 10000);
        // Read from the sessions file on disk, so the record must have been written, not only kept
        // in memory.
        const std::vector<PastSession> stored = SessionRecordStore(world.sessionsFile()).load();
        QCOMPARE(stored.size(), std::size_t(1));
        const PastSession& past = stored.front();
        QCOMPARE(past.conversationId, conversationId);
        QCOMPARE(past.inputTokens, std::int64_t(740));
        QCOMPARE(past.outputTokens, std::int64_t(66));
        QCOMPARE(past.cacheReadTokens, std::int64_t(1500));
        // 2306 equals 740 + 66 + 1500, the input, output and cache-read counts above.
        QCOMPARE(past.totalTokens, std::int64_t(2306));
        QCOMPARE(past.turns, std::int64_t(4));
        QVERIFY(past.transcriptPath && QFileInfo::exists(*past.transcriptPath));

        // Resuming runs claude --resume with the id and continues the same conversation.
        auto resumed = app.resumePastSession(past);
        QVERIFY(resumed && *resumed);
        SessionViewModel* again = *resumed;
        // The conversation id is passed to claude --resume inside single quotes.
        QCOMPARE(again->startupCommand(), QStringLiteral("claude --resume '") + conversationId + u'\'');
        QTRY_COMPARE_WITH_TIMEOUT(again->sessionId().value_or(QString()), conversationId, timeoutMs);
        QCOMPARE(again->status(), SessionStatus::running);
        // Either text on screen shows the earlier conversation was loaded into the new terminal.
        QTRY_VERIFY2_WITH_TIMEOUT(world.screen(again->agentId()).contains(QStringLiteral("Please review the parser"))
                || world.screen(again->agentId()).contains(QStringLiteral("Sent.")),
            qPrintable(world.screen(again->agentId())), timeoutMs);
        // Resuming takes the record out of the list of past sessions.
        QVERIFY(app.pastSessions().empty());
    }

    // SIGTERM takes the application's orderly way out: both Claude Code sessions are recorded,
    // the plain terminal is not, and no process of any terminal survives.
    void terminationRecordsLiveSessions()
    {
        LiveSessionWorld world;
        // An empty script path starts the fixture without a script, answering "OK" to everything.
        const auto started = world.start(
            QString(), { QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma") }, nullptr, nullptr);
        QVERIFY2(started, qPrintable(started ? QString() : started.error()));
        AppState& app = world.app();
        app.settings().setNotifySessionEnded(false);
        QList<SessionViewModel*> claudes;
        for (const QString& name : { QStringLiteral("alpha"), QStringLiteral("beta") }) {
            auto spawned = app.spawnSession(world.environment(), world.folder(name), QStringLiteral("claude"));
            QVERIFY(spawned);
            claudes << *spawned;
        }
        // Gamma is the plain terminal: its folder must not appear among the records checked below.
        auto terminal = app.spawnSession(
            world.environment(), world.folder(QStringLiteral("gamma")), QStringLiteral("claude"), std::nullopt, true);
        QVERIFY(terminal);
        // Records are compared by conversation id, so each Claude Code session must have one
        // first.
        for (SessionViewModel* session : std::as_const(claudes))
            QTRY_VERIFY_WITH_TIMEOUT(session->sessionId(), timeoutMs);
        QStringList conversations { *claudes[0]->sessionId(), *claudes[1]->sessionId() };
        QList<qint64> processes;
        // Process trees are gathered before shutdown, while the terminals still run and /proc
        // still links children to their parents.
        for (SessionViewModel* session : app.sessions())
            processes += withDescendants(app.registry().view(session->agentId())->processId());

        // Declared before termination, so it runs after TerminationSignal is destroyed and leaves
        // SIGTERM at its default for later tests.
        const auto restore = qScopeGuard([] { ::signal(SIGTERM, SIG_DFL); });
        TerminationSignal termination;
        QVERIFY(termination.isInstalled());
        qint64 shutdownMs = -1;
        // Queued, so shutdown runs from the event loop that QTRY spins rather than inside the
        // emission; the timer measures shutdown alone.
        connect(
            &termination, &TerminationSignal::received, &app,
            [&app, &shutdownMs] {
                QElapsedTimer timer;
                timer.start();
                app.shutdown();
                shutdownMs = timer.elapsed();
            },
            Qt::QueuedConnection);
        // Sends SIGTERM to this test process itself, as an outside kill would.
        QVERIFY(::kill(::getpid(), SIGTERM) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(app.hasShutDown(), 10000);
        qInfo("shutdown with three terminals took %lld ms", shutdownMs);

        QStringList recorded;
        for (const PastSession& past : SessionRecordStore(world.sessionsFile()).load()) {
            recorded << past.conversationId;
            // No record may carry gamma's folder, so the plain terminal is never recorded.
            QCOMPARE(past.workingDirectory == world.folder(QStringLiteral("gamma")), false);
        }
        // Both lists are sorted because the order of records is not asserted.
        recorded.sort();
        conversations.sort();
        QCOMPARE(recorded, conversations);
        // Every pid found earlier, descendants included, must be gone within 10 s.
        for (const qint64 pid : std::as_const(processes))
            QTRY_VERIFY2_WITH_TIMEOUT(!processExists(pid), qPrintable(QString::number(pid)), 10000);
    }

    // A session whose command ends at once is reported ended and closed once, leaving no process.
    void commandThatExitsAtOnce_data()
    {
        QTest::addColumn<QString>("command");
        // One command cannot be found at all; the other runs claude and exits after printing.
        QTest::addRow("no such command") << QStringLiteral("corvane-e2e-no-such-command");
        QTest::addRow("claude that only prints its version") << QStringLiteral("claude --version");
    }

    void commandThatExitsAtOnce()
    {
        QFETCH(QString, command);
        LiveSessionWorld world;
        const auto started = world.start(QString(), { QStringLiteral("alpha") }, nullptr, nullptr);
        QVERIFY2(started, qPrintable(started ? QString() : started.error()));
        AppState& app = world.app();
        app.settings().setNotifySessionEnded(false);
        // Counts every change to the past sessions, so a second record or change shows up below.
        QSignalSpy pastChanges(&app, &AppState::pastSessionsChanged);

        auto spawned = app.spawnSession(world.environment(), world.folder(QStringLiteral("alpha")), command);
        QVERIFY(spawned);
        const QString agentId = (*spawned)->agentId();
        // The QPointer becomes null once the view model is deleted, which shows that the session
        // was closed.
        QPointer<SessionViewModel> session = *spawned;
        // The pid is taken now, before the session ends and its view is removed.
        const qint64 pid = app.registry().view(agentId)->processId();

        QTRY_VERIFY_WITH_TIMEOUT(app.sessions().isEmpty(), timeoutMs);
        QTRY_VERIFY(!session);
        QVERIFY(!app.registry().view(agentId));
        QVERIFY(!processExists(pid));
        // One change and one record: the session was ended and closed exactly once.
        QCOMPARE(pastChanges.count(), 1);
        QCOMPARE(app.pastSessions().size(), std::size_t(1));
        // Without a Claude conversation id, the record is keyed "local-" followed by the agent id.
        QCOMPARE(app.pastSessions().front().conversationId, QStringLiteral("local-") + agentId);
        // Closing the only session leaves no agent selected.
        QVERIFY(!app.selectedAgentId());
    }
};

CORVANE_TEST(TestLiveSessions)
#include "TestLiveSessions.moc"
