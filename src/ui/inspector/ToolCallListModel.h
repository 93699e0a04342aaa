#pragma once

#include "sessions/SessionViewModel.h"
#include "sessions/ToolCallRecord.h"

#include <QAbstractListModel>
#include <QPointer>

#include <vector>

// The tool calls of one session, newest first, read straight from the session model. A new call
// is inserted as one row at the top and a completion changes only its own row, so the view
// never rebuilds its rows while a session works. GUI thread only.
class ToolCallListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit ToolCallListModel(QObject* parent = nullptr);

    void setSession(SessionViewModel* session);
    SessionViewModel* session() const { return m_session; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The record shown in `row`; the row must be valid.
    const ToolCallRecord& recordAt(int row) const;

private:
    void sync();
    int rowOf(std::size_t callIndex) const { return int(m_count - 1 - callIndex); }

    QPointer<SessionViewModel> m_session;
    std::size_t m_count = 0;
    // Indexes into the session's calls that were running when last seen: the only rows a
    // change of the list can have altered besides the new ones.
    std::vector<std::size_t> m_running;
};
