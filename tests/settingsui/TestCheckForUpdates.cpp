/*
 * Tests the "Check for Updates…" menu action that CheckForUpdatesCommand installs over an
 * UpdateChecker, against a FeedServer that serves a fixed feed on loopback. The action is disabled
 * while a check runs and enabled again after the checker's finished signal, when the command shows
 * a result box. A download button appears only when the feed's version is newer than the current
 * one, and its click is caught by a URL handler rather than reaching the desktop.
 */
#include "FeedServer.h"
#include "SettingsUiWorld.h"

#include "ui/update/CheckForUpdatesCommand.h"
#include "update/UpdateChecker.h"

#include "TestRegistry.h"

#include <QAction>
#include <QDesktopServices>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>

namespace {

// One item at version 1.4 with a Linux enclosure: a current version of 1.3 is older and gets the
// download, while 1.4 counts as up to date.
const QByteArray feed
    = "<?xml version='1.0'?>\n"
      "<rss version='2.0' xmlns:sparkle='http://www.andymatuschak.org/xml-namespaces/sparkle'><channel>"
      "<item><title>Corvane 1.4</title><sparkle:version>1.4</sparkle:version>"
      "<enclosure url='https://example.org/corvane_1.4_amd64.deb' sparkle:os='linux'/></item>"
      "</channel></rss>";

} // namespace

// open is a slot because QDesktopServices::setUrlHandler calls the handler by member name.
class DownloadRecorder : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }
};

// "Check for Updates…" against a loopback appcast feed.
class TestCheckForUpdates : public QObject {
    Q_OBJECT

private slots:
    // An empty feed URL leaves the action disabled from the start.
    void disabledWithoutAFeed()
    {
        UpdateChecker checker(QUrl(), QStringLiteral("1.0"));
        CheckForUpdatesCommand command(checker, nullptr);
        QMenu menu;
        QAction* action = command.install(&menu);
        QCOMPARE(action->text(), QStringLiteral("Check for Updates…"));
        QVERIFY(!action->isEnabled());
    }

    void result_data()
    {
        QTest::addColumn<QString>("currentVersion");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("download");
        QTest::addRow("newer release") << QStringLiteral("1.3") << QStringLiteral("Corvane 1.4 is available.") << true;
        QTest::addRow("up to date") << QStringLiteral("1.4") << QStringLiteral("Corvane is up to date.") << false;
    }

    // Disabled while the check runs, then the result with the download link when newer.
    void result()
    {
        QFETCH(QString, currentVersion);
        QFETCH(QString, text);
        QFETCH(bool, download);
        FeedServer server;
        QVERIFY(server.listen());
        server.answer("/appcast.xml", FeedAnswer { 200, feed, {} });
        UpdateChecker checker(QUrl(QString::fromLatin1(server.url("/appcast.xml"))), currentVersion);
        QWidget window;
        CheckForUpdatesCommand command(checker, &window);
        QMenu menu;
        QAction* action = command.install(&menu);
        QVERIFY(action->isEnabled());

        // The spy is created before triggering so a quickly finished check is not missed.
        QSignalSpy finished(&checker, &UpdateChecker::finished);
        action->trigger();
        // Disabled synchronously, before the network reply arrives.
        QVERIFY(!action->isEnabled());
        QVERIFY(finished.wait());
        QVERIFY(action->isEnabled());
        QMessageBox* box = command.dialog();
        QVERIFY(box);
        QCOMPARE(box->text(), text);
        auto* downloadButton = box->findChild<QPushButton*>(QStringLiteral("updateDownloadButton"));
        QCOMPARE(downloadButton != nullptr, download);
        if (downloadButton) {
            DownloadRecorder recorder;
            // The https handler is set only around the click and removed at once, so no other
            // test's URLs land in this recorder.
            QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
            downloadButton->click();
            QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
            QCOMPARE(
                recorder.opened, (QList<QUrl> { QUrl(QStringLiteral("https://example.org/corvane_1.4_amd64.deb")) }));
        }
    }

    void failureIsShown()
    {
        FeedServer server;
        QVERIFY(server.listen());
        // An HTTP 500 counts as a failed check rather than an empty feed.
        server.answer("/appcast.xml", FeedAnswer { 500, "broken", {} });
        UpdateChecker checker(QUrl(QString::fromLatin1(server.url("/appcast.xml"))), QStringLiteral("1.0"));
        CheckForUpdatesCommand command(checker, nullptr);
        QMenu menu;
        QSignalSpy finished(&checker, &UpdateChecker::finished);
        command.install(&menu)->trigger();
        QVERIFY(finished.wait());
        QCOMPARE(command.dialog()->text(), QStringLiteral("Could not check for updates."));
        // The detail text is only checked to be non-empty, since its wording comes from the
        // failure.
        QVERIFY(!command.dialog()->informativeText().isEmpty());
    }
};

CORVANE_TEST(TestCheckForUpdates)
#include "TestCheckForUpdates.moc"
