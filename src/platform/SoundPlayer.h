#pragma once

// Plays the sound of a session that waits for the user. The application object owns the
// default one; tests hand in their own to count what would have been played. GUI thread.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // Fire and forget: without a sound theme or audio device nothing is played.
    virtual void playAttentionSound() = 0;
};
