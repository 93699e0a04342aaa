#include "AppStateWorld.h"
#include "FixedColorScheme.h"

#include "core/AppState.h"
#include "settings/SettingsStore.h"
#include "ui/MainWindow.h"

#include "TestRegistry.h"
#include "TestSupport.h"

#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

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

    void layout()
    {
        MainWindow window(*m_appState);
        QCOMPARE(window.windowTitle(), QStringLiteral("Corvane"));
        QCOMPARE(window.minimumSize(), QSize(1120, 640));

        auto* splitter = qobject_cast<QSplitter*>(window.centralWidget());
        QVERIFY(splitter);
        QCOMPARE(splitter->count(), 3);
        QCOMPARE(splitter->widget(0)->objectName(), QStringLiteral("sidebar"));
        QCOMPARE(splitter->widget(1)->objectName(), QStringLiteral("terminalStage"));
        QCOMPARE(splitter->widget(2)->objectName(), QStringLiteral("sessionInspector"));

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QWidget* sidebar = window.findChild<QWidget*>(QStringLiteral("sidebar"));
        const QWidget* stage = window.findChild<QWidget*>(QStringLiteral("terminalStage"));
        const QWidget* inspector = window.findChild<QWidget*>(QStringLiteral("sessionInspector"));
        QVERIFY(sidebar->width() >= 220 && sidebar->width() <= 340);
        QCOMPARE(inspector->width(), 360);
        QVERIFY(stage->width() >= 440);

        // At the minimum size the three columns still fit.
        window.resize(window.minimumSize());
        QTRY_COMPARE(window.size(), QSize(1120, 640));
        QVERIFY(sidebar->width() >= 220);
        QVERIFY(stage->width() >= 440);
        QCOMPARE(inspector->width(), 360);
    }

    void firstShowStartsOnce()
    {
        QVERIFY(testsupport::writeFile(m_world->root->filePath(QStringLiteral("base/env_work/manager.json")),
            R"({"key": "work", "name": "Work", "createdAt": "2025-01-01T10:00:00Z"})"));
        MainWindow window(*m_appState);
        QVERIFY(!m_appState->started());
        QSignalSpy environmentsChanged(m_appState.get(), &AppState::environmentsChanged);

        window.show();
        QVERIFY(m_appState->started());
        QCOMPARE(m_appState->environments().size(), std::size_t(1));
        QVERIFY(QFileInfo::exists(m_world->root->filePath(QStringLiteral("base/env_work/settings.json"))));
        const int afterStart = environmentsChanged.count();

        window.hide();
        window.show();
        QCOMPARE(environmentsChanged.count(), afterStart);
    }

    void closingTheWindowQuits()
    {
        MainWindow window(*m_appState);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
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
