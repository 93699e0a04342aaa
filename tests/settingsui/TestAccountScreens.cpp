/*
 * Widget tests for the Privacy and Account settings panes, the sign-in screen and the one-time
 * usage notice, all run against a loopback account service. AccountWorld builds an AccountStore
 * from a process environment that points its service URL, and by default its sign-in endpoint, at
 * a RecordingHttpServer. It captures the browser URL instead of opening a browser, and wires a
 * UsageReporter whose gate reads the sharing setting and the sign-in state. Each slot gets a fresh
 * SettingsUiWorld and AccountWorld, and cleanup drops the account first because the reporter's
 * lambdas hold pointers into the app state. Tests press controls found by object name, then check
 * widget text, stored state and the requests the server recorded.
 */
#include "AccountPeers.h"
#include "RecordingHttpServer.h"
#include "SettingsUiWorld.h"

#include "account/AccountStore.h"
#include "account/UsageReporter.h"
#include "sessions/SessionViewModel.h"
#include "ui/settings/AccountSettings.h"
#include "ui/settings/PrivacySettings.h"
#include "ui/settings/ToggleSwitch.h"
#include "ui/signin/SignInView.h"
#include "ui/signin/UsageNotice.h"

#include "TestRegistry.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QUrlQuery>

using namespace accounttest;

namespace {

// An account store with a configured service on loopback: the recording server stands in for
// the account service, `logto` for the sign-in provider. With `debugToken` it starts signed in.
struct AccountWorld {
    // Keeps every request it answers, in arrival order; requestLines and the authorization-header
    // check read them back.
    RecordingHttpServer service;
    // Null until make runs; destroyed before the SettingsUiWorld whose base directory it was
    // given.
    std::unique_ptr<AccountStore> account;
    std::unique_ptr<UsageReporter> reporter;
    // Filled by the openBrowser hook in place of launching a browser. Tests poll it for validity
    // to know the flow reached the browser step, and clear it to wait for the next attempt's URL.
    QUrl authorizationUrl;

    // The order matters: the server must listen before its port goes into the environment, and the
    // store must finish loading before the reporter is built on top of it.
    void make(SettingsUiWorld& ui, const QString& logto, bool debugToken)
    {
        // port() is only meaningful once listening, and every URL below is built from it.
        if (!service.listen())
            qFatal("no loopback service");
        QProcessEnvironment environment;
        const QString serviceUrl = QStringLiteral("http://127.0.0.1:") + QString::number(service.port());
        environment.insert(QStringLiteral("CV_BACKEND_URL"), serviceUrl);
        environment.insert(QStringLiteral("CV_LOGTO_ENDPOINT"), logto.isEmpty() ? serviceUrl : logto);
        // The client id and resource must equal the arguments given to the provider fixture in
        // TestSignInScreen::initTestCase, or that fixture would not match this client.
        environment.insert(QStringLiteral("CV_LOGTO_CLIENT_ID"), QStringLiteral("corvanetestclient0001x"));
        environment.insert(QStringLiteral("CV_LOGTO_API_RESOURCE"), QStringLiteral("https://api.corvane.test"));
        if (debugToken)
            environment.insert(QStringLiteral("CV_DEBUG_ACCESS_TOKEN"), QStringLiteral("debug-token"));
        AccountStore::Dependencies dependencies;
        // Returning true reports the browser as opened, so the store carries on and waits for a
        // callback.
        dependencies.openBrowser = [this](const QUrl& url) {
            authorizationUrl = url;
            return true;
        };
        // Counts across the whole run, so each store gets its own token item name (suffix 1, 2,
        // 3…) and never picks up tokens that an earlier test left in the keyring.
        static int serial = 0;
        account = std::make_unique<AccountStore>(ui.world->base(),
            QStringLiteral("org.corvane.settingsui.%1.tokens").arg(++serial), QStringLiteral("default"), environment,
            dependencies);
        // Waits for the load to finish so signedIn() already holds its final value when init
        // checks it and when the reporter's gate first reads it.
        await(account->load());
        // Raw pointers captured by the lambdas below; they stay valid only while both worlds live,
        // which the cleanup order keeps true.
        SettingsStore* settings = &ui.appState->settings();
        AccountStore* store = account.get();
        // Uploads are gated on both the sharing setting and sign-in; sends go through the store;
        // the clock is real UTC time.
        reporter = std::make_unique<UsageReporter>(
            ui.world->path(QStringLiteral("base/usage-queue.json")),
            [settings, store] { return settings->usageSharingEnabled() && store->signedIn(); },
            [store](std::vector<UsageSessionPayload> payloads) { return store->sendUsage(std::move(payloads)); },
            [] { return QDateTime::currentDateTimeUtc(); });
        // Reads the queue file into memory; tests write that file by hand and call load again to
        // make the reporter see it.
        reporter->load();
    }

    // Passing the store and the reporter gives the panes their service-backed form;
    // SettingsUiWorld::localContext passes only the app state and yields local-mode panes.
    SettingsContext context(SettingsUiWorld& ui) const
    {
        return SettingsContext { ui.appState.get(), account.get(), reporter.get() };
    }

    // Flattens each request to "method target body", for example "PUT /api/telemetry
    // {"optIn":false}", so whole sequences compare as plain lines.
    QList<QByteArray> requestLines() const
    {
        QList<QByteArray> lines;
        for (const auto& request : service.requests())
            lines.append(request.method + ' ' + request.target + ' ' + request.body);
        return lines;
    }
};

// A session that started and ended a minute ago; of its fields only the id is checked later, in
// the upload body.
UsageSessionPayload payload(const QString& conversationId)
{
    UsageSessionPayload usage;
    usage.conversationId = conversationId;
    usage.startedAt = usage.endedAt = QDateTime::currentDateTimeUtc().addSecs(-60);
    return usage;
}

} // namespace

// The Privacy and Account panes with an account service: the sharing switch and its calls,
// the queue, and signing out.
class TestAccountPanes : public QObject {
    Q_OBJECT

    std::unique_ptr<SettingsUiWorld> m_ui;
    // Declared after m_ui, and cleanup resets it first explicitly rather than relying on member
    // order.
    std::unique_ptr<AccountWorld> m_account;

    // WA_DeleteOnClose is turned off so closing the view cannot delete a widget that the returned
    // unique_ptr still owns.
    std::unique_ptr<SettingsView> openView(int tab)
    {
        auto view = std::make_unique<SettingsView>(m_account->context(*m_ui));
        view->setAttribute(Qt::WA_DeleteOnClose, false);
        view->setCurrentTab(tab);
        view->show();
        return view;
    }

private slots:
    // Signing out deletes the token item: on a keyring of the test's own, never the user's.
    void initTestCase() { QVERIFY(ensureSecretService()); }

    // An empty `logto` sends sign-in to the recording server as well, and the debug token makes
    // every test here start signed in.
    void init()
    {
        m_ui = std::make_unique<SettingsUiWorld>();
        m_account = std::make_unique<AccountWorld>();
        m_account->make(*m_ui, QString(), true);
        QVERIFY(m_account->account->signedIn());
    }

    void cleanup()
    {
        m_account.reset();
        m_ui.reset();
    }

    // Off sends the opt-out only; on sends the opt-in and then uploads the queued batch.
    void sharingSwitchTellsTheServiceThenUploads()
    {
        // Sharing starts on, so the first click turns it off.
        auto view = openView(SettingsView::privacy);
        auto* sharing = child<ToggleSwitch>(view.get(), QStringLiteral("usageSharingSwitch"));
        auto* queued = child<QLabel>(view.get(), QStringLiteral("queuedCount"));
        QVERIFY(sharing->isChecked());
        QCOMPARE(queued->text(), QStringLiteral("0 session(s)"));

        // The stored value changes at once, but the request travels over the socket, hence the
        // polling wait for exactly one request.
        QTest::mouseClick(sharing, Qt::LeftButton);
        QCOMPARE(
            m_ui->appState->settings().defaults().value(QStringLiteral("cv.usageSharingEnabled")), QVariant(false));
        QTRY_COMPARE(m_account->service.requests().size(), std::size_t(1));

        // A session ended while sharing was on, before its upload.
        QVERIFY(testsupport::writeFile(m_account->reporter->queuePath(),
            UsageReporter::encodeQueue(
                { QueuedUsage { payload(QStringLiteral("c-3")), QDateTime::currentDateTimeUtc() } })));
        // The label updates from the reloaded queue without any further action by the test.
        m_account->reporter->load();
        QTRY_COMPARE(queued->text(), QStringLiteral("1 session(s)"));

        // Turning sharing back on sends the opt-in first; only after that does the upload drain
        // the queue, bringing the label back to 0.
        QTest::mouseClick(sharing, Qt::LeftButton);
        QTRY_COMPARE(queued->text(), QStringLiteral("0 session(s)"));
        const QList<QByteArray> lines = m_account->requestLines();
        // Three lines in all: the opt-out, the opt-in and one upload carrying "c-3".
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0), QByteArray(R"(PUT /api/telemetry {"optIn":false})"));
        QCOMPARE(lines.at(1), QByteArray(R"(PUT /api/telemetry {"optIn":true})"));
        QVERIFY(lines.at(2).startsWith("POST /api/usage "));
        QVERIFY(lines.at(2).contains("c-3"));
        // The debug token serves as the bearer credential on service calls.
        QCOMPARE(m_account->service.requests().at(0).header("authorization"), QByteArray("Bearer debug-token"));
    }

    // The payload list starts hidden. The view's height is recorded before expanding and then
    // polled afterwards, since the window grows only after layout runs.
    void payloadDisclosure()
    {
        auto view = openView(SettingsView::privacy);
        auto* disclosure = child<QToolButton>(view.get(), QStringLiteral("payloadDisclosure"));
        auto* lines = child<QWidget>(view.get(), QStringLiteral("payloadLines"));
        QCOMPARE(disclosure->text(), QStringLiteral("What exactly gets sent"));
        QVERIFY(!lines->isVisible());
        const int closedHeight = view->height();

        QTest::mouseClick(disclosure, Qt::LeftButton);
        QVERIFY(lines->isVisible());
        QStringList shown;
        // findChildren returns labels in child order, so this comparison also fixes the order in
        // which the pane creates them.
        for (const QLabel* label : lines->findChildren<QLabel*>())
            shown.append(label->text());
        QCOMPARE(shown,
            (QStringList { QStringLiteral("• conversationId (random uuid)"), QStringLiteral("• model"),
                QStringLiteral("• startedAt / endedAt / durationSeconds"),
                QStringLiteral("• tokensIn / tokensOut / cacheWrite / cacheRead"), QStringLiteral("• contextHighWater"),
                QStringLiteral("• turns"), QStringLiteral("• toolCalls / failedToolCalls"),
                QStringLiteral("• subagents / subagentTokens"), QStringLiteral("• envCount") }));
        QTRY_VERIFY(view->height() > closedHeight);
    }

    // With a null reporter the pane still offers the sharing switch but has no queue row to show.
    void queueRowNeedsAReporter()
    {
        SettingsView view(SettingsContext { m_ui->appState.get(), m_account->account.get(), nullptr });
        QVERIFY(view.findChild<ToggleSwitch*>(QStringLiteral("usageSharingSwitch")));
        QVERIFY(!view.findChild<QLabel*>(QStringLiteral("queuedCount")));
    }

    // The message counts sessions and terminals together: 2 + 1 gives "all 3"; with none open a
    // different sentence is used.
    void signOut_data()
    {
        QTest::addColumn<int>("claudeSessions");
        QTest::addColumn<int>("terminals");
        QTest::addColumn<QString>("message");
        QTest::addRow("two sessions and a terminal")
            << 2 << 1 << QStringLiteral("This closes all 3 running session(s) and signs you out.");
        QTest::addRow("nothing open") << 0 << 0 << QStringLiteral("You'll be signed out of the application.");
    }

    // Confirming closes every session, then the window, then signs out; Cancel changes nothing.
    void signOut()
    {
        QFETCH(int, claudeSessions);
        QFETCH(int, terminals);
        QFETCH(QString, message);
        AppState& appState = *m_ui->appState;
        // The terminal count is kept in the message but left out of pastSessions in the check at
        // the end.
        appState.setSpawnTerminals(false);
        QVERIFY(QDir().mkpath(m_ui->project()));
        auto environment = appState.createEnvironment(
            EnvironmentDraft { QStringLiteral("Work"), std::nullopt, std::nullopt, false, {} });
        QVERIFY(environment);
        // The last `terminals` indexes pass true as the final argument: with 2 and 1, indexes 0
        // and 1 are sessions and index 2 is a terminal.
        for (int index = 0; index < claudeSessions + terminals; ++index)
            QVERIFY(appState.spawnSession(
                *environment, m_ui->project(), QStringLiteral("claude"), std::nullopt, index >= claudeSessions));

        // Held through a QPointer because confirming the sign-out closes and deletes the window,
        // which nulls the pointer.
        SettingsWindowController controller(m_account->context(*m_ui));
        QPointer<SettingsView> view = controller.showWindow();
        view->setCurrentTab(SettingsView::account);
        QCOMPARE(child<QLabel>(view, QStringLiteral("signedInEmail"))->text(), AccountStore::debugEmail());
        auto* pane = qobject_cast<AccountSettings*>(view->pane(SettingsView::account));
        auto* signOutButton = child<QPushButton>(view, QStringLiteral("signOutButton"));
        QCOMPARE(signOutButton->text(), QStringLiteral("Sign Out"));

        QTest::mouseClick(signOutButton, Qt::LeftButton);
        // Clicking only opens the confirmation; nothing is closed or signed out yet.
        QVERIFY(pane->confirmingSignOut());
        QCOMPARE(pane->confirmation()->text(), QStringLiteral("Sign out of Corvane?"));
        QCOMPARE(pane->confirmation()->informativeText(), message);
        // After Cancel, the sessions, the sign-in state and the window are all left as they were.
        QTest::mouseClick(
            child<QPushButton>(pane->confirmation(), QStringLiteral("cancelSignOutButton")), Qt::LeftButton);
        QTRY_VERIFY(!pane->confirmingSignOut());
        QCOMPARE(int(appState.sessions().size()), claudeSessions + terminals);
        QVERIFY(m_account->account->signedIn());
        QVERIFY(view->isVisible());

        // The second attempt is confirmed instead of cancelled.
        QTest::mouseClick(signOutButton, Qt::LeftButton);
        QSignalSpy signedOut(m_account->account.get(), &AccountStore::signedInChanged);
        QTest::mouseClick(
            child<QPushButton>(pane->confirmation(), QStringLiteral("confirmSignOutButton")), Qt::LeftButton);
        // Sessions end synchronously within the click, while the window and the sign-out are
        // polled because they finish later. Only the non-terminal sessions remain as past
        // sessions: 2 for the first row, 0 for the second.
        QVERIFY(appState.sessions().isEmpty());
        QCOMPARE(int(appState.pastSessions().size()), claudeSessions);
        QTRY_VERIFY(!view);
        QTRY_VERIFY(!m_account->account->signedIn());
        // After sign-out the whole account state equals a default-constructed AccountState.
        QCOMPARE(m_account->account->state(), AccountState());
    }

    // The disclosure is expanded first so the Privacy shots include the payload list; the light
    // palette is restored at the end so later tests start light.
    void screenshots()
    {
        auto view = openView(SettingsView::privacy);
        child<QToolButton>(view.get(), QStringLiteral("payloadDisclosure"))->click();
        for (const bool dark : { false, true }) {
            AppPalette::apply(*qApp, dark);
            const QString suffix = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
            view->setCurrentTab(SettingsView::privacy);
            QApplication::processEvents();
            saveScreenshot(view.get(), QStringLiteral("settings-privacy-service") + suffix);
            view->setCurrentTab(SettingsView::account);
            QApplication::processEvents();
            saveScreenshot(view.get(), QStringLiteral("settings-account-service") + suffix);
        }
        AppPalette::apply(*qApp, false);
    }
};

// The sign-in screen against the real OpenID provider fixture, and the one-time usage notice.
class TestSignInScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<NodeFixture> m_provider;
    std::unique_ptr<SettingsUiWorld> m_ui;
    std::unique_ptr<AccountWorld> m_account;

    // The provider fixture's endpoint stands in for `logto`, so sign-in goes to the fixture while
    // the account service stays the recording server.
    void makeAccount(bool signedIn)
    {
        m_account = std::make_unique<AccountWorld>();
        m_account->make(*m_ui, m_provider->endpoint(), signedIn);
    }

private slots:
    // One provider process serves the whole class; its client id and resource must match the
    // values that AccountWorld::make puts into the environment.
    void initTestCase()
    {
        QVERIFY(ensureSecretService());
        m_provider = std::make_unique<NodeFixture>(QStringLiteral("oidc-provider.mjs"),
            QStringList { QStringLiteral("serve"), QStringLiteral("--client-id"),
                QStringLiteral("corvanetestclient0001x"), QStringLiteral("--resource"),
                QStringLiteral("https://api.corvane.test") });
        QVERIFY(m_provider->isRunning());
    }

    void cleanupTestCase() { m_provider.reset(); }

    // The account is made per test by makeAccount because tests differ in whether they start
    // signed in.
    void init() { m_ui = std::make_unique<SettingsUiWorld>(); }

    // The account goes before the UI world, because the reporter's lambdas point into the UI
    // world's settings.
    void cleanup()
    {
        m_account.reset();
        m_ui.reset();
    }

    // Before any attempt the Cancel button and the error label are both hidden.
    void layoutAndTexts()
    {
        makeAccount(false);
        SignInView view(*m_account->account);
        view.resize(900, 600);
        view.show();
        QCOMPARE(child<QLabel>(&view, QStringLiteral("signInTitle"))->text(), QStringLiteral("Corvane"));
        QCOMPARE(child<QLabel>(&view, QStringLiteral("signInSubtitle"))->text(),
            QStringLiteral("Manage Claude Code sessions across accounts.\nSign in to get started."));
        QCOMPARE(child<QPushButton>(&view, QStringLiteral("signInButton"))->text(), QStringLiteral("Sign In"));
        auto* create = child<QPushButton>(&view, QStringLiteral("createAccountButton"));
        QCOMPARE(create->text(), QStringLiteral("Create account"));
        QCOMPARE(
            create->toolTip(), QStringLiteral("Opens the same ondrel sign-in page on its account-creation screen"));
        QVERIFY(!child<QPushButton>(&view, QStringLiteral("cancelSignInButton"))->isVisible());
        QVERIFY(!child<QLabel>(&view, QStringLiteral("signInError"))->isVisible());
    }

    // Only the create-account path asks the provider for its registration screen, through the
    // first_screen and interaction_mode query items.
    void waitingThenCancelled_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("registrationScreen");
        QTest::addRow("sign in") << QStringLiteral("signInButton") << false;
        QTest::addRow("create account") << QStringLiteral("createAccountButton") << true;
    }

    // While the browser is open both buttons are disabled and the first one waits; Cancel
    // re-enables them and leaves no error.
    void waitingThenCancelled()
    {
        QFETCH(QString, button);
        QFETCH(bool, registrationScreen);
        makeAccount(false);
        SignInView view(*m_account->account);
        view.resize(900, 600);
        view.show();
        auto* signIn = child<QPushButton>(&view, QStringLiteral("signInButton"));
        auto* create = child<QPushButton>(&view, QStringLiteral("createAccountButton"));
        auto* cancel = child<QPushButton>(&view, QStringLiteral("cancelSignInButton"));

        // Disabling and the waiting text take effect within the click; the authorization URL
        // arrives later, hence the poll.
        QTest::mouseClick(child<QPushButton>(&view, button), Qt::LeftButton);
        QVERIFY(view.signingIn());
        QCOMPARE(signIn->text(), QStringLiteral("Waiting for browser…"));
        QVERIFY(!signIn->isEnabled());
        QVERIFY(!create->isEnabled());
        QTRY_VERIFY(m_account->authorizationUrl.isValid());
        QVERIFY(cancel->isVisible());
        const QUrlQuery query(m_account->authorizationUrl);
        QCOMPARE(query.hasQueryItem(QStringLiteral("first_screen")), registrationScreen);
        QCOMPARE(query.hasQueryItem(QStringLiteral("interaction_mode")), registrationScreen);
        // Screenshots are taken for one row only, so the waiting state is not captured twice.
        if (registrationScreen) {
            for (const bool dark : { false, true }) {
                AppPalette::apply(*qApp, dark);
                QApplication::processEvents();
                saveScreenshot(&view,
                    QStringLiteral("signin-waiting") + (dark ? QStringLiteral("-dark") : QStringLiteral("-light")));
            }
            AppPalette::apply(*qApp, false);
        }

        QTest::mouseClick(cancel, Qt::LeftButton);
        QTRY_VERIFY(!view.signingIn());
        QCOMPARE(signIn->text(), QStringLiteral("Sign In"));
        QVERIFY(signIn->isEnabled());
        QVERIFY(create->isEnabled());
        QVERIFY(!cancel->isVisible());
        // A user cancel records no lastError, so the red label stays hidden.
        QVERIFY(!m_account->account->lastError());
        QVERIFY(!child<QLabel>(&view, QStringLiteral("signInError"))->isVisible());
    }

    // The provider's refusal shows in red under the buttons and stays after a cancelled retry.
    void failureShowsInRed()
    {
        makeAccount(false);
        SignInView view(*m_account->account);
        view.resize(900, 600);
        view.show();
        QTest::mouseClick(child<QPushButton>(&view, QStringLiteral("signInButton")), Qt::LeftButton);
        QTRY_VERIFY(m_account->authorizationUrl.isValid());
        // The callback echoes the state value from the authorization URL, as a provider would when
        // refusing the request.
        const QString state = QUrlQuery(m_account->authorizationUrl).queryItemValue(QStringLiteral("state"));
        QVERIFY(m_account->account->handleCallback(
            QUrl(QStringLiteral("corvane://callback?error=access_denied&state=") + state)));
        QTRY_VERIFY(!view.signingIn());
        auto* error = child<QLabel>(&view, QStringLiteral("signInError"));
        QVERIFY(error->isVisible());
        // Only the start is checked, since the store may append more detail after the provider's
        // error code.
        QVERIFY(error->text().startsWith(QStringLiteral("Sign-in rejected by Logto: access_denied")));
        QCOMPARE(error->text(), m_account->account->lastError().value_or(QString()));
        const QColor red = error->palette().color(QPalette::WindowText);
        // A loose test for red, e.g. red above 180 with green and blue below 100, so any red shade
        // in the palette passes.
        QVERIFY(red.red() > 180 && red.green() < 100 && red.blue() < 100);
        for (const bool dark : { false, true }) {
            AppPalette::apply(*qApp, dark);
            QApplication::processEvents();
            saveScreenshot(
                &view, QStringLiteral("signin-error") + (dark ? QStringLiteral("-dark") : QStringLiteral("-light")));
        }
        AppPalette::apply(*qApp, false);

        // Cleared so the poll below waits for the second attempt's own URL rather than the first
        // one.
        m_account->authorizationUrl = QUrl();
        QTest::mouseClick(child<QPushButton>(&view, QStringLiteral("signInButton")), Qt::LeftButton);
        QTRY_VERIFY(m_account->authorizationUrl.isValid());
        QTest::mouseClick(child<QPushButton>(&view, QStringLiteral("cancelSignInButton")), Qt::LeftButton);
        QTRY_VERIFY(!view.signingIn());
        // A cancelled retry leaves the earlier error on display.
        QVERIFY(error->isVisible());
    }

    void screenshotsIdle()
    {
        makeAccount(false);
        SignInView view(*m_account->account);
        view.resize(900, 600);
        view.show();
        for (const bool dark : { false, true }) {
            AppPalette::apply(*qApp, dark);
            QApplication::processEvents();
            saveScreenshot(
                &view, QStringLiteral("signin") + (dark ? QStringLiteral("-dark") : QStringLiteral("-light")));
        }
        AppPalette::apply(*qApp, false);
    }

    // Both buttons mark the notice as seen; only "Open Settings…" calls the callback.
    void notice_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("opensSettings");
        QTest::addRow("ok") << QStringLiteral("usageNoticeOkButton") << false;
        QTest::addRow("open settings") << QStringLiteral("usageNoticeSettingsButton") << true;
    }

    // Shown once when due; either button stores that it was seen, also for the next launch.
    void notice()
    {
        QFETCH(QString, button);
        QFETCH(bool, opensSettings);
        makeAccount(true);
        // Due because the debug token signs the store in and no notice has been recorded yet.
        QVERIFY(m_account->account->telemetryNoticeDue());
        QWidget window;
        window.show();
        int settingsOpened = 0;
        UsageNotice notice(*m_account->account, &window, [&settingsOpened] { ++settingsOpened; });
        // The notice is tied to the main window being shown, so windowShown comes before the
        // check.
        notice.windowShown();
        QVERIFY(notice.showTelemetryNotice());
        QMessageBox* box = notice.box();
        QCOMPARE(box->text(), QStringLiteral("Usage statistics are shared."));
        QCOMPARE(box->informativeText(),
            QStringLiteral("Corvane shares anonymous usage statistics — token counts and tool-call counts, never "
                           "prompts, code or paths. You can opt out in Settings."));
        QStringList buttons;
        for (QAbstractButton* shown : box->buttons())
            buttons.append(shown->text());
        QVERIFY(buttons.contains(QStringLiteral("OK")));
        QVERIFY(buttons.contains(QStringLiteral("Open Settings…")));

        QTest::mouseClick(child<QPushButton>(box, button), Qt::LeftButton);
        // Polled because the box closes after the click returns.
        QTRY_VERIFY(!notice.showTelemetryNotice());
        QCOMPARE(settingsOpened, opensSettings ? 1 : 0);
        QVERIFY(m_account->account->state().telemetryNoticeShown);
        // A second windowShown, as on a later window show, does not bring the notice back once it
        // is marked as shown.
        notice.windowShown();
        QVERIFY(!notice.showTelemetryNotice());

        // Stored for the next launch.
        QVERIFY(testsupport::readFile(m_account->account->stateFilePath()).contains("\"telemetryNoticeShown\":true"));
    }

    // Signed out, the notice is not due, so showing the window brings up no box.
    void noticeNotDueWhenSignedOut()
    {
        makeAccount(false);
        QWidget window;
        UsageNotice notice(*m_account->account, &window, [] {});
        notice.windowShown();
        QVERIFY(!notice.showTelemetryNotice());
    }
};

CORVANE_TEST(TestAccountPanes)
CORVANE_TEST(TestSignInScreen)
#include "TestAccountScreens.moc"
