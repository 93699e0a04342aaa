#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

// A message between two live sessions, kept on the sender's and on the receiver's side.
struct AgentMessage {
    enum class Direction { incoming, outgoing };

    QUuid id;
    Direction direction = Direction::incoming;
    QString counterpartHandle;
    QString counterpartTitle;
    QString text;
    QDateTime at;

    friend bool operator==(const AgentMessage&, const AgentMessage&) = default;
};
