#pragma once

#include <QPointer>
#include <QWidget>

class AppState;
class SessionViewModel;

// The right-hand column of the main window: everything Corvane knows about one Claude Code
// session.
class SessionInspector : public QWidget {
    Q_OBJECT
public:
    explicit SessionInspector(AppState& state, QWidget* parent = nullptr);

    // nullptr when the column shows no session; the view states reset whenever the
    // session shown changes.
    void setSession(SessionViewModel* session);
    SessionViewModel* session() const;

private:
    AppState& m_state;
    QPointer<SessionViewModel> m_session;
};
