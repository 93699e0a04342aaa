#include "DBusNotifier.h"

#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

DBusNotifier::DBusNotifier(QDBusConnection connection)
    : m_connection(std::move(connection))
{
}

void DBusNotifier::postNotification(const QString& title, const QString& body)
{
    if (!m_connection.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"), QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("Notify"));
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (server's default).
    call << QStringLiteral("Corvane") << uint(0) << QStringLiteral("corvane") << title << body << QStringList()
         << QVariantMap { { QStringLiteral("desktop-entry"), QStringLiteral("corvane") } } << int(-1);
    // The notification id in the reply is of no use, and a missing service must cause no error
    // anywhere: the reply is dropped unread.
    m_connection.send(call);
}
