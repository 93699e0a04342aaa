#pragma once

#include "platform/ColorSchemeSource.h"

#include <QDBusConnection>

#include <optional>

class QDBusVariant;

// The colour-scheme preference of the XDG desktop portal ("org.freedesktop.appearance",
// "color-scheme": 1 prefers dark, 2 prefers light, 0 has no preference). Without a bus or a
// portal the answer is light, silently. Lives on the GUI thread.
class PortalColorSchemeSource : public ColorSchemeSource {
    Q_OBJECT

public:
    explicit PortalColorSchemeSource(QDBusConnection bus, QObject* parent = nullptr);

    bool prefersDark() override;

private slots:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void readPreference();
    void adopt(const QVariant& value);

    QDBusConnection m_bus;
    std::optional<bool> m_prefersDark;
};
