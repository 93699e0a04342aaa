/*
 * Draws the rounded settings card with its rows, and supplies the caption, focus-ring and
 * keyboard-focus helpers that the other settings controls share. A SettingsGroup stacks its rows
 * in a vertical layout with 1 px spacing. When it paints, it draws a divider into the gap above
 * each visible row except the first, using row geometry from after layout. SettingsRow builds its
 * title, optional trailing control and optional caption from these helpers. Card and line colours
 * switch on whether the window colour is dark.
 */
#include "ui/settings/SettingsGroup.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr qreal cornerRadius = 8.0;

// Dark means the window colour's lightness is below one half; the card and line colours below
// branch on this.
bool isDark(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

QColor cardColor(const QPalette& palette)
{
    return isDark(palette) ? palette.color(QPalette::Window).lighter(118) : palette.color(QPalette::Base);
}

QColor lineColor(const QPalette& palette)
{
    return isDark(palette) ? QColor(255, 255, 255, 26) : QColor(0, 0, 0, 24);
}

} // namespace

SettingsGroup::SettingsGroup(QWidget* parent)
    : QFrame(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The 1 px spacing is the gap that paintEvent draws each divider into, one pixel above the
    // next row's top.
    layout->setSpacing(1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

void SettingsGroup::addRow(QWidget* row)
{
    m_rows.append(row);
    layout()->addWidget(row);
}

void SettingsGroup::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    painter.setPen(QPen(lineColor(pal), 1.0));
    painter.setBrush(cardColor(pal));
    // Inset by half a pixel so the 1 px pen falls on whole pixels instead of being split across
    // two.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);

    painter.setRenderHint(QPainter::Antialiasing, false);
    bool first = true;
    for (const QWidget* row : m_rows) {
        // Hidden rows get no divider, and neither does the first visible row, so hiding a row
        // never leaves a doubled or leading line.
        if (row->isHidden())
            continue;
        if (!first) {
            const int y = row->geometry().top() - 1;
            // Dividers stop 12 px short of each side, matching the rows' 12 px side margins.
            painter.drawLine(QPoint(12, y), QPoint(width() - 13, y));
        }
        first = false;
    }
}

SettingsRow::SettingsRow(const QString& title, QWidget* trailing, const QString& caption, QWidget* parent)
    : QWidget(parent)
    , m_title(new QLabel(title, this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 9, 12, 9);
    column->setSpacing(3);
    auto* line = new QHBoxLayout;
    line->setSpacing(12);
    m_title->setMinimumHeight(22);
    m_title->setWordWrap(true);
    m_title->setTextFormat(Qt::PlainText);
    line->addWidget(m_title, 1);
    if (trailing)
        line->addWidget(trailing, 0, Qt::AlignRight | Qt::AlignVCenter);
    column->addLayout(line);
    if (!caption.isEmpty()) {
        m_caption = makeCaption(caption, this);
        column->addWidget(m_caption);
    }
}

QFont captionFont(const QFont& base)
{
    QFont font = base;
    // Point-sized fonts shrink to 85 %. Pixel-sized ones, whose pointSizeF is not positive, shrink
    // the same way but never below 9 px: 10 px gives 9 and 20 px gives 17.
    if (base.pointSizeF() > 0)
        font.setPointSizeF(base.pointSizeF() * 0.85);
    else
        font.setPixelSize(std::max(9, base.pixelSize() * 85 / 100));
    return font;
}

QLabel* makeCaption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(captionFont(label->font()));
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setTextFormat(Qt::PlainText);
    return label;
}

bool isKeyboardFocus(Qt::FocusReason reason)
{
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}

void paintFocusRing(QPainter& painter, const QRect& bounds, QColor accent, qreal penWidth, qreal radius)
{
    accent.setAlphaF(0.6);
    // Inset by half the pen width so the whole stroke stays inside bounds; save and restore give
    // the caller back its pen and brush.
    const qreal inset = penWidth / 2;
    const QRectF ring = QRectF(bounds).adjusted(inset, inset, -inset, -inset);
    painter.save();
    painter.setPen(QPen(accent, penWidth));
    painter.setBrush(Qt::NoBrush);
    if (radius > 0)
        painter.drawRoundedRect(ring, radius, radius);
    else
        painter.drawRect(ring);
    painter.restore();
}
