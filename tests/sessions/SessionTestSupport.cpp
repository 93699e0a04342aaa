/*
 * Shared helpers for session tests. They provide fixed SessionViewModel setups, hook events parsed
 * from inline JSON or fixture files, and describe, which renders a model's state as lines of text
 * to compare. Parse failures and missing fixtures stop the run through qFatal rather than
 * returning empty events. describe prints absent optional values as none and quotes present
 * strings, so an empty string and a missing one read differently.
 */
#include "SessionTestSupport.h"

#include "TestSupport.h"

#include <QTest>

namespace sessiontest {

// Fixed key, name and creation time, so anything derived from the environment is the same on every
// run.
ClaudeEnvironment testEnvironment()
{
    ClaudeEnvironment environment;
    environment.key = QStringLiteral("work");
    environment.name = QStringLiteral("Work");
    environment.createdAt = QDateTime(QDate(2026, 1, 1), QTime(9, 0, 0), Qt::UTC);
    return environment;
}

// Every model gets the same handle, environment, config directory and startup command. Only
// terminal mode and working directory vary, and time comes from the caller's ManualClock.
std::unique_ptr<SessionViewModel> makeModel(ManualClock& clock, bool isTerminal, const QString& workingDirectory)
{
    SessionViewModel::Setup setup;
    setup.handle = QStringLiteral("amber-fox");
    setup.environment = testEnvironment();
    setup.configDirectory = QStringLiteral("/home/user/.corvane/env_work");
    setup.workingDirectory = workingDirectory;
    setup.startupCommand = QStringLiteral("claude");
    setup.isTerminal = isTerminal;
    return std::make_unique<SessionViewModel>(setup, clock.function());
}

HookEvent hookEvent(const QByteArray& json)
{
    auto parsed = parseHookBody(std::string_view(json.constData(), std::size_t(json.size())));
    // qFatal aborts the run, so a bad inline payload is reported with its text instead of yielding
    // an empty event.
    if (!parsed)
        qFatal("test payload is not JSON: %s", json.constData());
    return *parsed;
}

std::vector<HookEvent> capturedHookSequence()
{
    const QByteArray bytes
        = testsupport::readFile(testsupport::sourcePath(QStringLiteral("tests/fixtures/hooks/sessions-capture.jsonl")));
    std::vector<HookEvent> events;
    // One hook event per line; empty lines, such as the one after a final newline, are skipped.
    for (const QByteArray& line : bytes.split('\n')) {
        if (!line.isEmpty())
            events.push_back(hookEvent(line));
    }
    return events;
}

HookEvent capturedHook(const QString& fileName)
{
    const QByteArray bytes
        = testsupport::readFile(testsupport::sourcePath(QStringLiteral("tests/fixtures/hooks/") + fileName));
    // An empty read is treated as a missing fixture and ends the run.
    if (bytes.isEmpty())
        qFatal("missing hook fixture %s", qPrintable(fileName));
    return hookEvent(bytes);
}

namespace {

// Quotes present strings, so an empty value prints as "" and differs from none.
QString text(const std::optional<QString>& value)
{
    return value ? QLatin1Char('"') + *value + QLatin1Char('"') : QStringLiteral("none");
}

QString number(const std::optional<std::int64_t>& value)
{
    return value ? QString::number(*value) : QStringLiteral("none");
}

QString date(const std::optional<QDateTime>& value)
{
    return value ? value->toString(Qt::ISODate) : QStringLiteral("none");
}

} // namespace

QStringList describe(const SessionViewModel& model)
{
    // The tokens line reads, for example, tokens=10/20/0/5 last 30 high 40 count 2: the four
    // totals, then the last context size, the high-water mark and the message count.
    QStringList lines {
        QStringLiteral("sessionId=") + text(model.sessionId()),
        QStringLiteral("transcriptPath=") + text(model.transcriptPath()),
        QStringLiteral("modelName=") + text(model.modelName()),
        QStringLiteral("status=") + rawValue(model.status()),
        QStringLiteral("aiTitle=") + text(model.aiTitle()),
        QStringLiteral("isWaiting=") + (model.isWaiting() ? QStringLiteral("true") : QStringLiteral("false")),
        QStringLiteral("lastNotification=") + text(model.lastNotification()),
        QStringLiteral("thinking=") + text(model.thinking()),
        QStringLiteral("tokens=%1/%2/%3/%4 last %5 high %6 count %7")
            .arg(model.tokens().totalInputTokens)
            .arg(model.tokens().totalOutputTokens)
            .arg(model.tokens().totalCacheCreationTokens)
            .arg(model.tokens().totalCacheReadTokens)
            .arg(model.tokens().lastContextTokens)
            .arg(model.tokens().contextHighWater)
            .arg(model.tokens().assistantMessageCount),
    };
    QStringList prompts;
    for (const PromptRecord& prompt : model.prompts())
        prompts << prompt.text;
    // Prompt texts are joined by '|'; with no prompts the value after the equals sign is empty.
    lines << QStringLiteral("prompts=") + prompts.join(QLatin1Char('|'));
    lines << QStringLiteral("tools=%1").arg(model.toolCalls().size());
    lines << QStringLiteral("subagents=%1").arg(model.subagents().size());
    for (std::size_t i = 0; i < model.toolCalls().size(); ++i) {
        const ToolCallRecord& call = model.toolCalls()[i];
        // Indexed by the status enum's integer value, so it relies on running, succeeded and
        // failed being its first three values, in that order.
        static const char* const statuses[] = { "running", "succeeded", "failed" };
        // The multi-argument arg fills %2 to %9 in one pass, so a percent sign inside a preview is
        // not substituted again. Truncated previews get a " truncated" marker after the bracket,
        // and a missing result prints none.
        lines << QStringLiteral("tool%1=%2 %3 %4 in[%5]%6 out[%7]%8 %9")
                     .arg(i)
                     .arg(call.name, text(call.toolUseId), QString::fromLatin1(statuses[int(call.status)]),
                         call.inputPreview, call.inputTruncated ? QStringLiteral(" truncated") : QString(),
                         call.resultPreview.value_or(QStringLiteral("none")),
                         call.responseTruncated ? QStringLiteral(" truncated") : QString(), date(call.endedAt));
    }
    for (std::size_t i = 0; i < model.subagents().size(); ++i) {
        const SubagentRecord& subagent = model.subagents()[i];
        // Subagents print as running or finished, and absent token, tool-use and duration totals
        // show as none.
        lines << QStringLiteral("subagent%1=%2 %3 %4 %5 tokens %6 tools %7 ms %8 ended %9")
                     .arg(i)
                     .arg(subagent.id, text(subagent.agentType), text(subagent.descriptionText),
                         subagent.status == SubagentRecord::Status::running ? QStringLiteral("running")
                                                                            : QStringLiteral("finished"),
                         number(subagent.totalTokens), number(subagent.totalToolUseCount),
                         number(subagent.totalDurationMs), date(subagent.endedAt));
    }
    return lines;
}

} // namespace sessiontest
