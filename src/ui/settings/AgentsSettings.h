#pragma once

#include <QWidget>

class AppState;
class ToggleSwitch;

// The "Agents" pane: the agent-to-agent switches, the addresses of the two local servers and
// a way to the environments folder. GUI thread only.
class AgentsSettings : public QWidget {
    Q_OBJECT

public:
    explicit AgentsSettings(AppState& appState, QWidget* parent = nullptr);

    static QString hookServerAddress();
    static QString mcpServerAddress();

private:
    void refresh();
    void revealEnvironmentsFolder();

    AppState& m_appState;
    ToggleSwitch* m_mcp = nullptr;
    ToggleSwitch* m_acceptByDefault = nullptr;
};
