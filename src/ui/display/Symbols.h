#pragma once

#include <QColor>
#include <QIcon>
#include <QStringView>

// Symbol images by their SF Symbol names ("bell.fill", "xmark.circle"), so that every view
// names an icon the same way. The bundled monochrome SVG set (Bootstrap Icons, MIT, in
// icons/) is used by default so that the window looks the same on every desktop; with
// setSymbolsFollowDesktopTheme(true) the desktop's freedesktop icon wins where it has one.
//
// Without a colour, the icon is painted in the palette's window text colour at the moment it
// is drawn, so it follows the light and dark appearance. Disabled icons are drawn faded.
// Unknown names give a null icon. GUI thread only.
QIcon symbolIcon(QStringView symbolName, const QColor& color = QColor());

// Whether a symbol name is known (bundled).
bool hasSymbol(QStringView symbolName);

// The freedesktop icon name used for a symbol when the desktop theme wins, or empty.
QString freedesktopIconName(QStringView symbolName);

void setSymbolsFollowDesktopTheme(bool follow);
bool symbolsFollowDesktopTheme();
