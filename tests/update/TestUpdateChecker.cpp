/*
 * Drives UpdateChecker against a FeedServer on loopback. One server is shared by all tests and
 * starts listening in initTestCase. runCheck starts a check and waits for the finished signal,
 * whose single argument is the outcome. The cases cover the version comparison against the feed,
 * the canCheckForUpdates flag around a running check, HTTP failures, redirects, an unreachable
 * port, refused feed addresses and cancellation.
 */
#include "update/UpdateChecker.h"

#include "FeedServer.h"
#include "TestRegistry.h"

#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>

namespace {

// The 0.9 item uses a link element and the 1.4 item an enclosure. Picking the newest therefore has
// to return the 1.4 enclosure url.
const QByteArray twoReleases
    = "<?xml version='1.0'?>\n"
      "<rss version='2.0' xmlns:sparkle='http://www.andymatuschak.org/xml-namespaces/sparkle'><channel>\n"
      "<item><title>Corvane "
      "0.9</title><sparkle:version>0.9</sparkle:version><link>https://example.org/0.9</link></item>\n"
      "<item><title>Corvane "
      "1.4</title><sparkle:version>1.4</sparkle:version><sparkle:shortVersionString>1.4</sparkle:shortVersionString>\n"
      "<enclosure url='https://example.org/corvane_1.4_amd64.deb' sparkle:os='linux'/></item>\n"
      "</channel></rss>";

// Runs one check to its end and gives its outcome.
UpdateCheckOutcome runCheck(UpdateChecker& checker)
{
    // The spy is attached before checkForUpdates, so a finished signal emitted during that call is
    // still caught.
    QSignalSpy finished(&checker, &UpdateChecker::finished);
    checker.checkForUpdates();
    // The isEmpty check skips waiting when the signal has already fired. A 20-second timeout
    // becomes an error outcome instead of a takeFirst on an empty spy.
    if (finished.isEmpty() && !finished.wait(20000))
        return std::unexpected(UpdateError(QStringLiteral("the check never finished")));
    return finished.takeFirst().at(0).value<UpdateCheckOutcome>();
}

QString describe(const UpdateCheckOutcome& outcome)
{
    // Turns an outcome into text for the QVERIFY2 messages.
    return outcome ? QStringLiteral("succeeded") : outcome.error().description();
}

} // namespace

class TestUpdateChecker : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_server.listen()); }

    void reportsNewestRelease_data()
    {
        QTest::addColumn<QString>("currentVersion");
        QTest::addColumn<bool>("updateAvailable");
        // The feed's newest release is 1.4. Current 1.3.9 is older. 1.4.0 equals 1.4 because the
        // missing part counts as 0. 1.5 is newer.
        QTest::addRow("older build") << QStringLiteral("1.3.9") << true;
        QTest::addRow("same version") << QStringLiteral("1.4.0") << false;
        QTest::addRow("newer build") << QStringLiteral("1.5") << false;
    }
    void reportsNewestRelease()
    {
        QFETCH(QString, currentVersion);
        QFETCH(bool, updateAvailable);
        // Setting an answer on the shared server replaces any earlier answer for the same path.
        m_server.answer("/appcast.xml", { 200, twoReleases, {} });
        UpdateChecker checker(QUrl(QString::fromUtf8(m_server.url("/appcast.xml"))), currentVersion);
        const UpdateCheckOutcome outcome = runCheck(checker);
        QVERIFY2(outcome, qPrintable(describe(outcome)));
        // The outcome echoes the current version it was built with and names the newest feed item,
        // even in rows with no update.
        QCOMPARE(outcome->currentVersion, currentVersion);
        QCOMPARE(outcome->updateAvailable, updateAvailable);
        QCOMPARE(outcome->newest.version, QStringLiteral("1.4"));
        QCOMPARE(outcome->newest.downloadLink, QUrl(QStringLiteral("https://example.org/corvane_1.4_amd64.deb")));
    }

    // The menu item follows canCheckForUpdates: off while a check runs, on again after it.
    void canCheckWhileChecking()
    {
        m_server.answer("/appcast.xml", { 200, twoReleases, {} });
        UpdateChecker checker(QUrl(QString::fromUtf8(m_server.url("/appcast.xml"))), QStringLiteral("1.0"));
        QVERIFY(checker.canCheckForUpdates());
        QSignalSpy changes(&checker, &UpdateChecker::canCheckForUpdatesChanged);
        QSignalSpy finished(&checker, &UpdateChecker::finished);
        checker.checkForUpdates();
        // The flag drops at once, before the request can complete.
        QVERIFY(!checker.canCheckForUpdates());
        checker.checkForUpdates(); // ignored: one check at a time
        QVERIFY(finished.wait(20000));
        // Only one finished signal arrives despite the second call. Exactly two flag changes
        // follow: false at the start and true at the end.
        QCOMPARE(finished.size(), 1);
        QVERIFY(checker.canCheckForUpdates());
        QCOMPARE(changes.size(), 2);
        QCOMPARE(changes.at(0).at(0).toBool(), false);
        QCOMPARE(changes.at(1).at(0).toBool(), true);
    }

    void failures_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<FeedAnswer>("answer");
        QTest::addColumn<QString>("error");
        // Ten bytes over the limit, all spaces.
        const QByteArray big = QByteArray(UpdateChecker::maximumFeedSize + 10, ' ');
        QTest::addRow("not found") << QByteArray("/missing.xml") << FeedAnswer { 404, "gone", {} }
                                   << QStringLiteral("The update feed answered with HTTP status 404.");
        QTest::addRow("server error") << QByteArray("/error.xml") << FeedAnswer { 500, "", {} }
                                      << QStringLiteral("The update feed answered with HTTP status 500.");
        QTest::addRow("too large") << QByteArray("/big.xml") << FeedAnswer { 200, big, {} }
                                   << QStringLiteral("The update feed is too large.");
        QTest::addRow("not a feed") << QByteArray("/page.html")
                                    << FeedAnswer { 200, "<html><body>hi</body></html>", {} }
                                    << QStringLiteral("The update feed is not an appcast.");
        QTest::addRow("empty feed") << QByteArray("/empty.xml")
                                    << FeedAnswer { 200, "<rss><channel></channel></rss>", {} }
                                    << QStringLiteral("The update feed lists no release for Linux.");
        // A redirect to plain http on a non-loopback host is refused.
        QTest::addRow("redirect away from https")
            << QByteArray("/moved.xml") << FeedAnswer { 302, "", "http://example.org/appcast.xml" }
            << QStringLiteral("The update feed redirected to an address without HTTPS.");
    }
    void failures()
    {
        QFETCH(QByteArray, path);
        QFETCH(FeedAnswer, answer);
        QFETCH(QString, error);
        m_server.answer(path, answer);
        UpdateChecker checker(QUrl(QString::fromUtf8(m_server.url(path))), QStringLiteral("1.0"));
        const UpdateCheckOutcome outcome = runCheck(checker);
        QVERIFY(!outcome);
        QCOMPARE(outcome.error().description(), error);
        // After any of these failures the checker can start a check again.
        QVERIFY(checker.canCheckForUpdates());
    }

    void redirectWithinLoopbackFollowed()
    {
        // A 301 pointing to another path on the same loopback server is followed, since http to
        // loopback is allowed (see allowedFeedUrls).
        m_server.answer("/old.xml", { 301, "", m_server.url("/appcast.xml") });
        m_server.answer("/appcast.xml", { 200, twoReleases, {} });
        UpdateChecker checker(QUrl(QString::fromUtf8(m_server.url("/old.xml"))), QStringLiteral("1.0"));
        const UpdateCheckOutcome outcome = runCheck(checker);
        QVERIFY2(outcome, qPrintable(describe(outcome)));
        QVERIFY(outcome->updateAvailable);
    }

    void unreachableFeed()
    {
        QUrl url;
        {
            FeedServer closed;
            QVERIFY(closed.listen());
            url = QUrl(QString::fromUtf8(closed.url("/appcast.xml")));
        } // nothing listens on that port any more
        UpdateChecker checker(url, QStringLiteral("1.0"));
        const UpdateCheckOutcome outcome = runCheck(checker);
        QVERIFY(!outcome);
        // Only the prefix is checked, since the rest depends on the network error text.
        QVERIFY2(outcome.error().description().startsWith(QStringLiteral("Could not reach the update feed: ")),
            qPrintable(outcome.error().description()));
    }

    // Nothing is fetched from a feed that is missing or not https; the answer still arrives.
    void refusedFeeds_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("configured");
        QTest::addColumn<QString>("error");
        QTest::addRow("none configured") << QString() << false
                                         << QStringLiteral("No update feed is configured in this build.");
        QTest::addRow("plain http elsewhere") << QStringLiteral("http://example.org/appcast.xml") << true
                                              << QStringLiteral("The update feed address must use HTTPS.");
        QTest::addRow("file") << QStringLiteral("file:///etc/passwd") << true
                              << QStringLiteral("The update feed address must use HTTPS.");
    }
    void refusedFeeds()
    {
        QFETCH(QString, url);
        QFETCH(bool, configured);
        QFETCH(QString, error);
        // The empty QString makes an empty QUrl, which counts as not configured.
        UpdateChecker checker { QUrl(url), QStringLiteral("1.0") };
        QCOMPARE(checker.isConfigured(), configured);
        // A configured address that will be refused still reports that it can check. The refusal
        // shows only in the outcome.
        QCOMPARE(checker.canCheckForUpdates(), configured);
        const UpdateCheckOutcome outcome = runCheck(checker);
        QVERIFY(!outcome);
        QCOMPARE(outcome.error().description(), error);
    }

    void allowedFeedUrls_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::addRow("https") << QStringLiteral("https://updates.example.org/appcast.xml") << true;
        QTest::addRow("http loopback v4") << QStringLiteral("http://127.0.0.1:8080/a.xml") << true;
        QTest::addRow("http loopback v6") << QStringLiteral("http://[::1]:8080/a.xml") << true;
        QTest::addRow("http localhost") << QStringLiteral("http://localhost/a.xml") << true;
        QTest::addRow("http lookalike") << QStringLiteral("http://127.0.0.1.example.org/a.xml") << false;
        QTest::addRow("http lan") << QStringLiteral("http://192.168.1.2/a.xml") << false;
        QTest::addRow("ftp") << QStringLiteral("ftp://example.org/a.xml") << false;
        QTest::addRow("no host") << QStringLiteral("https:///a.xml") << false;
    }
    void allowedFeedUrls()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(UpdateChecker::isAllowedFeedUrl(QUrl(url)), allowed);
    }

    void cancelledCheckStaysQuiet()
    {
        m_server.answer("/appcast.xml", { 200, twoReleases, {} });
        UpdateChecker checker(QUrl(QString::fromUtf8(m_server.url("/appcast.xml"))), QStringLiteral("1.0"));
        QSignalSpy finished(&checker, &UpdateChecker::finished);
        // Cancelling right after the start must free the checker at once and suppress the finished
        // signal of the cancelled check.
        checker.checkForUpdates();
        checker.cancel();
        QVERIFY(checker.canCheckForUpdates());
        // A second check runs to its end; only its answer arrives.
        const UpdateCheckOutcome outcome = runCheck(checker);
        QVERIFY2(outcome, qPrintable(describe(outcome)));
        // The spy was attached before both checks and saw one signal, the one from the second
        // check.
        QCOMPARE(finished.size(), 1);
    }

private:
    // Shared by every test function, so its answers and the list of requested paths carry over
    // from one test to the next.
    FeedServer m_server;
};

CORVANE_TEST(TestUpdateChecker)
#include "TestUpdateChecker.moc"
