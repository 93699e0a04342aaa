#pragma once

#include "sessions/AgentMessage.h"
#include "sessions/SubagentRecord.h"

#include <QWidget>

#include <optional>

class ClampedLabel;
class SymbolLabel;

// One subagent of the session: its type, whether it runs, its duration, description and totals.
class SubagentRow : public QWidget {
    Q_OBJECT
public:
    explicit SubagentRow(const SubagentRecord& record, QWidget* parent = nullptr);
    void setRecord(const SubagentRecord& record);

    // The duration shown: from the reported total, else from start to end, else none.
    static std::optional<QString> durationText(const SubagentRecord& record);

private:
    SymbolLabel* m_symbol;
    ClampedLabel* m_type;
    ClampedLabel* m_state;
    ClampedLabel* m_duration;
    ClampedLabel* m_description;
    ClampedLabel* m_tokens;
    ClampedLabel* m_tools;
};

// One agent-to-agent message: its direction, the other session's handle and the text.
class AgentMessageRow : public QWidget {
    Q_OBJECT
public:
    explicit AgentMessageRow(const AgentMessage& message, QWidget* parent = nullptr);
};
