/*
 * Tests the incremental transcript parser. Byte chunks go through feed(), which appends usage,
 * thinking and title updates to a caller's vector, and each test compares that vector whole. A
 * data table pins down which JSON lines give which updates. A split test checks that cutting the
 * same bytes at any point gives the same updates and leaves nothing pending. Two size tests cover
 * a small line cap and lines of several megabytes, and the toString specialisation makes failed
 * comparisons of update lists readable.
 */
#include "TestRegistry.h"

#include "sessions/TranscriptParser.h"

#include <QTest>

// Lets an update list be used as a QTest data column in parsesLines_data.
Q_DECLARE_METATYPE(std::vector<TranscriptUpdate>)

namespace {

using Updates = std::vector<TranscriptUpdate>;

// Arguments go in the same order toString prints them: input, output, cache creation, cache read.
TranscriptUpdate usage(std::int64_t input, std::int64_t output, std::int64_t creation, std::int64_t read)
{
    return TranscriptUpdate::makeUsage({ input, output, creation, read });
}

TranscriptUpdate thinking(const char* text)
{
    return TranscriptUpdate::makeThinking(QString::fromUtf8(text));
}

// The parser keeps its state between calls, so calling this again on the same parser continues one
// stream; the result holds only the updates this chunk completed.
Updates parse(TranscriptParser& parser, const QByteArray& bytes)
{
    Updates updates;
    parser.feed(std::string_view(bytes.constData(), std::size_t(bytes.size())), updates);
    return updates;
}

} // namespace

namespace QTest {
// QCOMPARE calls this to print both sides when two update lists differ; the string is allocated
// with qstrdup because QTest releases it with delete[].
template <> char* toString(const Updates& updates)
{
    QStringList parts;
    for (const TranscriptUpdate& update : updates) {
        switch (update.kind) {
        case TranscriptUpdate::Kind::usage:
            parts << QStringLiteral("usage(%1,%2,%3,%4)")
                         .arg(update.usage.inputTokens)
                         .arg(update.usage.outputTokens)
                         .arg(update.usage.cacheCreationTokens)
                         .arg(update.usage.cacheReadTokens);
            break;
        case TranscriptUpdate::Kind::thinking:
            parts << QStringLiteral("thinking(%1)").arg(update.text);
            break;
        case TranscriptUpdate::Kind::title:
            parts << QStringLiteral("title(%1)").arg(update.text);
            break;
        }
    }
    return qstrdup(parts.join(QStringLiteral(", ")).toUtf8().constData());
}
} // namespace QTest

class TestTranscriptParser : public QObject {
    Q_OBJECT

private slots:
    // Each row is fed whole (lines ending in newlines) to a new parser.
    void parsesLines_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<Updates>("expected");

        // One assistant line with usage and a single thinking block; several rows reuse it to show
        // how repeats, line endings and a missing newline change the output.
        const QByteArray message
            = R"({"type":"assistant","message":{"id":"m1","usage":{"input_tokens":10,"output_tokens":2,"cache_creation_input_tokens":3,"cache_read_input_tokens":40},"content":[{"type":"thinking","thinking":"A"}]}})";

        QTest::addRow("assistant line") << message + '\n' << Updates { usage(10, 2, 3, 40), thinking("A") };
        // Usage counts once per message id, but thinking is reported for every line, so three
        // copies give one usage and three thinking updates.
        QTest::addRow("same id three times: usage once, every thinking") << message + '\n' + message + '\n' + message
                + '\n' << Updates { usage(10, 2, 3, 40), thinking("A"), thinking("A"), thinking("A") };
        QTest::addRow("carriage return before the newline") << message + "\r\n"
                                                            << Updates { usage(10, 2, 3, 40), thinking("A") };
        QTest::addRow("no message id: no usage") << QByteArray(
            R"({"type":"assistant","message":{"usage":{"input_tokens":1},"content":[]}})"
            "\n") << Updates {};
        QTest::addRow("message id of another type: no usage") << QByteArray(
            R"({"type":"assistant","message":{"id":7,"usage":{"input_tokens":1}}})"
            "\n") << Updates {};
        // A line that has the id but no usage key does not mark the id as seen, so the second line
        // still gives usage, with its absent counts as 0: (0,5,0,0).
        QTest::addRow("no usage key: the id stays unseen") << QByteArray(
            R"({"type":"assistant","message":{"id":"m1"}})"
            "\n"
            R"({"type":"assistant","message":{"id":"m1","usage":{"output_tokens":5}}})"
            "\n") << Updates { usage(0, 5, 0, 0) };
        // A usage value that is not an object still marks the id as seen and counts as all zeros,
        // so the later line with the same id adds nothing.
        QTest::addRow("usage of another type counts as zeros") << QByteArray(
            R"({"type":"assistant","message":{"id":"m1","usage":[1]}})"
            "\n"
            R"({"type":"assistant","message":{"id":"m1","usage":{"output_tokens":5}}})"
            "\n") << Updates { usage(0, 0, 0, 0) };
        // Worked values: 12.7 truncates to 12, the string "5" becomes 0, 1e19 is beyond the int64
        // range and becomes 0, and -3.5 truncates toward zero to -3.
        QTest::addRow("token counts: truncated, wrong types and out of range are 0") << QByteArray(
            R"({"type":"assistant","message":{"id":"m1","usage":{"input_tokens":12.7,"output_tokens":"5","cache_creation_input_tokens":1e19,"cache_read_input_tokens":-3.5}}})"
            "\n") << Updates { usage(12, 0, 0, -3) };
        // Only object entries of type "thinking" whose thinking field is a string count; the text
        // block, the numeric thinking and the bare "x" are skipped, and an escaped newline arrives
        // as a real one.
        QTest::addRow("thinking blocks in order, others skipped") << QByteArray(
            R"({"type":"assistant","message":{"content":[{"type":"thinking","thinking":"one"},{"type":"text","text":"no"},{"type":"thinking","thinking":5},"x",{"type":"thinking","thinking":"two\nlines"}]}})"
            "\n") << Updates { thinking("one"), thinking("two\nlines") };
        QTest::addRow("content of another type") << QByteArray(R"({"type":"assistant","message":{"content":"text"}})"
                                                               "\n")
                                                 << Updates {};
        QTest::addRow("message of another type") << QByteArray(R"({"type":"assistant","message":"m"})"
                                                               "\n")
                                                 << Updates {};
        QTest::addRow("title") << QByteArray(R"({"type":"ai-title","aiTitle":"Fixing the build","sessionId":"s"})"
                                             "\n")
                               << Updates { TranscriptUpdate::makeTitle(QStringLiteral("Fixing the build")) };
        QTest::addRow("title of another type") << QByteArray(R"({"type":"ai-title","aiTitle":null})"
                                                             "\n")
                                               << Updates {};
        // The type is matched after JSON unescaping, so the escaped spelling still counts as
        // ai-title, and the title's escape decodes into the expected value.
        QTest::addRow("escaped type is still read") << QByteArray(R"({"type":"ai-\u0074itle","aiTitle":"Esc\u00e9"})"
                                                                  "\n")
                                                    << Updates { TranscriptUpdate::makeTitle(QStringLiteral("Escé")) };
        // Only the top-level type decides: the nested role "assistant" on a user line and the
        // system line both give nothing.
        QTest::addRow("other types are skipped even when they mention assistant") << QByteArray(
            R"({"type":"user","message":{"role":"assistant","id":"m9","usage":{"input_tokens":1},"content":[{"type":"thinking","thinking":"no"}]}})"
            "\n"
            "{\"type\":\"system\",\"content\":\"\\u001b[1m\"}"
            "\n") << Updates {};
        // Empty and CR-only lines, truncated JSON, a top-level array or string, valid JSON
        // followed by trailing text, and bytes that are not UTF-8 all give no updates.
        QTest::addRow("empty, blank and undecodable lines")
            << QByteArray("\n\r\n{\"type\":\"assistant\",\n[\"assistant\"]\n\"assistant\"\n{\"type\":\"assistant\","
                          "\"message\":{\"id\":\"m2\",\"usage\":{}}} trailing\n\xff\xfe\"assistant\"\n")
            << Updates {};
        // A broken line does not stop the parse; the good lines on either side still give their
        // updates, in order.
        QTest::addRow("undecodable line between good ones")
            << message + "\n{broken\"assistant\"\n" + QByteArray(R"({"type":"ai-title","aiTitle":"T"})") + '\n'
            << Updates { usage(10, 2, 3, 40), thinking("A"), TranscriptUpdate::makeTitle(QStringLiteral("T")) };
        // Without its newline the line stays pending, so nothing is reported yet.
        QTest::addRow("no newline yet") << message << Updates {};
    }

    void parsesLines()
    {
        QFETCH(QByteArray, lines);
        QFETCH(Updates, expected);
        // A new parser per row, so no message id seen in one row suppresses usage in another.
        TranscriptParser parser;
        QCOMPARE(parse(parser, lines), expected);
    }

    // Any split of the bytes gives the updates of the whole.
    void keepsPartialLines()
    {
        // CRLF and a two-byte é let the cuts fall between CR and LF and inside a UTF-8 sequence.
        const QByteArray bytes
            = R"({"type":"ai-title","aiTitle":"One"})"
              "\r\n"
              R"({"type":"assistant","message":{"id":"m1","usage":{"input_tokens":4},"content":[{"type":"thinking","thinking":"é"}]}})"
              "\n"
              R"({"type":"ai-title","aiTitle":"Two"})"
              "\n";
        const Updates whole = [&] {
            TranscriptParser parser;
            return parse(parser, bytes);
        }();
        // Title, usage, thinking, title: checking the count makes sure the reference parse itself
        // worked before it is compared against.
        QCOMPARE(whole.size(), std::size_t(4));
        // Every first cut is tried, and the second cut steps by 17 from it to keep the number of
        // pairs small; when second equals split the middle chunk is empty.
        for (int split = 1; split < bytes.size(); ++split) {
            for (int second = split; second < bytes.size(); second += 17) {
                TranscriptParser parser;
                Updates updates = parse(parser, bytes.left(split));
                for (const TranscriptUpdate& update : parse(parser, bytes.mid(split, second - split)))
                    updates.push_back(update);
                for (const TranscriptUpdate& update : parse(parser, bytes.mid(second)))
                    updates.push_back(update);
                QCOMPARE(updates, whole);
                // After the last newline no bytes may stay buffered.
                QCOMPARE(parser.pendingSize(), std::size_t(0));
            }
        }
    }

    void dropsOverlongLinesAndGoesOn()
    {
        // 64 caps the pending line; the title prefix is 30 bytes, so with the 40 x bytes the line
        // is already past the cap.
        TranscriptParser parser(64);
        const QByteArray title = R"({"type":"ai-title","aiTitle":"Kept"})"
                                 "\n";
        QVERIFY(parse(parser, "{\"type\":\"ai-title\",\"aiTitle\":\"" + QByteArray(40, 'x')).empty());
        QVERIFY(parse(parser, QByteArray(40, 'y')).empty());
        // An overlong line is dropped rather than kept growing, and the following chunks up to the
        // next newline are discarded too.
        QCOMPARE(parser.pendingSize(), std::size_t(0));
        QVERIFY(parse(parser, QByteArray(1000, 'z')).empty());
        // The quote and brace only end the dropped line; the title after the newline is parsed
        // normally.
        QCOMPARE(parse(parser, "\"}\n" + title), Updates { TranscriptUpdate::makeTitle(QStringLiteral("Kept")) });
    }

    void handlesMegabyteLines()
    {
        TranscriptParser parser;
        // Two 8 MiB lines, which the default-constructed parser must accept whole.
        const QByteArray big(8 * 1024 * 1024, 'a');
        const QByteArray bytes = "{\"type\":\"user\",\"message\":{\"content\":\"" + big + "\"}}\n"
            + "{\"type\":\"assistant\",\"message\":{\"id\":\"m1\",\"usage\":{\"output_tokens\":1},\"content\":[{"
              "\"type\":\"thinking\",\"thinking\":\""
            + big + "\"}]}}\n";
        Updates updates;
        // 1 MiB chunks cut both lines many times, so the pending line has to grow across calls.
        for (qsizetype at = 0; at < bytes.size(); at += 1024 * 1024)
            for (const TranscriptUpdate& update : parse(parser, bytes.mid(at, 1024 * 1024)))
                updates.push_back(update);
        QCOMPARE(updates.size(), std::size_t(2));
        // The user line gives nothing; the assistant line gives one usage and one thinking that
        // holds all 8 MiB.
        QCOMPARE(updates[0], usage(0, 1, 0, 0));
        QCOMPARE(updates[1].text.size(), big.size());
    }
};

CORVANE_TEST(TestTranscriptParser)
#include "TestTranscriptParser.moc"
