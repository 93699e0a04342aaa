// Idle cost: CPU time of the application state (its own threads only) over a quiet period with
// live Claude Code sessions in its terminals, beside the same number of `claude` processes in
// bare pseudo-terminals without Corvane, in the same run (target: Corvane's own CPU under 1% of
// one core). bench/core.sh starts the Messages API fixture and passes its address.
//
//   bench_idle_sessions <api-base-url> [sessions] [seconds]

#include "core/AppState.h"
#include "environments/EnvironmentStore.h"
#include "servers/AgentMCPServer.h"
#include "servers/HookServer.h"
#include "sessions/SessionViewModel.h"
#include "settings/SettingsStore.h"
#include "terminal/ScrollingTerminalView.h"
#include "terminal/TerminalRegistry.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <vector>

namespace {

const QString apiKey = QStringLiteral("sk-ant-api03-corvane-e2e-fixture-0123456789abcdefghij");

void runFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

double selfCpuSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// User and system time of a process and its live threads, from /proc.
double processCpuSeconds(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = file.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

double sumCpu(const std::vector<qint64>& pids)
{
    double total = 0;
    for (const qint64 pid : pids)
        total += processCpuSeconds(pid);
    return total;
}

QJsonObject readObject(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject {};
}

void writeObject(const QString& path, const QJsonObject& object)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(object).toJson());
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_idle_sessions <api-base-url> [sessions] [seconds]\n");
        return 2;
    }
    const QString baseUrl = QString::fromLocal8Bit(argv[1]);
    const int sessions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    const int seconds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 60;
    const QString claude
        = QStringLiteral(CORVANE_SOURCE_DIR "/tests/node_modules/@anthropic-ai/claude-code-linux-x64/claude");

    QTemporaryDir root;
    const QString home = root.filePath(QStringLiteral("home"));
    QDir(root.path()).mkpath(QStringLiteral("home/.local/bin"));
    QFile::link(claude, home + QStringLiteral("/.local/bin/claude"));
    if (QFile profile(home + QStringLiteral("/.profile")); profile.open(QIODevice::WriteOnly))
        profile.write("PATH=\"$HOME/.local/bin:$PATH\"\n");
    QStringList folders;
    for (int i = 0; i < sessions; ++i) {
        folders << root.filePath(QStringLiteral("projects/p%1").arg(i));
        QDir().mkpath(folders.back());
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : environment.keys()) {
        if (name.startsWith(QLatin1String("CLAUDE")) || name.startsWith(QLatin1String("ANTHROPIC_")))
            environment.remove(name);
    }
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
    environment.insert(QStringLiteral("ANTHROPIC_BASE_URL"), baseUrl);
    environment.insert(QStringLiteral("ANTHROPIC_API_KEY"), apiKey);
    environment.insert(QStringLiteral("DISABLE_AUTOUPDATER"), QStringLiteral("1"));

    QSettings defaults(root.filePath(QStringLiteral("defaults.conf")), QSettings::NativeFormat);
    SettingsStore settings(defaults);
    auto app = std::make_unique<AppState>(root.filePath(QStringLiteral("base")), &settings, environment, Clock {});
    app->setServerPorts(0, 0);
    app->start();
    EnvironmentDraft draft;
    draft.name = QStringLiteral("Bench");
    const auto created = app->createEnvironment(draft);
    if (!created || !app->hookServer() || !app->mcpServer()) {
        std::fprintf(stderr, "the application state did not start\n");
        return 1;
    }
    const EnvironmentStore store(
        root.filePath(QStringLiteral("base")), home + QStringLiteral("/.claude.json"), QStringLiteral("/bin/true"));
    (void)store.writeSettings(*created, app->hookServer()->port());
    (void)store.writeClaudeConfig(*created, app->mcpServer()->port(), QStringLiteral("dark"));
    const QString configDirectory = store.environmentDirectory(created->key);
    const QString configPath = configDirectory + QStringLiteral("/.claude.json");
    QJsonObject config = readObject(configPath);
    config.insert(QStringLiteral("customApiKeyResponses"),
        QJsonObject { { QStringLiteral("approved"), QJsonArray { apiKey.right(20) } },
            { QStringLiteral("rejected"), QJsonArray {} } });
    QJsonObject projects;
    for (const QString& folder : folders)
        projects.insert(folder, QJsonObject { { QStringLiteral("hasTrustDialogAccepted"), true } });
    config.insert(QStringLiteral("projects"), projects);
    config.insert(QStringLiteral("fullscreenUpsellSeenCount"), 3);
    config.insert(QStringLiteral("hasSeenAutoDefaultNudge"), true);
    writeObject(configPath, config);

    std::vector<qint64> corvaneChildren;
    for (const QString& folder : folders) {
        auto spawned = app->spawnSession(*created, folder, QStringLiteral("claude"));
        if (!spawned) {
            std::fprintf(stderr, "%s\n", qPrintable(spawned.error().description()));
            return 1;
        }
        corvaneChildren.push_back(app->registry().view((*spawned)->agentId())->processId());
    }
    std::printf("%d claude sessions starting in Corvane's terminals, settling for 20 s ...\n", sessions);
    std::fflush(stdout);
    runFor(20000);

    const double selfBefore = selfCpuSeconds();
    const double childrenBefore = sumCpu(corvaneChildren);
    runFor(seconds * 1000);
    const double corvaneCpu = selfCpuSeconds() - selfBefore;
    const double withCorvaneClaudeCpu = sumCpu(corvaneChildren) - childrenBefore;
    app->shutdown();
    app.reset();

    // The same sessions without Corvane: claude in bare pseudo-terminals of the same size.
    std::vector<pid_t> bare;
    std::vector<int> masters;
    const QStringList childEnvironment = [&] {
        QProcessEnvironment bareEnvironment = environment;
        bareEnvironment.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
        bareEnvironment.insert(QStringLiteral("CLAUDE_CONFIG_DIR"), configDirectory);
        return bareEnvironment.toStringList();
    }();
    std::vector<QByteArray> environmentBytes;
    for (const QString& entry : childEnvironment)
        environmentBytes.push_back(entry.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& entry : environmentBytes)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const QByteArray claudePath = claude.toLocal8Bit();
    for (const QString& folder : folders) {
        int master = -1;
        winsize size { 40, 120, 0, 0 };
        const QByteArray directory = folder.toLocal8Bit();
        const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
        if (pid == 0) {
            if (::chdir(directory.constData()) != 0)
                ::_exit(127);
            char* arguments[] = { const_cast<char*>(claudePath.constData()), nullptr };
            ::execve(claudePath.constData(), arguments, envp.data());
            ::_exit(127);
        }
        bare.push_back(pid);
        masters.push_back(master);
    }
    // Their output is read and dropped, as a terminal would.
    std::vector<std::unique_ptr<QSocketNotifier>> readers;
    for (const int master : masters) {
        readers.push_back(std::make_unique<QSocketNotifier>(master, QSocketNotifier::Read));
        QObject::connect(readers.back().get(), &QSocketNotifier::activated, [master] {
            char buffer[65536];
            (void)::read(master, buffer, sizeof buffer);
        });
    }
    runFor(20000);
    std::vector<qint64> barePids(bare.begin(), bare.end());
    const double bareBefore = sumCpu(barePids);
    runFor(seconds * 1000);
    const double bareCpu = sumCpu(barePids) - bareBefore;
    readers.clear();
    for (const pid_t pid : bare)
        ::kill(pid, SIGHUP);
    for (const pid_t pid : bare)
        ::waitpid(pid, nullptr, 0);
    for (const int master : masters)
        ::close(master);

    const double percent = 100.0 * corvaneCpu / seconds;
    std::printf("idle cost over %d s with %d live Claude Code sessions\n", seconds, sessions);
    std::printf("  Corvane's own process   %.2f s CPU = %.2f%% of one core   target < 1%%  %s\n", corvaneCpu, percent,
        percent < 1.0 ? "met" : "MISSED");
    std::printf("  its %d claude children   %.2f s CPU = %.2f%% of one core\n", sessions, withCorvaneClaudeCpu,
        100.0 * withCorvaneClaudeCpu / seconds);
    std::printf(
        "  %d claude without Corvane %.2f s CPU = %.2f%% of one core\n", sessions, bareCpu, 100.0 * bareCpu / seconds);
    return 0;
}
