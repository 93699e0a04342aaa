#pragma once

#include <QAbstractItemModel>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QVector>

#include <optional>

class AppState;
class SessionViewModel;
struct ClaudeEnvironment;
struct PastSession;

// The sidebar as a two-level tree over the application object: top-level rows are the
// section headers (one per environment, then "Environments" when there is none, "Other
// Sessions" and "Past Sessions"), their children the session rows, past-session rows and
// empty-state texts. A list change rebuilds the tree; a change inside one session (tokens,
// title, status, waiting) or of the selection touches only the rows it concerns. It also keeps
// the collapse state, since collapsed sections have no children. GUI thread only; the
// application object outlives it.
class SidebarModel : public QAbstractItemModel {
    Q_OBJECT

public:
    enum class RowKind {
        environmentHeader,
        sectionHeader,
        sessionRow,
        pastSessionRow,
        emptyText,
    };
    Q_ENUM(RowKind)

    enum Role {
        KindRole = Qt::UserRole + 1,
        SubtitleRole, // folder line, already abbreviated with "~"; empty when there is none
        EnvironmentKeyRole,
        IsExpandedRole,
        WaitingCountRole,
        WaitingToolTipRole,
        BypassPermissionsRole,
        TintColorRole,
        StatusColorRole,
        IsSelectedRole,
        IsWaitingRole,
        IsTerminalRole,
        AgentIdRole,
        TokenTextRole,
        BellToolTipRole,
        ResumeLabelRole,
        ResumeToolTipRole,
        ConversationIdRole,
        TextStyleRole, // emptyText rows: 0 callout/secondary, 1 caption/tertiary
    };

    explicit SidebarModel(AppState& appState, QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

    SessionViewModel* session(const QModelIndex& index) const;
    const ClaudeEnvironment* environment(const QModelIndex& index) const;
    const PastSession* pastSession(const QModelIndex& index) const;
    QModelIndex indexOfSession(const SessionViewModel* session) const;
    QModelIndex indexOfEnvironment(const QString& key) const;

    bool isExpanded(const QString& environmentKey) const { return !m_collapsedEnvKeys.contains(environmentKey); }
    void setExpanded(const QString& environmentKey, bool expanded);
    const QSet<QString>& collapsedEnvKeys() const { return m_collapsedEnvKeys; }

    // Rebuilds every row from the application object.
    void rebuild();

private:
    struct Child {
        RowKind kind = RowKind::emptyText;
        SessionViewModel* session = nullptr;
        int pastIndex = -1;
        QString text;
    };
    struct Section {
        RowKind kind = RowKind::sectionHeader;
        int environmentIndex = -1;
        QString title;
        QVector<Child> children;
    };

    void environmentsChanged();
    void sessionChanged(SessionViewModel* session);
    void selectionChanged();
    void waitingCountsChanged();
    void watchSessions();
    QVector<Child> environmentChildren(const QString& key) const;
    QString home() const;

    AppState& m_appState;
    QVector<Section> m_sections;
    QHash<const SessionViewModel*, QPair<int, int>> m_sessionRows;
    QSet<QString> m_collapsedEnvKeys;
    QSet<SessionViewModel*> m_watched;
    std::optional<QString> m_shownSelection;
};
