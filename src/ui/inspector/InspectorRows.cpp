/*
 * Builds the inspector's per-item rows, one for a subagent record and one for an agent-to-agent
 * message. Each row is a fixed-width symbol beside a column of clamped labels. The subagent row
 * creates its labels once in the constructor, which ends by calling setRecord; later setRecord
 * calls refill text, tone and visibility, so a row can be updated in place as its record changes.
 * The message row is filled only at construction and cannot be updated.
 */
#include "ui/inspector/InspectorRows.h"

#include "ui/display/DisplayFormat.h"
#include "ui/inspector/InspectorWidgets.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

int captionSymbolSize()
{
    // Three pixels less than a caption line, so the symbol fits beside caption text.
    return QFontMetrics(inspectorFont(TextSize::caption)).height() - 3;
}

ClampedLabel* fixedLabel(const QString& text, TextSize size, Tone tone, QWidget* parent)
{
    auto* label = new ClampedLabel(text, size, tone, 1, parent);
    // The Maximum horizontal policy lets a label shrink below its text width but never grow past
    // it.
    label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return label;
}

} // namespace

SubagentRow::SubagentRow(const SubagentRecord& record, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("subagentRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_symbol = new SymbolLabel(QStringLiteral("arrow.triangle.branch"), Tone::orange, captionSymbolSize(), 14, this);
    row->addWidget(m_symbol, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    auto* first = new QHBoxLayout;
    first->setSpacing(6);
    m_type = fixedLabel({}, TextSize::caption, Tone::primary, this);
    m_type->setFont(inspectorFont(TextSize::caption, QFont::Bold));
    // Only the type label may grow, which overrides the Maximum policy set by fixedLabel.
    m_type->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_state = fixedLabel({}, TextSize::small, Tone::orange, this);
    m_duration = fixedLabel({}, TextSize::small, Tone::secondary, this);
    first->addWidget(m_type, 0, Qt::AlignBaseline);
    first->addWidget(m_state, 0, Qt::AlignVCenter);
    // The stretch pushes the duration label to the right edge of the first line.
    first->addStretch(1);
    first->addWidget(m_duration, 0, Qt::AlignVCenter);
    column->addLayout(first);

    m_description = new ClampedLabel({}, TextSize::small, Tone::secondary, 2, this);
    column->addWidget(m_description);

    auto* totals = new QHBoxLayout;
    totals->setSpacing(10);
    m_tokens = fixedLabel({}, TextSize::small, Tone::tertiary, this);
    m_tools = fixedLabel({}, TextSize::small, Tone::tertiary, this);
    totals->addWidget(m_tokens);
    totals->addWidget(m_tools);
    totals->addStretch(1);
    column->addLayout(totals);
    row->addLayout(column, 1);
    setRecord(record);
}

std::optional<QString> SubagentRow::durationText(const SubagentRecord& record)
{
    // A reported total wins over the measured span; for example, 90500 ms becomes 90.5 seconds and
    // then "1m 30s".
    if (record.totalDurationMs)
        return formatDuration(double(*record.totalDurationMs) / 1000.0);
    if (record.endedAt)
        return formatDuration(double(record.startedAt.msecsTo(*record.endedAt)) / 1000.0);
    // A record with neither a total nor an end time gets no duration, and its label is hidden by
    // setRecord.
    return std::nullopt;
}

void SubagentRow::setRecord(const SubagentRecord& record)
{
    const bool running = record.status == SubagentRecord::Status::running;
    // Only the running status shows orange; every other status counts as finished and is shown in
    // the secondary tone.
    m_symbol->setTone(running ? Tone::orange : Tone::secondary);
    m_type->setText(record.agentType.value_or(QStringLiteral("subagent")));
    m_state->setText(running ? QStringLiteral("running") : QStringLiteral("finished"));
    m_state->setTone(running ? Tone::orange : Tone::secondary);
    const auto duration = durationText(record);
    m_duration->setText(duration.value_or(QString()));
    // An empty label is hidden rather than left blank, so it takes no space in the column.
    m_duration->setVisible(duration.has_value());
    const QString description = record.descriptionText.value_or(QString());
    m_description->setText(description);
    m_description->setVisible(!description.isEmpty());
    // Token totals use the compact format: 12345 tokens shows as "12.3k tok".
    m_tokens->setText(record.totalTokens ? formatTokenCount(*record.totalTokens) + QStringLiteral(" tok") : QString());
    m_tokens->setVisible(record.totalTokens.has_value());
    m_tools->setText(
        record.totalToolUseCount ? QString::number(*record.totalToolUseCount) + QStringLiteral(" tools") : QString());
    // A tool count of zero is still shown, as "0 tools"; only a missing count hides the label.
    m_tools->setVisible(record.totalToolUseCount.has_value());
}

AgentMessageRow::AgentMessageRow(const AgentMessage& message, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("agentMessageRow"));
    // Incoming messages get a blue down-left arrow and "from"; outgoing ones get a secondary
    // up-right arrow and "to".
    const bool incoming = message.direction == AgentMessage::Direction::incoming;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new SymbolLabel(incoming ? QStringLiteral("arrow.down.left") : QStringLiteral("arrow.up.right"),
                       incoming ? Tone::blue : Tone::secondary, captionSymbolSize(), 14, this),
        0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    auto* who
        = new ClampedLabel((incoming ? QStringLiteral("from ") : QStringLiteral("to ")) + message.counterpartHandle,
            TextSize::small, Tone::secondary, 1, this);
    who->setFont(inspectorFont(TextSize::small, QFont::DemiBold));
    column->addWidget(who);
    // The message text wraps to at most three lines, and the last line is elided.
    column->addWidget(new ClampedLabel(message.text, TextSize::caption, Tone::primary, 3, this));
    row->addLayout(column, 1);
}
