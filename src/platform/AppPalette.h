#pragma once

#include <QPalette>

class QApplication;

// Corvane's own light and dark palettes on the Fusion style, so that the application looks
// the same on every desktop and its dark mode does not depend on the platform theme.
class AppPalette {
public:
    static QPalette light();
    static QPalette dark();

    // Switches the application to Fusion (once) and to the light or dark palette.
    static void apply(QApplication& application, bool dark);
};
