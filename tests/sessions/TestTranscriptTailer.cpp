/*
 * Tests the tailer that follows a growing transcript file and hands each parsed batch to a
 * handler. Recorder keeps every batch, the flattened updates and whether any call came off the GUI
 * thread. The tests append to files in a temporary directory and use QTRY to wait for the handler
 * to catch up. They cover a captured transcript written in half lines, files that exist at start
 * or appear later, unfinished lines, start called twice, stop in each state, a handler that
 * destroys its own tailer, and destruction without stop().
 */
#include "SessionTestSupport.h"
#include "TestRegistry.h"
#include "TestSupport.h"

#include "sessions/TranscriptParser.h"
#include "sessions/TranscriptTailer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {

using Updates = std::vector<TranscriptUpdate>;

// Collects what a tailer delivers, and on which thread.
struct Recorder {
    // One entry per handler call, so tests can check how updates were grouped.
    std::vector<Updates> batches;
    Updates updates;
    // Stays true once any call arrives off the application thread.
    bool offGuiThread = false;

    // The lambda captures this, so the Recorder must outlive every tailer that holds it; each test
    // declares the recorder before its tailer, so the tailer is destroyed first.
    TranscriptTailer::UpdateHandler handler()
    {
        return [this](const Updates& batch) {
            offGuiThread |= QThread::currentThread() != qApp->thread();
            batches.push_back(batch);
            updates.insert(updates.end(), batch.begin(), batch.end());
        };
    }
};

// Opens in append mode each time, which also creates the file; appending nothing is how a test
// makes an empty file exist. Returns false if the open fails or the write is short.
bool append(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    return file.write(bytes) == bytes.size();
}

QByteArray titleLine(const QString& title)
{
    // The title is pasted in without JSON escaping, so callers pass only titles without quotes or
    // backslashes.
    return "{\"type\":\"ai-title\",\"aiTitle\":\"" + title.toUtf8() + "\"}\n";
}

TranscriptUpdate title(const char* text)
{
    return TranscriptUpdate::makeTitle(QString::fromUtf8(text));
}

// What a parser makes of the complete lines of `bytes`.
std::size_t updateCount(const QByteArray& bytes)
{
    // A fresh parser over the same prefix gives the number of updates the tailer should have
    // delivered by now, since a trailing half line gives nothing to either.
    TranscriptParser parser;
    Updates updates;
    parser.feed(std::string_view(bytes.constData(), std::size_t(bytes.size())), updates);
    return updates.size();
}

} // namespace

class TestTranscriptTailer : public QObject {
    Q_OBJECT

private:
    // One directory is shared by the whole class, so each test uses its own file names.
    QTemporaryDir m_directory;

    QString path(const char* name) const { return m_directory.filePath(QString::fromLatin1(name)); }

private slots:
    // The transcript that the real Claude Code wrote, fed as a growing file in pieces that
    // cut lines in two; each piece is read before the next is written.
    void followsCapturedTranscript_data()
    {
        QTest::addColumn<bool>("existsAtStart");
        QTest::addRow("file exists at start") << true;
        QTest::addRow("file appears later") << false;
    }

    void followsCapturedTranscript()
    {
        QFETCH(bool, existsAtStart);
        const QByteArray transcript = testsupport::readFile(
            testsupport::sourcePath(QStringLiteral("tests/fixtures/transcripts/sessions-capture.jsonl")));
        QVERIFY(!transcript.isEmpty());
        // Each row uses its own file name, so the second row does not find the first row's file.
        const QString file = path(existsAtStart ? "captured-early.jsonl" : "captured-late.jsonl");
        if (existsAtStart)
            QVERIFY(append(file, QByteArray()));

        sessiontest::ManualClock clock;
        auto model = sessiontest::makeModel(clock);
        Recorder recorder;
        // The same batches reach the recorder and the model, so the model's final state shows that
        // the streamed batches add up to the whole transcript.
        TranscriptTailer tailer(file, [&](const Updates& batch) {
            recorder.handler()(batch);
            model->applyTranscriptUpdates(batch);
        });
        tailer.start();

        // Each piece runs from the middle of one line to the middle of the next, so every line
        // arrives in two writes; waiting for the updates of the completed line makes sure that
        // its successor's first half was read before the second half is written.
        std::vector<qsizetype> cuts;
        for (qsizetype lineStart = 0; lineStart < transcript.size();) {
            const qsizetype lineEnd = transcript.indexOf('\n', lineStart) + 1;
            // Cuts at the middle of each line; for example, a 10-byte line starting at 0 is cut at
            // 5, and the next write carries its second half.
            cuts.push_back(lineStart + (lineEnd - lineStart) / 2);
            lineStart = lineEnd;
        }
        // The final cut writes whatever remains after the last midpoint.
        cuts.push_back(transcript.size());
        qsizetype written = 0;
        for (const qsizetype cut : cuts) {
            QVERIFY(append(file, transcript.mid(written, cut - written)));
            written = cut;
            // Waiting for this count before the next write guarantees that each half line has been
            // read before its rest appears.
            QTRY_COMPARE_WITH_TIMEOUT(recorder.updates.size(), updateCount(transcript.left(written)), 5000);
        }

        QCOMPARE(model->tokens(),
            (TokenStats { .totalOutputTokens = 238,
                .totalInputTokens = 5055,
                .totalCacheCreationTokens = 420,
                .totalCacheReadTokens = 31520,
                .lastContextTokens = 3700,
                .contextHighWater = 6805,
                .assistantMessageCount = 6 }));
        QCOMPARE(model->thinking(),
            QStringLiteral("The user wants the files counted.\nListing the folder is enough.\n\n"
                           "Now hand a subtask to a subagent.\n\nAll steps finished."));
        QCOMPARE(model->aiTitle(), QStringLiteral("Fixture file count"));
        // Every handler call must have run on the GUI thread.
        QVERIFY(!recorder.offGuiThread);
    }

    void readsWhatIsThereAtOnceAndMegabyteLines()
    {
        const QString file = path("big.jsonl");
        const QByteArray huge(3 * 1024 * 1024, 'x');
        // The whole file exists before start: three 3 MiB lines, one of them not JSON, and a CRLF
        // ending on the last line.
        QVERIFY(append(file,
            titleLine(QStringLiteral("First")) + "{\"type\":\"user\",\"message\":{\"content\":\"" + huge
                + "\"}}\n{not json at all " + huge + "\n" + titleLine(QStringLiteral("Second"))
                + "{\"type\":\"assistant\",\"message\":{\"id\":\"m\",\"usage\":{},\"content\":[{\"type\":\"thinking\","
                  "\"thinking\":\""
                + huge + "\"}]}}\r\n"));
        Recorder recorder;
        TranscriptTailer tailer(file, recorder.handler());
        tailer.start();
        QTRY_COMPARE_WITH_TIMEOUT(recorder.updates.size(), std::size_t(4), 5000);
        QCOMPARE(recorder.updates[0], title("First"));
        QCOMPARE(recorder.updates[1], title("Second"));
        // The empty usage object gives all-zero usage; the user line and the undecodable line give
        // nothing.
        QCOMPARE(recorder.updates[2], TranscriptUpdate::makeUsage({}));
        QCOMPARE(recorder.updates[3].text.size(), huge.size());
    }

    void keepsAnUnfinishedLineUntilItEnds()
    {
        const QString file = path("unfinished.jsonl");
        Recorder recorder;
        TranscriptTailer tailer(file, recorder.handler());
        // Written before start, ending in half a title line.
        QVERIFY(append(file, titleLine(QStringLiteral("Done")) + "{\"type\":\"ai-title\",\"aiTi"));
        tailer.start();
        QTRY_COMPARE_WITH_TIMEOUT(recorder.updates, Updates { title("Done") }, 5000);

        // The file stops growing mid-line: a second tailer that has read all of it proves the
        // first one had the chance too, and the half line gives nothing.
        Recorder witness;
        // A second tailer over the same file: once it has read the complete title, the first
        // tailer has also had the chance to read the half line.
        TranscriptTailer witnessTailer(file, witness.handler());
        witnessTailer.start();
        QTRY_COMPARE_WITH_TIMEOUT(witness.updates.size(), std::size_t(1), 5000);
        QCOMPARE(recorder.updates.size(), std::size_t(1));

        // Completes the held line; the first tailer joins this with the half it kept and reports
        // "Later".
        QVERIFY(append(file, "tle\":\"Later\"}\n"));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.updates, (Updates { title("Done"), title("Later") }), 5000);
    }

    void startTwiceFollowsOnce()
    {
        const QString file = path("twice.jsonl");
        QVERIFY(append(file, titleLine(QStringLiteral("A"))));
        Recorder recorder;
        TranscriptTailer tailer(file, recorder.handler());
        tailer.start();
        // The second start has no effect: each appended line is delivered once, so the counts grow
        // 1, 2, 3.
        tailer.start();
        QTRY_COMPARE_WITH_TIMEOUT(recorder.updates.size(), std::size_t(1), 5000);
        QVERIFY(append(file, titleLine(QStringLiteral("B"))));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.updates.size(), std::size_t(2), 5000);
        QVERIFY(append(file, titleLine(QStringLiteral("C"))));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.updates.size(), std::size_t(3), 5000);
        QCOMPARE(recorder.updates, (Updates { title("A"), title("B"), title("C") }));
    }

    // Absence can only be shown by giving the stopped tailers time to misbehave: the witness
    // proves the file was there to be read, and a further 0.7 s covers the 0.5 s poll.
    void stoppedTailersReadNothingMore()
    {
        // This file does not exist yet, so the first tailer is stopped while it is polling for it.
        const QString missing = path("later.jsonl");
        const QString watched = path("watched.jsonl");
        QVERIFY(append(watched, titleLine(QStringLiteral("Before"))));

        Recorder stoppedWhilePolling;
        TranscriptTailer polling(missing, stoppedWhilePolling.handler());
        polling.start();
        polling.stop();

        Recorder stoppedWhileWatching;
        TranscriptTailer watching(watched, stoppedWhileWatching.handler());
        watching.start();
        QTRY_COMPARE_WITH_TIMEOUT(stoppedWhileWatching.updates.size(), std::size_t(1), 5000);
        watching.stop();

        Recorder neverStarted;
        // stop() before start(); the later start() must not begin following.
        TranscriptTailer startedAfterStop(watched, neverStarted.handler());
        startedAfterStop.stop();
        startedAfterStop.start();

        // Both files change only after every tailer has been stopped.
        QVERIFY(append(missing, titleLine(QStringLiteral("New"))));
        QVERIFY(append(watched, titleLine(QStringLiteral("After"))));
        Recorder witness;
        TranscriptTailer witnessTailer(missing, witness.handler());
        witnessTailer.start();
        QTRY_COMPARE_WITH_TIMEOUT(witness.updates.size(), std::size_t(1), 5000);
        // The witness proves the new data is readable; this extra 0.7 s gives any late poll of a
        // stopped tailer time to deliver.
        QTest::qWait(700);

        QVERIFY(stoppedWhilePolling.updates.empty());
        // The watching tailer keeps what it read before stop() and gets nothing after.
        QCOMPARE(stoppedWhileWatching.updates, Updates { title("Before") });
        QVERIFY(neverStarted.updates.empty());
    }

    void picksUpAFileThatAppearsLater()
    {
        const QString file = path("appears.jsonl");
        Recorder recorder;
        TranscriptTailer tailer(file, recorder.handler());
        tailer.start();
        // Let the tailer find no file and fall back to polling before the file is made.
        QTest::qWait(100);
        QVERIFY(append(file, titleLine(QStringLiteral("One")) + titleLine(QStringLiteral("Two"))));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.updates, (Updates { title("One"), title("Two") }), 3000);
        // Both lines were written in one append before the first read, so they arrive in a single
        // batch.
        QCOMPARE(recorder.batches.size(), std::size_t(1));
    }

    void handlerMayDestroyItsTailer()
    {
        const QString file = path("destroy.jsonl");
        QVERIFY(append(file, titleLine(QStringLiteral("Only"))));
        int calls = 0;
        std::unique_ptr<TranscriptTailer> tailer;
        tailer = std::make_unique<TranscriptTailer>(file, [&](const Updates&) {
            ++calls;
            // Destroys the tailer from inside its own callback; the test expects exactly one call
            // and the pointer to end up empty.
            tailer.reset();
        });
        tailer->start();
        QTRY_VERIFY_WITH_TIMEOUT(!tailer, 5000);
        QCOMPARE(calls, 1);
    }

    void destroyedInAnyState_data()
    {
        QTest::addColumn<bool>("start");
        QTest::addColumn<bool>("fileExists");
        QTest::addRow("never started") << false << true;
        QTest::addRow("polling") << true << false;
        QTest::addRow("watching") << true << true;
    }

    // Destruction without stop() joins the worker and drops what is queued.
    void destroyedInAnyState()
    {
        QFETCH(bool, start);
        QFETCH(bool, fileExists);
        const QString file = path(fileExists ? "destroyed.jsonl" : "destroyed-missing.jsonl");
        if (fileExists)
            QVERIFY(append(file, titleLine(QStringLiteral("X"))));
        Recorder recorder;
        {
            TranscriptTailer tailer(file, recorder.handler());
            if (start)
                tailer.start();
        }
        // Runs any queued deliveries; none may reach the handler once the tailer is gone.
        QCoreApplication::processEvents();
        QVERIFY(recorder.updates.empty());
    }
};

CORVANE_TEST(TestTranscriptTailer)
#include "TestTranscriptTailer.moc"
