/*
 * Shows the usage-statistics notice as a non-blocking message box over the window whenever the
 * account store says it is due, with at most one on screen at a time. Either button marks the
 * notice as shown in the account state and saves it; the settings button then also calls the
 * openSettings callback. The box deletes itself on close, which clears the QPointer and lets a
 * later check present it again if it is still due.
 */
#include "ui/signin/UsageNotice.h"

#include "account/AccountStore.h"

#include <QMessageBox>
#include <QPushButton>

UsageNotice::UsageNotice(AccountStore& account, QWidget* window, std::function<void()> openSettings, QObject* parent)
    : QObject(parent)
    , m_account(account)
    , m_window(window)
    , m_openSettings(std::move(openSettings))
{
    connect(&m_account, &AccountStore::signedInChanged, this, &UsageNotice::presentIfDue);
}

void UsageNotice::windowShown()
{
    presentIfDue();
}

void UsageNotice::presentIfDue()
{
    // m_box is non-null only while a notice is on screen.
    if (m_box || !m_account.telemetryNoticeDue())
        return;
    auto* box = new QMessageBox(m_window);
    box->setObjectName(QStringLiteral("usageNotice"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Information);
    box->setWindowTitle(QStringLiteral("Usage statistics are shared."));
    box->setText(QStringLiteral("Usage statistics are shared."));
    box->setInformativeText(QStringLiteral("Corvane shares anonymous usage statistics — token counts and tool-call "
                                           "counts, never prompts, code or paths. You can opt out in Settings."));
    QPushButton* ok = box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    ok->setObjectName(QStringLiteral("usageNoticeOkButton"));
    QPushButton* settings = box->addButton(QStringLiteral("Open Settings…"), QMessageBox::ActionRole);
    settings->setObjectName(QStringLiteral("usageNoticeSettingsButton"));
    box->setDefaultButton(ok);
    connect(box, &QMessageBox::buttonClicked, this, [this, settings](QAbstractButton* clicked) {
        // Acknowledges first, for either button; the settings callback runs only if one was given.
        acknowledge();
        if (clicked == settings && m_openSettings)
            m_openSettings();
    });
    m_box = box;
    box->open();
}

void UsageNotice::acknowledge()
{
    AccountState state = m_account.state();
    state.telemetryNoticeShown = true;
    // The whole state is copied, changed and written back, then persisted.
    m_account.setState(state);
    m_account.saveState();
}
