/*
 * Drives typing with one single-shot timer and a phase. enqueue appends a text and, when idle,
 * arms the timer for 0 ms; each timeout calls advance, which either types the next text and waits
 * enterDelay, or sends the carriage return and waits nextTextDelay. typeNext goes back to idle
 * once the list is empty or the view is gone, so texts added while busy are picked up by the
 * running cycle.
 */
#include "terminal/TextInjectionQueue.h"

#include "terminal/ScrollingTerminalView.h"

TextInjectionQueue::TextInjectionQueue(ScrollingTerminalView* view, QObject* parent)
    : QObject(parent)
    , m_view(view)
{
    m_timer.setSingleShot(true);
    // PreciseTimer keeps the 250 ms and 150 ms gaps close to exact.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &TextInjectionQueue::advance);
}

void TextInjectionQueue::enqueue(const QString& text)
{
    m_pending.append(text);
    if (m_phase == Phase::idle) {
        // The caller gets its answer first; the typing starts on the next turn of the event loop.
        m_phase = Phase::starting;
        m_timer.start(0);
    }
}

void TextInjectionQueue::cancel()
{
    m_timer.stop();
    m_pending.clear();
    m_view = nullptr;
    m_phase = Phase::idle;
}

void TextInjectionQueue::advance()
{
    switch (m_phase) {
    case Phase::starting:
        typeNext();
        return;
    case Phase::awaitingEnter:
        if (m_view)
            m_view->sendInput(QStringLiteral("\r"));
        m_phase = Phase::pausing;
        m_timer.start(nextTextDelay);
        return;
    case Phase::pausing:
        typeNext();
        return;
    case Phase::idle:
        return;
    }
}

void TextInjectionQueue::typeNext()
{
    if (!m_view || m_pending.isEmpty()) {
        m_pending.clear();
        m_phase = Phase::idle;
        return;
    }
    m_view->sendInput(m_pending.takeFirst());
    m_phase = Phase::awaitingEnter;
    m_timer.start(enterDelay);
}
