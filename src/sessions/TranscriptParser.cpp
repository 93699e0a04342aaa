/*
 * Splits transcript bytes into lines and turns assistant and ai-title lines into updates. feed
 * holds a partial line in m_pendingLine, or drops it once it passes m_maxLineLength, and hands
 * each complete line to parseLine. parseLine prefilters with mayBeWanted and then decodes the
 * JSON. It emits a title, one usage per unseen message id, and one thinking update per thinking
 * block. m_seenMessageIds persists across calls, so repeated lines of one message add usage once.
 */
#include "TranscriptParser.h"

#include "servers/JSONValue.h"

#include <simdjson.h>

#include <cmath>
#include <cstring>

namespace {

const QString assistantType = QStringLiteral("assistant");
const QString titleType = QStringLiteral("ai-title");

bool contains(std::string_view text, std::string_view needle)
{
    return text.find(needle) != std::string_view::npos;
}

// Most lines are of types nobody reads (tool results, attachments, request records) and many
// are large; they should cost little more than finding their newline. A line's `type` can only
// be "assistant" or "ai-title" if the raw text holds that word in quotes, or spells a letter of
// it with a \u escape; every other line is dropped without decoding.
bool mayBeWanted(std::string_view line)
{
    if (contains(line, "\"assistant\"") || contains(line, "\"ai-title\""))
        return true;
    if (!contains(line, "\\u"))
        return false;
    // Escaped text: read just the top-level `type` to decide.
    thread_local simdjson::ondemand::parser parser;
    const simdjson::padded_string padded(line);
    auto document = parser.iterate(padded);
    std::string_view type;
    // A line that is not an object, or whose type is missing or not a string, is dropped.
    if (document.get_object()["type"].get_string().get(type) != simdjson::SUCCESS)
        return false;
    return type == "assistant" || type == "ai-title";
}

std::int64_t tokenCount(const JSONValue& usage, QStringView key)
{
    const auto number = usage.numberAt(key);
    if (!number || !std::isfinite(*number))
        return 0;
    const double truncated = std::trunc(*number);
    // Values outside the int64 range would overflow the conversion, so they read as zero. For
    // example, 1e19 gives 0, 12.9 gives 12 and -3.5 gives -3.
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (truncated >= limit || truncated < -limit)
        return 0;
    return std::int64_t(truncated);
}

TokenUsage tokenUsage(const JSONValue& usage)
{
    return TokenUsage {
        .inputTokens = tokenCount(usage, u"input_tokens"),
        .outputTokens = tokenCount(usage, u"output_tokens"),
        .cacheCreationTokens = tokenCount(usage, u"cache_creation_input_tokens"),
        .cacheReadTokens = tokenCount(usage, u"cache_read_input_tokens"),
    };
}

} // namespace

void TranscriptParser::feed(std::string_view bytes, std::vector<TranscriptUpdate>& updates)
{
    while (!bytes.empty()) {
        const auto* newline = static_cast<const char*>(std::memchr(bytes.data(), '\n', bytes.size()));
        if (!newline) {
            // With a limit of 10, six pending bytes plus five new ones exceed it. The buffer is
            // freed and bytes are skipped until the next newline.
            if (!m_discardingLine && m_pendingLine.size() + bytes.size() > m_maxLineLength) {
                m_discardingLine = true;
                std::string().swap(m_pendingLine);
            }
            if (!m_discardingLine)
                m_pendingLine.append(bytes);
            return;
        }
        const std::string_view head = bytes.substr(0, std::size_t(newline - bytes.data()));
        bytes.remove_prefix(head.size() + 1);
        if (m_discardingLine) {
            // This newline ends the discarded line, so its tail is not parsed and the next line
            // starts fresh.
            m_discardingLine = false;
        } else if (m_pendingLine.empty()) {
            // With no earlier part, the line is parsed straight from the input without a copy.
            parseLine(head, updates);
        } else {
            m_pendingLine.append(head);
            parseLine(m_pendingLine, updates);
            // A long line should not pin its buffer for the rest of the session.
            if (m_pendingLine.capacity() > 1024 * 1024)
                std::string().swap(m_pendingLine);
            else
                m_pendingLine.clear();
        }
    }
}

void TranscriptParser::parseLine(std::string_view line, std::vector<TranscriptUpdate>& updates)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (line.empty() || !mayBeWanted(line))
        return;
    const auto decoded = JSONValue::decode(line);
    if (!decoded || !decoded->isObject())
        return;
    const auto type = decoded->stringAt(u"type");
    if (!type)
        return;

    if (*type == titleType) {
        if (auto title = decoded->stringAt(u"aiTitle"))
            updates.push_back(TranscriptUpdate::makeTitle(std::move(*title)));
        return;
    }
    if (*type != assistantType)
        return;
    const JSONValue* message = decoded->find(u"message");
    if (!message || !message->isObject())
        return;

    // Needs a string id and a usage key. A non-object usage still marks the id, as an all-zero
    // usage. A line with the id but no usage leaves it unseen, so a later line can still report
    // it.
    if (const auto id = message->stringAt(u"id"); id && !m_seenMessageIds.contains(*id)) {
        if (const JSONValue* usage = message->find(u"usage")) {
            m_seenMessageIds.insert(*id);
            updates.push_back(TranscriptUpdate::makeUsage(usage->isObject() ? tokenUsage(*usage) : TokenUsage {}));
        }
    }
    if (const JSONValue::Array* content = message->arrayAt(u"content")) {
        for (const JSONValue& block : *content) {
            if (block.stringAt(u"type") != QLatin1String("thinking"))
                continue;
            if (auto thinking = block.stringAt(u"thinking"))
                updates.push_back(TranscriptUpdate::makeThinking(std::move(*thinking)));
        }
    }
}
