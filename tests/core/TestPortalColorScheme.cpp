/*
 * Runs PortalColorSchemeSource against a private dbus-daemon. A portal object, served on its own
 * named connection and thread, answers Read with the color-scheme value wrapped in two variants.
 * initTestCase must run first: it starts the bus, claims the portal service name and exports the
 * object. cleanupTestCase unexports it, stops the thread and drops the named connections. Tests
 * set colorScheme before building a source, since its first read happens when it is built. They
 * then check prefersDark, follow SettingChanged signals, and expect light when the service name is
 * released or the connection was never opened.
 */
#include "platform/PortalColorSchemeSource.h"

#include "PrivateBus.h"
#include "TestRegistry.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// Answers Read() the way xdg-desktop-portal does: the value wrapped in two variants.
class FakePortalSettings : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // Atomic because the test thread writes it while Read runs on the portal thread.
    std::atomic<uint> colorScheme { 0 };

public slots:
    QDBusVariant Read(const QString& group, const QString& key)
    {
        // Any other group or key gets an empty string in the same double wrapping, not an error
        // reply.
        if (group != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme"))
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QString())));
        return QDBusVariant(QVariant::fromValue(QDBusVariant(colorScheme.load())));
    }
};

} // namespace

// Against a private dbus-daemon: the portal side is a small fake on its own connection and
// thread, so the source's blocking first read is answered as a real portal would answer it.
class TestPortalColorScheme : public QObject {
    Q_OBJECT

    testsupport::PrivateBus m_bus;
    QString m_address;
    QThread m_portalThread;
    FakePortalSettings* m_portal = nullptr;

    // Looks up the connection that initTestCase opened under the name "portal", so it is only
    // usable after that.
    QDBusConnection portalConnection() const { return QDBusConnection(QStringLiteral("portal")); }

    void sendSettingChanged(const QString& group, const QString& key, uint value)
    {
        QDBusMessage signal = QDBusMessage::createSignal(
            portalPath, QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
        // SettingChanged carries the value in a single variant, unlike Read's double wrapping.
        signal << group << key << QVariant::fromValue(QDBusVariant(value));
        // QVERIFY here returns only from this helper; the calling test then fails on its wait.
        QVERIFY(portalConnection().send(signal));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_bus.start(), "dbus-daemon could not start (scripts/install-deps installs it)");
        m_address = m_bus.address();

        // A separate named connection, so the service name and exported object belong to the
        // portal side rather than to the connections the tests hand to the source.
        QDBusConnection portal = QDBusConnection::connectToBus(m_address, QStringLiteral("portal"));
        QVERIFY(portal.isConnected());
        QVERIFY(portal.registerService(portalService));
        m_portal = new FakePortalSettings;
        // On its own thread so Read can be answered while the test thread is blocked in the
        // source's first read.
        m_portal->moveToThread(&m_portalThread);
        m_portalThread.start();
        // ExportAllSlots exposes Read as a method of the interface named by the class info.
        QVERIFY(portal.registerObject(portalPath, m_portal, QDBusConnection::ExportAllSlots));
    }

    void cleanupTestCase()
    {
        // Skipped if initTestCase failed before the object was created.
        if (m_portal) {
            portalConnection().unregisterObject(portalPath);
            m_portalThread.quit();
            // The thread is stopped and joined before the object is deleted, so no call is still
            // being handled on it.
            m_portalThread.wait();
            delete m_portal;
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("empty"));
    }

    void readsThePreference_data()
    {
        QTest::addColumn<uint>("scheme");
        QTest::addColumn<bool>("dark");
        QTest::addRow("prefers dark") << 1u << true;
        QTest::addRow("prefers light") << 2u << false;
        // Only 1 reads as dark; 0, 2 and any other value such as 7 read as light.
        QTest::addRow("no preference") << 0u << false;
        QTest::addRow("unknown value") << 7u << false;
    }

    void readsThePreference()
    {
        QFETCH(uint, scheme);
        QFETCH(bool, dark);
        m_portal->colorScheme = scheme;
        PortalColorSchemeSource source(QDBusConnection::connectToBus(m_address, QStringLiteral("client")));
        QCOMPARE(source.prefersDark(), dark);
    }

    void followsSettingChanged()
    {
        m_portal->colorScheme = 2;
        PortalColorSchemeSource source(QDBusConnection::connectToBus(m_address, QStringLiteral("client")));
        QCOMPARE(source.prefersDark(), false);
        // The spy is attached after the first read, so it counts only later changes.
        QSignalSpy changed(&source, &ColorSchemeSource::changed);

        // A different key in the same group must not switch the source; only the color-scheme
        // change that follows may emit.
        sendSettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"), 1);
        sendSettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 1);
        QVERIFY(changed.wait(5000));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(source.prefersDark(), true);

        // 0, no preference, turns the source back to light.
        sendSettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 0);
        QVERIFY(changed.wait(5000));
        QCOMPARE(source.prefersDark(), false);
    }

    void withoutPortalItIsLight()
    {
        QDBusConnection empty = QDBusConnection::connectToBus(m_address, QStringLiteral("empty"));
        QVERIFY(empty.isConnected());
        // Releasing the name leaves the source with no portal to reach, although the object is
        // still exported; the scope guard claims the name again for later tests even if a check
        // fails.
        QVERIFY(portalConnection().unregisterService(portalService));
        const auto restore = qScopeGuard([this] { portalConnection().registerService(portalService); });
        // Set to dark so that a light result can only come from the missing portal.
        m_portal->colorScheme = 1;
        PortalColorSchemeSource source(empty);
        QCOMPARE(source.prefersDark(), false);
    }

    void withoutBusItIsLight()
    {
        // A connection that was never opened: the source must answer light rather than fail.
        PortalColorSchemeSource source(QDBusConnection(QStringLiteral("never-connected")));
        QCOMPARE(source.prefersDark(), false);
    }
};

CORVANE_TEST(TestPortalColorScheme)
#include "TestPortalColorScheme.moc"
