// Session tracking under load:
//   throughput  a generated transcript (512 MiB by default) with the line mix of a long real
//               session, followed by the tailer from start to end, beside `wc -l` on the same
//               file in the same run (target: at least a third of wc's throughput);
//   latency     from a line appended to the transcript to its batch on the GUI thread, over
//               1,000 appends (target: p99 under 20 ms);
//   memory      the heap held by a session model with 10,000 tool calls of typical payloads,
//               and by calls whose payloads sit just under the 256 KiB limit.
// Lines are modelled on the transcript the real Claude Code wrote for the tests
// (tests/fixtures/transcripts/sessions-capture.jsonl).
//
//   bench_sessions [throughput|latency|memory]... [--size-mib N] [--directory DIR]

#include "servers/HookEvent.h"
#include "servers/JSONValue.h"
#include "sessions/SessionViewModel.h"
#include "sessions/TranscriptParser.h"
#include "sessions/TranscriptTailer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <malloc.h>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr double throughputTarget = 1.0 / 3.0;
constexpr double latencyTargetMs = 20.0;

double secondsSince(SteadyClock::time_point start)
{
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// The values are taken by value and sorted in the copy. For an even count this picks the upper
// middle; for the three runs used here it is element 1.
double median(std::vector<double> values)
{
    std::ranges::sort(values);
    return values[values.size() / 2];
}

// ---- Transcript generation ------------------------------------------------------------------

class LineFactory {
public:
    // Keeps one decoded sample of each line kind that generation needs: assistant lines whose
    // first content block is thinking, text or tool_use, and user lines whose first block is a
    // tool_result. A later match replaces an earlier one, so the last line of each kind wins.
    // Lines that are not user, assistant or ai-title and are shorter than 4000 bytes are kept raw
    // as bookkeeping lines.
    explicit LineFactory(const QString& fixturePath)
    {
        QFile file(fixturePath);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", qPrintable(fixturePath));
        // Pieces that do not decode to an object are skipped, including the empty piece after a
        // final newline.
        for (const QByteArray& line : file.readAll().split('\n')) {
            auto value = JSONValue::decode(line);
            if (!value || !value->isObject())
                continue;
            const QString type = value->stringAt(u"type").value_or(QString());
            const JSONValue* message = value->find(u"message");
            const JSONValue::Array* content = message ? message->arrayAt(u"content") : nullptr;
            // firstBlock is empty when the message, its content array or the first block's type is
            // missing.
            const QString firstBlock
                = content && !content->empty() ? content->front().stringAt(u"type").value_or(QString()) : QString();
            if (type == QLatin1String("assistant") && firstBlock == QLatin1String("thinking"))
                m_thinking = *value;
            else if (type == QLatin1String("assistant") && firstBlock == QLatin1String("text"))
                m_text = *value;
            else if (type == QLatin1String("assistant") && firstBlock == QLatin1String("tool_use"))
                m_toolUse = *value;
            else if (type == QLatin1String("user") && firstBlock == QLatin1String("tool_result"))
                m_toolResult = *value;
            else if (type != QLatin1String("user") && type != QLatin1String("assistant")
                && type != QLatin1String("ai-title") && line.size() < 4000)
                m_others.push_back(line);
        }
        // Each kind is required: appendTurn copies every sample and picks from m_others by a
        // modulo of its size.
        if (m_thinking.isNull() || m_text.isNull() || m_toolUse.isNull() || m_toolResult.isNull() || m_others.empty())
            qFatal("the fixture lacks a line kind");
    }

    // One turn: a tool result, three lines of one assistant message (thinking, text, tool use)
    // that repeat its id and usage, and some bookkeeping lines. Returns the updates it makes.
    int appendTurn(QByteArray& out)
    {
        // Turns are numbered from 1, so the first message id is msg_bench_1 and each turn gets a
        // fresh id.
        ++m_turn;
        const QString id = QStringLiteral("msg_bench_%1").arg(m_turn);

        // Tool results: mostly small, now and then a whole file or a long build log.
        static constexpr int sizes[] = { 300, 2000, 2000, 8000, 8000, 30000, 120000, 400000 };
        const int size = sizes[m_random() % std::size(sizes)];
        // About one result in ten starts each of its lines with an ANSI colour escape.
        const bool coloured = m_random() % 10 == 0;
        const QString output = filler(size, coloured);
        JSONValue result = m_toolResult;
        // The output is written into the first content block's content field. It is also written
        // into toolUseResult.stdout, but only when toolUseResult is an object.
        setPath(result, { u"message", u"content" }, 0, u"content", output);
        if (JSONValue::Object* extra = result.asObject()) {
            if (JSONValue::Object* response = (*extra)[QStringLiteral("toolUseResult")].asObject())
                (*response)[QStringLiteral("stdout")] = output;
        }
        out += result.encode() + '\n';

        // The thinking, text and tool use lines carry the same turn id, so they form one message
        // spread over three lines.
        JSONValue thinking = m_thinking;
        setId(thinking, id);
        setPath(thinking, { u"message", u"content" }, 0, u"thinking", filler(500 + int(m_random() % 3500), false));
        out += thinking.encode() + '\n';
        JSONValue text = m_text;
        setId(text, id);
        setPath(text, { u"message", u"content" }, 0, u"text", filler(200, false));
        out += text.encode() + '\n';
        JSONValue toolUse = m_toolUse;
        setId(toolUse, id);
        out += toolUse.encode() + '\n';

        // Three bookkeeping lines are chosen at random and appended byte for byte, without
        // re-encoding.
        for (int i = 0; i < 3; ++i)
            out += m_others[m_random() % m_others.size()] + '\n';
        // This count adds up to the total that tailerSeconds requires the tailer to deliver
        // exactly. A change in what is reported per turn must change this number too.
        return 2; // the usage of the new id and the thinking block
    }

private:
    // Sets message.id and does nothing unless both the line and its message are objects.
    static void setId(JSONValue& line, const QString& id)
    {
        if (JSONValue::Object* object = line.asObject())
            if (JSONValue::Object* message = (*object)[QStringLiteral("message")].asObject())
                (*message)[QStringLiteral("id")] = id;
    }

    // Follows the object keys of path, then sets key in the object at index of the array found
    // there. Any step of the wrong kind leaves the line unchanged. For example, path message,
    // content with index 0 and key text sets message.content[0].text.
    static void setPath(JSONValue& line, std::initializer_list<QStringView> path, std::size_t index, QStringView key,
        const QString& value)
    {
        JSONValue* current = &line;
        for (const QStringView step : path) {
            JSONValue::Object* object = current->asObject();
            if (!object)
                return;
            current = &(*object)[step.toString()];
        }
        JSONValue::Array* array = current->asArray();
        if (!array || array->size() <= index || !(*array)[index].asObject())
            return;
        (*(*array)[index].asObject())[key.toString()] = value;
    }

    // Appends random words, each followed by a space or a newline, until at least size characters
    // exist, so the result can overshoot by one word. The column counts words plus separators and
    // breaks the line once it passes 72; the colour escape is not counted in the column.
    QString filler(int size, bool coloured)
    {
        static const char* const words[] = { "const", "return", "the", "value", "of", "session", "token", "int", "main",
            "error:", "warning:", "line", "src/app.cpp" };
        QString text;
        text.reserve(size + 16);
        int column = 0;
        while (text.size() < size) {
            if (coloured && column == 0)
                text += QStringLiteral("\x1b[32m");
            const QLatin1String word(words[m_random() % std::size(words)]);
            text += word;
            column += word.size() + 1;
            if (column > 72) {
                text += QLatin1Char('\n');
                column = 0;
            } else {
                text += QLatin1Char(' ');
            }
        }
        return text;
    }

    JSONValue m_thinking;
    JSONValue m_text;
    JSONValue m_toolUse;
    JSONValue m_toolResult;
    std::vector<QByteArray> m_others;
    // The fixed seed makes every run generate the same transcript, so sizes and update counts can
    // be compared between runs.
    std::mt19937 m_random { 20260301 };
    int m_turn = 0;
};

// Holds the size of the generated file and the update count that the tailer must deliver for it.
struct GeneratedTranscript {
    qint64 bytes = 0;
    qint64 lines = 0;
    std::size_t updates = 0;
};

GeneratedTranscript generate(const QString& path, const QString& fixture, qint64 targetBytes)
{
    LineFactory factory(fixture);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    GeneratedTranscript result;
    QByteArray chunk;
    // Turns are written in chunks of 64, and writing stops after the first chunk that reaches the
    // target, so the file can exceed it by up to one chunk.
    while (result.bytes < targetBytes) {
        chunk.clear();
        for (int i = 0; i < 64; ++i)
            result.updates += std::size_t(factory.appendTurn(chunk));
        result.lines += chunk.count('\n');
        result.bytes += chunk.size();
        file.write(chunk);
    }
    // A closing title line marks the end: tailerSeconds stops at a batch that ends with it, and it
    // counts as one line and one update.
    const QByteArray end = R"({"type":"ai-title","aiTitle":"BENCH-END","sessionId":"bench"})"
                           "\n";
    file.write(end);
    result.bytes += end.size();
    result.lines += 1;
    result.updates += 1;
    return result;
}

// Times a whole wc -l process, including its start-up. It is fatal when wc does not finish within
// 600 s or exits non-zero.
double wcSeconds(const QString& path)
{
    QProcess wc;
    const auto start = SteadyClock::now();
    wc.start(QStringLiteral("wc"), { QStringLiteral("-l"), path });
    if (!wc.waitForFinished(600000) || wc.exitCode() != 0)
        qFatal("wc -l failed");
    return secondsSince(start);
}

// From start() to the batch holding the final title on the GUI thread.
double tailerSeconds(const QString& path, std::size_t expectedUpdates)
{
    std::size_t received = 0;
    bool done = false;
    QEventLoop loop;
    const auto start = SteadyClock::now();
    // The callback adds up the delivered updates and ends the nested loop when a batch ends with
    // the closing title.
    TranscriptTailer tailer(path, [&](const std::vector<TranscriptUpdate>& batch) {
        received += batch.size();
        if (!batch.empty() && batch.back().kind == TranscriptUpdate::Kind::title
            && batch.back().text == QLatin1String("BENCH-END")) {
            done = true;
            loop.quit();
        }
    });
    tailer.start();
    // If the closing title was already delivered during start(), the loop is skipped, because a
    // quit() issued before exec() would not end it.
    if (!done)
        loop.exec();
    const double seconds = secondsSince(start);
    // A count mismatch is fatal, so a rate is only reported for a tailer that delivered exactly
    // what was generated.
    if (received != expectedUpdates)
        qFatal("the tailer delivered %zu updates, expected %zu", received, expectedUpdates);
    return seconds;
}

// The parser alone, on one thread: the cost of the line work without the hand-offs.
double parserSeconds(const QString& path)
{
    // Reads in 1 MiB blocks and feeds each block to a single parser. The updates are cleared for
    // every block, so their memory does not grow over the file.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    std::vector<char> buffer(1024 * 1024);
    TranscriptParser parser;
    std::vector<TranscriptUpdate> updates;
    const auto start = SteadyClock::now();
    for (;;) {
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count <= 0)
            break;
        updates.clear();
        parser.feed(std::string_view(buffer.data(), std::size_t(count)), updates);
    }
    const double seconds = secondsSince(start);
    ::close(fd);
    return seconds;
}

void benchThroughput(const QString& directory, const QString& fixture, qint64 sizeMiB)
{
    const QString path = QDir(directory).filePath(QStringLiteral("corvane-bench-transcript.jsonl"));
    std::printf("generating a %lld MiB transcript in %s ...\n", static_cast<long long>(sizeMiB), qPrintable(directory));
    std::fflush(stdout);
    const GeneratedTranscript transcript = generate(path, fixture, sizeMiB * 1024 * 1024);
    const double mib = double(transcript.bytes) / (1024.0 * 1024.0);
    std::printf("  %.0f MiB, %lld lines (%.1f KiB per line on average), %zu updates\n", mib,
        static_cast<long long>(transcript.lines), mib * 1024.0 / double(transcript.lines), transcript.updates);

    wcSeconds(path); // brings the file into the page cache for both
    std::vector<double> wc, tailer, parser;
    // The three measurements alternate within each run, so a slow phase of the machine touches all
    // of them; each figure is the median of three.
    for (int run = 0; run < 3; ++run) {
        wc.push_back(wcSeconds(path));
        tailer.push_back(tailerSeconds(path, transcript.updates));
        parser.push_back(parserSeconds(path));
    }
    QFile::remove(path);

    // Rates are in MiB/s of the generated size. Example: wc at 3000 MiB/s requires the tailer to
    // reach 1000 MiB/s to meet the target of one third.
    const double wcRate = mib / median(wc);
    const double tailerRate = mib / median(tailer);
    const double parserRate = mib / median(parser);
    std::printf("throughput (median of 3, file in the page cache)\n");
    std::printf("  wc -l                 %8.0f MiB/s  (%.3f s)\n", wcRate, median(wc));
    std::printf("  TranscriptTailer      %8.0f MiB/s  (%.3f s)  = %.2f of wc -l  target >= %.2f  %s\n", tailerRate,
        median(tailer), tailerRate / wcRate, throughputTarget,
        tailerRate / wcRate >= throughputTarget ? "MET" : "MISSED");
    std::printf("  TranscriptParser only %8.0f MiB/s  (%.3f s)\n", parserRate, median(parser));
}

// ---- Latency --------------------------------------------------------------------------------

void benchLatency(const QString& directory)
{
    const QString path = QDir(directory).filePath(QStringLiteral("corvane-bench-latency.jsonl"));
    // The file starts empty, so the tailer sees only the lines the writer appends below.
    QFile::remove(path);
    QFile(path).open(QIODevice::WriteOnly);
    constexpr int appends = 1000;

    std::vector<double> latencies;
    latencies.reserve(appends);
    QEventLoop loop;
    const auto epoch = SteadyClock::now();
    // Each update is taken as one appended title whose text is its write time in milliseconds
    // since epoch. The latency is the delivery time minus that, and both are measured from the
    // same steady-clock epoch.
    TranscriptTailer tailer(path, [&](const std::vector<TranscriptUpdate>& batch) {
        const double now = std::chrono::duration<double, std::milli>(SteadyClock::now() - epoch).count();
        for (const TranscriptUpdate& update : batch)
            latencies.push_back(now - update.text.toDouble());
        if (latencies.size() >= appends)
            loop.quit();
    });
    tailer.start();

    // A writer thread appends like Claude Code does, one line per write, while the GUI thread
    // only waits for batches; each line carries the moment it was written.
    std::atomic<bool> stop = false;
    // The writer opens with O_APPEND and writes each line in one call, pausing 3 ms between lines,
    // so the 1,000 appends take at least 3 seconds.
    QThread* writer = QThread::create([&] {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        for (int i = 0; i < appends && !stop; ++i) {
            const double now = std::chrono::duration<double, std::milli>(SteadyClock::now() - epoch).count();
            // Six decimals keep microsecond precision through the text, for example 1234.567890.
            const QByteArray line = R"({"type":"ai-title","aiTitle":")" + QByteArray::number(now, 'f', 6) + "\"}\n";
            if (::write(fd, line.constData(), std::size_t(line.size())) != line.size())
                qFatal("append failed");
            QThread::usleep(3000);
        }
        ::close(fd);
    });
    writer->start();
    // A 60-second timer ends the wait if deliveries stall. stop then ends the writer early, and a
    // shortfall below 1,000 is fatal further down.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    stop = true;
    // The writer has no parent, so it is waited for and deleted here, before the file is removed.
    writer->wait();
    delete writer;
    QFile::remove(path);

    if (latencies.size() < appends)
        qFatal("only %zu of %d appends arrived", latencies.size(), appends);
    std::ranges::sort(latencies);
    const double p50 = latencies[latencies.size() / 2];
    const double p99 = latencies[latencies.size() * 99 / 100];
    std::printf("append-to-delivery latency over %d appends\n", appends);
    std::printf("  p50 %.3f ms   p99 %.3f ms   max %.3f ms   target p99 < %.0f ms  %s\n", p50, p99, latencies.back(),
        latencyTargetMs, p99 < latencyTargetMs ? "MET" : "MISSED");
}

// ---- Memory ---------------------------------------------------------------------------------

std::size_t heapInUse()
{
    // malloc_trim first returns free memory to the system. uordblks from glibc's mallinfo2 is the
    // number of bytes in allocated chunks, so the difference between two readings is what stayed
    // allocated in between.
    malloc_trim(0);
    return mallinfo2().uordblks;
}

// Returns the PreToolUse body and writes the PostToolUse body into post. One of six tool shapes is
// chosen at random, each with text of fixed lengths.
QByteArray typicalCall(int i, std::mt19937& random, QByteArray& post)
{
    const QByteArray id = "toolu_bench_" + QByteArray::number(i);
    // The repeated line contains a literal backslash-n escape. Cutting right after its backslash
    // would leave a lone backslash that escapes the closing quote, so that character is dropped.
    const auto text = [&](int size) {
        QByteArray out;
        while (out.size() < size)
            out += "    return session.tokens().totalInputTokens; // keep\\n";
        out.truncate(size);
        if (out.endsWith('\\'))
            out.chop(1); // never half an escape
        return out;
    };
    QByteArray pre;
    switch (random() % 6) {
    case 0: // Read: a source file of a few hundred lines
        pre = R"({"tool_name":"Read","tool_input":{"file_path":"/home/user/project/src/sessions/SessionViewModel.cpp"})";
        post
            = R"({"tool_name":"Read","tool_response":{"type":"text","file":{"filePath":"/home/user/project/src/sessions/SessionViewModel.cpp","content":")"
            + text(12000) + R"(","numLines":300,"startLine":1,"totalLines":300}})";
        break;
    case 1: // Bash: a build or test run
        pre = R"({"tool_name":"Bash","tool_input":{"command":"cmake --build build --target test_sessions -j2 && ctest -R sessions","description":"Build and run the session tests"})";
        post = R"({"tool_name":"Bash","tool_response":{"stdout":")" + text(3000)
            + R"(","stderr":"","interrupted":false,"isImage":false,"noOutputExpected":false})";
        break;
    case 2: // Edit: a small change and its patch
        pre = R"({"tool_name":"Edit","tool_input":{"file_path":"/home/user/project/src/app.cpp","old_string":")"
            + text(400) + R"(","new_string":")" + text(450) + R"(","replace_all":false})";
        post = R"({"tool_name":"Edit","tool_response":{"filePath":"/home/user/project/src/app.cpp","oldString":")"
            + text(400) + R"(","newString":")" + text(450)
            + R"(","structuredPatch":[{"oldStart":10,"oldLines":8,"newStart":10,"newLines":9,"lines":[")" + text(900)
            + R"("]}],"userModified":false})";
        break;
    case 3: // Grep
        pre = R"({"tool_name":"Grep","tool_input":{"pattern":"applyTranscriptUpdates","path":"/home/user/project","output_mode":"content"})";
        post = R"({"tool_name":"Grep","tool_response":{"mode":"content","numFiles":6,"filenames":[],"content":")"
            + text(1500) + R"(","numLines":24})";
        break;
    case 4: // Write: a new file
        pre = R"({"tool_name":"Write","tool_input":{"file_path":"/home/user/project/src/new.cpp","content":")"
            + text(5000) + R"("})";
        post
            = R"({"tool_name":"Write","tool_response":{"type":"create","filePath":"/home/user/project/src/new.cpp","content":")"
            + text(5000) + R"(","structuredPatch":[]})";
        break;
    default: // Glob
        pre = R"({"tool_name":"Glob","tool_input":{"pattern":"src/**/*.cpp"})";
        post = R"({"tool_name":"Glob","tool_response":{"filenames":[")" + text(800)
            + R"("],"durationMs":4,"numFiles":40,"truncated":false})";
        break;
    }
    // The shared tail adds the event name, the session fields and the id, and closes the object.
    // %1 is replaced in copies, so common keeps its placeholder for the second use.
    const QByteArray common
        = R"(,"hook_event_name":"%1","session_id":"s","transcript_path":"/t/s.jsonl","tool_use_id":")" + id + "\"}";
    post += QByteArray(common).replace("%1", "PostToolUse");
    return pre + QByteArray(common).replace("%1", "PreToolUse");
}

struct HeapFigure {
    std::size_t heldBytes = 0;
    double payloadBytesPerCall = 0; // compact JSON of input and response
};

// Measures how much the heap grows when a model is built from calls pairs of events. Returns the
// bytes held and the average compact JSON of tool input plus response per call.
HeapFigure modelHeap(int calls, const std::function<QByteArray(int, QByteArray&)>& makeCall)
{
    double payloadBytes = 0;
    // The decoded payloads are dropped before the heap is measured again, so that only what
    // the model keeps is counted.
    const std::size_t before = heapInUse();
    // Every event is parsed before the model exists, and all of them are released before the
    // second reading, so the parse results are not counted as held.
    std::vector<std::pair<HookEvent, HookEvent>> events;
    events.reserve(std::size_t(calls));
    for (int i = 0; i < calls; ++i) {
        QByteArray post;
        const QByteArray pre = makeCall(i, post);
        auto preEvent = parseHookBody(pre.toStdString());
        auto postEvent = parseHookBody(post.toStdString());
        if (!preEvent || !postEvent)
            qFatal("a generated payload is not JSON");
        // Only tool_input and tool_response are counted, not the other fields of the events.
        payloadBytes += double(
            preEvent->raw.find(u"tool_input")->encodedSize() + postEvent->raw.find(u"tool_response")->encodedSize());
        events.emplace_back(std::move(*preEvent), std::move(*postEvent));
    }
    auto model = std::make_unique<SessionViewModel>(SessionViewModel::Setup {});
    for (auto& [pre, post] : events) {
        model->apply(pre);
        model->apply(post);
    }
    // shrink_to_fit also frees the vector's own storage, which clear() alone would keep allocated
    // and count as held.
    events.clear();
    events.shrink_to_fit();
    const std::size_t held = heapInUse() - before;
    // The check runs after the reading: every call must be recorded and the last one must have
    // succeeded, so a model that dropped events cannot look small.
    if (model->toolCalls().size() != std::size_t(calls)
        || model->toolCalls().back().status != ToolCallRecord::Status::succeeded)
        qFatal("the model did not record every call");
    return { held, payloadBytes / calls };
}

void benchMemory()
{
    constexpr int calls = 10000;
    // Seed 7 fixes the mix of tool kinds from run to run.
    std::mt19937 random(7);
    const HeapFigure typical = modelHeap(calls, [&](int i, QByteArray& post) { return typicalCall(i, random, post); });

    // Calls whose input and response are each just under the limit (about 255 KiB of JSON).
    constexpr int largeCalls = 200;
    // 255 KiB of plain letters, for input and response alike, stays just under the 256 KiB limit
    // once the JSON around it is added.
    const QByteArray big(255 * 1024, 'x');
    const HeapFigure large = modelHeap(largeCalls, [&](int i, QByteArray& post) -> QByteArray {
        const QByteArray id = "\"tool_use_id\":\"t" + QByteArray::number(i) + "\"";
        post = R"({"hook_event_name":"PostToolUse","tool_name":"Read",)" + id + R"(,"tool_response":{"content":")" + big
            + "\"}}";
        return R"({"hook_event_name":"PreToolUse","tool_name":"Write",)" + id + R"(,"tool_input":{"content":")" + big
            + "\"}}";
    });

    // The per-call averages are also scaled to 10,000 calls for the large case.
    const double perTypical = double(typical.heldBytes) / calls;
    const double perLarge = double(large.heldBytes) / largeCalls;
    std::printf("memory of a session model (heap in use, glibc mallinfo2)\n");
    std::printf("  %d typical tool calls (Read, Bash, Edit, Grep, Write, Glob; %.1f KiB of JSON each): %.1f MiB, "
                "%.1f KiB per call\n",
        calls, typical.payloadBytesPerCall / 1024.0, double(typical.heldBytes) / (1024.0 * 1024.0),
        perTypical / 1024.0);
    std::printf("  %d calls with input and response just under the limit (%.0f KiB of JSON each): %.0f KiB per call; "
                "10,000 such calls would hold %.1f GiB\n",
        largeCalls, large.payloadBytesPerCall / 1024.0, perLarge / 1024.0,
        perLarge * 10000 / (1024.0 * 1024.0 * 1024.0));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    qint64 sizeMiB = 512;
    QString directory = QDir::tempPath();
    QStringList parts;
    // --size-mib and --directory each take the next argument as their value. Any other argument
    // names a part, and parts run in the order given. A flag given last without a value falls
    // through to parts and becomes an unknown part, which is fatal.
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--size-mib") && i + 1 < arguments.size())
            sizeMiB = arguments[++i].toLongLong();
        else if (arguments[i] == QLatin1String("--directory") && i + 1 < arguments.size())
            directory = arguments[++i];
        else
            parts << arguments[i];
    }
    // With no parts named, all three run.
    if (parts.isEmpty())
        parts = QStringList { QStringLiteral("throughput"), QStringLiteral("latency"), QStringLiteral("memory") };
    const QString fixture = QStringLiteral(CORVANE_SOURCE_DIR "/tests/fixtures/transcripts/sessions-capture.jsonl");

    for (const QString& part : parts) {
        if (part == QLatin1String("throughput"))
            benchThroughput(directory, fixture, sizeMiB);
        else if (part == QLatin1String("latency"))
            benchLatency(directory);
        else if (part == QLatin1String("memory"))
            benchMemory();
        else
            qFatal("unknown part %s", qPrintable(part));
        // Output is flushed after each part, so results appear before the next long part starts.
        std::fflush(stdout);
    }
    return 0;
}
