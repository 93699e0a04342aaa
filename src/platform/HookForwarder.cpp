/*
 * Relays a Claude Code hook payload from standard input to an HTTP endpoint within one time
 * budget. run starts a single deadline and hands it to both the read and the POST, so the two
 * steps together stay within budgetMs. The exit code is 0 whatever happens.
 */
#include "HookForwarder.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcessEnvironment>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace {

// Hook payloads carry whole tool responses, but nothing near this.
constexpr qsizetype maxBodyBytes = 64 * 1024 * 1024;

// The agent id is a UUID; anything that could break the header line is not sent.
bool isHeaderSafe(const QString& value)
{
    // A header-safe value is non-empty printable ASCII without spaces (0x21 to 0x7e); a value with
    // CR, LF or a space is not sent.
    if (value.isEmpty())
        return false;
    for (const QChar c : value) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7e)
            return false;
    }
    return true;
}

} // namespace

int HookForwarder::run(const QString& url, const QProcessEnvironment& environment)
{
    const QDeadlineTimer deadline(budgetMs);
    const QByteArray body = readStandardInput(deadline);
    post(url, body, environment.value(QStringLiteral("CLAUDE_MGR_AGENT_ID")), deadline);
    return 0;
}

QByteArray HookForwarder::readStandardInput(QDeadlineTimer deadline)
{
    QByteArray body;
    char chunk[65536];
    // The cap is checked before each read, so the last 64 KiB chunk can take the body past it.
    while (body.size() < maxBodyBytes) {
        pollfd input = { STDIN_FILENO, POLLIN, 0 };
        const int ready = ::poll(&input, 1, int(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        // Zero means the deadline passed and a negative value means poll failed; either way the
        // read ends with whatever has arrived.
        if (ready <= 0)
            break;
        const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        body.append(chunk, int(count));
    }
    return body;
}

void HookForwarder::post(const QString& url, const QByteArray& body, const QString& agentId, QDeadlineTimer deadline)
{
    const QUrl target(url, QUrl::StrictMode);
    if (!target.isValid() || (target.scheme() != QLatin1String("http") && target.scheme() != QLatin1String("https"))
        || deadline.hasExpired())
        return;

    QNetworkAccessManager network;
    // The hook server is on loopback; a proxy from the user's environment must not see it.
    network.setProxy(QNetworkProxy::NoProxy);

    QNetworkRequest request(target);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (isHeaderSafe(agentId))
        request.setRawHeader(QByteArrayLiteral("X-Agent-Id"), agentId.toLatin1());

    QEventLoop loop;
    QNetworkReply* reply = network.post(request, body);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The timer bounds the loop by what is left of the shared deadline. abort and delete then
    // cancel any request still in flight.
    QTimer::singleShot(int(deadline.remainingTime()), &loop, &QEventLoop::quit);
    loop.exec();
    reply->abort();
    delete reply;
}
