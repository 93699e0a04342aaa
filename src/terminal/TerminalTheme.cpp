/*
 * Builds the two terminal colour themes from packed RGB values and picks one for an appearance
 * preference. makeTheme converts the raw values into the QColor fields, and dark() and light()
 * each keep their theme in a function-local static, so callers share one object per theme.
 */
#include "terminal/TerminalTheme.h"

namespace {

TerminalTheme makeTheme(bool isDark, QRgb background, QRgb foreground, const std::array<QRgb, 16>& palette)
{
    TerminalTheme theme;
    theme.isDark = isDark;
    theme.background = QColor::fromRgb(background);
    theme.foreground = QColor::fromRgb(foreground);
    for (std::size_t i = 0; i < palette.size(); ++i)
        theme.palette[i] = QColor::fromRgb(palette[i]);
    return theme;
}

} // namespace

const TerminalTheme& TerminalTheme::dark()
{
    // A function-local static is initialised once, on first call and thread-safely, so the
    // returned reference stays valid for the rest of the program.
    static const TerminalTheme theme = makeTheme(true, 0x16181D, 0xD8DEE9,
        { 0x21242B, 0xE06C75, 0x98C379, 0xE5C07B, 0x61AFEF, 0xC678DD, 0x56B6C2, 0xABB2BF, //
            0x5C6370, 0xE06C75, 0x98C379, 0xE5C07B, 0x61AFEF, 0xC678DD, 0x56B6C2, 0xFFFFFF });
    return theme;
}

const TerminalTheme& TerminalTheme::light()
{
    static const TerminalTheme theme = makeTheme(false, 0xFAFAF8, 0x383A42,
        { 0xFAFAF8, 0xCA1243, 0x50A14F, 0xC18401, 0x4078F2, 0xA626A4, 0x0184BC, 0x383A42, //
            0xA0A1A7, 0xCA1243, 0x50A14F, 0xC18401, 0x4078F2, 0xA626A4, 0x0184BC, 0x090A0B });
    return theme;
}

const TerminalTheme& terminalThemeFor(TerminalAppearance appearance, bool applicationIsDark)
{
    switch (appearance) {
    case TerminalAppearance::dark:
        return TerminalTheme::dark();
    case TerminalAppearance::light:
        return TerminalTheme::light();
    case TerminalAppearance::followApp:
        // followApp breaks out instead of returning, so the fallback after the switch also covers
        // any value outside the three cases.
        break;
    }
    return applicationIsDark ? TerminalTheme::dark() : TerminalTheme::light();
}
