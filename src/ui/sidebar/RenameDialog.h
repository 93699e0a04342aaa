#pragma once

#include <QDialog>
#include <QPointer>

class QLineEdit;
class SessionViewModel;

// "Rename Session": sets the session's custom name, trimmed, or none when left blank.
// Window-modal; deletes itself when closed.
class RenameDialog : public QDialog {
    Q_OBJECT
public:
    RenameDialog(SessionViewModel* session, QWidget* parent = nullptr);
    QLineEdit* nameField() const { return m_nameField; }
    void save();

private:
    QPointer<SessionViewModel> m_session;
    QLineEdit* m_nameField = nullptr;
};
