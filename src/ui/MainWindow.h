#pragma once

#include <QMainWindow>

class AppState;
class QSplitter;

// The one main window: sidebar, terminal stage and inspector side by side. Its first showing
// starts the application object. Created by main() on the GUI thread; closing it quits.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(AppState& appState, QWidget* parent = nullptr);

    // Brings the window to the front, for example when a second launch hands over to this one.
    void bringToFront();

protected:
    void showEvent(QShowEvent* event) override;

private:
    AppState& m_appState;
    QSplitter* m_splitter = nullptr;
    bool m_shownOnce = false;
};
