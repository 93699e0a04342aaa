#pragma once

#include "terminal/TerminalTheme.h"

#include <QByteArray>
#include <QString>

// QTermWidget takes its palette from colour-scheme files. These are generated from a theme into a
// private folder of this process (removed at exit); one file per distinct theme.

// The colour-scheme text for a theme: 8 normal and 8 intense colours, background and foreground.
QByteArray colorSchemeText(const TerminalTheme& theme);

// Path of the scheme file for the theme, written on first use; empty when it cannot be written.
QString colorSchemeFile(const TerminalTheme& theme);
