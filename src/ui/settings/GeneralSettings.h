#pragma once

#include <QWidget>

class AppState;
class SegmentedControl;

// The "General" pane: the application appearance. Reads and writes the application object's
// settings store directly and follows its changes. GUI thread only.
class GeneralSettings : public QWidget {
    Q_OBJECT

public:
    explicit GeneralSettings(AppState& appState, QWidget* parent = nullptr);

private:
    void refresh();

    AppState& m_appState;
    SegmentedControl* m_appearance = nullptr;
};
