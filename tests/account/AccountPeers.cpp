/*
 * Starts the account tests' outside peers and talks to them: node fixture scripts run as child
 * processes, a private D-Bus serves as this process's session bus with gnome-keyring-daemon
 * providing the Secret Service on it, and plain HTTP requests drive the fixtures' control
 * endpoints. NodeFixture starts a long-running script and blocks until that script's first stdout
 * line, which it parses as a JSON description. runNodeScript instead runs a script to its end.
 * ensureSecretService starts the bus and the daemon once per process, and a startup hook calls it
 * before any test can open a D-Bus connection.
 */
#include "AccountPeers.h"

#include "PrivateBus.h"
#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTimer>

namespace accounttest {

namespace {

QString nodePath()
{
    // Empty when node is not on PATH; starting then fails and the fixture reports itself not
    // running.
    return QStandardPaths::findExecutable(QStringLiteral("node"));
}

QString fixturePath(const QString& script)
{
    return testsupport::sourcePath(QStringLiteral("tests/fixtures/") + script);
}

} // namespace

NodeFixture::NodeFixture(const QString& script, const QStringList& arguments)
{
    // Keeping stderr apart means the first line read is the script's JSON, while stderr stays
    // available for the warning.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setWorkingDirectory(testsupport::sourcePath(QStringLiteral("tests")));
    m_process.start(nodePath(), QStringList { fixturePath(script) } + arguments);
    if (!m_process.waitForStarted())
        return;
    const QDeadlineTimer deadline(30000);
    // Waits at most 30 s in total for a whole line, and stops early if the script exits.
    while (!m_process.canReadLine() && !deadline.hasExpired() && m_process.state() == QProcess::Running)
        m_process.waitForReadyRead(int(deadline.remainingTime()));
    // A missing or non-JSON line gives an empty object, which makes isRunning() false.
    const QJsonDocument document = QJsonDocument::fromJson(m_process.readLine());
    m_info = document.object();
    if (m_info.isEmpty())
        qWarning("%s did not start: %s", qPrintable(script), m_process.readAllStandardError().constData());
}

NodeFixture::~NodeFixture()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
}

QString runNodeScript(const QString& script, const QStringList& arguments, int* exitCode)
{
    QProcess process;
    process.setWorkingDirectory(testsupport::sourcePath(QStringLiteral("tests")));
    process.start(nodePath(), QStringList { fixturePath(script) } + arguments);
    process.waitForFinished(60000);
    if (exitCode)
        *exitCode = process.exitCode();
    if (process.exitCode() != 0)
        qWarning("%s failed: %s", qPrintable(script), process.readAllStandardError().constData());
    // Trimming drops the trailing newline, so callers can use the output directly as a URL.
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

bool ensureSecretService()
{
    // The static initializer runs only once, so its result, a failure included, is reused by every
    // later call without another attempt.
    static bool started = [] {
        // These are statics so that the bus, the temporary home and the daemon live until the
        // process exits.
        static testsupport::PrivateBus bus;
        static QTemporaryDir home;
        static QProcess keyring;
        if (!bus.start() || !home.isValid())
            return false;
        // Setting this process's own variable makes Qt's session bus connection use the private
        // bus; the daemon gets the same address through its environment.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        // Keeps the daemon's runtime files under the temporary home as well.
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        keyring.setProcessEnvironment(environment);
        keyring.start(QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")),
            { QStringLiteral("--unlock"), QStringLiteral("--foreground"), QStringLiteral("--components=secrets") });
        if (!keyring.waitForStarted())
            return false;
        // The password on stdin creates and unlocks the login keyring without a prompt.
        keyring.write("corvane-test");
        keyring.closeWriteChannel();
        // Ready once it owns the Secret Service's name on the bus.
        const QString name = QStringLiteral("org.freedesktop.secrets");
        const QDeadlineTimer deadline(20000);
        QDBusConnection connection = QDBusConnection::sessionBus();
        // Polls every 100 ms for up to 20 s, and stops early if the daemon exits.
        while (!connection.interface()->isServiceRegistered(name).value() && !deadline.hasExpired()
            && keyring.state() == QProcess::Running)
            keyring.waitForFinished(100); // polls: the daemon announces nothing on its own
        return bool(connection.interface()->isServiceRegistered(name).value());
    }();
    return started;
}

// Before any test runs: Qt connects to the session bus once per process and keeps that
// connection, so the private bus must be in place before anything touches D-Bus.
void startSecretServiceEarly()
{
    ensureSecretService();
}
// The hook runs right after the QCoreApplication is constructed.
Q_COREAPP_STARTUP_FUNCTION(startSecretServiceEarly)

QByteArray httpRequest(const QString& url, const QByteArray& method, const QByteArray& body)
{
    QNetworkAccessManager network;
    QNetworkRequest request { QUrl(url) };
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply* reply = network.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // After 10 s the loop also quits; the function then returns whatever has arrived, possibly
    // nothing.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray answer = reply->readAll();
    delete reply;
    return answer;
}

} // namespace accounttest
