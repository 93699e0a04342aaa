/*
 * Paints and measures each tool-call row of the inspector's list. recordOf turns an index into a
 * record through the ToolCallListModel, and rowTexts turns that record into strings and pre-shaped
 * QStaticText lines for one text width. cachedTexts keeps those results per call id, status and
 * width, so sizeHint and paint share one layout. sizeHint adds up line heights in the same order
 * that paint draws them and that rowTexts pushes static lines (name, duration, input, result
 * lines), so all three must change together.
 */
#include "ui/inspector/ToolCallDelegate.h"

#include "sessions/ToolCallRecord.h"
#include "ui/display/DisplayFormat.h"
#include "ui/display/Symbols.h"
#include "ui/inspector/InspectorWidgets.h"
#include "ui/inspector/ToolCallListModel.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>

namespace {

// Rows stand 7 pixels apart: 3 above and 4 below each row's content.
constexpr int padTop = 3;
constexpr int padBottom = 4;
// padSide is used on both the left of the symbol and the right of the text; symbolBox is the
// column kept for the status icon.
constexpr int padSide = 6;
constexpr int symbolBox = 14;
constexpr int symbolGap = 6;
constexpr int lineGap = 1;

// Text starts 6 + 14 + 6 = 26 pixels from the row's left edge.
int textLeft()
{
    return padSide + symbolBox + symbolGap;
}

// When the option comes from an item view, the viewport width is used instead of the item rect.
// The text inset and the right pad are then removed, with 40 as the floor. For example, a
// 300-pixel viewport gives 300 − 26 − 6 = 268.
int availableWidth(const QStyleOptionViewItem& option)
{
    int width = option.rect.width();
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
        width = view->viewport()->width();
    return std::max(40, width - textLeft() - padSide);
}

// Failed, and any value outside the three cases, falls through to red.
Tone statusTone(ToolCallRecord::Status status)
{
    switch (status) {
    case ToolCallRecord::Status::running:
        return Tone::orange;
    case ToolCallRecord::Status::succeeded:
        return Tone::green;
    case ToolCallRecord::Status::failed:
        break;
    }
    return Tone::red;
}

} // namespace

ToolCallDelegate::ToolCallDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

// Returns null if the index belongs to another model, the model has no session, or the row is out
// of range. Callers then return an empty size and paint nothing.
const ToolCallRecord* ToolCallDelegate::recordOf(const QModelIndex& index)
{
    const auto* model = qobject_cast<const ToolCallListModel*>(index.model());
    if (!model || !model->session() || index.row() < 0 || index.row() >= model->rowCount())
        return nullptr;
    return &model->recordAt(index.row());
}

// The duration runs from startedAt to endedAt in seconds, so 1500 ms becomes 1.5. The input is
// clamped to one line and the result to two lines at `width`. Results that are missing or empty
// leave `result` empty.
ToolCallDelegate::RowTexts ToolCallDelegate::rowTexts(const ToolCallRecord& call, int width)
{
    RowTexts texts;
    switch (call.status) {
    case ToolCallRecord::Status::running:
        texts.symbol = QStringLiteral("circle.fill");
        break;
    case ToolCallRecord::Status::succeeded:
        texts.symbol = QStringLiteral("checkmark.circle.fill");
        break;
    case ToolCallRecord::Status::failed:
        texts.symbol = QStringLiteral("xmark.circle.fill");
        break;
    }
    if (call.endedAt)
        texts.duration = formatDuration(double(call.startedAt.msecsTo(*call.endedAt)) / 1000.0);
    const QFont small = inspectorFont(TextSize::small);
    if (!call.inputPreview.isEmpty())
        texts.input = clampedLines(call.inputPreview, small, width, 1).value(0);
    if (call.resultPreview && !call.resultPreview->isEmpty())
        texts.result = clampedLines(*call.resultPreview, small, width, 2);

    const QFont nameFont = inspectorFont(TextSize::caption, QFont::Bold);
    const QFontMetrics name(nameFont);
    const QFontMetrics smallMetrics(small);
    // The extra 4 pixels match the gap paint leaves between the name and the duration.
    const int durationWidth = texts.duration.isEmpty() ? 0 : smallMetrics.horizontalAdvance(texts.duration) + 4;
    // With width 268 and a 40-pixel duration, the name is elided to fit 268 − 44 = 224 pixels,
    // never less than 10.
    texts.shownName = name.elidedText(call.name, Qt::ElideRight, std::max(10, width - durationWidth));
    texts.nameAdvance = name.horizontalAdvance(texts.shownName);
    // Preparing with the font shapes each line here, once per cached row, rather than on its first
    // draw.
    const auto add = [&texts](const QString& line, const QFont& font) {
        QStaticText prepared(line);
        prepared.setTextFormat(Qt::PlainText);
        prepared.setPerformanceHint(QStaticText::AggressiveCaching);
        prepared.prepare(QTransform(), font);
        texts.staticLines.push_back(prepared);
    };
    add(texts.shownName, nameFont);
    if (!texts.duration.isEmpty())
        add(texts.duration, small);
    if (!texts.input.isEmpty())
        add(texts.input, small);
    for (const QString& line : texts.result)
        add(line, small);
    return texts;
}

const ToolCallDelegate::RowTexts& ToolCallDelegate::cachedTexts(const ToolCallRecord& call, int width) const
{
    if (call.id.isNull()) {
        // Without an identity a row cannot be told apart from another; measure it afresh.
        m_scratch = rowTexts(call, width);
        return m_scratch;
    }
    // A cached row is reused only while both status and width match. A call that finishes changes
    // status and gets a new symbol, duration and result. A resize changes the width and relays out
    // every row. QCache owns inserted rows and drops the least recently used past 400 entries.
    CachedRow* row = m_rows.object(call.id);
    if (!row || row->status != int(call.status) || row->width != width) {
        row = new CachedRow { int(call.status), width, rowTexts(call, width) };
        m_rows.insert(call.id, row);
    }
    return row->texts;
}

// The height adds padTop and the name line, then 1 + small height for the input line, then 1 +
// small height + (n − 1) line spacings for n result lines, then padBottom. With caption 16, small
// 14, spacing 15, an input and two result lines: 3 + 16 + 15 + 30 + 4 = 68.
QSize ToolCallDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const ToolCallRecord* call = recordOf(index);
    if (!call)
        return {};
    const QFontMetrics caption(inspectorFont(TextSize::caption, QFont::Bold));
    const QFont smallFont = inspectorFont(TextSize::small);
    const QFontMetrics small(smallFont);
    int height = padTop + caption.height();
    if (!call->inputPreview.isEmpty())
        height += lineGap + small.height();
    const RowTexts& texts = cachedTexts(*call, availableWidth(option));
    if (!texts.result.isEmpty())
        height += lineGap + small.height() + int(texts.result.size() - 1) * small.lineSpacing();
    return { option.rect.width(), height + padBottom };
}

void ToolCallDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const ToolCallRecord* call = recordOf(index);
    if (!call)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QPalette& palette = option.palette;

    const QRectF card = QRectF(option.rect).adjusted(1, 0.5, -1, -0.5);
    // The fill uses Highlight at alpha 0.22 when selected with focus, 0.14 when selected without
    // focus, and WindowText at 0.05 when only hovered.
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    if (selected || hovered) {
        QColor fill = selected ? palette.color(QPalette::Highlight) : palette.color(QPalette::WindowText);
        fill.setAlphaF(selected ? (option.state.testFlag(QStyle::State_HasFocus) ? 0.22 : 0.14) : 0.05);
        QPainterPath path;
        path.addRoundedRect(card, 6, 6);
        painter->fillPath(path, fill);
    }
    if (option.state.testFlag(QStyle::State_HasFocus)) {
        // Keyboard users see where Return will act.
        QColor ring = palette.color(QPalette::Highlight);
        ring.setAlphaF(0.7);
        painter->setPen(QPen(ring, 1));
        painter->setBrush(Qt::NoBrush);
        // The ring is inset a further half pixel so the 1-pixel pen stays inside the card.
        painter->drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }

    const int width = availableWidth(option);
    const RowTexts& texts = cachedTexts(*call, width);
    const QFont nameFont = inspectorFont(TextSize::caption, QFont::Bold);
    const QFont smallFont = inspectorFont(TextSize::small);
    const QFontMetrics name(nameFont);
    const QFontMetrics small(smallFont);

    const int top = option.rect.top() + padTop;
    const int left = option.rect.left() + textLeft();
    // The icon is 3 pixels shorter than the name line. It is centred across the 14-pixel symbol
    // box and down the name line.
    const int iconSize = name.height() - 3;
    const QRect iconRect(option.rect.left() + padSide + (symbolBox - iconSize) / 2,
        top + (name.height() - iconSize) / 2, iconSize, iconSize);
    symbolIcon(texts.symbol, toneColor(statusTone(call->status), palette)).paint(painter, iconRect);

    // Name and duration share the first line's baseline.
    auto line = texts.staticLines.cbegin();
    painter->setFont(nameFont);
    painter->setPen(toneColor(Tone::primary, palette));
    // Each draw consumes the next prepared line, so the branches here must follow the order in
    // which rowTexts pushed them.
    painter->drawStaticText(QPointF(left, top), *line++);
    if (!texts.duration.isEmpty()) {
        painter->setFont(smallFont);
        painter->setPen(toneColor(Tone::secondary, palette));
        // Offsetting by the ascent difference puts the smaller duration text on the name's
        // baseline.
        painter->drawStaticText(QPointF(left + texts.nameAdvance + 4, top + name.ascent() - small.ascent()), *line++);
    }

    int y = top + name.height();
    painter->setFont(smallFont);
    if (!texts.input.isEmpty()) {
        y += lineGap;
        painter->setPen(toneColor(Tone::secondary, palette));
        painter->drawStaticText(QPointF(left, y), *line++);
        y += small.height();
    }
    if (!texts.result.isEmpty()) {
        y += lineGap;
        painter->setPen(toneColor(Tone::tertiary, palette));
        // By now the name, duration and input have been consumed, so only result lines remain.
        for (; line != texts.staticLines.cend(); ++line) {
            painter->drawStaticText(QPointF(left, y), *line);
            y += small.lineSpacing();
        }
    }
    painter->restore();
}
