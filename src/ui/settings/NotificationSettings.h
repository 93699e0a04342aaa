#pragma once

#include <QWidget>

class AppState;
class ToggleSwitch;

// The "Notifications" pane: three switches bound to the settings store. GUI thread only.
class NotificationSettings : public QWidget {
    Q_OBJECT

public:
    explicit NotificationSettings(AppState& appState, QWidget* parent = nullptr);

private:
    void refresh();

    AppState& m_appState;
    ToggleSwitch* m_sound = nullptr;
    ToggleSwitch* m_background = nullptr;
    ToggleSwitch* m_ended = nullptr;
};
