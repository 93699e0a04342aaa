#pragma once

#include "AppStateWorld.h"
#include "FixedColorScheme.h"

#include "core/AppState.h"
#include "environments/EnvironmentDraft.h"
#include "sessions/SessionViewModel.h"
#include "sessions/TranscriptUpdate.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <memory>

// A throw-away application object with environments, live sessions (without processes unless
// asked for) and past sessions, for the sidebar and main-window tests.
struct SidebarWorld {
    AppStateWorld world;
    FixedColorScheme colorScheme;
    std::unique_ptr<AppState> appState;

    explicit SidebarWorld(bool spawnTerminals = false)
    {
        QDir().mkpath(world.home());
        // Terminals, when asked for, run the real login shell and the installed Claude Code, each
        // environment in its private configuration folder under the world's base.
        appState = world.makeAppState(Clock(), {}, &colorScheme);
        appState->setSpawnTerminals(spawnTerminals);
    }

    QString folder(const QString& relative) const
    {
        const QString path = world.home() + QLatin1Char('/') + relative;
        QDir().mkpath(path);
        return path;
    }

    ClaudeEnvironment addEnvironment(const QString& name, std::optional<QString> defaultFolder = std::nullopt,
        std::optional<QString> tint = std::nullopt, bool bypass = false)
    {
        auto created = appState->createEnvironment(
            EnvironmentDraft { name, std::move(defaultFolder), std::move(tint), bypass, {} });
        if (!created)
            qFatal("createEnvironment failed: %s", qPrintable(created.error().description()));
        return *created;
    }

    // A live session model without a terminal; owned by the application object.
    SessionViewModel* addSession(const ClaudeEnvironment& environment, const QString& folder, bool isTerminal = false)
    {
        auto* session = new SessionViewModel(SessionViewModel::Setup { QStringLiteral("test-handle"), environment,
            world.base() + QStringLiteral("/env_") + environment.key, folder, QStringLiteral("claude"), isTerminal, {},
            true });
        appState->addLiveSession(session);
        return session;
    }

    static void addTokens(SessionViewModel* session, qint64 input, qint64 output = 0)
    {
        TokenUsage usage;
        usage.inputTokens = input;
        usage.outputTokens = output;
        session->applyTranscriptUpdates({ TranscriptUpdate::makeUsage(usage) });
    }

    static PastSession past(const QString& conversationId, const QString& envKey, const QString& folder,
        std::optional<QString> title = std::nullopt, std::optional<QString> transcript = std::nullopt,
        qint64 tokens = 0)
    {
        PastSession past;
        past.conversationId = conversationId;
        past.envKey = envKey;
        past.workingDirectory = folder;
        past.title = std::move(title);
        past.transcriptPath = std::move(transcript);
        past.createdAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        past.endedAt = past.createdAt.addSecs(600);
        past.totalTokens = tokens;
        return past;
    }

    // Stores the list in the record store too, so that removals have a file to work on.
    void setPastSessions(const std::vector<PastSession>& list)
    {
        appState->recordStore().save(list);
        appState->setPastSessions(list);
    }
};
