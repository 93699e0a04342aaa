/*
 * Drives a real AppState, with terminals turned off, through hook notifications and session
 * closes, and records what would have been played and posted through fake sound and notification
 * sinks. makeAppState() wires the fakes and an activity check that reads m_active, so a test can
 * switch the application between active and background at any moment, even after construction.
 * Sessions become waiting through deliverHookEvent with a Notification payload, just as a hook
 * would arrive. The tests then check the sound count, posted notifications, the pending automatic
 * clearing of a watched session, acknowledgement by selection, and the per-environment waiting
 * counts and their change signal.
 */
#include "AppStateWorld.h"
#include "core/AppState.h"
#include "platform/Notifier.h"
#include "platform/SoundPlayer.h"
#include "servers/JSONValue.h"
#include "sessions/SessionViewModel.h"
#include "settings/SettingsStore.h"

#include "TestRegistry.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Keeps each title and body in posting order instead of showing them.
struct RecordingNotifier : Notifier {
    QList<std::pair<QString, QString>> posted;
    void postNotification(const QString& title, const QString& body) override { posted.append({ title, body }); }
};

// Counts calls instead of playing a sound.
struct CountingSoundPlayer : SoundPlayer {
    int played = 0;
    void playAttentionSound() override { ++played; }
};

} // namespace

// Waiting sessions on a real AppState without terminals: what would have been played and shown,
// the automatic clearing of a watched session, acknowledgement and the per-environment counts.
// A QCoreApplication is never active, so the tests decide whether the application is.
class TestAttention : public QObject {
    Q_OBJECT

    std::unique_ptr<AppStateWorld> m_world;
    // The fakes live as long as the test object, so init() resets their records before each test.
    RecordingNotifier m_notifier;
    CountingSoundPlayer m_sound;
    bool m_active = false;

    std::unique_ptr<AppState> makeAppState()
    {
        // AppState gets the fakes by pointer; they outlive every AppState, which each test
        // destroys when it returns.
        auto appState = std::make_unique<AppState>(
            m_world->base(), m_world->settings.get(), m_world->environment(), Clock(), nullptr, &m_notifier, &m_sound);
        // Ports 0 and no terminals keep AppState from opening listeners or windows during the
        // tests.
        appState->setServerPorts(0, 0);
        appState->setSpawnTerminals(false);
        // Read on every check, so assigning m_active later changes the outcome without a new
        // AppState.
        appState->setApplicationActiveCheck([this] { return m_active; });
        return appState;
    }

    static ClaudeEnvironment createEnvironment(AppState& appState, const QString& name)
    {
        auto created = appState.createEnvironment(EnvironmentDraft { name, std::nullopt, std::nullopt, false, {} });
        // QVERIFY cannot be used in a function that returns a value, so a failure here aborts the
        // run with the error's description.
        if (!created)
            qFatal("environment not created: %s", qPrintable(created.error().description()));
        return *created;
    }

    SessionViewModel* spawn(AppState& appState, const ClaudeEnvironment& environment, bool isTerminal = false)
    {
        // Spawned in home/project, which init() creates, with the command "claude".
        auto spawned = appState.spawnSession(environment, m_world->path(QStringLiteral("home/project")),
            QStringLiteral("claude"), std::nullopt, isTerminal);
        if (!spawned)
            qFatal("session not spawned: %s", qPrintable(spawned.error().description()));
        return *spawned;
    }

    // Claude Code asking for the user, through the hook path the application uses.
    static void sendNotification(AppState& appState, const SessionViewModel* session)
    {
        // The decoded payload must be a JSON object carrying hook_event_name "Notification"; the
        // message text is what a permission request looks like.
        auto payload = JSONValue::decode(QByteArrayLiteral(
            R"({"hook_event_name":"Notification","message":"Claude needs your permission to use Bash"})"));
        QVERIFY(payload);
        // Routed by the session's agent id, as a hook from that session would be.
        appState.deliverHookEvent(session->agentId(), HookEvent { *payload });
    }

private slots:
    void init()
    {
        // A fresh world per test, so settings written by one test do not leak into the next.
        m_world = std::make_unique<AppStateWorld>();
        QVERIFY(QDir().mkpath(m_world->path(QStringLiteral("home/project"))));
        m_notifier.posted.clear();
        m_sound.played = 0;
        m_active = false;
    }

    void cleanup() { m_world.reset(); }

    void attentionSignals_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("soundEnabled");
        QTest::addColumn<bool>("notifyInBackground");
        QTest::addColumn<int>("sounds");
        QTest::addColumn<bool>("notified");
        QTest::addColumn<bool>("dismissPending");
        // From the rows: an active application that already shows the session neither sounds nor
        // notifies but schedules clearing; otherwise a sound plays whenever sound is enabled, and
        // a notification is posted only in the background when background notifications are on.
        QTest::addRow("active, watched") << true << true << true << true << 0 << false << true;
        QTest::addRow("active, another selected") << true << false << true << true << 1 << false << false;
        QTest::addRow("active, another selected, sound off") << true << false << false << true << 0 << false << false;
        QTest::addRow("background, selected") << false << true << true << true << 1 << true << false;
        QTest::addRow("background, notifications off") << false << true << true << false << 1 << false << false;
        QTest::addRow("background, sound off") << false << false << false << true << 0 << true << false;
    }

    void attentionSignals()
    {
        QFETCH(bool, active);
        QFETCH(bool, selected);
        QFETCH(bool, soundEnabled);
        QFETCH(bool, notifyInBackground);
        QFETCH(int, sounds);
        QFETCH(bool, notified);
        QFETCH(bool, dismissPending);
        m_world->settings->setSoundEnabled(soundEnabled);
        m_world->settings->setNotifyInBackground(notifyInBackground);
        m_active = active;

        auto appState = makeAppState();
        const ClaudeEnvironment environment = createEnvironment(*appState, QStringLiteral("Work"));
        SessionViewModel* waiting = spawn(*appState, environment);
        SessionViewModel* other = spawn(*appState, environment);
        // Selects either the session that will wait or its sibling, so one table covers watched
        // and unwatched sessions.
        appState->setSelectedAgentId((selected ? waiting : other)->agentId());

        sendNotification(*appState, waiting);
        QVERIFY(waiting->isWaiting());
        QCOMPARE(m_sound.played, sounds);
        if (notified) {
            QCOMPARE(m_notifier.posted.size(), 1);
            QCOMPARE(m_notifier.posted.front().first, QStringLiteral("Claude is waiting"));
            // The notification body is the session's display title.
            QCOMPARE(m_notifier.posted.front().second, waiting->displayTitle());
        } else {
            QVERIFY(m_notifier.posted.isEmpty());
        }
        // Only the watched session in an active application gets an automatic clearing scheduled.
        QCOMPARE(appState->hasPendingBellDismiss(waiting->agentId()), dismissPending);

        // Already waiting: the session model asks for attention only once.
        sendNotification(*appState, waiting);
        QCOMPARE(m_sound.played, sounds);
        QCOMPARE(m_notifier.posted.size(), notified ? 1 : 0);
    }

    void watchedSessionClearsItself()
    {
        m_active = true;
        auto appState = makeAppState();
        // Set before the notification, because the delay in force when a session starts waiting is
        // the one its clearing uses.
        appState->setBellDismissDelayForTesting(std::chrono::milliseconds(100));
        const ClaudeEnvironment environment = createEnvironment(*appState, QStringLiteral("Work"));
        SessionViewModel* session = spawn(*appState, environment);

        sendNotification(*appState, session);
        // Counts are per environment key; after the clearing the entry is dropped rather than kept
        // at 0, so the map is empty.
        QCOMPARE(appState->waitingCountByEnv().value(environment.key), 1);
        // 10000 ms is only an upper bound for the 100 ms clearing on a slow machine.
        QTRY_VERIFY_WITH_TIMEOUT(!session->isWaiting(), 10000);
        QVERIFY(appState->waitingCountByEnv().isEmpty());
        QVERIFY(!appState->hasPendingBellDismiss(session->agentId()));
    }

    void newerClearingReplacesOlder()
    {
        m_active = true;
        auto appState = makeAppState();
        const ClaudeEnvironment environment = createEnvironment(*appState, QStringLiteral("Work"));
        SessionViewModel* session = spawn(*appState, environment);

        appState->setBellDismissDelayForTesting(std::chrono::milliseconds(50));
        sendNotification(*appState, session);
        // Waiting must be cleared first, or the second notification would find the session already
        // waiting and ask for nothing.
        session->setWaiting(false); // the user answered; Claude Code asks again soon after
        // The second request schedules with a ten-minute delay, so any clearing within the next
        // 500 ms could only come from the first timer.
        appState->setBellDismissDelayForTesting(std::chrono::minutes(10));
        sendNotification(*appState, session);
        QVERIFY(appState->hasPendingBellDismiss(session->agentId()));

        // The first clearing was due after 50 ms; nothing but its timer could clear the flag, and
        // there is no signal of a timer that should not fire, so this waits a bounded while.
        QSignalSpy waitingChanged(session, &SessionViewModel::waitingChanged);
        QVERIFY(!waitingChanged.wait(500));
        QVERIFY(session->isWaiting());
        QVERIFY(appState->hasPendingBellDismiss(session->agentId()));
    }

    void acknowledgeClearsOnlyTheSelectedSession()
    {
        // m_active is still false here, so the three notifications schedule no automatic clearing
        // and all stay waiting.
        m_world->settings->setNotifyInBackground(true);
        auto appState = makeAppState();
        const ClaudeEnvironment environment = createEnvironment(*appState, QStringLiteral("Work"));
        SessionViewModel* first = spawn(*appState, environment);
        SessionViewModel* second = spawn(*appState, environment);
        SessionViewModel* third = spawn(*appState, environment);
        appState->setSelectedAgentId(first->agentId());
        sendNotification(*appState, first);
        sendNotification(*appState, second);
        sendNotification(*appState, third);
        // All three sessions share the environment, so its count is 3.
        QCOMPARE(appState->waitingCountByEnv().value(environment.key), 3);

        // A selection change in the background acknowledges nothing.
        appState->setSelectedAgentId(second->agentId());
        QVERIFY(second->isWaiting());

        // Coming back to the application.
        m_active = true;
        // Acknowledgement applies to the session selected at this point, the second one.
        appState->acknowledgeSelectedSession();
        QVERIFY(!second->isWaiting());
        QVERIFY(first->isWaiting());
        QVERIFY(third->isWaiting());
        QCOMPARE(appState->waitingCountByEnv().value(environment.key), 2);

        // Clicking a waiting session while active.
        appState->setSelectedAgentId(third->agentId());
        // A selection change while active acknowledges at once, unlike the background change
        // above.
        QVERIFY(!third->isWaiting());
        QVERIFY(first->isWaiting());

        // No selection, or a selection that names no live session: nothing happens.
        appState->setSelectedAgentId(std::nullopt);
        appState->acknowledgeSelectedSession();
        appState->setSelectedAgentId(QStringLiteral("00000000-0000-0000-0000-000000000000"));
        // The first session is still waiting after both calls, so neither cleared it.
        QVERIFY(first->isWaiting());
    }

    void acknowledgeCancelsPendingClearing()
    {
        m_active = true;
        auto appState = makeAppState();
        // Set before spawning and notifying, so the clearing that acknowledgement must cancel is
        // due after 50 ms.
        appState->setBellDismissDelayForTesting(std::chrono::milliseconds(50));
        const ClaudeEnvironment environment = createEnvironment(*appState, QStringLiteral("Work"));
        SessionViewModel* session = spawn(*appState, environment);
        sendNotification(*appState, session);
        QVERIFY(appState->hasPendingBellDismiss(session->agentId()));

        appState->acknowledgeSelectedSession();
        QVERIFY(!session->isWaiting());
        QVERIFY(!appState->hasPendingBellDismiss(session->agentId()));

        // Waiting again without a new request: the cancelled clearing must not undo it.
        session->setWaiting(true);
        // Created after setWaiting(true) so the signal of that call is not counted; 300 ms is six
        // times the clearing delay.
        QSignalSpy waitingChanged(session, &SessionViewModel::waitingChanged);
        QVERIFY(!waitingChanged.wait(300)); // bounded: proves a cancelled timer stays silent
        QVERIFY(session->isWaiting());
    }

    void closingSessionDropsItsClearing()
    {
        m_active = true;
        auto appState = makeAppState();
        appState->setBellDismissDelayForTesting(std::chrono::milliseconds(50));
        const ClaudeEnvironment environment = createEnvironment(*appState, QStringLiteral("Work"));
        SessionViewModel* session = spawn(*appState, environment);
        // A copy of the id, so the checks after closing do not go through the session pointer.
        const QString agentId = session->agentId();
        sendNotification(*appState, session);
        appState->closeSession(agentId);
        QVERIFY(!appState->hasPendingBellDismiss(agentId));
        // The closed session's waiting entry is gone, and so is its environment's count.
        QVERIFY(appState->waitingCountByEnv().isEmpty());
    }

    void waitingCountsPerEnvironment()
    {
        auto appState = makeAppState();
        const ClaudeEnvironment work = createEnvironment(*appState, QStringLiteral("Work"));
        const ClaudeEnvironment home = createEnvironment(*appState, QStringLiteral("Home"));
        SessionViewModel* workA = spawn(*appState, work);
        SessionViewModel* workB = spawn(*appState, work);
        SessionViewModel* homeA = spawn(*appState, home);
        // Never notified, so closing it should not change any count.
        SessionViewModel* idle = spawn(*appState, home);
        QVERIFY(appState->waitingCountByEnv().isEmpty());

        QSignalSpy countsChanged(appState.get(), &AppState::waitingCountsChanged);
        sendNotification(*appState, workA);
        sendNotification(*appState, workB);
        sendNotification(*appState, homeA);
        // One signal per notification: each one changes a count.
        QCOMPARE(countsChanged.count(), 3);
        const QMap<QString, int> expected { { work.key, 2 }, { home.key, 1 } };
        QCOMPARE(appState->waitingCountByEnv(), expected);

        // Closing a session that was not waiting recomputes to the same counts: no signal.
        appState->closeSession(idle->agentId());
        QCOMPARE(countsChanged.count(), 3);

        workA->setWaiting(false);
        workB->setWaiting(false);
        homeA->setWaiting(false);
        QVERIFY(appState->waitingCountByEnv().isEmpty());
        QVERIFY(!appState->waitingCountByEnv().contains(work.key));
        // Each setWaiting(false) lowers a count, 3 + 3 signals; emptied environments leave the
        // map.
        QCOMPARE(countsChanged.count(), 6);
    }

    void sessionEndedNotification_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("isTerminal");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("notified");
        // Session-ended notifications go out in the active and the background case alike, unless
        // turned off or the session is a plain terminal.
        QTest::addRow("on, active") << true << false << true << true;
        QTest::addRow("on, background") << true << false << false << true;
        QTest::addRow("off") << false << false << false << false;
        QTest::addRow("on, plain terminal") << true << true << true << false;
    }

    void sessionEndedNotification()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, isTerminal);
        QFETCH(bool, active);
        QFETCH(bool, notified);
        m_world->settings->setNotifySessionEnded(enabled);
        m_active = active;
        auto appState = makeAppState();
        const ClaudeEnvironment environment = createEnvironment(*appState, QStringLiteral("Work"));
        SessionViewModel* session = spawn(*appState, environment, isTerminal);
        // Read before closing, as the title notification must match it after the session has
        // ended.
        const QString title = session->displayTitle();

        appState->closeSession(session->agentId());
        if (notified) {
            QCOMPARE(m_notifier.posted.size(), 1);
            QCOMPARE(m_notifier.posted.front().first, QStringLiteral("Session ended"));
            QCOMPARE(m_notifier.posted.front().second, title);
        } else {
            QVERIFY(m_notifier.posted.isEmpty());
        }
        // Ending a session never plays the attention sound.
        QCOMPARE(m_sound.played, 0);
    }
};

CORVANE_TEST(TestAttention)
#include "TestAttention.moc"
