#pragma once

#include <QObject>
#include <QStringList>

#include <optional>

class QLocalServer;
class QLocalSocket;
class QProcessEnvironment;

// One Corvane per user and base directory. The first launch listens on a local socket that
// only its user can reach; a later launch connects, hands over its command-line arguments
// (for example a corvane:// callback URL from the browser), waits for the acknowledgement and
// exits. Lives on the GUI thread of the first instance for the life of the process.
//
// Wire format, one message per connection: a 4-byte big-endian length, then that many bytes
// of UTF-8 arguments, each ended by a NUL byte. The listener answers with one ACK byte.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Claim {
        listening, // this is the running instance; later launches arrive as argumentsReceived
        handedOff, // a running instance acknowledged the arguments; this launch is done
        noAnswer, // a running instance holds the socket but did not acknowledge in time
        unavailable, // no socket could be set up (or it belongs to someone else); run without
    };

    explicit SingleInstance(QString socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The socket lives in the user's runtime directory (or the temporary directory, with the
    // user id in the name) and is named after a hash of the base directory: an instance with
    // its own CV_BASE_DIR, such as a test run, never hands off to the user's real instance.
    static QString socketPathFor(const QString& baseDirectory, const QProcessEnvironment& environment);

    static QByteArray encodeArguments(const QStringList& arguments);
    static std::optional<QStringList> decodeArguments(const QByteArray& payload);

    // Hands `arguments` to a running instance, or becomes the running instance. A socket left by
    // a crashed instance (nobody answers) is removed and listened on again.
    Claim claim(const QStringList& arguments);

    const QString& socketPath() const { return m_socketPath; }

signals:
    void argumentsReceived(const QStringList& arguments);

private:
    enum class HandOff { nobody, acknowledged, silent, foreign };

    HandOff handOff(const QStringList& arguments) const;
    void acceptConnections();
    void serve(QLocalSocket* socket);

    QString m_socketPath;
    QLocalServer* m_server = nullptr;
};
