/*
 * Drives the main window and its sidebar the way a user would, through simulated clicks, key
 * presses, context menus and dialogs, and checks the resulting application state. Each test builds
 * a SidebarWorld holding environments, sessions and past sessions. show() then wraps that world's
 * appState in a MainWindow and waits until the window is exposed. cleanup() closes every other
 * visible top-level window, then destroys the window before the world whose appState it was built
 * from. The helpers find painted rows and delegate buttons by their geometry, read menus as text
 * lists, and poll for dialogs that open as separate top-level windows.
 */
#include "SidebarWorld.h"

#include "settings/SettingsStore.h"
#include "terminal/TerminalContainerView.h"
#include "ui/EnvironmentSheet.h"
#include "ui/MainWindow.h"
#include "ui/NewSessionPopover.h"
#include "ui/TerminalStage.h"
#include "ui/Widgets.h"
#include "ui/inspector/SessionInspector.h"
#include "ui/inspector/ToolCallDetailDialog.h"
#include "ui/sidebar/RenameDialog.h"
#include "ui/sidebar/SidebarDelegate.h"
#include "ui/sidebar/SidebarModel.h"
#include "ui/sidebar/SidebarView.h"
#include "ui/sidebar/StartupErrorBanner.h"

#include "TestRegistry.h"
#include "TestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QToolButton>

namespace {

using Button = SidebarDelegate::Button;

// Flattens a menu into comparable strings so that one QStringList comparison checks order, labels
// and enabled state together. Separators become "---" and disabled actions get " (off)" appended,
// so a disabled "Delete Environment…" reads "Delete Environment… (off)".
QStringList actionTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions())
        texts.append(action->isSeparator()
                ? QStringLiteral("---")
                : action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)")));
    return texts;
}

// Matches on the full text, so a label must include its ellipsis character to be found. Returns
// the first match, or nullptr when no action has that text.
QAction* actionNamed(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Dialogs open as their own windows, so they are searched among the top-level widgets rather than
// among the main window's children. Polls for up to 5000 ms until a visible widget of type T
// appears, also matching objectName when one is given. If several widgets match, the last one in
// the list wins. A timeout yields nullptr, which callers check with QVERIFY.
template <typename T> T* waitForTopLevel(const QString& objectName = {})
{
    T* found = nullptr;
    const auto look = [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* candidate = qobject_cast<T*>(widget);
            if (candidate && candidate->isVisible() && (objectName.isEmpty() || candidate->objectName() == objectName))
                found = candidate;
        }
        return found != nullptr;
    };
    if (!QTest::qWaitFor(look, 5000))
        return nullptr;
    return found;
}

} // namespace

// The sidebar and the window driven as a user would: clicks on painted rows and buttons,
// context menus, dialogs and the keyboard.
class TestSidebarView : public QObject {
    Q_OBJECT

    std::unique_ptr<SidebarWorld> m_world;
    // Declared after m_world, so when the test object is destroyed the window goes first;
    // cleanup() resets the two in the same order.
    std::unique_ptr<MainWindow> m_window;

    SidebarView* sidebar() const { return m_window->sidebar(); }
    SidebarModel* model() const { return sidebar()->model(); }

    // Builds a default world only when the test hasn't already made one, so spawnTerminals matters
    // only in that case. This is why the popover test passes true both to SidebarWorld and to
    // show(). A QVERIFY failure here returns from show() only, though QtTest still records it.
    void show(bool spawnTerminals = false)
    {
        if (!m_world)
            m_world = std::make_unique<SidebarWorld>(spawnTerminals);
        m_window = std::make_unique<MainWindow>(*m_world->appState);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // Clicks the row's centre, or the centre of the rect the delegate gives for one of its painted
    // buttons on that row. scrollTo brings the row into the viewport so the point lands on it. An
    // invalid rect, such as for a row under a collapsed parent, fails the test. The pointer is
    // moved onto the point before it is clicked.
    void click(const QModelIndex& index, Button button = Button::none)
    {
        QTreeView* tree = sidebar()->treeView();
        tree->scrollTo(index);
        const QRect row = tree->visualRect(index);
        QVERIFY(row.isValid());
        const QPoint at
            = button == Button::none ? row.center() : sidebar()->delegate()->buttonRect(row, index, button).center();
        QTest::mouseMove(tree->viewport(), at);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
    }

    // Searches the top-level sections for the one whose display text is "Past Sessions" instead of
    // assuming its position, then returns that section's child at row. Returns an invalid index
    // when no such section exists.
    QModelIndex pastRow(int row) const
    {
        for (int s = 0; s < model()->rowCount(); ++s) {
            if (model()->index(s, 0).data().toString() == QStringLiteral("Past Sessions"))
                return model()->index(row, 0, model()->index(s, 0));
        }
        return {};
    }

private slots:
    // Runs after every test function and data row. It first restores the default folder chooser,
    // because a test's stub lambda captures that test's locals by reference. It then closes
    // leftover alerts, sheets and dialogs so the next test's waitForTopLevel cannot pick one up.
    // Finally it drops the window, then the world.
    void cleanup()
    {
        EnvironmentSheet::setFolderChooser({});
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget != m_window.get() && widget->isVisible() && widget->isWindow())
                widget->close();
        }
        m_window.reset();
        m_world.reset();
    }

    void selectAndRename()
    {
        m_world = std::make_unique<SidebarWorld>();
        const ClaudeEnvironment work = m_world->addEnvironment(QStringLiteral("Work"));
        SessionViewModel* session = m_world->addSession(work, m_world->folder(QStringLiteral("api")));
        show();
        // With nothing selected, the window shows the plain application title and Close Session is
        // disabled.
        QCOMPARE(m_window->windowTitle(), QStringLiteral("Corvane"));
        QVERIFY(!m_window->closeSessionAction()->isEnabled());

        // Clicking the row selects its session in appState, and the window title follows that
        // session's display title.
        click(model()->indexOfSession(session));
        QCOMPARE(m_world->appState->selectedAgentId(), session->agentId());
        QCOMPARE(m_window->windowTitle(), session->displayTitle());
        QVERIFY(model()->indexOfSession(session).data(SidebarModel::IsSelectedRole).toBool());

        // Each rename opens a fresh context menu and dialog. selectAll before typing makes the
        // typed text replace the current name rather than extend it.
        const auto rename = [&](const QString& typed) {
            std::unique_ptr<QMenu> menu(sidebar()->createContextMenu(model()->indexOfSession(session)));
            actionNamed(menu.get(), QStringLiteral("Rename…"))->trigger();
            auto* dialog = waitForTopLevel<RenameDialog>();
            QVERIFY(dialog);
            QCOMPARE(dialog->nameField()->placeholderText(), QStringLiteral("Session name"));
            dialog->nameField()->selectAll();
            QTest::keyClicks(dialog->nameField(), typed);
            QTest::keyClick(dialog->nameField(), Qt::Key_Return);
            // The wait ends whether the dialog was only hidden or closed.
            QTRY_VERIFY(!dialog->isVisible() || dialog->isHidden());
        };
        // Leading and trailing spaces and the tab are trimmed, so "  Deploy fix \t" is stored as
        // "Deploy fix", and the custom name then becomes the window title.
        rename(QStringLiteral("  Deploy fix \t"));
        QCOMPARE(session->customName(), std::optional<QString>(QStringLiteral("Deploy fix")));
        QCOMPARE(m_window->windowTitle(), QStringLiteral("Deploy fix"));
        // Once a custom name is set, the row's menu gains Reset to Automatic Name ahead of the
        // separator.
        std::unique_ptr<QMenu> menu(sidebar()->createContextMenu(model()->indexOfSession(session)));
        QCOMPARE(actionTexts(menu.get()),
            (QStringList { QStringLiteral("Rename…"), QStringLiteral("Reset to Automatic Name"), QStringLiteral("---"),
                QStringLiteral("Close Session") }));

        // Whitespace-only input clears the custom name to nullopt instead of storing an empty
        // string. The title then falls back to the automatic display title, and the reset action
        // disappears from the menu.
        rename(QStringLiteral("   "));
        QCOMPARE(session->customName(), std::nullopt);
        QCOMPARE(m_window->windowTitle(), session->displayTitle());
        menu.reset(sidebar()->createContextMenu(model()->indexOfSession(session)));
        QVERIFY(!actionNamed(menu.get(), QStringLiteral("Reset to Automatic Name")));
    }

    // Covers two kinds of row: a session, which moves to Past Sessions when closed, and a plain
    // terminal, which leaves no past entry.
    void closeFromTheRow_data()
    {
        QTest::addColumn<bool>("isTerminal");
        QTest::addColumn<QString>("toolTip");
        QTest::addColumn<int>("pastSessions");
        QTest::addRow("Claude Code session") << false << QStringLiteral("Close session (moves to Past Sessions)") << 1;
        QTest::addRow("plain terminal") << true << QStringLiteral("Close terminal") << 0;
    }

    void closeFromTheRow()
    {
        QFETCH(bool, isTerminal);
        QFETCH(QString, toolTip);
        QFETCH(int, pastSessions);
        m_world = std::make_unique<SidebarWorld>();
        const ClaudeEnvironment work = m_world->addEnvironment(QStringLiteral("Work"));
        SessionViewModel* session = m_world->addSession(work, m_world->folder(QStringLiteral("api")), isTerminal);
        show();
        const QModelIndex row = model()->indexOfSession(session);
        const QRect rect = sidebar()->treeView()->visualRect(row);
        // The delegate answers tooltips by hit-testing a point, so the centre of the close
        // button's rect is queried.
        const QRect close = sidebar()->delegate()->buttonRect(rect, row, Button::close);
        QCOMPARE(sidebar()->delegate()->toolTipAt(rect, row, close.center()), toolTip);
        // A terminal row has no open-terminal button, so that button's rect is empty exactly when
        // isTerminal is true.
        QCOMPARE(sidebar()->delegate()->buttonRect(rect, row, Button::openTerminal).isEmpty(), isTerminal);
        click(row, Button::close);
        QVERIFY(m_world->appState->sessions().isEmpty());
        QCOMPARE(int(m_world->appState->pastSessions().size()), pastSessions);
        // pastRow(0).parent() recovers the Past Sessions section index itself, whose child count
        // is checked.
        QCOMPARE(model()->rowCount(pastRow(0).parent()), 1); // a past row, or the empty text
    }

    // Covers three paths: a live session disables deletion, a cancelled confirmation keeps
    // everything, and a confirmed one removes the environment together with its past session.
    void deleteEnvironment_data()
    {
        QTest::addColumn<bool>("withLiveSession");
        QTest::addColumn<bool>("confirm");
        QTest::addRow("refused while a session runs") << true << false;
        QTest::addRow("cancelled") << false << false;
        QTest::addRow("deleted with its past sessions") << false << true;
    }

    void deleteEnvironment()
    {
        QFETCH(bool, withLiveSession);
        QFETCH(bool, confirm);
        m_world = std::make_unique<SidebarWorld>();
        const ClaudeEnvironment work = m_world->addEnvironment(QStringLiteral("Work"));
        // One past session belongs to the environment, so the test can check what deletion does to
        // past sessions.
        m_world->setPastSessions(
            { SidebarWorld::past(QStringLiteral("c1"), work.key, m_world->folder(QStringLiteral("api"))) });
        if (withLiveSession)
            m_world->addSession(work, m_world->folder(QStringLiteral("api")), true);
        show();
        std::unique_ptr<QMenu> menu(sidebar()->createContextMenu(model()->indexOfEnvironment(work.key)));
        if (withLiveSession) {
            QCOMPARE(actionTexts(menu.get()),
                (QStringList { QStringLiteral("Edit Environment…"), QStringLiteral("---"),
                    QStringLiteral("Delete Environment… (off)"),
                    QStringLiteral("Close its active sessions first (off)") }));
            // Deletion is disabled for this row, so the confirmation path isn't exercised.
            return;
        }
        QCOMPARE(actionTexts(menu.get()),
            (QStringList {
                QStringLiteral("Edit Environment…"), QStringLiteral("---"), QStringLiteral("Delete Environment…") }));
        actionNamed(menu.get(), QStringLiteral("Delete Environment…"))->trigger();
        // The confirmation box is a separate window and is found by its object name.
        auto* box = waitForTopLevel<QMessageBox>(QStringLiteral("deleteEnvironmentConfirmation"));
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("Delete “Work”?"));
        QCOMPARE(box->informativeText(),
            QStringLiteral(
                "This removes its settings and signs out its Claude account on this computer. Past sessions in it can "
                "no longer be resumed. This can't be undone."));
        // Buttons are found by object name rather than label, and the checks right after the click
        // expect the outcome to be applied already.
        box->findChild<QPushButton*>(confirm ? QStringLiteral("deleteButton") : QStringLiteral("cancelButton"))
            ->click();
        QCOMPARE(m_world->appState->environments().empty(), confirm);
        QCOMPARE(m_world->appState->pastSessions().empty(), confirm);
        // Once the only environment is deleted, the first top-level row reads "Environments"
        // instead of "Work".
        QCOMPARE(
            model()->index(0, 0).data().toString(), confirm ? QStringLiteral("Environments") : QStringLiteral("Work"));
    }

    void resumeFromAPastRow_data()
    {
        QTest::addColumn<bool>("environmentExists");
        QTest::addRow("starts a session") << true;
        QTest::addRow("environment gone: the alert") << false;
    }

    void resumeFromAPastRow()
    {
        QFETCH(bool, environmentExists);
        m_world = std::make_unique<SidebarWorld>();
        const ClaudeEnvironment work = m_world->addEnvironment(QStringLiteral("Work"));
        // The past record points either at the real environment's key or at "gone", a key that no
        // environment has.
        m_world->setPastSessions(
            { SidebarWorld::past(QStringLiteral("c1"), environmentExists ? work.key : QStringLiteral("gone"),
                m_world->folder(QStringLiteral("api")), QStringLiteral("Old talk")) });
        show();
        click(pastRow(0), Button::resume);
        if (environmentExists) {
            // Resuming creates exactly one live session, selects it and sets no action error.
            QCOMPARE(m_world->appState->sessions().size(), 1);
            QCOMPARE(m_world->appState->selectedAgentId(), m_world->appState->sessions().first()->agentId());
            QCOMPARE(m_world->appState->actionError(), std::nullopt);
            return;
        }
        // A missing environment starts no session; the error stored on appState is the same text
        // the alert shows.
        QVERIFY(m_world->appState->sessions().isEmpty());
        QVERIFY(m_world->appState->actionError().has_value());
        auto* alert = waitForTopLevel<QMessageBox>(QStringLiteral("actionErrorAlert"));
        QVERIFY(alert);
        QCOMPARE(alert->informativeText(), *m_world->appState->actionError());
    }

    void removeAPastSession()
    {
        m_world = std::make_unique<SidebarWorld>();
        // Two records share the environment key "w", so removing the first leaves only "c2".
        m_world->setPastSessions(
            { SidebarWorld::past(QStringLiteral("c1"), QStringLiteral("w"), m_world->folder(QStringLiteral("a"))),
                SidebarWorld::past(QStringLiteral("c2"), QStringLiteral("w"), m_world->folder(QStringLiteral("b"))) });
        show();
        std::unique_ptr<QMenu> menu(sidebar()->createContextMenu(pastRow(0)));
        // A past row's menu holds a single action.
        QCOMPARE(actionTexts(menu.get()), QStringList { QStringLiteral("Remove from List") });
        menu->actions().first()->trigger();
        QCOMPARE(m_world->appState->pastSessions().size(), std::size_t(1));
        QCOMPARE(m_world->appState->pastSessions().front().conversationId, QStringLiteral("c2"));
        // The removal is also persisted: reloading the record store yields one record.
        QCOMPARE(m_world->appState->recordStore().load().size(), std::size_t(1));
    }

    void createAndEditAnEnvironment()
    {
        show();
        auto* newButton = sidebar()->findChild<QToolButton*>(QStringLiteral("newEnvironmentButton"));
        QCOMPARE(newButton->toolTip(), QStringLiteral("Create a new Claude environment"));
        newButton->click();
        auto* sheet = waitForTopLevel<EnvironmentSheet>();
        QVERIFY(sheet);
        auto* name = sheet->findChild<QLineEdit*>(QStringLiteral("nameField"));
        auto* save = sheet->findChild<QPushButton*>(QStringLiteral("saveButton"));
        QCOMPARE(save->text(), QStringLiteral("Create"));
        // A whitespace-only name keeps Create disabled, and pressing Return then creates nothing.
        QTest::keyClicks(name, QStringLiteral("   "));
        QVERIFY(!save->isEnabled());
        QTest::keyClick(name, Qt::Key_Return);
        QVERIFY(m_world->appState->environments().empty());

        const QString folder = m_world->folder(QStringLiteral("code"));
        // Only the chooser whose accept label is "Set Default" receives the folder; any other
        // chooser gets nullopt. The lambda captures folder by reference, and cleanup() clears the
        // stub.
        EnvironmentSheet::setFolderChooser([&](QWidget*, const QString& accept, const std::optional<QString>&) {
            return accept == QStringLiteral("Set Default") ? std::optional<QString>(folder) : std::nullopt;
        });
        sheet->findChild<QPushButton*>(QStringLiteral("chooseFolderButton"))->click();
        // The chosen folder is shown abbreviated with "~".
        QCOMPARE(
            sheet->findChild<ElidedLabel*>(QStringLiteral("defaultFolderLabel"))->text(), QStringLiteral("~/code"));
        sheet->findChild<TintButton*>(QStringLiteral("tint-teal"))->click();
        sheet->findChild<QToolButton*>(QStringLiteral("toolListToggle"))->click();
        sheet->findChild<QCheckBox*>(QStringLiteral("tool-Bash"))->click();
        sheet->findChild<QCheckBox*>(QStringLiteral("bypassCheckBox"))->click();
        // Turning bypass on disables the per-tool list.
        QVERIFY(!sheet->findChild<QWidget*>(QStringLiteral("toolList"))->isEnabled());
        // Trailing spaces are trimmed on save, so "Work  " is stored as "Work", and the non-blank
        // name enables Create.
        QTest::keyClicks(name, QStringLiteral("Work  "));
        QVERIFY(save->isEnabled());
        QTest::keyClick(name, Qt::Key_Return);
        QTRY_VERIFY(!sheet || !sheet->isVisible());

        QCOMPARE(m_world->appState->environments().size(), std::size_t(1));
        ClaudeEnvironment created = m_world->appState->environments().front();
        QCOMPARE(created.name, QStringLiteral("Work"));
        QCOMPARE(created.defaultWorkingDirectory, std::optional<QString>(folder));
        QCOMPARE(created.tint, std::optional<QString>(QStringLiteral("teal")));
        QVERIFY(created.bypassPermissions);
        // Ticking the Bash box stores the pattern "Bash(*)", and it is kept even though bypass is
        // on.
        QCOMPARE(created.allowedTools, QStringList { QStringLiteral("Bash(*)") });
        // The environment row's subtitle shows its default folder.
        QCOMPARE(model()->index(0, 0).data(SidebarModel::SubtitleRole).toString(), QStringLiteral("~/code"));

        // Edit: the captured record, the selected tint pressed again clears it, Escape discards.
        std::unique_ptr<QMenu> menu(sidebar()->createContextMenu(model()->index(0, 0)));
        actionNamed(menu.get(), QStringLiteral("Edit Environment…"))->trigger();
        // QPointer becomes null once the sheet is deleted, which is how its closing is awaited.
        QPointer<EnvironmentSheet> edit = waitForTopLevel<EnvironmentSheet>();
        // In edit mode the tool list is visible without pressing the toggle.
        QVERIFY(edit && !edit->isCreateMode());
        QCOMPARE(edit->findChild<QLineEdit*>(QStringLiteral("nameField"))->text(), QStringLiteral("Work"));
        QCOMPARE(edit->findChild<QPushButton*>(QStringLiteral("saveButton"))->text(), QStringLiteral("Save"));
        QVERIFY(edit->findChild<QWidget*>(QStringLiteral("toolList"))->isVisible());
        edit->findChild<TintButton*>(QStringLiteral("tint-teal"))->click();
        QCOMPARE(edit->tint(), std::nullopt);
        edit->findChild<QToolButton*>(QStringLiteral("clearFolderButton"))->click();
        QTest::keyClick(edit->findChild<QLineEdit*>(QStringLiteral("nameField")), Qt::Key_Escape);
        QTRY_VERIFY(!edit);
        // Escape discards the tint and folder changes, so the stored environment still equals the
        // copy taken before editing.
        QCOMPARE(m_world->appState->environments().front(), created);

        menu.reset(sidebar()->createContextMenu(model()->index(0, 0)));
        actionNamed(menu.get(), QStringLiteral("Edit Environment…"))->trigger();
        edit = waitForTopLevel<EnvironmentSheet>();
        QVERIFY(edit);
        edit->findChild<TintButton*>(QStringLiteral("tint-teal"))->click();
        edit->findChild<QCheckBox*>(QStringLiteral("bypassCheckBox"))->click();
        auto* editName = edit->findChild<QLineEdit*>(QStringLiteral("nameField"));
        // Moves the cursor to the end without selecting, so " Two" is appended and "Work" becomes
        // "Work Two".
        editName->end(false);
        QTest::keyClicks(editName, QStringLiteral(" Two"));
        QTest::keyClick(editName, Qt::Key_Return);
        QTRY_VERIFY(!edit);
        created = m_world->appState->environments().front();
        QCOMPARE(created.name, QStringLiteral("Work Two"));
        // Clicking the already selected teal tint clears it to nullopt, and the second bypass
        // click turns bypass off. The allowed tools stay unchanged.
        QCOMPARE(created.tint, std::nullopt);
        QVERIFY(!created.bypassPermissions);
        QCOMPARE(created.allowedTools, QStringList { QStringLiteral("Bash(*)") });
    }

    void popoverStartsASessionInAPlainShell()
    {
        // Built with true, matching show(true), so that starting a session can host a terminal on
        // the stage.
        m_world = std::make_unique<SidebarWorld>(true);
        const QString api = m_world->folder(QStringLiteral("api"));
        const QString web = m_world->folder(QStringLiteral("web"));
        const ClaudeEnvironment work = m_world->addEnvironment(QStringLiteral("Work"), api);
        // Default folder first with its pin, recent folders after it, each once.
        ClaudeEnvironment withRecent = work;
        withRecent.recentFolders = QStringList { api, web };
        // api appears both as the default and in the recent folders, but it is listed once, first
        // and pinned; web follows unpinned.
        QCOMPARE(folderEntries(withRecent), (QList<FolderEntry> { { api, true }, { web, false } }));
        show(true);

        click(model()->indexOfEnvironment(work.key), Button::newSession);
        QPointer<NewSessionPopover> popover = sidebar()->newSessionPopover();
        QVERIFY(popover && popover->isVisible());
        QCOMPARE(sidebar()->newSessionEnvKey(), std::optional<QString>(work.key));
        QCOMPARE(
            popover->findChild<QLabel*>(QStringLiteral("popoverTitle"))->text(), QStringLiteral("New Session — Work"));
        const auto rows = popover->findChildren<PopoverRowButton*>(QStringLiteral("folderRow"));
        // The app holds work, not withRecent, so the popover lists only the default folder.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first()->text(), QStringLiteral("api"));
        QCOMPARE(rows.first()->subtitle(), QStringLiteral("~/api"));
        rows.first()->click();
        // Choosing a row deletes the popover and clears the pending environment key.
        QTRY_VERIFY(!popover);
        QCOMPARE(sidebar()->newSessionEnvKey(), std::nullopt);

        QCOMPARE(m_world->appState->sessions().size(), 1);
        SessionViewModel* session = m_world->appState->sessions().first();
        QCOMPARE(session->workingDirectory(), api);
        QCOMPARE(m_world->appState->selectedAgentId(), session->agentId());
        QVERIFY(!m_window->terminalStage()->showsEmptyState());
        QVERIFY(m_window->terminalStage()->container()->hosted());
        // Starting a session records its folder in the environment's recent folders.
        QCOMPARE(m_world->appState->environments().front().recentFolders, QStringList { api });

        // The home folder is refused through the alert; a cancelled chooser leaves the popover open.
        click(model()->indexOfEnvironment(work.key), Button::newSession);
        popover = sidebar()->newSessionPopover();
        QVERIFY(popover);
        std::optional<QString> answer;
        std::optional<QString> openedIn;
        // The stub records the folder the chooser starts in, and answers only the "Start Session"
        // chooser with whatever answer holds at call time. Since answer starts as nullopt, the
        // first call acts as a cancel.
        EnvironmentSheet::setFolderChooser([&](QWidget*, const QString& accept, const std::optional<QString>& start) {
            openedIn = start;
            return accept == QStringLiteral("Start Session") ? answer : std::nullopt;
        });
        popover->chooseFolder();
        // The chooser starts in the environment's default folder, and a cancel keeps the popover
        // open.
        QCOMPARE(openedIn, std::optional<QString>(api));
        QVERIFY(popover && popover->isVisible());
        // Now the world's home folder is answered. It is refused: the popover closes, no second
        // session starts, and the alert shows the error.
        answer = m_world->world.home();
        popover->chooseFolder();
        QTRY_VERIFY(!popover);
        QCOMPARE(m_world->appState->sessions().size(), 1);
        auto* alert = waitForTopLevel<QMessageBox>(QStringLiteral("actionErrorAlert"));
        QVERIFY(alert);
        QCOMPARE(alert->informativeText(), *m_world->appState->actionError());
    }

    // Without the mouse: Return selects a session or opens and closes a section, "+" opens the
    // popover, Escape closes it.
    void keyboard()
    {
        m_world = std::make_unique<SidebarWorld>();
        const ClaudeEnvironment work = m_world->addEnvironment(QStringLiteral("Work"));
        SessionViewModel* session = m_world->addSession(work, m_world->folder(QStringLiteral("api")));
        show();
        QTreeView* tree = sidebar()->treeView();
        // The tree needs focus so that the key clicks reach its key handling.
        tree->setFocus();
        tree->setCurrentIndex(model()->indexOfSession(session));
        QTest::keyClick(tree, Qt::Key_Return);
        QCOMPARE(m_world->appState->selectedAgentId(), session->agentId());

        tree->setCurrentIndex(model()->indexOfEnvironment(work.key));
        // Return on a section header toggles it: the first press collapses the Work section and
        // the second expands it again.
        QTest::keyClick(tree, Qt::Key_Return);
        QVERIFY(!model()->isExpanded(work.key));
        QTest::keyClick(tree, Qt::Key_Return);
        QVERIFY(model()->isExpanded(work.key));

        tree->setCurrentIndex(model()->indexOfEnvironment(work.key));
        // Plus on a section opens the new-session popover for it, as its + button does.
        QTest::keyClick(tree, Qt::Key_Plus);
        QPointer<NewSessionPopover> popover = sidebar()->newSessionPopover();
        QVERIFY(popover && popover->isVisible());
        // Escape sent to the popover closes and deletes it, and the pending environment key is
        // cleared.
        QTest::keyClick(popover, Qt::Key_Escape);
        QTRY_VERIFY(!popover);
        QCOMPARE(sidebar()->newSessionEnvKey(), std::nullopt);
    }

    void alertShowsTheLatestErrorUntilOK()
    {
        show();
        m_world->appState->setActionError(QStringLiteral("first"));
        m_world->appState->setActionError(QStringLiteral("second"));
        auto* alert = waitForTopLevel<QMessageBox>(QStringLiteral("actionErrorAlert"));
        QVERIFY(alert);
        QCOMPARE(alert->windowTitle(), QStringLiteral("Something went wrong"));
        QCOMPARE(alert->informativeText(), QStringLiteral("second"));
        // QPointer detects the alert's deletion after OK, which a raw pointer could not.
        QPointer<QMessageBox> guarded(alert);
        alert->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
        // OK clears the error on appState at once, while the alert is deleted only afterwards,
        // hence the polling wait.
        QCOMPARE(m_world->appState->actionError(), std::nullopt);
        QTRY_VERIFY(!guarded);
    }

    void ctrlWClosesTheSelection_data()
    {
        QTest::addColumn<bool>("isTerminal");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pastSessions");
        QTest::addRow("Claude Code session") << false << QStringLiteral("Close Session") << 1;
        QTest::addRow("plain terminal") << true << QStringLiteral("Close Terminal") << 0;
    }

    void ctrlWClosesTheSelection()
    {
        QFETCH(bool, isTerminal);
        QFETCH(QString, text);
        QFETCH(int, pastSessions);
        m_world = std::make_unique<SidebarWorld>();
        const ClaudeEnvironment work = m_world->addEnvironment(QStringLiteral("Work"));
        SessionViewModel* session = m_world->addSession(work, m_world->folder(QStringLiteral("api")), isTerminal);
        show();
        // The window has to be active for the Ctrl+W shortcut to fire.
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        QAction* close = m_window->closeSessionAction();
        // With no selection, the action keeps its session label and is disabled, and the toolbar
        // close is hidden; the inspector toggle is still visible.
        QCOMPARE(close->text(), QStringLiteral("Close Session"));
        QVERIFY(!close->isEnabled());
        QVERIFY(!m_window->toolbarCloseAction()->isVisible());
        QVERIFY(m_window->toggleInspectorAction()->isVisible());

        click(model()->indexOfSession(session));
        // Selecting a row relabels the action for the row's kind and enables it. The inspector and
        // its toggle show only for non-terminal sessions.
        QCOMPARE(close->text(), text);
        QVERIFY(close->isEnabled());
        QVERIFY(m_window->toolbarCloseAction()->isVisible());
        QCOMPARE(m_window->toggleInspectorAction()->isVisible(), !isTerminal);
        QCOMPARE(m_window->inspector()->isVisible(), !isTerminal);
        // Ctrl+W closes the selected session. The window then returns to its empty stage and plain
        // title, and the action is disabled again.
        QTest::keyClick(m_window.get(), Qt::Key_W, Qt::ControlModifier);
        QVERIFY(m_world->appState->sessions().isEmpty());
        QCOMPARE(int(m_world->appState->pastSessions().size()), pastSessions);
        QVERIFY(!close->isEnabled());
        QCOMPARE(m_window->windowTitle(), QStringLiteral("Corvane"));
        QVERIFY(m_window->terminalStage()->showsEmptyState());
    }

    void inspectorToggleSurvivesATerminal()
    {
        m_world = std::make_unique<SidebarWorld>();
        const ClaudeEnvironment work = m_world->addEnvironment(QStringLiteral("Work"));
        SessionViewModel* claude = m_world->addSession(work, m_world->folder(QStringLiteral("api")));
        SessionViewModel* terminal = m_world->addSession(work, m_world->folder(QStringLiteral("api")), true);
        show();
        // Hiding and then re-showing the inspector leaves it requested.
        m_window->toggleInspectorAction()->trigger();
        QVERIFY(!m_window->inspector()->isVisible());
        m_window->toggleInspectorAction()->trigger();
        click(model()->indexOfSession(terminal));
        // A terminal hides the inspector without clearing inspectorShown, so returning to the
        // other session shows it again.
        QVERIFY(!m_window->inspector()->isVisible());
        QVERIFY(m_window->inspectorShown());
        click(model()->indexOfSession(claude));
        QVERIFY(m_window->inspector()->isVisible());
    }

    void startupErrorBanner()
    {
        m_world = std::make_unique<SidebarWorld>();
        // Holds a local port open so the application's server cannot bind to it.
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost));
        // Hands the occupied port to appState as the first port; the second argument is 0.
        m_world->appState->setServerPorts(taken.serverPort(), 0);
        show(); // starts the application object; the hook server cannot listen
        QVERIFY(m_world->appState->startupError().has_value());
        auto* banner = sidebar()->findChild<StartupErrorBanner*>();
        QTRY_VERIFY(banner->isVisible());
        QCOMPARE(banner->text(), *m_world->appState->startupError());
        // The banner must fit inside the sidebar: its bottom within the sidebar's height and its
        // width 16 pixels less than the sidebar's.
        QVERIFY(banner->geometry().bottom() <= sidebar()->height());
        QCOMPARE(banner->width(), sidebar()->width() - 16);
    }
};

CORVANE_TEST(TestSidebarView)
#include "TestSidebarView.moc"
