/*
 * Reads the desktop's light or dark preference from the XDG desktop portal's Settings interface
 * and follows its changes. The first prefersDark call marks the answer as light, subscribes to
 * SettingChanged and asks with a short blocking call. If that call times out, a longer
 * asynchronous retry may later correct the answer and emit changed.
 */
#include "PortalColorSchemeSource.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

// Long enough for a running portal, short enough not to hold up the first window.
constexpr int firstReadTimeoutMs = 400;
// A portal that is being started by bus activation may need a few seconds.
constexpr int retryTimeoutMs = 5000;

// Read() answers a variant inside a variant; SettingChanged sends one level.
QVariant unwrapped(QVariant value)
{
    // Strips every QDBusVariant layer, so a Read reply holding a variant inside a variant yields
    // the plain number.
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

QDBusMessage readRequest()
{
    QDBusMessage message
        = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    message << appearanceGroup << colorSchemeKey;
    return message;
}

} // namespace

PortalColorSchemeSource::PortalColorSchemeSource(QDBusConnection bus, QObject* parent)
    : ColorSchemeSource(parent)
    , m_bus(std::move(bus))
{
}

bool PortalColorSchemeSource::prefersDark()
{
    // readPreference sets m_prefersDark at once, so the portal is asked at most once; later
    // updates come only from signals.
    if (!m_prefersDark)
        readPreference();
    return m_prefersDark.value_or(false);
}

void PortalColorSchemeSource::readPreference()
{
    // Set before any bus work, so a missing bus or a failed call still reads as light and is not
    // asked again.
    m_prefersDark = false;
    if (!m_bus.isConnected())
        return;

    m_bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
        SLOT(settingChanged(QString, QString, QDBusVariant)));

    const QDBusMessage reply = m_bus.call(readRequest(), QDBus::Block, firstReadTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        adopt(reply.arguments().constFirst());
        return;
    }
    // Only NoReply or Timeout leads to the slower retry; any other error keeps the answer light.
    if (reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.NoReply")
        && reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.Timeout"))
        return;

    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(readRequest(), retryTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        if (reply.isValid()) {
            const bool wasDark = m_prefersDark.value_or(false);
            adopt(QVariant::fromValue(reply.value()));
            if (*m_prefersDark != wasDark)
                emit changed();
        }
    });
}

void PortalColorSchemeSource::adopt(const QVariant& value)
{
    bool ok = false;
    const uint scheme = unwrapped(value).toUInt(&ok);
    // In the portal's setting, 1 means prefer dark; 0, 2 or a value that is not a number all read
    // as light.
    m_prefersDark = ok && scheme == 1;
}

void PortalColorSchemeSource::settingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    if (group != appearanceGroup || key != colorSchemeKey)
        return;
    const bool wasDark = m_prefersDark.value_or(false);
    adopt(value.variant());
    // changed is emitted only when the answer flips, e.g. from false to true when the value goes
    // from 0 to 1.
    if (*m_prefersDark != wasDark)
        emit changed();
}
