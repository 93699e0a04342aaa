/*
 * Renders the main window, its sidebar, the environment sheet in edit and create modes, and the
 * new-session popover to PNG files, once for the light appearance and once for the dark one. The
 * only checks are that each window is exposed and each save succeeds. emptyState uses a default
 * SidebarWorld. populated fills one with three folders, three environments, four live sessions and
 * three past sessions before it opens the window. Each capture first switches the appearance
 * through setAppearance, and every file name carries that appearance's raw value.
 */
#include "SidebarWorld.h"

#include "settings/SettingsStore.h"
#include "ui/EnvironmentSheet.h"
#include "ui/MainWindow.h"
#include "ui/NewSessionPopover.h"
#include "ui/sidebar/SidebarDelegate.h"
#include "ui/sidebar/SidebarModel.h"
#include "ui/sidebar/SidebarView.h"

#include "TestRegistry.h"
#include "TestSupport.h"

#include <QDir>
#include <QTest>

// PNGs of the window, the sidebar, the environment sheet and the popover in both appearances,
// kept in the build folder (screenshots/) for a look by eye.
class TestUiScreenshots : public QObject {
    Q_OBJECT

    static QString shotPath(const QString& name, AppAppearance appearance)
    {
        // The screenshots folder is created on every call so the later save has somewhere to
        // write. mkpath also returns true when the folder already exists, so repeating it is
        // harmless.
        QDir().mkpath(testsupport::buildPath(QStringLiteral("screenshots")));
        // Example: the name "sidebar" with the dark appearance gives screenshots/sidebar-<raw
        // value of dark>.png under the build path.
        return testsupport::buildPath(QStringLiteral("screenshots/%1-%2.png").arg(name, rawValue(appearance)));
    }

    // applyAppAppearance takes no argument, so the setting has to be stored first and applied
    // second.
    static void setAppearance(SidebarWorld& world, AppAppearance appearance)
    {
        world.world.settings->setAppAppearance(appearance);
        world.appState->applyAppAppearance();
    }

private slots:
    // Captures the window with nothing added to the world, once per appearance.
    void emptyState()
    {
        SidebarWorld world;
        MainWindow window(*world.appState);
        window.show();
        // Waits until the window is really shown, so grab() renders a laid-out window rather than
        // an unexposed one.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (const AppAppearance appearance : { AppAppearance::light, AppAppearance::dark }) {
            setAppearance(world, appearance);
            // Wrapping save in QVERIFY makes a failed write, such as an unwritable build folder,
            // fail the test instead of passing silently.
            QVERIFY(window.grab().save(shotPath(QStringLiteral("empty-window"), appearance)));
        }
    }

    void populated()
    {
        SidebarWorld world(true);
        const QString api = world.folder(QStringLiteral("code/payments-api"));
        const QString web = world.folder(QStringLiteral("code/storefront-web"));
        const QString infra = world.folder(QStringLiteral("code/infra"));
        // Work is tied to the api folder. Personal has no folder (std::nullopt) and an extra true
        // flag. The third environment's result is not kept because nothing refers to it later.
        const ClaudeEnvironment work = world.addEnvironment(QStringLiteral("Work"), api, QStringLiteral("blue"));
        const ClaudeEnvironment personal
            = world.addEnvironment(QStringLiteral("Personal"), std::nullopt, QStringLiteral("green"), true);
        world.addEnvironment(QStringLiteral("Client — Acme"), web, QStringLiteral("purple"));

        auto spawned = world.appState->spawnSession(work, api, QStringLiteral("claude"));
        // A failed spawn ends the test here, before *spawned is read.
        QVERIFY(spawned);
        SessionViewModel* main = *spawned;
        main->setCustomName(QStringLiteral("Refactor ledger rounding"));
        // The token counts are of very different sizes across the sessions: 84,200 here, 1,250,000
        // and 950 below.
        SidebarWorld::addTokens(main, 84'200, 12'345);
        SessionViewModel* waiting = world.addSession(work, web);
        waiting->setCustomName(QStringLiteral("Checkout flow tests"));
        SidebarWorld::addTokens(waiting, 1'250'000, 40'000);
        waiting->setWaiting(true);
        world.addSession(work, api, true);
        SessionViewModel* other = world.addSession(personal, infra);
        other->setWaiting(true);
        SidebarWorld::addTokens(other, 950);

        // Three past sessions: a titled one with no transcript, an untitled one whose transcript
        // file is written just below, and a titled one whose transcript path is /gone.
        std::vector<PastSession> past;
        past.push_back(SidebarWorld::past(
            QStringLiteral("local-1"), work.key, api, QStringLiteral("Fix flaky webhook retry"), std::nullopt, 48'211));
        const QString transcript = world.world.path(QStringLiteral("t.jsonl"));
        // The transcript file is written before it is listed, so the entry points at a file that
        // exists.
        QVERIFY(testsupport::writeFile(transcript, "{}\n"));
        past.push_back(SidebarWorld::past(QStringLiteral("abc"), work.key, web, std::nullopt, transcript, 1'312'004));
        past.push_back(SidebarWorld::past(QStringLiteral("def"), personal.key, infra,
            QStringLiteral("Terraform plan review"), QStringLiteral("/gone"), 920));
        world.setPastSessions(past);
        // Selects the spawned session so the window opens with it selected.
        world.appState->setSelectedAgentId(main->agentId());

        MainWindow window(*world.appState);
        // A fixed size keeps the screenshots from different runs comparable.
        window.resize(1280, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Gives Claude Code time to draw its first screen: a picture only, nothing is asserted on it.
        QTest::qWait(2000);
        for (const AppAppearance appearance : { AppAppearance::light, AppAppearance::dark }) {
            setAppearance(world, appearance);
            QVERIFY(window.grab().save(shotPath(QStringLiteral("populated-window"), appearance)));
            QVERIFY(window.sidebar()->grab().save(shotPath(QStringLiteral("sidebar"), appearance)));

            // The sheet pointer is fetched again after showCreateEnvironment rather than reused,
            // so the code does not assume the edit and create sheets are the same object. Each
            // sheet is closed before the next one is shown.
            window.sidebar()->showEditEnvironment(work);
            EnvironmentSheet* sheet = window.sidebar()->environmentSheet();
            QVERIFY(QTest::qWaitForWindowExposed(sheet));
            QVERIFY(sheet->grab().save(shotPath(QStringLiteral("environment-sheet"), appearance)));
            sheet->close();
            window.sidebar()->showCreateEnvironment();
            sheet = window.sidebar()->environmentSheet();
            QVERIFY(QTest::qWaitForWindowExposed(sheet));
            QVERIFY(sheet->grab().save(shotPath(QStringLiteral("environment-sheet-create"), appearance)));
            sheet->close();

            window.sidebar()->showNewSessionPopover(work.key);
            NewSessionPopover* popover = window.sidebar()->newSessionPopover();
            // The popover pointer is checked for null before the wait, because newSessionPopover()
            // is dereferenced right after.
            QVERIFY(popover && QTest::qWaitForWindowExposed(popover));
            QVERIFY(popover->grab().save(shotPath(QStringLiteral("popover"), appearance)));
            // Closing the popover before the second pass keeps it out of the next window grab.
            popover->close();
        }
    }
};

CORVANE_TEST(TestUiScreenshots)
#include "TestUiScreenshots.moc"
