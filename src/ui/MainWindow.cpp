/*
 * Builds the main window's menus, toolbar and a stacked body whose first page is a splitter
 * holding the sidebar, terminal stage and inspector, with a sign-in page added only when accounts
 * are configured. Selection and session-list signals from the application state run
 * selectionChanged, which re-points title tracking to the selected session and then runs
 * updateCommands to relabel the close actions, hide the inspector toggle for terminals and feed
 * the inspector. Action errors share one reused message box whose dismissal clears the error. The
 * first show event starts the application state once.
 */
#include "MainWindow.h"

#include "account/AccountStore.h"
#include "core/AppState.h"
#include "sessions/SessionViewModel.h"
#include "ui/EnvironmentSheet.h"
#include "ui/NewSessionPopover.h"
#include "ui/TerminalStage.h"
#include "ui/display/Symbols.h"
#include "ui/inspector/SessionInspector.h"
#include "ui/inspector/ToolCallDetailDialog.h"
#include "ui/settings/SettingsContext.h"
#include "ui/settings/SettingsView.h"
#include "ui/sidebar/SidebarView.h"
#include "ui/signin/SignInView.h"
#include "ui/signin/UsageNotice.h"
#include "ui/update/CheckForUpdatesCommand.h"
#include "update/UpdateChecker.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>

// The widgets and actions must all exist before the three calls at the end of the constructor,
// because selectionChanged, showActionError and updateBody dereference them without null checks.
MainWindow::MainWindow(AppState& appState, QWidget* parent)
    : QMainWindow(parent)
    , m_appState(appState)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Corvane"));
    setMinimumSize(1120, 640);

    m_applicationMenu = menuBar()->addMenu(QStringLiteral("Corvane"));
    m_applicationMenu->setObjectName(QStringLiteral("applicationMenu"));
    // The settings controller receives the application state, its account store and usage
    // reporter, and is also reached later through the usage notice's callback.
    m_settings = new SettingsWindowController(
        SettingsContext { &appState, &appState.accountStore(), &appState.usageReporter() }, this);
    installSettingsAction(m_applicationMenu, *m_settings);
    m_updateChecker
        = new UpdateChecker(UpdateChecker::configuredFeedUrl(), QStringLiteral(CORVANE_VERSION), nullptr, this);
    m_checkForUpdates = new CheckForUpdatesCommand(*m_updateChecker, this, this);
    m_checkForUpdates->install(m_applicationMenu);
    m_applicationMenu->addSeparator();
    // Quit is wired straight to the application's quit slot, so it bypasses the main window's own
    // close handling.
    QAction* quit = m_applicationMenu->addAction(QStringLiteral("Quit"), qApp, &QApplication::quit);
    quit->setObjectName(QStringLiteral("quitAction"));
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    // QuitRole lets Qt move the item to the platform's standard application-menu position where
    // one exists.
    quit->setMenuRole(QAction::QuitRole);

    QMenu* fileMenu = menuBar()->addMenu(QStringLiteral("File"));
    fileMenu->setObjectName(QStringLiteral("fileMenu"));
    // The menu text set here is only the initial value; updateCommands switches it between "Close
    // Session" and "Close Terminal" on every selection change.
    m_closeSessionAction = fileMenu->addAction(QStringLiteral("Close Session"), this, &MainWindow::closeSelected);
    m_closeSessionAction->setObjectName(QStringLiteral("closeSessionAction"));
    m_closeSessionAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+W")));
    // Also while the terminal has the focus: the terminal passes Ctrl+W on only as an override.
    m_closeSessionAction->setShortcutContext(Qt::ApplicationShortcut);

    m_toolbar = addToolBar(QStringLiteral("Toolbar"));
    m_toolbar->setObjectName(QStringLiteral("mainToolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toolbar->setIconSize(QSize(16, 16));
    // Disabling the toolbar's toggle action, together with the NoContextMenu policy on the window,
    // leaves the user no way to hide the toolbar by right-clicking it.
    m_toolbar->toggleViewAction()->setEnabled(false);
    setContextMenuPolicy(Qt::NoContextMenu);

    m_toolbarCloseAction = new QAction(symbolIcon(u"xmark.circle"), QStringLiteral("Close Session"), this);
    m_toolbarCloseAction->setObjectName(QStringLiteral("toolbarCloseAction"));
    connect(m_toolbarCloseAction, &QAction::triggered, this, &MainWindow::closeSelected);
    m_toolbar->addAction(m_toolbarCloseAction);
    // The expanding spacer takes all free width, pushing the inspector toggle to the toolbar's far
    // end.
    auto* spacer = new QWidget(m_toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(spacer);
    m_toggleInspectorAction = new QAction(symbolIcon(u"sidebar.trailing"), QStringLiteral("Toggle Inspector"), this);
    m_toggleInspectorAction->setObjectName(QStringLiteral("toggleInspectorAction"));
    m_toggleInspectorAction->setToolTip(QStringLiteral("Show or hide the session inspector"));
    m_toggleInspectorAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+I")));
    // The toggle only flips the stored flag; setInspectorShown then lets updateCommands decide the
    // actual visibility.
    connect(m_toggleInspectorAction, &QAction::triggered, this, [this] { setInspectorShown(!m_inspectorShown); });
    m_toolbar->addAction(m_toggleInspectorAction);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("mainSplitter"));
    // Non-collapsible children mean no pane can be dragged down to zero width.
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(1);

    m_sidebar = new SidebarView(appState, m_splitter);
    m_sidebar->setMinimumWidth(220);
    m_sidebar->setMaximumWidth(340);

    m_stage = new TerminalStage(appState, m_splitter);

    m_inspector = new SessionInspector(appState, m_splitter);
    // A name the inspector gave itself is kept; the fallback is only applied when it has none.
    if (m_inspector->objectName().isEmpty())
        m_inspector->setObjectName(QStringLiteral("inspector"));
    m_inspector->setFixedWidth(360);
    m_inspector->setAutoFillBackground(true);
    m_inspector->setBackgroundRole(QPalette::Window);

    m_splitter->addWidget(m_sidebar);
    m_splitter->addWidget(m_stage);
    m_splitter->addWidget(m_inspector);
    // Only the terminal stage, index 1, grows or shrinks when the window is resized; sidebar and
    // inspector keep their widths.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setStretchFactor(2, 0);
    // The starting widths add up to the 1280 pixels passed to resize below: 260 + 660 + 360. The
    // sidebar's 260 lies inside its 220 to 340 range.
    m_splitter->setSizes({ 260, 1280 - 260 - 360, 360 });
    m_body = new QStackedWidget(this);
    m_body->setObjectName(QStringLiteral("mainBody"));
    m_body->addWidget(m_splitter);
    // Without an account service nobody signs in, so the sign-in screen never exists.
    if (appState.accountStore().isConfigured()) {
        m_signInView = new SignInView(appState.accountStore(), m_body);
        m_body->addWidget(m_signInView);
        // Every sign-in or sign-out re-runs updateBody, which flips between the sign-in page and
        // the splitter.
        connect(&appState.accountStore(), &AccountStore::signedInChanged, this, &MainWindow::updateBody);
    }
    setCentralWidget(m_body);
    // The notice is handed a callback that opens the settings window.
    m_usageNotice = new UsageNotice(
        appState.accountStore(), this, [this] { m_settings->showWindow(); }, this);
    resize(1280, 800);

    // Activating a session in the sidebar moves keyboard focus into its hosted terminal.
    connect(m_sidebar, &SidebarView::sessionActivated, m_stage, &TerminalStage::focusTerminal);
    connect(&appState, &AppState::selectedAgentIdChanged, this, &MainWindow::selectionChanged);
    connect(&appState, &AppState::sessionsChanged, this, &MainWindow::selectionChanged);
    connect(&appState, &AppState::actionErrorChanged, this, &MainWindow::showActionError);
    // Initial sync, since the connected signals only fire on later changes.
    selectionChanged();
    showActionError();
    updateBody();
}

void MainWindow::updateBody()
{
    // The sign-in page is shown only when it exists and the account is signed out. The toolbar
    // hides with it, so the close and inspector actions are out of reach until sign-in.
    const bool signInShown = m_signInView && !m_appState.accountStore().signedIn();
    // The cast gives both branches of the conditional the common type QWidget*, which the
    // differing pointer types would not get on their own.
    m_body->setCurrentWidget(signInShown ? static_cast<QWidget*>(m_signInView) : m_splitter);
    m_toolbar->setVisible(!signInShown);
}

SessionViewModel* MainWindow::selectedSession() const
{
    // A linear search over the sessions for the selected agent id. It returns null both when
    // nothing is selected and when the id no longer matches any session.
    const auto& selected = m_appState.selectedAgentId();
    if (!selected)
        return nullptr;
    for (SessionViewModel* session : m_appState.sessions()) {
        if (session->agentId() == *selected)
            return session;
    }
    return nullptr;
}

void MainWindow::setInspectorShown(bool shown)
{
    m_inspectorShown = shown;
    updateCommands();
}

void MainWindow::selectionChanged()
{
    SessionViewModel* session = selectedSession();
    // Connections change only when the session object itself changes. The old session's
    // connections to this window are dropped so its renames stop retitling the window.
    // m_titleSession is a QPointer, so a deleted session reads as null and no disconnect is
    // attempted.
    if (m_titleSession != session) {
        if (m_titleSession)
            disconnect(m_titleSession, nullptr, this, nullptr);
        m_titleSession = session;
        if (session) {
            connect(session, &SessionViewModel::customNameChanged, this, &MainWindow::updateTitle);
            connect(session, &SessionViewModel::aiTitleChanged, this, &MainWindow::updateTitle);
        }
    }
    updateTitle();
    updateCommands();
}

void MainWindow::updateTitle()
{
    // With no session tracked, the title falls back to the application name.
    setWindowTitle(m_titleSession ? m_titleSession->displayTitle() : QStringLiteral("Corvane"));
}

void MainWindow::updateCommands()
{
    SessionViewModel* session = selectedSession();
    const bool isTerminal = session && session->isTerminal();
    m_closeSessionAction->setText(isTerminal ? QStringLiteral("Close Terminal") : QStringLiteral("Close Session"));
    // The menu action is enabled whenever an id is selected, even if no session matches it. The
    // toolbar button below is shown only when a session actually resolves.
    m_closeSessionAction->setEnabled(m_appState.selectedAgentId().has_value());

    m_toolbarCloseAction->setVisible(session != nullptr);
    m_toolbarCloseAction->setText(isTerminal ? QStringLiteral("Close Terminal") : QStringLiteral("Close Session"));
    m_toolbarCloseAction->setToolTip(isTerminal ? QStringLiteral("Close this terminal (it's discarded)")
                                                : QStringLiteral("Close this session (it moves to Past Sessions)"));
    m_toggleInspectorAction->setVisible(!isTerminal);
    m_toggleInspectorAction->setEnabled(!isTerminal);

    // Terminal sessions get no inspector. m_inspectorShown is left untouched, so with it true,
    // selecting a terminal hides the inspector and selecting a non-terminal session again brings
    // it back.
    m_inspector->setSession(isTerminal ? nullptr : session);
    m_inspector->setVisible(m_inspectorShown && !isTerminal);
}

void MainWindow::closeSelected()
{
    // Does nothing when no session is selected.
    if (const auto& selected = m_appState.selectedAgentId())
        m_appState.closeSession(*selected);
}

void MainWindow::showActionError()
{
    const auto& error = m_appState.actionError();
    // Once the error is cleared, any open alert is closed. Its delete-on-close attribute destroys
    // it and the QPointer turns null, so the next error builds a fresh box.
    if (!error) {
        if (m_alert)
            m_alert->close();
        return;
    }
    // The box is built once and reused while it lives; a later error only replaces its text.
    if (!m_alert) {
        m_alert = new QMessageBox(this);
        m_alert->setObjectName(QStringLiteral("actionErrorAlert"));
        m_alert->setAttribute(Qt::WA_DeleteOnClose);
        m_alert->setIcon(QMessageBox::Warning);
        m_alert->setWindowTitle(QStringLiteral("Something went wrong"));
        m_alert->setStandardButtons(QMessageBox::NoButton);
        m_alert->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole)->setObjectName(QStringLiteral("okButton"));
        // Any way of dismissing the alert clears the error.
        connect(m_alert, &QDialog::finished, this, [this] { m_appState.setActionError(std::nullopt); });
    }
    m_alert->setText(QStringLiteral("Something went wrong"));
    m_alert->setInformativeText(*error);
    // open() shows the box window-modal without blocking, so this slot returns at once.
    m_alert->open();
}

void MainWindow::bringToFront()
{
    // Only the minimized flag is cleared, so states such as maximized or full screen survive.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Later show events, such as restoring after a hide, must not start the application state a
    // second time.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    m_appState.start();
    // The usage notice is told only after the application state has started.
    m_usageNotice->windowShown();
}
