#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class AccountStore;
class QMessageBox;
class QWidget;

// The one-time notice that usage statistics are shared, presented over the main window when
// its content first shows and again whenever the sign-in state changes, as long as the account
// store says the notice is due. Either button stores that it was seen; "Open Settings…" then
// opens the settings window. Owned by the main window; GUI thread only.
class UsageNotice : public QObject {
    Q_OBJECT

public:
    UsageNotice(AccountStore& account, QWidget* window, std::function<void()> openSettings, QObject* parent = nullptr);

    // Called when the window content is first shown.
    void windowShown();

    bool showTelemetryNotice() const { return m_box != nullptr; }
    // The notice on screen, or null.
    QMessageBox* box() const { return m_box; }

private:
    void presentIfDue();
    void acknowledge();

    AccountStore& m_account;
    QPointer<QWidget> m_window;
    std::function<void()> m_openSettings;
    QPointer<QMessageBox> m_box;
};
