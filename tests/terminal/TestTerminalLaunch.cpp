/*
 * Checks the pure launch helpers without starting any process. They cover how a system prompt is
 * appended to a session command and how the working folder is quoted into the shell command. They
 * also cover how PATH is built from an inherited value and a home folder, and which variables the
 * session environment keeps, drops, overrides or adds. Every helper takes plain values, so each
 * case is a table row compared against one exact string.
 */
#include "terminal/TerminalLaunch.h"

#include "TestRegistry.h"

#include <QTest>

// QTest column types must be registered metatypes, so this line lets the optional prompt and
// inherited PATH columns compile.
Q_DECLARE_METATYPE(std::optional<QString>)

// The command line and environment of a session's child, without starting anything.
class TestTerminalLaunch : public QObject {
    Q_OBJECT

private slots:
    // The rows expect the prompt to be appended only when the command's first word is exactly
    // claude, with leading spaces allowed. A longer name such as claudex, an absolute path, a
    // shell line, an empty command, an absent prompt and an empty prompt all leave the command
    // unchanged.
    void appendsSystemPromptOnlyToClaude_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<std::optional<QString>>("prompt");
        QTest::addColumn<QString>("expected");

        const auto prompt = std::optional<QString>(QStringLiteral("p"));
        QTest::addRow("claude") << "claude" << prompt << "claude --append-system-prompt 'p'";
        QTest::addRow("resume example") << "claude --resume 'x'" << prompt
                                        << "claude --resume 'x' --append-system-prompt 'p'";
        QTest::addRow("leading spaces") << "  claude" << prompt << "  claude --append-system-prompt 'p'";
        // The prompt is single-quoted for the shell, so an embedded quote becomes close-quote,
        // escaped quote, reopen. For example, it's turns into 'it'\''s'.
        QTest::addRow("quote in prompt") << "claude" << std::optional<QString>(QStringLiteral("it's"))
                                         << "claude --append-system-prompt 'it'\\''s'";
        QTest::addRow("no prompt") << "claude" << std::optional<QString>() << "claude";
        QTest::addRow("empty prompt") << "claude" << std::optional<QString>(QString()) << "claude";
        QTest::addRow("other program") << "claudex --flag" << prompt << "claudex --flag";
        QTest::addRow("path to claude") << "/usr/bin/claude" << prompt << "/usr/bin/claude";
        QTest::addRow("plain terminal") << "\"${SHELL:-/bin/sh}\" -il" << prompt << "\"${SHELL:-/bin/sh}\" -il";
        QTest::addRow("empty command") << "" << prompt << "";
    }
    void appendsSystemPromptOnlyToClaude()
    {
        QFETCH(QString, command);
        QFETCH(std::optional<QString>, prompt);
        QFETCH(QString, expected);
        QCOMPARE(appendSystemPrompt(command, prompt), expected);
    }

    // The folder is always wrapped in single quotes, so spaces and $HOME stay literal and only a
    // quote inside needs the '\'' escape. The program after exec is passed through as given.
    void quotesTheWorkingDirectory_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("expected");
        QTest::addRow("plain") << "/tmp/a"
                               << "cd '/tmp/a' && exec claude";
        QTest::addRow("single quote") << "/tmp/it's"
                                      << "cd '/tmp/it'\\''s' && exec claude";
        QTest::addRow("spaces and dollar") << "/tmp/a b/$HOME"
                                           << "cd '/tmp/a b/$HOME' && exec claude";
    }
    void quotesTheWorkingDirectory()
    {
        QFETCH(QString, folder);
        QFETCH(QString, expected);
        QCOMPARE(sessionShellCommand(folder, QStringLiteral("claude")), expected);
    }

    // With home /h, the entries /h/.local/bin, /opt/homebrew/bin and /usr/local/bin go in front in
    // that order, but only those not already present, and existing entries keep their place. For
    // example, /usr/bin:/opt/homebrew/bin:/bin gets only the other two prepended. An absent PATH
    // falls back to /usr/bin:/bin:/usr/sbin:/sbin, while a present but empty one gets no fallback.
    // Empty components are dropped, and a trailing slash counts as a different entry.
    void buildsPath_data()
    {
        QTest::addColumn<std::optional<QString>>("inherited");
        QTest::addColumn<QString>("expected");
        const QString prefix = QStringLiteral("/h/.local/bin:/opt/homebrew/bin:/usr/local/bin:");
        QTest::addRow("absent") << std::optional<QString>() << prefix + QLatin1String("/usr/bin:/bin:/usr/sbin:/sbin");
        QTest::addRow("none of the three")
            << std::optional<QString>(QStringLiteral("/usr/bin:/bin")) << prefix + QLatin1String("/usr/bin:/bin");
        QTest::addRow("homebrew in the middle")
            << std::optional<QString>(QStringLiteral("/usr/bin:/opt/homebrew/bin:/bin"))
            << "/h/.local/bin:/usr/local/bin:/usr/bin:/opt/homebrew/bin:/bin";
        QTest::addRow("all present") << std::optional<QString>(
            QStringLiteral("/bin:/usr/local/bin:/h/.local/bin:/opt/homebrew/bin"))
                                     << "/bin:/usr/local/bin:/h/.local/bin:/opt/homebrew/bin";
        QTest::addRow("empty components dropped")
            << std::optional<QString>(QStringLiteral("::/usr/bin::")) << prefix + QLatin1String("/usr/bin");
        QTest::addRow("present but empty")
            << std::optional<QString>(QString()) << "/h/.local/bin:/opt/homebrew/bin:/usr/local/bin";
        QTest::addRow("similar is not identical")
            << std::optional<QString>(QStringLiteral("/usr/local/bin/")) << prefix + QLatin1String("/usr/local/bin/");
    }
    void buildsPath()
    {
        QFETCH(std::optional<QString>, inherited);
        QFETCH(QString, expected);
        QCOMPARE(sessionPath(inherited, QStringLiteral("/h")), expected);
    }

    // The inherited set mixes three kinds of variables. Some are dropped: CLAUDECODE, CLAUDE and
    // any name starting with AI_AGENT. Some are replaced: CLAUDE_CONFIG_DIR by the config folder
    // argument, plus TERM, COLORTERM and PATH. The rest are kept, since the name match is
    // case-sensitive and only at the start, so claude_lower and MY_CLAUDE survive.
    // CLAUDE_MGR_AGENT_ID is added from the last argument.
    void buildsEnvironment()
    {
        QProcessEnvironment inherited;
        inherited.insert(QStringLiteral("CLAUDE_CONFIG_DIR"), QStringLiteral("/inherited"));
        inherited.insert(QStringLiteral("CLAUDECODE"), QStringLiteral("1"));
        inherited.insert(QStringLiteral("CLAUDE"), QStringLiteral("1"));
        inherited.insert(QStringLiteral("AI_AGENT"), QStringLiteral("1"));
        inherited.insert(QStringLiteral("AI_AGENT_X"), QStringLiteral("1"));
        inherited.insert(QStringLiteral("claude_lower"), QStringLiteral("kept"));
        inherited.insert(QStringLiteral("MY_CLAUDE"), QStringLiteral("kept"));
        inherited.insert(QStringLiteral("ANTHROPIC_BASE_URL"), QStringLiteral("http://127.0.0.1:1"));
        inherited.insert(QStringLiteral("TERM"), QStringLiteral("dumb"));
        inherited.insert(QStringLiteral("COLORTERM"), QStringLiteral("no"));
        inherited.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
        inherited.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin"));

        const QProcessEnvironment environment = sessionEnvironment(
            inherited, QStringLiteral("/h"), QStringLiteral("/base/env_work"), QStringLiteral("ID"));

        QStringList expected {
            QStringLiteral("ANTHROPIC_BASE_URL=http://127.0.0.1:1"),
            QStringLiteral("CLAUDE_CONFIG_DIR=/base/env_work"),
            QStringLiteral("CLAUDE_MGR_AGENT_ID=ID"),
            QStringLiteral("COLORTERM=truecolor"),
            QStringLiteral("LANG=de_DE.UTF-8"),
            QStringLiteral("MY_CLAUDE=kept"),
            QStringLiteral("PATH=/h/.local/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin"),
            QStringLiteral("TERM=xterm-256color"),
            QStringLiteral("claude_lower=kept"),
        };
        // Both lists are sorted so the comparison does not depend on the order toStringList
        // returns entries in.
        QStringList actual = environment.toStringList();
        actual.sort();
        expected.sort();
        QCOMPARE(actual, expected);
    }

    // With an empty inherited environment, LANG falls back to en_US.UTF-8, whereas the previous
    // test shows an inherited LANG is kept. PATH becomes the three prefixes followed by the
    // fallback directories.
    void setsLangOnlyWhenAbsent()
    {
        const QProcessEnvironment environment = sessionEnvironment(
            QProcessEnvironment(), QStringLiteral("/h"), QStringLiteral("/c"), QStringLiteral("ID"));
        QCOMPARE(environment.value(QStringLiteral("LANG")), QStringLiteral("en_US.UTF-8"));
        QCOMPARE(environment.value(QStringLiteral("PATH")),
            QStringLiteral("/h/.local/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"));
    }
};

CORVANE_TEST(TestTerminalLaunch)
#include "TestTerminalLaunch.moc"
