#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

// One prompt submitted in a session, as reported by the UserPromptSubmit hook.
struct PromptRecord {
    QUuid id;
    QString text;
    QDateTime at;

    friend bool operator==(const PromptRecord&, const PromptRecord&) = default;
};
