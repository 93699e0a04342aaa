#include "CanberraSoundPlayer.h"

#include <canberra.h>

CanberraSoundPlayer::~CanberraSoundPlayer()
{
    if (m_context)
        ca_context_destroy(m_context);
}

void CanberraSoundPlayer::playAttentionSound()
{
    if (m_unavailable)
        return;
    if (!m_context) {
        if (ca_context_create(&m_context) != CA_SUCCESS) {
            m_context = nullptr;
            m_unavailable = true;
            return;
        }
        ca_context_change_props(
            m_context, CA_PROP_APPLICATION_NAME, "Corvane", CA_PROP_APPLICATION_ID, "corvane", nullptr);
    }
    // Asynchronous; a missing sound or device is an error code that changes nothing for the user.
    ca_context_play(
        m_context, 0, CA_PROP_EVENT_ID, "message-new-instant", CA_PROP_EVENT_DESCRIPTION, "Claude is waiting", nullptr);
}
