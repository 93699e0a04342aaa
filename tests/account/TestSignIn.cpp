/*
 * Runs sign-in end to end against an OpenID provider fixture and the account-service fixture. Both
 * fixtures are started once per test case, and the service checks access tokens against the
 * provider's jwks. Before each test, init makes a new temporary base directory, a new keychain
 * service name through m_serial, an environment that points at the fixtures, and a SingleInstance
 * that listens on that base directory's socket. makeStore builds an AccountStore whose openBrowser
 * hook records the authorization URL and queues browse(). browse() runs the provider's browser
 * script, may tamper with the callback, and launches the application binary with the callback,
 * which reaches the store through the socket and handleCallback. The store's clock is shifted by
 * m_clockOffsetSeconds so token expiry can be reached without waiting.
 */
#include "AccountPeers.h"
#include "TestRegistry.h"
#include "TestSupport.h"

#include "account/AccountStore.h"
#include "platform/SingleInstance.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using namespace accounttest;

// Sign-in end to end: a real OpenID provider on loopback, its login and consent pages walked
// by the fixture's browser, the callback handed over by a second `corvane` launch through the
// single-instance socket, tokens in the real Secret Service, uploads to the account service
// that verifies the JWT access token against the provider's keys.
class TestSignIn : public QObject {
    Q_OBJECT

    enum class Browser { signIn, abort, wrongState, dropCode, stay };

    // The provider fixture is started with this client id, and the resource is both the provider's
    // resource and the service's audience.
    const QString m_clientId = QStringLiteral("corvanetestclient0001x");
    const QString m_resource = QStringLiteral("https://api.corvane.test");
    std::unique_ptr<NodeFixture> m_provider;
    std::unique_ptr<NodeFixture> m_service;
    std::unique_ptr<QTemporaryDir> m_base;
    std::unique_ptr<SingleInstance> m_instance;
    std::unique_ptr<AccountStore> m_store;
    QProcessEnvironment m_environment;
    Browser m_browser = Browser::signIn;
    QUrl m_authorizationUrl;
    qint64 m_clockOffsetSeconds = 0;
    // The keyring is shared by the whole process, so a new service name for each test keeps the
    // stored items of one test out of the next.
    int m_serial = 0;
    // Launched processes are kept so cleanup can wait for each one to exit.
    std::vector<std::unique_ptr<QProcess>> m_launches;

    QString keychainService() const { return QStringLiteral("org.corvane.test.%1.tokens").arg(m_serial); }

    void makeStore(const QStringList& extra = {})
    {
        QProcessEnvironment environment = m_environment;
        // Each extra entry is "NAME=value", split at the first '=': the value keeps any further
        // '='. The extras reach only the store, not the launched processes.
        for (const QString& assignment : extra)
            environment.insert(assignment.section(u'=', 0, 0), assignment.section(u'=', 1));
        AccountStore::Dependencies dependencies;
        dependencies.openBrowser = [this](const QUrl& url) {
            m_authorizationUrl = url;
            // Queued so openBrowser returns at once and the store goes on waiting for the
            // callback; browse() then runs from the event loop that await() spins.
            QMetaObject::invokeMethod(
                this, [this, url] { browse(url); }, Qt::QueuedConnection);
            return true;
        };
        dependencies.now = [this] { return QDateTime::currentDateTimeUtc().addSecs(m_clockOffsetSeconds); };
        m_store = std::make_unique<AccountStore>(
            m_base->path(), keychainService(), QStringLiteral("default"), environment, dependencies);
        // Awaiting load here means signedIn() already reflects the stored item when makeStore
        // returns.
        await(m_store->load());
        // The store is the context object, so calling makeStore again replaces the store and drops
        // this connection with it; each received argument is tried as a callback URL.
        connect(
            m_instance.get(), &SingleInstance::argumentsReceived, m_store.get(), [this](const QStringList& arguments) {
                for (const QString& argument : arguments)
                    m_store->handleCallback(QUrl(argument));
            });
    }

    // What the desktop does with the provider's redirect: start `corvane` with the URL.
    void browse(const QUrl& url)
    {
        // Nothing is launched, so a sign-in keeps waiting until it is cancelled.
        if (m_browser == Browser::stay)
            return;
        QStringList arguments { QStringLiteral("browse"), url.toString(QUrl::FullyEncoded) };
        // The abort row of failedSignIn expects the provider to answer with access_denied.
        if (m_browser == Browser::abort)
            arguments << QStringLiteral("--abort");
        int exitCode = 0;
        QString callback = runNodeScript(QStringLiteral("oidc-provider.mjs"), arguments, &exitCode);
        QUrl redirect(callback);
        QUrlQuery query(redirect);
        // A forged state and a missing code must both be refused as an invalid callback.
        if (m_browser == Browser::wrongState) {
            query.removeAllQueryItems(QStringLiteral("state"));
            query.addQueryItem(QStringLiteral("state"), QStringLiteral("forged"));
        } else if (m_browser == Browser::dropCode) {
            query.removeAllQueryItems(QStringLiteral("code"));
        }
        redirect.setQuery(query);
        auto launch = std::make_unique<QProcess>();
        // Using m_environment gives the launch the same base directory, so it finds the socket
        // that m_instance listens on and hands the URL over.
        launch->setProcessEnvironment(m_environment);
        launch->start(QStringLiteral(CORVANE_BINARY), { redirect.toString(QUrl::FullyEncoded) });
        m_launches.push_back(std::move(launch));
    }

    std::optional<AuthTokens> storedTokens() const
    {
        const auto data = await(m_store->keychain().loadData());
        // A missing item and one that does not decode both give nullopt.
        return data ? AuthTokens::decode(*data) : std::nullopt;
    }

    QJsonArray serviceRequests() const
    {
        return QJsonDocument::fromJson(httpRequest(m_service->endpoint() + QStringLiteral("control/requests"), "GET"))
            .array();
    }

private slots:
    void initTestCase()
    {
        // The keyring has to be up before the fixtures and stores start to use it.
        QVERIFY(ensureSecretService());
        m_provider = std::make_unique<NodeFixture>(QStringLiteral("oidc-provider.mjs"),
            QStringList { QStringLiteral("serve"), QStringLiteral("--client-id"), m_clientId,
                QStringLiteral("--resource"), m_resource });
        QVERIFY(m_provider->isRunning());
        m_service = std::make_unique<NodeFixture>(QStringLiteral("account-service.mjs"),
            QStringList { QStringLiteral("--jwks"), m_provider->info().value(QStringLiteral("jwks")).toString(),
                QStringLiteral("--audience"), m_resource });
        QVERIFY(m_service->isRunning());
    }

    void init()
    {
        ++m_serial;
        m_base = std::make_unique<QTemporaryDir>();
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("CV_BASE_DIR"), m_base->path());
        // Offscreen lets the launched application run without a display.
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_environment.insert(QStringLiteral("CV_BACKEND_URL"), m_service->endpoint());
        m_environment.insert(QStringLiteral("CV_LOGTO_ENDPOINT"), m_provider->endpoint());
        m_environment.insert(QStringLiteral("CV_LOGTO_CLIENT_ID"), m_clientId);
        m_environment.insert(QStringLiteral("CV_LOGTO_API_RESOURCE"), m_resource);
        // Removed so a debug token in the outer environment cannot sign the store in without the
        // provider; debugAccessToken adds it back explicitly.
        m_environment.remove(QStringLiteral("CV_DEBUG_ACCESS_TOKEN"));
        m_instance = std::make_unique<SingleInstance>(SingleInstance::socketPathFor(m_base->path(), m_environment));
        // This process must own the socket, so that each launch hands over its arguments instead
        // of running as the main instance.
        QCOMPARE(m_instance->claim({}), SingleInstance::Claim::listening);
        m_browser = Browser::signIn;
        m_clockOffsetSeconds = 0;
        m_authorizationUrl = QUrl();
    }

    void cleanup()
    {
        // Each launch gets up to 10 s to exit; the store, the instance and then the base directory
        // go last.
        for (auto& launch : m_launches)
            launch->waitForFinished(10000);
        m_launches.clear();
        m_store.reset();
        m_instance.reset();
        m_base.reset();
    }

    void signInAndUpload_data()
    {
        QTest::addColumn<bool>("signUp");
        QTest::addColumn<int>("parameters");
        // Sign-up adds two query parameters to the authorization URL: 11 instead of 9.
        QTest::addRow("sign-in") << false << 9;
        QTest::addRow("sign-up") << true << 11;
    }

    void signInAndUpload()
    {
        QFETCH(bool, signUp);
        QFETCH(int, parameters);
        makeStore();
        QVERIFY(m_store->isConfigured());
        QVERIFY(!m_store->signedIn());
        // This returns only after the callback has come back through a launch, the socket and
        // handleCallback.
        await(m_store->signIn(signUp));
        QVERIFY2(m_store->signedIn(), qPrintable(m_store->lastError().value_or(QString())));
        QCOMPARE(QUrlQuery(m_authorizationUrl).queryItems().size(), parameters);
        QCOMPARE(m_store->userEmail(), QStringLiteral("alice@example.test"));
        QCOMPARE(m_store->state().userSub, QStringLiteral("alice"));
        QVERIFY(!m_store->lastError());
        QVERIFY(m_store->telemetryNoticeDue());
        // The state file is written with sorted keys, and the notice is due because it has not
        // been shown yet.
        QCOMPARE(testsupport::readFile(m_store->stateFilePath()),
            QByteArray(R"({"telemetryNoticeShown":false,"userEmail":"alice@example.test","userSub":"alice"})"));

        const auto tokens = storedTokens();
        QVERIFY(tokens);
        QVERIFY(tokens->refreshToken);
        QCOMPARE(tokens->email, QStringLiteral("alice@example.test"));
        QVERIFY(tokens->expiresAt > QDateTime::currentDateTimeUtc().addSecs(3000));

        // The access token is a JWT for the API resource: the service verifies it.
        UsageSessionPayload payload;
        payload.conversationId = QStringLiteral("c-1");
        payload.startedAt = payload.endedAt = QDateTime::currentDateTimeUtc();
        const auto accepted = await(m_store->sendUsage({ payload }));
        QVERIFY2(accepted, accepted ? "" : qPrintable(accepted.error().description()));
        QCOMPARE(*accepted, 1);

        // A restart finds the item and is signed in at once.
        makeStore();
        QVERIFY(m_store->signedIn());
        QCOMPARE(m_store->userEmail(), QStringLiteral("alice@example.test"));
    }

    void failedSignIn_data()
    {
        QTest::addColumn<int>("browser");
        QTest::addColumn<QString>("error");
        QTest::addRow("provider error")
            << int(Browser::abort)
            << QStringLiteral("Sign-in rejected by Logto: access_denied \u2014 End-User aborted interaction");
        QTest::addRow("wrong state") << int(Browser::wrongState)
                                     << QStringLiteral("Sign-in returned an invalid callback");
        QTest::addRow("missing code") << int(Browser::dropCode)
                                      << QStringLiteral("Sign-in returned an invalid callback");
    }

    void failedSignIn()
    {
        QFETCH(int, browser);
        QFETCH(QString, error);
        // The enum travels as an int because QFETCH needs a type registered with Qt, which Browser
        // is not.
        m_browser = Browser(browser);
        makeStore();
        await(m_store->signIn(false));
        QVERIFY(!m_store->signedIn());
        QCOMPARE(m_store->lastError(), error);
        // A failed sign-in leaves no item behind.
        QVERIFY(!storedTokens());
        QVERIFY(!m_store->signInRunning());
    }

    void invalidTarget()
    {
        // With a resource the provider does not know, the error adds a second line that names the
        // resource.
        makeStore({ QStringLiteral("CV_LOGTO_API_RESOURCE=https://unknown.corvane.test") });
        await(m_store->signIn(false));
        QCOMPARE(m_store->lastError(),
            QStringLiteral(
                "Sign-in rejected by Logto: invalid_target \u2014 resource indicator is missing, or unknown\n"
                "(The API resource \"https://unknown.corvane.test\" must exist in Logto and the app must "
                "be granted access to it.)"));
    }

    void cancelKeepsTheLastError()
    {
        m_browser = Browser::abort;
        makeStore();
        await(m_store->signIn(false));
        const auto before = m_store->lastError();
        QVERIFY(before);
        m_browser = Browser::stay;
        // The false pass cancels while the store waits for the callback, once the URL was opened;
        // the true pass cancels at once after signIn starts. Both must leave the earlier abort
        // error unchanged.
        for (const bool whileDiscovering : { false, true }) {
            m_authorizationUrl = QUrl();
            auto task = m_store->signIn(false);
            QVERIFY(m_store->signInRunning());
            // QTRY_VERIFY spins the event loop until the queued openBrowser call has recorded the
            // URL.
            if (!whileDiscovering)
                QTRY_VERIFY(m_authorizationUrl.isValid());
            m_store->cancelSignIn();
            // The cancelled task is still awaited, so it has ended before the checks.
            await(std::move(task));
            QCOMPARE(m_store->lastError(), before);
            QVERIFY(!m_store->signInRunning());
            QVERIFY(!m_store->signedIn());
        }
    }

    void expiredTokenIsRefreshed()
    {
        makeStore();
        await(m_store->signIn(false));
        const auto first = storedTokens();
        QVERIFY(first);
        QCOMPARE(await(m_store->validAccessToken()), first->accessToken);

        // 30 seconds before expiry counts as expired.
        m_clockOffsetSeconds = QDateTime::currentDateTimeUtc().secsTo(first->expiresAt) - 30;
        const auto refreshed = await(m_store->validAccessToken());
        QVERIFY(refreshed);
        QVERIFY(*refreshed != first->accessToken);
        const auto second = storedTokens();
        QVERIFY(second);
        QCOMPARE(second->accessToken, *refreshed);
        QVERIFY(second->refreshToken);
        QVERIFY(m_store->signedIn());
    }

    void rejectedRefresh()
    {
        makeStore();
        await(m_store->signIn(false));
        // A refresh token the provider will refuse, on an item that expired 10 s ago.
        auto tokens = *storedTokens();
        tokens.refreshToken = QStringLiteral("not-a-refresh-token");
        tokens.expiresAt = QDateTime::currentDateTimeUtc().addSecs(-10);
        await(m_store->keychain().saveData(tokens.encode()));
        // A failed refresh gives no token but keeps the store signed in without an error and
        // leaves the item untouched; an upload then fails as not signed in.
        QCOMPARE(await(m_store->validAccessToken()), std::nullopt);
        QVERIFY(m_store->signedIn());
        QVERIFY(!m_store->lastError());
        QCOMPARE(storedTokens(), AuthTokens::decode(tokens.encode())); // the old item stays
        const auto upload = await(m_store->sendUsage({}));
        QVERIFY(!upload);
        QCOMPARE(upload.error().description(), QStringLiteral("Not signed in"));
    }

    void signOut()
    {
        makeStore();
        await(m_store->signIn(false));
        AccountState state = m_store->state();
        // The notice is marked shown and saved first, so the state file after signOut shows that
        // sign-out also resets that flag.
        state.telemetryNoticeShown = true;
        m_store->setState(state);
        m_store->saveState();
        await(m_store->signOut());
        QVERIFY(!m_store->signedIn());
        QVERIFY(!m_store->userEmail());
        QVERIFY(!storedTokens());
        QCOMPARE(testsupport::readFile(m_store->stateFilePath()), QByteArray(R"({"telemetryNoticeShown":false})"));
        makeStore();
        QVERIFY(!m_store->signedIn());
    }

    void storedItemStates_data()
    {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<QByteArray>("stateFile");
        QTest::addColumn<bool>("signedIn");
        QTest::addRow("fresh install") << QByteArray() << QByteArray() << false;
        QTest::addRow("item of invalid JSON") << QByteArray("{oops") << QByteArray() << false;
        // An expired item that holds a refresh token still counts as signed in, and a state file
        // that is not JSON loads as the default state.
        QTest::addRow("expired item, corrupt state")
            << QByteArray(R"({"accessToken":"a","expiresAt":"2020-01-01T00:00:00Z","refreshToken":"r"})")
            << QByteArray("not json") << true;
    }

    void storedItemStates()
    {
        QFETCH(QByteArray, item);
        QFETCH(QByteArray, stateFile);
        QFETCH(bool, signedIn);
        if (!stateFile.isEmpty())
            QVERIFY(testsupport::writeFile(m_base->filePath(QStringLiteral("account.json")), stateFile));
        if (!item.isEmpty())
            await(KeychainTokenStore(keychainService(), QStringLiteral("default")).saveData(item));
        makeStore();
        QCOMPARE(m_store->signedIn(), signedIn);
        QCOMPARE(m_store->state(), AccountState {});
        QVERIFY(!m_store->lastError());
        // Saving after load writes the default state, whatever the file held before.
        m_store->saveState();
        QCOMPARE(testsupport::readFile(m_store->stateFilePath()), QByteArray(R"({"telemetryNoticeShown":false})"));
    }

    void debugAccessToken()
    {
        // With the debug token the store is signed in at once, with no provider and no keychain
        // item involved.
        makeStore({ QStringLiteral("CV_DEBUG_ACCESS_TOKEN=dev-token") });
        QVERIFY(m_store->signedIn());
        QCOMPARE(m_store->userEmail(), AccountStore::debugEmail());
        QCOMPARE(await(m_store->validAccessToken()), QStringLiteral("dev-token"));
    }

    void localMode()
    {
        // Without these four variables the store is unconfigured: signIn never opens a browser,
        // and uploads fail as not signed in.
        for (const char* variable :
            { "CV_BACKEND_URL", "CV_LOGTO_ENDPOINT", "CV_LOGTO_CLIENT_ID", "CV_LOGTO_API_RESOURCE" })
            m_environment.remove(QString::fromLatin1(variable));
        makeStore();
        QVERIFY(!m_store->isConfigured());
        await(m_store->signIn(false));
        QVERIFY(!m_store->signedIn());
        QVERIFY(m_authorizationUrl.isEmpty());
        QCOMPARE(await(m_store->sendUsage({})).error(), BackendError::notSignedIn());
    }
};

CORVANE_TEST(TestSignIn)
#include "TestSignIn.moc"
