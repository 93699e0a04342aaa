#pragma once

#include <QObject>

// Where the desktop's light/dark preference comes from. The application asks it when it
// applies the "system" appearance; tests hand in a fixed answer.
class ColorSchemeSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // May ask the desktop the first time (briefly blocking); answers from memory afterwards.
    virtual bool prefersDark() = 0;

signals:
    // The desktop's preference changed while the application runs.
    void changed();
};
