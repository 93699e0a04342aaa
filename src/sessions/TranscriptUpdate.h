#pragma once

#include "sessions/TokenUsage.h"

#include <QString>

// What one transcript line tells the session model: a message's token usage, a block of
// thinking text, or the automatic title.
struct TranscriptUpdate {
    enum class Kind { usage, thinking, title };

    Kind kind = Kind::usage;
    TokenUsage usage; // for usage
    QString text; // for thinking and title

    static TranscriptUpdate makeUsage(TokenUsage usage) { return { Kind::usage, usage, {} }; }
    static TranscriptUpdate makeThinking(QString text) { return { Kind::thinking, {}, std::move(text) }; }
    static TranscriptUpdate makeTitle(QString text) { return { Kind::title, {}, std::move(text) }; }

    friend bool operator==(const TranscriptUpdate&, const TranscriptUpdate&) = default;
};
