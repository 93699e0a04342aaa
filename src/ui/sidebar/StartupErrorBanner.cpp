/*
 * Paints a wrapped error text in white on a translucent red rounded plate, with a warning icon at
 * its top left, and reports a height that grows with the text. setText stores the text and asks
 * the layout for a new height. heightForWidth and paintEvent share the caption font and the same
 * insets, so the measured height matches what is drawn.
 */
#include "ui/sidebar/StartupErrorBanner.h"

#include "ui/display/DisplayFormat.h"
#include "ui/display/Symbols.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int padding = 8;
constexpr int iconSize = 12;

} // namespace

StartupErrorBanner::StartupErrorBanner(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("startupErrorBanner"));
    // Makes the banner take mouse events itself instead of passing them to the widgets beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

QFont StartupErrorBanner::captionFont() const
{
    QFont caption = font();
    caption.setPointSizeF(font().pointSizeF() * 0.85);
    return caption;
}

void StartupErrorBanner::setText(const QString& text)
{
    m_text = text;
    setToolTip(text);
    // The height depends on the text, so the layout must call heightForWidth again.
    updateGeometry();
    update();
}

int StartupErrorBanner::heightForWidth(int width) const
{
    const QFontMetrics metrics(captionFont());
    // The text column is the width less both paddings, the icon and its 6-pixel gap, the same
    // insets paintEvent uses; e.g. a width of 200 gives 200-16-12-6 = 166, and the result never
    // drops below 20. The 10000-pixel-tall box only lets the text wrap without clipping.
    const int textWidth = std::max(20, width - 2 * padding - iconSize - 6);
    return metrics.boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap, m_text).height() + 2 * padding;
}

void StartupErrorBanner::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor red = systemColor(SystemColor::red, palette());
    red.setAlphaF(0.85);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(path, red);
    const QFontMetrics metrics(captionFont());
    // Centres the icon on the first line of text rather than on the whole banner.
    const QRect icon(padding, padding + (metrics.height() - iconSize) / 2, iconSize, iconSize);
    symbolIcon(u"exclamationmark.triangle.fill", Qt::white).paint(&painter, icon);
    painter.setFont(captionFont());
    painter.setPen(Qt::white);
    painter.drawText(rect().adjusted(padding + iconSize + 6, padding, -padding, -padding),
        Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_text);
}
