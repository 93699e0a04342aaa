/*
 * Checks that TerminalRegistry::injectText types text into a session terminal later, not during
 * the call. Each text gets its own Enter after a pause, with a further pause before the next text.
 * InputLog timestamps every inputSent signal on one clock so these pauses can be measured. The
 * terminals run either inputRecorderCommand, which writes the received bytes to a file, or a plain
 * sleep.
 */
#include "terminal/ScrollingTerminalView.h"
#include "terminal/TerminalFont.h"
#include "terminal/TerminalRegistry.h"
#include "terminal/TextInjectionQueue.h"

#include "TerminalTestSupport.h"
#include "TestRegistry.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace terminaltest;

namespace {

struct TypedText {
    QString text;
    qint64 atMs;
};

// When each piece of input reached a terminal, on one clock.
class InputLog : public QObject {
public:
    // The clock is held by reference, so it must outlive the log. Each entry records the elapsed
    // milliseconds at the moment the signal arrived.
    InputLog(ScrollingTerminalView* view, const QElapsedTimer& clock)
    {
        // The log is the connection's context object, so the connection ends when the log is
        // destroyed.
        connect(view, &ScrollingTerminalView::inputSent, this, [this, &clock](const QString& text) {
            entries.append({ text, clock.elapsed() });
        });
    }
    QStringList texts() const
    {
        QStringList result;
        for (const TypedText& entry : entries)
            result << entry.text;
        return result;
    }
    QList<TypedText> entries;
};

ScrollingTerminalView* startProgram(
    TerminalRegistry& registry, const QString& agentId, const QString& folder, const QString& command)
{
    // The folder serves as both the config folder and the working folder.
    return registry.startTerminal(TerminalSession { agentId, folder, folder, command }, TerminalTheme::dark(),
        terminalFontFor(QString(), 12), TerminalCursorStyle::block, std::nullopt);
}

} // namespace

// Typing into terminals on behalf of other agents: order, Enter, pauses and cancellation.
class TestTextInjection : public QObject {
    Q_OBJECT

private slots:
    void typesEachTextWithItsOwnEnter()
    {
        QTemporaryDir dir;
        TerminalRegistry registry(recordingHost(dir.path(), QProcessEnvironment()));
        const QString received = dir.filePath(QStringLiteral("received"));
        ScrollingTerminalView* view
            = startProgram(registry, QStringLiteral("A"), dir.path(), inputRecorderCommand(received));
        OutputRecorder output(view);
        QTRY_VERIFY(output.contains(QStringLiteral("READY")));

        QElapsedTimer clock;
        clock.start();
        InputLog log(view, clock);
        // The first text contains a newline and a non-ASCII letter. The received bytes must be its
        // UTF-8 encoding followed by a separate \r.
        const QString first = QStringLiteral("[Corvane A2A] first\nsecond line \u00e9");
        QVERIFY(registry.injectText(first, QStringLiteral("A")));
        QVERIFY(registry.injectText(QStringLiteral("next"), QStringLiteral("A")));
        QVERIFY(log.entries.isEmpty()); // the answer comes first, the typing later

        const QByteArray expected = first.toUtf8() + "\rnext\r";
        QCOMPARE(waitForFileContaining(received, "next\r"), expected);
        QCOMPARE(
            log.texts(), QStringList({ first, QStringLiteral("\r"), QStringLiteral("next"), QStringLiteral("\r") }));
        // enterDelay separates a text from its Enter, and nextTextDelay separates an Enter from
        // the next text. The failure messages name 250 and 150 ms.
        const auto enter = TextInjectionQueue::enterDelay.count();
        const auto pause = TextInjectionQueue::nextTextDelay.count();
        QVERIFY2(log.entries[1].atMs - log.entries[0].atMs >= enter, "Enter came before 250 ms");
        QVERIFY2(log.entries[2].atMs - log.entries[1].atMs >= pause, "next text came before 150 ms");
        QVERIFY2(log.entries[3].atMs - log.entries[2].atMs >= enter, "second Enter came before 250 ms");
    }

    void removalDuringThePauseSendsNoEnter()
    {
        QTemporaryDir dir;
        TerminalRegistry registry(recordingHost(dir.path(), QProcessEnvironment()));
        ScrollingTerminalView* removed
            = startProgram(registry, QStringLiteral("A"), dir.path(), QStringLiteral("sleep 60"));
        ScrollingTerminalView* kept
            = startProgram(registry, QStringLiteral("B"), dir.path(), QStringLiteral("sleep 60"));
        QSignalSpy removedInput(removed, &ScrollingTerminalView::inputSent);
        QSignalSpy keptInput(kept, &ScrollingTerminalView::inputSent);
        // The close comes in the event loop turn after the text was typed, inside the 250 ms pause.
        connect(
            removed, &ScrollingTerminalView::inputSent, &registry,
            [&registry] { registry.removeTerminal(QStringLiteral("A")); }, Qt::QueuedConnection);

        QVERIFY(registry.injectText(QStringLiteral("to A"), QStringLiteral("A")));
        QVERIFY(registry.injectText(QStringLiteral("to B"), QStringLiteral("B")));
        // B was scheduled at the same moment, so once B has its Enter, A's would have come too.
        QTRY_COMPARE(keptInput.count(), 2);
        QCOMPARE(keptInput.at(1).at(0).toString(), QStringLiteral("\r"));
        // A received only its text, because removal during the pause dropped its pending Enter.
        // After removal, injectText refuses the removed id.
        QCOMPARE(removedInput.count(), 1);
        QCOMPARE(removedInput.at(0).at(0).toString(), QStringLiteral("to A"));
        QVERIFY(!registry.injectText(QStringLiteral("late"), QStringLiteral("A")));
    }

    void refusesUnknownTerminals()
    {
        // A registry with a default host and no terminals refuses any id.
        TerminalRegistry registry(TerminalHost {});
        QVERIFY(!registry.injectText(QStringLiteral("hello"), QStringLiteral("nobody")));
    }
};

CORVANE_TEST(TestTextInjection)
#include "TestTextInjection.moc"
