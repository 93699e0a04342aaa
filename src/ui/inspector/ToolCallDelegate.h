#pragma once

#include <QCache>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QUuid>

struct ToolCallRecord;

// Paints one tool call: the status symbol, the name with its duration, the input preview and up
// to two lines of the result preview. Sizes come from the record alone, so only rows on screen
// are ever measured.
class ToolCallDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ToolCallDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The texts a row shows, as the delegate lays them out at `width`: the duration (empty while
    // running), the input line (empty when there is no input) and the result lines.
    struct RowTexts {
        QString symbol;
        QString duration;
        QString input;
        QStringList result;
        // The same lines ready to draw: shaped once, not on every repaint.
        QString shownName;
        int nameAdvance = 0;
        std::vector<QStaticText> staticLines; // name, duration, input, result lines (those present)
    };
    static RowTexts rowTexts(const ToolCallRecord& call, int width);

private:
    static const ToolCallRecord* recordOf(const QModelIndex& index);
    // Laying out previews is the costly part of a row; a new tool call shifts every visible
    // row, so rows on screen are measured once per state and width, not once per paint.
    const RowTexts& cachedTexts(const ToolCallRecord& call, int width) const;

    struct CachedRow {
        int status = -1;
        int width = 0;
        RowTexts texts;
    };
    mutable QCache<QUuid, CachedRow> m_rows { 400 };
    mutable RowTexts m_scratch;
};
