/*
 * Runs the built corvane executable as child processes in a throwaway sandbox and checks what they
 * do from outside: exit codes, files, sockets and HTTP traffic. Each test gets a fresh temporary
 * root from init(), with a home and a private runtime directory, and a per-test base directory
 * that sandboxFor() passes in CV_BASE_DIR. launch() parents and records every process so cleanup()
 * can kill and delete it before the root goes away. HookReceiver is a loopback HTTP server in the
 * test's own thread, so its replies and records only happen while the test spins the event loop.
 */
#include "platform/SingleInstance.h"
#include "servers/JSONValue.h"

#include "TestRegistry.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

// Lets QFETCH and addColumn carry an optional agent id, where an empty optional means the variable
// is left unset rather than set to an empty string.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// CORVANE_EXECUTABLE is a build-time macro holding the path of the executable under test.
const QString executable = QStringLiteral(CORVANE_EXECUTABLE);
// Start-up of the sanitizer build on two busy cores is slow; these are upper bounds only.
constexpr int upTimeoutMs = 60000;
constexpr int exitTimeoutMs = 30000;

// One HTTP/1.1 request as the forwarder sent it.
struct ReceivedRequest {
    // Kept as sent minus surrounding whitespace, e.g. "POST /hook HTTP/1.1".
    QByteArray requestLine;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

// Loopback receiver for the forwarder: records each complete request and answers 204, or
// stays silent to play a hung hook server.
class HookReceiver : public QObject {
    Q_OBJECT

public:
    // Listening on port 0 lets the system pick a free port, which port() then reports; with
    // answers false every request is still recorded but never replied to.
    explicit HookReceiver(bool answers)
        : m_answers(answers)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // Drains every connection queued since the signal, since one newConnection can stand
            // for several; the sockets stay children of the server and die with it.
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    quint16 port() const { return m_server.serverPort(); }
    QList<ReceivedRequest> requests;

private:
    void serve(QTcpSocket* socket)
    {
        // Shared by every readyRead of this one socket, so a request split over several reads is
        // accumulated until it is whole.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
            // Headers incomplete: wait for more bytes.
            if (headerEnd < 0)
                return;
            ReceivedRequest request;
            // Splitting on '\n' leaves a trailing '\r' on each line, which trimmed() removes.
            const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
            request.requestLine = lines.value(0).trimmed();
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                // Skips lines without a colon, or with one in first position, which would give an
                // empty name.
                if (colon > 0)
                    request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            // A missing Content-Length gives an empty value and so length 0, meaning an empty
            // body.
            const qsizetype length = request.headers.value("content-length").toLongLong();
            // Example: headers end at index 120, so the body starts at 124; with Content-Length 70
            // the buffer needs at least 194 bytes before the request counts.
            if (buffer->size() < headerEnd + 4 + length)
                return;
            request.body = buffer->mid(headerEnd + 4, length);
            requests << request;
            // Emptied so a later request on the same connection is parsed from its own start.
            buffer->clear();
            if (m_answers)
                socket->write("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n");
        });
    }

    QTcpServer m_server;
    bool m_answers;
};

} // namespace

// The built corvane executable, run as the user would run it, in a sandbox: its own home,
// runtime directory and base directory, offscreen.
class TestApplicationProcess : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_root;
    QProcessEnvironment m_environment;
    QList<QProcess*> m_processes;

    // Valid only between init() and cleanup(), while m_root exists.
    QString path(const QString& relative) const { return m_root->filePath(relative); }

    QProcess* launch(const QStringList& arguments, const QProcessEnvironment& environment)
    {
        // Parented to the test object and recorded so cleanup() can kill anything still running.
        auto* process = new QProcess(this);
        m_processes << process;
        process->setProcessEnvironment(environment);
        process->start(executable, arguments);
        return process;
    }

    QProcessEnvironment sandboxFor(const QString& base) const
    {
        // Each base directory gives a separate instance; sharing one base is what makes a second
        // launch hand over to the first.
        QProcessEnvironment environment = m_environment;
        environment.insert(QStringLiteral("CV_BASE_DIR"), base);
        return environment;
    }

    // Start-up has run once the environment's managed files are written.
    bool waitUntilUp(QProcess* process, const QString& base)
    {
        const QString settings = QDir(base).filePath(QStringLiteral("env_work/settings.json"));
        // The wait ends early if the process exits, and the final state check turns that exit into
        // failure; qWaitFor's false on timeout also fails.
        return QTest::qWaitFor(
                   [&] { return QFileInfo::exists(settings) || process->state() == QProcess::NotRunning; }, upTimeoutMs)
            && process->state() == QProcess::Running;
    }

    bool seedEnvironment(const QString& base)
    {
        // Seeds one environment under env_work, the directory waitUntilUp watches for
        // settings.json.
        return testsupport::writeFile(QDir(base).filePath(QStringLiteral("env_work/manager.json")),
            R"({"key": "work", "name": "Work", "createdAt": "2025-01-01T10:00:00Z"})");
    }

private slots:
    void init()
    {
        // A fresh root per test, so no files, sockets or logs carry over from an earlier test.
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkpath(path(QStringLiteral("home"))));
        QVERIFY(QDir().mkpath(path(QStringLiteral("run"))));
        // Owner-only access (0700), the mode the XDG base directory rules require of a runtime
        // directory.
        QVERIFY(
            QFile::setPermissions(path(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        m_environment = QProcessEnvironment::systemEnvironment();
        // Inherited CV_ and XDG_ settings and an agent id from the host would steer the child away
        // from the sandbox; forwardHook sets the agent id itself per row.
        for (const QString& name : m_environment.keys()) {
            if (name.startsWith(QLatin1String("CV_")) || name.startsWith(QLatin1String("XDG_"))
                || name == QLatin1String("CLAUDE_MGR_AGENT_ID"))
                m_environment.remove(name);
        }
        m_environment.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("run")));
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Leak reports from a sanitizer build would change the exit code; an ASAN_OPTIONS given by
        // the caller is kept.
        if (!m_environment.contains(QStringLiteral("ASAN_OPTIONS")))
            m_environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    }

    void cleanup()
    {
        // Killed and waited for before deletion so no child still uses the root directory that
        // m_root.reset() removes.
        for (QProcess* process : std::as_const(m_processes)) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished();
            }
        }
        qDeleteAll(m_processes);
        m_processes.clear();
        m_root.reset();
    }

    // SIGTERM takes the normal quit path: the event loop ends, shutdown runs, the single-
    // instance socket is closed and removed, and the exit is an ordinary exit with code 0.
    void sigtermQuitsNormally()
    {
        const QString base = path(QStringLiteral("base"));
        QVERIFY(seedEnvironment(base));
        QProcess* app = launch({}, sandboxFor(base));
        QVERIFY(waitUntilUp(app, base));
        // The single-instance socket path depends on the base and the environment, so it is
        // computed with the same environment the process got.
        const QString socket = SingleInstance::socketPathFor(base, sandboxFor(base));
        QVERIFY(QFileInfo::exists(socket));

        QCOMPARE(::kill(pid_t(app->processId()), SIGTERM), 0);
        QVERIFY(app->waitForFinished(exitTimeoutMs));
        QCOMPARE(app->exitStatus(), QProcess::NormalExit);
        QCOMPARE(app->exitCode(), 0);
        QVERIFY(!QFileInfo::exists(socket));
        // A normal quit writes nothing to standard output.
        QCOMPARE(app->readAllStandardOutput(), QByteArray());
    }

    void secondLaunchHandsOver()
    {
        const QString base = path(QStringLiteral("base"));
        QVERIFY(seedEnvironment(base));
        QProcessEnvironment environment = sandboxFor(base);
        // Makes the running instance log the arguments it receives to debug-arguments.jsonl in its
        // base directory.
        environment.insert(QStringLiteral("CV_DEBUG_ARGUMENTS_LOG"), QStringLiteral("1"));
        QProcess* first = launch({}, environment);
        QVERIFY(waitUntilUp(first, base));

        const QStringList arguments { QStringLiteral("corvane://callback?code=a1&state=b2"), QStringLiteral("--x") };
        // Same base and environment as the first, so this launch finds the running instance,
        // passes its arguments on and exits with 0.
        QProcess* second = launch(arguments, environment);
        QVERIFY(second->waitForFinished(exitTimeoutMs));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);

        const QString log = QDir(base).filePath(QStringLiteral("debug-arguments.jsonl"));
        // The file is written by the first instance after the second has gone, so it is polled
        // for.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(log), exitTimeoutMs);
        // Decoded as one JSON array, so the log must hold exactly one line, that of this hand-off.
        const auto logged = JSONValue::decode(testsupport::readFile(log).trimmed());
        QVERIFY(logged && logged->isArray());
        QStringList received;
        for (const JSONValue& value : *logged->asArray())
            received << (value.asString() ? *value.asString() : QString());
        QCOMPARE(received, arguments);
        // Handing over must not disturb the instance that received it.
        QCOMPARE(first->state(), QProcess::Running);

        // Another base directory is another instance: no hand-off to the first.
        const QString otherBase = path(QStringLiteral("other"));
        QVERIFY(seedEnvironment(otherBase));
        QProcess* other = launch({}, sandboxFor(otherBase));
        QVERIFY(waitUntilUp(other, otherBase));

        // Both instances are ended the same way, and each must quit with code 0.
        for (QProcess* app : { first, other }) {
            QCOMPARE(::kill(pid_t(app->processId()), SIGTERM), 0);
            QVERIFY(app->waitForFinished(exitTimeoutMs));
            QCOMPARE(app->exitCode(), 0);
        }
    }

    void forwardHook_data()
    {
        // "receiver" answers 204, "silent" records but never answers, "closed" is a port nobody
        // listens on; anything else, including empty, is passed as it stands.
        QTest::addColumn<QString>("target"); // "receiver", "silent", "closed", or a literal URL
        QTest::addColumn<std::optional<QString>>("agentId");
        QTest::addColumn<bool>("delivered");

        const std::optional<QString> agent(QStringLiteral("6F1C2B9A-0D4E-4C55-9B1A-7A2E3F4D5C6B"));
        QTest::addRow("posts with the agent id") << QStringLiteral("receiver") << agent << true;
        QTest::addRow("no agent id, no header") << QStringLiteral("receiver") << std::optional<QString>() << true;
        // The value carries a CR LF and a second header line; the request must still arrive, but
        // without the agent header and without the smuggled one.
        QTest::addRow("agent id that would break the header")
            << QStringLiteral("receiver") << std::optional<QString>(QStringLiteral("A\r\nX-Injected: 1")) << true;
        QTest::addRow("server never answers") << QStringLiteral("silent") << agent << true;
        QTest::addRow("nobody listens") << QStringLiteral("closed") << agent << false;
        QTest::addRow("no URL") << QString() << agent << false;
        QTest::addRow("not HTTP") << QStringLiteral("file:///dev/null") << agent << false;
    }

    // No GUI: with a platform that cannot start here, a QApplication would abort the process.
    void forwardHook()
    {
        QFETCH(QString, target);
        QFETCH(std::optional<QString>, agentId);
        QFETCH(bool, delivered);

        // Constructed in every row so that rows without a receiver can check that it got nothing.
        HookReceiver receiver(target != QLatin1String("silent"));
        QString url = target;
        if (target == QLatin1String("receiver") || target == QLatin1String("silent")) {
            url = QStringLiteral("http://127.0.0.1:%1/hook").arg(receiver.port());
        } else if (target == QLatin1String("closed")) {
            // The server goes out of scope at the closing brace, so the port was just in use and
            // now has no listener.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            url = QStringLiteral("http://127.0.0.1:%1/hook").arg(closed.serverPort());
        }

        // Starts from m_environment, not sandboxFor, so no base directory is given to the
        // forwarder.
        QProcessEnvironment environment = m_environment;
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        if (agentId)
            environment.insert(QStringLiteral("CLAUDE_MGR_AGENT_ID"), *agentId);

        const QByteArray payload = R"({"hook_event_name":"SessionStart","session_id":"s1","source":"startup"})";
        QStringList arguments { QStringLiteral("--forward-hook") };
        // An empty URL means no second argument at all, not an empty one.
        if (!url.isEmpty())
            arguments << url;
        QProcess* forwarder = launch(arguments, environment);
        QVERIFY(forwarder->waitForStarted());
        forwarder->write(payload);
        // Closing standard input gives the forwarder the end of the payload.
        forwarder->closeWriteChannel();
        // Polling with QTRY runs the event loop, which the in-process HookReceiver needs to accept
        // and answer; a blocking waitForFinished would stall it and the forwarder with it.
        QTRY_VERIFY_WITH_TIMEOUT(forwarder->state() == QProcess::NotRunning, exitTimeoutMs);

        QCOMPARE(forwarder->exitStatus(), QProcess::NormalExit);
        // Every row, delivery or not, must end quietly with code 0 and empty output.
        QCOMPARE(forwarder->exitCode(), 0);
        QCOMPARE(forwarder->readAllStandardOutput(), QByteArray());
        QCOMPARE(forwarder->readAllStandardError(), QByteArray());

        QCOMPARE(receiver.requests.size(), delivered ? 1 : 0);
        if (!delivered)
            return;
        const ReceivedRequest& request = receiver.requests.first();
        QCOMPARE(request.requestLine, QByteArray("POST /hook HTTP/1.1"));
        QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
        QCOMPARE(request.body, payload);
        // The header is expected only for an id that is set and has no newline; the CR LF row
        // therefore expects none.
        const bool headerExpected = agentId && !agentId->contains(QLatin1Char('\n'));
        QCOMPARE(request.headers.contains("x-agent-id"), headerExpected);
        if (headerExpected)
            QCOMPARE(request.headers.value("x-agent-id"), agentId->toLatin1());
        QVERIFY(!request.headers.contains("x-injected"));
    }
};

CORVANE_TEST(TestApplicationProcess)
#include "TestApplicationProcess.moc"
