/*
 * Connects the update checker to a menu item and to a result dialog. install creates a single
 * action whose trigger starts a check, and refresh copies canCheckForUpdates into its enabled
 * state each time the checker reports a change. When the checker finishes, showResult turns the
 * outcome into texts with resultText and opens a window-modal box, replacing any box still on
 * screen.
 */
#include "ui/update/CheckForUpdatesCommand.h"

#include <QAction>
#include <QDesktopServices>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

CheckForUpdatesCommand::CheckForUpdatesCommand(UpdateChecker& checker, QWidget* dialogParent, QObject* parent)
    : QObject(parent)
    , m_checker(checker)
    , m_dialogParent(dialogParent)
{
    connect(&m_checker, &UpdateChecker::canCheckForUpdatesChanged, this, &CheckForUpdatesCommand::refresh);
    connect(&m_checker, &UpdateChecker::finished, this, &CheckForUpdatesCommand::showResult);
}

QAction* CheckForUpdatesCommand::install(QMenu* menu)
{
    // The action is created once and parented to the command; later calls only add the same action
    // to another menu.
    if (!m_action) {
        m_action = new QAction(QStringLiteral("Check for Updates…"), this);
        m_action->setObjectName(QStringLiteral("checkForUpdatesAction"));
        // This role lets Qt move the item into the application menu on platforms that have one.
        m_action->setMenuRole(QAction::ApplicationSpecificRole);
        connect(m_action, &QAction::triggered, &m_checker, &UpdateChecker::checkForUpdates);
        // Sets the first enabled state, since no change signal has arrived yet.
        refresh();
    }
    menu->addAction(m_action);
    return m_action;
}

void CheckForUpdatesCommand::refresh()
{
    // Before install there is no action, so changes are ignored.
    if (m_action)
        m_action->setEnabled(m_checker.canCheckForUpdates());
}

CheckForUpdatesCommand::ResultText CheckForUpdatesCommand::resultText(const UpdateCheckOutcome& outcome)
{
    if (!outcome)
        return { QStringLiteral("Could not check for updates."), outcome.error().description() };
    const UpdateCheckResult& result = *outcome;
    const QString newest
        = result.newest.displayVersion.isEmpty() ? result.newest.version : result.newest.displayVersion;
    if (result.updateAvailable)
        return { QStringLiteral("Corvane ") + newest + QStringLiteral(" is available."),
            QStringLiteral("You have version ") + result.currentVersion
                + QStringLiteral(". Download the new version from its release page.") };
    return { QStringLiteral("Corvane is up to date."),
        QStringLiteral("Version ") + result.currentVersion + QStringLiteral(" is the newest version available.") };
}

// One dialog at a time: a later result replaces an earlier one still on screen.
void CheckForUpdatesCommand::showResult(const UpdateCheckOutcome& outcome)
{
    if (m_dialog)
        m_dialog->close();
    const ResultText texts = resultText(outcome);
    auto* box = new QMessageBox(m_dialogParent);
    box->setObjectName(QStringLiteral("updateResultDialog"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("Software Update"));
    box->setIcon(outcome ? QMessageBox::Information : QMessageBox::Warning);
    box->setText(texts.text);
    box->setInformativeText(texts.informativeText);
    // The download choice appears only for an available update with a valid link; otherwise the
    // box has only OK.
    if (outcome && outcome->updateAvailable && outcome->newest.downloadLink.isValid()) {
        // The URL is copied into the lambda, so the button does not depend on the outcome after
        // this method returns.
        const QUrl download = outcome->newest.downloadLink;
        // AcceptRole, so the box also closes after opening the page.
        QPushButton* downloadButton = box->addButton(QStringLiteral("Download…"), QMessageBox::AcceptRole);
        downloadButton->setObjectName(QStringLiteral("updateDownloadButton"));
        connect(downloadButton, &QPushButton::clicked, this, [download] { QDesktopServices::openUrl(download); });
        if (const auto& notes = outcome->newest.releaseNotesLink; notes && notes->isValid()) {
            const QUrl notesUrl = *notes;
            QPushButton* notesButton = box->addButton(QStringLiteral("Release Notes"), QMessageBox::HelpRole);
            notesButton->setObjectName(QStringLiteral("updateReleaseNotesButton"));
            // A help-role button would close the box; the notes open beside it instead.
            disconnect(notesButton, nullptr, box, nullptr);
            connect(notesButton, &QPushButton::clicked, this, [notesUrl] { QDesktopServices::openUrl(notesUrl); });
        }
        // Later rejects and closes the box without opening anything.
        box->addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
        box->setDefaultButton(downloadButton);
    } else {
        box->addButton(QMessageBox::Ok);
    }
    m_dialog = box;
    // open shows the box window-modal and returns at once.
    box->open();
}
