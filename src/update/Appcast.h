#pragma once

#include "update/UpdateError.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <expected>
#include <optional>
#include <vector>

// One release listed in an appcast feed (RSS 2.0 with the Sparkle namespace).
struct AppcastItem {
    QString version; // what versions are compared by (sparkle:version)
    QString displayVersion; // sparkle:shortVersionString, else `version`
    QString title;
    QUrl downloadLink; // https only: the page or file the user is sent to
    std::optional<QUrl> releaseNotesLink;

    friend bool operator==(const AppcastItem&, const AppcastItem&) = default;
};

// The releases of a feed meant for this platform (no sparkle:os, or "linux") and the default
// channel, in feed order. Items without a version or without an https download link are
// skipped: the link is shown to the user, so nothing else is offered. Fails only when the
// document is not XML at all or has no RSS channel.
std::expected<std::vector<AppcastItem>, UpdateError> parseAppcast(const QByteArray& xml);

// Negative, zero or positive as `a` is older than, equal to or newer than `b`. Dotted
// components compare numerically ("1.10" > "1.9"), missing ones count as 0 ("1.2" == "1.2.0"),
// and a component with a suffix is a pre-release of its number ("1.0-beta1" < "1.0").
int compareVersions(const QString& a, const QString& b);

// The newest item, or none for an empty list. Of equal versions the first listed wins.
std::optional<AppcastItem> newestItem(const std::vector<AppcastItem>& items);
