#pragma once

#include <QString>

// A path as the views show it: the home folder itself reads "~", paths inside it "~/…".
inline QString abbreviatingHome(const QString& path, const QString& home)
{
    if (home.isEmpty() || home == QStringLiteral("/"))
        return path;
    QString normalizedHome = home;
    while (normalizedHome.size() > 1 && normalizedHome.endsWith(QLatin1Char('/')))
        normalizedHome.chop(1);
    if (path == normalizedHome)
        return QStringLiteral("~");
    if (path.startsWith(normalizedHome + QLatin1Char('/')))
        return QStringLiteral("~") + path.mid(normalizedHome.size());
    return path;
}

// The last path component, or the path itself when it has none ("/").
inline QString lastPathComponent(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    const QString last = slash < 0 ? trimmed : trimmed.mid(slash + 1);
    return last.isEmpty() ? trimmed : last;
}
