/*
 * Builds Corvane's light and dark palettes from one table of role colours and installs them on the
 * Fusion style. Each theme fills a Colors value. makePalette spreads it over the palette roles,
 * first for every colour group and then overriding the disabled and inactive groups. apply sets
 * the style, the application palette and the tooltip palette together.
 */
#include "AppPalette.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>
#include <QToolTip>

namespace {

// One colour per palette role. Roles that share a colour, such as Text and WindowText, are filled
// from the same field in makePalette.
struct Colors {
    QColor window, windowText, base, alternateBase, toolTipBase, toolTipText, placeholder, button, buttonText,
        brightText, light, midlight, mid, dark, shadow, highlight, highlightedText, link, linkVisited;
    QColor disabledText, disabledButton, disabledHighlight, disabledHighlightedText;
};

QPalette makePalette(const Colors& c)
{
    QPalette palette;
    // Sets the role for the active, inactive and disabled groups at once. The per-group calls
    // below depend on running after these, since they overwrite what this left.
    const auto all
        = [&palette](QPalette::ColorRole role, const QColor& color) { palette.setColor(QPalette::All, role, color); };
    all(QPalette::Window, c.window);
    all(QPalette::WindowText, c.windowText);
    all(QPalette::Base, c.base);
    all(QPalette::AlternateBase, c.alternateBase);
    all(QPalette::ToolTipBase, c.toolTipBase);
    all(QPalette::ToolTipText, c.toolTipText);
    all(QPalette::PlaceholderText, c.placeholder);
    // Text reuses windowText, so typed text and labels always match.
    all(QPalette::Text, c.windowText);
    all(QPalette::Button, c.button);
    all(QPalette::ButtonText, c.buttonText);
    all(QPalette::BrightText, c.brightText);
    all(QPalette::Light, c.light);
    all(QPalette::Midlight, c.midlight);
    all(QPalette::Mid, c.mid);
    all(QPalette::Dark, c.dark);
    all(QPalette::Shadow, c.shadow);
    all(QPalette::Highlight, c.highlight);
    all(QPalette::HighlightedText, c.highlightedText);
    all(QPalette::Link, c.link);
    all(QPalette::LinkVisited, c.linkVisited);

    // Disabled labels, typed text and button text all share one dimmed colour.
    for (const auto role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        palette.setColor(QPalette::Disabled, role, c.disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Button, c.disabledButton);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, c.disabledHighlight);
    palette.setColor(QPalette::Disabled, QPalette::HighlightedText, c.disabledHighlightedText);
    // An unfocused window keeps a visible but quieter selection.
    palette.setColor(QPalette::Inactive, QPalette::Highlight, c.disabledHighlight);
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText, c.windowText);
    return palette;
}

} // namespace

// Only the colour values differ from dark(); the mapping to roles is shared through makePalette.
QPalette AppPalette::light()
{
    return makePalette({
        .window = QColor(0xf3, 0xf3, 0xf5),
        .windowText = QColor(0x1d, 0x1d, 0x1f),
        .base = QColor(0xff, 0xff, 0xff),
        .alternateBase = QColor(0xf6, 0xf7, 0xf9),
        .toolTipBase = QColor(0xff, 0xff, 0xff),
        .toolTipText = QColor(0x1d, 0x1d, 0x1f),
        .placeholder = QColor(0x6e, 0x6e, 0x74),
        .button = QColor(0xfb, 0xfb, 0xfc),
        .buttonText = QColor(0x1d, 0x1d, 0x1f),
        .brightText = QColor(0xc4, 0x1e, 0x1e),
        .light = QColor(0xff, 0xff, 0xff),
        .midlight = QColor(0xe9, 0xe9, 0xed),
        .mid = QColor(0xc6, 0xc6, 0xcc),
        .dark = QColor(0x9c, 0x9c, 0xa3),
        .shadow = QColor(0x5f, 0x5f, 0x66),
        .highlight = QColor(0x2a, 0x66, 0xd4),
        .highlightedText = QColor(0xff, 0xff, 0xff),
        .link = QColor(0x1f, 0x5b, 0xc7),
        .linkVisited = QColor(0x6e, 0x3a, 0xb8),
        .disabledText = QColor(0x9a, 0x9a, 0xa0),
        .disabledButton = QColor(0xee, 0xee, 0xf0),
        .disabledHighlight = QColor(0xcf, 0xdc, 0xf3),
        .disabledHighlightedText = QColor(0x5a, 0x5a, 0x60),
    });
}

// Same fields as light(), so switching themes replaces every role that makePalette sets.
QPalette AppPalette::dark()
{
    return makePalette({
        .window = QColor(0x1e, 0x1f, 0x22),
        .windowText = QColor(0xe4, 0xe5, 0xe8),
        .base = QColor(0x17, 0x18, 0x1b),
        .alternateBase = QColor(0x23, 0x24, 0x28),
        .toolTipBase = QColor(0x2b, 0x2d, 0x31),
        .toolTipText = QColor(0xe4, 0xe5, 0xe8),
        .placeholder = QColor(0x8b, 0x8e, 0x95),
        .button = QColor(0x2b, 0x2d, 0x31),
        .buttonText = QColor(0xe4, 0xe5, 0xe8),
        .brightText = QColor(0xff, 0x7b, 0x72),
        .light = QColor(0x3c, 0x3e, 0x44),
        .midlight = QColor(0x32, 0x34, 0x39),
        .mid = QColor(0x27, 0x28, 0x2c),
        .dark = QColor(0x12, 0x13, 0x15),
        .shadow = QColor(0x00, 0x00, 0x00),
        .highlight = QColor(0x35, 0x6f, 0xd6),
        .highlightedText = QColor(0xff, 0xff, 0xff),
        .link = QColor(0x79, 0xb0, 0xff),
        .linkVisited = QColor(0xbc, 0x9c, 0xf5),
        .disabledText = QColor(0x6b, 0x6e, 0x75),
        .disabledButton = QColor(0x25, 0x26, 0x2a),
        .disabledHighlight = QColor(0x33, 0x3a, 0x48),
        .disabledHighlightedText = QColor(0x9a, 0x9d, 0xa4),
    });
}

void AppPalette::apply(QApplication& application, bool dark)
{
    // Fusion is installed only when the current style's name differs, compared case-insensitively,
    // so repeated calls keep the same style object.
    if (application.style()->objectName().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QPalette palette = dark ? AppPalette::dark() : AppPalette::light();
    QApplication::setPalette(palette);
    // Tooltips keep a palette of their own, so it is set separately for ToolTipBase and
    // ToolTipText to follow the theme.
    QToolTip::setPalette(palette);
}
