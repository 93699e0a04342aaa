#pragma once

#include "ui/settings/SettingsContext.h"

#include <QStringList>
#include <QWidget>

class QLabel;
class QToolButton;
class ToggleSwitch;

// The "Privacy" pane: the usage-sharing switch, what exactly gets sent, and how many ended
// sessions wait for upload. In local mode it says that no account service is configured.
// GUI thread only.
class PrivacySettings : public QWidget {
    Q_OBJECT

public:
    explicit PrivacySettings(const SettingsContext& context, QWidget* parent = nullptr);

    // The fields of one uploaded session, as the disclosure lists them.
    static const QStringList& payloadLines();
    static QString queuedText(int count);

    bool payloadExpanded() const { return m_payloadExpanded; }
    void setPayloadExpanded(bool expanded);

private:
    void buildLocalMode();
    void buildServiceMode();
    void refresh();
    void sharingChanged(bool enabled);

    SettingsContext m_context;
    bool m_payloadExpanded = false;
    ToggleSwitch* m_sharing = nullptr;
    QToolButton* m_disclosure = nullptr;
    QWidget* m_payload = nullptr;
    QLabel* m_queued = nullptr;
};
