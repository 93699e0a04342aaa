#pragma once

#include <QProcess>
#include <QString>

namespace testsupport {

// A dbus-daemon of the test's own, so D-Bus code meets a real bus and never the user's session.
class PrivateBus {
public:
    ~PrivateBus();

    // Starts the daemon and reads its address; false when it could not start.
    bool start();
    const QString& address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};

} // namespace testsupport
