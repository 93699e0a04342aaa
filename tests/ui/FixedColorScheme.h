#pragma once

#include "platform/ColorSchemeSource.h"

// The desktop's preference as a test sets it.
class FixedColorScheme : public ColorSchemeSource {
    Q_OBJECT

public:
    bool dark = false;

    bool prefersDark() override { return dark; }

    void switchTo(bool prefersDark)
    {
        dark = prefersDark;
        emit changed();
    }
};
