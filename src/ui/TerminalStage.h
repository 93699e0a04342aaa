#pragma once

#include <QWidget>

class AppState;
class QStackedLayout;
class TerminalContainerView;

// The middle column: the selected session's terminal from the registry, or the empty state when
// nothing is selected. Follows the application object's selection and session list. Owned by the
// main window; GUI thread only.
class TerminalStage : public QWidget {
    Q_OBJECT

public:
    explicit TerminalStage(AppState& appState, QWidget* parent = nullptr);

    TerminalContainerView* container() const { return m_container; }
    bool showsEmptyState() const;
    // Gives the hosted terminal the keyboard focus.
    void focusTerminal();

protected:
    void changeEvent(QEvent* event) override;

private:
    void update();
    void applyTheme();

    AppState& m_appState;
    QStackedLayout* m_pages = nullptr;
    QWidget* m_emptyState = nullptr;
    TerminalContainerView* m_container = nullptr;
    bool m_applyingTheme = false;
};
