#pragma once

#include "ui/settings/SettingsContext.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

// The "Account" pane: who is signed in, and signing out after a confirmation that says how
// many sessions will close. In local mode it says that no account service is configured.
// GUI thread only.
class AccountSettings : public QWidget {
    Q_OBJECT

public:
    explicit AccountSettings(const SettingsContext& context, QWidget* parent = nullptr);

    // The confirmation's message for that many live sessions (plain terminals included).
    static QString signOutMessage(int liveSessions);

    bool confirmingSignOut() const { return m_confirmation != nullptr; }
    // The open confirmation, or null.
    QMessageBox* confirmation() const { return m_confirmation; }

private:
    void buildLocalMode();
    void buildServiceMode();
    void refresh();
    void confirmSignOut();
    void signOut();

    SettingsContext m_context;
    QLabel* m_email = nullptr;
    QPushButton* m_signOut = nullptr;
    QPointer<QMessageBox> m_confirmation;
};
