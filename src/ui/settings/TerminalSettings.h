#pragma once

#include <QString>
#include <QWidget>

#include <array>

class AppState;
class QComboBox;
class QLabel;
class QSlider;
class SegmentedControl;

// The "Terminal" pane: terminal appearance, font, size and cursor. Every change restyles all
// open terminals and refreshes the managed Claude Code files. GUI thread only.
class TerminalSettings : public QWidget {
    Q_OBJECT

public:
    struct FontChoice {
        const char* label;
        const char* fontName;
    };
    // The offered fonts, in menu order; the empty name is the system's monospaced font.
    static const std::array<FontChoice, 5>& fontChoices();

    static constexpr int minimumFontSize = 10;
    static constexpr int maximumFontSize = 20;

    explicit TerminalSettings(AppState& appState, QWidget* parent = nullptr);

    // "13 pt": the whole points of a stored size.
    static QString sizeLabelText(double points);

private:
    void refresh();
    void sliderMoved(int value);

    AppState& m_appState;
    SegmentedControl* m_appearance = nullptr;
    QComboBox* m_font = nullptr;
    QSlider* m_size = nullptr;
    QLabel* m_sizeLabel = nullptr;
    SegmentedControl* m_cursor = nullptr;
    // The slider value the store last heard about, to walk every step in between.
    int m_appliedSliderValue = 0;
};
