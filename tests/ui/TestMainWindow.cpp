/*
 * Exercises MainWindow against an AppState built from a fresh AppStateWorld and a
 * FixedColorScheme. init and cleanup rebuild both per test, resetting the state before the scheme
 * it points to. The tests cover which body the window shows depending on account-service
 * variables, the three-column splitter and its widths, and starting the state on first show. They
 * also cover quitting on close, restoring from minimised, and saving screenshots in both
 * appearances. One data-driven test builds its own AppState from a custom process environment
 * instead of the shared one.
 */
#include "AppStateWorld.h"
#include "FixedColorScheme.h"

#include "core/AppState.h"
#include "settings/SettingsStore.h"
#include "ui/MainWindow.h"
#include "ui/signin/SignInView.h"
#include "ui/update/CheckForUpdatesCommand.h"

#include "TestRegistry.h"
#include "TestSupport.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <memory>

class TestMainWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<AppStateWorld> m_world;
    std::unique_ptr<FixedColorScheme> m_colorScheme;
    std::unique_ptr<AppState> m_appState;

private slots:
    void init()
    {
        m_world = std::make_unique<AppStateWorld>();
        m_colorScheme = std::make_unique<FixedColorScheme>();
        m_appState = m_world->makeAppState(Clock(), {}, m_colorScheme.get());
    }

    void cleanup()
    {
        m_appState.reset();
        m_colorScheme.reset();
        m_world.reset();
    }

    // Without an account service the window never offers sign-in; with one, the sign-in
    // screen replaces the split view and its toolbar until somebody signs in.
    void accountServiceDecidesTheBody_data()
    {
        QTest::addColumn<bool>("configured");
        QTest::addRow("local mode") << false;
        QTest::addRow("account service configured") << true;
    }
    void accountServiceDecidesTheBody()
    {
        QFETCH(bool, configured);
        // The local-mode row passes this environment empty; the configured row sets all four
        // account-service variables together.
        QProcessEnvironment environment;
        if (configured) {
            environment.insert(QStringLiteral("CV_BACKEND_URL"), QStringLiteral("http://127.0.0.1:9/api"));
            environment.insert(QStringLiteral("CV_LOGTO_ENDPOINT"), QStringLiteral("http://127.0.0.1:9/oidc"));
            environment.insert(QStringLiteral("CV_LOGTO_CLIENT_ID"), QStringLiteral("corvane-test"));
            environment.insert(QStringLiteral("CV_LOGTO_API_RESOURCE"), QStringLiteral("https://api.test"));
        }
        // A separate state so the process environment can differ per row; the window declared
        // after it is destroyed first, so the window never outlives it.
        auto appState = m_world->makeAppState(Clock(), m_world->environment(environment), m_colorScheme.get());
        MainWindow window(*appState);

        auto* body = qobject_cast<QStackedWidget*>(window.centralWidget());
        QVERIFY(body);
        QCOMPARE(window.signInView() != nullptr, configured);
        QCOMPARE(body->currentWidget() == window.signInView(), configured);
        // isVisibleTo checks visibility relative to the window, so it works before the window has
        // ever been shown.
        QCOMPARE(window.findChild<QToolBar*>(QStringLiteral("mainToolbar"))->isVisibleTo(&window), !configured);

        QStringList items;
        // Separators are written as "-" so the whole menu, order included, is compared as one
        // list.
        for (QAction* action : window.applicationMenu()->actions())
            items << (action->isSeparator() ? QStringLiteral("-") : action->text());
        QCOMPARE(items,
            QStringList({ QStringLiteral("Settings…"), QStringLiteral("Check for Updates…"), QStringLiteral("-"),
                QStringLiteral("Quit") }));
        // No update feed is configured in the test build.
        QVERIFY(!window.checkForUpdatesCommand()->action()->isEnabled());
    }

    void layout()
    {
        MainWindow window(*m_appState);
        QCOMPARE(window.windowTitle(), QStringLiteral("Corvane"));
        QCOMPARE(window.minimumSize(), QSize(1120, 640));

        auto* splitter = window.findChild<QSplitter*>(QStringLiteral("mainSplitter"));
        QVERIFY(splitter);
        // The later width checks look the columns up by object name, so this pins down their
        // order: sidebar, terminal stage, inspector.
        QCOMPARE(splitter->count(), 3);
        QCOMPARE(splitter->widget(0)->objectName(), QStringLiteral("sidebar"));
        QCOMPARE(splitter->widget(1)->objectName(), QStringLiteral("terminalStage"));
        QCOMPARE(splitter->widget(2)->objectName(), QStringLiteral("sessionInspector"));

        window.show();
        // Widths are only settled once the window is shown and exposed, so the width checks wait
        // for this.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QWidget* sidebar = window.findChild<QWidget*>(QStringLiteral("sidebar"));
        const QWidget* stage = window.findChild<QWidget*>(QStringLiteral("terminalStage"));
        const QWidget* inspector = window.findChild<QWidget*>(QStringLiteral("sessionInspector"));
        QVERIFY(sidebar->width() >= 220 && sidebar->width() <= 340);
        // The inspector keeps a fixed 360 while the sidebar ranges over 220..340 and the stage
        // takes at least 440; 220 + 440 + 360 = 1020 still fits the 1120 minimum width.
        QCOMPARE(inspector->width(), 360);
        QVERIFY(stage->width() >= 440);

        // At the minimum size the three columns still fit.
        window.resize(window.minimumSize());
        // QTRY_COMPARE retries because the window system may apply the resize later.
        QTRY_COMPARE(window.size(), QSize(1120, 640));
        QVERIFY(sidebar->width() >= 220);
        QVERIFY(stage->width() >= 440);
        QCOMPARE(inspector->width(), 360);
    }

    void firstShowStartsOnce()
    {
        // The descriptor gives start an environment to discover, whose settings.json is checked
        // below.
        QVERIFY(testsupport::writeFile(m_world->root->filePath(QStringLiteral("base/env_work/manager.json")),
            R"({"key": "work", "name": "Work", "createdAt": "2025-01-01T10:00:00Z"})"));
        MainWindow window(*m_appState);
        // Constructing the window must not start the state; only showing it does.
        QVERIFY(!m_appState->started());
        QSignalSpy environmentsChanged(m_appState.get(), &AppState::environmentsChanged);

        window.show();
        QVERIFY(m_appState->started());
        QCOMPARE(m_appState->environments().size(), std::size_t(1));
        // settings.json for the discovered environment exists only after start has run through.
        QVERIFY(QFileInfo::exists(m_world->root->filePath(QStringLiteral("base/env_work/settings.json"))));
        const int afterStart = environmentsChanged.count();

        window.hide();
        window.show();
        // A second show must not start again, so the environmentsChanged count taken after the
        // first start stays the same.
        QCOMPARE(environmentsChanged.count(), afterStart);
    }

    void closingTheWindowQuits()
    {
        MainWindow window(*m_appState);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The close is queued to fire inside the event loop that exec enters below. exec returns 0
        // when closing quits the application, whereas the guard's exit code of 1 after ten seconds
        // fails the comparison.
        QTimer::singleShot(0, &window, &QWidget::close);
        // Only a guard: a window whose closing does not quit would hang the test otherwise.
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
        guard.start(10000);
        QCOMPARE(QApplication::exec(), 0);
    }

    void bringToFrontRestoresAMinimizedWindow()
    {
        MainWindow window(*m_appState);
        window.show();
        window.setWindowState(Qt::WindowMinimized);
        // bringToFront has to clear the minimised state flag and keep the window visible.
        window.bringToFront();
        QVERIFY(!(window.windowState() & Qt::WindowMinimized));
        QVERIFY(window.isVisible());
    }

    // Screenshots of both appearances, kept in the build folder for a look by eye.
    void screenshots()
    {
        MainWindow window(*m_appState);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QDir().mkpath(testsupport::buildPath(QStringLiteral("screenshots")));
        // Each appearance is applied to the same live window before grabbing it; the appearance's
        // rawValue fills the %1 in the file name.
        for (const AppAppearance appearance : { AppAppearance::light, AppAppearance::dark }) {
            m_world->settings->setAppAppearance(appearance);
            m_appState->applyAppAppearance();
            const QImage image = window.grab().toImage();
            QVERIFY(!image.isNull());
            QVERIFY(image.save(
                testsupport::buildPath(QStringLiteral("screenshots/main-window-%1.png").arg(rawValue(appearance)))));
        }
    }
};

CORVANE_TEST(TestMainWindow)
#include "TestMainWindow.moc"
