#pragma once

#include "sessions/TranscriptUpdate.h"

#include <QSet>
#include <QString>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Turns the bytes of a Claude Code transcript (JSON Lines) into updates, without any I/O: the
// tailer feeds it what it reads, in order, from any one thread at a time. Bytes after the last
// newline wait for the rest of their line. A message's usage is reported once per message id,
// since Claude Code writes one line per content block, each repeating the id and the usage.
class TranscriptParser {
public:
    // Lines longer than this cannot decode (the JSON reader refuses larger documents), so their
    // bytes are dropped as they come instead of being held.
    static constexpr std::size_t defaultMaxLineLength = 512u * 1024 * 1024;

    explicit TranscriptParser(std::size_t maxLineLength = defaultMaxLineLength)
        : m_maxLineLength(maxLineLength)
    {
    }

    // Appends the updates of every line completed by `bytes` to `updates`, in line order.
    void feed(std::string_view bytes, std::vector<TranscriptUpdate>& updates);
    // The updates of one line (without its newline).
    void parseLine(std::string_view line, std::vector<TranscriptUpdate>& updates);

    std::size_t pendingSize() const { return m_pendingLine.size(); }
    const QSet<QString>& seenMessageIds() const { return m_seenMessageIds; }

private:
    std::size_t m_maxLineLength;
    std::string m_pendingLine;
    bool m_discardingLine = false;
    QSet<QString> m_seenMessageIds;
};
