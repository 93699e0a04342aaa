/*
 * Decides, per user and base directory, whether this process becomes the listener or passes its
 * arguments to the one already listening. claim() holds a lock file, first tries handOff() as a
 * client, and only when nobody answers replaces the old socket and listens. acceptConnections()
 * checks each peer's user id and passes it to serve(), which collects one length-prefixed message,
 * acknowledges it and emits argumentsReceived. encodeArguments and decodeArguments are the two
 * halves of the wire format that both sides use.
 */
#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QProcessEnvironment>
#include <QTimer>
#include <QtEndian>

#include <memory>
#include <sys/socket.h>
#include <unistd.h>

// Messages below warning level stay off unless the logging rules enable them.
Q_LOGGING_CATEGORY(lcSingleInstance, "corvane.platform.instance", QtWarningMsg)

namespace {

constexpr char acknowledgement = '\x06';
// Arguments are a few URLs and paths; anything larger is not a Corvane launch.
constexpr quint32 maxPayloadBytes = 1024 * 1024;
// The lock wait in claim() is this plus the acknowledgement timeout, so it can outlast one whole
// handOff of the launch holding the lock.
constexpr int connectTimeoutMs = 1000;
constexpr int acknowledgementTimeoutMs = 5000;
constexpr int idleConnectionTimeoutMs = 5000;

// The socket is already only reachable by its user; checking the peer as well keeps a socket
// that someone else planted under our name (in a shared temporary directory) from receiving
// our arguments, or from sending us any.
bool peerIsSameUser(qintptr descriptor)
{
    // SO_PEERCRED gives the user id the peer had when it connected; a failing call counts as a
    // foreign peer.
    ucred credentials = {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == ::getuid();
}

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketPathFor(const QString& baseDirectory, const QProcessEnvironment& environment)
{
    // The uid goes into the socket name, so users who share a temporary directory never meet on
    // one name.
    const QString uid = QString::number(::getuid());
    const QFileInfo runtime(environment.value(QStringLiteral("XDG_RUNTIME_DIR")));
    QString directory;
    // The runtime directory counts only when it is absolute, exists as a directory and belongs to
    // this uid; otherwise TMPDIR when absolute, else /tmp.
    if (!runtime.filePath().isEmpty() && runtime.isAbsolute() && runtime.isDir() && runtime.ownerId() == ::getuid()) {
        directory = runtime.filePath();
    } else {
        const QString temporary = environment.value(QStringLiteral("TMPDIR"));
        directory = QDir::isAbsolutePath(temporary) ? temporary : QStringLiteral("/tmp");
    }
    // The base path is made absolute and cleaned, so "x/../y" and "y" give the same hash; 16 hex
    // digits of SHA-256 name the socket, e.g. "corvane-1000-" followed by them.
    const QString base = QDir::cleanPath(QFileInfo(baseDirectory).absoluteFilePath());
    const QByteArray hash = QCryptographicHash::hash(base.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QDir(directory).filePath(QStringLiteral("corvane-") + uid + QLatin1Char('-') + QString::fromLatin1(hash));
}

// Example: ["a", "bc"] gives the payload "a\0bc\0" of 5 bytes, sent as 00 00 00 05 and then those
// bytes; an empty list sends only four zero bytes.
QByteArray SingleInstance::encodeArguments(const QStringList& arguments)
{
    QByteArray payload;
    for (const QString& argument : arguments) {
        payload += argument.toUtf8();
        payload += '\0';
    }
    QByteArray message(4, '\0');
    qToBigEndian<quint32>(quint32(payload.size()), message.data());
    return message + payload;
}

std::optional<QStringList> SingleInstance::decodeArguments(const QByteArray& payload)
{
    // The final NUL guarantees that each indexOf below finds a terminator. An empty payload yields
    // an empty list, and "a\0\0" yields ["a", ""].
    if (!payload.isEmpty() && !payload.endsWith('\0'))
        return std::nullopt;
    QStringList arguments;
    qsizetype start = 0;
    while (start < payload.size()) {
        const qsizetype end = payload.indexOf('\0', start);
        arguments << QString::fromUtf8(payload.constData() + start, int(end - start));
        start = end + 1;
    }
    return arguments;
}

SingleInstance::Claim SingleInstance::claim(const QStringList& arguments)
{
    // Two launches at the same moment must not both find no listener and both listen.
    QLockFile lock(m_socketPath + QStringLiteral(".lock"));
    if (!lock.tryLock(connectTimeoutMs + acknowledgementTimeoutMs))
        qCWarning(lcSingleInstance) << "going on without the launch lock of" << m_socketPath;

    switch (handOff(arguments)) {
    case HandOff::acknowledged:
        return Claim::handedOff;
    case HandOff::silent:
        return Claim::noAnswer;
    case HandOff::foreign:
        return Claim::unavailable;
    case HandOff::nobody:
        break;
    }

    // Reached only when no connection succeeded: the file left by a crashed listener must go, or
    // listen fails because the name is in use.
    QLocalServer::removeServer(m_socketPath);
    // Until listen succeeds the unique_ptr deletes a failed server on return; after release the
    // server lives as a child of this object.
    auto server = std::make_unique<QLocalServer>(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_socketPath)) {
        qCWarning(lcSingleInstance) << "cannot listen on" << m_socketPath << server->errorString();
        return Claim::unavailable;
    }
    m_server = server.release();
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return Claim::listening;
}

SingleInstance::HandOff SingleInstance::handOff(const QStringList& arguments) const
{
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    // Covers both a missing socket file and a file with nobody listening.
    if (!socket.waitForConnected(connectTimeoutMs))
        return HandOff::nobody;
    if (!peerIsSameUser(socket.socketDescriptor()))
        return HandOff::foreign;

    socket.write(encodeArguments(arguments));
    // One deadline spans writing and waiting for the answer, 5000 ms in all.
    const QDeadlineTimer deadline(acknowledgementTimeoutMs);
    while (socket.bytesToWrite() > 0 && !deadline.hasExpired()) {
        if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
            break;
    }
    while (socket.bytesAvailable() < 1 && !deadline.hasExpired()) {
        if (!socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
    }
    char answer = 0;
    // No byte, or any byte other than the acknowledgement, counts as silent.
    if (socket.read(&answer, 1) == 1 && answer == acknowledgement)
        return HandOff::acknowledged;
    return HandOff::silent;
}

void SingleInstance::acceptConnections()
{
    // One newConnection signal can stand for several waiting connections, so all of them are
    // taken.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // Each accepted socket deletes itself once it disconnects, which also cleans up after the
        // acknowledgement in serve().
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsSameUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        serve(socket);
    }
}

void SingleInstance::serve(QLocalSocket* socket)
{
    // A connection that never completes its message is dropped.
    QTimer::singleShot(idleConnectionTimeoutMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });

    // The shared buffer lives as long as the lambda and collects partial reads across readyRead
    // calls.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, socket, [this, socket, buffer] {
        *buffer += socket->readAll();
        if (buffer->size() < 4)
            return;
        // Example: the header 00 00 00 05 gives length 5, and the message is complete at 9 bytes.
        const quint32 length = qFromBigEndian<quint32>(buffer->constData());
        const auto drop = [socket] {
            socket->abort();
            socket->deleteLater();
        };
        // An oversized length is refused at once, before its bytes arrive.
        if (length > maxPayloadBytes)
            return drop();
        // With length at most 1 MiB, 4 + length cannot overflow.
        if (quint32(buffer->size()) < 4 + length)
            return;
        const std::optional<QStringList> arguments = decodeArguments(buffer->mid(4, int(length)));
        if (!arguments)
            return drop();
        // The acknowledgement goes out and the disconnect waits for it to be written before any
        // slot of argumentsReceived runs.
        buffer->clear();
        socket->write(&acknowledgement, 1);
        socket->disconnectFromServer();
        emit argumentsReceived(*arguments);
    });
}
