/*
 * Widget tests for the settings window in local mode, with only an app state in the context. They
 * cover tab order, defaults shown on empty preferences, picker labels, switches writing their
 * keys, appearance and font changes reaching a live terminal and the environment's files, the
 * agents pane, the local-mode panes and the single-window controller. init gives each test a fresh
 * SettingsUiWorld and creates the project folder; stored() reads what was written, separate from
 * what a widget displays. Terminal tests start the app state and spawn a shell in a
 * pseudo-terminal before opening the view.
 */
#include "SettingsUiWorld.h"

#include "servers/JSONValue.h"
#include "sessions/SessionViewModel.h"
#include "terminal/ScrollingTerminalView.h"
#include "terminal/TerminalRegistry.h"
#include "ui/settings/AccountSettings.h"
#include "ui/settings/PrivacySettings.h"
#include "ui/settings/SegmentedControl.h"
#include "ui/settings/TerminalSettings.h"
#include "ui/settings/ToggleSwitch.h"

#include "ui/display/Symbols.h"

#include "TestRegistry.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QUrl>

namespace {

// Clicks the centre of the first segment whose label matches. When none matches, QFAIL marks the
// test failed and returns from this helper only.
void clickSegment(SegmentedControl* control, const QString& label)
{
    for (int index = 0; index < control->count(); ++index) {
        if (control->label(index) == label) {
            QTest::mouseClick(control, Qt::LeftButton, {}, control->segmentRect(index).center());
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no segment ") + label));
}

// Reads the theme string from .claude.json in the environment directory; returns an empty string
// when the text does not decode or has no theme.
QString claudeThemeOnDisk(const QString& environmentDirectory)
{
    const auto value = JSONValue::decode(testsupport::readFile(environmentDirectory + QStringLiteral("/.claude.json")));
    if (!value)
        return QString();
    return value->stringAt(u"theme").value_or(QString());
}

} // namespace

// Records every URL the desktop is asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    // open is a slot so setUrlHandler can reach it by name.
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }
};

class TestSettingsWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<SettingsUiWorld> m_ui;

    AppState& appState() { return *m_ui->appState; }
    SettingsStore& settings() { return appState().settings(); }
    // The raw stored value, e.g. QVariant(false) after a switch is turned off; a key never written
    // gives an invalid QVariant.
    QVariant stored(const QString& key) { return settings().defaults().value(key); }

    // Delete-on-close is turned off so the returned unique_ptr stays the only owner.
    std::unique_ptr<SettingsView> openView(int tab = SettingsView::general)
    {
        auto view = std::make_unique<SettingsView>(m_ui->localContext());
        view->setAttribute(Qt::WA_DeleteOnClose, false);
        view->setCurrentTab(tab);
        view->show();
        return view;
    }

    // qFatal stops the run, since every later step needs the environment to exist.
    ClaudeEnvironment createEnvironment()
    {
        auto created = appState().createEnvironment(
            EnvironmentDraft { QStringLiteral("Work"), std::nullopt, std::nullopt, false, {} });
        if (!created)
            qFatal("environment not created: %s", qPrintable(created.error().description()));
        return *created;
    }

    // A plain terminal running the user's shell in a real pseudo-terminal.
    ScrollingTerminalView* openTerminal(const ClaudeEnvironment& environment)
    {
        // An empty command with the final argument true spawns a plain shell; the view is then
        // looked up by the new session's agent id.
        auto spawned = appState().spawnSession(environment, m_ui->project(), QString(), std::nullopt, true);
        if (!spawned)
            qFatal("terminal not spawned: %s", qPrintable(spawned.error().description()));
        return appState().registry().view((*spawned)->agentId());
    }

private slots:
    void init()
    {
        m_ui = std::make_unique<SettingsUiWorld>();
        QVERIFY(QDir().mkpath(m_ui->project()));
    }

    void cleanup() { m_ui.reset(); }

    // The width is checked after every switch so that panes of different heights or widths never
    // resize the window.
    void tabsInOrderWithSymbols()
    {
        auto view = openView();
        QCOMPARE(view->width(), SettingsView::windowWidth);
        const QStringList labels { QStringLiteral("General"), QStringLiteral("Terminal"),
            QStringLiteral("Notifications"), QStringLiteral("Privacy"), QStringLiteral("Account"),
            QStringLiteral("Agents") };
        for (int tab = 0; tab < labels.size(); ++tab) {
            QCOMPARE(view->tabButton(tab)->text(), labels.at(tab));
            QVERIFY(hasSymbol(SettingsView::tabSymbol(tab)));
            QTest::mouseClick(view->tabButton(tab), Qt::LeftButton);
            QCOMPARE(view->currentTab(), tab);
            QVERIFY(view->pane(tab)->isVisible());
            QVERIFY2(view->width() == SettingsView::windowWidth, qPrintable(labels.at(tab)));
        }
    }

    // Empty preferences: System; Dark; System Mono; 13 pt; Block; sound on, both notifications
    // off; agent messaging on and accept-by-default on.
    void showsDefaults()
    {
        auto view = openView();
        QCOMPARE(child<SegmentedControl>(view.get(), QStringLiteral("appAppearancePicker"))->currentText(),
            QStringLiteral("System"));
        QCOMPARE(child<SegmentedControl>(view.get(), QStringLiteral("terminalAppearancePicker"))->currentText(),
            QStringLiteral("Dark"));
        QCOMPARE(child<QComboBox>(view.get(), QStringLiteral("terminalFontPicker"))->currentText(),
            QStringLiteral("System Mono"));
        QCOMPARE(child<QSlider>(view.get(), QStringLiteral("terminalFontSizeSlider"))->value(), 13);
        QCOMPARE(child<QLabel>(view.get(), QStringLiteral("terminalFontSizeLabel"))->text(), QStringLiteral("13 pt"));
        QCOMPARE(child<SegmentedControl>(view.get(), QStringLiteral("terminalCursorPicker"))->currentText(),
            QStringLiteral("Block"));
        QVERIFY(child<ToggleSwitch>(view.get(), QStringLiteral("soundSwitch"))->isChecked());
        QVERIFY(!child<ToggleSwitch>(view.get(), QStringLiteral("notifyInBackgroundSwitch"))->isChecked());
        QVERIFY(!child<ToggleSwitch>(view.get(), QStringLiteral("notifySessionEndedSwitch"))->isChecked());
        QVERIFY(child<ToggleSwitch>(view.get(), QStringLiteral("mcpSwitch"))->isChecked());
        QVERIFY(child<ToggleSwitch>(view.get(), QStringLiteral("acceptAgentMessagesSwitch"))->isChecked());
    }

    // Each picker's labels are checked in order.
    void pickerLabels_data()
    {
        QTest::addColumn<QString>("picker");
        QTest::addColumn<QStringList>("labels");
        QTest::addRow("application appearance")
            << QStringLiteral("appAppearancePicker")
            << QStringList { QStringLiteral("System"), QStringLiteral("Light"), QStringLiteral("Dark") };
        QTest::addRow("terminal appearance")
            << QStringLiteral("terminalAppearancePicker")
            << QStringList { QStringLiteral("Dark"), QStringLiteral("Light"), QStringLiteral("Follow App") };
        QTest::addRow("cursor") << QStringLiteral("terminalCursorPicker")
                                << QStringList { QStringLiteral("Block"), QStringLiteral("Bar"),
                                       QStringLiteral("Underline") };
    }

    void pickerLabels()
    {
        QFETCH(QString, picker);
        QFETCH(QStringList, labels);
        auto view = openView();
        auto* control = child<SegmentedControl>(view.get(), picker);
        QStringList shown;
        for (int index = 0; index < control->count(); ++index)
            shown.append(control->label(index));
        QCOMPARE(shown, labels);
    }

    void switchesWriteTheirKeys_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("initially");
        QTest::addRow("sound") << int(SettingsView::notifications) << QStringLiteral("soundSwitch")
                               << QStringLiteral("cv.soundEnabled") << true;
        QTest::addRow("background") << int(SettingsView::notifications) << QStringLiteral("notifyInBackgroundSwitch")
                                    << QStringLiteral("cv.notifyInBackground") << false;
        QTest::addRow("session ended") << int(SettingsView::notifications) << QStringLiteral("notifySessionEndedSwitch")
                                       << QStringLiteral("cv.notifySessionEnded") << false;
        QTest::addRow("agent messaging") << int(SettingsView::agents) << QStringLiteral("mcpSwitch")
                                         << QStringLiteral("cv.mcpEnabled") << true;
        QTest::addRow("accept by default") << int(SettingsView::agents) << QStringLiteral("acceptAgentMessagesSwitch")
                                           << QStringLiteral("cv.defaultAcceptAgentMessages") << true;
    }

    // Both a mouse click and the space key flip the switch and write the key. A change made
    // through the store is then expected to show in the switch straight away.
    void switchesWriteTheirKeys()
    {
        QFETCH(int, tab);
        QFETCH(QString, name);
        QFETCH(QString, key);
        QFETCH(bool, initially);
        auto view = openView(tab);
        auto* toggle = child<ToggleSwitch>(view.get(), name);
        QVERIFY(toggle->isVisible());
        QCOMPARE(toggle->isChecked(), initially);

        QTest::mouseClick(toggle, Qt::LeftButton);
        QCOMPARE(toggle->isChecked(), !initially);
        QCOMPARE(stored(key), QVariant(!initially));
        QTest::keyClick(toggle, Qt::Key_Space);
        QCOMPARE(stored(key), QVariant(initially));

        // A change made elsewhere shows at once.
        if (name == QLatin1String("soundSwitch"))
            settings().setSoundEnabled(!initially);
        else if (name == QLatin1String("notifyInBackgroundSwitch"))
            settings().setNotifyInBackground(!initially);
        else if (name == QLatin1String("notifySessionEndedSwitch"))
            settings().setNotifySessionEnded(!initially);
        else if (name == QLatin1String("mcpSwitch"))
            settings().setMcpEnabled(!initially);
        else
            settings().setDefaultAcceptAgentMessages(!initially);
        QCOMPARE(toggle->isChecked(), !initially);
    }

    // The appearance sequence: stored, applied to the application, every terminal restyled and
    // the managed files rewritten; "Follow App" terminals follow the application at once.
    void appearanceRestylesTerminalsAndFiles()
    {
        // The terminal background starts dark, the Dark default noted in showsDefaults.
        appState().start();
        settings().setMcpEnabled(false);
        const ClaudeEnvironment environment = createEnvironment();
        const QString environmentDirectory = appState().store().environmentDirectory(environment.key);
        ScrollingTerminalView* terminal = openTerminal(environment);
        QVERIFY(terminal);
        terminal->resize(400, 200);
        terminal->show();
        QVERIFY(QTest::qWaitForWindowExposed(terminal));
        // Bottom centre, 10 px up: a spot that should show only the background colour.
        const QPoint inside(terminal->width() / 2, terminal->height() - 10);
        // Polled because the first paint of the pseudo-terminal output comes after exposure.
        QTRY_COMPARE(terminal->grab().toImage().pixelColor(inside), TerminalTheme::dark().background);

        auto view = openView();
        clickSegment(
            child<SegmentedControl>(view.get(), QStringLiteral("appAppearancePicker")), QStringLiteral("Light"));
        QCOMPARE(settings().appAppearance(), AppAppearance::light);
        QCOMPARE(stored(QStringLiteral("cv.appAppearance")), QVariant(QStringLiteral("light")));
        QCOMPARE(QApplication::palette().color(QPalette::Window), AppPalette::light().color(QPalette::Window));

        view->setCurrentTab(SettingsView::terminal);
        clickSegment(child<SegmentedControl>(view.get(), QStringLiteral("terminalAppearancePicker")),
            QStringLiteral("Follow App"));
        QCOMPARE(stored(QStringLiteral("cv.terminalAppearance")), QVariant(QStringLiteral("followApp")));
        // With the application set to Light, "Follow App" turns the terminal light and rewrites
        // the environment's theme to "light".
        QTRY_COMPARE(terminal->grab().toImage().pixelColor(inside), TerminalTheme::light().background);
        QCOMPARE(claudeThemeOnDisk(environmentDirectory), QStringLiteral("light"));

        view->setCurrentTab(SettingsView::general);
        clickSegment(
            child<SegmentedControl>(view.get(), QStringLiteral("appAppearancePicker")), QStringLiteral("Dark"));
        QCOMPARE(QApplication::palette().color(QPalette::Window), AppPalette::dark().color(QPalette::Window));
        // Changing only the application appearance now carries the terminal and the file to dark
        // as well.
        QTRY_COMPARE(terminal->grab().toImage().pixelColor(inside), TerminalTheme::dark().background);
        QCOMPARE(claudeThemeOnDisk(environmentDirectory), QStringLiteral("dark"));
        // Restyling changes colours without restarting the shell.
        QVERIFY(terminal->isProcessRunning());
    }

    // Moving the slider from 13 to 16 hands 14, 15 and 16 to the terminals and stores 16.
    void sizeSliderWalksEveryStep()
    {
        appState().start();
        ScrollingTerminalView* terminal = openTerminal(createEnvironment());
        QVERIFY(terminal);
        QList<double> seen;
        // Records the stored font size on each change signal, which is what proves the slider
        // reports every step.
        connect(
            &settings(), &SettingsStore::changed, this, [this, &seen] { seen.append(settings().terminalFontSize()); });

        auto view = openView(SettingsView::terminal);
        auto* slider = child<QSlider>(view.get(), QStringLiteral("terminalFontSizeSlider"));
        slider->setValue(16);
        QCOMPARE(seen, (QList<double> { 14, 15, 16 }));
        QCOMPARE(stored(QStringLiteral("cv.terminalFontSize")).toDouble(), 16.0);
        QCOMPARE(terminal->getTerminalFont().pointSizeF(), 16.0);
        QCOMPARE(child<QLabel>(view.get(), QStringLiteral("terminalFontSizeLabel"))->text(), QStringLiteral("16 pt"));

        seen.clear();
        // One key step moves by 1, from 16 to 15.
        QTest::keyClick(slider, Qt::Key_Left);
        QCOMPARE(seen, (QList<double> { 15 }));
        QCOMPARE(terminal->getTerminalFont().pointSizeF(), 15.0);
    }

    // The rows imply a slider range of 10 to 20. A size of 9.5 sits at 10 and 24 at 20, while 12.5
    // rounds to 13; the label drops any fraction, so 9.5 reads "9 pt" and 12.5 reads "12 pt".
    void sizeOutsideTheSlider_data()
    {
        QTest::addColumn<double>("storedSize");
        QTest::addColumn<int>("sliderValue");
        QTest::addColumn<QString>("label");
        QTest::addRow("below") << 9.5 << 10 << QStringLiteral("9 pt");
        QTest::addRow("above") << 24.0 << 20 << QStringLiteral("24 pt");
        QTest::addRow("fraction inside") << 12.5 << 13 << QStringLiteral("12 pt");
    }

    // Shown at the nearer end of the slider, stored unchanged until the user moves it.
    void sizeOutsideTheSlider()
    {
        QFETCH(double, storedSize);
        QFETCH(int, sliderValue);
        QFETCH(QString, label);
        settings().setTerminalFontSize(storedSize);
        auto view = openView(SettingsView::terminal);
        QCOMPARE(child<QSlider>(view.get(), QStringLiteral("terminalFontSizeSlider"))->value(), sliderValue);
        QCOMPARE(child<QLabel>(view.get(), QStringLiteral("terminalFontSizeLabel"))->text(), label);
        QCOMPARE(settings().terminalFontSize(), storedSize);
    }

    // An empty stored name means the system monospace font; the display name differs from the
    // stored one, e.g. "Menlo-Regular" is shown as "Menlo".
    void fontPicker_data()
    {
        QTest::addColumn<QString>("storedName");
        QTest::addColumn<QString>("shown");
        QTest::addRow("system") << QStringLiteral("") << QStringLiteral("System Mono");
        QTest::addRow("menlo") << QStringLiteral("Menlo-Regular") << QStringLiteral("Menlo");
        QTest::addRow("jetbrains") << QStringLiteral("JetBrainsMono-Regular") << QStringLiteral("JetBrains Mono");
        QTest::addRow("stored by other means") << QStringLiteral("DejaVu Sans Mono") << QStringLiteral("");
    }

    // Matched by stored name; an unknown name selects nothing.
    void fontPicker()
    {
        QFETCH(QString, storedName);
        QFETCH(QString, shown);
        settings().setTerminalFontName(storedName);
        auto view = openView(SettingsView::terminal);
        auto* picker = child<QComboBox>(view.get(), QStringLiteral("terminalFontPicker"));
        QCOMPARE(picker->currentText(), shown);
        // An unknown name leaves the index at -1 and the text empty, and the stored value is kept.
        QCOMPARE(picker->currentIndex() < 0, shown.isEmpty());
    }

    void fontAndCursorChoices()
    {
        appState().start();
        ScrollingTerminalView* terminal = openTerminal(createEnvironment());
        auto view = openView(SettingsView::terminal);
        auto* picker = child<QComboBox>(view.get(), QStringLiteral("terminalFontPicker"));
        const QStringList labels { QStringLiteral("System Mono"), QStringLiteral("SF Mono"), QStringLiteral("Menlo"),
            QStringLiteral("Monaco"), QStringLiteral("JetBrains Mono") };
        QStringList offered;
        for (int index = 0; index < picker->count(); ++index)
            offered.append(picker->itemText(index));
        QCOMPARE(offered, labels);

        // Chosen the way a user does: open the list, pick, confirm.
        picker->setFocus();
        QTest::keyClick(picker, Qt::Key_Down);
        QTest::keyClick(picker, Qt::Key_Down);
        QCOMPARE(stored(QStringLiteral("cv.terminalFontName")), QVariant(QStringLiteral("Menlo-Regular")));
        // The terminal takes the family that the app state derives from the setting.
        QCOMPARE(terminal->getTerminalFont().family(), appState().terminalFont().family());

        clickSegment(
            child<SegmentedControl>(view.get(), QStringLiteral("terminalCursorPicker")), QStringLiteral("Bar"));
        QCOMPARE(settings().terminalCursorStyle(), TerminalCursorStyle::bar);
        QCOMPARE(stored(QStringLiteral("cv.terminalCursorStyle")), QVariant(QStringLiteral("bar")));
    }

    void agentsPane()
    {
        UrlRecorder recorder;
        // The file-scheme handler catches the reveal so no file manager opens during the test.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
        auto view = openView(SettingsView::agents);
        QCOMPARE(
            child<QLabel>(view.get(), QStringLiteral("hookServerAddress"))->text(), QStringLiteral("127.0.0.1:47711"));
        QCOMPARE(child<QLabel>(view.get(), QStringLiteral("mcpServerAddress"))->text(),
            QStringLiteral("127.0.0.1:47712/mcp"));
        auto* reveal = child<QPushButton>(view.get(), QStringLiteral("revealEnvironmentsFolderButton"));
        QCOMPARE(reveal->text(), QStringLiteral("Reveal Environments Folder"));
        QTest::mouseClick(reveal, Qt::LeftButton);
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        // The reveal button opens the store's base directory, not an individual environment
        // folder.
        QCOMPARE(recorder.opened, (QList<QUrl> { QUrl::fromLocalFile(appState().store().baseDirectory()) }));
    }

    // Without an account service the two panes say so and offer neither sharing nor sign-out.
    void localModePanes()
    {
        // Both panes are checked through the same view, switching tabs in turn.
        auto view = openView();
        for (const int tab : { int(SettingsView::privacy), int(SettingsView::account) }) {
            view->setCurrentTab(tab);
            QWidget* pane = view->pane(tab);
            QVERIFY(pane->findChild<QWidget*>(QStringLiteral("localModeNotice")));
            QVERIFY(pane->findChildren<ToggleSwitch*>().isEmpty());
            QVERIFY(pane->findChildren<QPushButton*>().isEmpty());
        }
    }

    // One window at a time; closing it forgets its view state.
    void singleWindowFromTheMenu()
    {
        // A second trigger reuses the open window and keeps its tab. After a close the controller
        // forgets the window, and the next trigger opens a new one on General.
        SettingsWindowController controller(m_ui->localContext());
        QMenu menu;
        QAction* action = installSettingsAction(&menu, controller);
        QCOMPARE(action->text(), QStringLiteral("Settings…"));
        QCOMPARE(action->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));

        action->trigger();
        QPointer<SettingsView> first = controller.window();
        QVERIFY(first && first->isVisible());
        first->setCurrentTab(SettingsView::agents);
        action->trigger();
        QCOMPARE(controller.window(), first.data());
        QCOMPARE(first->currentTab(), int(SettingsView::agents));

        first->close();
        QTRY_VERIFY(!first);
        QCOMPARE(controller.window(), nullptr);
        action->trigger();
        QVERIFY(controller.window());
        QCOMPARE(controller.window()->currentTab(), int(SettingsView::general));
    }

    // Six tabs in each palette, named from the lower-cased tab label, e.g.
    // "settings-privacy-dark"; the light palette is restored afterwards.
    void screenshots()
    {
        auto view = openView();
        for (const bool dark : { false, true }) {
            AppPalette::apply(*qApp, dark);
            for (int tab = 0; tab < 6; ++tab) {
                view->setCurrentTab(tab);
                QApplication::processEvents();
                saveScreenshot(view.get(),
                    QStringLiteral("settings-") + SettingsView::tabLabel(tab).toLower()
                        + (dark ? QStringLiteral("-dark") : QStringLiteral("-light")));
            }
        }
        AppPalette::apply(*qApp, false);
    }
};

CORVANE_TEST(TestSettingsWindow)
#include "TestSettingsWindow.moc"
