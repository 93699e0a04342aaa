/*
 * Tests LiveBackendClient over real HTTP against the account-service fixture on loopback. Each
 * test function gets a fresh fixture started with the token "tok-1", and a client is pointed at
 * the fixture's endpoint. The test then reads back what the fixture recorded through
 * control/requests, or sets the fixture's next status and body through control/answer before the
 * client sends. The functions cover the shape of the usage and telemetry requests, how status
 * codes and bodies map to results, a wrong token, refused base URLs and a transport failure.
 */
#include "AccountPeers.h"
#include "TestRegistry.h"

#include "account/LiveBackendClient.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QTest>

using namespace accounttest;

// The account service's API over real HTTP on loopback.
class TestBackendClient : public QObject {
    Q_OBJECT

    std::unique_ptr<NodeFixture> m_service;
    // One manager serves every client in this class and outlives each of them.
    QNetworkAccessManager m_network;

    // Only conversationId depends on the index; the times are 5 min 9.7 s apart, while
    // durationSeconds is set to 309 on its own, and fields left unset keep their defaults.
    static UsageSessionPayload payload(int index)
    {
        UsageSessionPayload payload;
        payload.conversationId = QStringLiteral("conv-%1").arg(index);
        payload.startedAt = QDateTime(QDate(2026, 2, 3), QTime(14, 0, 0), Qt::UTC);
        payload.endedAt = QDateTime(QDate(2026, 2, 3), QTime(14, 5, 9, 700), Qt::UTC);
        payload.durationSeconds = 309;
        payload.tokensIn = 1200;
        payload.envCount = 2;
        return payload;
    }

    void answer(int status, const QByteArray& body)
    {
        // The JSON is built by hand, so the body is inserted as it stands and must be valid JSON
        // itself. Example: 204 with a null array gives {"status":204}, and 201 with {"accepted":3}
        // gives {"status":201,"body":{"accepted":3}}.
        httpRequest(m_service->endpoint() + QStringLiteral("control/answer"), "POST",
            QByteArray("{\"status\":") + QByteArray::number(status)
                + (body.isNull() ? QByteArray("}") : QByteArray(",\"body\":") + body + '}'));
    }

    QJsonArray requests() const
    {
        // The fixture lists requests in the order they arrived, so at(0) is the request the test
        // under way made first.
        return QJsonDocument::fromJson(httpRequest(m_service->endpoint() + QStringLiteral("control/requests"), "GET"))
            .array();
    }

private slots:
    void init()
    {
        // A fresh fixture for each function keeps the recorded requests and scripted answers of
        // one test out of the next.
        m_service = std::make_unique<NodeFixture>(
            QStringLiteral("account-service.mjs"), QStringList { QStringLiteral("--token"), QStringLiteral("tok-1") });
        QVERIFY(m_service->isRunning());
    }

    void cleanup() { m_service.reset(); }

    void upload()
    {
        // The base ends in "prefix/", so the client's relative API path keeps the prefix, as the
        // expected path "/prefix/api/usage" shows.
        LiveBackendClient client(QUrl(m_service->endpoint() + QStringLiteral("prefix/")), &m_network);
        const auto accepted = await(client.postUsage({ payload(1), payload(2) }, QStringLiteral("tok-1")));
        QVERIFY(accepted);
        // With no scripted answer the fixture's default reply leads to both sessions being
        // counted.
        QCOMPARE(*accepted, 2);
        const QJsonObject request = requests().at(0).toObject();
        QCOMPARE(request.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
        QCOMPARE(request.value(QStringLiteral("path")).toString(), QStringLiteral("/prefix/api/usage"));
        QCOMPARE(request.value(QStringLiteral("authorization")).toString(), QStringLiteral("Bearer tok-1"));
        QCOMPARE(request.value(QStringLiteral("contentType")).toString(), QStringLiteral("application/json"));
        const QByteArray body = request.value(QStringLiteral("body")).toString().toUtf8();
        // Only the start of the body is checked: keys appear in sorted order, unset counters are
        // sent as 0, and the 700 ms of endedAt are dropped, giving "14:05:09Z".
        QVERIFY2(body.startsWith(R"({"sessions":[{"cacheRead":0,"cacheWrite":0,"contextHighWater":0,)"
                                 R"("conversationId":"conv-1","durationSeconds":309,"endedAt":"2026-02-03T14:05:09Z",)"
                                 R"("envCount":2,"failedToolCalls":0,"startedAt":"2026-02-03T14:00:00Z",)"),
            body.constData());
    }

    void telemetry()
    {
        LiveBackendClient client(QUrl(m_service->endpoint()), &m_network);
        QVERIFY(await(client.setTelemetryOptIn(true, QStringLiteral("tok-1"))));
        const QJsonObject request = requests().at(0).toObject();
        QCOMPARE(request.value(QStringLiteral("method")).toString(), QStringLiteral("PUT"));
        QCOMPARE(request.value(QStringLiteral("path")).toString(), QStringLiteral("/api/telemetry"));
        QCOMPARE(request.value(QStringLiteral("body")).toString(), QStringLiteral(R"({"optIn":true})"));
    }

    void answers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // A count and an error text share one column, so the test compares both kinds of outcome
        // as strings.
        QTest::addColumn<QString>("outcome"); // accepted count, or the error text
        QTest::addRow("201 accepted 3 of 5") << 201 << QByteArray(R"({"accepted":3})") << QStringLiteral("3");
        // Five sessions are sent, so a 2xx answer without an "accepted" count yields 5 and only an
        // explicit count, such as 3, yields less.
        QTest::addRow("204 empty") << 204 << QByteArray() << QStringLiteral("5");
        QTest::addRow("200 other body") << 200 << QByteArray(R"({"ok":true})") << QStringLiteral("5");
        QTest::addRow("401") << 401 << QByteArray() << QStringLiteral("Backend returned HTTP 401");
        QTest::addRow("403") << 403 << QByteArray() << QStringLiteral("Usage sharing is disabled for this account");
        // The body here is a JSON string, which answer() inserts as it stands.
        QTest::addRow("500") << 500 << QByteArray(R"("boom")") << QStringLiteral("Backend returned HTTP 500");
    }

    void answers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, outcome);
        // The answer is scripted before the client is created so that it applies to the upload
        // below.
        answer(status, body);
        LiveBackendClient client(QUrl(m_service->endpoint()), &m_network);
        std::vector<UsageSessionPayload> five;
        for (int i = 0; i < 5; ++i)
            five.push_back(payload(i));
        const auto accepted = await(client.postUsage(five, QStringLiteral("tok-1")));
        QCOMPARE(accepted ? QString::number(*accepted) : accepted.error().description(), outcome);
        // After a scripted 403 the opt-in call is expected to fail as telemetryDisabled, not as a
        // plain HTTP error.
        if (status == 403) {
            const auto optIn = await(client.setTelemetryOptIn(false, QStringLiteral("tok-1")));
            QVERIFY(!optIn);
            QCOMPARE(optIn.error().kind(), BackendError::Kind::telemetryDisabled);
        }
    }

    void wrongTokenIsRejected()
    {
        LiveBackendClient client(QUrl(m_service->endpoint()), &m_network);
        // The fixture was started with tok-1, so tok-2 must come back as HTTP 401.
        const auto accepted = await(client.postUsage({ payload(1) }, QStringLiteral("tok-2")));
        QVERIFY(!accepted);
        QCOMPARE(accepted.error(), BackendError::http(401));
    }

    void unusableBases_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("error");
        // A file URL fails as an unexpected response, while plain http to a host that is not
        // loopback is refused before the token is sent.
        QTest::addRow("file url") << QStringLiteral("file:///tmp/") << QStringLiteral("Unexpected backend response");
        QTest::addRow("plain http elsewhere")
            << QStringLiteral("http://192.0.2.1/")
            << QStringLiteral("The account service must be reached over https; the token was not sent");
    }

    void unusableBases()
    {
        QFETCH(QString, base);
        QFETCH(QString, error);
        LiveBackendClient client { QUrl(base), &m_network };
        const auto accepted = await(client.postUsage({ payload(1) }, QStringLiteral("tok-1")));
        QVERIFY(!accepted);
        QCOMPARE(accepted.error().description(), error);
    }

    void transportFailure()
    {
        // The test expects connecting to this address to fail below HTTP, which gives the
        // transport kind.
        LiveBackendClient client(QUrl(QStringLiteral("http://127.0.0.1:9/")), &m_network);
        const auto accepted = await(client.postUsage({ payload(1) }, QStringLiteral("tok-1")));
        QVERIFY(!accepted);
        QCOMPARE(accepted.error().kind(), BackendError::Kind::transport);
    }
};

CORVANE_TEST(TestBackendClient)
#include "TestBackendClient.moc"
