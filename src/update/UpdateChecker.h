#pragma once

#include "update/Appcast.h"
#include "update/UpdateError.h"

#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <expected>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// What one check found: the running version and the newest release the feed lists.
struct UpdateCheckResult {
    QString currentVersion;
    AppcastItem newest;
    bool updateAvailable = false; // newest.version is newer than currentVersion

    friend bool operator==(const UpdateCheckResult&, const UpdateCheckResult&) = default;
};

using UpdateCheckOutcome = std::expected<UpdateCheckResult, UpdateError>;
Q_DECLARE_METATYPE(UpdateCheckOutcome)

// The small updater: on request it fetches the appcast feed, picks the newest release and
// compares it with the running version. It only reports; it never downloads or runs
// anything, and it does no scheduled checks. The feed must be https (plain http is accepted
// for loopback hosts only, which tests use), and so must every redirect. One check at a time.
// Owned by the application entry; GUI thread.
class UpdateChecker : public QObject {
    Q_OBJECT

public:
    // Bodies larger than this are refused; real feeds are a few kilobytes.
    static constexpr qint64 maximumFeedSize = 1 << 20;
    static constexpr int transferTimeoutMs = 30000;

    // An empty `feedUrl` disables checking. `network` stays owned by the caller; without one
    // the checker makes its own.
    UpdateChecker(
        QUrl feedUrl, QString currentVersion, QNetworkAccessManager* network = nullptr, QObject* parent = nullptr);
    ~UpdateChecker() override;

    // The feed chosen when the application was built (CMake cache variable
    // CORVANE_UPDATE_FEED_URL); empty by default, which leaves checking off.
    static QUrl configuredFeedUrl();
    // https anywhere, http on loopback only.
    static bool isAllowedFeedUrl(const QUrl& url);

    const QUrl& feedUrl() const { return m_feedUrl; }
    const QString& currentVersion() const { return m_currentVersion; }
    bool isConfigured() const { return !m_feedUrl.isEmpty(); }
    bool isChecking() const { return !m_reply.isNull(); }
    // False without a feed and while a check runs: what enables "Check for Updates…".
    bool canCheckForUpdates() const { return isConfigured() && !isChecking(); }

    // Starts a check; finished() follows (at once, from the event loop, when the feed is
    // missing or not allowed). Does nothing while a check runs.
    void checkForUpdates();
    // Abandons a running check without emitting finished().
    void cancel();

signals:
    void canCheckForUpdatesChanged(bool canCheck);
    void finished(const UpdateCheckOutcome& outcome);

private:
    void complete(const UpdateCheckOutcome& outcome);
    void finishReply();

    QUrl m_feedUrl;
    QString m_currentVersion;
    QNetworkAccessManager* m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    bool m_tooLarge = false;
    bool m_redirectRefused = false;
};
