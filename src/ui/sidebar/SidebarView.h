#pragma once

#include <QPointer>
#include <QTreeView>
#include <QWidget>

#include <optional>

class AppState;
class EnvironmentSheet;
class NewSessionPopover;
class QMenu;
class QMessageBox;
class QToolButton;
class SessionViewModel;
class SidebarDelegate;
class SidebarModel;
class StartupErrorBanner;
struct ClaudeEnvironment;

// The tree of the sidebar: rows are painted by the delegate; a width change lays the rows out
// again because wrapped texts change height.
class SidebarTreeView : public QTreeView {
    Q_OBJECT
public:
    using QTreeView::QTreeView;

signals:
    void contextMenuKeyPressed(const QModelIndex& index);
    void returnPressed(const QModelIndex& index);
    void plusPressed(const QModelIndex& index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// The left column of the main window: the "New Environment" button, the tree of environments,
// sessions and past sessions, and the start-up error banner. Opens the context menus, the rename
// and delete dialogs, the environment sheet and the new-session popover, and changes state only
// through the application object. Owned by the main window; GUI thread only.
class SidebarView : public QWidget {
    Q_OBJECT

public:
    explicit SidebarView(AppState& appState, QWidget* parent = nullptr);

    SidebarModel* model() const { return m_model; }
    SidebarTreeView* treeView() const { return m_tree; }
    SidebarDelegate* delegate() const { return m_delegate; }

    // The context menu of a row, built afresh (the caller owns it); null for rows without one.
    QMenu* createContextMenu(const QModelIndex& index);

    void showCreateEnvironment();
    void showEditEnvironment(const ClaudeEnvironment& environment);
    void showNewSessionPopover(const QString& environmentKey);
    void showRename(SessionViewModel* session);
    void confirmDelete(const ClaudeEnvironment& environment);
    void resume(const QModelIndex& pastRow);
    void removePastSession(const QString& conversationId);

    EnvironmentSheet* environmentSheet() const { return m_sheet; }
    NewSessionPopover* newSessionPopover() const { return m_popover; }
    const std::optional<QString>& newSessionEnvKey() const { return m_newSessionEnvKey; }

signals:
    // A session row was chosen with the mouse or Return: the terminal should take the focus.
    void sessionActivated();

private:
    void rowActivated(const QModelIndex& index);
    void buttonClicked(const QModelIndex& index, int button);
    void syncExpansion();
    void syncCurrentRow();
    void updateBanner();
    void openContextMenu(const QModelIndex& index, const QPoint& globalPosition);
    bool eventFilter(QObject* watched, QEvent* event) override;

    AppState& m_appState;
    SidebarModel* m_model = nullptr;
    SidebarDelegate* m_delegate = nullptr;
    SidebarTreeView* m_tree = nullptr;
    QToolButton* m_newEnvironmentButton = nullptr;
    StartupErrorBanner* m_banner = nullptr;
    QPointer<EnvironmentSheet> m_sheet;
    QPointer<NewSessionPopover> m_popover;
    std::optional<QString> m_newSessionEnvKey;
};
