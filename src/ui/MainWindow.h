#pragma once

#include <QMainWindow>
#include <QPointer>

class AppState;
class QAction;
class CheckForUpdatesCommand;
class QMenu;
class QStackedWidget;
class SettingsWindowController;
class SignInView;
class UpdateChecker;
class UsageNotice;
class QMessageBox;
class QSplitter;
class QToolBar;
class SessionInspector;
class SessionViewModel;
class SidebarView;
class TerminalStage;

// The one main window: sidebar, terminal stage and inspector side by side, the toolbar, the
// menus and the alert for failed actions. Its first showing starts the application object.
// Created by main() on the GUI thread; closing it quits.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(AppState& appState, QWidget* parent = nullptr);

    // Brings the window to the front, for example when a second launch hands over to this one.
    void bringToFront();

    // The "Corvane" menu; other parts of the application add their items here.
    QMenu* applicationMenu() const { return m_applicationMenu; }
    QAction* closeSessionAction() const { return m_closeSessionAction; }
    QAction* toolbarCloseAction() const { return m_toolbarCloseAction; }
    QAction* toggleInspectorAction() const { return m_toggleInspectorAction; }
    SidebarView* sidebar() const { return m_sidebar; }
    TerminalStage* terminalStage() const { return m_stage; }
    SessionInspector* inspector() const { return m_inspector; }
    SettingsWindowController* settingsController() const { return m_settings; }
    SignInView* signInView() const { return m_signInView; }
    CheckForUpdatesCommand* checkForUpdatesCommand() const { return m_checkForUpdates; }
    bool inspectorShown() const { return m_inspectorShown; }
    void setInspectorShown(bool shown);

protected:
    void showEvent(QShowEvent* event) override;

private:
    SessionViewModel* selectedSession() const;
    void selectionChanged();
    void updateTitle();
    void updateCommands();
    void showActionError();
    void closeSelected();
    void updateBody();

    AppState& m_appState;
    QStackedWidget* m_body = nullptr;
    QSplitter* m_splitter = nullptr;
    SignInView* m_signInView = nullptr;
    SettingsWindowController* m_settings = nullptr;
    UsageNotice* m_usageNotice = nullptr;
    UpdateChecker* m_updateChecker = nullptr;
    CheckForUpdatesCommand* m_checkForUpdates = nullptr;
    SidebarView* m_sidebar = nullptr;
    TerminalStage* m_stage = nullptr;
    SessionInspector* m_inspector = nullptr;
    QToolBar* m_toolbar = nullptr;
    QMenu* m_applicationMenu = nullptr;
    QAction* m_closeSessionAction = nullptr;
    QAction* m_toolbarCloseAction = nullptr;
    QAction* m_toggleInspectorAction = nullptr;
    QPointer<QMessageBox> m_alert;
    QPointer<SessionViewModel> m_titleSession;
    bool m_inspectorShown = true;
    bool m_shownOnce = false;
};
