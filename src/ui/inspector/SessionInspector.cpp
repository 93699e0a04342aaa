#include "ui/inspector/SessionInspector.h"

#include "core/AppState.h"
#include "sessions/SessionViewModel.h"

SessionInspector::SessionInspector(AppState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
{
}

void SessionInspector::setSession(SessionViewModel* session)
{
    m_session = session;
}

SessionViewModel* SessionInspector::session() const
{
    return m_session;
}
