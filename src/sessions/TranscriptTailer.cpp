#include "TranscriptTailer.h"

#include "sessions/TranscriptParser.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

constexpr int pollIntervalMs = 500;
// One read pass hands over a batch per chunk, so a huge backlog neither sits in memory whole
// nor delays stop() for long.
constexpr std::size_t readChunkSize = 1024 * 1024;

} // namespace

// The state shared by the GUI thread and the worker. The lock is held only to read or set the
// flags and, on the worker, while a batch is queued, so that stop() and delivery cannot cross.
struct TranscriptTailer::Flags {
    QMutex lock;
    bool started = false;
    bool stopped = false;
};

// Receives the queued batches on the GUI thread. The tailer clears the handler and lets go of
// this object when it is destroyed, so batches still queued then find nothing to call.
class TranscriptTailer::Delivery : public QObject {
public:
    explicit Delivery(UpdateHandler handler)
        : m_handler(std::move(handler))
    {
    }

    void deliver(const std::vector<TranscriptUpdate>& updates)
    {
        // A copy, so that a handler that destroys the tailer does not destroy itself mid-call.
        const UpdateHandler handler = m_handler;
        if (handler)
            handler(updates);
    }

    void release()
    {
        m_handler = nullptr;
        deleteLater();
    }

private:
    UpdateHandler m_handler;
};

// Does the file work on the tailer's thread: waits for the file, opens it, watches it and reads
// what is new. Destroyed on that thread when it finishes, which closes the descriptors.
class TranscriptTailer::Worker : public QObject {
public:
    Worker(QString path, std::shared_ptr<Flags> flags, Delivery* delivery)
        : m_path(std::move(path))
        , m_flags(std::move(flags))
        , m_delivery(delivery)
    {
    }

    ~Worker() override
    {
        delete m_notifier;
        if (m_inotify >= 0)
            ::close(m_inotify);
        if (m_file >= 0)
            ::close(m_file);
    }

    void begin()
    {
        if (stopped())
            return;
        if (QFileInfo::exists(m_path)) {
            openFile();
            return;
        }
        m_poll = new QTimer(this);
        m_poll->setTimerType(Qt::PreciseTimer);
        m_poll->setInterval(pollIntervalMs);
        QObject::connect(m_poll, &QTimer::timeout, this, [this] {
            if (!QFileInfo::exists(m_path))
                return;
            delete m_poll;
            m_poll = nullptr;
            openFile();
        });
        m_poll->start();
    }

private:
    bool stopped() const
    {
        QMutexLocker locker(&m_flags->lock);
        return m_flags->stopped;
    }

    void openFile()
    {
        if (stopped())
            return;
        const QByteArray path = QFile::encodeName(m_path);
        m_file = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (m_file < 0)
            return; // stays idle: a file that cannot be opened is not retried

        // The watch is in place before the first read, so no write can slip between them.
        m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_inotify >= 0 && ::inotify_add_watch(m_inotify, path.constData(), IN_MODIFY) >= 0) {
            m_notifier = new QSocketNotifier(m_inotify, QSocketNotifier::Read);
            QObject::connect(m_notifier, &QSocketNotifier::activated, this, [this] {
                char events[4096];
                while (::read(m_inotify, events, sizeof events) > 0) { }
                readNewData();
            });
        } else {
            // Out of inotify instances or watches (both are per-user limits): keep following
            // the file by looking at it twice a second.
            if (m_inotify >= 0) {
                ::close(m_inotify);
                m_inotify = -1;
            }
            auto* timer = new QTimer(this);
            timer->setInterval(pollIntervalMs);
            QObject::connect(timer, &QTimer::timeout, this, [this] { readNewData(); });
            timer->start();
        }
        readNewData();
    }

    void readNewData()
    {
        m_buffer.resize(readChunkSize);
        for (;;) {
            if (stopped())
                return;
            const ssize_t count = ::pread(m_file, m_buffer.data(), m_buffer.size(), off_t(m_offset));
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                return; // the end for now, or an error that skips this pass
            m_offset += quint64(count);
            std::vector<TranscriptUpdate> updates;
            m_parser.feed(std::string_view(m_buffer.data(), std::size_t(count)), updates);
            if (!updates.empty())
                deliver(std::move(updates));
        }
    }

    void deliver(std::vector<TranscriptUpdate> updates)
    {
        QMutexLocker locker(&m_flags->lock);
        if (m_flags->stopped)
            return;
        // Delivery lives until the tailer is destroyed, which waits for this thread first.
        Delivery* delivery = m_delivery;
        QMetaObject::invokeMethod(
            delivery, [delivery, updates = std::move(updates)] { delivery->deliver(updates); }, Qt::QueuedConnection);
    }

    const QString m_path;
    const std::shared_ptr<Flags> m_flags;
    Delivery* const m_delivery;
    QTimer* m_poll = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    int m_file = -1;
    int m_inotify = -1;
    quint64 m_offset = 0;
    std::vector<char> m_buffer;
    TranscriptParser m_parser;
};

TranscriptTailer::TranscriptTailer(QString path, UpdateHandler onUpdate)
    : m_path(std::move(path))
    , m_flags(std::make_shared<Flags>())
    , m_delivery(new Delivery(std::move(onUpdate)))
    , m_thread(std::make_unique<QThread>())
{
    m_thread->setObjectName(QStringLiteral("corvane.transcript-tailer"));
    m_worker = new Worker(m_path, m_flags, m_delivery);
    m_worker->moveToThread(m_thread.get());
    QObject::connect(m_thread.get(), &QThread::finished, m_worker, &QObject::deleteLater);
}

TranscriptTailer::~TranscriptTailer()
{
    stop();
    bool started = false;
    {
        QMutexLocker locker(&m_flags->lock);
        started = m_flags->started;
    }
    if (started) {
        m_thread->wait(); // the worker deletes itself as the thread finishes
    } else {
        delete m_worker; // never ran, so it holds no descriptors and no thread-bound children
    }
    m_delivery->release();
}

void TranscriptTailer::start()
{
    {
        QMutexLocker locker(&m_flags->lock);
        if (m_flags->started || m_flags->stopped)
            return;
        m_flags->started = true;
    }
    m_thread->start();
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker] { worker->begin(); }, Qt::QueuedConnection);
}

void TranscriptTailer::stop()
{
    {
        QMutexLocker locker(&m_flags->lock);
        if (m_flags->stopped)
            return;
        m_flags->stopped = true;
    }
    // Ends the worker's event loop after its current pass; the worker, its timer, its watch
    // and the file go with the thread.
    m_thread->quit();
}
