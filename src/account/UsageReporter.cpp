/*
 * Keeps the usage queue in m_queue and mirrors it to the queue file. enqueue() appends and saves.
 * flush() prunes old entries, uploads one batch from the front through the Sender and saves again.
 * startFlush() and the timer start flush() only when none is in flight, which m_flushing guards.
 */
#include "UsageReporter.h"

#include "servers/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroTask>

UsageReporter::UsageReporter(
    QString queuePath, std::function<bool()> isEnabled, Sender sender, std::function<QDateTime()> now, QObject* parent)
    : QObject(parent)
    , m_queuePath(std::move(queuePath))
    , m_isEnabled(std::move(isEnabled))
    , m_sender(std::move(sender))
    , m_now(std::move(now))
{
}

UsageReporter::~UsageReporter() = default;

QByteArray UsageReporter::encodeQueue(const std::vector<QueuedUsage>& queue)
{
    JSONValue::Array array;
    array.reserve(queue.size());
    for (const QueuedUsage& entry : queue) {
        JSONValue::Object object;
        object[QStringLiteral("payload")] = entry.payload.toJSON();
        object[QStringLiteral("queuedAt")] = isoDate(entry.queuedAt);
        array.emplace_back(std::move(object));
    }
    return JSONValue(std::move(array)).encode();
}

std::vector<QueuedUsage> UsageReporter::decodeQueue(const QByteArray& data)
{
    const auto json = JSONValue::decode(data);
    // Anything that does not decode as a JSON array reads as an empty queue.
    if (!json || !json->isArray())
        return {};
    std::vector<QueuedUsage> queue;
    for (const JSONValue& element : *json->asArray()) {
        const JSONValue* payloadJSON = element.find(u"payload");
        const auto queuedAtText = element.stringAt(u"queuedAt");
        const auto payload = payloadJSON ? UsageSessionPayload::fromJSON(*payloadJSON) : std::nullopt;
        const auto queuedAt = queuedAtText ? parseIsoDate(*queuedAtText) : std::nullopt;
        // One bad entry makes the file undecodable as a whole, like any other broken file.
        if (!payload || !queuedAt)
            return {};
        queue.push_back(QueuedUsage { *payload, *queuedAt });
    }
    return queue;
}

void UsageReporter::load()
{
    QFile file(m_queuePath);
    m_queue = file.open(QIODevice::ReadOnly) ? decodeQueue(file.readAll()) : std::vector<QueuedUsage> {};
    // queuedCountChanged fires only when the count really changes, both here and in save().
    if (m_queuedCount != int(m_queue.size())) {
        m_queuedCount = int(m_queue.size());
        emit queuedCountChanged();
    }
}

void UsageReporter::save()
{
    if (m_queuedCount != int(m_queue.size())) {
        m_queuedCount = int(m_queue.size());
        emit queuedCountChanged();
    }
    const QByteArray data = encodeQueue(m_queue);
    // An empty encoding is never written, so the file keeps its previous contents. The result of
    // the write itself is ignored.
    if (data.isEmpty())
        return;
    QDir().mkpath(QFileInfo(m_queuePath).absolutePath());
    (void)writeFileAtomically(m_queuePath, data);
}

void UsageReporter::enqueue(const UsageSessionPayload& payload)
{
    if (!m_isEnabled())
        return;
    m_queue.push_back(QueuedUsage { payload, m_now() });
    save();
    // The flush starts from the event loop rather than inside enqueue(), so the caller returns
    // before any upload begins.
    QTimer::singleShot(0, this, [this] { startFlush(); });
}

bool UsageReporter::startFlush()
{
    if (m_flushing || !m_isEnabled())
        return false;
    // The task runs to its first suspension right here; `m_flushing` says whether it waits now.
    QCoro::connect(flush(), this, [] {});
    // Returns false when a flush already runs, when sharing is off, or when flush() finished
    // without waiting, as with an empty queue.
    return m_flushing;
}

QCoro::Task<void> UsageReporter::flush()
{
    if (!m_isEnabled() || m_flushing)
        co_return;
    m_flushing = true;

    // Entries older than maximumAge (30 days) are dropped before sending, whether or not the
    // upload then succeeds.
    const QDateTime cutoff = m_now().addSecs(-maximumAge.count());
    std::erase_if(m_queue, [&cutoff](const QueuedUsage& entry) { return entry.queuedAt < cutoff; });
    if (m_queue.empty()) {
        save();
        m_flushing = false;
        emit flushFinished();
        co_return;
    }

    // At most batchSize entries go out. With 250 queued, entries 0 to 99 are sent and the other
    // 150 wait for later flushes.
    const std::size_t count = std::min<std::size_t>(m_queue.size(), batchSize);
    std::vector<UsageSessionPayload> batch;
    batch.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        batch.push_back(m_queue[i].payload);

    const QPointer<UsageReporter> self(this);
    const auto sent = (co_await m_sender(std::move(batch))).value;
    // If the reporter was destroyed during the upload, none of its members is touched.
    if (!self)
        co_return;
    // Entries only ever join at the back while the upload waits, so the batch is still the
    // front of the queue.
    if (sent)
        m_queue.erase(m_queue.begin(), m_queue.begin() + std::ptrdiff_t(std::min(count, m_queue.size())));
    // A failed upload leaves the batch queued, yet the queue is still saved so that the pruning
    // above reaches the file.
    save();
    m_flushing = false;
    emit flushFinished();
}

void UsageReporter::startFlushTimer(std::chrono::seconds interval)
{
    // Calling this again replaces the earlier timer instead of adding a second one.
    delete m_flushTimer;
    m_flushTimer = new QTimer(this);
    m_flushTimer->setInterval(interval);
    connect(m_flushTimer, &QTimer::timeout, this, [this] { startFlush(); });
    m_flushTimer->start();
}
