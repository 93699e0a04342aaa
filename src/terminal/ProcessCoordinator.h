#pragma once

#include <QObject>
#include <QString>

#include <functional>

class ScrollingTerminalView;

// The end-of-process delegate of one terminal. When the view reports that its process ended, it
// calls onTerminated with the agent id from a later turn of the GUI event loop, so the receiver may
// remove the terminal at once. Kept alive by TerminalRegistry; a removed coordinator reports nothing.
class ProcessCoordinator : public QObject {
    Q_OBJECT

public:
    using Callback = std::function<void(const QString& agentId)>;

    ProcessCoordinator(QString agentId, Callback onTerminated, QObject* parent = nullptr);

    const QString& agentId() const { return m_agentId; }

    void observe(ScrollingTerminalView* view);

private:
    void processEnded();

    QString m_agentId;
    Callback m_onTerminated;
};
