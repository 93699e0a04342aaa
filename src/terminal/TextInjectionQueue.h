#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <chrono>

class ScrollingTerminalView;

// Types texts into one terminal strictly one after another: the text, Enter ("\r") 250 ms later,
// then 150 ms before the next text. cancel() (and destruction) drops what has not been typed yet,
// including a pending Enter. Owned by TerminalRegistry, one per terminal; GUI thread.
class TextInjectionQueue : public QObject {
public:
    static constexpr std::chrono::milliseconds enterDelay { 250 };
    static constexpr std::chrono::milliseconds nextTextDelay { 150 };

    explicit TextInjectionQueue(ScrollingTerminalView* view, QObject* parent = nullptr);

    void enqueue(const QString& text);
    void cancel();

private:
    enum class Phase { idle, starting, awaitingEnter, pausing };

    void advance();
    void typeNext();

    QPointer<ScrollingTerminalView> m_view;
    QStringList m_pending;
    Phase m_phase = Phase::idle;
    QTimer m_timer;
};
