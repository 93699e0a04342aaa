/*
 * Runs the Node fixture as a ChildProcess, blocks in start until its first stdout line announces
 * the port, and reads its request log back as JSON lines. stop, which the destructor also calls,
 * asks the process to end and kills it after five seconds.
 */
#include "MessagesApiFixture.h"

#include "TestSupport.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QStandardPaths>

MessagesApiFixture::~MessagesApiFixture()
{
    stop();
}

std::expected<void, QString> MessagesApiFixture::start(const QString& scriptPath, const QString& logPath)
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty())
        return std::unexpected(QStringLiteral("node is not on PATH (scripts/install-deps installs it)"));
    QStringList arguments { testsupport::sourcePath(QStringLiteral("tests/fixtures/messages-api.mjs")),
        QStringLiteral("--log"), logPath };
    if (!scriptPath.isEmpty())
        arguments << QStringLiteral("--script") << scriptPath;
    m_logPath = logPath;
    m_process.start(node, arguments);
    // Ten seconds for the process to start at all, before the wait for it to listen.
    if (!m_process.waitForStarted(10000))
        return std::unexpected(QStringLiteral("cannot start node: ") + m_process.errorString());

    // Blocking is fine here: nothing of the test needs the event loop before the fixture listens.
    const QDeadlineTimer deadline(20000);
    QByteArray output;
    // Output accumulates until a full line has arrived; if the process exits first or 20 s pass,
    // its stderr becomes the error message.
    while (!output.contains('\n')) {
        if (m_process.state() != QProcess::Running || deadline.hasExpired())
            return std::unexpected(QStringLiteral("the Messages API fixture did not start listening: ")
                + QString::fromUtf8(m_process.readAllStandardError()));
        if (m_process.waitForReadyRead(int(deadline.remainingTime())))
            output += m_process.readAllStandardOutput();
    }
    const QByteArray line = output.left(output.indexOf('\n')).trimmed();
    bool ok = false;
    if (line.startsWith("LISTENING "))
        m_port = quint16(line.mid(10).toUInt(&ok));
    if (!ok || m_port == 0)
        return std::unexpected(QStringLiteral("unexpected first line from the fixture: ") + QString::fromUtf8(line));
    return {};
}

void MessagesApiFixture::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // A terminated process gets five seconds to exit before it is killed, and five more to be
    // reaped.
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString MessagesApiFixture::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(m_port);
}

std::vector<QJsonObject> MessagesApiFixture::loggedRequests() const
{
    std::vector<QJsonObject> requests;
    // One JSON object per line; the empty text after the final newline and any line that is not an
    // object are skipped.
    const QList<QByteArray> lines = testsupport::readFile(m_logPath).split('\n');
    for (const QByteArray& line : lines) {
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (document.isObject())
            requests.push_back(document.object());
    }
    return requests;
}
