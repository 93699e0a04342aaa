/*
 * Checks on request whether a newer release is listed in an update feed: it fetches the feed,
 * parses it, picks the newest item and compares that item with the running version, then reports
 * through finished(). checkForUpdates builds the request and connects the reply's redirected,
 * downloadProgress and finished signals. The redirect and progress handlers only set
 * m_redirectRefused or m_tooLarge before aborting, and finishReply, which runs once the reply
 * finishes, turns those flags into the matching error. m_reply is the shared "check running"
 * state: setting it blocks further checks, and clearing it in finishReply or cancel allows them
 * again.
 */
#include "UpdateChecker.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

// With a caller's manager the checker only uses it; otherwise the manager it creates is parented
// to the checker and dies with it.
UpdateChecker::UpdateChecker(QUrl feedUrl, QString currentVersion, QNetworkAccessManager* network, QObject* parent)
    : QObject(parent)
    , m_feedUrl(std::move(feedUrl))
    , m_currentVersion(std::move(currentVersion))
    , m_network(network ? network : new QNetworkAccessManager(this))
{
    // Registration lets the outcome type pass through queued signal connections.
    qRegisterMetaType<UpdateCheckOutcome>();
}

UpdateChecker::~UpdateChecker()
{
    // Aborts a pending request; cancel disconnects the reply first, so destruction never leads to
    // finished().
    cancel();
}

QUrl UpdateChecker::configuredFeedUrl()
{
    return QUrl(QStringLiteral(CORVANE_UPDATE_FEED_URL));
}

bool UpdateChecker::isAllowedFeedUrl(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    if (url.host() == QLatin1String("localhost"))
        return true;
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

void UpdateChecker::checkForUpdates()
{
    // A second call during a check is dropped and gets no finished() of its own.
    if (isChecking())
        return;
    if (!isConfigured() || !isAllowedFeedUrl(m_feedUrl)) {
        // A configured URL reaches this point only by failing isAllowedFeedUrl, so every such
        // case, an invalid URL included, gets the HTTPS message.
        const UpdateError error(isConfigured() ? QStringLiteral("The update feed address must use HTTPS.")
                                               : QStringLiteral("No update feed is configured in this build."));
        // Callers connect after asking; the answer arrives from the event loop as a fetch's would.
        QTimer::singleShot(0, this, [this, error] { emit finished(std::unexpected(error)); });
        return;
    }

    QNetworkRequest request(m_feedUrl);
    // With this policy Qt follows a redirect only after redirectAllowed() is emitted on the reply;
    // the redirected handler below decides, for at most 5 hops.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setTransferTimeout(transferTimeoutMs);
    request.setRawHeader("Accept", "application/rss+xml, application/xml, text/xml");
    request.setHeader(QNetworkRequest::UserAgentHeader,
        QStringLiteral("Corvane/%1").arg(m_currentVersion.isEmpty() ? QStringLiteral("0") : m_currentVersion));
    // Both flags may still be set from an earlier aborted check and must be cleared before the new
    // reply can fire.
    m_tooLarge = false;
    m_redirectRefused = false;
    QNetworkReply* reply = m_network->get(request);
    m_reply = reply;

    connect(reply, &QNetworkReply::redirected, this, [this, reply](const QUrl& target) {
        // A redirect may not leave https (or, in tests, loopback).
        if (isAllowedFeedUrl(target)) {
            emit reply->redirectAllowed();
        } else {
            m_redirectRefused = true;
            reply->abort();
        }
    });
    // total is the announced length, so a body announced as 2 MiB is refused at the first progress
    // report, before it arrives; received catches bodies that announce no length.
    auto limitSize = [this, reply](qint64 received, qint64 total) {
        if (received > maximumFeedSize || total > maximumFeedSize) {
            m_tooLarge = true;
            reply->abort();
        }
    };
    connect(reply, &QNetworkReply::downloadProgress, this, limitSize);
    // finished also follows abort(), so finishReply is where the flags set above are turned into
    // errors.
    connect(reply, &QNetworkReply::finished, this, &UpdateChecker::finishReply);
    emit canCheckForUpdatesChanged(false);
}

void UpdateChecker::cancel()
{
    if (!m_reply)
        return;
    QNetworkReply* reply = m_reply;
    m_reply.clear();
    // Disconnecting before abort keeps the reply's finished from reaching finishReply, so a
    // cancelled check emits nothing but the state change; m_reply is already clear, so that change
    // reports true when a feed is configured.
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    emit canCheckForUpdatesChanged(canCheckForUpdates());
}

void UpdateChecker::finishReply()
{
    QNetworkReply* reply = m_reply;
    // Null after cancel, or if the reply was deleted elsewhere, since m_reply is a QPointer.
    if (!reply)
        return;
    m_reply.clear();
    // deleteLater keeps the reply readable for the rest of this function.
    reply->deleteLater();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // These flags are checked first because an abort also sets a reply error, which would
    // otherwise read as "could not reach".
    if (m_redirectRefused) {
        complete(
            std::unexpected(UpdateError(QStringLiteral("The update feed redirected to an address without HTTPS."))));
        return;
    }
    if (m_tooLarge) {
        complete(std::unexpected(UpdateError(QStringLiteral("The update feed is too large."))));
        return;
    }
    // Status 0 means no HTTP answer arrived; an error that comes with a status, such as 404, falls
    // through to the status message.
    if (reply->error() != QNetworkReply::NoError && status == 0) {
        complete(std::unexpected(
            UpdateError(QStringLiteral("Could not reach the update feed: %1").arg(reply->errorString()))));
        return;
    }
    if (status != 200) {
        complete(
            std::unexpected(UpdateError(QStringLiteral("The update feed answered with HTTP status %1.").arg(status))));
        return;
    }
    // Reading one byte past the limit tells a body of exactly 1048576 bytes, which is accepted,
    // from one of 1048577 bytes, which is refused.
    const QByteArray body = reply->read(maximumFeedSize + 1);
    if (body.size() > maximumFeedSize) {
        complete(std::unexpected(UpdateError(QStringLiteral("The update feed is too large."))));
        return;
    }

    const auto items = parseAppcast(body);
    if (!items) {
        complete(std::unexpected(items.error()));
        return;
    }
    const std::optional<AppcastItem> newest = newestItem(*items);
    if (!newest) {
        complete(std::unexpected(UpdateError(QStringLiteral("The update feed lists no release for Linux."))));
        return;
    }
    // Strictly newer only: an equal version gives false, while a running "1.0-beta1" against a
    // listed "1.0" gives true.
    complete(UpdateCheckResult { m_currentVersion, *newest, compareVersions(newest->version, m_currentVersion) > 0 });
}

void UpdateChecker::complete(const UpdateCheckOutcome& outcome)
{
    // m_reply is already null, so handlers of finished() see canCheckForUpdates() true when a feed
    // is configured and may start another check.
    emit canCheckForUpdatesChanged(canCheckForUpdates());
    emit finished(outcome);
}
