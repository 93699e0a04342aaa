/*
 * Checks how the application appearance setting, the desktop's dark preference and the terminal
 * appearance combine into the applied Qt palette and the theme written for terminals. Each test
 * gets a fresh AppStateWorld, a FixedColorScheme playing the desktop, and an AppState built on
 * both in init. Cleanup tears them down in reverse order, so the state never outlives the colour
 * source it was handed. Tests set or switch the fixed scheme and change settings in the world's
 * store. They then call applyAppAppearance or start, and read back the palette, the state's
 * answers and the theme key in the environment's generated .claude.json. A separate data-driven
 * test measures contrast ratios of both built-in palettes.
 */
#include "AppStateWorld.h"
#include "FixedColorScheme.h"

#include "core/AppState.h"
#include "platform/AppPalette.h"
#include "servers/JSONValue.h"
#include "settings/SettingsStore.h"

#include "TestRegistry.h"
#include "TestSupport.h"

#include <QApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

// Registers AppAppearance with the meta-type system so a QTest data column can hold it and QFETCH
// can read it back.
Q_DECLARE_METATYPE(AppAppearance)

namespace {

// Relative luminance of an sRGB colour as WCAG defines it: each channel in 0..1 is linearised,
// then weighted with green counting most, giving 0 for black and 1 for white.
double luminance(const QColor& color)
{
    // Channels at or below 0.03928 lie on the straight segment of the sRGB curve; above it the
    // power curve applies, so a channel of 0.5 becomes about 0.214.
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

// WCAG contrast ratio, 1 to 21.
double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // The 0.05 offset keeps the ratio finite for black: white on black gives (1 + 0.05) / (0 +
    // 0.05) = 21, and equal colours give 1. Taking max over min makes argument order irrelevant.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Only the Window role is compared with the built-in dark palette, so any other palette, the light
// one included, reads as not dark.
bool appliedPaletteIsDark()
{
    return QApplication::palette().color(QPalette::Window) == AppPalette::dark().color(QPalette::Window);
}

} // namespace

class TestAppAppearance : public QObject {
    Q_OBJECT

    std::unique_ptr<AppStateWorld> m_world;
    // The desktop preference the state reads through ColorSchemeSource; setting dark changes it
    // silently, while switchTo also emits changed so the state reacts.
    std::unique_ptr<FixedColorScheme> m_desktop;
    // Made by the world with a pointer to m_desktop, so it has to be destroyed before m_desktop.
    std::unique_ptr<AppState> m_appState;

private slots:
    // Runs before every test function and every data row, so each row starts with a new world and
    // no leftover settings or files.
    void init()
    {
        m_world = std::make_unique<AppStateWorld>();
        m_desktop = std::make_unique<FixedColorScheme>();
        m_appState = m_world->makeAppState(Clock(), {}, m_desktop.get());
    }

    // The state goes first because it holds a pointer to the desktop scheme and was built from the
    // world.
    void cleanup()
    {
        m_appState.reset();
        m_desktop.reset();
        m_world.reset();
    }

    // Each row gives the setting, the desktop preference and the expected darkness. In the last
    // two rows the desktop is set opposite to the forced setting, which shows that the setting
    // wins.
    void applies_data()
    {
        QTest::addColumn<AppAppearance>("appearance");
        QTest::addColumn<bool>("desktopDark");
        QTest::addColumn<bool>("dark");

        QTest::addRow("system on a light desktop") << AppAppearance::system << false << false;
        QTest::addRow("system on a dark desktop") << AppAppearance::system << true << true;
        QTest::addRow("light on a dark desktop") << AppAppearance::light << true << false;
        QTest::addRow("dark on a light desktop") << AppAppearance::dark << false << true;
    }

    void applies()
    {
        QFETCH(AppAppearance, appearance);
        QFETCH(bool, desktopDark);
        QFETCH(bool, dark);

        m_desktop->dark = desktopDark;
        m_world->settings->setAppAppearance(appearance);
        m_world->settings->setTerminalAppearance(TerminalAppearance::followApp);
        // The spy is created after the settings change, so it counts only what applyAppAppearance
        // emits: exactly one signal per application.
        QSignalSpy effectiveChanged(m_appState.get(), &AppState::effectiveAppearanceChanged);
        m_appState->applyAppAppearance();

        QCOMPARE(effectiveChanged.count(), 1);
        // Every row expects the Fusion style, whichever palette ends up applied.
        QCOMPARE(QApplication::style()->objectName(), QStringLiteral("fusion"));
        QCOMPARE(appliedPaletteIsDark(), dark);
        QCOMPARE(m_appState->effectiveAppearanceIsDark(), dark);
        // With followApp, the terminal theme mirrors the effective appearance of the window.
        QCOMPARE(m_appState->claudeTheme(), dark ? QStringLiteral("dark") : QStringLiteral("light"));

        // Fixed terminal appearances do not follow the application.
        m_world->settings->setTerminalAppearance(TerminalAppearance::light);
        // Read straight after changing the setting with no further apply call, so claudeTheme has
        // to reflect the current terminal setting on each call.
        QCOMPARE(m_appState->claudeTheme(), QStringLiteral("light"));
        m_world->settings->setTerminalAppearance(TerminalAppearance::dark);
        QCOMPARE(m_appState->claudeTheme(), QStringLiteral("dark"));
    }

    // The managed files are written before the appearance is applied at start-up; with a
    // forced light appearance on a dark desktop they must still say "light".
    void startWritesTheThemeTheTerminalsWillShow()
    {
        // The descriptor gives start one environment with key work, whose managed files then
        // appear under base/env_work.
        QVERIFY(testsupport::writeFile(m_world->root->filePath(QStringLiteral("base/env_work/manager.json")),
            R"({"key": "work", "name": "Work", "createdAt": "2025-01-01T10:00:00Z"})"));
        m_desktop->dark = true;
        m_world->settings->setAppAppearance(AppAppearance::light);
        m_world->settings->setTerminalAppearance(TerminalAppearance::followApp);
        // start both writes the environment's .claude.json and applies the appearance; both must
        // say light although the desktop prefers dark.
        m_appState->start();

        const auto config = JSONValue::decode(
            testsupport::readFile(m_world->root->filePath(QStringLiteral("base/env_work/.claude.json"))));
        QVERIFY(config);
        // A missing theme key yields an empty string, which fails the comparison instead of
        // throwing.
        QCOMPARE(config->stringAt(u"theme").value_or(QString()), QStringLiteral("light"));
        QVERIFY(!appliedPaletteIsDark());
    }

    // Terminals and Claude Code's own theme follow the desktop along with the window.
    void followsTheDesktopOnlyForSystem()
    {
        QVERIFY(testsupport::writeFile(m_world->root->filePath(QStringLiteral("base/env_work/manager.json")),
            R"({"key": "work", "name": "Work", "createdAt": "2025-01-01T10:00:00Z"})"));
        // Re-reads the file on every call so each check sees what the state last wrote; an
        // unreadable or undecodable file gives an empty string.
        const auto claudeTheme = [this] {
            const auto config = JSONValue::decode(
                testsupport::readFile(m_world->root->filePath(QStringLiteral("base/env_work/.claude.json"))));
            return config ? config->stringAt(u"theme").value_or(QString()) : QString();
        };
        m_world->settings->setAppAppearance(AppAppearance::system);
        m_world->settings->setTerminalAppearance(TerminalAppearance::followApp);
        // m_desktop starts with dark false, so the system setting resolves to light here.
        m_appState->start();
        QVERIFY(!appliedPaletteIsDark());
        QCOMPARE(claudeTheme(), QStringLiteral("light"));

        // No apply call follows: the changed signal alone must make the state repaint and rewrite
        // the theme file.
        m_desktop->switchTo(true);
        QVERIFY(appliedPaletteIsDark());
        QCOMPARE(claudeTheme(), QStringLiteral("dark"));
        m_desktop->switchTo(false);
        QVERIFY(!appliedPaletteIsDark());
        QCOMPARE(claudeTheme(), QStringLiteral("light"));

        // Once light is forced, a later desktop change must leave the palette light.
        m_world->settings->setAppAppearance(AppAppearance::light);
        m_appState->applyAppAppearance();
        m_desktop->switchTo(true);
        QVERIFY(!appliedPaletteIsDark());
    }

    void palettesAreReadable_data()
    {
        QTest::addColumn<QPalette>("palette");
        QTest::addRow("light") << AppPalette::light();
        QTest::addRow("dark") << AppPalette::dark();
    }

    // Thresholds follow WCAG: 7:1 is the enhanced level, used for text on its usual background,
    // and 4.5:1 is the minimum level, used for selection, links and placeholders.
    void palettesAreReadable()
    {
        QFETCH(QPalette, palette);
        const auto ratio = [&palette](QPalette::ColorRole foreground, QPalette::ColorRole background,
                               QPalette::ColorGroup group = QPalette::Active) {
            return contrast(palette.color(group, foreground), palette.color(group, background));
        };
        QVERIFY(ratio(QPalette::Text, QPalette::Base) >= 7);
        QVERIFY(ratio(QPalette::WindowText, QPalette::Window) >= 7);
        QVERIFY(ratio(QPalette::ButtonText, QPalette::Button) >= 7);
        QVERIFY(ratio(QPalette::ToolTipText, QPalette::ToolTipBase) >= 7);
        QVERIFY(ratio(QPalette::HighlightedText, QPalette::Highlight) >= 4.5);
        QVERIFY(ratio(QPalette::Link, QPalette::Base) >= 4.5);
        QVERIFY(ratio(QPalette::PlaceholderText, QPalette::Base) >= 4.5);
        // Disabled text stays legible but visibly quieter than enabled text.
        const double disabled = ratio(QPalette::WindowText, QPalette::Window, QPalette::Disabled);
        QVERIFY(disabled >= 2.0);
        // The disabled ratio must be at least 2 but under half the enabled one; for example, an
        // enabled ratio of 12 allows disabled text between 2 and 6.
        QVERIFY(disabled < ratio(QPalette::WindowText, QPalette::Window) / 2);
    }
};

// Registers the class with the project's test runner; the moc include supplies the Q_OBJECT code
// for a class declared in a .cpp file.
CORVANE_TEST(TestAppAppearance)
#include "TestAppAppearance.moc"
