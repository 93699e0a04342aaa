#pragma once

#include "platform/Notifier.h"

#include <QDBusConnection>

#include <memory>

// Desktop notifications through org.freedesktop.Notifications on the given bus (the session
// bus in the application). Every call is asynchronous and no reply is awaited, so a missing or
// slow notification service never blocks or fails the caller. The body is a session title,
// which is outside text: on servers that render markup it is escaped so that it shows as
// written and cannot add links or images.
class DBusNotifier : public Notifier {
public:
    explicit DBusNotifier(QDBusConnection connection);
    ~DBusNotifier() override;
    DBusNotifier(const DBusNotifier&) = delete;
    DBusNotifier& operator=(const DBusNotifier&) = delete;

    void postNotification(const QString& title, const QString& body) override;

private:
    struct State;
    std::shared_ptr<State> m_state;
};
