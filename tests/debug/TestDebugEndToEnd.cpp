#include "core/DebugHooks.h"
#include "environments/EnvironmentStore.h"
#include "servers/JSONValue.h"

#include "ChildProcess.h"
#include "MessagesApiFixture.h"
#include "TestRegistry.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <QScopeGuard>

#include <csignal>

#include <sys/stat.h>

namespace {

const QString apiKey = QStringLiteral("sk-ant-api03-corvane-debug-fixture-0123456789abcdefghij");
const QString prompt = QStringLiteral("Please leave the debug marker in this folder.");
// Upper bounds for a sanitizer build on two busy cores, not expectations.
// QTRY waits twice as long again on failure; both stay within QtTest's 300-second limit.
constexpr int startTimeoutMs = 30000;
constexpr int sessionTimeoutMs = 60000;

QString claudeExecutable()
{
    return testsupport::sourcePath(QStringLiteral("tests/node_modules/@anthropic-ai/claude-code-linux-x64/claude"));
}

QString shellQuoted(const QString& text)
{
    return u'\'' + QString(text).replace(u'\'', QStringLiteral("'\\''")) + u'\'';
}

// Every write of the state file that lists one agent, as the test saw it: the session's
// object and when the write was noticed. Polls, since the file is replaced (not modified)
// once a second and inotify on /tmp would report every other program's files as well.
class StateWatcher : public QObject {
public:
    struct Write {
        qint64 seenAtMs;
        JSONValue session;
    };

    explicit StateWatcher(QString agentId)
        : m_agentId(std::move(agentId))
    {
        m_clock.start();
        connect(&m_poll, &QTimer::timeout, this, &StateWatcher::poll);
        m_poll.start(20);
    }

    const std::vector<Write>& writes() const { return m_writes; }

    // The first write whose session satisfies `test`, or null.
    template <typename Test> const Write* first(Test&& test) const
    {
        for (const Write& write : m_writes) {
            if (test(write.session))
                return &write;
        }
        return nullptr;
    }

private:
    void poll()
    {
        struct stat info { };
        if (::stat(QFile::encodeName(debughooks::stateFilePath).constData(), &info) != 0)
            return;
        // Each write is a new file (renamed into place): a new inode or a new time marks it.
        const auto identity = std::make_pair(info.st_ino, info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec);
        if (identity == m_lastIdentity)
            return;
        m_lastIdentity = identity;
        const auto state = JSONValue::decode(testsupport::readFile(debughooks::stateFilePath));
        if (!state || !state->arrayAt(u"sessions"))
            return;
        for (const JSONValue& session : *state->arrayAt(u"sessions")) {
            if (session.stringAt(u"agentId") == m_agentId)
                m_writes.push_back({ m_clock.elapsed(), session });
        }
    }

    QString m_agentId;
    QElapsedTimer m_clock;
    QTimer m_poll;
    std::pair<ino_t, long long> m_lastIdentity { 0, 0 };
    std::vector<Write> m_writes;
};

QString stringAt(const JSONValue& object, const char16_t* key)
{
    return object.stringAt(key).value_or(QString());
}

bool hasPrompt(const JSONValue& session)
{
    const JSONValue::Array* prompts = session.arrayAt(u"prompts");
    return prompts && std::any_of(prompts->begin(), prompts->end(), [](const JSONValue& text) {
        return text.asString() && text.asString()->contains(QStringLiteral("leave the debug marker"));
    });
}

bool hasBashCall(const JSONValue& session)
{
    const JSONValue::Array* calls = session.arrayAt(u"toolCalls");
    return calls && std::any_of(calls->begin(), calls->end(), [](const JSONValue& call) {
        return stringAt(call, u"name") == QLatin1String("Bash")
            && stringAt(call, u"input").contains(QStringLiteral("corvane-debug-marker"));
    });
}

double tokenTotal(const JSONValue& session)
{
    const JSONValue* tokens = session.find(u"tokens");
    return tokens ? tokens->numberAt(u"total").value_or(0) : 0;
}

} // namespace

// The real corvane executable (offscreen) with CV_DEBUG_AUTOSPAWN runs the real Claude Code in
// its terminal against the scripted Messages API; the test only reads the debug files. The
// model asks to run a command that needs the user's approval, Claude Code stops and posts a
// Notification, and the state file shows the session waiting within about a second.
class TestDebugEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(claudeExecutable()).isExecutable(),
            qPrintable(QStringLiteral("Claude Code is not installed at ") + claudeExecutable()
                + QStringLiteral("; scripts/install-deps installs it (npm ci in tests/)")));
        QVERIFY(QFileInfo(QStringLiteral(CORVANE_EXECUTABLE)).isExecutable());
    }

    void debugSessionReportsItsState()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString home = root.filePath(QStringLiteral("home"));
        const QString base = root.filePath(QStringLiteral("base"));
        QVERIFY(QDir().mkpath(home) && QDir().mkpath(root.filePath(QStringLiteral("project"))));
        const QString project = QDir(root.filePath(QStringLiteral("project"))).canonicalPath();

        MessagesApiFixture api;
        const auto apiStarted
            = api.start(testsupport::sourcePath(QStringLiteral("tests/debug/scripts/permission-wait.json")),
                root.filePath(QStringLiteral("api-requests.jsonl")));
        QVERIFY2(apiStarted, qPrintable(apiStarted ? QString() : apiStarted.error()));

        // The debug environment exists already, with what Claude Code itself would have
        // recorded after the first run: the approved key and the trusted folder. Corvane
        // rewrites only its own keys at start.
        EnvironmentStore store(
            base, QDir(home).filePath(QStringLiteral(".claude.json")), QStringLiteral(CORVANE_EXECUTABLE));
        const auto created
            = store.create(EnvironmentDraft { QStringLiteral("debug"), QStringLiteral("/tmp"), {}, false, {} },
                QDateTime::currentDateTimeUtc(), 47711, 47712, QStringLiteral("dark"));
        QVERIFY2(created, qPrintable(created ? QString() : created.error().description()));
        QCOMPARE(created->key, QStringLiteral("debug"));
        const QString configPath
            = QDir(store.environmentDirectory(created->key)).filePath(QStringLiteral(".claude.json"));
        QJsonObject config = QJsonDocument::fromJson(testsupport::readFile(configPath)).object();
        config.insert(QStringLiteral("customApiKeyResponses"),
            QJsonObject { { QStringLiteral("approved"), QJsonArray { apiKey.right(20) } },
                { QStringLiteral("rejected"), QJsonArray {} } });
        config.insert(QStringLiteral("projects"),
            QJsonObject { { project, QJsonObject { { QStringLiteral("hasTrustDialogAccepted"), true } } } });
        QVERIFY(testsupport::writeFile(configPath, QJsonDocument(config).toJson()));

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString& name : environment.keys()) {
            if (name.startsWith(QLatin1String("CLAUDE")) || name.startsWith(QLatin1String("ANTHROPIC_"))
                || name.startsWith(QLatin1String("XDG_")) || name.startsWith(QLatin1String("CV_"))
                || name == QLatin1String("DBUS_SESSION_BUS_ADDRESS"))
                environment.remove(name);
        }
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        environment.insert(QStringLiteral("CV_BASE_DIR"), base);
        environment.insert(QStringLiteral("CV_DEBUG_AUTOSPAWN"), QString());
        environment.insert(QStringLiteral("CV_DEBUG_CWD"), project);
        environment.insert(
            QStringLiteral("CV_DEBUG_STARTUP_COMMAND"), shellQuoted(claudeExecutable()) + u' ' + shellQuoted(prompt));
        environment.insert(QStringLiteral("ANTHROPIC_BASE_URL"), api.baseUrl());
        environment.insert(QStringLiteral("ANTHROPIC_API_KEY"), apiKey);

        const QDateTime launchedAt = QDateTime::currentDateTimeUtc().addSecs(-1);
        ChildProcess corvane;
        corvane.setProgram(QStringLiteral(CORVANE_EXECUTABLE));
        corvane.setProcessEnvironment(environment);
        corvane.setProcessChannelMode(QProcess::MergedChannels);
        corvane.start();
        QVERIFY2(corvane.waitForStarted(10000), qPrintable(corvane.errorString()));
        auto stopCorvane = qScopeGuard([&corvane] {
            if (corvane.state() == QProcess::NotRunning)
                return;
            ::kill(pid_t(corvane.processId()), SIGTERM);
            if (!corvane.waitForFinished(30000))
                corvane.kill();
            corvane.waitForFinished(5000);
        });
        const auto failure = [&](const QString& what) {
            return QString(what + QStringLiteral("\ncorvane said:\n") + QString::fromLocal8Bit(corvane.readAll()))
                .toLocal8Bit();
        };

        // The info file of this run: written after the launch, naming this base directory.
        QString agentId;
        const auto readInfo = [&] {
            if (QFileInfo(debughooks::infoFilePath).lastModified() < launchedAt)
                return false;
            const auto info = JSONValue::decode(testsupport::readFile(debughooks::infoFilePath));
            if (!info || info->stringAt(u"envDir") != store.environmentDirectory(QStringLiteral("debug")))
                return false;
            agentId = info->stringAt(u"agentId").value_or(QString());
            return !agentId.isEmpty();
        };
        QTRY_VERIFY2_WITH_TIMEOUT(readInfo() || corvane.state() == QProcess::NotRunning,
            failure(QStringLiteral("no debug info file")).constData(), startTimeoutMs);
        QVERIFY2(!agentId.isEmpty(),
            failure(QStringLiteral("corvane ended before it wrote the debug info file")).constData());

        StateWatcher watcher(agentId);
        const auto running = [](const JSONValue& session) {
            return stringAt(session, u"status") == QLatin1String("running") && hasPrompt(session)
                && hasBashCall(session) && tokenTotal(session) > 0;
        };
        const auto notified
            = [](const JSONValue& session) { return !stringAt(session, u"lastNotification").isEmpty(); };
        QTRY_VERIFY2_WITH_TIMEOUT(watcher.first(running) && watcher.first(notified),
            failure(QStringLiteral("the state file never showed the running, notified session; last write: ")
                + QString::fromUtf8(
                    watcher.writes().empty() ? QByteArray("none") : watcher.writes().back().session.encode()))
                .constData(),
            sessionTimeoutMs);

        const StateWatcher::Write* working = watcher.first(running);
        QCOMPARE(working->session.find(u"model") ? working->session.find(u"model")->type() : JSONValue::Type::null,
            JSONValue::Type::string);
        QVERIFY(!stringAt(working->session, u"sessionId").isEmpty());
        QVERIFY(stringAt(working->session, u"transcriptPath").endsWith(QStringLiteral(".jsonl")));
        QVERIFY(working->session.numberAt(u"thinkingChars").value_or(0) > 0);

        // The Notification arrived after the last write without it and before the first with
        // it; that write already shows the session waiting, and writes come about a second apart.
        const auto& writes = watcher.writes();
        const auto firstNotified
            = std::find_if(writes.begin(), writes.end(), [&](const auto& write) { return notified(write.session); });
        QVERIFY(firstNotified != writes.begin());
        const auto lastBefore = std::prev(firstNotified);
        QCOMPARE(lastBefore->session.boolAt(u"isWaiting"), std::optional<bool>(false));
        QCOMPARE(firstNotified->session.boolAt(u"isWaiting"), std::optional<bool>(true));
        QVERIFY2(firstNotified->seenAtMs - lastBefore->seenAtMs <= 1600,
            qPrintable(QStringLiteral("writes %1 ms apart").arg(firstNotified->seenAtMs - lastBefore->seenAtMs)));

        // SIGTERM quits in order.
        ::kill(pid_t(corvane.processId()), SIGTERM);
        QVERIFY2(
            corvane.waitForFinished(60000), failure(QStringLiteral("corvane did not quit on SIGTERM")).constData());
        QCOMPARE(corvane.exitStatus(), QProcess::NormalExit);
    }
};

CORVANE_TEST(TestDebugEndToEnd)
#include "TestDebugEndToEnd.moc"
