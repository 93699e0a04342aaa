/*
 * Draws a segmented picker entirely in paintEvent and keeps two indexes. m_current is the chosen
 * segment, or -1 for none. m_pressed is the segment under a left-button press. Mouse release and
 * the arrow, Home and End keys all go through choose, the only place that emits activated, so
 * setting the index from code never emits it. Segments split the track evenly, and hit tests find
 * them again by position.
 */
#include "ui/settings/SegmentedControl.h"

#include "ui/settings/SettingsGroup.h"

#include <QFocusEvent>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

// The gap on each side between the widget edge and the segment track.
constexpr int inset = 2;
constexpr int horizontalPadding = 14;
constexpr qreal trackRadius = 6.0;

// A straight blend from a to b. An amount of 0 gives a, 1 gives b and 0.5 the midpoint. The result
// is always opaque.
QColor mix(const QColor& a, const QColor& b, qreal amount)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * amount, a.greenF() + (b.greenF() - a.greenF()) * amount,
        a.blueF() + (b.blueF() - a.blueF()) * amount);
}

bool isDark(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

} // namespace

SegmentedControl::SegmentedControl(const QStringList& labels, QWidget* parent)
    : QWidget(parent)
    , m_labels(labels)
{
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
}

void SegmentedControl::setCurrentIndex(int index)
{
    // Any index outside -1 to count()-1 becomes -1, meaning no selection.
    if (index < -1 || index >= count())
        index = -1;
    if (index == m_current)
        return;
    m_current = index;
    update();
}

// Every segment is as wide as the widest label, as a native segmented control is.
QSize SegmentedControl::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    int widest = 0;
    for (const QString& label : m_labels)
        widest = std::max(widest, metrics.horizontalAdvance(label));
    const int segment = widest + 2 * horizontalPadding;
    // With the widest label 40 wide and three labels, each segment is 68 and the hint is 208 wide.
    // An empty control still reserves one segment.
    return { segment * std::max(1, count()) + 2 * inset, metrics.height() + 10 };
}

QRect SegmentedControl::segmentRect(int index) const
{
    if (index < 0 || index >= count())
        return {};
    const QRect track = rect().adjusted(inset, inset, -inset, -inset);
    // Multiplying before dividing spreads the remainder. A 200-wide track split in three starts
    // its segments at 0, 66 and 133 from the track's left.
    const int left = track.left() + track.width() * index / count();
    const int right = track.left() + track.width() * (index + 1) / count();
    // The right edge stops one short of the next segment's left, so neighbours never share a pixel
    // and segmentAt finds one index per point.
    return QRect(QPoint(left, track.top()), QPoint(right - 1, track.bottom()));
}

int SegmentedControl::segmentAt(const QPoint& position) const
{
    for (int index = 0; index < count(); ++index) {
        if (segmentRect(index).contains(position))
            return index;
    }
    return -1;
}

void SegmentedControl::choose(int index)
{
    // Choosing the current segment again returns early, so activated fires only for a real change.
    if (index < 0 || index >= count() || index == m_current)
        return;
    setCurrentIndex(index);
    emit activated(index);
}

void SegmentedControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const bool dark = isDark(pal);
    const bool enabled = isEnabled();

    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor window = pal.color(QPalette::Window);
    const QColor text = pal.color(QPalette::WindowText);
    painter.setPen(QPen(mix(window, text, dark ? 0.22 : 0.14), 1.0));
    painter.setBrush(mix(window, text, dark ? 0.10 : 0.06));
    painter.drawRoundedRect(track, trackRadius, trackRadius);

    // Thin dividers between unselected neighbours, as on a native control.
    painter.setPen(QPen(mix(window, text, dark ? 0.25 : 0.18), 1.0));
    for (int index = 1; index < count(); ++index) {
        // No divider touches the chosen segment, whose own rounded fill marks its edges.
        if (index == m_current || index - 1 == m_current)
            continue;
        const QRect segment = segmentRect(index);
        painter.drawLine(
            QPointF(segment.left() + 0.5, segment.top() + 5), QPointF(segment.left() + 0.5, segment.bottom() - 4));
    }

    if (m_current >= 0) {
        const QRectF chosen = QRectF(segmentRect(m_current)).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(dark ? mix(window, text, 0.30) : QColor(0, 0, 0, 30), 1.0));
        painter.setBrush(dark ? mix(window, text, 0.24) : pal.color(QPalette::Base));
        painter.drawRoundedRect(chosen, trackRadius - inset, trackRadius - inset);
    }

    for (int index = 0; index < count(); ++index) {
        // A disabled control uses the palette's disabled text colour. A pressed segment that is
        // not the chosen one gets a colour 55% of the way from window to text.
        QColor color = text;
        if (!enabled)
            color = pal.color(QPalette::Disabled, QPalette::WindowText);
        else if (index == m_pressed && index != m_current)
            color = mix(window, text, 0.55);
        QFont labelFont = font();
        if (index == m_current)
            labelFont.setWeight(QFont::DemiBold);
        painter.setFont(labelFont);
        painter.setPen(color);
        painter.drawText(segmentRect(index), Qt::AlignCenter, m_labels.at(index));
    }

    if (hasFocus() && m_keyboardFocus)
        paintFocusRing(painter, rect(), pal.color(QPalette::Highlight), 2.0, trackRadius);
}

void SegmentedControl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressed = segmentAt(event->pos());
    update();
}

void SegmentedControl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    // A click counts only when press and release land on the same segment, so dragging off cancels
    // it. m_pressed is cleared either way.
    const int released = segmentAt(event->pos());
    const int pressed = m_pressed;
    m_pressed = -1;
    update();
    if (released >= 0 && released == pressed)
        choose(released);
}

void SegmentedControl::keyPressEvent(QKeyEvent* event)
{
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    switch (event->key()) {
    case Qt::Key_Left:
        // In a right-to-left layout the arrow keys swap direction. With no selection, Left gives
        // max(0, -2) = 0. At segment 0 it stays 0, which choose ignores.
        choose(std::max(0, m_current + (rightToLeft ? 1 : -1)));
        break;
    case Qt::Key_Right:
        // Right with no selection starts at 0. From the last segment, min keeps count()-1, which
        // choose ignores.
        choose(std::min(count() - 1, m_current < 0 ? 0 : m_current + (rightToLeft ? -1 : 1)));
        break;
    case Qt::Key_Home:
        choose(0);
        break;
    case Qt::Key_End:
        // With no labels this is -1, which choose ignores.
        choose(count() - 1);
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void SegmentedControl::focusInEvent(QFocusEvent* event)
{
    // Whether focus came from the keyboard later decides if paintEvent draws the focus ring.
    m_keyboardFocus = isKeyboardFocus(event->reason());
    QWidget::focusInEvent(event);
}
