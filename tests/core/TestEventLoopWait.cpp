/*
 * Checks waitForSignalWhileServing in four cases. The begin callback reports whether any work
 * started. It may emit finished at once or queue the emission on this thread's event loop. The
 * result must say whether the signal arrived within the 300 ms bound, so the queued case only
 * passes if the wait keeps processing events.
 */
#include "core/EventLoopWait.h"

#include "TestRegistry.h"

#include <QTest>

namespace {

class Work : public QObject {
    Q_OBJECT

signals:
    void finished();
};

// insideBegin emits before the callback returns; laterOnThisThread queues the emission so it can
// only arrive through the event loop.
enum class Finish { never, insideBegin, laterOnThisThread };

} // namespace

// Registered so QFETCH can carry Finish values through the data table.
Q_DECLARE_METATYPE(Finish)

class TestEventLoopWait : public QObject {
    Q_OBJECT

private slots:
    void waits_data()
    {
        QTest::addColumn<bool>("started");
        QTest::addColumn<Finish>("finish");
        QTest::addColumn<bool>("expected");

        // With nothing started there is nothing to wait for, so the result is true without any
        // signal.
        QTest::addRow("nothing started") << false << Finish::never << true;
        QTest::addRow("finishes on this thread's loop") << true << Finish::laterOnThisThread << true;
        QTest::addRow("finishes before the wait begins") << true << Finish::insideBegin << true;
        QTest::addRow("never finishes: abandoned at the bound") << true << Finish::never << false;
    }

    // Work that completes through this thread's event loop can only finish if the wait
    // keeps serving it.
    void waits()
    {
        QFETCH(bool, started);
        QFETCH(Finish, finish);
        QFETCH(bool, expected);

        Work work;
        const bool arrived = waitForSignalWhileServing(&work, &Work::finished, std::chrono::milliseconds(300), [&] {
            if (finish == Finish::insideBegin)
                emit work.finished();
            if (finish == Finish::laterOnThisThread)
                QMetaObject::invokeMethod(&work, &Work::finished, Qt::QueuedConnection);
            return started;
        });
        QCOMPARE(arrived, expected);
    }
};

CORVANE_TEST(TestEventLoopWait)
#include "TestEventLoopWait.moc"
