#pragma once

#include "settings/TerminalAppearance.h"

#include <QColor>

#include <array>

// The colours of a terminal: background, foreground and the 16 ANSI colours (0–15). Two themes
// exist, dark and light, each built once on first use.
struct TerminalTheme {
    bool isDark = true;
    QColor background;
    QColor foreground;
    std::array<QColor, 16> palette;

    static const TerminalTheme& dark();
    static const TerminalTheme& light();

    bool operator==(const TerminalTheme&) const = default;
};

// The theme for the terminal appearance preference; followApp takes the dark theme while the
// application's effective appearance is dark.
const TerminalTheme& terminalThemeFor(TerminalAppearance appearance, bool applicationIsDark);
