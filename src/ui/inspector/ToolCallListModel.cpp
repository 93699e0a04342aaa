/*
 * Presents a session's tool calls in reverse order, so row 0 is the last entry of the session's
 * list. It keeps no copies of the records: only a count and the indexes of calls still running.
 * setSession resets the model and subscribes to the session's toolCallsChanged. sync then compares
 * the session's list with the stored count to insert rows at the top, and checks m_running to
 * signal rows whose calls stopped running. Row r maps to call m_count - 1 - r, so the count
 * changes only between beginInsertRows and endInsertRows.
 */
#include "ui/inspector/ToolCallListModel.h"

#include "sessions/SessionViewModel.h"

#include <algorithm>

ToolCallListModel::ToolCallListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void ToolCallListModel::setSession(SessionViewModel* session)
{
    if (session == m_session)
        return;
    // A reset covers every case, including a null session, so views drop all rows before the count
    // changes.
    beginResetModel();
    if (m_session)
        disconnect(m_session, nullptr, this, nullptr);
    m_session = session;
    m_count = 0;
    m_running.clear();
    if (session) {
        const auto& calls = session->toolCalls();
        m_count = calls.size();
        for (std::size_t i = 0; i < calls.size(); ++i) {
            if (calls[i].status == ToolCallRecord::Status::running)
                m_running.push_back(i);
        }
        connect(session, &SessionViewModel::toolCallsChanged, this, &ToolCallListModel::sync);
        // If the session is destroyed, its rows go at once within a reset.
        connect(session, &QObject::destroyed, this, [this] {
            beginResetModel();
            m_count = 0;
            m_running.clear();
            endResetModel();
        });
    }
    endResetModel();
}

int ToolCallListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_count);
}

const ToolCallRecord& ToolCallListModel::recordAt(int row) const
{
    // With 5 calls, row 0 reads call 4 and row 4 reads call 0.
    return m_session->toolCalls()[m_count - 1 - std::size_t(row)];
}

QVariant ToolCallListModel::data(const QModelIndex& index, int role) const
{
    if (!m_session || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return recordAt(index.row()).name;
    case Qt::ToolTipRole:
        return QStringLiteral("Show full input and response");
    default:
        return {};
    }
}

void ToolCallListModel::sync()
{
    if (!m_session)
        return;
    const auto& calls = m_session->toolCalls();
    if (calls.size() < m_count) {
        // The session's list never shrinks; should it ever, start over rather than guess.
        SessionViewModel* session = m_session;
        setSession(nullptr);
        setSession(session);
        return;
    }
    if (calls.size() > m_count) {
        const std::size_t added = calls.size() - m_count;
        // New calls are appended at the end of the session's list, which are the top rows. Going
        // from 5 to 7 calls inserts rows 0 and 1.
        beginInsertRows(QModelIndex(), 0, int(added - 1));
        for (std::size_t i = m_count; i < calls.size(); ++i) {
            if (calls[i].status == ToolCallRecord::Status::running)
                m_running.push_back(i);
        }
        m_count = calls.size();
        endInsertRows();
    }
    // partition moves the still-running indexes to the front and returns the rest. Example:
    // m_running is {2, 5}, call 2 has finished and there are 7 calls. Call 2 is row 4, which gets
    // dataChanged, and m_running keeps {5}.
    const auto finished = std::ranges::partition(
        m_running, [&calls](std::size_t i) { return calls[i].status == ToolCallRecord::Status::running; });
    for (const std::size_t i : finished) {
        const QModelIndex changed = index(rowOf(i));
        emit dataChanged(changed, changed);
    }
    m_running.erase(finished.begin(), finished.end());
}
