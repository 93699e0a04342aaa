#pragma once

#include "platform/SoundPlayer.h"

struct ca_context;

// The attention sound through libcanberra: the freedesktop sound theme's
// "message-new-instant" event. The context is opened on the first sound; where it cannot be
// opened (no audio) or the theme lacks the event, nothing is played and nothing is reported.
class CanberraSoundPlayer : public SoundPlayer {
public:
    CanberraSoundPlayer() = default;
    ~CanberraSoundPlayer() override;
    CanberraSoundPlayer(const CanberraSoundPlayer&) = delete;
    CanberraSoundPlayer& operator=(const CanberraSoundPlayer&) = delete;

    void playAttentionSound() override;

private:
    ca_context* m_context = nullptr;
    bool m_unavailable = false;
};
