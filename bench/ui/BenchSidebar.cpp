// The sidebar with 50 environments, 500 live sessions (10 each) and 5,000 past sessions:
//   BM_ModelRebuild      the tree model rebuilt from the application object (target < 50 ms);
//   BM_ViewRebuild       the same with the tree view attached, until the viewport has repainted;
//   BM_TokenUpdate       one session's token count changes and the view repaints (target < 1 ms);
//                        the counter rows_painted shows that only that row is drawn again;
//   BM_TokenUpdateModelOnly  the same without a view: the model's share.
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.
//
//   bench_sidebar [--benchmark_filter=...]

#include "core/AppState.h"
#include "environments/EnvironmentDraft.h"
#include "sessions/SessionViewModel.h"
#include "sessions/TranscriptUpdate.h"
#include "settings/SettingsStore.h"
#include "ui/sidebar/SidebarDelegate.h"
#include "ui/sidebar/SidebarModel.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QTreeView>

#include <memory>

namespace {

// Builds one shared World on first use: a temporary settings file, an AppState, 50 environments
// with 10 live sessions each, and 5,000 past session records spread across the environments. Each
// benchmark builds its own SidebarModel over that AppState. The view benchmarks wrap it in
// ShownSidebar, which adds a tree view with a counting delegate and expands every row again after
// each model reset. The token benchmarks keep adding to the first session, so its count grows
// across iterations and runs.
constexpr int environmentCount = 50;
constexpr int sessionsPerEnvironment = 10;
constexpr int pastSessionCount = 5'000;

// Counts the rows the view asks to be painted.
class CountingDelegate : public SidebarDelegate {
public:
    using SidebarDelegate::SidebarDelegate;
    // paint is const, so the counter it increments is mutable; the counter then hands drawing to
    // the base delegate.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        ++paintedRows;
        SidebarDelegate::paint(painter, option, index);
    }
    mutable int paintedRows = 0;
};

struct World {
    // root is declared first, so its directory exists before the settings file is opened and is
    // destroyed after the other members.
    QTemporaryDir root;
    std::unique_ptr<QSettings> defaults;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<AppState> appState;
    QList<SessionViewModel*> sessions;

    World()
    {
        defaults = std::make_unique<QSettings>(root.filePath(QStringLiteral("defaults.conf")), QSettings::IniFormat);
        settings = std::make_unique<SettingsStore>(*defaults);
        QProcessEnvironment environment;
        // Points HOME inside the temporary root for the environment given to the AppState.
        environment.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
        appState
            = std::make_unique<AppState>(root.filePath(QStringLiteral("base")), settings.get(), environment, Clock());
        appState->setSpawnTerminals(false);
        std::vector<PastSession> past;
        for (int e = 0; e < environmentCount; ++e) {
            auto created = appState->createEnvironment(EnvironmentDraft { QStringLiteral("Environment %1").arg(e),
                QStringLiteral("/home/me/code/project-%1").arg(e), {}, e % 7 == 0, {} });
            if (!created)
                qFatal("createEnvironment: %s", qPrintable(created.error().description()));
            for (int s = 0; s < sessionsPerEnvironment; ++s) {
                auto* session = new SessionViewModel(SessionViewModel::Setup { QStringLiteral("handle"), *created,
                    QString(), QStringLiteral("/home/me/code/project-%1/service-%2").arg(e).arg(s),
                    QStringLiteral("claude"), s == 9, {}, true });
                appState->addLiveSession(session);
                sessions.append(session);
            }
        }
        const auto& environments = appState->environments();
        for (int p = 0; p < pastSessionCount; ++p) {
            PastSession record;
            record.conversationId = QStringLiteral("conversation-%1").arg(p);
            // Round-robin, so each environment gets 100 past sessions; for example, record 123
            // goes to environment 23.
            record.envKey = environments[std::size_t(p % environmentCount)].key;
            record.workingDirectory = QStringLiteral("/home/me/code/old-%1").arg(p);
            record.title = QStringLiteral("Past conversation number %1").arg(p);
            // The largest value is 4,999 × 137 = 684,863, which fits in an int.
            record.totalTokens = p * 137;
            past.push_back(std::move(record));
        }
        appState->setPastSessions(std::move(past));
    }
};

World& world()
{
    // Built on the first call; main makes that call after QApplication exists and before any
    // timing.
    static World instance;
    return instance;
}

void addTokens(SessionViewModel* session)
{
    TokenUsage usage;
    usage.inputTokens = 17;
    // Each call adds a usage update of 17 input tokens.
    session->applyTranscriptUpdates({ TranscriptUpdate::makeUsage(usage) });
}

void BM_ModelRebuild(benchmark::State& state)
{
    SidebarModel model(*world().appState);
    for (auto _ : state) {
        model.rebuild();
        benchmark::DoNotOptimize(model.rowCount());
    }
    state.counters["rows"]
        = double(environmentCount + environmentCount * sessionsPerEnvironment + pastSessionCount + 1);
}
BENCHMARK(BM_ModelRebuild)->Unit(benchmark::kMillisecond);

struct ShownSidebar {
    SidebarModel model { *world().appState };
    QTreeView view;
    // The delegate's parent is the view, which deletes it. Members are destroyed in reverse order,
    // so the view goes before the model it shows.
    CountingDelegate* delegate = new CountingDelegate(&view);

    ShownSidebar()
    {
        view.setModel(&model);
        view.setItemDelegate(delegate);
        view.setHeaderHidden(true);
        view.setRootIsDecorated(false);
        view.setIndentation(0);
        view.resize(260, 760);
        view.show();
        view.expandAll();
        // Without this, a rebuild would leave the tree collapsed and later iterations would lay
        // out fewer rows.
        QObject::connect(&model, &QAbstractItemModel::modelReset, &view, &QTreeView::expandAll);
        view.viewport()->repaint();
        // Synchronous repaint and event processing finish the start-up drawing before any timing
        // begins.
        QCoreApplication::processEvents();
    }
};

void BM_ViewRebuild(benchmark::State& state)
{
    ShownSidebar sidebar;
    for (auto _ : state) {
        sidebar.model.rebuild();
        sidebar.view.viewport()->repaint();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_ViewRebuild)->Unit(benchmark::kMillisecond);

// The model's part alone: the session folds the usage and the model signals the one row.
void BM_TokenUpdateModelOnly(benchmark::State& state)
{
    SidebarModel model(*world().appState);
    SessionViewModel* session = world().sessions.first();
    qint64 signalled = 0;
    // Counts every dataChanged emission, whatever its range; 1.0 per iteration means one signal
    // per update.
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&] { ++signalled; });
    for (auto _ : state)
        addTokens(session);
    // The max with 1 avoids dividing by zero when no iterations ran.
    state.counters["rows_signalled"] = double(signalled) / double(std::max<qint64>(1, state.iterations()));
}
BENCHMARK(BM_TokenUpdateModelOnly)->Unit(benchmark::kMicrosecond);

void BM_TokenUpdate(benchmark::State& state)
{
    ShownSidebar sidebar;
    // The first session of the first environment: on screen, so its row really repaints.
    SessionViewModel* session = world().sessions.first();
    // Reset after construction so that the paints from showing the view are not counted.
    sidebar.delegate->paintedRows = 0;
    qint64 updates = 0;
    for (auto _ : state) {
        addTokens(session);
        QCoreApplication::processEvents(); // delivers the update request: only the dirty region paints
        ++updates;
    }
    // Rows drawn per update; 1.0 means only the changed row was painted again.
    state.counters["rows_painted"] = double(sidebar.delegate->paintedRows) / double(std::max<qint64>(1, updates));
}
BENCHMARK(BM_TokenUpdate)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows, so anything left over is an unknown argument and
    // exits with 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Builds the shared World before any benchmark, keeping its cost out of the timings.
    world();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
