/*
 * Shared small widgets and a font helper for the forms. ElidedLabel reports its full text width as
 * its preferred size but paints the text elided to whatever width it is given, so layouts can
 * squeeze it. TintButton is a checkable button that paints a colour circle itself, adding a ring
 * when checked and an outline when focused. makeSymbolNote builds a row of a symbol icon and a
 * wrapped label in one colour, sizing both from a font derived with scaledFont.
 */
#include "ui/Widgets.h"

#include "ui/display/Symbols.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

ElidedLabel::ElidedLabel(QWidget* parent, Qt::TextElideMode mode)
    : QWidget(parent)
    , m_mode(mode)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void ElidedLabel::setText(const QString& text)
{
    // Equal text returns early, so an unchanged value causes no relayout or repaint.
    if (m_text == text)
        return;
    m_text = text;
    // The tooltip keeps the whole text readable when the painted line is elided.
    setToolTip(text);
    updateGeometry();
    update();
}

QSize ElidedLabel::sizeHint() const
{
    return { fontMetrics().horizontalAdvance(m_text), fontMetrics().height() };
}

QSize ElidedLabel::minimumSizeHint() const
{
    // The minimum is about three ellipsis characters wide and one line tall, so a squeezed label
    // still has room for a visible ellipsis.
    return { fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3, fontMetrics().height() };
}

void ElidedLabel::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(m_text, m_mode, width()));
}

TintButton::TintButton(QColor color, QWidget* parent)
    : QAbstractButton(parent)
    , m_color(std::move(color))
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void TintButton::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void TintButton::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 16-pixel circle centred in the widget: at the 22x22 size hint the centre is (11,11), so
    // the circle spans 3 to 19 on each axis.
    const QRectF circle = QRectF(QPointF(0, 0), QSizeF(16, 16)).translated(QRectF(rect()).center() - QPointF(8, 8));
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    painter.drawEllipse(circle);
    if (isChecked()) {
        QColor ring = palette().color(QPalette::WindowText);
        ring.setAlphaF(0.8);
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        // The checked ring is drawn 2 pixels outside the swatch, at 80% of the text colour's
        // opacity.
        painter.drawEllipse(circle.adjusted(-2, -2, 2, 2));
    }
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
        painter.setBrush(Qt::NoBrush);
        // The focus outline follows the widget's edge, inset by half a pixel so the 1-pixel pen
        // falls on whole pixels.
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

QFont scaledFont(const QFont& base, qreal scale, QFont::Weight weight)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * scale);
    font.setWeight(weight);
    return font;
}

QWidget* makeSymbolNote(
    const QString& symbol, const QString& text, const QColor& color, qreal fontScale, QWidget* parent)
{
    auto* note = new QWidget(parent);
    auto* layout = new QHBoxLayout(note);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* icon = new QLabel(note);
    // The icon side is two pixels less than the scaled text height, so the icon fits inside one
    // line of the note.
    const int side = QFontMetrics(scaledFont(note->font(), fontScale)).height() - 2;
    // The pixmap is requested at side times the device pixel ratio so it stays sharp on dense
    // screens; setScaledContents then draws it into the side x side box.
    icon->setPixmap(symbolIcon(symbol, color).pixmap(QSize(side, side) * note->devicePixelRatioF()));
    icon->setFixedSize(side, side);
    icon->setScaledContents(true);
    auto* label = new QLabel(text, note);
    label->setWordWrap(true);
    label->setFont(scaledFont(note->font(), fontScale));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    // AlignTop keeps the icon beside the first line when the text wraps; stretch 1 gives the label
    // all remaining width.
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addWidget(label, 1);
    return note;
}
