/*
 * Runs a session dbus-daemon as a child process and reads the bus address it prints. The --nofork
 * flag keeps the daemon itself as the QProcess child, so the destructor can stop it.
 */
#include "PrivateBus.h"

#include <QDeadlineTimer>
#include <QStandardPaths>

namespace testsupport {

PrivateBus::~PrivateBus()
{
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        m_daemon.waitForFinished();
    }
}

bool PrivateBus::start()
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        return false;
    m_daemon.start(
        daemon, { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address") });
    if (!m_daemon.waitForStarted())
        return false;
    const QDeadlineTimer deadline(10000);
    while (!m_daemon.canReadLine() && !deadline.hasExpired())
        m_daemon.waitForReadyRead(int(deadline.remainingTime()));
    // After ten seconds without a full line, this reads nothing, the address stays empty and start
    // fails.
    m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
    return !m_address.isEmpty();
}

} // namespace testsupport
