/*
 * Builds a two-level item model for the sidebar from the application state. Top-level rows are
 * sections: one per environment, or an "Environments" placeholder when there are none, then "Other
 * Sessions" when it is not empty, then "Past Sessions". Second-level rows are live sessions, past
 * sessions or hint texts. rebuild() resets the whole tree and refills m_sessionRows, a map from
 * each shown session to its (section, row) position that indexOfSession and selectionChanged use
 * for targeted updates. A collapsed environment simply has no children, and setExpanded inserts or
 * removes them with row signals instead of a reset.
 */
#include "ui/sidebar/SidebarModel.h"

#include "core/AppState.h"
#include "sessions/SessionViewModel.h"
#include "ui/HomePath.h"
#include "ui/display/DisplayFormat.h"

#include <QFileInfo>

namespace {

// Internal id of every top-level index; a child index carries its section's row plus one, so 0
// never names a child.
constexpr quintptr topLevel = 0;

// Builds the header tooltip text: a count of 1 gives "1 session waiting for input" and 3 gives "3
// sessions waiting for input".
QString waitingToolTip(int count)
{
    return QString(QString::asprintf("%lld", static_cast<long long>(count)) + QStringLiteral(" session")
        + (count == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" waiting for input"));
}

qint64 tokenTotal(const SessionViewModel& session)
{
    const TokenStats& tokens = session.tokens();
    // Adds through quint64 so an overflowing sum wraps instead of hitting signed overflow, which
    // is undefined behaviour.
    const auto plus = [](qint64 a, qint64 b) { return qint64(quint64(a) + quint64(b)); };
    return plus(plus(tokens.totalInputTokens, tokens.totalOutputTokens),
        plus(tokens.totalCacheCreationTokens, tokens.totalCacheReadTokens));
}

} // namespace

SidebarModel::SidebarModel(AppState& appState, QObject* parent)
    : QAbstractItemModel(parent)
    , m_appState(appState)
{
    // Environment list changes go through environmentsChanged, which prunes collapse keys before
    // rebuilding; session list changes rebuild directly.
    connect(&appState, &AppState::environmentsChanged, this, &SidebarModel::environmentsChanged);
    connect(&appState, &AppState::sessionsChanged, this, &SidebarModel::rebuild);
    connect(&appState, &AppState::pastSessionsChanged, this, &SidebarModel::rebuild);
    // Selection and waiting-count changes only emit dataChanged for the affected rows and leave
    // the tree structure intact.
    connect(&appState, &AppState::selectedAgentIdChanged, this, &SidebarModel::selectionChanged);
    connect(&appState, &AppState::waitingCountsChanged, this, &SidebarModel::waitingCountsChanged);
    // Fills the sections at once so the model is complete before any view is attached.
    rebuild();
}

QString SidebarModel::home() const
{
    // An unset HOME yields an empty string, which is what abbreviatingHome then receives.
    return m_appState.processEnvironment().value(QStringLiteral("HOME"));
}

// Lists an environment's active sessions in the order AppState holds them. When there are none it
// returns one hint row, so an expanded environment always has at least one child.
QVector<SidebarModel::Child> SidebarModel::environmentChildren(const QString& key) const
{
    QVector<Child> children;
    for (SessionViewModel* session : m_appState.sessions()) {
        if (session->environment().key == key)
            children.append(Child { RowKind::sessionRow, session, -1, {} });
    }
    if (children.isEmpty())
        children.append(
            Child { RowKind::emptyText, nullptr, -1, QStringLiteral("No active sessions — use + to start one.") });
    return children;
}

void SidebarModel::rebuild()
{
    // The reset brackets the whole rebuild: views drop every index they hold, so the sections and
    // m_sessionRows can be refilled from scratch.
    beginResetModel();
    m_sections.clear();
    m_sessionRows.clear();

    const auto& environments = m_appState.environments();
    QSet<QString> environmentKeys;
    environmentKeys.reserve(int(environments.size()));
    for (int i = 0; i < int(environments.size()); ++i) {
        const ClaudeEnvironment& environment = environments[std::size_t(i)];
        environmentKeys.insert(environment.key);
        // environmentIndex stores the position i, and environment() later looks the entry up by it
        // with a bounds check.
        Section section { RowKind::environmentHeader, i, environment.name, {} };
        // A collapsed environment gets no children at all. The view always expands everything, so
        // leaving the children out is what hides them.
        if (isExpanded(environment.key))
            section.children = environmentChildren(environment.key);
        m_sections.append(std::move(section));
    }
    // The placeholder section only exists when the environment list is empty.
    if (environments.empty()) {
        m_sections.append(Section { RowKind::sectionHeader, -1, QStringLiteral("Environments"),
            { Child { RowKind::emptyText, nullptr, -1,
                QStringLiteral(
                    "No environments yet.\nCreate one to get started — it's how accounts stay separate.") } } });
    }

    Section others { RowKind::sectionHeader, -1, QStringLiteral("Other Sessions"), {} };
    // Sessions whose environment key matches no current environment go to "Other Sessions". That
    // section is left out entirely when it has no children.
    for (SessionViewModel* session : m_appState.sessions()) {
        if (!environmentKeys.contains(session->environment().key))
            others.children.append(Child { RowKind::sessionRow, session, -1, {} });
    }
    if (!others.children.isEmpty())
        m_sections.append(std::move(others));

    Section past { RowKind::sectionHeader, -1, QStringLiteral("Past Sessions"), {} };
    const auto& pastSessions = m_appState.pastSessions();
    // "Past Sessions" is always present. With no entries it holds one hint row; otherwise it holds
    // one row per entry, which refers to the entry by index rather than by pointer.
    if (pastSessions.empty())
        past.children.append(Child { RowKind::emptyText, nullptr, -1,
            QStringLiteral("Closed sessions appear here and can be resumed anytime.") });
    past.children.reserve(int(pastSessions.size()));
    for (int i = 0; i < int(pastSessions.size()); ++i)
        past.children.append(Child { RowKind::pastSessionRow, nullptr, i, {} });
    m_sections.append(std::move(past));

    // Records the position of every child that has a session pointer; hint and past-session rows
    // have none and are skipped.
    for (int s = 0; s < m_sections.size(); ++s) {
        const auto& children = m_sections[s].children;
        for (int r = 0; r < children.size(); ++r) {
            if (children[r].session)
                m_sessionRows.insert(children[r].session, { s, r });
        }
    }
    // Remembers the selection the rows were built with, so selectionChanged can later repaint the
    // row that is losing its selection.
    m_shownSelection = m_appState.selectedAgentId();
    // Connects to newly added sessions before the reset ends, so their later changes reach
    // sessionChanged.
    watchSessions();
    endResetModel();
}

void SidebarModel::watchSessions()
{
    // Connects each session's change signals only once. m_watched prevents duplicate connections
    // across rebuilds, and the destroyed handler drops the pointer so that a new object at the
    // same address is connected again.
    for (SessionViewModel* session : m_appState.sessions()) {
        if (m_watched.contains(session))
            continue;
        m_watched.insert(session);
        // sessionChanged looks the session up each time a signal fires. A session that is
        // collapsed away, and so absent from m_sessionRows, emits nothing.
        const auto changed = [this, session] { sessionChanged(session); };
        connect(session, &SessionViewModel::tokensChanged, this, changed);
        connect(session, &SessionViewModel::waitingChanged, this, changed);
        connect(session, &SessionViewModel::statusChanged, this, changed);
        connect(session, &SessionViewModel::aiTitleChanged, this, changed);
        connect(session, &SessionViewModel::customNameChanged, this, changed);
        connect(session, &SessionViewModel::lastNotificationChanged, this, changed);
        connect(session, &QObject::destroyed, this, [this, session] { m_watched.remove(session); });
    }
}

void SidebarModel::environmentsChanged()
{
    QSet<QString> keys;
    for (const ClaudeEnvironment& environment : m_appState.environments())
        keys.insert(environment.key);
    // Keeps only keys of environments that still exist, so the set does not grow, and a later
    // environment with a dropped key starts out expanded.
    m_collapsedEnvKeys.intersect(keys);
    rebuild();
}

void SidebarModel::sessionChanged(SessionViewModel* session)
{
    const QModelIndex row = indexOfSession(session);
    // Emits without a role list, because any of several session properties may have changed.
    if (row.isValid())
        emit dataChanged(row, row);
}

void SidebarModel::selectionChanged()
{
    // Repaints IsSelectedRole on the rows of both the previous and the new agent. For example,
    // moving from A to B turns A's row unselected and B's row selected; an empty optional on
    // either side is skipped.
    const auto previous = m_shownSelection;
    m_shownSelection = m_appState.selectedAgentId();
    for (const auto& agentId : { previous, m_shownSelection }) {
        if (!agentId)
            continue;
        // Linear scan, because m_sessionRows is keyed by session rather than by agent id. A
        // session hidden in a collapsed section is not in the map and needs no repaint.
        for (auto it = m_sessionRows.cbegin(); it != m_sessionRows.cend(); ++it) {
            if (it.key()->agentId() == *agentId) {
                const QModelIndex row = index(it.value().second, 0, index(it.value().first, 0));
                emit dataChanged(row, row, { IsSelectedRole });
            }
        }
    }
}

void SidebarModel::waitingCountsChanged()
{
    for (int s = 0; s < m_sections.size(); ++s) {
        // Waiting counts are only shown on environment headers, so only those rows are refreshed.
        if (m_sections[s].kind == RowKind::environmentHeader) {
            const QModelIndex header = index(s, 0);
            emit dataChanged(header, header, { WaitingCountRole, WaitingToolTipRole });
        }
    }
}

void SidebarModel::setExpanded(const QString& environmentKey, bool expanded)
{
    if (expanded == isExpanded(environmentKey))
        return;
    const QModelIndex header = indexOfEnvironment(environmentKey);
    // An environment with no header row only has its state recorded; rebuild applies that state
    // the next time it runs.
    if (!header.isValid()) {
        if (expanded)
            m_collapsedEnvKeys.remove(environmentKey);
        else
            m_collapsedEnvKeys.insert(environmentKey);
        return;
    }
    Section& section = m_sections[header.row()];
    if (expanded) {
        m_collapsedEnvKeys.remove(environmentKey);
        QVector<Child> children = environmentChildren(environmentKey);
        // environmentChildren never returns an empty vector, so the last row is at least 0 and the
        // insert range is valid.
        beginInsertRows(header, 0, int(children.size()) - 1);
        section.children = std::move(children);
        // Registers the new session rows under the header's section, so indexOfSession finds them
        // without a rebuild.
        for (int r = 0; r < section.children.size(); ++r) {
            if (section.children[r].session)
                m_sessionRows.insert(section.children[r].session, { header.row(), r });
        }
        endInsertRows();
    } else {
        m_collapsedEnvKeys.insert(environmentKey);
        // A section may already be empty, and beginRemoveRows with an empty range would be
        // invalid, hence the guard.
        if (!section.children.isEmpty()) {
            beginRemoveRows(header, 0, int(section.children.size()) - 1);
            // Hint rows carry a null session that was never inserted as a key, so removing it does
            // nothing.
            for (const Child& child : std::as_const(section.children))
                m_sessionRows.remove(child.session);
            section.children.clear();
            endRemoveRows();
        }
    }
    // The header's expanded flag changes in both branches, so its chevron must be repainted either
    // way.
    emit dataChanged(header, header, { IsExpandedRole });
}

QModelIndex SidebarModel::index(int row, int column, const QModelIndex& parent) const
{
    // The model has one column and two levels.
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row < m_sections.size() ? createIndex(row, 0, topLevel) : QModelIndex();
    // The parent must be a top-level row; a child index passed as parent is rejected, so there are
    // no grandchildren. A valid child gets id parent row plus one, for example row 2 under section
    // 3 becomes (2, 0, id 4).
    if (parent.internalId() != topLevel || parent.row() >= m_sections.size())
        return {};
    if (row >= m_sections[parent.row()].children.size())
        return {};
    return createIndex(row, 0, quintptr(parent.row()) + 1);
}

QModelIndex SidebarModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == topLevel)
        return {};
    // Decodes the section from the id; for example id 4 gives section 3 at the top level.
    return createIndex(int(child.internalId() - 1), 0, topLevel);
}

int SidebarModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(m_sections.size());
    // Child rows report 0 rows because their internal id is not topLevel.
    if (parent.column() != 0 || parent.internalId() != topLevel || parent.row() >= m_sections.size())
        return 0;
    return int(m_sections[parent.row()].children.size());
}

int SidebarModel::columnCount(const QModelIndex& /*parent*/) const
{
    return 1;
}

Qt::ItemFlags SidebarModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Only session rows are selectable. Past-session rows and environment headers are enabled but
    // not selectable, and plain section headers and hint texts are disabled.
    switch (index.data(KindRole).value<RowKind>()) {
    case RowKind::sessionRow:
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    case RowKind::pastSessionRow:
    case RowKind::environmentHeader:
        return Qt::ItemIsEnabled;
    case RowKind::sectionHeader:
    case RowKind::emptyText:
        return Qt::NoItemFlags;
    }
    return Qt::NoItemFlags;
}

SessionViewModel* SidebarModel::session(const QModelIndex& index) const
{
    // Returns null for top-level rows, for indexes of other models and for children without a
    // session. The row is not bounds-checked, so the index must match the current layout.
    if (!index.isValid() || index.internalId() == topLevel || index.model() != this)
        return nullptr;
    const Section& section = m_sections[int(index.internalId() - 1)];
    return section.children[index.row()].session;
}

const ClaudeEnvironment* SidebarModel::environment(const QModelIndex& index) const
{
    if (!index.isValid() || index.internalId() != topLevel || index.model() != this)
        return nullptr;
    const Section& section = m_sections[index.row()];
    if (section.kind != RowKind::environmentHeader)
        return nullptr;
    const auto& environments = m_appState.environments();
    // The stored position is checked against the current list, so a stale section yields null
    // rather than a wrong entry.
    if (section.environmentIndex < 0 || std::size_t(section.environmentIndex) >= environments.size())
        return nullptr;
    return &environments[std::size_t(section.environmentIndex)];
}

const PastSession* SidebarModel::pastSession(const QModelIndex& index) const
{
    if (!index.isValid() || index.internalId() == topLevel || index.model() != this)
        return nullptr;
    const Child& child = m_sections[int(index.internalId() - 1)].children[index.row()];
    const auto& pastSessions = m_appState.pastSessions();
    // Only pastSessionRow children qualify. The size_t cast also makes any negative index fail the
    // bound.
    if (child.kind != RowKind::pastSessionRow || std::size_t(child.pastIndex) >= pastSessions.size())
        return nullptr;
    return &pastSessions[std::size_t(child.pastIndex)];
}

QModelIndex SidebarModel::indexOfSession(const SessionViewModel* session) const
{
    const auto it = m_sessionRows.constFind(session);
    // Returns an invalid index when the session is in a collapsed section or not shown at all.
    if (it == m_sessionRows.cend())
        return {};
    return index(it->second, 0, index(it->first, 0));
}

QModelIndex SidebarModel::indexOfEnvironment(const QString& key) const
{
    for (int s = 0; s < m_sections.size(); ++s) {
        // environment() returns null for non-environment sections, so only environment headers can
        // match the key.
        if (const ClaudeEnvironment* environment = this->environment(index(s, 0));
            environment && environment->key == key)
            return index(s, 0);
    }
    return {};
}

QVariant SidebarModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.model() != this)
        return {};
    // For top-level rows, plain section headers only have a title, while environment headers read
    // their fields live from the environment entry.
    if (index.internalId() == topLevel) {
        const Section& section = m_sections[index.row()];
        if (role == KindRole)
            return QVariant::fromValue(section.kind);
        if (section.kind == RowKind::sectionHeader)
            return role == Qt::DisplayRole ? QVariant(section.title) : QVariant();
        const ClaudeEnvironment* environment = this->environment(index);
        if (!environment)
            return {};
        // An environment with no entry in the map counts as 0 waiting.
        const int waiting = m_appState.waitingCountByEnv().value(environment->key, 0);
        switch (role) {
        case Qt::DisplayRole:
            return environment->name;
        case SubtitleRole:
            return environment->defaultWorkingDirectory
                ? abbreviatingHome(*environment->defaultWorkingDirectory, home())
                : QString();
        case EnvironmentKeyRole:
            return environment->key;
        case IsExpandedRole:
            return isExpanded(environment->key);
        case WaitingCountRole:
            return waiting;
        case WaitingToolTipRole:
            // Headers with nobody waiting get no tooltip.
            return waiting >= 1 ? waitingToolTip(waiting) : QString();
        case BypassPermissionsRole:
            return environment->bypassPermissions;
        case TintColorRole:
            return tintColor(*environment);
        default:
            return {};
        }
    }

    const Child& child = m_sections[int(index.internalId() - 1)].children[index.row()];
    if (role == KindRole)
        return QVariant::fromValue(child.kind);
    switch (child.kind) {
    case RowKind::emptyText:
        if (role == Qt::DisplayRole)
            return child.text;
        if (role == TextStyleRole)
            return child.text.startsWith(QStringLiteral("No active sessions")) ? 1 : 0;
        return {};
    case RowKind::sessionRow: {
        // Session rows are only built with a non-null session, in environmentChildren and in
        // rebuild.
        const SessionViewModel& session = *child.session;
        switch (role) {
        case Qt::DisplayRole:
            return session.displayTitle();
        case SubtitleRole:
            return abbreviatingHome(session.workingDirectory(), home());
        case EnvironmentKeyRole:
            return session.environment().key;
        case StatusColorRole:
            return statusColor(session);
        case IsSelectedRole:
            // Compares against the live selection rather than m_shownSelection.
            return m_appState.selectedAgentId() == session.agentId();
        case IsWaitingRole:
            return session.isWaiting();
        case IsTerminalRole:
            return session.isTerminal();
        case AgentIdRole:
            return session.agentId();
        case TokenTextRole:
            return formatTokenCount(tokenTotal(session));
        case BellToolTipRole:
            return session.lastNotification().value_or(QStringLiteral("Waiting for input"));
        default:
            return {};
        }
    }
    case RowKind::pastSessionRow: {
        const PastSession* past = pastSession(index);
        if (!past)
            return {};
        // Checks the file system on every data call. Without a transcript file the row offers
        // "Reopen" instead of "Resume".
        const bool transcriptExists = past->transcriptPath && QFileInfo::exists(*past->transcriptPath);
        switch (role) {
        case Qt::DisplayRole:
            // Without a title, the row shows the last component of the working folder.
            return past->title.value_or(lastPathComponent(past->workingDirectory));
        case SubtitleRole:
            // Joins the abbreviated folder, a middle dot, the formatted token total and "tok".
            return QString(abbreviatingHome(past->workingDirectory, home()) + QStringLiteral(" · ")
                + formatTokenCount(past->totalTokens) + QStringLiteral(" tok"));
        case EnvironmentKeyRole:
            return past->envKey;
        case ConversationIdRole:
            return past->conversationId;
        case ResumeLabelRole:
            return transcriptExists ? QStringLiteral("Resume") : QStringLiteral("Reopen");
        case ResumeToolTipRole:
            if (transcriptExists)
                return QStringLiteral("Resume this conversation in a new session");
            // Conversation ids starting with "local-" get their own explanation; all other ids
            // without a transcript get the expiry text.
            if (past->conversationId.startsWith(QStringLiteral("local-")))
                return QStringLiteral(
                    "This session never started a conversation — opens a fresh claude in the same folder.");
            return QStringLiteral(
                "Conversation expired (claude pruned its transcript) — opens a fresh claude in the same folder.");
        default:
            return {};
        }
    }
    case RowKind::environmentHeader:
    case RowKind::sectionHeader:
        return {};
    }
    return {};
}

QHash<int, QByteArray> SidebarModel::roleNames() const
{
    // Only KindRole and SubtitleRole are given names for name-based lookup; the other custom roles
    // are reached by number only.
    QHash<int, QByteArray> names = QAbstractItemModel::roleNames();
    names.insert(KindRole, "kind");
    names.insert(SubtitleRole, "subtitle");
    return names;
}
