/*
 * Paints a checkable switch: a rounded track, in the accent colour when on, with a white knob at
 * the right when checked and at the left when not. A click anywhere in the widget toggles it, and
 * a focus ring is drawn only after keyboard focus.
 */
#include "ui/settings/ToggleSwitch.h"

#include "ui/settings/SettingsGroup.h"

#include <QFocusEvent>

#include <QPainter>

ToggleSwitch::ToggleSwitch(const QString& accessibleText, QWidget* parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setText(accessibleText);
    setAccessibleName(accessibleText);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
}

QSize ToggleSwitch::sizeHint() const
{
    // With the Fixed size policy, the switch always gets this 38 by 22 size.
    return { 38, 22 };
}

bool ToggleSwitch::hitButton(const QPoint& position) const
{
    return rect().contains(position);
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const bool dark = pal.color(QPalette::Window).lightnessF() < 0.5;

    const QRectF track = QRectF(rect()).adjusted(1, 2, -1, -2);
    // At 38 by 22, the track is 36 by 18 starting at (1, 2), so its ends are half-circles of
    // radius 9.
    const qreal radius = track.height() / 2.0;
    QColor trackColor = isChecked() ? pal.color(QPalette::Active, QPalette::Highlight)
                                    : (dark ? QColor(255, 255, 255, 56) : QColor(0, 0, 0, 62));
    // A disabled switch keeps its track colour at 45 % of its opacity.
    if (!isEnabled())
        trackColor.setAlphaF(trackColor.alphaF() * 0.45);
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColor);
    painter.drawRoundedRect(track, radius, radius);

    const qreal knobDiameter = track.height() - 4;
    // The knob is 14 px across and sits 2 px inside the track: at x 21 when checked and x 3 when
    // not.
    const qreal knobX = isChecked() ? track.right() - 2 - knobDiameter : track.left() + 2;
    const QRectF knob(knobX, track.top() + 2, knobDiameter, knobDiameter);
    painter.setBrush(QColor(0, 0, 0, dark ? 70 : 35));
    // A darker copy 0.75 px lower is drawn first to serve as the knob's shadow.
    painter.drawEllipse(knob.translated(0, 0.75));
    painter.setBrush(isEnabled() ? QColor(255, 255, 255) : QColor(245, 245, 245));
    painter.drawEllipse(knob);

    if (hasFocus() && m_keyboardFocus) {
        QColor focus = pal.color(QPalette::Highlight);
        focus.setAlphaF(0.5);
        painter.setPen(QPen(focus, 2.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 1, -0.5, -1), radius + 1, radius + 1);
    }
}

void ToggleSwitch::focusInEvent(QFocusEvent* event)
{
    // Only Tab, Backtab or shortcut focus turns on the ring; a mouse click does not.
    m_keyboardFocus = isKeyboardFocus(event->reason());
    QAbstractButton::focusInEvent(event);
}
