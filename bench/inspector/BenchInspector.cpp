// The inspector with a long-running session: 10,000 tool calls with realistic inputs and
// responses. Each measurement runs to the pixels: events processed, the column repainted.
#include "core/AppState.h"
#include "servers/HookEvent.h"
#include "sessions/SessionViewModel.h"
#include "settings/SettingsStore.h"
#include "ui/inspector/SessionInspector.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace {

constexpr int toolCallCount = 10000;

HookEvent event(const QByteArray& json)
{
    auto parsed = parseHookBody(std::string_view(json.constData(), std::size_t(json.size())));
    if (!parsed)
        qFatal("bad benchmark payload");
    return *parsed;
}

HookEvent preToolUse(int i)
{
    return event(QStringLiteral(R"({"hook_event_name":"PreToolUse","tool_name":"Bash","tool_use_id":"toolu_%1",)"
                                R"("tool_input":{"command":"grep -rn 'toolCallsChanged' src/ | head -%1",)"
                                R"("description":"Find where tool calls change"}})")
                     .arg(i)
                     .toUtf8());
}

HookEvent postToolUse(int i)
{
    return event(
        QStringLiteral(R"({"hook_event_name":"PostToolUse","tool_name":"Bash","tool_use_id":"toolu_%1",)"
                       R"("tool_response":{"stdout":"src/sessions/SessionViewModel.cpp:123: emit )"
                       R"(toolCallsChanged();\nsrc/sessions/SessionViewModel.cpp:184: emit toolCallsChanged();",)"
                       R"("stderr":"","interrupted":false}})")
            .arg(i)
            .toUtf8());
}

// One application world with a shown inspector and a session of 10,000 finished tool calls.
struct World {
    QTemporaryDir root;
    QSettings defaults { root.filePath(QStringLiteral("defaults.conf")), QSettings::NativeFormat };
    SettingsStore settings { defaults };
    AppState app { root.filePath(QStringLiteral("base")), &settings, QProcessEnvironment(), {} };
    SessionInspector inspector { app };
    std::unique_ptr<SessionViewModel> session;
    int next = 0;

    World()
    {
        SessionViewModel::Setup setup;
        setup.handle = QStringLiteral("amber-fox");
        setup.environment.key = QStringLiteral("work");
        setup.environment.name = QStringLiteral("Work");
        setup.workingDirectory = QStringLiteral("/srv/work/corvane");
        session = std::make_unique<SessionViewModel>(setup);
        for (; next < toolCallCount; ++next) {
            session->apply(preToolUse(next));
            session->apply(postToolUse(next));
        }
        inspector.resize(360, 900);
        inspector.show();
        settle();
    }

    // Runs what a change leaves for the event loop: the list's delayed layout, then the
    // repaint of the regions that changed (painted into the backing store).
    void settle()
    {
        QApplication::processEvents();
        QApplication::processEvents();
    }
};

void showSession(benchmark::State& state)
{
    World world;
    for (auto _ : state) {
        state.PauseTiming();
        world.inspector.setSession(nullptr);
        world.settle();
        state.ResumeTiming();
        world.inspector.setSession(world.session.get());
        world.settle();
    }
}

void appendToolCall(benchmark::State& state)
{
    World world;
    world.inspector.setSession(world.session.get());
    world.settle();
    for (auto _ : state) {
        state.PauseTiming();
        // As in a real session, the previous call has finished before the next starts.
        if (world.next > toolCallCount) {
            world.session->apply(postToolUse(world.next - 1));
            world.settle();
        }
        const HookEvent call = preToolUse(world.next++);
        state.ResumeTiming();
        world.session->apply(call);
        world.settle();
    }
}

// The session model alone, without a view: what the inspector adds is the difference.
void appendToolCallModelOnly(benchmark::State& state)
{
    World world;
    for (auto _ : state) {
        state.PauseTiming();
        const HookEvent call = preToolUse(world.next++);
        state.ResumeTiming();
        world.session->apply(call);
    }
}

void completeToolCall(benchmark::State& state)
{
    World world;
    world.inspector.setSession(world.session.get());
    world.settle();
    for (auto _ : state) {
        state.PauseTiming();
        const int i = world.next++;
        world.session->apply(preToolUse(i));
        world.settle();
        const HookEvent done = postToolUse(i);
        state.ResumeTiming();
        world.session->apply(done);
        world.settle();
    }
}

} // namespace

BENCHMARK(showSession)->Unit(benchmark::kMillisecond);
BENCHMARK(appendToolCall)->Unit(benchmark::kMicrosecond);
BENCHMARK(appendToolCallModelOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(completeToolCall)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // Headless unless a platform is asked for, so that the figures do not depend on a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
