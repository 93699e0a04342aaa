/*
 * Paints every sidebar row and hit-tests its painted controls from one shared geometry.
 * headerLayout and sessionLayout compute each rect of an environment header or session row from
 * the row rect, the fonts and the model's roles. Painting, button hit-testing and tooltips all
 * call these again, and nothing is stored per row. Hover effects read the cursor position from the
 * view, so editorEvent repaints a row on every mouse move. A press records the button under the
 * pointer, and the release emits buttonClicked only if it lands on that same button.
 */
#include "ui/sidebar/SidebarDelegate.h"

#include "ui/display/DisplayFormat.h"
#include "ui/display/Symbols.h"
#include "ui/sidebar/SidebarModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace {

using RowKind = SidebarModel::RowKind;

constexpr int rowInset = 6; // the rounded row backgrounds stay clear of the column edges
constexpr int leading = 10;
constexpr int chevronSize = 14;
constexpr int dotSize = 9;
// 10 + 14 + 6 = 30 px, the x at which an environment header's dot begins.
constexpr int childLeading = leading + chevronSize + 6; // session dots line up with environment dots
constexpr int buttonSize = 20;
constexpr int trailing = 10;

RowKind kindOf(const QModelIndex& index)
{
    // Every other function branches on this kind, so a row without a valid KindRole value falls to
    // whatever the default-constructed RowKind is.
    return index.data(SidebarModel::KindRole).value<RowKind>();
}

// Elides only text that does not fit: elidedText() may shorten a text to its own advance.
QString fitted(const QFontMetrics& metrics, const QString& text, int width, Qt::TextElideMode mode = Qt::ElideRight)
{
    return metrics.horizontalAdvance(text) <= width ? text : metrics.elidedText(text, mode, width);
}

// The accent stays vivid while the window is inactive, as accent-coloured symbols do elsewhere.
QColor accentColor(const QPalette& palette)
{
    return palette.color(QPalette::Active, QPalette::Highlight);
}

// "folder · 12.3k tok": the folder gives way before the token count does.
QString pastSubtitle(const QFontMetrics& metrics, const QString& subtitle, int width)
{
    // When the whole subtitle fits, it is returned untouched.
    if (metrics.horizontalAdvance(subtitle) <= width)
        return subtitle;
    // The last " · " separates the folder from the token count. A separator at index 0 or none at
    // all means there is no folder part to shorten.
    const qsizetype separator = subtitle.lastIndexOf(QStringLiteral(" · "));
    if (separator > 0) {
        const QString tokens = subtitle.mid(separator);
        // For example, with width 150 and " · 12.3k tok" measuring 60, the folder gets 90 px and
        // is elided in the middle. The token text stays whole.
        const int room = width - metrics.horizontalAdvance(tokens);
        // The folder is shortened only when its room exceeds the width of "~/…". Otherwise the
        // whole string is middle-elided below.
        if (room > metrics.horizontalAdvance(QStringLiteral("~/…")))
            return metrics.elidedText(subtitle.left(separator), Qt::ElideMiddle, room) + tokens;
    }
    return metrics.elidedText(subtitle, Qt::ElideMiddle, width);
}

QColor withAlpha(QColor color, qreal alpha)
{
    // This replaces the colour's alpha rather than scaling it, so the result has exactly `alpha`
    // opacity.
    color.setAlphaF(alpha);
    return color;
}

// These are the rects of one environment header, each relative to the view like the row rect it
// was computed from. A rect stays empty when its element is not shown.
struct HeaderLayout {
    QRect chevron, dot, name, badge, bypass, subtitle, plus;
    QString elidedName;
    QString badgeText;
};

// These are the rects of one session or past-session row. Which trailing rects are set depends on
// the row kind, hover state and terminal flag.
struct SessionLayout {
    QRect dot, title, bell, subtitle, trailingText, terminalButton, closeButton, terminalSymbol;
    QString elidedTitle;
};

} // namespace

struct SidebarDelegate::Fonts {
    QFont headline, body, caption, smallBold, section;
};

SidebarDelegate::Fonts SidebarDelegate::fonts(const QFont& base) const
{
    // Every font starts as a copy of the base font, so family and style follow the view. Only size
    // and weight are changed below.
    Fonts f { base, base, base, base, base };
    f.headline.setWeight(QFont::DemiBold);
    f.caption.setPointSizeF(base.pointSizeF() * 0.85);
    f.smallBold.setPointSizeF(base.pointSizeF() * 0.8);
    f.smallBold.setWeight(QFont::DemiBold);
    f.section.setPointSizeF(base.pointSizeF() * 0.85);
    f.section.setWeight(QFont::DemiBold);
    return f;
}

SidebarDelegate::SidebarDelegate(QAbstractItemView* view)
    : QStyledItemDelegate(view)
    , m_view(view)
{
}

namespace {

HeaderLayout headerLayout(
    const QRect& rect, const QModelIndex& index, const QFont& headline, const QFont& smallBold, const QFont& caption)
{
    HeaderLayout layout;
    const bool hasSubtitle = !index.data(SidebarModel::SubtitleRole).toString().isEmpty();
    const QFontMetrics headlineMetrics(headline);
    const QFontMetrics captionMetrics(caption);
    const int lineGap = 2;
    // The name line and the optional subtitle are centred together. For example, with a 16 px
    // headline, a 13 px caption and a 47 px row, the block is 16 + 2 + 13 = 31 px high and starts
    // 8 px below the row top.
    const int blockHeight = headlineMetrics.height() + (hasSubtitle ? lineGap + captionMetrics.height() : 0);
    const int top = rect.top() + (rect.height() - blockHeight) / 2;
    const int firstLineCenter = top + headlineMetrics.height() / 2;

    layout.chevron = QRect(rect.left() + leading, firstLineCenter - chevronSize / 2, chevronSize, chevronSize);
    // The dot starts 6 px after the chevron's last pixel. QRect::right() is inclusive, hence the +
    // 1.
    layout.dot = QRect(layout.chevron.right() + 1 + 6, firstLineCenter - dotSize / 2, dotSize, dotSize);
    // The plus button is centred on the whole row, not on the first line. Its right edge lands
    // exactly `trailing` px inside the row's right edge.
    layout.plus = QRect(
        rect.right() - trailing - buttonSize + 1, rect.center().y() - buttonSize / 2 + 1, buttonSize, buttonSize);
    const int textLeft = layout.dot.right() + 1 + 8;
    const int textRight = layout.plus.left() - 6;

    const int waiting = index.data(SidebarModel::WaitingCountRole).toInt();
    int badgeWidth = 0;
    if (waiting >= 1) {
        layout.badgeText = QString::asprintf("%lld", static_cast<long long>(waiting));
        // The badge width is 6 px padding, a 10 px bell, a 3 px gap, the count text and 6 px
        // padding. paintEnvironmentHeader draws the bell and text at these same offsets.
        badgeWidth = 6 + 10 + 3 + QFontMetrics(smallBold).horizontalAdvance(layout.badgeText) + 6;
    }
    const int bypassWidth = index.data(SidebarModel::BypassPermissionsRole).toBool() ? 12 : 0;
    // The badge and shield each take their width plus a 6 px gap, and that space is reserved
    // before the name is sized.
    const int extras = (badgeWidth ? badgeWidth + 6 : 0) + (bypassWidth ? bypassWidth + 6 : 0);
    const QString name = index.data(Qt::DisplayRole).toString();
    // The name rect is as wide as the name's advance, capped by the room left. So the badge and
    // shield follow a short name directly rather than sitting at the right edge. With no room at
    // all the width clamps to 0.
    const int nameWidth = std::max(0, std::min(headlineMetrics.horizontalAdvance(name), textRight - textLeft - extras));
    layout.elidedName = fitted(headlineMetrics, name, nameWidth);
    layout.name = QRect(textLeft, top, nameWidth, headlineMetrics.height());
    int x = layout.name.right() + 1 + 6;
    if (badgeWidth) {
        const int height = QFontMetrics(smallBold).height() + 2;
        layout.badge = QRect(x, firstLineCenter - height / 2, badgeWidth, height);
        x = layout.badge.right() + 1 + 6;
    }
    if (bypassWidth)
        layout.bypass = QRect(x, firstLineCenter - 6, 12, 12);
    if (hasSubtitle)
        layout.subtitle
            = QRect(textLeft, layout.name.bottom() + 1 + lineGap, textRight - textLeft, captionMetrics.height());
    return layout;
}

SessionLayout sessionLayout(
    const QRect& rect, const QModelIndex& index, const QFont& body, const QFont& caption, bool hovered)
{
    SessionLayout layout;
    const QFontMetrics bodyMetrics(body);
    const QFontMetrics captionMetrics(caption);
    const int lineGap = 1;
    // Session rows always reserve two lines; the subtitle line is laid out even when its text is
    // empty.
    const int blockHeight = bodyMetrics.height() + lineGap + captionMetrics.height();
    const int top = rect.top() + (rect.height() - blockHeight) / 2;
    const int firstLineCenter = top + bodyMetrics.height() / 2;
    const bool isPast = kindOf(index) == RowKind::pastSessionRow;
    const bool isTerminal = index.data(SidebarModel::IsTerminalRole).toBool();

    layout.dot = QRect(rect.left() + childLeading + (chevronSize - dotSize) / 2 + 6 + (chevronSize - dotSize) / 2 - 2,
        firstLineCenter - dotSize / 2, dotSize, dotSize);
    // The dot's final left edge is leading + chevronSize + 6 = 30 px into the row, matching the
    // header dot, so session dots line up under their environment's dot.
    layout.dot.moveLeft(rect.left() + leading + chevronSize + 6);
    const int textLeft = layout.dot.right() + 1 + 8;
    int right = rect.right() - trailing;

    // Only one trailing element is laid out, in this priority. Past rows get the resume button,
    // hovered live rows get the buttons, idle terminal rows get a terminal symbol, and all other
    // rows get the token count.
    if (isPast) {
        const QString label = index.data(SidebarModel::ResumeLabelRole).toString();
        // The resume button is the label's advance plus 9 px padding each side, 20 px tall and
        // centred in the row.
        const int width = QFontMetrics(caption).horizontalAdvance(label) + 18;
        layout.trailingText = QRect(right - width + 1, rect.center().y() - 10 + 1, width, 20);
        right = layout.trailingText.left() - 6;
    } else if (hovered) {
        layout.closeButton
            = QRect(right - buttonSize + 1, rect.center().y() - buttonSize / 2 + 1, buttonSize, buttonSize);
        right = layout.closeButton.left() - 2;
        // Terminal sessions get only the close button. Others get an open-terminal button 2 px to
        // its left.
        if (!isTerminal) {
            layout.terminalButton = layout.closeButton.translated(-buttonSize - 2, 0);
            right = layout.terminalButton.left() - 2;
        }
        // This leaves an extra 4 px between the hover buttons and the text.
        right -= 4;
    } else if (isTerminal) {
        layout.terminalSymbol = QRect(right - 12 + 1, rect.center().y() - 6 + 1, 12, 12);
        right = layout.terminalSymbol.left() - 6;
    } else {
        const QString tokens = index.data(SidebarModel::TokenTextRole).toString();
        const int width = captionMetrics.horizontalAdvance(tokens);
        // The token text rect is exactly as wide as the text and as tall as the row, so it can be
        // right-aligned and vertically centred there.
        layout.trailingText = QRect(right - width + 1, rect.top(), width, rect.height());
        right = layout.trailingText.left() - 6;
    }

    const bool waiting = index.data(SidebarModel::IsWaitingRole).toBool();
    const int bellWidth = waiting ? 11 : 0;
    const QString title = index.data(Qt::DisplayRole).toString();
    // The title width is capped so the bell, 5 px after it, still fits before the trailing
    // element. The width clamps to 0 when nothing fits.
    const int titleWidth = std::max(
        0, std::min(bodyMetrics.horizontalAdvance(title), right - textLeft - (bellWidth ? bellWidth + 5 : 0)));
    layout.elidedTitle = fitted(bodyMetrics, title, titleWidth);
    layout.title = QRect(textLeft, top, titleWidth, bodyMetrics.height());
    if (bellWidth)
        layout.bell = QRect(layout.title.right() + 1 + 5, firstLineCenter - 5, 11, 11);
    layout.subtitle
        = QRect(textLeft, layout.title.bottom() + 1 + lineGap, std::max(0, right - textLeft), captionMetrics.height());
    return layout;
}

void paintSymbol(QPainter* painter, const QRect& rect, QStringView name, const QColor& color)
{
    symbolIcon(name, color).paint(painter, rect);
}

void paintDot(QPainter* painter, const QRect& rect, const QColor& color)
{
    painter->setPen(Qt::NoPen);
    painter->setBrush(color);
    painter->drawEllipse(QRectF(rect));
}

void paintRowBackground(QPainter* painter, const QStyleOptionViewItem& option, bool selected)
{
    // The background is inset by rowInset horizontally and 1 px vertically, which leaves a gap
    // between adjacent rows.
    const QRectF area = QRectF(option.rect).adjusted(rowInset, 1, -rowInset, -1);
    QColor fill;
    // Selection comes from IsSelectedRole rather than the option's selected state, and it takes
    // precedence over hover.
    if (selected)
        fill = withAlpha(accentColor(option.palette), 0.14);
    else if (option.state & QStyle::State_MouseOver)
        fill = withAlpha(option.palette.color(QPalette::WindowText), 0.05);
    // With neither selection nor hover, fill stays an invalid QColor and nothing is drawn.
    if (!fill.isValid())
        return;
    QPainterPath path;
    path.addRoundedRect(area, 6, 6);
    painter->fillPath(path, fill);
}

void paintFocus(QPainter* painter, const QStyleOptionViewItem& option)
{
    if (!(option.state & QStyle::State_HasFocus))
        return;
    QPen pen(withAlpha(option.palette.color(QPalette::Highlight), 0.7), 1.5);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    // Each edge is pulled in by 0.75, half the 1.5 px pen, so the whole stroke stays inside the
    // same inset rounded rect the background uses.
    painter->drawRoundedRect(QRectF(option.rect).adjusted(rowInset + 0.75, 1.75, -rowInset - 0.75, -1.75), 6, 6);
}

} // namespace

void SidebarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Each row painter changes font, pen and brush freely; save/restore keeps those changes from
    // leaking into the view's later painting.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    switch (kindOf(index)) {
    case RowKind::environmentHeader:
        paintEnvironmentHeader(painter, option, index);
        break;
    case RowKind::sectionHeader:
        paintSectionHeader(painter, option, index);
        break;
    case RowKind::sessionRow:
        paintSessionRow(painter, option, index);
        break;
    case RowKind::pastSessionRow:
        paintPastSessionRow(painter, option, index);
        break;
    case RowKind::emptyText:
        paintEmptyText(painter, option, index);
        break;
    }
    painter->restore();
}

void SidebarDelegate::paintEnvironmentHeader(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Fonts f = fonts(option.font);
    const HeaderLayout layout = headerLayout(option.rect, index, f.headline, f.smallBold, f.caption);
    const QPalette& palette = option.palette;
    paintFocus(painter, option);

    // The chevron turns a quarter when the section is open.
    painter->save();
    // Rotation happens about the chevron's centre. The painter is moved to the centre, rotated,
    // and moved back, so the glyph turns in place.
    const QPointF center = QRectF(layout.chevron).center();
    painter->translate(center);
    if (index.data(SidebarModel::IsExpandedRole).toBool())
        painter->rotate(90);
    painter->translate(-center);
    // The chevron glyph is inset 2 px on every side, drawing 10 px inside the 14 px box.
    paintSymbol(painter, layout.chevron.adjusted(2, 2, -2, -2), u"chevron.right", secondaryLabelColor(palette));
    painter->restore();

    paintDot(painter, layout.dot, index.data(SidebarModel::TintColorRole).value<QColor>());

    painter->setFont(f.headline);
    painter->setPen(palette.color(QPalette::WindowText));
    painter->drawText(layout.name.adjusted(0, 0, 2, 0), Qt::AlignLeft | Qt::AlignVCenter, layout.elidedName);

    if (!layout.badge.isEmpty()) {
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(layout.badge), layout.badge.height() / 2.0, layout.badge.height() / 2.0);
        painter->fillPath(capsule, withAlpha(waitingTint(), 0.18));
        const QRect icon(layout.badge.left() + 6, layout.badge.center().y() - 5 + 1, 10, 10);
        paintSymbol(painter, icon, u"bell.fill", waitingTint());
        painter->setFont(f.smallBold);
        // The count uses the plain waiting tint on dark palettes and a darker shade on light ones.
        painter->setPen(isDarkPalette(palette) ? waitingTint() : waitingTint().darker(135));
        painter->drawText(
            layout.badge.adjusted(6 + 10 + 3, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, layout.badgeText);
    }
    if (!layout.bypass.isEmpty())
        paintSymbol(painter, layout.bypass, u"bolt.shield", systemColor(SystemColor::orange, palette));

    if (!layout.subtitle.isEmpty()) {
        painter->setFont(f.caption);
        painter->setPen(secondaryLabelColor(palette));
        painter->drawText(layout.subtitle, Qt::AlignLeft | Qt::AlignVCenter,
            fitted(QFontMetrics(f.caption), index.data(SidebarModel::SubtitleRole).toString(), layout.subtitle.width(),
                Qt::ElideMiddle));
    }

    // paint gets no pointer position, so hover on the plus is judged from the global cursor mapped
    // into the viewport. It also requires the row itself to be hovered.
    const bool plusHovered = (option.state & QStyle::State_MouseOver) && m_view
        && layout.plus.contains(m_view->viewport()->mapFromGlobal(QCursor::pos()));
    const QColor accent = accentColor(palette);
    paintSymbol(
        painter, layout.plus.adjusted(2, 2, -2, -2), u"plus.circle.fill", plusHovered ? accent.lighter(115) : accent);
}

void SidebarDelegate::paintSectionHeader(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Fonts f = fonts(option.font);
    painter->setFont(f.section);
    painter->setPen(secondaryLabelColor(option.palette));
    // Section titles sit on the bottom of their row, 4 px above it, so the extra height from
    // sizeHint falls above the text.
    const QRect textRect = option.rect.adjusted(leading, 0, -trailing, -4);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignBottom, index.data(Qt::DisplayRole).toString());
}

void SidebarDelegate::paintSessionRow(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Fonts f = fonts(option.font);
    // The hover state decides the layout, so the same row lays out differently while hovered:
    // buttons replace the token count or terminal symbol.
    const bool hovered = option.state & QStyle::State_MouseOver;
    const SessionLayout layout = sessionLayout(option.rect, index, f.body, f.caption, hovered);
    const QPalette& palette = option.palette;
    paintRowBackground(painter, option, index.data(SidebarModel::IsSelectedRole).toBool());
    paintFocus(painter, option);

    paintDot(painter, layout.dot, index.data(SidebarModel::StatusColorRole).value<QColor>());
    painter->setFont(f.body);
    painter->setPen(palette.color(QPalette::WindowText));
    painter->drawText(layout.title.adjusted(0, 0, 2, 0), Qt::AlignLeft | Qt::AlignVCenter, layout.elidedTitle);
    if (!layout.bell.isEmpty())
        paintSymbol(painter, layout.bell, u"bell.fill", waitingTint());

    painter->setFont(f.caption);
    painter->setPen(secondaryLabelColor(palette));
    painter->drawText(layout.subtitle, Qt::AlignLeft | Qt::AlignVCenter,
        fitted(QFontMetrics(f.caption), index.data(SidebarModel::SubtitleRole).toString(), layout.subtitle.width(),
            Qt::ElideMiddle));

    // Without a view, (-1, -1) lies outside every rect, so no button gets a hover fill.
    const QPoint mouse = m_view ? m_view->viewport()->mapFromGlobal(QCursor::pos()) : QPoint(-1, -1);
    const auto paintButton = [&](const QRect& rect, QStringView symbol) {
        // Empty rects are buttons the current layout does not show, such as both buttons when not
        // hovered.
        if (rect.isEmpty())
            return;
        if (rect.contains(mouse)) {
            QPainterPath path;
            path.addRoundedRect(QRectF(rect), 5, 5);
            painter->fillPath(path, withAlpha(palette.color(QPalette::WindowText), 0.08));
        }
        // Each button's glyph is inset 3 px inside its 20 px rect.
        paintSymbol(painter, rect.adjusted(3, 3, -3, -3), symbol, secondaryLabelColor(palette));
    };
    paintButton(layout.terminalButton, u"terminal");
    paintButton(layout.closeButton, u"xmark.circle.fill");
    if (!layout.terminalSymbol.isEmpty())
        paintSymbol(painter, layout.terminalSymbol, u"terminal", secondaryLabelColor(palette));
    // trailingText is set here only for the token count, since past rows have their own painter.
    if (!layout.trailingText.isEmpty()) {
        painter->setFont(f.caption);
        painter->setPen(secondaryLabelColor(palette));
        painter->drawText(
            layout.trailingText, Qt::AlignRight | Qt::AlignVCenter, index.data(SidebarModel::TokenTextRole).toString());
    }
}

void SidebarDelegate::paintPastSessionRow(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Fonts f = fonts(option.font);
    // Past rows are always laid out unhovered, which for them changes nothing: their trailing
    // element is always the resume button.
    const SessionLayout layout = sessionLayout(option.rect, index, f.body, f.caption, false);
    const QPalette& palette = option.palette;
    paintRowBackground(painter, option, false);
    paintFocus(painter, option);

    // The dot is always half-transparent grey, whatever the session's status colour.
    paintDot(painter, layout.dot, withAlpha(systemColor(SystemColor::gray, palette), 0.5));
    painter->setFont(f.body);
    painter->setPen(palette.color(QPalette::WindowText));
    painter->drawText(layout.title.adjusted(0, 0, 2, 0), Qt::AlignLeft | Qt::AlignVCenter, layout.elidedTitle);
    painter->setFont(f.caption);
    painter->setPen(secondaryLabelColor(palette));
    painter->drawText(layout.subtitle, Qt::AlignLeft | Qt::AlignVCenter,
        pastSubtitle(
            QFontMetrics(f.caption), index.data(SidebarModel::SubtitleRole).toString(), layout.subtitle.width()));

    // A small bordered button.
    const QRectF button = QRectF(layout.trailingText).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool buttonHovered = m_view && layout.trailingText.contains(m_view->viewport()->mapFromGlobal(QCursor::pos()))
        && (option.state & QStyle::State_MouseOver);
    QPainterPath path;
    path.addRoundedRect(button, 5, 5);
    painter->fillPath(path,
        buttonHovered ? palette.color(QPalette::Button).lighter(isDarkPalette(palette) ? 130 : 96)
                      : palette.color(QPalette::Button));
    painter->setPen(QPen(withAlpha(palette.color(QPalette::WindowText), 0.2), 1));
    painter->drawPath(path);
    painter->setPen(palette.color(QPalette::ButtonText));
    painter->drawText(layout.trailingText, Qt::AlignCenter, index.data(SidebarModel::ResumeLabelRole).toString());
}

void SidebarDelegate::paintEmptyText(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Fonts f = fonts(option.font);
    // TextStyleRole 1 selects the smaller, tertiary-coloured style, indented 30 px to line up with
    // session dots. Any other value uses body text at the header margin.
    const bool caption = index.data(SidebarModel::TextStyleRole).toInt() == 1;
    painter->setFont(caption ? f.caption : f.body);
    painter->setPen(caption ? tertiaryLabelColor(option.palette) : secondaryLabelColor(option.palette));
    const int left = caption ? leading + chevronSize + 6 : leading;
    painter->drawText(option.rect.adjusted(left, 4, -trailing, -4), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
        index.data(Qt::DisplayRole).toString());
}

QSize SidebarDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Fonts f = fonts(option.font);
    // The width comes from the viewport when there is a view, so rows always span the visible
    // width.
    const int width = m_view ? m_view->viewport()->width() : option.rect.width();
    const QFontMetrics body(f.body);
    const QFontMetrics caption(f.caption);
    switch (kindOf(index)) {
    case RowKind::environmentHeader: {
        const bool hasSubtitle = !index.data(SidebarModel::SubtitleRole).toString().isEmpty();
        // The 2 here matches headerLayout's lineGap, and the remaining 16 px is padding split
        // above and below by the centring.
        return { width, QFontMetrics(f.headline).height() + (hasSubtitle ? caption.height() + 2 : 0) + 16 };
    }
    case RowKind::sectionHeader:
        return { width, QFontMetrics(f.section).height() + 16 };
    case RowKind::sessionRow:
    case RowKind::pastSessionRow:
        // The 1 matches sessionLayout's lineGap, and 12 px is padding. Both session kinds share
        // one height.
        return { width, body.height() + 1 + caption.height() + 12 };
    case RowKind::emptyText: {
        const bool isCaption = index.data(SidebarModel::TextStyleRole).toInt() == 1;
        const QFontMetrics metrics(isCaption ? f.caption : f.body);
        const int left = isCaption ? leading + chevronSize + 6 : leading;
        // The text is measured word-wrapped in the same width paintEmptyText uses, at least 40 px,
        // with a 10000 px tall box so height never limits it. The + 8 matches the 4 px insets top
        // and bottom.
        const QRect bounds = metrics.boundingRect(QRect(0, 0, std::max(40, width - left - trailing), 10000),
            Qt::AlignLeft | Qt::TextWordWrap, index.data(Qt::DisplayRole).toString());
        return { width, bounds.height() + 8 };
    }
    }
    return QStyledItemDelegate::sizeHint(option, index);
}

QRect SidebarDelegate::buttonRect(const QRect& rowRect, const QModelIndex& index, Button button, bool hovered) const
{
    // Hit-testing takes its fonts from the view, or from the application when there is none,
    // because no style option is at hand.
    const Fonts f = fonts(m_view ? m_view->font() : QApplication::font());
    switch (kindOf(index)) {
    case RowKind::environmentHeader: {
        const HeaderLayout layout = headerLayout(rowRect, index, f.headline, f.smallBold, f.caption);
        if (button == Button::disclosure)
            return layout.chevron.adjusted(-4, -4, 4, 4);
        if (button == Button::newSession)
            return layout.plus;
        return {};
    }
    case RowKind::sessionRow: {
        const SessionLayout layout = sessionLayout(rowRect, index, f.body, f.caption, hovered);
        if (button == Button::openTerminal)
            return layout.terminalButton;
        if (button == Button::close)
            return layout.closeButton;
        return {};
    }
    case RowKind::pastSessionRow:
        // The resume button is laid out unhovered, matching paintPastSessionRow.
        return button == Button::resume ? sessionLayout(rowRect, index, f.body, f.caption, false).trailingText
                                        : QRect();
    case RowKind::sectionHeader:
    case RowKind::emptyText:
        return {};
    }
    return {};
}

SidebarDelegate::Button SidebarDelegate::buttonAt(
    const QRect& rowRect, const QModelIndex& index, const QPoint& position, bool hovered) const
{
    // Each button is tried in turn and the first rect containing the point wins. Buttons a row
    // kind lacks return empty rects and never match.
    for (const Button button :
        { Button::disclosure, Button::newSession, Button::openTerminal, Button::close, Button::resume }) {
        if (buttonRect(rowRect, index, button, hovered).contains(position))
            return button;
    }
    return Button::none;
}

bool SidebarDelegate::editorEvent(
    QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    // The row is repainted on every move so the hover fills in paint, which read the cursor,
    // follow the pointer. Returning false lets the view handle the move too.
    if (event->type() == QEvent::MouseMove && m_view) {
        // Buttons light up under the pointer.
        m_view->viewport()->update(option.rect);
        return false;
    }
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease
        && event->type() != QEvent::MouseButtonDblClick)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    auto* mouse = static_cast<QMouseEvent*>(event);
    // Only the left button is handled; other buttons return false and go to the view.
    if (mouse->button() != Qt::LeftButton)
        return false;
    // Hit-testing always uses the hovered layout, since the pointer is over the row when it
    // clicks.
    const Button button = buttonAt(option.rect, index, mouse->pos(), true);
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        m_pressedButton = button;
        // A press on a button is consumed so the view does not also select or toggle the row. A
        // press elsewhere passes through, with none recorded.
        return button != Button::none;
    }
    // The recorded press is cleared on every left release, so it cannot carry over to a later
    // click.
    const Button pressed = std::exchange(m_pressedButton, Button::none);
    if (button == Button::none)
        return false;
    // Pressing on one button and releasing on another consumes the release but emits nothing. A
    // persistent index is passed so the receiver can keep it.
    if (button == pressed)
        emit buttonClicked(QPersistentModelIndex(index), button);
    return true;
}

QRect SidebarDelegate::badgeRect(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Fonts f = fonts(option.font);
    // The layout is rebuilt from the option's rect and font; only the badge rect is kept.
    return headerLayout(option.rect, index, f.headline, f.smallBold, f.caption).badge;
}

QRect SidebarDelegate::bypassRect(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Fonts f = fonts(option.font);
    return headerLayout(option.rect, index, f.headline, f.smallBold, f.caption).bypass;
}

QRect SidebarDelegate::bellRect(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Fonts f = fonts(option.font);
    // The bell is laid out as hovered, matching the layout used for the hover buttons when the
    // pointer is over the row.
    return sessionLayout(option.rect, index, f.body, f.caption, true).bell;
}

bool SidebarDelegate::helpEvent(
    QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString text = toolTipAt(option.rect, index, event->pos());
    // With no tooltip here, any tooltip already showing is hidden. Returning true keeps the base
    // delegate from showing the model's own tooltip instead.
    if (text.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), text, view);
    return true;
}

QString SidebarDelegate::toolTipAt(const QRect& rowRect, const QModelIndex& index, const QPoint& position) const
{
    // A bare option carrying just the row rect and the view's font is enough for badgeRect,
    // bypassRect and bellRect, which read only those two fields.
    QStyleOptionViewItem option;
    option.rect = rowRect;
    option.font = m_view ? m_view->font() : QApplication::font();
    switch (kindOf(index)) {
    case RowKind::environmentHeader:
        // Controls are tested in this order and the first hit decides the text. The disclosure
        // area is tested before the badge and the shield.
        if (buttonRect(rowRect, index, Button::disclosure).contains(position))
            return index.data(SidebarModel::IsExpandedRole).toBool() ? QStringLiteral("Collapse")
                                                                     : QStringLiteral("Expand");
        if (buttonRect(rowRect, index, Button::newSession).contains(position))
            return QStringLiteral("New session in this environment");
        if (badgeRect(option, index).contains(position))
            return index.data(SidebarModel::WaitingToolTipRole).toString();
        if (bypassRect(option, index).contains(position))
            return QStringLiteral("Bypass permissions is on for every session in this environment");
        return {};
    case RowKind::sessionRow: {
        const bool isTerminal = index.data(SidebarModel::IsTerminalRole).toBool();
        // buttonRect defaults to the hovered layout, so these buttons are found even though
        // toolTipAt is not told the hover state.
        if (buttonRect(rowRect, index, Button::openTerminal).contains(position))
            return QStringLiteral("Open a terminal in this folder");
        if (buttonRect(rowRect, index, Button::close).contains(position))
            return isTerminal ? QStringLiteral("Close terminal")
                              : QStringLiteral("Close session (moves to Past Sessions)");
        if (bellRect(option, index).contains(position))
            return index.data(SidebarModel::BellToolTipRole).toString();
        return {};
    }
    case RowKind::pastSessionRow:
        // The resume button's tooltip comes from the model; every other point in a past row has
        // none.
        if (buttonRect(rowRect, index, Button::resume).contains(position))
            return index.data(SidebarModel::ResumeToolTipRole).toString();
        return {};
    case RowKind::sectionHeader:
    case RowKind::emptyText:
        return {};
    }
    return {};
}
