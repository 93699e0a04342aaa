/*
 * Tests the desktop adapters that post notifications over D-Bus and play the attention sound,
 * against a private dbus-daemon started once for the whole class. A FakeNotificationServer is
 * registered as the notification service on its own named connection and records every Notify
 * call, with the capabilities it reports chosen per test. DBusNotifier talks over a separate named
 * client connection; named connections persist between tests, so each test that registers the
 * service unregisters it again through a scope guard, leaving later tests a bus without a server.
 * The checks cover markup escaping by capability, a server that appears late, no server or no bus,
 * and a missing sound server.
 */
#include "platform/CanberraSoundPlayer.h"
#include "platform/DBusNotifier.h"

#include "PrivateBus.h"
#include "TestRegistry.h"

#include <QDBusConnection>
#include <QScopeGuard>
#include <QTest>
#include <QVariantMap>

namespace {

const QString notificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");

// A notification server reduced to Notify(): it keeps what it was asked to show.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // One recorded Notify call, keeping only the fields the tests compare.
    struct Shown {
        QString appName;
        QString summary;
        QString body;
        int expireTimeout = 0;
    };
    QList<Shown> shown;
    // Returned by GetCapabilities; a server listing "body-markup" is expected to receive an
    // HTML-escaped body.
    QStringList capabilities;

public slots:
    QStringList GetCapabilities() { return capabilities; }

    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
        const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout)
    {
        Q_UNUSED(replacesId)
        Q_UNUSED(appIcon)
        Q_UNUSED(actions)
        Q_UNUSED(hints)
        shown.append({ appName, summary, body, expireTimeout });
        // Notification ids count up from 1 with each call.
        return uint(shown.size());
    }
};

} // namespace

// The desktop adapters of the attention signals against a private dbus-daemon: a fake
// notification server on its own connection, and the same bus without one.
class TestDBusNotifier : public QObject {
    Q_OBJECT

    testsupport::PrivateBus m_bus;
    QString m_address;

    QDBusConnection serverConnection() const { return QDBusConnection(QStringLiteral("notifications")); }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_bus.start(), "dbus-daemon could not start (scripts/install-deps installs it)");
        // Kept so every test can open named connections to the same private bus.
        m_address = m_bus.address();
    }

    void cleanupTestCase()
    {
        // Named connections outlive each test; they are dropped once at the end.
        QDBusConnection::disconnectFromBus(QStringLiteral("notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    }

    void postsToTheNotificationServer_data()
    {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("shownBody");
        const QString title = QStringLiteral("fix <a href=\"x\">it</a> & ship \u2014 Work");
        // Both rows post the same text, which holds markup characters, so only the capabilities
        // decide whether it is escaped.
        QTest::addRow("server renders markup")
            << QStringList { QStringLiteral("body"), QStringLiteral("body-markup") } << title.toHtmlEscaped();
        QTest::addRow("plain-text server") << QStringList { QStringLiteral("body") } << title;
    }

    void postsToTheNotificationServer()
    {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, shownBody);
        QDBusConnection server = QDBusConnection::connectToBus(m_address, QStringLiteral("notifications"));
        QVERIFY(server.isConnected());
        FakeNotificationServer fake;
        fake.capabilities = capabilities;
        QVERIFY(server.registerService(notificationsService));
        QVERIFY(server.registerObject(notificationsPath, &fake, QDBusConnection::ExportAllSlots));
        // Unregistering at scope exit keeps the service off the bus for the tests that expect
        // none.
        const auto unregister = qScopeGuard([&server] {
            server.unregisterObject(notificationsPath);
            server.unregisterService(notificationsService);
        });

        DBusNotifier notifier(QDBusConnection::connectToBus(m_address, QStringLiteral("client")));
        const QString body = QStringLiteral("fix <a href=\"x\">it</a> & ship \u2014 Work");
        // The second comes before the server has told what it renders, the third after.
        notifier.postNotification(QStringLiteral("Claude is waiting"), body);
        notifier.postNotification(QStringLiteral("Session ended"), body);
        // 10000 ms bounds the asynchronous round trips to the fake server.
        QTRY_COMPARE_WITH_TIMEOUT(fake.shown.size(), 2, 10000);
        notifier.postNotification(QStringLiteral("Claude is waiting"), body);
        QTRY_COMPARE_WITH_TIMEOUT(fake.shown.size(), 3, 10000);

        const QStringList titles { QStringLiteral("Claude is waiting"), QStringLiteral("Session ended"),
            QStringLiteral("Claude is waiting") };
        for (qsizetype i = 0; i < fake.shown.size(); ++i) {
            QCOMPARE(fake.shown.at(i).appName, QStringLiteral("Corvane"));
            QCOMPARE(fake.shown.at(i).summary, titles.at(i));
            QCOMPARE(fake.shown.at(i).body, shownBody);
            // An expire timeout of -1 leaves the display time to the server, as the notification
            // specification defines.
            QCOMPARE(fake.shown.at(i).expireTimeout, -1);
        }
    }

    // A server that appears after a failed attempt is used.
    void serverAppearingLaterIsUsed()
    {
        DBusNotifier notifier(QDBusConnection::connectToBus(m_address, QStringLiteral("client")));
        // Posted while no server is registered, so this one is lost.
        notifier.postNotification(QStringLiteral("Session ended"), QStringLiteral("lost"));

        QDBusConnection server = QDBusConnection::connectToBus(m_address, QStringLiteral("notifications"));
        FakeNotificationServer fake;
        fake.capabilities = QStringList { QStringLiteral("body") };
        QVERIFY(server.registerService(notificationsService));
        QVERIFY(server.registerObject(notificationsPath, &fake, QDBusConnection::ExportAllSlots));
        const auto unregister = qScopeGuard([&server] {
            server.unregisterObject(notificationsPath);
            server.unregisterService(notificationsService);
        });
        // The failed query may still be on its way; posting until the server shows one is fine.
        QTRY_VERIFY_WITH_TIMEOUT(
            (notifier.postNotification(QStringLiteral("Session ended"), QStringLiteral("kept")), !fake.shown.isEmpty()),
            10000);
        // Only the later posts can arrive, so the last one shown must be "kept".
        QCOMPARE(fake.shown.last().body, QStringLiteral("kept"));
    }

    // No notification server on the bus, or no bus at all: nothing is shown and nothing fails.
    void withoutServiceNothingFails()
    {
        // Relies on the earlier tests having unregistered the fake service, so this bus has no
        // notification server.
        DBusNotifier onEmptyBus(QDBusConnection::connectToBus(m_address, QStringLiteral("client")));
        onEmptyBus.postNotification(QStringLiteral("Session ended"), QStringLiteral("project"));

        DBusNotifier noBus(
            QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("absent")));
        noBus.postNotification(QStringLiteral("Session ended"), QStringLiteral("project"));
        // Dropped so this failed named connection does not linger.
        QDBusConnection::disconnectFromBus(QStringLiteral("absent"));
    }

    // This machine has no sound server: the sound is silently not played, again and again.
    void soundWithoutAudioNothingFails()
    {
        CanberraSoundPlayer player;
        player.playAttentionSound();
        // A second call after the first failed attempt must also return without failing.
        player.playAttentionSound();
    }
};

CORVANE_TEST(TestDBusNotifier)
#include "TestDBusNotifier.moc"
