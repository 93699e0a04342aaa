// Throughput of decoding into JSONValue and of encoding it, on what Corvane really receives:
// a hook payload of about 2 KiB for every tool call, and now and then a tool result of a
// megabyte. simdjson's own DOM parse of the same bytes runs beside each decode, and the run
// ends with the ratio of the two (target: decode at least 0.25 of simdjson's speed on the hook
// payload and the Read result; the Glob result, one allocation per short string, is shown for
// information).

#include "servers/JSONValue.h"

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>

namespace {

constexpr double decodeRatioTarget = 0.25;

// JSON string contents for `text`: what JSON.stringify writes for it.
std::string escaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    return out;
}

const std::string sessionFields = R"("session_id":"3f2b9c1e-8a4d-4f6b-9e2a-7c5d1b0a6e43",)"
                                  R"("transcript_path":"/home/ada/.corvane/env_work/projects/-home-ada-src-corvane/)"
                                  R"(3f2b9c1e-8a4d-4f6b-9e2a-7c5d1b0a6e43.jsonl",)"
                                  R"("cwd":"/home/ada/src/corvane","permission_mode":"default",)";

// A Bash call as Claude Code posts it before running the command: a commit with a here-document
// message, the shape of many real PreToolUse payloads.
QByteArray preToolUsePayload()
{
    const std::string command
        = R"cmd(git add src/servers/JSONValue.cpp src/servers/JSONValue.h tests/servers/TestJSONValue.cpp && git commit -m "$(cat <<'EOF'
JSON value: decode with simdjson, encode with sorted keys

Decoding goes through simdjson's validating DOM parser into JSONValue; every number
becomes a double and `true` stays a bool. Documents that are not valid JSON or UTF-8,
or that nest deeper than 1024 levels, give a JSONError with a readable description.

The encoder writes compact or pretty output, keys always sorted by code point, forward
slashes escaped only when asked (settings files keep "/" as it is). Control characters
are escaped, everything else is written as UTF-8; a lone surrogate becomes U+FFFD so the
output is always valid. Integral numbers are written without a decimal point.

preview() gives the one-line text of the inspector: "key: value" entries sorted by key,
nested values cut at 60 characters (40 inside arrays), newlines turned into spaces, and
an ellipsis — “…” — when the text is longer than the limit.

Atomic writes create their temporary file with O_EXCL and the mode of a new file, so the
umask of the moment applies; owner-only files stay 0600. A symbolic link at the target is
replaced, never followed, and no temporary file is left behind when a step fails.

Tests cover round trips, bad input (truncated, deep, invalid UTF-8), slash escaping,
the pretty layout and the preview table.
EOF
)" && git log --oneline -3 && git status --short)cmd";
    const std::string payload = "{" + sessionFields
        + R"("hook_event_name":"PreToolUse","tool_name":"Bash","tool_input":{"command":")" + escaped(command)
        + R"(","description":"Commit the JSON value with its tests","timeout":120000},)"
          R"("tool_use_id":"toolu_01HqW7Zk3fVbN8cR2xYtLmPd"})";
    return QByteArray(payload.data(), int(payload.size()));
}

// A Read result of about 1 MiB: C++ source with quotes, backslashes, tabs and some UTF-8, as
// the tool response of a PostToolUse payload.
QByteArray postToolUseReadPayload()
{
    const std::string_view block = R"src(
// Parses one line of the transcript; a line that is no JSON object is skipped — never fatal.
std::optional<TranscriptEntry> parseTranscriptLine(const QByteArray& line)
{
	const auto value = JSONValue::decode(line);
	if (!value || !value->isObject()) {
		qCDebug(lcTranscript) << "skipping line of" << line.size() << "bytes";
		return std::nullopt;
	}
	TranscriptEntry entry;
	entry.type = value->stringAt(u"type").value_or(QString());
	entry.uuid = value->stringAt(u"uuid").value_or(QString());
	if (const auto* message = value->objectAt(u"message")) {
		entry.text = QStringLiteral("%1\n%2").arg(entry.type, QStringLiteral("C:\\Users\\ada"));
		entry.summary = QStringLiteral("Résumé: « %1 » – %2 tokens").arg(entry.uuid).arg(42);
	}
	return entry;
}
)src";
    std::string content;
    int lines = 0;
    for (int i = 0; content.size() < 1000 * 1024; ++i) {
        content += "\n// section " + std::to_string(i);
        content += block;
        lines += 21;
    }
    const std::string path = "/home/ada/src/corvane/src/sessions/TranscriptParser.cpp";
    const std::string payload = "{" + sessionFields
        + R"("hook_event_name":"PostToolUse","tool_name":"Read","tool_input":{"file_path":")" + path
        + R"("},"tool_response":{"type":"text","file":{"filePath":")" + path + R"(","content":")" + escaped(content)
        + R"(","numLines":)" + std::to_string(lines) + R"(,"startLine":1,"totalLines":)" + std::to_string(lines)
        + R"(}},"tool_use_id":"toolu_01J4kP9sXwQ2mB7nV5cT8rLa"})";
    return QByteArray(payload.data(), int(payload.size()));
}

// A Glob result of about 1 MiB: many short strings, the allocation-heavy kind of document.
QByteArray postToolUseGlobPayload()
{
    std::string files;
    int count = 0;
    for (int i = 0; files.size() < 1000 * 1024; ++i, ++count) {
        if (i > 0)
            files += ',';
        files += "\"/home/ada/src/corvane/node_modules/@scope/package-" + std::to_string(i % 97) + "/lib/module_"
            + std::to_string(i) + ".js\"";
    }
    const std::string payload = "{" + sessionFields
        + R"("hook_event_name":"PostToolUse","tool_name":"Glob","tool_input":{"pattern":"**/*.js"},)"
          R"("tool_response":{"filenames":[)"
        + files + R"(],"durationMs":41,"numFiles":)" + std::to_string(count)
        + R"(,"truncated":false},"tool_use_id":"toolu_01Mx2bQ8vRk5WnZ3cLp7YtHs"})";
    return QByteArray(payload.data(), int(payload.size()));
}

struct Payload {
    const char* name;
    QByteArray bytes;
    bool ratioTarget; // whether the decode ratio target applies
};

void decodeIntoJSONValue(benchmark::State& state, const QByteArray& bytes)
{
    // An exact-size copy: no spare capacity, so decode() takes its copying path, as it does for
    // most byte arrays it is handed.
    const QByteArray input(bytes.constData(), bytes.size());
    for (auto _ : state) {
        auto value = JSONValue::decode(input);
        if (!value) {
            state.SkipWithError(qPrintable(value.error().description()));
            break;
        }
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(qint64(state.iterations()) * input.size());
}

void simdjsonParse(benchmark::State& state, const QByteArray& bytes)
{
    // simdjson at its best: padded input, a parser reused across documents.
    const simdjson::padded_string input(bytes.constData(), std::size_t(bytes.size()));
    simdjson::dom::parser parser;
    for (auto _ : state) {
        auto element = parser.parse(input);
        if (element.error()) {
            state.SkipWithError(simdjson::error_message(element.error()));
            break;
        }
        benchmark::DoNotOptimize(element);
    }
    state.SetBytesProcessed(qint64(state.iterations()) * bytes.size());
}

void encode(benchmark::State& state, const QByteArray& bytes, JSONValue::EncodeOptions options)
{
    const auto value = JSONValue::decode(bytes);
    if (!value) {
        state.SkipWithError(qPrintable(value.error().description()));
        return;
    }
    qint64 produced = 0;
    for (auto _ : state) {
        const QByteArray text = value->encode(options);
        produced += text.size();
        benchmark::DoNotOptimize(text.constData());
    }
    state.SetBytesProcessed(produced);
}

void encodedSize(benchmark::State& state, const QByteArray& bytes)
{
    const auto value = JSONValue::decode(bytes);
    if (!value) {
        state.SkipWithError(qPrintable(value.error().description()));
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(value->encodedSize());
    state.SetBytesProcessed(qint64(state.iterations()) * value->encodedSize());
}

// Name of an extra statistic over the repetitions: the largest value, which for a throughput is
// the least disturbed repetition (for times it would be the slowest, so it is not displayed).
constexpr const char* bestRate = "best_rate";

// Prints one line per benchmark (the median when repeated) and keeps the throughputs for the
// ratio table at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(std::set<std::string> targeted)
        : m_targeted(std::move(targeted))
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        std::vector<Run> shown;
        for (const Run& run : runs) {
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool best = run.run_type == Run::RT_Aggregate && run.aggregate_name == bestRate;
            if (single || median || run.error_occurred)
                shown.push_back(run);
            const auto rate = run.counters.find("bytes_per_second");
            if (run.error_occurred || rate == run.counters.end())
                continue;
            const std::string& name = run.run_name.function_name;
            if (single || median)
                m_median[name] = rate->second.value;
            if (single || best)
                m_best[name] = rate->second.value;
        }
        if (!shown.empty())
            ConsoleReporter::ReportRuns(shown);
    }

    // The target is judged on the best repetitions: on a busy machine other work only ever slows
    // a repetition down. Returns false when a decode with a target falls below it.
    bool printRatios() const
    {
        bool allMet = true;
        bool header = false;
        for (const auto& [name, decodeBest] : m_best) {
            if (!name.starts_with("decode/"))
                continue;
            const std::string payload = name.substr(7);
            const auto baselineBest = m_best.find("simdjson/" + payload);
            if (baselineBest == m_best.end())
                continue;
            if (!header) {
                std::printf("\nDecode into JSONValue vs simdjson DOM parse of the same bytes (MB/s = 10^6 bytes/s, "
                            "best repetition; target ratio >= %.2f):\n",
                    decodeRatioTarget);
                header = true;
            }
            const double ratio = decodeBest / baselineBest->second;
            const auto decodeMedian = m_median.find(name);
            const auto baselineMedian = m_median.find("simdjson/" + payload);
            const double medianRatio = decodeMedian != m_median.end() && baselineMedian != m_median.end()
                ? decodeMedian->second / baselineMedian->second
                : ratio;
            const bool targeted = m_targeted.contains(payload);
            const bool met = ratio >= decodeRatioTarget;
            allMet = allMet && (met || !targeted);
            std::printf("RATIO %-24s decode %6.0f MB/s  simdjson %6.0f MB/s  ratio %.2f (median %.2f)  %s\n",
                payload.c_str(), decodeBest / 1e6, baselineBest->second / 1e6, ratio, medianRatio,
                !targeted ? "no target"
                    : met ? "ok"
                          : "BELOW TARGET");
        }
        std::fflush(stdout);
        return allMet;
    }

private:
    std::set<std::string> m_targeted;
    std::map<std::string, double> m_median;
    std::map<std::string, double> m_best;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    static const Payload payloads[] = {
        { "pre_tool_use_2KiB", preToolUsePayload(), true },
        { "post_tool_use_read_1MiB", postToolUseReadPayload(), true },
        { "post_tool_use_glob_1MiB", postToolUseGlobPayload(), false },
    };
    std::set<std::string> targeted;
    for (const Payload& payload : payloads) {
        if (payload.ratioTarget)
            targeted.insert(payload.name);
        const std::string suffix = std::string("/") + payload.name;
        const QByteArray& bytes = payload.bytes;
        const auto largest
            = [](const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); };
        benchmark::RegisterBenchmark(("simdjson" + suffix).c_str(), simdjsonParse, bytes)
            ->ComputeStatistics(bestRate, largest);
        benchmark::RegisterBenchmark(("decode" + suffix).c_str(), decodeIntoJSONValue, bytes)
            ->ComputeStatistics(bestRate, largest);
        benchmark::RegisterBenchmark(("encode" + suffix).c_str(), encode, bytes, JSONValue::EncodeOptions());
        benchmark::RegisterBenchmark(("encode_pretty" + suffix).c_str(), encode, bytes,
            JSONValue::EncodeOptions { .pretty = true, .escapeSlashes = false });
        benchmark::RegisterBenchmark(("encoded_size" + suffix).c_str(), encodedSize, bytes);
    }

    RatioReporter reporter(std::move(targeted));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.printRatios() ? 0 : 2;
}
