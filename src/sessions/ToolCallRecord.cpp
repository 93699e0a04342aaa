/*
 * Fills and completes tool-call records. Each input or response gets a preview built with
 * previewLimit, and the full value is kept only when its encoded size is within payloadLimit;
 * otherwise the value is dropped and its truncation flag is set. A null pointer clears the
 * matching fields.
 */
#include "ToolCallRecord.h"

namespace {

// The full value when it is small enough to keep, else none.
std::optional<JSONValue> keptPayload(const JSONValue& value, bool& truncated)
{
    const qsizetype size = value.encodedSize();
    // Exactly payloadLimit bytes is still kept; one byte more sets the flag and drops the value,
    // while the caller's preview stays.
    truncated = size > ToolCallRecord::payloadLimit;
    if (truncated)
        return std::nullopt;
    return value;
}

} // namespace

void ToolCallRecord::setInput(const JSONValue* value)
{
    // Resets all three input fields so that no preview, value or flag from an earlier setInput
    // survives.
    if (!value) {
        inputPreview.clear();
        input.reset();
        inputTruncated = false;
        return;
    }
    inputPreview = value->preview(previewLimit);
    input = keptPayload(*value, inputTruncated);
}

void ToolCallRecord::complete(Status result, const JSONValue* value, const QDateTime& now)
{
    status = result;
    endedAt = now;
    // Status and end time are set before this check, so a completion without a response still ends
    // the call.
    if (!value) {
        resultPreview.reset();
        response.reset();
        responseTruncated = false;
        return;
    }
    resultPreview = value->preview(previewLimit);
    response = keptPayload(*value, responseTruncated);
}

QString rawValue(ToolCallRecord::Status status)
{
    switch (status) {
    case ToolCallRecord::Status::running:
        return QStringLiteral("running");
    case ToolCallRecord::Status::succeeded:
        return QStringLiteral("succeeded");
    case ToolCallRecord::Status::failed:
        // Falls through to the return below, so any value outside the enum also reads as "failed".
        break;
    }
    return QStringLiteral("failed");
}
