/*
 * Starts real login shells in pseudo-terminals through TerminalRegistry and checks what the child
 * process actually receives and what happens when it ends. Most tests pass recordingHost with a
 * temporary folder and later read the files argv and environ from that folder. They poll with
 * waitForFileContaining until the child has written what they need. Two tests instead use a
 * default registry, with this process's environment and the user's own login shell and profile.
 * The helpers below fix the config folder, theme, font and cursor, so each test names only the
 * agent, the folder and the command.
 */
#include "terminal/ScrollingTerminalView.h"
#include "terminal/TerminalFont.h"
#include "terminal/TerminalRegistry.h"

#include "TerminalTestSupport.h"
#include "TestRegistry.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace terminaltest;

namespace {

// Every session shares the config folder /base/env_work, which the environment tests expect to see
// as CLAUDE_CONFIG_DIR.
TerminalSession session(const QString& agentId, const QString& folder, const QString& command)
{
    return TerminalSession { agentId, QStringLiteral("/base/env_work"), folder, command };
}

// The prompt defaults to none, so only the system prompt test passes one.
ScrollingTerminalView* start(
    TerminalRegistry& registry, const TerminalSession& session, const std::optional<QString>& prompt = std::nullopt)
{
    return registry.startTerminal(
        session, TerminalTheme::dark(), terminalFontFor(QString(), 12), TerminalCursorStyle::block, prompt);
}

// Signal 0 delivers nothing and only checks whether the pid can be signalled. A false result
// therefore means the process is gone or not permitted.
bool processExists(qint64 pid)
{
    return ::kill(pid_t(pid), 0) == 0;
}

// Restores a variable of this process's own environment when the test ends.
class ScopedVariable {
public:
    // Records whether the variable was set, and its old value, before overwriting it, so the
    // destructor can tell "unset" apart from "set to empty".
    ScopedVariable(const char* name, const QByteArray& value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    // Because this runs in the destructor, restoring also happens when a QVERIFY returns early
    // from the test.
    ~ScopedVariable()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace

// Session terminals with real shells in real pseudo-terminals: command line, environment,
// process end and removal.
class TestTerminalRegistry : public QObject {
    Q_OBJECT

private slots:
    // Folder names that break naive quoting: a quote, doubled spaces, and a dollar sign followed
    // by a slash, which makes mkpath create a nested folder.
    void landsInTheWorkingFolder_data()
    {
        QTest::addColumn<QString>("folderName");
        QTest::addRow("single quote") << "it's";
        QTest::addRow("spaces") << "with  some spaces";
        QTest::addRow("dollar and slash") << "$HOME/x";
    }
    void landsInTheWorkingFolder()
    {
        QFETCH(QString, folderName);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(folderName));
        const QString folder = QDir(dir.path()).filePath(folderName);
        const QString out = dir.filePath(QStringLiteral("pwd.txt"));

        // The user's real login shell, with its profile.
        TerminalRegistry registry;
        start(registry, session(QStringLiteral("A"), folder, QStringLiteral("pwd > ") + out));

        // Waits for the newline pwd writes, so a partly written file is never compared.
        const QByteArray written = waitForFileContaining(out, "\n");
        // The expected value is the canonical path, so the printed folder must have any symlinks
        // in the temporary path resolved.
        QCOMPARE(QString::fromLocal8Bit(written.trimmed()), QFileInfo(folder).canonicalFilePath());
    }

    void passesTheStartupCommandToTheShellUnchanged()
    {
        QTemporaryDir dir;
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), QStringLiteral("/home/someone"));
        TerminalRegistry registry(recordingHost(dir.path(), environment));
        const QString out = dir.filePath(QStringLiteral("out.txt"));
        // Quotes of both kinds and a variable that only the child's shell may expand.
        const QString command = QStringLiteral("printf '%s|' \"a  b\" 'it'\\''s' \"$HOME\" > ") + out;
        start(registry, session(QStringLiteral("A"), dir.path(), command));

        // printf repeats '%s|' for each argument, so the expected bytes show that each argument
        // arrived whole. The text a  b keeps its two spaces, it's is joined back from the '\''
        // escape, and $HOME is expanded by the child's shell from the host environment.
        QCOMPARE(waitForFileContaining(out, "someone|"), QByteArray("a  b|it's|/home/someone|"));
        const QStringList argv = nulSeparated(testsupport::readFile(dir.filePath(QStringLiteral("argv"))));
        // The recorded argv begins with -l and -c, so the startup command reaches a login shell as
        // one -c string.
        QCOMPARE(argv.value(0), QStringLiteral("-l"));
        QCOMPARE(argv.value(1), QStringLiteral("-c"));
    }

    void givesClaudeTheSystemPromptAsOneArgument()
    {
        QTemporaryDir dir;
        const QString bin = dir.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        const QString claude = bin + QLatin1String("/claude");
        // A fake claude, placed first on PATH, writes each argument followed by a NUL byte. This
        // lets arguments containing spaces or quotes be split back exactly by nulSeparated.
        QVERIFY(testsupport::writeFile(claude,
            "#!/bin/sh\n/usr/bin/printf '%s\\0' \"$@\" > '"
                + QFile::encodeName(dir.filePath(QStringLiteral("claude-argv"))) + "'\n"));
        QFile::setPermissions(claude, QFile::permissions(claude) | QFile::ExeOwner);

        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), bin + QLatin1String(":/usr/bin:/bin"));
        TerminalRegistry registry(recordingHost(dir.path(), environment));
        // The prompt holds a single quote, double quotes, $HOME and backquotes. The expected argv
        // proves none of them was expanded or split along the way.
        const QString prompt = QStringLiteral("You are amber-fox. It's \"quoted\", $HOME and `date` stay text.");
        start(registry, session(QStringLiteral("A"), dir.path(), QStringLiteral("claude --resume 'x y'")), prompt);

        // Waits for the prompt's last word, so the whole argument list has been written before it
        // is read.
        const QByteArray written = waitForFileContaining(dir.filePath(QStringLiteral("claude-argv")), "text.");
        const QStringList argv = nulSeparated(written);
        QCOMPARE(argv,
            QStringList({ QStringLiteral("--resume"), QStringLiteral("x y"), QStringLiteral("--append-system-prompt"),
                prompt }));
    }

    void childSeesExactlyTheSessionEnvironment()
    {
        // Variables of this process itself must not reach the child either: QTermWidget starts
        // from this process's environment.
        const ScopedVariable leak("CLAUDE_LEAK_FROM_PARENT", "1");
        const ScopedVariable agent("AI_AGENT_LEAK_FROM_PARENT", "1");
        // LANGUAGE is set only in this process and not in the host environment, so it must not
        // appear in the child's environment either.
        const ScopedVariable language("LANGUAGE", "fr");

        QTemporaryDir dir;
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("CLAUDE_CONFIG_DIR"), QStringLiteral("/inherited/config"));
        environment.insert(QStringLiteral("CLAUDECODE"), QStringLiteral("1"));
        environment.insert(QStringLiteral("AI_AGENT_X"), QStringLiteral("1"));
        environment.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/opt/homebrew/bin:/bin"));
        environment.insert(QStringLiteral("HOME"), dir.path());
        // A name containing a space and a value containing $HOME have to arrive byte for byte in
        // the child's environment.
        environment.insert(QStringLiteral("SPACED VALUE"), QStringLiteral("a b $HOME"));
        const TerminalHost host = recordingHost(dir.path(), environment);
        TerminalRegistry registry(host);
        start(registry, session(QStringLiteral("AGENT-1"), dir.path(), QStringLiteral("true")));

        const QStringList child
            = environmentEntries(waitForFileContaining(dir.filePath(QStringLiteral("environ")), "PATH="));
        // The expected list comes from sessionEnvironment itself, with the temporary folder as
        // home, so the child must have exactly those variables and no others. The checks below pin
        // a few values independently of that function.
        QStringList expected
            = sessionEnvironment(environment, dir.path(), QStringLiteral("/base/env_work"), QStringLiteral("AGENT-1"))
                  .toStringList();
        expected.sort();
        QCOMPARE(child, expected);
        QVERIFY(child.contains(
            QStringLiteral("PATH=%1/.local/bin:/usr/local/bin:/usr/bin:/opt/homebrew/bin:/bin").arg(dir.path())));
        QVERIFY(child.contains(QStringLiteral("LANG=de_DE.UTF-8")));
        QVERIFY(child.contains(QStringLiteral("CLAUDE_CONFIG_DIR=/base/env_work")));
    }

    // Sets variables in this process that the session must replace or drop, then lets the real
    // login shell and its profile run. The loop fails on any surviving AI_AGENT name, on any
    // CLAUDE name other than the two the session sets, and on COLORFGBG or WINDOWID.
    void realLoginShellKeepsTheRules()
    {
        const ScopedVariable config("CLAUDE_CONFIG_DIR", "/inherited/config");
        const ScopedVariable entry("CLAUDE_CODE_ENTRYPOINT", "cli");
        const ScopedVariable agent("AI_AGENT_X", "1");
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("env.txt"));
        TerminalRegistry registry; // this process's environment, the real login shell and its profile
        start(registry, session(QStringLiteral("AGENT-2"), dir.path(), QStringLiteral("env > ") + out));

        const QStringList lines = QString::fromLocal8Bit(waitForFileContaining(out, "CLAUDE_MGR_AGENT_ID"))
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY(lines.contains(QStringLiteral("CLAUDE_CONFIG_DIR=/base/env_work")));
        QVERIFY(lines.contains(QStringLiteral("CLAUDE_MGR_AGENT_ID=AGENT-2")));
        QVERIFY(lines.contains(QStringLiteral("TERM=xterm-256color")));
        QVERIFY(lines.contains(QStringLiteral("COLORTERM=truecolor")));
        for (const QString& line : lines) {
            const QString name = line.section(QLatin1Char('='), 0, 0);
            QVERIFY2(!name.startsWith(QLatin1String("AI_AGENT")), qPrintable(line));
            QVERIFY2(!name.startsWith(QLatin1String("CLAUDE")) || name == QLatin1String("CLAUDE_CONFIG_DIR")
                    || name == QLatin1String("CLAUDE_MGR_AGENT_ID"),
                qPrintable(line));
            QVERIFY2(name != QLatin1String("COLORFGBG") && name != QLatin1String("WINDOWID"), qPrintable(line));
        }
    }

    // A second start for the same agent id returns the existing view and never runs the new
    // command. The result is the same pointer, the same pid and one registry entry, with the view
    // still at the registry's initial size.
    void startingTwiceKeepsTheFirstTerminal()
    {
        QTemporaryDir dir;
        TerminalRegistry registry(recordingHost(dir.path(), QProcessEnvironment()));
        ScrollingTerminalView* first
            = start(registry, session(QStringLiteral("A"), dir.path(), QStringLiteral("sleep 60")));
        const qint64 pid = first->processId();
        QVERIFY(pid > 0);
        ScrollingTerminalView* second
            = start(registry, session(QStringLiteral("A"), dir.path(), QStringLiteral("echo other")));
        QCOMPARE(second, first);
        QCOMPARE(second->processId(), pid);
        QCOMPARE(registry.views().size(), 1);
        QCOMPARE(first->size(), QSize(TerminalRegistry::initialWidth, TerminalRegistry::initialHeight));
    }

    // emulatorReportsToo says whether QTermWidget's own finished signal is also awaited; the row
    // killed by a signal does not wait for it. A missing login shell must still be reported as a
    // process end.
    void reportsProcessEndOnce_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("loginShell");
        QTest::addColumn<bool>("emulatorReportsToo");
        QTest::addRow("exit status") << "/bin/sh -c 'exit 3'" << QString() << true;
        QTest::addRow("killed by a signal") << "/bin/sh -c 'kill -KILL $$'" << QString() << false;
        QTest::addRow("login shell missing") << "true"
                                             << "/nonexistent/shell" << true;
    }
    void reportsProcessEndOnce()
    {
        QFETCH(QString, command);
        QFETCH(QString, loginShell);
        QFETCH(bool, emulatorReportsToo);
        QTemporaryDir dir;
        TerminalHost host = recordingHost(dir.path(), QProcessEnvironment());
        // An empty loginShell column keeps the recording host's own shell.
        if (!loginShell.isEmpty())
            host.loginShell = loginShell;
        TerminalRegistry registry(host);
        QStringList reported;
        registry.setOnProcessTerminated([&reported](const QString& agentId) { reported << agentId; });

        ScrollingTerminalView* view = start(registry, session(QStringLiteral("A"), dir.path(), command));
        QSignalSpy emulatorFinished(view, &QTermWidget::finished);
        // Spins the event loop until agent A has been reported or the timeout passes.
        QTRY_COMPARE(reported, QStringList { QStringLiteral("A") });
        if (emulatorReportsToo)
            QTRY_COMPARE(emulatorFinished.count(), 1);
        // One more event loop turn gives any duplicate report a chance to arrive before the
        // reports are counted.
        QCoreApplication::processEvents();
        QCOMPARE(reported.size(), 1);
        QVERIFY(!view->isProcessRunning());
        QCOMPARE(registry.view(QStringLiteral("A")), view); // the application decides when to remove it
    }

    void removalHangsUpAndForgetsTheTerminal()
    {
        QTemporaryDir dir;
        TerminalRegistry registry(recordingHost(dir.path(), QProcessEnvironment()));
        int reported = 0;
        registry.setOnProcessTerminated([&reported](const QString&) { ++reported; });
        const QString signalLog = dir.filePath(QStringLiteral("signals"));
        // The child logs HUP and TERM to a file and prints READY once both traps are set, then
        // loops. TERM makes it exit, while HUP is only logged and the loop continues.
        const QString command
            = QStringLiteral("/bin/sh -c 'trap \"echo HUP >> %1\" HUP; trap \"echo TERM >> %1; exit\" TERM; "
                             "printf READY; while :; do sleep 0.05; done'")
                  .arg(signalLog);
        QPointer<ScrollingTerminalView> view = start(registry, session(QStringLiteral("A"), dir.path(), command));
        ScrollingTerminalView* other
            = start(registry, session(QStringLiteral("B"), dir.path(), QStringLiteral("sleep 60")));
        OutputRecorder output(view);
        QTRY_VERIFY(output.contains(QStringLiteral("READY")));
        const qint64 pid = view->processId();
        const qint64 otherPid = other->processId();

        // Removing A must destroy its view at once, so the QPointer turns null. It must also end
        // A's process with HUP as the first logged signal, and leave B's process running.
        registry.removeTerminal(QStringLiteral("A"));
        QVERIFY(view.isNull());
        QVERIFY(!registry.views().contains(QStringLiteral("A")));
        QVERIFY(!processExists(pid));
        QVERIFY(waitForFileContaining(signalLog, "HUP").startsWith("HUP"));
        QVERIFY(processExists(otherPid));

        // An unknown id is ignored, and removeAllTerminals then ends B as well.
        registry.removeTerminal(QStringLiteral("unknown"));
        registry.removeAllTerminals();
        QVERIFY(registry.views().isEmpty());
        QVERIFY(!processExists(otherPid));
        // Processes ended by removal must never reach the termination callback, even after pending
        // events have run.
        QCoreApplication::processEvents();
        QCOMPARE(reported, 0);
    }
};

CORVANE_TEST(TestTerminalRegistry)
#include "TestTerminalRegistry.moc"
