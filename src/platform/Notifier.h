#pragma once

#include <QString>

// Where the desktop notifications of the application go. The application object owns the
// default one; tests hand in their own to see what would have been shown. GUI thread.
class Notifier {
public:
    virtual ~Notifier() = default;
    // Fire and forget: a desktop without a notification service shows nothing, and no error
    // comes back.
    virtual void postNotification(const QString& title, const QString& body) = 0;
};
