/*
 * Hosts the sidebar: a toolbar with a New Environment button, a tree view over SidebarModel that
 * SidebarDelegate paints, and a startup-error banner laid over the bottom of the view. Clicks,
 * Return, "+", delegate buttons and context menus become AppState calls (select, open terminal,
 * close, resume, delete) or open environment sheets, new-session popovers and rename dialogs.
 * Header expansion goes through the model's setExpanded. After each model reset or row insertion
 * the view expands the whole tree again, and it moves the current row to the selected session
 * after resets and selection changes. m_sheet and m_popover are closed before a replacement opens,
 * so one of each is shown at a time.
 */
#include "ui/sidebar/SidebarView.h"

#include "core/AppState.h"
#include "sessions/SessionViewModel.h"
#include "ui/EnvironmentSheet.h"
#include "ui/NewSessionPopover.h"
#include "ui/display/DisplayFormat.h"
#include "ui/display/Symbols.h"
#include "ui/sidebar/RenameDialog.h"
#include "ui/sidebar/SidebarDelegate.h"
#include "ui/sidebar/SidebarModel.h"
#include "ui/sidebar/StartupErrorBanner.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

using RowKind = SidebarModel::RowKind;
using Button = SidebarDelegate::Button;

void SidebarTreeView::resizeEvent(QResizeEvent* event)
{
    // Reads the width before the base handler runs so a change can be detected. A height-only
    // resize does not change wrapped row heights, so it skips the relayout.
    const int oldWidth = viewport()->width();
    QTreeView::resizeEvent(event);
    // Wrapped texts change height with the width.
    if (viewport()->width() != oldWidth)
        scheduleDelayedItemsLayout();
}

void SidebarTreeView::keyPressEvent(QKeyEvent* event)
{
    // The Menu key or Shift+F10 asks for the current row's context menu instead of the default key
    // handling.
    if (event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        emit contextMenuKeyPressed(currentIndex());
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit returnPressed(currentIndex());
        return;
    }
    // "+" on an environment opens its new-session popover.
    if (event->text() == QStringLiteral("+")) {
        emit plusPressed(currentIndex());
        return;
    }
    QTreeView::keyPressEvent(event);
}

SidebarView::SidebarView(AppState& appState, QWidget* parent)
    : QWidget(parent)
    , m_appState(appState)
{
    setObjectName(QStringLiteral("sidebar"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 6, 8, 4);
    m_newEnvironmentButton = new QToolButton(this);
    m_newEnvironmentButton->setObjectName(QStringLiteral("newEnvironmentButton"));
    m_newEnvironmentButton->setText(QStringLiteral("New Environment"));
    m_newEnvironmentButton->setIcon(symbolIcon(u"plus"));
    m_newEnvironmentButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_newEnvironmentButton->setAutoRaise(true);
    m_newEnvironmentButton->setToolTip(QStringLiteral("Create a new Claude environment"));
    connect(m_newEnvironmentButton, &QToolButton::clicked, this, &SidebarView::showCreateEnvironment);
    bar->addStretch(1);
    bar->addWidget(m_newEnvironmentButton);
    column->addLayout(bar);

    // The model and delegate are created before the tree is configured. The delegate is parented
    // to the tree.
    m_model = new SidebarModel(appState, this);
    m_tree = new SidebarTreeView(this);
    m_tree->setObjectName(QStringLiteral("sidebarTree"));
    m_delegate = new SidebarDelegate(m_tree);
    m_tree->setModel(m_model);
    m_tree->setItemDelegate(m_delegate);
    m_tree->setHeaderHidden(true);
    // Root decoration, view-side expansion and indentation are off: collapse is handled in the
    // model and toggled through the delegate's disclosure button.
    m_tree->setRootIsDecorated(false);
    m_tree->setItemsExpandable(false);
    m_tree->setExpandsOnDoubleClick(false);
    m_tree->setIndentation(0);
    m_tree->setUniformRowHeights(false);
    m_tree->setFrameShape(QFrame::NoFrame);
    // The selected session is shown through IsSelectedRole from AppState rather than by the view's
    // selection; syncCurrentRow still moves the current index.
    m_tree->setSelectionMode(QAbstractItemView::NoSelection);
    m_tree->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Mouse tracking and the hover attribute let hover state reach the delegate's painting; the
    // viewport's Leave event forces a repaint in eventFilter.
    m_tree->setMouseTracking(true);
    m_tree->viewport()->setAttribute(Qt::WA_Hover);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->setAutoFillBackground(false);
    m_tree->viewport()->setAutoFillBackground(false);
    m_tree->viewport()->installEventFilter(this);
    column->addWidget(m_tree, 1);

    // The banner is a direct child placed by hand in updateBanner, outside the layout, so it
    // overlays the bottom of the tree.
    m_banner = new StartupErrorBanner(this);
    m_banner->hide();

    connect(m_tree, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        // A click selects a session; headers open and close with their chevron only.
        if (index.data(SidebarModel::KindRole).value<RowKind>() == RowKind::sessionRow)
            rowActivated(index);
    });
    // Return goes through rowActivated for every row kind. Unlike a click, it also toggles
    // environment headers and resumes past sessions.
    connect(m_tree, &SidebarTreeView::returnPressed, this, &SidebarView::rowActivated);
    connect(m_delegate, &SidebarDelegate::buttonClicked, this,
        [this](const QModelIndex& index, Button button) { buttonClicked(index, int(button)); });
    connect(m_tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        // Empty space gives an invalid index, which reads as kind 0 (environmentHeader);
        // environment() then returns null and no menu opens.
        const QModelIndex index = m_tree->indexAt(position);
        openContextMenu(index, m_tree->viewport()->mapToGlobal(position));
    });
    connect(m_tree, &SidebarTreeView::plusPressed, this, [this](const QModelIndex& index) {
        // On a session row, "+" uses its parent header. Sections that are not environments are
        // ignored because environment() returns null for them.
        const QModelIndex header = index.parent().isValid() ? index.parent() : index;
        if (m_model->environment(header))
            showNewSessionPopover(header.data(SidebarModel::EnvironmentKeyRole).toString());
    });
    connect(m_tree, &SidebarTreeView::contextMenuKeyPressed, this, [this](const QModelIndex& index) {
        const QRect rect = m_tree->visualRect(index);
        // The keyboard-invoked menu opens below the row, or at the viewport's top-left corner when
        // the row has no visible rectangle.
        openContextMenu(index, m_tree->viewport()->mapToGlobal(rect.isValid() ? rect.bottomLeft() : QPoint()));
    });
    // A reset drops the view's expansion and current index, so both are restored afterwards.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        syncExpansion();
        syncCurrentRow();
    });
    // Children inserted by setExpanded must be expanded in the view too, or they would stay
    // hidden.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &SidebarView::syncExpansion);
    connect(&appState, &AppState::selectedAgentIdChanged, this, &SidebarView::syncCurrentRow);
    connect(&appState, &AppState::startupErrorChanged, this, &SidebarView::updateBanner);
    connect(&appState, &AppState::environmentsChanged, this, [this] {
        // A popover or edit sheet of an environment that is gone has nothing left to act on.
        if (m_newSessionEnvKey && !m_model->indexOfEnvironment(*m_newSessionEnvKey).isValid() && m_popover)
            m_popover->close();
    });
    // Brings the freshly built view in line with the model and AppState before any signal arrives.
    syncExpansion();
    syncCurrentRow();
    updateBanner();
}

bool SidebarView::eventFilter(QObject* watched, QEvent* event)
{
    // A viewport resize repositions the banner. The base result is returned, so events are never
    // consumed here.
    if (watched == m_tree->viewport() && event->type() == QEvent::Resize)
        updateBanner();
    if (watched == m_tree->viewport() && event->type() == QEvent::Leave)
        m_tree->viewport()->update();
    return QWidget::eventFilter(watched, event);
}

void SidebarView::syncExpansion()
{
    // Collapsed sections have no children in the model; the view shows every section open.
    m_tree->expandAll();
}

void SidebarView::syncCurrentRow()
{
    // Does nothing with no selection, with no matching session, or when the matching session is
    // hidden in a collapsed section. Only the first session with the agent id is used.
    const auto& selected = m_appState.selectedAgentId();
    if (!selected)
        return;
    for (SessionViewModel* session : m_appState.sessions()) {
        if (session->agentId() == *selected) {
            const QModelIndex index = m_model->indexOfSession(session);
            if (index.isValid()) {
                m_tree->setCurrentIndex(index);
                m_tree->scrollTo(index);
            }
            return;
        }
    }
}

void SidebarView::updateBanner()
{
    const auto& error = m_appState.startupError();
    if (!error) {
        m_banner->hide();
        return;
    }
    m_banner->setText(*error);
    // The banner spans the width less 8 px on each side and sits 8 px above the bottom. For
    // example, a 260 by 600 sidebar with a 40 px-high banner gives geometry (8, 552, 244, 40).
    const int margin = 8;
    const int width = this->width() - 2 * margin;
    const int height = m_banner->heightForWidth(width);
    m_banner->setGeometry(margin, this->height() - height - margin, width, height);
    m_banner->show();
    // Keeps the banner stacked above the tree it overlaps.
    m_banner->raise();
}

void SidebarView::rowActivated(const QModelIndex& index)
{
    switch (index.data(SidebarModel::KindRole).value<RowKind>()) {
    case RowKind::sessionRow:
        if (SessionViewModel* session = m_model->session(index)) {
            // Selection is stored in AppState; the model and this view follow it through
            // selectedAgentIdChanged.
            m_appState.setSelectedAgentId(session->agentId());
            emit sessionActivated();
        }
        break;
    case RowKind::environmentHeader: {
        const QString key = index.data(SidebarModel::EnvironmentKeyRole).toString();
        // Toggles expansion the same way the disclosure button does.
        m_model->setExpanded(key, !m_model->isExpanded(key));
        break;
    }
    case RowKind::pastSessionRow:
        resume(index);
        break;
    case RowKind::sectionHeader:
    case RowKind::emptyText:
        break;
    }
}

void SidebarView::buttonClicked(const QModelIndex& index, int button)
{
    // The button arrives as an int and is cast back to the delegate's enum.
    switch (Button(button)) {
    case Button::disclosure: {
        const QString key = index.data(SidebarModel::EnvironmentKeyRole).toString();
        m_model->setExpanded(key, !m_model->isExpanded(key));
        break;
    }
    case Button::newSession:
        showNewSessionPopover(index.data(SidebarModel::EnvironmentKeyRole).toString());
        break;
    case Button::openTerminal:
        if (SessionViewModel* session = m_model->session(index))
            m_appState.openTerminal(*session);
        break;
    case Button::close:
        if (SessionViewModel* session = m_model->session(index))
            m_appState.closeSession(session->agentId());
        break;
    case Button::resume:
        resume(index);
        break;
    case Button::none:
        break;
    }
}

void SidebarView::resume(const QModelIndex& pastRow)
{
    const PastSession* past = m_model->pastSession(pastRow);
    if (!past)
        return;
    // The pointer refers into AppState's list, so a copy is passed to keep the argument valid even
    // if the call changes that list. A failure is shown through AppState's action error.
    const PastSession copy = *past;
    auto resumed = m_appState.resumePastSession(copy);
    if (!resumed)
        m_appState.setActionError(resumed.error().description());
}

void SidebarView::removePastSession(const QString& conversationId)
{
    // Passes the list returned by the store after the removal back to AppState.
    m_appState.setPastSessions(m_appState.recordStore().remove(conversationId));
}

QMenu* SidebarView::createContextMenu(const QModelIndex& index)
{
    // Returns a menu parented to this, or null for rows that have no actions; openContextMenu
    // makes it delete itself on close.
    switch (index.data(SidebarModel::KindRole).value<RowKind>()) {
    case RowKind::environmentHeader: {
        const ClaudeEnvironment* environment = m_model->environment(index);
        if (!environment)
            return nullptr;
        auto* menu = new QMenu(this);
        // The actions capture a copy of the environment because the pointer into AppState's list
        // may not outlive the open menu.
        const ClaudeEnvironment copy = *environment;
        menu->addAction(QStringLiteral("Edit Environment…"), this, [this, copy] { showEditEnvironment(copy); });
        menu->addSeparator();
        // While the environment has active sessions, deletion is shown disabled, together with a
        // disabled line that explains why.
        if (!m_appState.activeSessions(copy.key).isEmpty()) {
            menu->addAction(QStringLiteral("Delete Environment…"))->setEnabled(false);
            menu->addAction(QStringLiteral("Close its active sessions first"))->setEnabled(false);
        } else {
            QAction* remove
                = menu->addAction(QStringLiteral("Delete Environment…"), this, [this, copy] { confirmDelete(copy); });
            remove->setIcon(symbolIcon(u"trash", systemColor(SystemColor::red, palette())));
        }
        return menu;
    }
    case RowKind::sessionRow: {
        SessionViewModel* session = m_model->session(index);
        if (!session)
            return nullptr;
        auto* menu = new QMenu(this);
        // The QPointer turns a session destroyed while the menu is open into a no-op. The close
        // action captures the agent id instead of the session pointer.
        const QPointer<SessionViewModel> guarded(session);
        menu->addAction(QStringLiteral("Rename…"), this, [this, guarded] {
            if (guarded)
                showRename(guarded);
        });
        // The reset entry only appears while a custom name is set.
        if (session->customName()) {
            menu->addAction(QStringLiteral("Reset to Automatic Name"), this, [guarded] {
                if (guarded)
                    guarded->setCustomName(std::nullopt);
            });
        }
        menu->addSeparator();
        const QString agentId = session->agentId();
        QAction* close = menu->addAction(
            session->isTerminal() ? QStringLiteral("Close Terminal") : QStringLiteral("Close Session"), this,
            [this, agentId] { m_appState.closeSession(agentId); });
        close->setIcon(symbolIcon(u"xmark.circle", systemColor(SystemColor::red, palette())));
        return menu;
    }
    case RowKind::pastSessionRow: {
        // Captures the conversation id as a string, so the action does not depend on the row still
        // existing.
        const QString conversationId = index.data(SidebarModel::ConversationIdRole).toString();
        auto* menu = new QMenu(this);
        QAction* remove = menu->addAction(
            QStringLiteral("Remove from List"), this, [this, conversationId] { removePastSession(conversationId); });
        remove->setIcon(symbolIcon(u"trash", systemColor(SystemColor::red, palette())));
        return menu;
    }
    case RowKind::sectionHeader:
    case RowKind::emptyText:
        return nullptr;
    }
    return nullptr;
}

void SidebarView::openContextMenu(const QModelIndex& index, const QPoint& globalPosition)
{
    QMenu* menu = createContextMenu(index);
    if (!menu)
        return;
    // popup() does not block, and WA_DeleteOnClose frees the menu once it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPosition);
}

void SidebarView::showCreateEnvironment()
{
    // Closes any open sheet before a new one opens. A nullopt environment means the sheet creates
    // rather than edits.
    if (m_sheet)
        m_sheet->close();
    m_sheet = new EnvironmentSheet(m_appState, std::nullopt, window());
    m_sheet->open();
}

void SidebarView::showEditEnvironment(const ClaudeEnvironment& environment)
{
    // Same pattern as creation, but the sheet is given the environment to edit.
    if (m_sheet)
        m_sheet->close();
    m_sheet = new EnvironmentSheet(m_appState, environment, window());
    m_sheet->open();
}

void SidebarView::showNewSessionPopover(const QString& environmentKey)
{
    // One popover at a time.
    if (m_popover)
        m_popover->close();
    // Does nothing when the environment has no header row.
    const QModelIndex header = m_model->indexOfEnvironment(environmentKey);
    const ClaudeEnvironment* environment = m_model->environment(header);
    if (!environment)
        return;
    // Remembers the key so the environmentsChanged handler can close this popover; the key is
    // cleared when the popover reports closing.
    m_newSessionEnvKey = environmentKey;
    m_popover = new NewSessionPopover(m_appState, *environment, this);
    connect(m_popover, &NewSessionPopover::closed, this, [this] { m_newSessionEnvKey.reset(); });
    // Anchors the popover to the header's new-session button, mapped from viewport to global
    // coordinates.
    const QRect button = m_delegate->buttonRect(m_tree->visualRect(header), header, Button::newSession);
    m_popover->popup(QRect(m_tree->viewport()->mapToGlobal(button.topLeft()), button.size()));
}

void SidebarView::showRename(SessionViewModel* session)
{
    // A window-modal dialog parented to the top-level window, working directly on the session.
    auto* dialog = new RenameDialog(session, window());
    dialog->open();
}

void SidebarView::confirmDelete(const ClaudeEnvironment& environment)
{
    auto* box = new QMessageBox(window());
    box->setObjectName(QStringLiteral("deleteEnvironmentConfirmation"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Delete Environment"));
    box->setText(QStringLiteral("Delete “") + environment.name + QStringLiteral("”?"));
    box->setInformativeText(QStringLiteral(
        "This removes its settings and signs out its Claude account on this computer. Past sessions in it can no longer be "
        "resumed. This can't be undone."));
    QPushButton* remove = box->addButton(QStringLiteral("Delete Environment"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("deleteButton"));
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Cancel is both the default and the escape button, so Enter and Esc never delete.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // Only the destructive button triggers deletion, on the environment captured by value; the
    // result of the call is ignored.
    connect(box, &QMessageBox::buttonClicked, this, [this, environment, remove](QAbstractButton* clicked) {
        if (clicked == remove)
            (void)m_appState.deleteEnvironment(environment);
    });
    box->open();
}
