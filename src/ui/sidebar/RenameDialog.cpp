/*
 * Builds a window-modal dialog for renaming a session, with a title, an explanation, a line edit
 * and Cancel/Save buttons. The field starts with the session's current custom name. Save writes
 * the trimmed text back as the session's custom name, or clears it when the text is blank, and
 * then accepts. The session is held through a QPointer, so a session destroyed while the dialog is
 * open is skipped on save.
 */
#include "ui/sidebar/RenameDialog.h"

#include "sessions/SessionViewModel.h"
#include "ui/Widgets.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

RenameDialog::RenameDialog(SessionViewModel* session, QWidget* parent)
    : QDialog(parent)
    , m_session(session)
{
    setObjectName(QStringLiteral("renameDialog"));
    // The dialog deletes itself once closed, so callers must not keep its pointer after accept or
    // reject.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Rename Session"));
    setMinimumWidth(340);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(10);
    auto* title = new QLabel(QStringLiteral("Rename Session"), this);
    title->setFont(scaledFont(font(), 1.0, QFont::DemiBold));
    column->addWidget(title);
    auto* message = new QLabel(
        QStringLiteral("Choose a name for this session. Leave it blank to fall back to the automatic title."), this);
    message->setWordWrap(true);
    message->setFont(scaledFont(font(), 0.92));
    column->addWidget(message);
    // A null session gives an empty field, and so does a session with no custom name.
    m_nameField = new QLineEdit(session ? session->customName().value_or(QString()) : QString(), this);
    m_nameField->setObjectName(QStringLiteral("nameField"));
    m_nameField->setPlaceholderText(QStringLiteral("Session name"));
    // The whole prefilled name is selected, so typing replaces it outright.
    m_nameField->selectAll();
    column->addWidget(m_nameField);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    QPushButton* save = buttons->addButton(QStringLiteral("Save"), QDialogButtonBox::AcceptRole);
    save->setObjectName(QStringLiteral("saveButton"));
    // Save is the default button, so Enter in the field saves.
    save->setDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Accepted goes through save() rather than straight to accept(), so the name is written before
    // the dialog closes.
    connect(buttons, &QDialogButtonBox::accepted, this, &RenameDialog::save);
    column->addWidget(buttons);
    m_nameField->setFocus();
}

void RenameDialog::save()
{
    // The QPointer is null if the session was destroyed while the dialog was open; the dialog then
    // just closes.
    if (m_session) {
        const QString name = m_nameField->text().trimmed();
        // Whitespace-only input trims to empty and clears the custom name.
        m_session->setCustomName(name.isEmpty() ? std::nullopt : std::optional<QString>(name));
    }
    accept();
}
