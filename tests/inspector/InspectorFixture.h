/*
 * Provides a test fixture for the session inspector. It builds an AppState from an AppStateWorld
 * whose clock reads the fixture's `now`, and puts a SessionInspector over it sized 360 by 900.
 * makeSession creates SessionViewModels that share the same clock. The apply helpers feed them
 * hook JSON bodies: from a captured file line by line, from a captured transcript through
 * TranscriptParser, or built inline by runTool and completeTool. Tests move time by changing
 * `now`, which the app and every session read when they need it.
 */
#pragma once

#include "AppStateWorld.h"
#include "TestSupport.h"

#include "servers/HookEvent.h"
#include "sessions/SessionViewModel.h"
#include "sessions/TranscriptParser.h"
#include "ui/inspector/SessionInspector.h"

#include <QDateTime>
#include <QTest>

#include <memory>

// A throw-away application world with one inspector, and sessions fed with hook bodies and
// transcripts captured from the real Claude Code or written inline.
struct InspectorFixture {
    // This is a fixed start time in UTC. Member order matters because members start in declaration
    // order: app needs world, and inspector needs app.
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0, 0), Qt::UTC);
    AppStateWorld world;
    std::unique_ptr<AppState> app = world.makeAppState([this] { return now; });
    std::unique_ptr<SessionInspector> inspector = std::make_unique<SessionInspector>(*app);

    InspectorFixture() { inspector->resize(360, 900); }

    std::unique_ptr<SessionViewModel> makeSession(const QString& folder = QStringLiteral("/srv/work/corvane"),
        const QString& environmentName = QStringLiteral("Work"), const QString& tint = QStringLiteral("blue"))
    {
        SessionViewModel::Setup setup;
        setup.handle = QStringLiteral("amber-fox");
        setup.environment.key = environmentName.toLower();
        setup.environment.name = environmentName;
        setup.environment.tint = tint;
        setup.configDirectory = world.base() + QStringLiteral("/env_work");
        setup.workingDirectory = folder;
        setup.startupCommand = QStringLiteral("claude");
        return std::make_unique<SessionViewModel>(setup, [this] { return now; });
    }

    // Parses one hook body. If parsing fails, QVERIFY2 records a test failure and returns from
    // this function before anything is applied.
    static void apply(SessionViewModel& session, const QByteArray& json)
    {
        const auto event = parseHookBody(std::string_view(json.constData(), std::size_t(json.size())));
        QVERIFY2(event.has_value(), json.constData());
        session.apply(*event);
    }

    // The hook bodies of one real session in arrival order; `skipLast` leaves off the final
    // events (the captured session ends with SessionEnd).
    static void applyCapturedSession(SessionViewModel& session, int skipLast = 0)
    {
        const QByteArray bytes = testsupport::readFile(
            testsupport::sourcePath(QStringLiteral("tests/fixtures/hooks/sessions-capture.jsonl")));
        QVERIFY2(!bytes.isEmpty(), "captured hooks missing (run through ctest)");
        // Splitting on newline leaves an empty piece after the final newline. Removing empty lines
        // keeps skipLast counting only real events.
        QList<QByteArray> lines = bytes.split('\n');
        lines.removeAll(QByteArray());
        for (int i = 0; i < lines.size() - skipLast; ++i)
            apply(session, lines.at(i));
    }

    static void applyCapturedTranscript(SessionViewModel& session)
    {
        const QByteArray bytes = testsupport::readFile(
            testsupport::sourcePath(QStringLiteral("tests/fixtures/transcripts/sessions-capture.jsonl")));
        QVERIFY2(!bytes.isEmpty(), "captured transcript missing (run through ctest)");
        TranscriptParser parser;
        std::vector<TranscriptUpdate> updates;
        parser.feed(std::string_view(bytes.constData(), std::size_t(bytes.size())), updates);
        session.applyTranscriptUpdates(updates);
    }

    // A PreToolUse and, unless `seconds` is negative, its PostToolUse that many seconds later.
    void runTool(SessionViewModel& session, const QString& name, const QString& id, const QByteArray& input,
        double seconds, const QByteArray& response = QByteArrayLiteral("\"ok\""), bool failed = false)
    {
        apply(session,
            QByteArrayLiteral(R"({"hook_event_name":"PreToolUse","tool_name":")") + name.toUtf8()
                + QByteArrayLiteral(R"(","tool_use_id":")") + id.toUtf8() + QByteArrayLiteral(R"(","tool_input":)")
                + input + '}');
        if (seconds < 0)
            return;
        // Advances the shared clock before the PostToolUse is sent, so the session sees the
        // elapsed time; 1.5 seconds becomes 1500 ms.
        now = now.addMSecs(qint64(seconds * 1000));
        completeTool(session, id, response, failed);
    }

    void completeTool(SessionViewModel& session, const QString& id, const QByteArray& response, bool failed = false)
    {
        const QByteArray event = failed ? QByteArrayLiteral("PostToolUseFailure") : QByteArrayLiteral("PostToolUse");
        QByteArray body = QByteArrayLiteral(R"({"hook_event_name":")") + event
            + QByteArrayLiteral(R"(","tool_use_id":")") + id.toUtf8() + '"';
        // A null response leaves tool_response out of the body altogether.
        if (!response.isNull())
            body += QByteArrayLiteral(R"(,"tool_response":)") + response;
        apply(session, body + '}');
    }
};
