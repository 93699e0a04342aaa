/*
 * Builds the account pane once. At construction it picks from the settings context between a
 * local-mode notice and the signed-in view. In the signed-in view, the email label follows the
 * account store's changed signal, and the sign-out button opens a confirmation box. Only that
 * box's destructive button calls signOut, which closes every session, then the window, then the
 * account. The constructor creates the layout before either build method runs, because both add to
 * layout().
 */
#include "ui/settings/AccountSettings.h"

#include "account/AccountStore.h"
#include "core/AppState.h"
#include "sessions/SessionViewModel.h"
#include "ui/settings/SettingsGroup.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Recolours only the button text and leaves the background to the style.
void markDestructive(QPushButton* button)
{
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, QColor(0xd7, 0x3a, 0x32));
    button->setPalette(palette);
}

} // namespace

QString AccountSettings::signOutMessage(int liveSessions)
{
    // For 3 sessions the text reads "This closes all 3 running session(s) and signs you out." A
    // count of zero or below gets the plain sign-out text.
    if (liveSessions > 0)
        return QStringLiteral("This closes all ") + QString::number(liveSessions)
            + QStringLiteral(" running session(s) and signs you out.");
    return QStringLiteral("You'll be signed out of the application.");
}

AccountSettings::AccountSettings(const SettingsContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);
    if (m_context.localMode())
        buildLocalMode();
    else
        buildServiceMode();
    layout->addStretch(1);
}

void AccountSettings::buildLocalMode()
{
    auto* group = new SettingsGroup;
    auto* row = new SettingsRow(QStringLiteral("No account service is configured"), nullptr,
        QStringLiteral("Corvane runs in local mode, without signing in. Set CV_BACKEND_URL and the CV_LOGTO_* "
                       "variables to connect it to an account service."));
    row->setObjectName(QStringLiteral("localModeNotice"));
    group->addRow(row);
    layout()->addWidget(group);
}

void AccountSettings::buildServiceMode()
{
    m_email = new QLabel;
    m_email->setObjectName(QStringLiteral("signedInEmail"));
    m_email->setForegroundRole(QPalette::PlaceholderText);
    m_email->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_signOut = new QPushButton(QStringLiteral("Sign Out"));
    m_signOut->setObjectName(QStringLiteral("signOutButton"));
    m_signOut->setAutoDefault(false);
    markDestructive(m_signOut);

    auto* group = new SettingsGroup;
    group->addRow(new SettingsRow(QStringLiteral("Signed in as"), m_email));
    layout()->addWidget(group);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(m_signOut);
    // layout() returns a QLayout, which has no addLayout, so it is cast back to the QVBoxLayout
    // made in the constructor.
    static_cast<QVBoxLayout*>(layout())->addLayout(buttonRow);

    connect(m_signOut, &QPushButton::clicked, this, &AccountSettings::confirmSignOut);
    connect(m_context.accountStore, &AccountStore::changed, this, &AccountSettings::refresh);
    refresh();
}

void AccountSettings::refresh()
{
    // m_email stays null in local mode. A missing email shows a dash.
    if (m_email)
        m_email->setText(m_context.accountStore->userEmail().value_or(QStringLiteral("—")));
}

void AccountSettings::confirmSignOut()
{
    // m_confirmation is a guarded pointer and the box deletes itself on close, so the pointer
    // clears when the box goes. While a box is open, another click does nothing.
    if (m_confirmation)
        return;
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("signOutConfirmation"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Sign out of Corvane?"));
    box->setText(QStringLiteral("Sign out of Corvane?"));
    box->setInformativeText(signOutMessage(int(m_context.appState->sessions().size())));
    QPushButton* confirm = box->addButton(QStringLiteral("Sign Out"), QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("confirmSignOutButton"));
    markDestructive(confirm);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelSignOutButton"));
    // Cancel takes both Enter and Escape, so only a click on the destructive button signs out.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton* clicked) {
        if (clicked == confirm)
            signOut();
    });
    m_confirmation = box;
    // open() returns at once. The choice arrives later through buttonClicked.
    box->open();
}

// Every live session closes first, in list order, then the window, then the account.
void AccountSettings::signOut()
{
    AppState& appState = *m_context.appState;
    // The ids are copied first, so the closing loop does not walk sessions() while closeSession
    // runs.
    QStringList agentIds;
    for (const SessionViewModel* session : appState.sessions())
        agentIds.append(session->agentId());
    for (const QString& agentId : agentIds)
        appState.closeSession(agentId);

    // The store goes into a guarded pointer before the window closes. The last step then reads no
    // member of this pane and skips a store destroyed in the meantime.
    QPointer<AccountStore> account = m_context.accountStore;
    window()->close();
    if (account)
        account->signOut();
}
