/*
 * Supplies the inspector column's fonts, tone colours and custom-painted widgets. Fonts come from
 * the application font with a scale per text size and a lower limit; tones map onto palette text
 * colours and accent colours. clampedLines is the shared text engine: it wraps text to a width and
 * a line limit and elides the last line. ClampedLabel calls it both in heightForWidth and in
 * painting, so the measured height and the painted lines agree. The remaining widgets (symbol
 * label, status capsule, divider, symbol button and section heading) paint symbol icons and text
 * in these tones.
 */
#include "ui/inspector/InspectorWidgets.h"

#include "ui/display/DisplayFormat.h"
#include "ui/display/Symbols.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>

namespace {

// Relative to the application font, like the rest of the window, so that the desktop's font
// size scales the column; the floor keeps small print legible at any setting.
QFont scaled(QFont font, TextSize size)
{
    // With a 10 pt application font, small becomes 7.8 pt, caption 8.6, body 10 and title 13. With
    // a 9 pt font, small would be 7.02 and is raised to the 7.5 floor.
    double scale = 1.0;
    switch (size) {
    case TextSize::small:
        scale = 0.78;
        break;
    case TextSize::caption:
        scale = 0.86;
        break;
    case TextSize::body:
        break;
    case TextSize::title:
        scale = 1.3;
        break;
    }
    // A font sized in pixels reports no positive point size, so 10 points is assumed.
    const double points = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    font.setPointSizeF(std::max(7.5, points * scale));
    return font;
}

// Very long texts (a pasted file as a prompt) are cut before layout: only a few lines are
// ever shown, and laying out megabytes for them would stall the column.
constexpr qsizetype charsPerLineBound = 400;

} // namespace

QFont inspectorFont(TextSize size, QFont::Weight weight)
{
    QFont font = scaled(QApplication::font(), size);
    // The weight is applied after scaling, so every size can take any weight.
    font.setWeight(weight);
    return font;
}

QFont inspectorMonoFont(TextSize size)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Without a platform theme the "fixed" system font can be a proportional one.
    if (!QFontInfo(font).fixedPitch()) {
        font = QFont(QStringLiteral("monospace"));
        font.setStyleHint(QFont::TypeWriter);
        font.setFixedPitch(true);
    }
    // The mono font takes its size from the application font rather than its own, so it matches
    // proportional text of the same TextSize.
    font.setPointSizeF(scaled(QApplication::font(), size).pointSizeF());
    return font;
}

QColor toneColor(Tone tone, const QPalette& palette)
{
    switch (tone) {
    case Tone::primary:
        // Secondary and tertiary are the window text colour at 60% and 40% alpha.
        return palette.color(QPalette::WindowText);
    case Tone::secondary:
        return secondaryLabelColor(palette);
    case Tone::tertiary:
        return tertiaryLabelColor(palette);
    case Tone::orange:
        return systemColor(SystemColor::orange, palette);
    case Tone::green:
        return systemColor(SystemColor::green, palette);
    case Tone::red:
        return systemColor(SystemColor::red, palette);
    case Tone::blue:
        return systemColor(SystemColor::blue, palette);
    }
    // Reached only by a value outside the listed tones, which falls back to the plain text colour.
    return palette.color(QPalette::WindowText);
}

QStringList clampedLines(const QString& text, const QFont& font, int width, int maxLines, Qt::TextElideMode elide)
{
    QStringList lines;
    // An empty text or a width of zero or less gives no lines; heightForWidth still counts that as
    // one line.
    if (text.isEmpty() || width <= 0)
        return lines;
    const QFontMetrics metrics(font);
    // With a limit, at most 400 characters per allowed line are kept, so three lines keep 1200
    // characters. A maxLines of zero or less means unlimited and keeps all the text.
    const QString bounded = maxLines > 0 ? text.left(charsPerLineBound * maxLines) : text;
    if (maxLines == 1) {
        QString single = bounded;
        // A one-line label shows newlines as spaces and elides in the label's own mode rather than
        // always on the right.
        single.replace(QLatin1Char('\n'), QLatin1Char(' '));
        lines << metrics.elidedText(single, elide, width);
        return lines;
    }

    const QStringList paragraphs = bounded.split(QLatin1Char('\n'));
    QTextOption option;
    // Words longer than the width are broken anywhere, so no line is wider than width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        const QString& paragraph = paragraphs.at(p);
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            // lines.size() counts lines from all earlier paragraphs, so the limit applies across
            // paragraph breaks.
            if (maxLines > 0 && lines.size() == maxLines - 1) {
                // The last line allowed takes everything that is left, elided.
                QString rest = paragraph.mid(line.textStart());
                // cut is true when the per-line character bound dropped part of the text.
                const bool cut = bounded.size() < text.size();
                for (qsizetype q = p + 1; q < paragraphs.size(); ++q)
                    rest += QLatin1Char(' ') + paragraphs.at(q);
                QString shown = metrics.elidedText(rest, Qt::ElideRight, width);
                // If the rest fits without elision but text was dropped, an ellipsis suffix is
                // appended and elided again, so the truncation still shows.
                if (cut && shown == rest)
                    shown = metrics.elidedText(rest + QStringLiteral(" \u2026\u2026"), Qt::ElideRight, width);
                lines << shown;
                layout.endLayout();
                return lines;
            }
            QString piece = paragraph.mid(line.textStart(), line.textLength());
            // Trailing spaces left at wrap points are removed from each piece.
            while (piece.endsWith(QLatin1Char(' ')))
                piece.chop(1);
            lines << piece;
        }
        layout.endLayout();
    }
    return lines;
}

ClampedLabel::ClampedLabel(const QString& text, TextSize size, Tone tone, int maxLines, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_font(inspectorFont(size))
    , m_tone(tone)
    , m_maxLines(maxLines)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // heightForWidth lets the parent layout ask for the wrapped height at the width it offers.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ClampedLabel::setText(const QString& text)
{
    if (text == m_text)
        return;
    // A one-line label keeps its height; only a new preferred width concerns the layout.
    // Counters change many times a second, and a relayout of the column measures every
    // wrapped text in it.
    const int oldWidth = m_maxLines == 1 ? sizeHint().width() : -1;
    m_text = text;
    // A one-line label whose preferred width is unchanged only repaints. For example, a counter
    // going from "12" to "13" in the same font usually keeps its width and skips the relayout.
    if (m_maxLines != 1 || sizeHint().width() != oldWidth)
        updateGeometry();
    update();
}

void ClampedLabel::setFont(const QFont& font)
{
    m_font = font;
    // A new font changes every measurement, so the geometry is always invalidated.
    updateGeometry();
    update();
}

void ClampedLabel::setTone(Tone tone)
{
    m_tone = tone;
    update();
}

void ClampedLabel::setElideMode(Qt::TextElideMode mode)
{
    m_elide = mode;
    // The elide mode changes only which characters are drawn, not the line count, so a repaint is
    // enough.
    update();
}

QStringList ClampedLabel::visibleLines() const
{
    return clampedLines(m_text, m_font, width(), m_maxLines, m_elide);
}

QSize ClampedLabel::sizeHint() const
{
    const QFontMetrics metrics(m_font);
    // Only the first line, within the first 400 characters, sets the preferred width.
    const QString firstLine = m_text.left(charsPerLineBound).section(QLatin1Char('\n'), 0, 0);
    const int preferred = std::min(metrics.horizontalAdvance(firstLine) + 1, 320);
    return { preferred, heightForWidth(preferred) };
}

QSize ClampedLabel::minimumSizeHint() const
{
    // Zero minimum width lets layouts squeeze the label completely; one text line is the minimum
    // height.
    return { 0, QFontMetrics(m_font).height() };
}

int ClampedLabel::heightForWidth(int width) const
{
    const QFontMetrics metrics(m_font);
    const auto count = std::max<qsizetype>(1, clampedLines(m_text, m_font, width, m_maxLines, m_elide).size());
    // N lines take N-1 line spacings plus one font height: three caption lines are two line
    // spacings plus one height.
    return int(count - 1) * metrics.lineSpacing() + metrics.height();
}

void ClampedLabel::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setFont(m_font);
    painter.setPen(toneColor(m_tone, palette()));
    const QFontMetrics metrics(m_font);
    // The first baseline sits at the ascent, and each following line one line spacing lower,
    // matching heightForWidth.
    int y = metrics.ascent();
    for (const QString& line : visibleLines()) {
        painter.drawText(QPoint(0, y), line);
        y += metrics.lineSpacing();
    }
}

SymbolLabel::SymbolLabel(const QString& symbol, Tone tone, int iconSize, int boxWidth, QWidget* parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_tone(tone)
    , m_iconSize(iconSize)
    , m_boxWidth(boxWidth)
{
    // The fixed box width keeps symbols from different rows lined up in one column whatever the
    // icon size.
    setFixedWidth(boxWidth);
    setMinimumHeight(iconSize);
}

void SymbolLabel::setSymbol(const QString& symbol)
{
    m_symbol = symbol;
    update();
}

void SymbolLabel::setTone(Tone tone)
{
    m_tone = tone;
    update();
}

QSize SymbolLabel::sizeHint() const
{
    return { m_boxWidth, m_iconSize };
}

void SymbolLabel::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    // The icon is centred horizontally in the box and aligned to the top.
    const QRect box((width() - m_iconSize) / 2, 0, m_iconSize, m_iconSize);
    // The icon is rebuilt on each paint with the current palette's tone colour, so palette changes
    // show at the next repaint.
    symbolIcon(m_symbol, toneColor(m_tone, palette())).paint(&painter, box);
}

StatusBadge::StatusBadge(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StatusBadge::setState(const QString& text, const QColor& dotColor, const QColor& tint, double tintOpacity)
{
    m_text = text;
    m_dot = dotColor;
    m_tint = tint;
    m_tintOpacity = tintOpacity;
    // The text or dot may change the size hint, so the geometry is invalidated.
    updateGeometry();
    update();
}

void StatusBadge::setHorizontalPadding(int padding)
{
    m_padding = padding;
    updateGeometry();
}

QSize StatusBadge::sizeHint() const
{
    const QFontMetrics metrics(inspectorFont(TextSize::caption, QFont::Medium));
    // The dot takes 8 pixels plus a 6-pixel gap, and only when a valid dot colour is set.
    const int dot = m_dot.isValid() ? 8 + 6 : 0;
    // With padding 8, a dot and text 40 pixels wide, the badge is 16 + 14 + 40 = 70 pixels wide
    // and 6 pixels taller than the text.
    return { m_padding * 2 + dot + metrics.horizontalAdvance(m_text), metrics.height() + 6 };
}

void StatusBadge::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A radius of half the height gives fully rounded ends.
    const qreal radius = capsule.height() / 2;

    // A wash of the tint over the column's own background stands in for tinted glass: the
    // tint reads clearly without drowning the label.
    QColor fill = m_tint.isValid() ? m_tint : palette().color(QPalette::WindowText);
    // With a tint, the fill alpha is 0.45 times the opacity and the stroke alpha 0.9 times, so an
    // opacity of 1 gives 0.45 and 0.9. Without a tint, the text colour is used as a faint 0.06
    // fill and 0.12 stroke.
    fill.setAlphaF(m_tint.isValid() ? m_tintOpacity * 0.45 : 0.06);
    QColor stroke = m_tint.isValid() ? m_tint : palette().color(QPalette::WindowText);
    stroke.setAlphaF(m_tint.isValid() ? m_tintOpacity * 0.9 : 0.12);
    painter.setPen(QPen(stroke, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(capsule, radius, radius);

    int x = m_padding;
    if (m_dot.isValid()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_dot);
        // The dot is centred vertically, starting at the left padding.
        painter.drawEllipse(QRectF(x, (height() - 8) / 2.0, 8, 8));
        x += 8 + 6;
    }
    const QFont font = inspectorFont(TextSize::caption, QFont::Medium);
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics metrics(font);
    // The baseline is placed half the spare height down plus the ascent, which centres the text
    // vertically.
    painter.drawText(QPoint(x, (height() - metrics.height()) / 2 + metrics.ascent()), m_text);
}

Divider::Divider(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    QColor line = palette().color(QPalette::WindowText);
    // The line is slightly stronger on dark palettes.
    line.setAlphaF(isDarkPalette(palette()) ? 0.16 : 0.12);
    painter.fillRect(rect(), line);
}

SymbolButton::SymbolButton(const QString& symbol, Tone tone, QWidget* parent)
    : QToolButton(parent)
    , m_symbol(symbol)
    , m_tone(tone)
{
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    // TabFocus lets keyboard users reach the button while a mouse click does not take focus.
    setFocusPolicy(Qt::TabFocus);
    refreshIcon();
}

void SymbolButton::setSymbol(const QString& symbol)
{
    m_symbol = symbol;
    refreshIcon();
}

void SymbolButton::setTone(Tone tone)
{
    m_tone = tone;
    refreshIcon();
}

void SymbolButton::changeEvent(QEvent* event)
{
    QToolButton::changeEvent(event);
    // The icon's colour is fixed when the icon is built from the palette, so it must be rebuilt
    // when the palette changes.
    if (event->type() == QEvent::PaletteChange)
        refreshIcon();
}

void SymbolButton::refreshIcon()
{
    setIcon(symbolIcon(m_symbol, toneColor(m_tone, palette())));
}

SectionHeading::SectionHeading(const QString& symbol, const QString& text, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // The icon is two pixels less than a caption line, in a box two pixels wider than the icon.
    const int iconSize = QFontMetrics(inspectorFont(TextSize::caption)).height() - 2;
    row->addWidget(new SymbolLabel(symbol, Tone::secondary, iconSize, iconSize + 2, this), 0, Qt::AlignVCenter);
    m_label = new ClampedLabel(text, TextSize::caption, Tone::secondary, 1, this);
    m_label->setFont(inspectorFont(TextSize::caption, QFont::DemiBold));
    // The label takes the spare width, which pushes any disclosure button added later to the right
    // end.
    m_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(m_label, 1, Qt::AlignVCenter);
}

void SectionHeading::setText(const QString& text)
{
    m_label->setText(text);
}

QString SectionHeading::text() const
{
    return m_label->text();
}

SymbolButton* SectionHeading::addDisclosure()
{
    auto* button = new SymbolButton(QStringLiteral("chevron.right"), Tone::secondary, this);
    // The button is sized from the small text height: the icon is 2 pixels less than that height,
    // and the button is 6 pixels wider and 4 pixels taller.
    const int size = QFontMetrics(inspectorFont(TextSize::small)).height();
    button->setIconSize(QSize(size - 2, size - 2));
    button->setFixedSize(size + 6, size + 4);
    // This relies on the constructor's layout being a QHBoxLayout. Each call appends another
    // button after the label.
    static_cast<QHBoxLayout*>(layout())->addWidget(button, 0, Qt::AlignVCenter);
    return button;
}
