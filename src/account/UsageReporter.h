#pragma once

#include "account/BackendError.h"
#include "account/UsageSessionPayload.h"

#include "account/AsyncExpected.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <chrono>
#include <expected>
#include <functional>
#include <vector>

class QTimer;

// One queued record and when it joined the queue.
struct QueuedUsage {
    UsageSessionPayload payload;
    QDateTime queuedAt;

    friend bool operator==(const QueuedUsage&, const QueuedUsage&) = default;
};

// The usage-statistics queue: records of ended sessions wait in "usage-queue.json" and go to
// the account service in batches while usage sharing is allowed. Owned by AppState, GUI
// thread. The queue lives in memory (read once by load(), written after every change), so a
// record enqueued while an upload waits is never lost when the upload's result is written.
class UsageReporter : public QObject {
    Q_OBJECT

public:
    using Sender = std::function<AsyncExpected<int, BackendError>(std::vector<UsageSessionPayload>)>;

    static constexpr std::chrono::seconds maximumAge { 30 * 24 * 3600 };
    static constexpr int batchSize = 100;
    static constexpr std::chrono::seconds flushInterval { 300 };

    UsageReporter(QString queuePath, std::function<bool()> isEnabled, Sender sender, std::function<QDateTime()> now,
        QObject* parent = nullptr);
    ~UsageReporter() override;

    // Reads the queue file; a missing or broken file is an empty queue. Drops nothing.
    void load();

    int queuedCount() const { return m_queuedCount; }
    bool flushing() const { return m_flushing; }
    const QString& queuePath() const { return m_queuePath; }
    const std::vector<QueuedUsage>& queue() const { return m_queue; }

    // Appends the record and starts a flush; dropped while sharing is not allowed.
    void enqueue(const UsageSessionPayload& payload);
    // Uploads at most one batch.
    QCoro::Task<void> flush();
    // Starts flush() unless one runs; answers whether an upload is now in flight (flushFinished
    // follows then).
    bool startFlush();
    void startFlushTimer(std::chrono::seconds interval);

    static QByteArray encodeQueue(const std::vector<QueuedUsage>& queue);
    static std::vector<QueuedUsage> decodeQueue(const QByteArray& data);

signals:
    void queuedCountChanged();
    void flushFinished();

private:
    void save();

    QString m_queuePath;
    std::function<bool()> m_isEnabled;
    Sender m_sender;
    std::function<QDateTime()> m_now;
    std::vector<QueuedUsage> m_queue;
    int m_queuedCount = 0;
    bool m_flushing = false;
    QTimer* m_flushTimer = nullptr;
};
