#pragma once

#include "platform/Notifier.h"

#include <QDBusConnection>

// Desktop notifications through org.freedesktop.Notifications on the given bus (the session
// bus in the application). The call is asynchronous and its reply ignored, so a missing or
// slow notification service never blocks or fails the caller.
class DBusNotifier : public Notifier {
public:
    explicit DBusNotifier(QDBusConnection connection);

    void postNotification(const QString& title, const QString& body) override;

private:
    QDBusConnection m_connection;
};
