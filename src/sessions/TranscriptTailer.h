#pragma once

#include "sessions/TranscriptUpdate.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QObject;
class QThread;

// Follows one Claude Code transcript from its first byte as it grows and hands the updates of
// its complete lines, in batches and in line order, to `onUpdate` on the thread that created the
// tailer (the GUI thread). The file is only read. Until it exists the tailer looks for it every
// 0.5 s; once open it is watched with inotify. All file work runs on the tailer's own worker
// thread. Owned by the application object, one per live Claude Code session.
//
// After stop() returns nothing more is handed over, except a batch that was already queued
// for the GUI thread; after destruction nothing at all. `onUpdate` may destroy the tailer.
class TranscriptTailer {
public:
    using UpdateHandler = std::function<void(const std::vector<TranscriptUpdate>&)>;

    TranscriptTailer(QString path, UpdateHandler onUpdate);
    ~TranscriptTailer();
    TranscriptTailer(const TranscriptTailer&) = delete;
    TranscriptTailer& operator=(const TranscriptTailer&) = delete;

    const QString& path() const { return m_path; }

    // Once only; does nothing after stop().
    void start();
    // Final: a stopped tailer never starts again.
    void stop();

private:
    class Worker;
    class Delivery;
    struct Flags;

    QString m_path;
    std::shared_ptr<Flags> m_flags;
    Delivery* m_delivery = nullptr; // GUI thread; outlives the tailer until its queued batches are dropped
    std::unique_ptr<QThread> m_thread;
    Worker* m_worker = nullptr; // lives on m_thread once started
};
