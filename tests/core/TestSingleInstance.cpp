/*
 * Tests the one-running-copy guard built on a local socket. A first claim() listens, and a later
 * claim() on the same path sends its arguments and returns handedOff once the running copy
 * acknowledges. The later claim blocks, so launchElsewhere runs it on a worker thread while this
 * thread's event loop lets the listener accept the connection and emit argumentsReceived. Other
 * cases cover a leftover socket file, owner-only permissions, malformed messages, a listener that
 * never replies, and how the socket path is derived.
 */
#include "platform/SingleInstance.h"

#include "TestRegistry.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <future>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A later launch blocks while it waits for the acknowledgement, so in one process it has to
// run on a thread of its own while this thread's event loop serves the running instance.
std::future<SingleInstance::Claim> launchElsewhere(const QString& socketPath, const QStringList& arguments)
{
    // The lambda copies both values because the worker thread can outlive the caller's references.
    // The SingleInstance is built and used entirely on that thread.
    return std::async(
        std::launch::async, [socketPath, arguments] { return SingleInstance(socketPath).claim(arguments); });
}

// Polls with a zero timeout, so it never blocks. QTRY_VERIFY can then keep spinning the event loop
// the running instance needs until the worker's claim returns.
bool isReady(const std::future<SingleInstance::Claim>& future)
{
    return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    QString socketPath() const { return m_dir->filePath(QStringLiteral("instance")); }

private slots:
    // Every test gets a fresh directory, so no socket file carries over from a previous test.
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }

    void handsOverArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addRow("callback URL") << QStringList { QStringLiteral("corvane://callback?code=a1&state=b2") };
        QTest::addRow("no arguments") << QStringList {};
        // A null QString, a path with spaces and non-Latin text must each arrive unchanged,
        // element for element.
        QTest::addRow("empty, spaces and non-ASCII")
            << QStringList { QString(), QStringLiteral("/home/ü ser/dir with space"), QStringLiteral("日本") };
    }

    void handsOverArguments()
    {
        QFETCH(QStringList, arguments);

        SingleInstance running(socketPath());
        QCOMPARE(running.claim({ QStringLiteral("first") }), SingleInstance::Claim::listening);
        QSignalSpy received(&running, &SingleInstance::argumentsReceived);

        auto later = launchElsewhere(socketPath(), arguments);
        // QTRY_COMPARE processes events while it waits, and that is what lets the running instance
        // accept the connection and read the message.
        QTRY_COMPARE(received.count(), 1);
        QCOMPARE(received.first().first().toStringList(), arguments);
        QTRY_VERIFY(isReady(later));
        QCOMPARE(later.get(), SingleInstance::Claim::handedOff);
    }

    // A crashed instance leaves its socket file behind; nobody answers on it.
    void staleSocketIsReplaced()
    {
        const QByteArray path = QFile::encodeName(socketPath());
        // Binding creates the socket file, and closing without ever listening leaves that file
        // with nobody behind it.
        const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        QCOMPARE(::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(descriptor);
        QVERIFY(QFileInfo::exists(socketPath()));

        SingleInstance running(socketPath());
        // The claim must take over the leftover path instead of treating the file as a live
        // instance. The later launch then shows the new listener answers.
        QCOMPARE(running.claim({}), SingleInstance::Claim::listening);
        QSignalSpy received(&running, &SingleInstance::argumentsReceived);
        auto later = launchElsewhere(socketPath(), { QStringLiteral("again") });
        QTRY_COMPARE(received.count(), 1);
        QTRY_VERIFY(isReady(later));
        QCOMPARE(later.get(), SingleInstance::Claim::handedOff);
    }

    void socketIsOwnerOnly()
    {
        SingleInstance running(socketPath());
        QCOMPARE(running.claim({}), SingleInstance::Claim::listening);
        const QFileInfo socket(socketPath());
        // Owner write must be set and every group or other read/write bit clear.
        QVERIFY(socket.permissions() & QFile::WriteOwner);
        QVERIFY(
            !(socket.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther)));
    }

    void malformedMessagesAreDropped_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addRow("oversized length") << QByteArray("\xff\xff\xff\xff", 4);
        // Each row is a raw message the listener must reject, by closing the connection without
        // emitting anything.
        QTest::addRow("argument without its NUL") << QByteArray("\0\0\0\3abc", 7);
    }

    void malformedMessagesAreDropped()
    {
        QFETCH(QByteArray, message);

        SingleInstance running(socketPath());
        QCOMPARE(running.claim({}), SingleInstance::Claim::listening);
        QSignalSpy received(&running, &SingleInstance::argumentsReceived);

        QLocalSocket client;
        client.connectToServer(socketPath());
        QVERIFY(client.waitForConnected(2000));
        client.write(message);
        QTRY_COMPARE(client.state(), QLocalSocket::UnconnectedState);
        QCOMPARE(received.count(), 0);

        // A well-formed launch afterwards shows the listener still serves after dropping the bad
        // message.
        auto later = launchElsewhere(socketPath(), { QStringLiteral("fine") });
        QTRY_COMPARE(received.count(), 1);
        QTRY_VERIFY(isReady(later));
        QCOMPARE(later.get(), SingleInstance::Claim::handedOff);
    }

    // Something listens but never acknowledges (a hung instance): the launch does not take
    // over the socket, it reports that nobody answered.
    void silentListenerIsReported()
    {
        QLocalServer hung;
        QVERIFY(hung.listen(socketPath()));
        // This claim runs on this thread. The plain QLocalServer never replies, so the claim gives
        // up with noAnswer.
        QCOMPARE(SingleInstance(socketPath()).claim({ QStringLiteral("x") }), SingleInstance::Claim::noAnswer);
        // The claim must leave the existing listener and its socket file in place.
        QVERIFY(hung.isListening());
    }

    void socketPathIsPerUserAndBaseDirectory()
    {
        const QString uid = QString::number(::getuid());
        QProcessEnvironment runtime;
        runtime.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir->path());
        const QString base = m_dir->filePath(QStringLiteral("base"));

        const QString path = SingleInstance::socketPathFor(base, runtime);
        // Expected shape: the runtime directory, then a fixed prefix, the numeric user id and a
        // dash, followed by a part that depends on the base directory.
        QVERIFY2(
            path.startsWith(m_dir->path() + QStringLiteral("/corvane-") + uid + QLatin1Char('-')), qPrintable(path));
        // A base spelled with ".." and a trailing slash names the same directory, so it gives the
        // same path. A different base gives a different one.
        QCOMPARE(SingleInstance::socketPathFor(base + QStringLiteral("/../base/"), runtime), path);
        QVERIFY(SingleInstance::socketPathFor(base + QStringLiteral("-2"), runtime) != path);

        QProcessEnvironment noRuntime;
        noRuntime.insert(QStringLiteral("TMPDIR"), QStringLiteral("/var/tmp"));
        // Without a runtime directory the path falls under TMPDIR. A relative XDG_RUNTIME_DIR is
        // ignored the same way.
        QVERIFY(SingleInstance::socketPathFor(base, noRuntime).startsWith(QStringLiteral("/var/tmp/corvane-") + uid));
        noRuntime.insert(QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("relative/run"));
        QVERIFY(SingleInstance::socketPathFor(base, noRuntime).startsWith(QStringLiteral("/var/tmp/corvane-") + uid));
    }
};

CORVANE_TEST(TestSingleInstance)
#include "TestSingleInstance.moc"
