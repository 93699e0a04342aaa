/*
 * Tests of UsageReporter's upload queue. init() and cleanup() give every test a fresh service,
 * temporary directory and backend client. makeReporter() connects a reporter to a queue file in
 * the temporary directory, to m_enabled as its sharing switch, to a sender that counts calls and
 * posts with token tok-1, and to the fixed clock m_now, then loads the file. Tests seed the queue
 * with writeQueue(), steer the service with control(), and read back what it received with
 * requests().
 */
#include "AccountPeers.h"
#include "TestRegistry.h"
#include "TestSupport.h"

#include "account/LiveBackendClient.h"
#include "account/UsageReporter.h"
#include "servers/HookEvent.h"
#include "sessions/SessionViewModel.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace accounttest;

// The usage queue against the account-service fixture over loopback.
class TestUsageReporter : public QObject {
    Q_OBJECT

    std::unique_ptr<NodeFixture> m_service;
    std::unique_ptr<QTemporaryDir> m_base;
    QNetworkAccessManager m_network;
    std::unique_ptr<LiveBackendClient> m_client;
    // The lambda reads this field at call time, so a test can change it after the reporter is
    // built.
    bool m_enabled = true;
    // Counts real upload attempts; init() resets it to zero.
    int m_senderCalls = 0;
    // The reporter's fixed clock; writeQueue() measures entry ages back from it.
    QDateTime m_now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

    std::unique_ptr<UsageReporter> makeReporter()
    {
        auto reporter = std::make_unique<UsageReporter>(
            queuePath(), [this] { return m_enabled; },
            [this](std::vector<UsageSessionPayload> payloads) {
                ++m_senderCalls;
                return m_client->postUsage(std::move(payloads), QStringLiteral("tok-1"));
            },
            [this] { return m_now; });
        // The queue is loaded before the reporter is returned, so queuedCount() matches the file
        // that writeQueue() wrote.
        reporter->load();
        return reporter;
    }

    QString queuePath() const { return m_base->filePath(QStringLiteral("usage-queue.json")); }

    // Entries differ only in conv-<index>, which tests look for in request bodies.
    static UsageSessionPayload payload(int index)
    {
        UsageSessionPayload payload;
        payload.conversationId = QStringLiteral("conv-%1").arg(index);
        payload.startedAt = QDateTime(QDate(2026, 2, 1), QTime(10, 0), Qt::UTC);
        payload.endedAt = payload.startedAt.addSecs(60);
        payload.durationSeconds = 60;
        return payload;
    }

    // A queue file of `count` entries queued `ageDays` ago.
    void writeQueue(int count, int ageDays, int firstIndex = 0)
    {
        std::vector<QueuedUsage> queue;
        // Existing entries are read back and new ones appended, so successive calls stack into one
        // file in call order.
        if (QFile::exists(queuePath()))
            queue = UsageReporter::decodeQueue(testsupport::readFile(queuePath()));
        for (int i = 0; i < count; ++i)
            queue.push_back({ payload(firstIndex + i), m_now.addDays(-ageDays) });
        QVERIFY(testsupport::writeFile(queuePath(), UsageReporter::encodeQueue(queue)));
    }

    QJsonArray requests() const
    {
        // Each recorded request is expected to hold its raw body as a string under "body".
        return QJsonDocument::fromJson(httpRequest(m_service->endpoint() + QStringLiteral("control/requests"), "GET"))
            .array();
    }

    void control(const char* path, const QByteArray& body)
    {
        httpRequest(m_service->endpoint() + QString::fromLatin1(path), "POST", body);
    }

    // Counts the sessions array in a recorded upload body; a body that does not parse counts as
    // zero.
    static int sentIn(const QJsonObject& request)
    {
        return QJsonDocument::fromJson(request.value(QStringLiteral("body")).toString().toUtf8())
            .object()
            .value(QStringLiteral("sessions"))
            .toArray()
            .size();
    }

private slots:
    void init()
    {
        // The service is started with tok-1, the same token the sender posts, so uploads succeed
        // unless a test changes the answer.
        m_service = std::make_unique<NodeFixture>(
            QStringLiteral("account-service.mjs"), QStringList { QStringLiteral("--token"), QStringLiteral("tok-1") });
        QVERIFY(m_service->isRunning());
        m_base = std::make_unique<QTemporaryDir>();
        m_client = std::make_unique<LiveBackendClient>(QUrl(m_service->endpoint()), &m_network);
        m_enabled = true;
        m_senderCalls = 0;
    }

    void cleanup()
    {
        m_client.reset();
        m_service.reset();
        m_base.reset();
    }

    // Each flush() is expected to send one batch of at most 100 entries, oldest first: 250 goes to
    // 150, then 50, then 0. The file is rewritten after each batch to match the count in memory.
    void batchesOfAHundred()
    {
        writeQueue(250, 1);
        auto reporter = makeReporter();
        QCOMPARE(reporter->queuedCount(), 250);
        for (const int left : { 150, 50, 0 }) {
            await(reporter->flush());
            QCOMPARE(reporter->queuedCount(), left);
            QCOMPARE(int(UsageReporter::decodeQueue(testsupport::readFile(queuePath())).size()), left);
        }
        const QJsonArray sent = requests();
        QCOMPARE(sent.size(), 3);
        QCOMPARE(sentIn(sent[0].toObject()), 100);
        QCOMPARE(sentIn(sent[2].toObject()), 50);
        // Oldest first: the first batch starts with the first entry.
        QVERIFY(sent[0].toObject().value(QStringLiteral("body")).toString().contains(QStringLiteral("\"conv-0\"")));
    }

    void pruning()
    {
        writeQueue(1, 31, 0);
        writeQueue(1, 29, 1);
        auto reporter = makeReporter();
        // The 31-day entry survives load() and is only dropped at flush, so the one upload carries
        // conv-1 alone.
        QCOMPARE(reporter->queuedCount(), 2); // nothing is dropped when reading
        await(reporter->flush());
        QCOMPARE(reporter->queuedCount(), 0);
        const QString body = requests().at(0).toObject().value(QStringLiteral("body")).toString();
        QVERIFY(body.contains(QStringLiteral("conv-1")));
        QVERIFY(!body.contains(QStringLiteral("conv-0")));
    }

    void failuresKeepTheBatch_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("left");
        // A 201 that accepts fewer entries than were sent still clears the whole batch, while 403
        // and 500 keep all five fresh entries.
        QTest::addRow("3 of 5 accepted") << QByteArray(R"({"status":201,"body":{"accepted":3}})") << 0;
        QTest::addRow("403") << QByteArray(R"({"status":403})") << 5;
        QTest::addRow("500") << QByteArray(R"({"status":500})") << 5;
    }

    void failuresKeepTheBatch()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, left);
        writeQueue(5, 1);
        writeQueue(1, 40, 9); // aged out whatever the answer
        // The answer is set before the reporter exists, so it applies to the first upload.
        control("control/answer", answer);
        auto reporter = makeReporter();
        await(reporter->flush());
        QCOMPARE(reporter->queuedCount(), left);
        QCOMPARE(int(UsageReporter::decodeQueue(testsupport::readFile(queuePath())).size()), left);
    }

    void sharingOffTouchesNothing()
    {
        // With sharing off, enqueue() must not create the file, and flush() must neither call the
        // sender nor rewrite an unreadable file.
        m_enabled = false;
        auto reporter = makeReporter();
        reporter->enqueue(payload(1));
        QVERIFY(!QFile::exists(queuePath()));
        QVERIFY(testsupport::writeFile(queuePath(), "not json"));
        await(reporter->flush());
        QCOMPARE(testsupport::readFile(queuePath()), QByteArray("not json"));
        QCOMPARE(m_senderCalls, 0);
    }

    void enqueueDuringUploadIsKept()
    {
        writeQueue(2, 1);
        // The hold keeps the first upload pending, so later calls overlap it.
        control("control/hold", R"({"hold":true})");
        auto reporter = makeReporter();
        QSignalSpy finished(reporter.get(), &UsageReporter::flushFinished);
        QVERIFY(reporter->startFlush());
        QTRY_COMPARE(requests().size(), 1);
        // A second trigger while the first waits returns at once without sending.
        QVERIFY(!reporter->startFlush());
        // A flush() during the pending upload must not call the sender again, which is why the
        // count stays at one.
        await(reporter->flush());
        QCOMPARE(m_senderCalls, 1);

        // An entry added mid-upload must survive when the reply clears the two sent entries,
        // leaving conv-7 alone in both memory and file.
        reporter->enqueue(payload(7));
        QCOMPARE(reporter->queuedCount(), 3);
        control("control/hold", R"({"hold":false})");
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        const auto queue = UsageReporter::decodeQueue(testsupport::readFile(queuePath()));
        QCOMPARE(queue.size(), std::size_t(1));
        QCOMPARE(queue[0].payload.conversationId, QStringLiteral("conv-7"));
        QCOMPARE(reporter->queuedCount(), 1);
    }

    void brokenQueueFileReadsEmpty()
    {
        // A single entry with an unreadable queuedAt makes the whole file read as empty; the next
        // enqueue() rewrites it with only the new entry.
        QVERIFY(testsupport::writeFile(queuePath(), R"([{"payload":{"conversationId":"x"},"queuedAt":"nope"}])"));
        auto reporter = makeReporter();
        QCOMPARE(reporter->queuedCount(), 0);
        reporter->enqueue(payload(3));
        QCOMPARE(UsageReporter::decodeQueue(testsupport::readFile(queuePath())).size(), std::size_t(1));
    }

    void payloadOfASession_data()
    {
        QTest::addColumn<int>("lastedMs");
        QTest::addColumn<bool>("hasSessionId");
        QTest::addColumn<int>("duration"); // -1: no record
        // Durations are expected to round down to whole seconds, with a negative span clamped to
        // 0.
        QTest::addRow("0.8 seconds") << 800 << true << 0;
        QTest::addRow("59.9 seconds") << 59900 << true << 59;
        QTest::addRow("clock went back") << -5000 << true << 0;
        // Without a session id, no record is produced.
        QTest::addRow("no session id") << 60000 << false << -1;
    }

    void payloadOfASession()
    {
        QFETCH(int, lastedMs);
        QFETCH(bool, hasSessionId);
        QFETCH(int, duration);
        const QDateTime created(QDate(2026, 2, 3), QTime(14, 0), Qt::UTC);
        // The clock lambda fixes the session's creation time, so the end time given to
        // usagePayload() sets the span exactly.
        SessionViewModel session(SessionViewModel::Setup {}, [created] { return created; });
        if (hasSessionId) {
            // The SessionStart event supplies c-1, which becomes the record's conversation id.
            const auto event = parseHookBody(
                R"({"hook_event_name":"SessionStart","session_id":"c-1","model":"claude-opus-4-5","source":"startup"})");
            QVERIFY(event);
            session.apply(*event);
        }
        const auto record = usagePayload(session, 3, created.addMSecs(lastedMs));
        QCOMPARE(record.has_value(), duration >= 0);
        if (!record)
            return;
        QCOMPARE(record->conversationId, QStringLiteral("c-1"));
        QCOMPARE(record->durationSeconds, duration);
        // The 3 passed to usagePayload() comes back as envCount.
        QCOMPARE(record->envCount, 3);
    }
};

CORVANE_TEST(TestUsageReporter)
#include "TestUsageReporter.moc"
